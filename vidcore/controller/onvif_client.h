// The ONVIF client of one camera: connect, the single operations, the
// translation of the JSON PTZ vocabulary, and the WS-Discovery probe.
// Every request has a toolkit context of its own, so clients work side by
// side; one client is used by one thread at a time (its owner's lock).
#pragma once

#include "api_types.h"
#include "../ptz/ptz.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct soap;

struct OnvifDeviceInfo {
    std::string manufacturer, model, firmwareVersion, serialNumber, hardwareId;
};

struct OnvifAudioEncoderConfig {
    std::string encoding, timeout, multicastAddr;
    int32_t multicastPort = 0, multicastTTL = 0;
    bool multicastAutoStart = false;
    int32_t bitrate = 0, sampleRate = 0;
};

struct OnvifVideoEncoderConfig {
    int32_t width = 0, height = 0;
    float quality = 0;
    int32_t frameRateLimit = 0, encodingInterval = 0, bitrateLimit = 0;
    std::string encoding, timeout;
};

struct OnvifVideoSourceConfig {
    std::string sourceToken;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct OnvifPTZConfig {
    float panMin = 0, panMax = 0, tiltMin = 0, tiltMax = 0, zoomMin = 0, zoomMax = 0;
    float panSpeed = 0, tiltSpeed = 0, zoomSpeed = 0;
    std::string timeout;
};

struct OnvifPTZMove {
    float pan = 0, tilt = 0, zoom = 0, panSpeed = 0, tiltSpeed = 0, zoomSpeed = 0;
};

struct OnvifPTZSpeed {
    float pan = 0, tilt = 0, zoom = 0;
};

struct OnvifPreset {
    std::string token, name;
    float pan = 0, tilt = 0, zoom = 0;
};

// Defaults are the neutral value a caller starts from.
struct OnvifImagingParams {
    bool focusValid = false;
    bool focusAuto = false;
    bool exposureValid = false;
    bool exposureAuto = false;
    bool irisValid = false;
    int32_t iris = -1;
    bool backlightValid = false;
    bool backlightOn = false;
    float backlightLevel = -1.0f;
    bool wbValid = false;
    bool wbAuto = false;
    int32_t rgain = -1;
    int32_t bgain = -1;
};

struct OnvifDiscoveryResult {
    std::string url, ip_addr;
    int32_t port = 0;
    std::string name, hardware, rtsp_url;
};
using OnvifDiscoveryMap = std::map<uint32_t, OnvifDiscoveryResult>;

// Parsing of what a probe brings back, open to the fuzzer.
// Host and port of an XAddrs text; no "http://": host empty.
void Onvif_SplitXAddr(const std::string &xaddr, std::string &host, int &port);
// A dotted IPv4 text as a number, first octet highest.
uint32_t Onvif_IPv4Key(const std::string &host);
// The "/name/" and "/hardware/" values of a Scopes text; a value stays as
// given when the text names none.
void Onvif_SplitScopes(const std::string &scopes, std::string &name, std::string &hardware);

struct Onvif_Client {
    Onvif_Client() = default;
    ~Onvif_Client() = default;
    Onvif_Client(const Onvif_Client &) = delete;
    Onvif_Client &operator=(const Onvif_Client &) = delete;

    int SetOnvifSourceInfo(const CtrlOnvifConfig &info);
    // Keeps profileToken as it was.
    int SetOnvifSourceInfoKeepProfile(const CtrlOnvifConfig &info);
    int GetConnectStatus();
    int Onvif_Transmit(const Json &req, Json &reply);
    void Onvif_DiscoverDevices(OnvifDiscoveryMap &map);
    const std::string &GetXAddrPtz() const { return ptzXAddr; }

    // Operations.
    int Onvif_GetDeviceInformation();
    int Onvif_GetCapabilityXAddr(int number, std::string &out);
    void Onvif_GetAllCapabilityXAddrs();
    int Onvif_GetMediaXAddr();
    int Onvif_GetPTZXAddr();
    int Onvif_GetImagingXAddr();
    int Onvif_GetProfiles();
    int Onvif_GetProfilesToken(const std::string &address, std::string &out);
    int Onvif_GetConfigurationToken();
    int Onvif_GetNodeToken();
    int Onvif_GetVideoSourceConfig();
    int Onvif_GetAudioSourceConfig();
    int Onvif_GetVideoEncoderConfig();
    int Onvif_GetAudioEncoderConfig();
    int Onvif_GetPTZConfig();
    int Onvif_IMG_GetVideoSourceToken();
    int Onvif_GetMaximumNumberOfPresets();
    int Onvif_GetHomeSupported();
    int Onvif_GetDeviceOptions(int ignored);
    int Onvif_Media_GetRTSPUrl();
    int Onvif_PTZ_GetStatus();
    int Onvif_PTZ_Stop();
    int Onvif_PTZ_AbsoluteMove(const OnvifPTZMove &m);
    int Onvif_PTZ_RelativeMove1(const OnvifPTZMove &m);
    int Onvif_PTZ_RelativeMove2(const OnvifPTZMove &m);
    int Onvif_PTZ_ContinuousMove(int code, float a, float b);
    int Onvif_PTZ_SetHomePosition();
    int Onvif_PTZ_GotoHomePosition(const OnvifPTZSpeed &s);
    int Onvif_PTZ_GetPresets();
    int Onvif_PTZ_GotoPreset(const std::string &token, const OnvifPTZSpeed &s);
    int Onvif_PTZ_RemovePreset(const std::string &token);
    int Onvif_PTZ_SetPreset(const std::string &token, const std::string &name);
    int Onvif_PTZ_SetPresetWithoutToken(const std::string &name);
    int Onvif_IMG_GetStatus();
    int Onvif_IMG_AbsoluteMove(float position, float speed);
    int Onvif_IMG_RelativeMove(float distance, float speed);
    int Onvif_IMG_ContinuousMove(float speed);
    int Onvif_IMG_Stop();
    std::string Onvif_GetDeviceName();
    std::string Onvif_GetDeviceIPAddr();
    int Onvif_SetImagingSettings(const OnvifImagingParams &p);
    int Onvif_GetImagingSettings(OnvifImagingParams &p);

    // Context helpers: n zero-filled bytes freed with the context, null for
    // 0 bytes or when memory ran out.
    static void *Onvif_soap_malloc(struct soap *soap, size_t n);

    int32_t authMode = 0;
    uint32_t statusCalls = 0;
    std::string username, password, profileToken;
    int32_t lastError = 99;
    uint32_t maxPresets = 0;
    bool homeSupported = false;
    OnvifDeviceInfo deviceInfo;
    std::string capabilityXAddrs[13];
    OnvifAudioEncoderConfig audioEncoderConfig;
    OnvifVideoEncoderConfig videoEncoderConfig;
    std::string audioSourceToken;
    OnvifVideoSourceConfig videoSourceConfig;
    OnvifPTZConfig ptzConfig;
    float ptzPosition[3] = {0, 0, 0};
    float focusPosition = 0;
    uint8_t focusMoveStatus = 0;
    std::vector<OnvifPreset> presets;
    std::string deviceXAddr, mediaXAddr, ptzXAddr, imagingXAddr;
    std::vector<std::string> profileTokens;
    std::string mediaProfilesToken, ptzProfilesToken, videoSourceConfigToken, ptzNodeToken, videoSourceToken;
    std::string rtspUrl;

private:
    int connect(const CtrlOnvifConfig &info, bool take_profile);
    void Onvif_soap_error(struct soap *soap, const char *name);
    void add_profile_tokens(struct soap *soap, int count, void *profiles);
    template <class Call> int request(const char *name, bool authenticate, bool record, Call &&call);
    // The "ptz_ctrl" and "image" groups' options: 0, or -1 refused.
    int ptz_command(const std::string &opt, const Json &data, Json &out);
    int image_command(const std::string &opt, const Json &data, Json &out);
};
