// The PTZ run-time state of the device: what the /ptz handler, the presets,
// the digital zoom round, the start and stop steps and the PTZ control
// object's set-up share. One record for the process.
//
// API threads, the key threads and the runtime monitor read and write it at
// once: every plain word is atomic; the parked zoom request and the position
// record that the monitor refreshes are records of several words and are
// read and written whole under their own small locks (leaves: nothing else
// is taken while one is held).
#pragma once

#include "../board/board.h" // ptzctrl

#include <atomic>
#include <cstdint>
#include <mutex>

// A move of the presets and the zoom targets: the pose for the driver, the
// digital zoom target beside it, and whether the lens refocuses on arrival.
struct PtzPresetMove {
    ptzctrl pos;          // mode, distance, zoom (optical), focus, tilt, pan
    int32_t digital_zoom; // x 100
    int32_t refocus;      // 1 only for a recall of a preset named "HOME"
};
static_assert(sizeof(PtzPresetMove) == 8 * sizeof(int32_t), "eight words");

struct PtzState {
    // ---- zoom: ratios x 100 --------------------------------------------------
    std::atomic<int> optical_max{100}; // M, the selected lens' zoommax
    std::atomic<int> optical_min{100};
    std::atomic<int> optical_cur{100}; // Zo, from the driver's position
    std::atomic<int> focus_cur{0};     // from the driver's position
    std::atomic<int> zoom_speed{5};    // S, the driver's zoom speed 1..10
    std::atomic<int> digital_cur{100}; // Dc
    std::atomic<int> digital_min{100}; // Dmin
    std::atomic<int> digital_max{100}; // Dmax
    std::atomic<int> digital_target{100}; // Dt
    std::atomic<int> digital_dir{0};      // Dd: 1 in, -1 out, 0 none
    std::atomic<int> hybrid_mode{0};      // H: 0 off, 1 on
    std::atomic<int> digital_zoom_enable{0};

    // The request parked until the digital zoom has gone out.
    struct Pending {
        int32_t refocus = 0;
        ptzctrl pos{};
        int32_t opid = 0;
    };
    std::mutex pending_mu;
    Pending pending_req;          // under pending_mu
    std::atomic<int> pending{0};  // 1 while pending_req waits

    // ---- focus, iris, motion -------------------------------------------------
    std::atomic<int> focus_mode{0};     // the focus mode mark: 0 auto, 1 manual, 2 one push
    std::atomic<int> focus_tracking{0};
    std::atomic<int> af_lock{0};
    std::atomic<int> aperture_id{0};
    std::atomic<int> aperture_id_start{0}; // the aperture setting as read at start
    std::atomic<int> motion_sync{0};
    std::atomic<int> focus_zone{0};
    std::atomic<int> focus_x{500}, focus_y{500}, focus_d{240};

    // ---- presets -------------------------------------------------------------
    std::atomic<int> last_preset{-1};          // id of the last recalled preset
    std::atomic<int> speeds_need_restoring{0}; // a recall applied the preset's own speeds

    // ---- the position the runtime monitor last read from the driver ----------
    std::mutex position_mu;
    ptzctrl position{}; // under position_mu
    std::atomic<int> position_valid{0}; // 1 once a position was read

    // ---- what the start took from the settings -------------------------------
    std::atomic<int> lens_id{-1}; // the lens entry in use; -1 before the start read it
    std::atomic<int> pan_max{0}, tilt_max{0};
    std::atomic<int> tof_offset{0}; // lensinfo "tof_offset"

    // ---- camera settings the PTZ needs, copied each monitor round -------------
    // (the camera document's guard comes before the PTZ one, so a /ptz
    // request holding the latter reads these instead)
    std::atomic<int> image_flip{0}; // 0..3, "automatic" already resolved
    std::atomic<int> ae_lock{0};

    // ---- position keeping ------------------------------------------------------
    std::atomic<uint64_t> last_save_ms{0}; // wall clock of the last paced save
    std::atomic<int> dirty{0};             // current_info changed since that save
};

// The one record.
PtzState &ptz_state();
// Every field back to its start value (a new start in one process: tests).
void ptz_state_reset();
