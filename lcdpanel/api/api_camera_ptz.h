// Lens, PTZ and image requests: groups "ptz" (/ptz) and "camera" (/camera).
#pragma once

#include "api_transport.h"

#include <string>

struct PtzSpeedInfo {
    int pan = 0;
    int tilt = 0;
    int zoom = 0;
    int focus = 0;
    int valid = 0;
};

struct HybridZoomInfo {
    int hybrid_zoom_mode = 0;
    int optical_min = 0;
    int optical_max = 0;
    int optical_cur = 0;
    int digital_min = 0;
    int digital_max = 0;
    int digital_cur = 0;
    int hybrid_min = 0;
    int hybrid_optical = 0;
    int hybrid_max = 0;
    int hybrid_loseless = 0;
    int hybrid_cur = 0;
    int digital_zoom_enable = 0;
};

const ApiRowTable &api_camera_ptz_rows();

int api_get_focusmode();
PtzSpeedInfo api_get_ptz_speed();
ApiJson api_get_white_balance_info();
ApiJson api_get_exposure_info();
ApiJson api_get_aperture();
ApiJson api_get_presets();
ApiJson api_get_current_info();
ApiJson api_get_nr_info();
int api_get_style_info();
int api_get_ae_lock_status();
int api_get_af_lock_status();
// Fills only the fields whose keys came, on "00000"; the status.
std::string api_get_hybrid_info(HybridZoomInfo &info);

std::string api_ptz_control(const ApiJson &data, int opid);
std::string api_set_focus_mode(int focusmode);
std::string api_set_ptz_speed(int pan, int tilt, int zoom, int focus);
std::string api_set_ptz_speed_focus(int focus, int save_flag);
std::string api_set_ptz_speed_zoom(int zoom, int save_flag);
std::string api_set_white_balance_info(const ApiJson &data);
std::string api_set_white_balance_info_wb_adjust();
std::string api_set_exposure_info(const ApiJson &data);
std::string api_set_ae_lock_status(int ae_lock_status);
std::string api_set_af_lock_status(int af_lock_status);
std::string api_set_aperture(int aperture);
std::string api_set_nr_info(const ApiJson &data);
std::string api_set_style_info(int selected_id);
