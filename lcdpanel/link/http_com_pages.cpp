// The page table of the poll cycle: the queries each page on screen adds to
// what every cycle asks. A row names its pages and its queries in order; a
// page without a row makes none.
#include "http_com_internal.h"

#include "api_audio.h"
#include "api_camera_ptz.h"
#include "api_status.h"
#include "api_storage.h"
#include "api_stream.h"
#include "api_system.h"
#include "api_video.h"

#include <algorithm>
#include <vector>

namespace http_com_pages {

using http_com_steps::json_int_at;
using Shared = Http_com::Shared;
using Query = void (*)(Shared &);

// ---- the queries ------------------------------------------------------

void q_device_name(Shared &sh) {
    // A refused reply ends the query here, so the cached name stays. An unanswered request is
    // caught a second time inside write(), which then skips the lambda.
    SysAttrInfo info;
    if (api_get_sys_attr_info(info) != "00000")
        return;
    sh.write([&](DeviceState &s) { s.deviceName = info.device_name.toStdString(); });
}

// Unlike the other status-checked queries, this one writes after a refused reply too, so that
// dashboardValid can drop to 0. The figures themselves keep their last values in that case. When
// the request went unanswered, write() skips the lambda and even the flag stays as it was.
void q_dashboard_figures(Shared &sh) {
    DashboardInfo info;
    const bool ok = api_get_dashboard_info(info) == "00000";
    sh.write([&](DeviceState &s) {
        s.dashboardValid = ok ? 1 : 0;
        if (!ok)
            return;
        s.cpuTemp = info.cpu_temp;
        s.cpuPayload = info.cpu_payload;
        s.memoryUsagePercent = info.memory_usage;
        s.eth0RxMbps = info.eth0_rx_mbps;
        s.eth0TxMbps = info.eth0_tx_mbps;
        s.wlan0RxMbps = info.wlan0_rx_mbps;
        s.wlan0TxMbps = info.wlan0_tx_mbps;
        s.wlan1RxMbps = info.wlan1_rx_mbps;
        s.wlan1TxMbps = info.wlan1_tx_mbps;
    });
}

// All requests run before the cache lock is taken, and one write() stores the results together.
// One unanswered request among them therefore discards the whole set, the focus mode included.
void q_lens(Shared &sh) {
    const int focus_mode = api_get_focusmode();
    const int af_lock = api_get_af_lock_status();
    const ApiJson current = api_get_current_info();
    // These start values are what the cache gets when the reply lacks the key: zoom and focus 0,
    // the zoom limit 12.
    int zoom = 0, focus = 0, zoom_max = 12;
    json_int_at(current, {"zoom"}, &zoom);
    json_int_at(current, {"focus"}, &focus);
    // The limit sits one level down, under "current_info", while zoom and focus are read from the
    // top of the same document.
    json_int_at(current, {"current_info", "zoom_max"}, &zoom_max);
    HybridZoomInfo h;
    const bool hybrid_ok = api_get_hybrid_info(h) == "00000";
    sh.write([&](DeviceState &s) {
        s.focusMode = focus_mode;
        s.afLockStatus = af_lock;
        s.currentZoom = zoom;
        s.currentFocus = focus;
        s.zoomMax = zoom_max;
        // The fields above are already stored at this point; a refused hybrid query leaves just
        // the hybrid, optical and digital figures at their last values.
        if (!hybrid_ok)
            return;
        s.hybridZoomMode = h.hybrid_zoom_mode;
        s.opticalMin = h.optical_min;
        s.opticalMax = h.optical_max;
        s.opticalCur = h.optical_cur;
        s.digitalMin = h.digital_min;
        s.digitalMax = h.digital_max;
        s.digitalCur = h.digital_cur;
        s.hybridMin = h.hybrid_min;
        s.hybridOptical = h.hybrid_optical;
        s.hybridMax = h.hybrid_max;
        s.hybridLoseless = h.hybrid_loseless;
        s.hybridCur = h.hybrid_cur;
        s.digitalZoomEnable = h.digital_zoom_enable;
    });
}

// Builds the three preset arrays in a scratch state first, then copies them into the cache in one
// go.
void q_presets(Shared &sh) {
    const ApiJson presets = api_get_presets();
    const ApiJson current = api_get_current_info();
    int zoom = 0, focus = 0, current_zoom = 0;
    // The present zoom counts only when the reply holds both zoom and focus; otherwise it stays 0.
    if (json_int_at(current, {"zoom"}, &zoom) && json_int_at(current, {"focus"}, &focus))
        current_zoom = zoom;
    // Starting from a fresh state means that a slot missing from the reply is written back with
    // its start values, so a deleted preset does not linger in the cache.
    DeviceState p; // the preset fields only
    // Slot 0 is marked from the zoom position 100 alone, without needing an entry in the list. The
    // loop below can still set the mark for an entry with id 0, but never takes it away.
    p.presetAtCurrentZoom[0] = current_zoom == 100 ? 1 : 0;
    // An object counts its members as elements, null counts none.
    if (presets.is_array() || presets.is_object()) {
        // Iterating over a JSON object yields its member values, so a list and a keyed object are
        // handled alike. The slot comes from the entry's own "id", not from its position.
        for (const ApiJson &e : presets) {
            int id = -1;
            const ApiJson *desc = api_member(e, "desc");
            // The id indexes the arrays below, so the range 0 to 7 must be checked before any of
            // them is touched. An entry without "desc" does not count as a preset.
            if (!json_int_at(e, {"id"}, &id) || !desc || id < 0 || id > 7)
                continue;
            // A "desc" of another type, null for instance, gives an empty name, yet the slot still
            // counts as valid.
            p.presetName[id] = desc->is_string() ? desc->get<std::string>() : std::string();
            p.presetValid[id] = 1;
            int pz = 0, pf = 0;
            // The focus has to be present, but its value is not compared: at zoom 250 a preset
            // with zoom 250 and focus 10 is marked, whatever the present focus is.
            if (json_int_at(e, {"zoom"}, &pz) && json_int_at(e, {"focus"}, &pf) && pz == current_zoom)
                p.presetAtCurrentZoom[id] = 1;
        }
    }
    // Copy these three arrays and not the whole scratch state, whose other fields hold start
    // values and would wipe the cache.
    sh.write([&](DeviceState &s) {
        s.presetValid = p.presetValid;
        s.presetName = p.presetName;
        s.presetAtCurrentZoom = p.presetAtCurrentZoom;
    });
}

// A key of page 5's JSON replies that is absent (also after a failed
// query) reads as `absent`.
int key_or(const ApiJson &doc, std::initializer_list<const char *> path, int absent) {
    // Relies on json_int_at leaving its target alone when it finds no usable value.
    int v = absent;
    json_int_at(doc, path, &v);
    return v;
}

// Gathers every reply before taking the cache lock, so the lock is held for the copying alone. A
// refused query shows up as the fallback ids below; an unanswered one makes write() keep all the
// old values.
void q_image(Shared &sh) {
    const int ae_lock = api_get_ae_lock_status();
    const ApiJson exposure = api_get_exposure_info();
    const ApiJson aperture = api_get_aperture();
    const ApiJson wb = api_get_white_balance_info();
    const ApiJson nr = api_get_nr_info();
    const int style = api_get_style_info();
    const PtzSpeedInfo speed = api_get_ptz_speed();
    sh.write([&](DeviceState &s) {
        s.aeLockStatus = ae_lock;
        s.exposureModeId = key_or(exposure, {"mode", "selected_id"}, 0);
        s.shutterId = key_or(exposure, {"shutter", "selected_id"}, 0);
        s.exposureBias = key_or(exposure, {"bias"}, 0);
        s.exposureGain = key_or(exposure, {"gain"}, 0);
        s.apertureId = key_or(aperture, {"selected_id"}, 0);
        s.wbModeId = key_or(wb, {"mode", "selected_id"}, 0);
        s.wbVarId = key_or(wb, {"var", "selected_id"}, 0);
        // The fallback here is 2, not the 0 used for the other ids.
        s.nr2dId = key_or(nr, {"nr_2d", "selected_id"}, 2);
        s.styleId = style;
        // Speeds have no fallback value: an invalid reply leaves the last known pair in the cache.
        if (speed.valid) {
            s.zoomSpeed = speed.zoom;
            s.focusSpeed = speed.focus;
        }
    });
}

// The getter hands back a bare id without a status, so the check in write() is all that keeps the
// old id after an unanswered request.
void q_usb_otg(Shared &sh) {
    const int id = api_get_usb_otg_id();
    sh.write([&](DeviceState &s) { s.usbOtgId = id; });
}

// Makes the same request as q_dashboard_figures but takes the two time texts from it, and leaves
// dashboardValid alone.
void q_run_times(Shared &sh) {
    DashboardInfo info;
    if (api_get_dashboard_info(info) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        s.persistentTime = info.persistent_time.toStdString();
        s.deviceStartTime = info.device_strat_time.toStdString();
    });
}

// Also refreshes deviceName, which q_device_name fills on page 0, so the name stays current on the
// pages of either row.
void q_sys_attr(Shared &sh) {
    SysAttrInfo info;
    if (api_get_sys_attr_info(info) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        s.deviceName = info.device_name.toStdString();
        s.hardwareVersion = info.hardware_version.toStdString();
        s.firmwareVersion = info.firmware_version.toStdString();
        s.serialNumber = info.SN.toStdString();
    });
}

void q_lowpower_sleep(Shared &sh) {
    const int mode = api_get_lowpower_sleep_mode();
    sh.write([&](DeviceState &s) { s.lowpowerSleepMode = mode; });
}

// The mains-powered hardware alone has a low-power mode.
void q_lowpower(Shared &sh) {
    // No request is made for battery hardware, and lowpowerMode keeps what the cache holds.
    // hardware_type is fixed before the thread starts, so it needs no lock.
    if (device_has_battery(sh.hardware_type))
        return;
    const int mode = api_get_lowpower_info();
    sh.write([&](DeviceState &s) { s.lowpowerMode = mode; });
}

void q_tally_led(Shared &sh) {
    TallyLedInfo info;
    if (api_get_tally_led_info(info) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        s.tallyLedSwitch = info.switch_state;
        s.tallyLedModeId = info.mode_id;
        s.tallyLedColorId = info.color_id;
    });
}

void q_hdmi_output(Shared &sh) {
    HdmiOutputInfo info;
    if (api_get_output_info(info) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        s.hdmiOutputFormat = info.format.toStdString();
        s.hdmiAudioSwitch = info.audio_switch != 0;
    });
}

// Page 1 asks whether NDI is on: it selects which bitrate the stream rows
// show.
void q_ndi_enabled(Shared &sh) {
    // Fills ndiEnabled, which q_encoders reads. q_ndi takes the same reply into ndiSwitch instead,
    // so the two fields are refreshed on different pages.
    NdiInfo info;
    if (api_get_ndi_info(info) != "00000")
        return;
    sh.write([&](DeviceState &s) { s.ndiEnabled = info.switch_state != 0; });
}

// Must run after q_ndi_enabled in its row, because the bitrate choice below uses the flag that
// query stores. If that query failed, the last known flag decides.
void q_encoders(Shared &sh) {
    std::vector<VencInfo> list;
    if (api_video_get_all(list) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        // Streams 0 and 1 have fields in the cache and other ids are passed over. A stream missing
        // from the list keeps its last values.
        for (const VencInfo &v : list) {
            // With ndiEnabled set, a stream reporting bitrate 8000 and ndi_bitrate_pre 120000 is
            // shown as 120000; otherwise as 8000.
            const int bitrate = s.ndiEnabled ? v.ndi_bitrate_pre : v.bitrate;
            if (v.stream_id == 0) {
                s.mainStreamWidth = v.width;
                s.mainStreamHeight = v.height;
                s.mainStreamCodec = v.codec;
                s.mainStreamFramerate = v.framerate;
                s.mainStreamBitrate = bitrate;
            } else if (v.stream_id == 1) {
                s.subStreamWidth = v.width;
                s.subStreamHeight = v.height;
                s.subStreamCodec = v.codec;
                s.subStreamFramerate = v.framerate;
                s.subStreamBitrate = bitrate;
            }
        }
    });
}

void q_audio(Shared &sh) {
    AudioInfo info;
    if (api_audio_get_all(info) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        s.audioSwitch = info.switch_state != 0;
        s.audioInputType = info.ai_type;
        s.audioCodec = info.codec;
        s.audioBitrateId = info.bitrate;
        s.audioSampleRateId = info.sample_rate;
        s.audioVolume = info.volume;
    });
}

void q_ndi(Shared &sh) {
    NdiInfo info;
    if (api_get_ndi_info(info) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        s.ndiSwitch = info.switch_state != 0;
        s.ndiModeId = info.mode_id;
        s.ndiMachineName = info.machinename.toStdString();
    });
}

// The request fills both server kinds in one call; the RTSP list is received because the call
// needs it and is then dropped.
void q_srt_local(Shared &sh) {
    std::vector<LocalServerInfo> rtsp;
    SrtLocalServerInfo srt;
    if (api_get_local_server(rtsp, srt) != "00000")
        return;
    sh.write([&](DeviceState &s) { s.srtLocalSwitch = srt.switch_state != 0; });
}

// The list requests replace their list only when the reply holds one:
// they are handed the cached list and leave it as it was otherwise.
void q_nas(Shared &sh) {
    // Seeded from the cache, so that a successful reply without a list writes back the same
    // entries instead of emptying the page.
    std::vector<NasInfo> list;
    {
        // The lock covers the copy alone. It must be released before the request, which may take
        // long, and before write(), which locks the same non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> lk(sh.cache_mtx);
        for (const NasEntry &e : sh.cache.nasList)
            list.push_back({e.name, e.switchOn != 0, e.status});
    }
    if (api_get_nas_info_list(list) != "00000")
        return;
    // Clearing and refilling happen under one lock, so a reader that takes the cache lock does not
    // meet a half-filled list.
    sh.write([&](DeviceState &s) {
        s.nasList.clear();
        for (const NasInfo &n : list)
            s.nasList.push_back({n.name, n.switch_on ? 1 : 0, n.status});
    });
}

// Same pattern as q_nas: seed from the cache, release the lock, ask, then replace the list in one
// write.
void q_layouts(Shared &sh) {
    std::vector<OsdLayoutInfo> list;
    {
        std::lock_guard<std::mutex> lk(sh.cache_mtx);
        for (const OsdLayoutEntry &e : sh.cache.osdLayouts)
            list.push_back({e.id, e.name, e.switchOn, e.layoutStatus});
    }
    if (api_get_layout_all_outline(list) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        s.osdLayouts.clear();
        for (const OsdLayoutInfo &l : list)
            s.osdLayouts.push_back({l.id, l.name, l.switch_on, l.layout_status});
    });
}

// The dashboard step stores the same pushTargets list earlier in the cycle, so the seed is
// normally that fresh list, and this query's reply then replaces it.
void q_push_targets(Shared &sh) {
    std::vector<PublishStatus> list;
    {
        std::lock_guard<std::mutex> lk(sh.cache_mtx);
        for (const PushTargetEntry &e : sh.cache.pushTargets)
            list.push_back({e.index, e.name, e.switchOn, e.publishStatus, e.bandwidth});
    }
    if (api_getStreamStatus_2(list) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        s.pushTargets.clear();
        for (const PublishStatus &p : list)
            s.pushTargets.push_back({p.index, p.name, p.switch_on, p.status, p.bandwidth});
    });
}

// ---- the table --------------------------------------------------------

struct PageRow {
    // A page belongs in one row: poll_page stops at the first row that names it, so queries in a
    // later row for the same page would not run.
    std::vector<int> pages;
    std::vector<Query> queries;
};

// Built on the first call and kept from then on. The order inside a row is the order of the
// requests, which matters for page 1.
const std::vector<PageRow> &page_rows() {
    static const std::vector<PageRow> rows = {
        {{0}, {q_device_name, q_dashboard_figures}},
        {{1}, {q_hdmi_output, q_ndi_enabled, q_encoders}},
        {{2, 21}, {q_audio}},
        {{3}, {q_lens}},
        {{4}, {q_presets}},
        {{5}, {q_image}},
        {{8, 9, 10, 11}, {q_usb_otg, q_run_times, q_sys_attr, q_lowpower_sleep, q_lowpower}},
        {{13, 14, 15}, {q_nas}},
        {{16, 17, 18}, {q_tally_led}},
        {{19}, {q_hdmi_output}},
        {{22}, {q_srt_local, q_ndi}},
        {{23}, {q_ndi}},
        {{26}, {q_layouts}},
        {{27}, {q_ndi, q_push_targets}},
        {{31}, {q_usb_otg, q_tally_led, q_hdmi_output, q_audio, q_ndi, q_lowpower}},
    };
    return rows;
}

} // namespace http_com_pages

namespace http_com_steps {

// Runs the queries of the row that names the page, one after the other on the caller's thread. An
// unlisted page falls through the loop without a request.
void poll_page(Http_com::Shared &sh, int page) {
    for (const http_com_pages::PageRow &row : http_com_pages::page_rows()) {
        if (std::find(row.pages.begin(), row.pages.end(), page) == row.pages.end())
            continue;
        for (http_com_pages::Query q : row.queries) {
            // Takes a new count of unanswered requests before each query, so a silent one spoils
            // its own write alone. On page 8, if q_usb_otg gets no answer, q_run_times starts from
            // the raised count and can still store its reply. Without this call the raised count
            // would block every later write in the row.
            sh.begin_step();
            q(sh);
        }
        return;
    }
}

} // namespace http_com_steps
