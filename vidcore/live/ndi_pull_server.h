// The NDI receive side inside the live module: the one object behind the
// ndi_pull_* wrappers of live.h, and what its tests may look at.
#pragma once

#include "live.h"

#include "ndi_lib.h"

#include <cstdint>
#include <deque>
#include <mutex>

// One receiver slot; the slot number is the media player's number.
struct NdiRecvSlot {
    // -1 free; 999 while an open is in progress or the source is not (or no
    // longer) in the found list; else the source's position in that list.
    int32_t index = -1;
    char name[1024] = {};
    char url[1024] = {};
    char address[128] = {};
    int32_t low_bandwidth = 0;
    NDIlib_recv_instance_t receiver = nullptr;
    // Manual focus position the PTZ focus commands work from.
    float focus = 0.5f;
};

class NdiPullServer {
  public:
    static constexpr int kSlots = 4;
    static constexpr int kMaxSources = 2048;
    static constexpr int32_t kIndexNotFound = 999;

    NdiPullServer() = default;
    ~NdiPullServer();
    NdiPullServer(const NdiPullServer &) = delete;
    NdiPullServer &operator=(const NdiPullServer &) = delete;

    void NDI_Load_Config(const Json &settings);
    int NDI_Find();
    int NDI_Create(const char *name, int low_bandwidth, int slot);
    int NDI_Reconn(int slot);
    int NDI_Close(int slot);
    int NDI_IsConnected(int slot);
    void NDI_Get_SourceList(NdiSourceList *list);
    int NDI_Get_MediaInfo(NdiMediaInfo *info, int slot);
    // The frames NDI_Get_MediaInfo read first, then the receiver's.
    NDIlib_frame_type_e NDI_Capture(int slot, NDIlib_video_frame_v2_t *video, NDIlib_audio_frame_v3_t *audio,
                                    uint32_t timeout_ms);
    void NDI_Exit();

    // PTZ and image control of the source received in a slot.
    int NDI_Ctrl(Json &req, int slot, Json *reply);
    int NDI_PTZ_Ctrl(Json &req, int slot, Json *reply);
    void NDI_Image_Ctrl(Json &req, int slot, Json &result);

    // Read without the lock: the media player captures from the receiver
    // only while nobody closes, reopens or reconnects its slot.
    NDIlib_recv_instance_t receiver_unlocked(int slot) const;
    const char *name_unlocked(int slot) const;

    // For tests: a slot's index and focus position, the open count, the
    // receive configuration.
    int32_t slot_index(int slot);
    float slot_focus(int slot);
    int32_t open_count();
    Json config();
    size_t kept_count(int slot);

  private:
    // A frame the format probe captured, held for the media player so that
    // its first key frame is not spent on the probe.
    struct KeptFrame {
        NDIlib_recv_instance_t receiver;
        NDIlib_frame_type_e type;
        NDIlib_video_frame_v2_t video;
        NDIlib_audio_frame_v3_t audio;
    };
    static constexpr size_t kMaxKept = 256;
    // How long one capture on a receiver waits for a frame.
    static constexpr uint32_t kCaptureTimeoutMs = 100;

    static bool slot_valid(int slot) { return slot >= 0 && slot < kSlots; }
    int find_locked();
    void drop_sources_locked();
    // The first found source of that name, -1 when none.
    int source_position_locked(const char *name) const;
    // Receiver for found source pos with the slot's low_bandwidth; fills
    // the slot's url and address. False when the runtime gave none.
    bool connect_slot_locked(int slot, int pos);
    void close_slot_locked(int slot);
    // Frees the slot's kept frames; before its receiver goes.
    void drop_kept(int slot);
    int ptz_locked(int slot, const Json &req);
    void image_exchange_locked(NDIlib_recv_instance_t recv, const Json &req, Json &result);

    std::mutex mu_;
    NDIlib_find_instance_t finder_ = nullptr;
    const NDIlib_source_t *sources_ = nullptr;
    uint32_t source_count_ = 0;
    NdiRecvSlot slots_[kSlots];
    int32_t open_count_ = 0;
    uint64_t generation_[kSlots] = {};
    Json config_;
    // Apart from mu_, which a search holds for its whole length: the
    // player's capture must not wait for one.
    std::mutex kept_mu_[kSlots];
    std::deque<KeptFrame> kept_[kSlots];
};

// The one process-wide receive object.
NdiPullServer &ndi_pull_server();
