// The one central object of vidcore: the settings documents, the run-time
// state derived from them, and the API module entries.
#pragma once

#include "config_document.h"
#include "framework_steps.h"
#include "global_params.h"
#include "panel_info.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

enum DocId {
    DOC_PRODUCT,
    DOC_PTZ,
    DOC_EXTERNAL,
    DOC_CAMERA,
    DOC_VIDEO,
    DOC_AUDIO,
    DOC_STREAM,
    DOC_NETWORK,
    DOC_SYSTEM,
    DOC_NDI,
    DOC_STORAGE,
    DOC_OSD,
    DOC_MEDIAPLAYER,
    DOC_SCHEDULED_TASK,
    DOC_PTZKEYBOARD,
    DOC_CTRLLIST,
    DOC_PRODUCT_LIST,
    DOC_HARDWARE,
    DOC_LENSINFO,
    DOC_COUNT
};

class Framework {
  public:
    // Loads every settings document from <config_root>/config/, then runs
    // the construction rows of its table of steps (the installed default
    // table, or the one given). Check ok() afterwards: a missing or broken
    // document leaves it false, and then no step has run.
    explicit Framework(const std::string &config_root);
    Framework(const std::string &config_root, FrameworkSteps steps);
    ~Framework();
    Framework(const Framework &) = delete;
    Framework &operator=(const Framework &) = delete;

    bool ok() const { return ok_; }
    const std::string &config_root() const { return config_root_; }

    // ---- settings documents -------------------------------------------
    // Whoever is handed the document, or the live JSON below, may change it:
    // each hand-out counts as a change for text_of.
    ConfigDocument &document(DocId id) {
        touched(id);
        return docs_[id];
    }
    // Looks a document up by its save name ("video_setup", "hardware_setup",
    // "lensinfo"); null for an unknown name.
    ConfigDocument *document(const std::string &name);
    // The live document (callers hold its guard while they touch it).
    Json &doc(DocId id) {
        touched(id);
        return docs_[id].doc;
    }
    // Writes the named document back whole, or for a file another process
    // writes too only the members changed since vidcore last read or wrote
    // it (see kDocs in framework.cpp). 0, -1 for an unknown name or a failed
    // write: the old file then stays as it was and the document returns to
    // the file's content, so the caller answers the failure and nothing
    // unsaved lives on until the next start.
    int save_setup(const std::string &name);
    int save_setup(DocId id);
    // A copy taken under the document's guard.
    Json copy_of(DocId id) const;
    // The document as the API replies carry it: compact JSON, the bytes it
    // takes inside a reply's dump. A reader that polls it is answered from
    // the text made last, without the document's guard, until the document
    // may have changed (handed out by doc() or document(), or saved): the
    // next call then makes it anew under the guard, so it shows what a copy
    // would, in-place edits not yet saved included. Not for a thread that
    // holds the guard with changes still to make through a reference it
    // was handed before.
    std::shared_ptr<const std::string> text_of(DocId id);

    Json get_product_setup() const { return copy_of(DOC_PRODUCT); }
    Json get_ptz_setup() const { return copy_of(DOC_PTZ); }
    Json get_external_setup() const { return copy_of(DOC_EXTERNAL); }
    Json get_camera_setup() const { return copy_of(DOC_CAMERA); }
    Json get_video_setup() const { return copy_of(DOC_VIDEO); }
    Json get_audio_setup() const { return copy_of(DOC_AUDIO); }
    Json get_stream_setup() const { return copy_of(DOC_STREAM); }
    Json get_network_setup() const { return copy_of(DOC_NETWORK); }
    Json get_system_setup() const { return copy_of(DOC_SYSTEM); }
    Json get_ndi_setup() const { return copy_of(DOC_NDI); }
    Json get_storage_setup() const { return copy_of(DOC_STORAGE); }
    Json get_osd_setup() const { return copy_of(DOC_OSD); }
    Json get_mediaplayer_setup() const { return copy_of(DOC_MEDIAPLAYER); }
    Json get_hardware_setup() const { return copy_of(DOC_HARDWARE); }

    // ---- identity --------------------------------------------------------
    int get_product_id() const { return product_id_; }
    int get_workmode_id() const { return workmode_id_.load(); }
    void set_workmode_id(int m) { workmode_id_.store(m); }
    int get_lens_id() const { return lens_id_; }
    int api_port() const; // ports.http + 8888
    int http_port() const; // ports.http

    // ---- run-time state (flags that many threads read) ---------------------
    std::atomic<int> ready{0};                 // 1 once start-up has completed
    std::atomic<int> run_status{1};            // 1 running, 0 standby
    std::atomic<int> mpp_running{0};           // media core started (mpp_start .. mpp_stop)
    std::atomic<int> mpp_request{0};           // 1 start, 2 release: done by the runtime monitor
    std::atomic<int> mpp_restarting{0};        // media core being rebuilt: "mpp restart..."
    std::atomic<int> restart_request{0};       // restart wanted; pending_workmode_change with it
    std::atomic<int> pending_workmode_change{0}; // 1: to mode 0; 2: to mode 1
    std::atomic<int> stream_module_started{0};
    std::atomic<int> local_stream_servers_started{0};
    std::atomic<int> video_module_ready{0};
    std::atomic<int> video_module_initialised{0};
    std::atomic<int> video_in_created{0};
    std::atomic<int> venc_created{0};
    std::atomic<int> aenc_created{0};
    std::atomic<int> encoder_started{0};
    std::atomic<int> input_status[2] = {{0}, {0}};
    std::atomic<int> hdmi_signal{0};
    std::atomic<int> snap_thread_run[2] = {{0}, {0}};
    std::atomic<int> audio_switch{1};
    std::atomic<int> key_source{0};
    std::atomic<long> last_key_time{0};
    std::atomic<int> vo_freeze{0};
    std::atomic<int> osd_layout_status{4};
    std::atomic<int> gforce_enable{0};
    std::atomic<bool> streamplay_ready{false};
    std::atomic<bool> mediaplay_vo_ready{false};
    std::atomic<uint8_t> ptz_started{0};
    std::atomic<int> bt_scan_countdown{0};
    std::atomic<int> bt_enable_countdown{0};
    std::atomic<int> status_lcd{0};            // 1 while the status LCD server runs

    int get_video_module_ready() const { return video_module_ready.load(); }
    int get_video_in_created() const { return video_in_created.load(); }
    int get_venc_created() const { return venc_created.load(); }
    int get_aenc_created() const { return aenc_created.load(); }
    int get_audio_switch() const { return audio_switch.load(); }
    int get_audio_setup_switch() const;
    // 1 on non-box products; on boxes only while video is up and both
    // input states are non-zero.
    int is_encode_path_active() const;

    NdiEncodeParams ndi_params() const;
    void set_ndi_params(const NdiEncodeParams &p);
    // Takes switch, mode, bit rate and the mode's entry from ndi_setup again
    // (mode 3 forces its 20-frame key interval into the record and into
    // mode_list), keeping the stream bit rates the encoder set-up stored;
    // returns the new record. Published by the caller.
    NdiEncodeParams refresh_ndi_params();

    // ---- the front-panel / bridge status block -----------------------------
    void get_panel_info(PanelInfo *out) const;
    void set_panel_info(const PanelInfo &in);
    // Lets a writer change fields in place under the block's lock.
    template <class F> void update_panel_info(F fn) {
        std::lock_guard<std::mutex> lk(panel_mutex_);
        fn(panel_);
    }

    // ---- locks named by the modules ----------------------------------------
    // The settings locks are the guards of their documents.
    //
    // Lock order. A thread that holds more than one of these locks took them
    // in this order, so no two threads can wait for each other:
    //   1. mpp_lock, record_lock, snapshot_lock: the start and release of the
    //      media core and the entries without a document of their own. Never
    //      two of them at once, and none while a document guard is held.
    //   2. The settings document guards: an API entry's own guard first, then
    //      others for a copy, a read or a save, in this order:
    //        mediaplayer, stream, audio, video, camera, osd, ptz,
    //        then any one of the rest (network, ndi, storage, system, ...),
    //      which are leaves: nothing else is taken while one of them is held,
    //      but for system, then storage or hardware (the time group copies
    //      storage_setup, the attribute group writes hardware_setup's
    //      language and the fan group reads it under the system guard;
    //      nothing holding the storage or hardware guard takes the system
    //      guard).
    //      A document earlier in the list is saved only after a later one's
    //      guard is let go (the /audio switch saves stream_setup that way).
    //      The save of a shared file takes that file's flock under its
    //      guard; the flock is a leaf too, and the web service holds no
    //      other lock of vidcore's.
    //   3. The modules' own locks below the API: the media core's (audio,
    //      audio loop-out, encoders, then one encoder channel; zoom, focus
    //      statistics, preview, snapshots), the distributor's, the live
    //      servers', the media platform's, and last the log's. Code holding one
    //      of them never takes a document guard: it copies the settings
    //      (get_*_setup) before it locks.
    std::recursive_mutex &stream_lock() { return docs_[DOC_STREAM].guard; }
    std::recursive_mutex &ptz_lock() { return docs_[DOC_PTZ].guard; }
    std::recursive_mutex &system_lock() { return docs_[DOC_SYSTEM].guard; }
    std::recursive_mutex &storage_lock() { return docs_[DOC_STORAGE].guard; }
    std::recursive_mutex &osd_lock() { return docs_[DOC_OSD].guard; }
    std::recursive_mutex &external_lock() { return docs_[DOC_EXTERNAL].guard; }
    std::recursive_mutex &mediaplayer_lock() { return docs_[DOC_MEDIAPLAYER].guard; }
    std::recursive_mutex &video_lock() { return docs_[DOC_VIDEO].guard; }
    std::recursive_mutex &audio_lock() { return docs_[DOC_AUDIO].guard; }
    std::recursive_mutex &camera_lock() { return docs_[DOC_CAMERA].guard; }
    std::recursive_mutex record_lock;   // /record entries
    std::recursive_mutex snapshot_lock; // /snapshot and /patient entries
    std::recursive_mutex mpp_lock;      // media core start and release

    // ---- the steps --------------------------------------------------------
    const FrameworkSteps &steps() const { return steps_; }

    // Start and stop of the media core: the table's "mppcore_start" step,
    // which start-up runs and the runtime monitor runs again on every
    // restart; 0 without such a step.
    int mppcore_start();
    int mppcore_release();

  private:
    // Writers take the document under its guard, so a text made under the
    // guard after reading the count holds every change that count covers.
    void touched(DocId id) { changes_[id].fetch_add(1, std::memory_order_acq_rel); }
    void fill_panel_info();
    void fill_ndi_params();
    NdiEncodeParams ndi_params_from_setup();

    bool ok_ = false;
    std::string config_root_;
    FrameworkSteps steps_;
    ConfigDocument docs_[DOC_COUNT];
    std::atomic<uint64_t> changes_[DOC_COUNT] = {};
    // The texts text_of made and the change counts they were made at;
    // the mutex is a leaf, held for the hand-over of a pointer.
    struct DocText {
        uint64_t changes = 0;
        std::shared_ptr<const std::string> text;
    };
    std::mutex text_mutex_;
    DocText texts_[DOC_COUNT];
    int product_id_ = 0;
    std::atomic<int> workmode_id_{0};
    int lens_id_ = 0;

    mutable std::mutex panel_mutex_;
    PanelInfo panel_{};
    mutable std::mutex ndi_mutex_;
    NdiEncodeParams ndi_{};
};

// The one Framework, set at the end of its constructor (null before and
// after its life).
extern Framework *g_framework;

// Name of a document as save_setup knows it.
const char *doc_name(DocId id);

// Saves a document that a request changed: 0, or -1 with the reply set to
// "save failed" / "00001" (the document is then back to the file's content).
int save_setup_answered(Framework &fw, DocId id, Json &reply);
