// The settings files the poller reads once at start, the flag files and the
// battery attributes it reads every cycle. A file that is missing or no
// JSON counts as empty; a key of an unexpected type counts as absent, and a
// hardware version part that is no number as -1: start-up goes on.
#include "http_com_internal.h"

#include "battery.h"
#include "hostroot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace http_com_settings {

using http_com_steps::json_at;
using http_com_steps::json_int_at;

const char kSettingsDir[] = "/mnt/appsconfig/config/";

ApiJson read_settings(const std::string &name) {
    std::string path = name[0] == '/' ? name : std::string(kSettingsDir) + name;
    ApiJson doc = readJsonFile(fs_path(path));
    return doc.is_object() ? doc : ApiJson::object();
}

void set_int(const ApiJson &doc, std::initializer_list<const char *> path, int *field) {
    json_int_at(doc, path, field);
}

void set_bool(const ApiJson &doc, std::initializer_list<const char *> path, bool *field) {
    int v = 0;
    if (json_int_at(doc, path, &v))
        *field = v != 0;
}

bool get_string(const ApiJson &doc, std::initializer_list<const char *> path, std::string *out) {
    const ApiJson *v = json_at(doc, path);
    if (!v || !v->is_string())
        return false;
    *out = v->get<std::string>();
    return true;
}

// One part of a hardware version: a whole signed decimal number, else -1.
int version_part(const std::string &part) {
    if (part.empty())
        return -1;
    errno = 0;
    char *end = nullptr;
    long v = strtol(part.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return -1;
    return static_cast<int>(v);
}

void read_hardware_version(const std::string &text, DeviceState &s) {
    if (text.empty()) {
        s.hardwareType = -1;
        return;
    }
    int parts[4] = {-1, -1, -1, -1};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t dot = text.find('.', start);
        parts[i] = version_part(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    s.hardwareType = parts[0];
    if (parts[0] == 2 && (parts[2] == 1 || parts[2] == 2))
        s.hardwareVariant = 1;
}

void read_network(const ApiJson &doc, DeviceState &s) {
    set_int(doc, {"lan", "run_flag"}, &s.lanConnected);
    set_int(doc, {"lan", "ip_dhcp_switch"}, &s.lanDhcpSwitch);
    int enable = 0, sw = 0;
    if (json_int_at(doc, {"ap", "enable"}, &enable) && enable == 1 && json_int_at(doc, {"ap", "switch"}, &sw)) {
        s.apSwitch = sw != 0;
        get_string(doc, {"ap", "ssid"}, &s.apSsid);
        get_string(doc, {"ap", "psk"}, &s.apPsk);
    }
    set_bool(doc, {"wifi", "switch"}, &s.wifiSwitch);
    set_int(doc, {"wifi", "wifi_connect_status"}, &s.wifiConnectStatus);
    get_string(doc, {"wifi", "mac"}, &s.wifiMac);
}

void read_video(const ApiJson &doc, DeviceState &s) {
    s.mainStreamWidth = s.mainStreamHeight = s.mainStreamCodec = s.mainStreamFramerate = s.mainStreamBitrate = 0;
    s.subStreamWidth = s.subStreamHeight = s.subStreamCodec = s.subStreamFramerate = s.subStreamBitrate = 0;
    const ApiJson *venc = json_at(doc, {"venc"});
    if (!venc || !venc->is_array())
        return;
    for (const ApiJson &e : *venc) {
        int stream_id = 0, width = 0, height = 0, codec = 0, framerate = 0, bitrate = 0, ndi_bitrate = 0;
        json_int_at(e, {"stream_id"}, &stream_id);
        json_int_at(e, {"width"}, &width);
        json_int_at(e, {"height"}, &height);
        json_int_at(e, {"codec", "selected_id"}, &codec);
        json_int_at(e, {"framerate"}, &framerate);
        json_int_at(e, {"bitrate"}, &bitrate);
        json_int_at(e, {"ndi_bitrate_pre"}, &ndi_bitrate);
        const int shown = s.ndiEnabled ? ndi_bitrate : bitrate / 1000;
        if (stream_id == 0) {
            s.mainStreamWidth = width;
            s.mainStreamHeight = height;
            s.mainStreamCodec = codec;
            s.mainStreamFramerate = framerate;
            s.mainStreamBitrate = shown;
        } else if (stream_id == 1) {
            s.subStreamWidth = width;
            s.subStreamHeight = height;
            s.subStreamCodec = codec;
            s.subStreamFramerate = framerate;
            s.subStreamBitrate = shown;
        }
    }
}

bool exists(const char *device_path) {
    struct stat st {};
    return stat(fs_path(device_path).c_str(), &st) == 0;
}

} // namespace http_com_settings

namespace http_com_steps {

using http_com_settings::get_string;
using http_com_settings::read_hardware_version;
using http_com_settings::read_network;
using http_com_settings::read_settings;
using http_com_settings::read_video;
using http_com_settings::set_bool;
using http_com_settings::set_int;
using http_com_settings::exists;

const ApiJson *json_at(const ApiJson &doc, std::initializer_list<const char *> path) {
    const ApiJson *v = &doc;
    for (const char *key : path) {
        v = api_member(*v, key);
        if (!v)
            return nullptr;
    }
    return v;
}

bool json_int_at(const ApiJson &doc, std::initializer_list<const char *> path, int *out) {
    const ApiJson *v = json_at(doc, path);
    return v && api_to_int(*v, out);
}

void loadSettingsFiles(DeviceState &s) {
    s = DeviceState{};
    read_network(read_settings("network_setup.json"), s);

    const ApiJson camera = read_settings("camera_setup.json");
    set_int(camera, {"exposure", "mode", "selected_id"}, &s.exposureModeId);
    set_int(camera, {"exposure", "shutter", "selected_id"}, &s.shutterId);
    set_int(camera, {"exposure", "bias"}, &s.exposureBias);
    set_int(camera, {"exposure", "gain"}, &s.exposureGain);
    set_int(camera, {"nr", "nr_2d", "selected_id"}, &s.nr2dId);
    set_int(camera, {"white_balance", "mode", "selected_id"}, &s.wbModeId);
    set_int(camera, {"white_balance", "var", "selected_id"}, &s.wbVarId);
    set_int(camera, {"style", "selected_id"}, &s.styleId);

    const ApiJson ptz = read_settings("ptz_setup.json");
    set_int(ptz, {"aperture", "selected_id"}, &s.apertureId);
    set_int(ptz, {"speed", "focus"}, &s.focusSpeed);
    set_int(ptz, {"speed", "zoom"}, &s.zoomSpeed);

    const ApiJson audio = read_settings("audio_setup.json");
    set_bool(audio, {"switch"}, &s.audioSwitch);
    set_int(audio, {"ai_type", "selected_id"}, &s.audioInputType);
    set_int(audio, {"codec", "selected_id"}, &s.audioCodec);
    set_int(audio, {"bitrate", "selected_id"}, &s.audioBitrateId);
    set_int(audio, {"sample_rate", "selected_id"}, &s.audioSampleRateId);
    set_int(audio, {"volume"}, &s.audioVolume);

    const ApiJson system = read_settings("system_setup.json");
    std::string version;
    if (get_string(system, {"sys_attr", "hardware_version"}, &version))
        read_hardware_version(version, s);
    set_int(system, {"sys_attr", "language_id"}, &s.languageId);
    set_int(system, {"lcd", "lcd_theme_id"}, &s.lcdThemeId);

    set_int(read_settings("/mnt/hardware/hardware.json"), {"app_first_use_flag"}, &s.appFirstUseFlag);

    const ApiJson ndi = read_settings("ndi_setup.json");
    set_bool(ndi, {"sysinfo", "switch"}, &s.ndiSwitch);
    s.ndiEnabled = s.ndiSwitch;
    set_int(ndi, {"sysinfo", "mode_id"}, &s.ndiModeId);

    read_video(read_settings("video_setup.json"), s);

    ApiJson list = ApiJson::array();
    list.push_back({{"function", "LockLcd"}});
    list.push_back({{"function", "Standby"}});
    if (device_has_battery(s.hardwareType))
        list.push_back({{"function", "ShutDown"}});
    list.push_back({{"function", "Restart"}});
    s.shortcutList = ApiJson{{"list", list}};

    if (device_has_battery(s.hardwareType))
        readBattery(s);
    s.tempWarningStatus = 0;
    s.chargeModeDisabled = 0;
}

void readBattery(DeviceState &s) {
    char status[32] = {0};
    if (readBatteryStatus(status, sizeof status) == 0)
        s.batteryCharging = strcmp(status, "Charging") == 0 ? 1 : 0;
    int capacity = readBatteryCapacity();
    s.batteryCapacity = capacity < 0 ? 0 : capacity;
}

bool idle_flag() { return exists("/tmp/business_idle_flag"); }
bool standby_flag() { return exists("/tmp/web_enter_standby_flag"); }
bool charge_mode_flag() { return exists("/tmp/axp233_disable_charge_mode_flag"); }

} // namespace http_com_steps
