// The ONVIF client on the toolkit's generated client stubs (the same
// bindings onvifd serves with), its WS-Addressing, WS-Security and HTTP
// digest plugins.
#include "onvif_client.h"

#include "api_options.h"
#include "controller.h"
#include "local_request.h"
#include "log.h"
#include "hostroot.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// stdsoap2.h declares its C functions for C++ itself; the generated code
// and the plugins are plain C.
#include <stdsoap2.h>
extern "C" {
#include "soapH.h"
#include "wsaapi.h"
#include "wsseapi.h"
#include "httpda.h"
}

// The generated table with the ONVIF network prefix the discovery types
// name ("tdn"), SOAP 1.2 first. Each context is given it by its own name;
// the toolkit's library also wants a default under the name "namespaces",
// given here weakly: a program that also holds onvifd's server table (a
// benchmark) keeps that one as its default.
extern "C" {
// In a row stand the prefix, the URI sent, and a second URI pattern accepted on input, where *
// matches any text. So wsa goes out as 2004/08 but a reply in 2005/08 is understood. The toolkit
// expects SOAP-ENV, SOAP-ENC, xsi and xsd as the first four rows, in this order, and the row of
// nulls ends the table.
SOAP_NMAC struct Namespace onvif_client_namespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"wsa", "http://schemas.xmlsoap.org/ws/2004/08/addressing", "http://www.w3.org/2005/08/addressing", nullptr},
    {"wsdd", "http://schemas.xmlsoap.org/ws/2005/04/discovery", nullptr, nullptr},
    {"c14n", "http://www.w3.org/2001/10/xml-exc-c14n#", nullptr, nullptr},
    {"ds", "http://www.w3.org/2000/09/xmldsig#", nullptr, nullptr},
    {"saml1", "urn:oasis:names:tc:SAML:1.0:assertion", nullptr, nullptr},
    {"saml2", "urn:oasis:names:tc:SAML:2.0:assertion", nullptr, nullptr},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd", nullptr, nullptr},
    {"xenc", "http://www.w3.org/2001/04/xmlenc#", nullptr, nullptr},
    {"wsc", "http://docs.oasis-open.org/ws-sx/ws-secureconversation/200512", "http://schemas.xmlsoap.org/ws/2005/02/sc",
     nullptr},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
     "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd", nullptr},
    {"wsnt", "http://docs.oasis-open.org/wsn/b-2", nullptr, nullptr},
    {"xmime", "http://tempuri.org/xmime.xsd", nullptr, nullptr},
    {"xop", "http://www.w3.org/2004/08/xop/include", nullptr, nullptr},
    {"tt", "http://www.onvif.org/ver10/schema", nullptr, nullptr},
    {"tdn", "http://www.onvif.org/ver10/network/wsdl", nullptr, nullptr},
    {"tds", "http://www.onvif.org/ver10/device/wsdl", nullptr, nullptr},
    {"timg", "http://www.onvif.org/ver20/imaging/wsdl", nullptr, nullptr},
    {"tptz", "http://www.onvif.org/ver20/ptz/wsdl", nullptr, nullptr},
    {"trt", "http://www.onvif.org/ver10/media/wsdl", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
// An alias must name a symbol defined in this same translation unit, and the array size is spelled
// out so that both names have one type. The two names share one storage.
extern struct Namespace namespaces[sizeof onvif_client_namespaces / sizeof onvif_client_namespaces[0]]
    __attribute__((weak, alias("onvif_client_namespaces")));
}

namespace {

// The multicast group and port of WS-Discovery. The soap.udp scheme makes the toolkit send a
// datagram instead of opening a connection.
constexpr const char *kProbeAddress = "soap.udp://239.255.255.250:3702";
constexpr const char *kProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
constexpr const char *kDiscoveryTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
// A camera that answers forever is cut off here.
constexpr size_t kMaxReply = 1 << 20;
// The discovery loop looks at this limit between two receives, so a probe can last one receive
// time-out longer than the 3 seconds.
constexpr int kDiscoveryTotalMs = 3000;
constexpr size_t kDiscoveryMaxMatches = 1024;
// What a camera's counts and texts may make us hold. The preset table has
// a place for each preset id the system can name (0..255), whatever the
// camera claims its node holds (2^31-1 would be tens of gigabytes); texts
// are kept to the connection block's 1023 characters.
constexpr uint32_t kMaxPresets = 256;
constexpr size_t kMaxText = 1023;

// Makes a context that carries UTF-8 strings in both directions, or returns null when memory is
// short. A positive timeout counts in seconds, as the toolkit defines it, so the 1 passed by the
// callers here is one second. The context goes back through Onvif_soap_delete.
struct soap *Onvif_soap_new(int timeout) {
    struct soap *soap = soap_new2(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING);
    if (!soap)
        return nullptr;
    // Every address a call goes to is the camera's (its device service, and
    // the service addresses it names, which may be any), so each call
    // carries the relay mark: none reaches a loopback-only route as the
    // device's own. The library sends its extra header with one post and
    // then forgets it: each post of a context (a digest login's second one
    // too) is given it again.
    static const auto library_post = soap->fpost;
    // A lambda without captures converts to the plain function pointer the toolkit wants, which is
    // why the library's own post function is kept in a static. The mark is static too: the context
    // stores just the pointer, and the text has to outlive the post that reads it.
    soap->fpost = [](struct soap *s, const char *endpoint, const char *host, int port, const char *path,
                     const char *action, ULONG64 count) {
        static const std::string mark = net_guard::relay_mark_line("onvif-client");
        s->http_extra_header = mark.c_str();
        return library_post(s, endpoint, host, port, path, action, count);
    };
    soap_set_namespaces(soap, onvif_client_namespaces);
    soap->recv_timeout = timeout;
    soap->send_timeout = timeout;
    soap->connect_timeout = timeout;
    // The per-call time-outs alone let a camera that trickles a byte a
    // second hold the thread for ever.
    soap->transfer_timeout = timeout;
    soap->recv_maxlength = kMaxReply;
    // Without this flag, writing to a connection the camera has already closed would raise
    // SIGPIPE, which by default ends the process. With it the send fails and the call returns an
    // error.
    soap->socket_flags = MSG_NOSIGNAL;
    return soap;
}

// The order is the toolkit's: first the objects it manages, then the other data allocated in the
// context, then the context itself. Strings and structs of a reply live in that data, so what is
// to be kept must be copied out before this call.
void Onvif_soap_delete(struct soap *soap) {
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

const char *text_or_empty(const char *s) { return s ? s : ""; }

// A descriptive text of the camera's, at most kMaxText bytes, cut where a
// character starts.
std::string camera_text(const char *s) {
    if (!s)
        return std::string();
    // Looking one byte past the limit tells a text of exactly 1023 bytes, kept whole, from a
    // longer one, without walking the rest of it.
    size_t n = strnlen(s, kMaxText + 1);
    if (n > kMaxText) {
        // s[n] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx), the
        // cut lies inside a character and moves back. With a three-byte character starting at
        // offset 1022, s[1023] is a continuation byte, so n becomes 1022 and the character is
        // dropped whole.
        n = kMaxText;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
    }
    return std::string(s, n);
}

// A token, address or URL of the camera's: whole or not at all, since one
// cut short names something else. False (out untouched) when it is longer
// than kMaxText.
bool camera_name(const char *s, std::string &out) {
    // A null pointer counts as an empty name: out is cleared and the answer is true. A caller that
    // wants to keep its old value for a missing element has to test the pointer first.
    const char *t = text_or_empty(s);
    if (strnlen(t, kMaxText + 1) > kMaxText) {
        LOGE("onvif: a camera's name of over %zu characters not taken\n", kMaxText);
        return false;
    }
    out = t;
    return true;
}

// The name as camera_name takes it, "" when it is too long.
std::string camera_name(const char *s) {
    std::string out;
    camera_name(s, out);
    return out;
}

// ONVIF's generic spaces run from -1 to 1 for a velocity, where the sign is the direction, and
// from 0 to 1 for a speed. A request of 150 percent arrives as 1.5 and is sent as 1.0; a negative
// speed is sent as 0.
float clamp_velocity(float v) { return std::max(-1.0f, std::min(1.0f, v)); }
float clamp_speed(float v) { return std::max(0.0f, std::min(1.0f, v)); }

} // namespace

// Memory of the context, zeroed and released with it, so nothing here is freed one by one. The
// zeroing matters: the serializer leaves out an optional element whose pointer is null, and stale
// bytes would be taken for a pointer. A size of 0 gives null.
void *Onvif_Client::Onvif_soap_malloc(struct soap *soap, size_t n) {
    if (n == 0)
        return nullptr;
    void *p = soap_malloc(soap, n);
    if (p)
        memset(p, 0, n);
    return p;
}

namespace {

// No constructor runs, so T has to be a plain struct or number for which all zero bits are a valid
// start, as the generated C types are.
template <class T> T *zalloc(struct soap *soap) {
    return static_cast<T *>(Onvif_Client::Onvif_soap_malloc(soap, sizeof(T)));
}

char *dup_text(struct soap *soap, const std::string &s) { return soap_strdup(soap, s.c_str()); }

// Out of the context's memory: the request fails like any other.
struct NoMemory {};

// Turns a failed allocation into an exception, so the builders below can be nested without checks.
// NoMemory does not derive from std::exception, so a handler for that type does not stop it;
// request() and the discovery catch it by name. Use need() just inside those two.
template <class T> T *need(T *p) {
    if (!p)
        throw NoMemory{};
    return p;
}

tt__Vector2D *vec2(struct soap *soap, float x, float y) {
    tt__Vector2D *v = need(zalloc<tt__Vector2D>(soap));
    v->x = x;
    v->y = y;
    return v;
}

tt__Vector1D *vec1(struct soap *soap, float x) {
    tt__Vector1D *v = need(zalloc<tt__Vector1D>(soap));
    v->x = x;
    return v;
}

// Fills pan/tilt and zoom alike, so an axis that is not meant to move is sent as an explicit 0
// instead of being left out.
tt__PTZSpeed *ptz_speed(struct soap *soap, float pan, float tilt, float zoom) {
    tt__PTZSpeed *s = need(zalloc<tt__PTZSpeed>(soap));
    s->PanTilt = vec2(soap, pan, tilt);
    s->Zoom = vec1(soap, zoom);
    return s;
}

tt__PTZVector *ptz_vector(struct soap *soap, float pan, float tilt, float zoom) {
    tt__PTZVector *v = need(zalloc<tt__PTZVector>(soap));
    v->PanTilt = vec2(soap, pan, tilt);
    v->Zoom = vec1(soap, zoom);
    return v;
}

} // namespace

// Sets lastError, which later calls depend on: GetConnectStatus reports it, and Onvif_Transmit,
// stop and continuous move refuse to run while it is not 0. Must run before the context is
// deleted, since the fault and its texts live there.
void Onvif_Client::Onvif_soap_error(struct soap *soap, const char *name) {
    lastError = soap->error;
    // The fault as SOAP 1.2 or 1.1 put it (the toolkit's accessors are
    // declared for C++ builds of the toolkit only).
    const struct SOAP_ENV__Fault *f = soap->fault;
    const char *code = "", *detail = "";
    // There is no fault struct when the failure was not a SOAP answer, such as a refused
    // connection. The code and detail then print as empty and the number alone tells what
    // happened.
    if (f) {
        code = f->SOAP_ENV__Code && f->SOAP_ENV__Code->SOAP_ENV__Value ? f->SOAP_ENV__Code->SOAP_ENV__Value
                                                                      : text_or_empty(f->faultcode);
        detail = f->SOAP_ENV__Reason && f->SOAP_ENV__Reason->SOAP_ENV__Text ? f->SOAP_ENV__Reason->SOAP_ENV__Text
                                                                            : text_or_empty(f->faultstring);
    }
    if (name)
        printf("[soap] %s error: %d, %s, %s\n", name, soap->error, code, detail);
    else
        printf("[soap] error: %d, %s, %s\n", soap->error, code, detail);
    fflush(stdout);
}

// One request: its own context, the login of the mode, the digest retry,
// the failure recorded under `name` (when `record`), the context released.
template <class Call> int Onvif_Client::request(const char *name, bool authenticate, bool record, Call &&call) {
    // Returns 0, the toolkit's error or HTTP status, or -2 when no context, plugin or memory was
    // to be had. A success does not clear lastError; the end of connect() does that. Because the
    // context is deleted before the return, `call` has to copy what it wants from the reply.
    struct soap *soap = Onvif_soap_new(1);
    if (!soap) {
        LOGE("Soap new error!\n");
        return -2;
    }
    // Mode 0 sends no login, mode 1 puts a digest of the password in a WS-Security header, and
    // mode 2 answers an HTTP digest challenge. A call made with authenticate false goes out bare
    // whatever the mode.
    const int mode = authenticate ? authMode : 0;
    // The plugin has to be in place before the first post, because it picks the nonce and the
    // other challenge values out of the 401 reply that the retry below answers.
    if (mode == 2 && soap_register_plugin(soap, http_da) != SOAP_OK) {
        LOGE("register plugin error\n");
        Onvif_soap_delete(soap);
        return -2;
    }
    int r;
    try {
        // A header that cannot be built is recorded in lastError, and the error is then cleared so
        // that the call still goes out; a leftover error would otherwise be taken below for the
        // call's own failure.
        if (mode == 1 &&
            soap_wsse_add_UsernameTokenDigest(soap, nullptr, username.c_str(), password.c_str()) != SOAP_OK) {
            Onvif_soap_error(soap, "add_UsernameTokenDigest");
            soap->error = SOAP_OK;
        }
        r = call(soap);
        // The first post of mode 2 carries no credentials, and the 401 it gets names the realm.
        // The login is computed for that realm, put into the context, and the call is made again.
        // So `call` may run twice and must build its request afresh each time, as the lambdas in
        // this file do by starting from empty structs. One retry is made; a second 401 is the
        // result.
        if (mode == 2 && (r == 401 || soap->error == 401)) {
            if (soap->authrealm) {
                struct http_da_info info;
                http_da_save(soap, &info, soap->authrealm, username.c_str(), password.c_str());
                http_da_restore(soap, &info);
                r = call(soap);
                http_da_release(soap, &info);
            } else {
                LOGE("Digest challenge failed: authrealm is null, username=%s\n", username.c_str());
            }
        }
    } catch (const NoMemory &) {
        // Out of the context's memory: this request fails, recorded like
        // any other; the process goes on.
        soap->error = -2;
        r = -2;
    } catch (const std::exception &e) {
        // Whatever a reply made of our own memory (a copy of what it
        // brought) fails this request, not the thread that asked.
        LOGE("onvif %s: %s\n", name, e.what());
        soap->error = -2;
        r = -2;
    }
    // Either sign of failure counts. When the call returned 0 but the context holds an error, that
    // error becomes the result, so callers need to test just one number.
    if (r != 0 || soap->error != 0) {
        if (r == 0)
            r = soap->error;
        // With record off, lastError keeps its value. This is for calls whose refusal says little
        // about the connection, such as the stream address or the imaging settings: a camera
        // without them still counts as connected.
        if (record)
            Onvif_soap_error(soap, name);
        else if (soap->error == 0)
            soap->error = r;
    }
    Onvif_soap_delete(soap);
    return r;
}

// ---- parsing of what the probe brings ----------------------------------------

void Onvif_SplitXAddr(const std::string &xaddr, std::string &host, int &port) {
    host.clear();
    port = 0;
    const size_t at = xaddr.find("http://");
    const size_t start = at == std::string::npos ? 0 : at + 7;
    if (at != std::string::npos) {
        const size_t host_end = xaddr.find_first_of(":/", start);
        host = xaddr.substr(start, host_end == std::string::npos ? std::string::npos : host_end - start).substr(0, 99);
    }
    const size_t path = xaddr.find('/', start);
    // The colon is searched for within the part before the path, so one that appears later, in the
    // path or in a second address, is not mistaken for the port's.
    const std::string authority = xaddr.substr(start, path == std::string::npos ? std::string::npos : path - start);
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
        const std::string digits = authority.substr(colon + 1).substr(0, 99);
        // atoi without its overflow: a port text is short or nonsense.
        long v = 0;
        size_t i = 0;
        while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t'))
            ++i;
        bool neg = false;
        if (i < digits.size() && (digits[i] == '-' || digits[i] == '+'))
            neg = digits[i++] == '-';
        // Reading stops once v has reached 100000000. The largest value that still takes a digit
        // is 99999999, which gives at most 999999999 and so fits a 32-bit int. The first character
        // that is not a digit ends the number.
        for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9' && v < 100000000; ++i)
            v = v * 10 + (digits[i] - '0');
        port = static_cast<int>(neg ? -v : v);
    }
}

uint32_t Onvif_IPv4Key(const std::string &host) {
    uint32_t key = 0, part = 0;
    for (char c : host) {
        if (c >= '0' && c <= '9') {
            part = part * 10 + static_cast<uint32_t>(c - '0');
        } else if (c == '.') {
            key = (key << 8) + part;
            part = 0;
        }
    }
    return (key << 8) + part;
}

namespace {

void scope_value(const std::string &scope, const char *marker, std::string &out) {
    const size_t at = scope.find(marker);
    if (at == std::string::npos)
        return;
    const size_t start = at + strlen(marker);
    const size_t end = scope.find_first_of("/ ", start);
    const std::string v = scope.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!v.empty())
        out = v;
}

} // namespace

void Onvif_SplitScopes(const std::string &scopes, std::string &name, std::string &hardware) {
    size_t at = scopes.find("onvif://");
    while (at != std::string::npos) {
        const size_t next = scopes.find("onvif://", at + 8);
        const std::string scope = scopes.substr(at, next == std::string::npos ? std::string::npos : next - at);
        scope_value(scope, "/name/", name);
        scope_value(scope, "/hardware/", hardware);
        at = next;
    }
}

// ---- connect and status -------------------------------------------------------

int Onvif_Client::SetOnvifSourceInfo(const CtrlOnvifConfig &info) { return connect(info, true); }

// Leaves profileToken as it is, so a reconnect stays on the profile in use instead of taking the
// one in info.
int Onvif_Client::SetOnvifSourceInfoKeepProfile(const CtrlOnvifConfig &info) { return connect(info, false); }

// Learns what the later calls need, in an order that matters: service addresses, then profiles,
// then the tokens and limits read through them. Gives 99 when the camera does not answer the first
// question, otherwise 0, whatever the later steps brought.
int Onvif_Client::connect(const CtrlOnvifConfig &info, bool take_profile) {
    // strnlen bounds the read, so a field filled to the end without a terminator is not read past
    // these lengths.
    username.assign(info.username, strnlen(info.username, 49));
    password.assign(info.password, strnlen(info.password, 49));
    const std::string ip(info.ip_addr, strnlen(info.ip_addr, 31));
    deviceXAddr = "http://" + ip + ":" + std::to_string(info.port) + "/onvif/device_service";
    LOGD("onvif device service %s, username=%s\n", deviceXAddr.c_str(), username.c_str());
    if (take_profile)
        profileToken.assign(info.selectedProfileToken, strnlen(info.selectedProfileToken, 1023));
    // A mode outside 0..2 keeps the one in force.
    if (info.auth_mode >= 0 && info.auth_mode <= 2)
        authMode = info.auth_mode;
    // Serves as the test of address and login. On failure lastError keeps the reason, which lets
    // GetConnectStatus tell a refused login (401) from a camera that cannot be reached.
    if (Onvif_GetDeviceInformation() != 0)
        return 99;
    // Has to come before Onvif_GetProfiles, which sends to the first address stored here.
    Onvif_GetAllCapabilityXAddrs();
    Onvif_GetMediaXAddr();
    Onvif_GetPTZXAddr();
    Onvif_GetImagingXAddr();
    Onvif_GetProfiles();
    // Without a chosen profile the first one the camera lists is used. If it lists none the token
    // stays empty, and continuous moves and storing a preset by token then answer -1.
    if (profileToken.empty() && !profileTokens.empty())
        profileToken = profileTokens.front();
    // Onvif_GetProfiles has left the last profile with a video source in mediaProfilesToken.
    // Setting both tokens after it makes the stream address and the PTZ calls follow the chosen
    // profile.
    mediaProfilesToken = profileToken;
    ptzProfilesToken = profileToken;
    Onvif_Media_GetRTSPUrl();
    Onvif_GetConfigurationToken();
    // The preset limit is read from the PTZ node, so the node's token has to be known first.
    Onvif_GetNodeToken();
    Onvif_GetMaximumNumberOfPresets();
    // Sizes the table by the limit just read and empties the entries of an earlier connection.
    // Onvif_PTZ_GetPresets fills this table and does not enlarge it.
    presets.assign(std::min(maxPresets, kMaxPresets), OnvifPreset{});
    // The steps after the first may have recorded errors for services this camera lacks. They must
    // not count against the connection, or the commands that test lastError would be refused.
    lastError = 0;
    return 0;
}

// Answers 1 for connected, 2 for failed and 3 for a refused login. A recorded error is answered at
// once, without asking the camera, and stays until a new connect clears it.
int Onvif_Client::GetConnectStatus() {
    if (lastError == 401)
        return 3;
    if (lastError != 0)
        return 2;
    int answer = 1;
    // One call in ten asks the camera; the nine that follow answer from memory. This keeps
    // frequent polling from sending a request each time, at the price of noticing a lost camera up
    // to ten calls late.
    if (statusCalls % 10 == 0) {
        // The result is assigned, not just left to the recording in request(), so a -2 from a
        // context that could not be made counts as a failure too.
        lastError = Onvif_GetDeviceInformation();
        statusCalls = 0;
        answer = lastError == 401 ? 3 : lastError != 0 ? 2 : 1;
    }
    ++statusCalls;
    return answer;
}

// ---- device service -------------------------------------------------------------

int Onvif_Client::Onvif_GetDeviceInformation() {
    // The reply's texts belong to the context and go with it, so they are copied here, limited in
    // length. A field the camera leaves out becomes an empty text. A failed call keeps the texts
    // of the last good one.
    return request("GetDeviceInformation", true, true, [&](struct soap *soap) {
        _tds__GetDeviceInformation req{};
        _tds__GetDeviceInformationResponse res{};
        const int r = soap_call___tds__GetDeviceInformation(soap, deviceXAddr.c_str(), nullptr, &req, &res);
        if (r == SOAP_OK) {
            deviceInfo.manufacturer = camera_text(res.Manufacturer);
            deviceInfo.model = camera_text(res.Model);
            deviceInfo.firmwareVersion = camera_text(res.FirmwareVersion);
            deviceInfo.serialNumber = camera_text(res.SerialNumber);
            deviceInfo.hardwareId = camera_text(res.HardwareId);
        }
        return r;
    });
}

namespace {

// The XAddr of capability 1..13, null when the camera names none.
const char *capability_xaddr(const tt__Capabilities *c, int number) {
    if (!c)
        return nullptr;
    // Capabilities 1 to 6 sit directly in the struct; 7 to 13 are in its extension, which older
    // cameras may leave out. A missing link anywhere on the way gives null.
    const tt__CapabilitiesExtension *e = c->Extension;
    switch (number) {
    case 1: return c->Device ? c->Device->XAddr : nullptr;
    case 2: return c->Media ? c->Media->XAddr : nullptr;
    case 3: return c->Analytics ? c->Analytics->XAddr : nullptr;
    case 4: return c->Events ? c->Events->XAddr : nullptr;
    case 5: return c->Imaging ? c->Imaging->XAddr : nullptr;
    case 6: return c->PTZ ? c->PTZ->XAddr : nullptr;
    case 7: return e && e->DeviceIO ? e->DeviceIO->XAddr : nullptr;
    case 8: return e && e->Display ? e->Display->XAddr : nullptr;
    case 9: return e && e->Recording ? e->Recording->XAddr : nullptr;
    case 10: return e && e->Search ? e->Search->XAddr : nullptr;
    case 11: return e && e->Replay ? e->Replay->XAddr : nullptr;
    case 12: return e && e->Receiver ? e->Receiver->XAddr : nullptr;
    case 13: return e && e->AnalyticsDevice ? e->AnalyticsDevice->XAddr : nullptr;
    default: return nullptr;
    }
}

} // namespace

// Asked without a login, since ONVIF lets a client read the capabilities before it authenticates.
// A failed request leaves out untouched; a good one without a usable address sets it to the text
// "null".
int Onvif_Client::Onvif_GetCapabilityXAddr(int number, std::string &out) {
    return request("GetCapabilities", false, true, [&](struct soap *soap) {
        _tds__GetCapabilities req{};
        _tds__GetCapabilitiesResponse res{};
        const int r = soap_call___tds__GetCapabilities(soap, deviceXAddr.c_str(), nullptr, &req, &res);
        if (r == SOAP_OK && number >= 1 && number <= 13) {
            const char *x = capability_xaddr(res.Capabilities, number);
            // An address that is too long is treated as a missing one, because a shortened URL
            // would point somewhere else.
            if (!x || !camera_name(x, out))
                out = "null";
        }
        return r;
    });
}

void Onvif_Client::Onvif_GetAllCapabilityXAddrs() {
    std::string out;
    // Makes a request of its own for each of the 13 numbers. Number k lands at index k - 1, so the
    // device service is at index 0, where Onvif_GetProfiles looks for it.
    for (int k = 1; k <= 13; ++k) {
        Onvif_GetCapabilityXAddr(k, out);
        capabilityXAddrs[k - 1] = out;
    }
}

int Onvif_Client::Onvif_GetMediaXAddr() {
    std::string out;
    const int r = Onvif_GetCapabilityXAddr(2, out);
    if (r == 0)
        mediaXAddr = out;
    return r;
}

int Onvif_Client::Onvif_GetPTZXAddr() {
    std::string out;
    const int r = Onvif_GetCapabilityXAddr(6, out);
    // Unlike the media and imaging addresses, the "null" mark becomes an empty text here, because
    // Onvif_PTZ_ContinuousMove tests for emptiness to recognise a camera without PTZ.
    if (r == 0)
        ptzXAddr = out == "null" ? std::string() : out;
    return r;
}

int Onvif_Client::Onvif_GetImagingXAddr() {
    std::string out;
    const int r = Onvif_GetCapabilityXAddr(5, out);
    if (r == 0)
        imagingXAddr = out;
    return r;
}

// Reads the scopes and takes the text after "/name/", which is 6 characters long. The search ends
// at the first scope containing "/name", with or without a value. A failed request or a camera
// without such a scope gives an empty text.
std::string Onvif_Client::Onvif_GetDeviceName() {
    std::string name;
    request("GetScopes", true, true, [&](struct soap *soap) {
        _tds__GetScopes req{};
        _tds__GetScopesResponse res{};
        const int r = soap_call___tds__GetScopes(soap, deviceXAddr.c_str(), nullptr, &req, &res);
        for (int i = 0; r == SOAP_OK && i < res.__sizeScopes; ++i) {
            const char *item = text_or_empty(res.Scopes[i].ScopeItem);
            if (!strstr(item, "/name"))
                continue;
            const char *at = strstr(item, "/name/");
            if (at)
                name = camera_text(at + 6);
            break;
        }
        return r;
    });
    return name;
}

// Reports the first enabled interface that has an IPv4 configuration. With DHCP on and a lease
// given, that is the leased address, otherwise the first manual one. Interfaces that are off or
// lack IPv4 are skipped. The result is empty when none fits.
std::string Onvif_Client::Onvif_GetDeviceIPAddr() {
    std::string addr;
    request("GetNetworkInterfaces", true, true, [&](struct soap *soap) {
        _tds__GetNetworkInterfaces req{};
        _tds__GetNetworkInterfacesResponse res{};
        const int r = soap_call___tds__GetNetworkInterfaces(soap, deviceXAddr.c_str(), nullptr, &req, &res);
        for (int i = 0; r == SOAP_OK && i < res.__sizeNetworkInterfaces; ++i) {
            const tt__NetworkInterface &n = res.NetworkInterfaces[i];
            if (n.Enabled != xsd__boolean__true_ || !n.IPv4 || !n.IPv4->Config)
                continue;
            const tt__IPv4Configuration *c = n.IPv4->Config;
            if (c->DHCP == xsd__boolean__true_ && c->FromDHCP)
                addr = camera_text(c->FromDHCP->Address);
            else if (c->__sizeManual > 0)
                addr = camera_text(c->Manual[0].Address);
            break;
        }
        return r;
    });
    return addr;
}

// ---- media service -----------------------------------------------------------------

void Onvif_Client::add_profile_tokens(struct soap *, int count, void *list) {
    // The list is the context's array of count profiles, passed as an untyped pointer. It is valid
    // just while the request runs, so tokens are copied.
    const tt__Profile *profiles = static_cast<const tt__Profile *>(list);
    LOGE("Profiles size:%d\n", count);
    for (int i = 0; i < count; ++i) {
        std::string token;
        const bool whole = camera_name(profiles[i].token, token);
        // The lines of the profiles the connection block can hold: a
        // camera of a million profiles does not fill the log.
        if (i < kCtrlOnvifProfilesMax)
            LOGE("Profile [%d]:%s\n", i, token.c_str());
        // What the connection block can hold, whole: a token cut short
        // would name another profile, or none.
        if (profileTokens.size() < static_cast<size_t>(kCtrlOnvifProfilesMax) && whole)
            profileTokens.push_back(token);
        // The pair is replaced at each profile with a video source, so the last such profile
        // decides both. Setting them together keeps the source token matched to its profile.
        // Imaging and focus calls send videoSourceToken; connect() later overrides the profile.
        if (profiles[i].VideoSourceConfiguration && whole) {
            mediaProfilesToken = token;
            videoSourceToken = camera_name(profiles[i].VideoSourceConfiguration->SourceToken);
        }
    }
}

// Sends to the device service's address, as stored by Onvif_GetAllCapabilityXAddrs, and folds the
// detailed error into 1. The cause can still be read from lastError.
int Onvif_Client::Onvif_GetProfiles() {
    const std::string address = capabilityXAddrs[0];
    const int r = request("GetProfiles", true, true, [&](struct soap *soap) {
        _trt__GetProfiles req{};
        _trt__GetProfilesResponse res{};
        const int rc = soap_call___trt__GetProfiles(soap, address.c_str(), nullptr, &req, &res);
        if (rc == SOAP_OK)
            add_profile_tokens(soap, res.__sizeProfiles, res.Profiles);
        return rc;
    });
    return r == 0 ? 0 : 1;
}

// Puts the first profile's token in out, while mediaProfilesToken and videoSourceToken end up from
// the last profile that has a video source. With no profile in the reply nothing is changed, and
// the answer is still 0.
int Onvif_Client::Onvif_GetProfilesToken(const std::string &address, std::string &out) {
    const int r = request("GetProfiles", true, true, [&](struct soap *soap) {
        _trt__GetProfiles req{};
        _trt__GetProfilesResponse res{};
        const int rc = soap_call___trt__GetProfiles(soap, address.c_str(), nullptr, &req, &res);
        if (rc == SOAP_OK && res.__sizeProfiles > 0) {
            camera_name(res.Profiles[0].token, out);
            for (int i = 0; i < res.__sizeProfiles; ++i) {
                // The name is checked before the source token is stored, so a profile whose token
                // is too long changes neither and the two stay a pair.
                if (res.Profiles[i].VideoSourceConfiguration &&
                    camera_name(res.Profiles[i].token, mediaProfilesToken))
                    videoSourceToken = camera_name(res.Profiles[i].VideoSourceConfiguration->SourceToken);
            }
        }
        return rc;
    });
    return r == 0 ? 0 : 1;
}

// The readers of the first profile: nothing stored when it lacks what they read.
#define ONVIF_FIRST_PROFILE(address, ...)                                                                         \
    const std::string where = (address);                                                                             \
    const int r = request("GetProfiles", true, true, [&](struct soap *soap) {                                       \
        _trt__GetProfiles req{};                                                                                     \
        _trt__GetProfilesResponse res{};                                                                             \
        const int rc = soap_call___trt__GetProfiles(soap, where.c_str(), nullptr, &req, &res);                     \
        if (rc == SOAP_OK && res.__sizeProfiles > 0) {                                                               \
            const tt__Profile &p = res.Profiles[0];                                                                  \
            __VA_ARGS__                                                                                              \
        }                                                                                                            \
        return rc;                                                                                                   \
    });                                                                                                              \
    return r == 0 ? 0 : 1;

int Onvif_Client::Onvif_GetConfigurationToken() {
    // The macro supplies the whole body, including the return, so no statement can follow it.
    // Inside the block, p is the first profile of a fresh GetProfiles reply, valid until the
    // request ends. The block is passed as variable arguments because it may contain commas, which
    // would otherwise split it.
    ONVIF_FIRST_PROFILE(mediaXAddr, {
        if (p.VideoSourceConfiguration)
            camera_name(p.VideoSourceConfiguration->token, videoSourceConfigToken);
    })
}

// The token stored here is what get_node sends, so the preset limit and the home support can be
// read just after this has succeeded once. A profile without a PTZ configuration leaves the token
// as it was.
int Onvif_Client::Onvif_GetNodeToken() {
    ONVIF_FIRST_PROFILE(ptzXAddr, {
        if (p.PTZConfiguration)
            camera_name(p.PTZConfiguration->NodeToken, ptzNodeToken);
    })
}

int Onvif_Client::Onvif_GetVideoSourceConfig() {
    // Asks the media service for its profiles again and copies the source token and the picture
    // area. Without Bounds the previous rectangle stays.
    ONVIF_FIRST_PROFILE(mediaXAddr, {
        if (const tt__VideoSourceConfiguration *v = p.VideoSourceConfiguration) {
            camera_name(v->SourceToken, videoSourceConfig.sourceToken);
            if (v->Bounds) {
                videoSourceConfig.x = v->Bounds->x;
                videoSourceConfig.y = v->Bounds->y;
                videoSourceConfig.width = v->Bounds->width;
                videoSourceConfig.height = v->Bounds->height;
            }
        }
    })
}

int Onvif_Client::Onvif_GetAudioSourceConfig() {
    ONVIF_FIRST_PROFILE(mediaXAddr, {
        if (p.VideoSourceConfiguration)
            camera_name(p.VideoSourceConfiguration->SourceToken, audioSourceToken);
    })
}

int Onvif_Client::Onvif_GetVideoEncoderConfig() {
    ONVIF_FIRST_PROFILE(mediaXAddr, {
        if (const tt__VideoEncoderConfiguration *v = p.VideoEncoderConfiguration) {
            // The generated enum counts JPEG as 0, MPEG4 as 1 and H264 as 2. An unknown value
            // falls to "JPEG".
            videoEncoderConfig.encoding = v->Encoding == 1 ? "MPEG4" : v->Encoding == 2 ? "H264" : "JPEG";
            // Resolution and rate control are optional parts of the reply. When one is missing its
            // fields keep their earlier values, while the quality and the time-out are replaced.
            if (v->Resolution) {
                videoEncoderConfig.width = v->Resolution->Width;
                videoEncoderConfig.height = v->Resolution->Height;
            }
            videoEncoderConfig.quality = v->Quality;
            if (v->RateControl) {
                videoEncoderConfig.frameRateLimit = v->RateControl->FrameRateLimit;
                videoEncoderConfig.encodingInterval = v->RateControl->EncodingInterval;
                videoEncoderConfig.bitrateLimit = v->RateControl->BitrateLimit;
            }
            videoEncoderConfig.timeout = camera_text(v->SessionTimeout);
        }
    })
}

int Onvif_Client::Onvif_GetAudioEncoderConfig() {
    ONVIF_FIRST_PROFILE(mediaXAddr, {
        if (const tt__AudioEncoderConfiguration *a = p.AudioEncoderConfiguration) {
            static const char *const names[] = {"G711", "G726", "AAC"};
            // The value indexes the names array, so it is checked against 0..2 first. Another
            // encoding leaves the earlier text.
            if (a->Encoding >= 0 && a->Encoding <= 2)
                audioEncoderConfig.encoding = names[a->Encoding];
            audioEncoderConfig.bitrate = a->Bitrate;
            audioEncoderConfig.sampleRate = a->SampleRate;
            audioEncoderConfig.timeout = camera_text(a->SessionTimeout);
            if (const tt__MulticastConfiguration *m = a->Multicast) {
                // The address type tells which of the two texts is filled. The one chosen may
                // still be null, which camera_name turns into an empty text.
                if (m->Address)
                    audioEncoderConfig.multicastAddr = camera_name(
                        m->Address->Type == tt__IPType__IPv6 ? m->Address->IPv6Address : m->Address->IPv4Address);
                audioEncoderConfig.multicastPort = m->Port;
                audioEncoderConfig.multicastTTL = m->TTL;
                audioEncoderConfig.multicastAutoStart = m->AutoStart == xsd__boolean__true_;
            }
        }
    })
}

// Copies the limits and default speeds of the first profile's PTZ configuration. Ranges and speeds
// are optional at several levels, so every pointer on the way is tested, and a missing part keeps
// its earlier value. Pan and zoom limits use the x range, tilt the y range.
int Onvif_Client::Onvif_GetPTZConfig() {
    ONVIF_FIRST_PROFILE(ptzXAddr, {
        if (const tt__PTZConfiguration *c = p.PTZConfiguration) {
            if (c->PanTiltLimits && c->PanTiltLimits->Range) {
                const tt__Space2DDescription *s = c->PanTiltLimits->Range;
                if (s->XRange) {
                    ptzConfig.panMin = s->XRange->Min;
                    ptzConfig.panMax = s->XRange->Max;
                }
                if (s->YRange) {
                    ptzConfig.tiltMin = s->YRange->Min;
                    ptzConfig.tiltMax = s->YRange->Max;
                }
            }
            if (c->ZoomLimits && c->ZoomLimits->Range && c->ZoomLimits->Range->XRange) {
                ptzConfig.zoomMin = c->ZoomLimits->Range->XRange->Min;
                ptzConfig.zoomMax = c->ZoomLimits->Range->XRange->Max;
            }
            if (c->DefaultPTZSpeed) {
                if (c->DefaultPTZSpeed->PanTilt) {
                    ptzConfig.panSpeed = c->DefaultPTZSpeed->PanTilt->x;
                    ptzConfig.tiltSpeed = c->DefaultPTZSpeed->PanTilt->y;
                }
                if (c->DefaultPTZSpeed->Zoom)
                    ptzConfig.zoomSpeed = c->DefaultPTZSpeed->Zoom->x;
            }
            ptzConfig.timeout = camera_text(c->DefaultPTZTimeout);
        }
    })
}

#undef ONVIF_FIRST_PROFILE

// Replaces videoSourceToken with the first token the camera offers for the current configuration
// and profile. An empty offer keeps the old token and still counts as success. Needs
// videoSourceConfigToken from Onvif_GetConfigurationToken and the imaging address.
int Onvif_Client::Onvif_IMG_GetVideoSourceToken() {
    const int r = request("GetVideoSourceConfigurationOptions", true, true, [&](struct soap *soap) {
        _trt__GetVideoSourceConfigurationOptions req{};
        _trt__GetVideoSourceConfigurationOptionsResponse res{};
        req.ConfigurationToken = dup_text(soap, videoSourceConfigToken);
        req.ProfileToken = dup_text(soap, mediaProfilesToken);
        int rc = SOAP_OK;
        // Catches standard exceptions here and reports them as a SOAP fault. NoMemory is of
        // another type and passes through to request(), which turns it into -2.
        try {
            rc = soap_call___trt__GetVideoSourceConfigurationOptions(soap, imagingXAddr.c_str(), nullptr, &req, &res);
        } catch (const std::exception &e) {
            fprintf(stderr, "%s\n", e.what());
            return SOAP_FAULT;
        }
        if (rc == SOAP_OK) {
            if (res.Options && res.Options->__sizeVideoSourceTokensAvailable > 0)
                camera_name(res.Options->VideoSourceTokensAvailable[0], videoSourceToken);
            else
                LOGD("Get VideoSourceToken Options is null or empty!\n");
        }
        return rc;
    });
    return r == 0 ? 0 : 1;
}

// Asks for an RTSP stream over unicast RTP, for the profile in mediaProfilesToken. A failure does
// not touch lastError, and rtspUrl keeps the address known before. Unlike the profile readers,
// this returns the request's own code.
int Onvif_Client::Onvif_Media_GetRTSPUrl() {
    LOGD("-------------------Onvif_Media_GetRTSPUrl()--------------------\n");
    const int r = request("GetStreamUri", true, false, [&](struct soap *soap) {
        _trt__GetStreamUri req{};
        _trt__GetStreamUriResponse res{};
        // The setup and its transport are required parts of the request, so both are allocated; an
        // allocation that fails ends the call through need().
        req.StreamSetup = need(zalloc<tt__StreamSetup>(soap));
        req.StreamSetup->Stream = tt__StreamType__RTP_Unicast;
        req.StreamSetup->Transport = need(zalloc<tt__Transport>(soap));
        req.StreamSetup->Transport->Protocol = tt__TransportProtocol__RTSP;
        req.ProfileToken = dup_text(soap, mediaProfilesToken);
        const int rc = soap_call___trt__GetStreamUri(soap, mediaXAddr.c_str(), nullptr, &req, &res);
        if (rc == SOAP_OK && res.MediaUri && res.MediaUri->Uri)
            camera_name(res.MediaUri->Uri, rtspUrl);
        return rc;
    });
    LOGD("--------------------Onvif_Media_GetRTSPUrl-------------------\n");
    LOGD("RTSP Url: %s\n", rtspUrl.c_str());
    LOGD("-------------------------------------------------------------\n");
    return r;
}

// ---- PTZ service -------------------------------------------------------------------

namespace {

// *out points into the context's memory, or is null after a failure, so it may be used inside the
// running request and not kept beyond it.
int get_node(struct soap *soap, const std::string &address, const std::string &node, tt__PTZNode **out) {
    _tptz__GetNode req{};
    _tptz__GetNodeResponse res{};
    req.NodeToken = soap_strdup(soap, node.c_str());
    const int rc = soap_call___tptz__GetNode(soap, address.c_str(), nullptr, &req, &res);
    *out = rc == SOAP_OK ? res.PTZNode : nullptr;
    return rc;
}

} // namespace

// A camera that names 300 presets gives 256, and a missing node or a count of 0 or less gives 0. A
// failed request keeps the old limit and is not recorded, so a camera without PTZ can still
// connect.
int Onvif_Client::Onvif_GetMaximumNumberOfPresets() {
    const int r = request("GetNode", true, false, [&](struct soap *soap) {
        tt__PTZNode *n = nullptr;
        const int rc = get_node(soap, ptzXAddr, ptzNodeToken, &n);
        if (rc == SOAP_OK)
            maxPresets = n && n->MaximumNumberOfPresets > 0
                             ? std::min(static_cast<uint32_t>(n->MaximumNumberOfPresets), kMaxPresets)
                             : 0;
        return rc;
    });
    return r == 0 ? 0 : 1;
}

int Onvif_Client::Onvif_GetHomeSupported() {
    const int r = Onvif_GetDeviceOptions(0);
    return r == 0 ? 0 : 1;
}

int Onvif_Client::Onvif_GetDeviceOptions(int) {
    return request("GetNode", true, true, [&](struct soap *soap) {
        tt__PTZNode *n = nullptr;
        const int rc = get_node(soap, ptzXAddr, ptzNodeToken, &n);
        // Changes just when the camera sent a node; otherwise the earlier answer stays.
        if (rc == SOAP_OK && n)
            homeSupported = n->HomeSupported == xsd__boolean__true_;
        return rc;
    });
}

int Onvif_Client::Onvif_PTZ_GetStatus() {
    const int r = request("GetStatus", true, true, [&](struct soap *soap) {
        _tptz__GetStatus req{};
        _tptz__GetStatusResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        const int rc = soap_call___tptz__GetStatus(soap, ptzXAddr.c_str(), nullptr, &req, &res);
        // The position is optional, and so are its two parts. What is missing keeps the last value
        // read, so ptzPosition can mix a new zoom with an older pan and tilt.
        if (rc == SOAP_OK && res.PTZStatus && res.PTZStatus->Position) {
            const tt__PTZVector *p = res.PTZStatus->Position;
            if (p->PanTilt) {
                ptzPosition[0] = p->PanTilt->x;
                ptzPosition[1] = p->PanTilt->y;
            }
            if (p->Zoom)
                ptzPosition[2] = p->Zoom->x;
        }
        return rc;
    });
    // A camera that refuses still gives 0 here; its error is to be found in lastError. -2 means
    // the request could not be made for lack of a context, plugin or memory.
    return r == -2 ? -2 : 0;
}

int Onvif_Client::Onvif_PTZ_Stop() {
    // Without a working connection the request would just wait for its time-outs, so it is refused
    // with 99, the same code connect() gives.
    if (lastError != 0) {
        LOGE("Onvif client not connect!\n");
        return 99;
    }
    return request("Stop", true, true, [&](struct soap *soap) {
        _tptz__Stop req{};
        _tptz__StopResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        // The pan/tilt and zoom switches are left out of the request, which ONVIF defines as
        // stopping both movements.
        return soap_call___tptz__Stop(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
}

// Position and speed go out as given, without the clamping the continuous move applies, so the
// caller keeps them within the camera's ranges. The result is 0 unless the request could not be
// made (-2); a refusal shows in lastError.
int Onvif_Client::Onvif_PTZ_AbsoluteMove(const OnvifPTZMove &m) {
    const int r = request("AbsoluteMove", true, true, [&](struct soap *soap) {
        _tptz__AbsoluteMove req{};
        _tptz__AbsoluteMoveResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        req.Position = ptz_vector(soap, m.pan, m.tilt, m.zoom);
        req.Speed = ptz_speed(soap, m.panSpeed, m.tiltSpeed, m.zoomSpeed);
        return soap_call___tptz__AbsoluteMove(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
    return r == -2 ? -2 : 0;
}

// Leaves the addition to the camera: the values are a distance from wherever it stands.
// Onvif_PTZ_RelativeMove2 reaches the same end by calculating the target here.
int Onvif_Client::Onvif_PTZ_RelativeMove1(const OnvifPTZMove &m) {
    return request("RelativeMove", true, true, [&](struct soap *soap) {
        _tptz__RelativeMove req{};
        _tptz__RelativeMoveResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        req.Translation = ptz_vector(soap, m.pan, m.tilt, m.zoom);
        req.Speed = ptz_speed(soap, m.panSpeed, m.tiltSpeed, m.zoomSpeed);
        return soap_call___tptz__RelativeMove(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
}

int Onvif_Client::Onvif_PTZ_RelativeMove2(const OnvifPTZMove &m) {
    // Refreshes ptzPosition first, since the target is that position plus the distance: at pan
    // 0.25 a move of 0.5 goes to 0.75. Should the reading fail, the last known position is the
    // base. The sum is not limited, and the speeds are passed on unchanged.
    Onvif_PTZ_GetStatus();
    OnvifPTZMove to = m;
    to.pan = ptzPosition[0] + m.pan;
    to.tilt = ptzPosition[1] + m.tilt;
    to.zoom = ptzPosition[2] + m.zoom;
    return Onvif_PTZ_AbsoluteMove(to);
}

// The code gives the direction: 0 left, 1 right, 2 up, 3 down, 4 to 7 the diagonals, 8 and 9 zoom
// in and out. The values give just the amount. Refuses with 99 while an error is recorded and with
// -1 when the PTZ address or the profile is missing.
int Onvif_Client::Onvif_PTZ_ContinuousMove(int code, float a, float b) {
    if (lastError != 0)
        return 99;
    if (ptzXAddr.empty() || ptzProfilesToken.empty()) {
        printf("GetXAddrPtz() || ptzProfilesToken is empty \n");
        fflush(stdout);
        return -1;
    }
    // Signs are dropped because the code already holds the direction. Code 5 with 0.5 and -0.3
    // gives pan -0.5 and tilt -0.3, the same as with 0.3. Zoom takes its amount from a, and b is
    // then ignored. An unknown code leaves all three at 0.
    const float pa = std::fabs(a), pb = std::fabs(b);
    float pan = 0, tilt = 0, zoom = 0;
    switch (code) {
    case 0: pan = -pa; break;
    case 1: pan = pa; break;
    case 2: tilt = pb; break;
    case 3: tilt = -pb; break;
    case 4: pan = -pa; tilt = pb; break;
    case 5: pan = -pa; tilt = -pb; break;
    case 6: pan = pa; tilt = pb; break;
    case 7: pan = pa; tilt = -pb; break;
    case 8: zoom = pa; break;
    case 9: zoom = -pa; break;
    default: break;
    }
    return request("ContinuousMove", true, true, [&](struct soap *soap) {
        _tptz__ContinuousMove req{};
        _tptz__ContinuousMoveResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        // No time-out is sent along, so the movement goes on until a stop arrives or the camera's
        // own default time-out ends it.
        req.Velocity = ptz_speed(soap, clamp_velocity(pan), clamp_velocity(tilt), clamp_velocity(zoom));
        return soap_call___tptz__ContinuousMove(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
}

int Onvif_Client::Onvif_PTZ_SetHomePosition() {
    return request("Onvif_SetHome_Position", true, true, [&](struct soap *soap) {
        _tptz__SetHomePosition req{};
        _tptz__SetHomePositionResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        return soap_call___tptz__SetHomePosition(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
}

int Onvif_Client::Onvif_PTZ_GotoHomePosition(const OnvifPTZSpeed &s) {
    return request("GotoHomePosition", true, true, [&](struct soap *soap) {
        _tptz__GotoHomePosition req{};
        _tptz__GotoHomePositionResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        // These are speeds on the way to a fixed place, so they have no direction and are limited
        // to 0..1.
        req.Speed = ptz_speed(soap, clamp_speed(s.pan), clamp_speed(s.tilt), clamp_speed(s.zoom));
        return soap_call___tptz__GotoHomePosition(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
}

int Onvif_Client::Onvif_PTZ_GetPresets() {
    return request("GetPresets", true, true, [&](struct soap *soap) {
        _tptz__GetPresets req{};
        _tptz__GetPresetsResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        const int rc = soap_call___tptz__GetPresets(soap, ptzXAddr.c_str(), nullptr, &req, &res);
        // The smallest of three counts: what the reply holds, the camera's limit and the size of
        // the table. A negative count becomes 0 before the cast, which would otherwise make it
        // enormous. After a failed call n is 0 and the table is not touched. Since connect() sizes
        // the table, nothing is stored before it has run.
        const size_t n = rc == SOAP_OK ? std::min<size_t>(static_cast<size_t>(std::max(res.__sizePreset, 0)),
                                                          std::min<size_t>(maxPresets, presets.size()))
                                       : 0;
        for (size_t i = 0; i < n; ++i) {
            const tt__PTZPreset &p = res.Preset[i];
            OnvifPreset &e = presets[i];
            // A token that is too long becomes empty instead of being shortened, as a shortened
            // one could recall another preset. The name is for display and may be cut.
            e.token = camera_name(p.token);
            e.name = camera_text(p.Name);
            if (p.PTZPosition && p.PTZPosition->PanTilt) {
                e.pan = p.PTZPosition->PanTilt->x;
                e.tilt = p.PTZPosition->PanTilt->y;
            }
            if (p.PTZPosition && p.PTZPosition->Zoom)
                e.zoom = p.PTZPosition->Zoom->x;
        }
        return rc;
    });
}

// The token is the camera's own name for the preset, such as the one Onvif_PTZ_GetPresets stored.
// Speeds are limited to 0..1 before they are sent.
int Onvif_Client::Onvif_PTZ_GotoPreset(const std::string &token, const OnvifPTZSpeed &s) {
    return request("GotoPreset", true, true, [&](struct soap *soap) {
        _tptz__GotoPreset req{};
        _tptz__GotoPresetResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        req.PresetToken = dup_text(soap, token);
        req.Speed = ptz_speed(soap, clamp_speed(s.pan), clamp_speed(s.tilt), clamp_speed(s.zoom));
        return soap_call___tptz__GotoPreset(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
}

int Onvif_Client::Onvif_PTZ_RemovePreset(const std::string &token) {
    return request("RemovePreset", true, true, [&](struct soap *soap) {
        _tptz__RemovePreset req{};
        _tptz__RemovePresetResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        req.PresetToken = dup_text(soap, token);
        return soap_call___tptz__RemovePreset(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
}

// With a token the camera overwrites that preset; without one it creates a new preset and picks
// the token itself. Empty texts are left out of the request, because an empty element would be
// read as a given value. Without a profile nothing is sent and the answer is -1.
int Onvif_Client::Onvif_PTZ_SetPreset(const std::string &token, const std::string &name) {
    if (ptzProfilesToken.empty())
        return -1;
    return request("SetPreset", true, true, [&](struct soap *soap) {
        _tptz__SetPreset req{};
        _tptz__SetPresetResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        if (!token.empty())
            req.PresetToken = dup_text(soap, token);
        if (!name.empty())
            req.PresetName = dup_text(soap, name);
        return soap_call___tptz__SetPreset(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
}

int Onvif_Client::Onvif_PTZ_SetPresetWithoutToken(const std::string &name) {
    return request("SetPreset", true, true, [&](struct soap *soap) {
        _tptz__SetPreset req{};
        _tptz__SetPresetResponse res{};
        req.ProfileToken = dup_text(soap, ptzProfilesToken);
        req.PresetName = dup_text(soap, name);
        return soap_call___tptz__SetPreset(soap, ptzXAddr.c_str(), nullptr, &req, &res);
    });
}

// ---- imaging service -----------------------------------------------------------

int Onvif_Client::Onvif_IMG_GetStatus() {
    return request("GetStatus", true, true, [&](struct soap *soap) {
        _timg__GetStatus req{};
        _timg__GetStatusResponse res{};
        req.VideoSourceToken = dup_text(soap, videoSourceToken);
        const int rc = soap_call___timg__GetStatus(soap, imagingXAddr.c_str(), nullptr, &req, &res);
        // The focus status is an optional part of the reply. When the camera leaves it out the
        // call still succeeds, and the stored position and movement state are those of an earlier
        // reading.
        if (rc == SOAP_OK && res.Status && res.Status->FocusStatus20) {
            focusPosition = res.Status->FocusStatus20->Position;
            focusMoveStatus = static_cast<uint8_t>(res.Status->FocusStatus20->MoveStatus);
        }
        return rc;
    });
}

namespace {

// Sends the focus request the three moves below share. The caller's fill sets one of Absolute,
// Relative and Continuous; the other two stay null from the zeroed allocation and are therefore
// not sent. Runs within request(), which catches the NoMemory that need() may throw.
template <class Fill> int focus_move(Onvif_Client &c, struct soap *soap, Fill &&fill) {
    _timg__Move req{};
    _timg__MoveResponse res{};
    req.VideoSourceToken = soap_strdup(soap, c.videoSourceToken.c_str());
    req.Focus = need(zalloc<tt__FocusMove>(soap));
    fill(req.Focus);
    return soap_call___timg__Move(soap, c.imagingXAddr.c_str(), nullptr, &req, &res);
}

// Optional numbers are pointers in the generated structs, null meaning absent. The copy lives in
// the context, so it is still there when the request is written out.
float *float_of(struct soap *soap, float v) {
    float *p = need(zalloc<float>(soap));
    *p = v;
    return p;
}

} // namespace

int Onvif_Client::Onvif_IMG_AbsoluteMove(float position, float speed) {
    return request("Move", true, true, [&](struct soap *soap) {
        return focus_move(*this, soap, [&](tt__FocusMove *f) {
            f->Absolute = need(zalloc<tt__AbsoluteFocus>(soap));
            // The position is in the camera's own units and is passed on unlimited.
            f->Absolute->Position = position;
            f->Absolute->Speed = float_of(soap, speed);
        });
    });
}

int Onvif_Client::Onvif_IMG_RelativeMove(float distance, float speed) {
    return request("Move", true, true, [&](struct soap *soap) {
        return focus_move(*this, soap, [&](tt__FocusMove *f) {
            f->Relative = need(zalloc<tt__RelativeFocus>(soap));
            f->Relative->Distance = distance;
            f->Relative->Speed = float_of(soap, speed);
        });
    });
}

int Onvif_Client::Onvif_IMG_ContinuousMove(float speed) {
    return request("Move", true, true, [&](struct soap *soap) {
        return focus_move(*this, soap, [&](tt__FocusMove *f) {
            f->Continuous = need(zalloc<tt__ContinuousFocus>(soap));
            // The sign gives the direction of the focus movement, and the value is limited to
            // -1..1. The movement lasts until Onvif_IMG_Stop.
            f->Continuous->Speed = clamp_velocity(speed);
        });
    });
}

int Onvif_Client::Onvif_IMG_Stop() {
    return request("Stop", true, true, [&](struct soap *soap) {
        _timg__Stop req{};
        _timg__StopResponse res{};
        req.VideoSourceToken = dup_text(soap, videoSourceToken);
        return soap_call___timg__Stop(soap, imagingXAddr.c_str(), nullptr, &req, &res);
    });
}

// Sends the sections whose valid flag is set and leaves the others out, so that setting one thing
// does not overwrite the rest. A refusal is returned but not recorded, so a camera that does not
// know a setting stays connected.
int Onvif_Client::Onvif_SetImagingSettings(const OnvifImagingParams &p) {
    return request("SetImagingSettings", true, false, [&](struct soap *soap) {
        _timg__SetImagingSettings req{};
        _timg__SetImagingSettingsResponse res{};
        req.VideoSourceToken = dup_text(soap, videoSourceToken);
        tt__ImagingSettings20 *s = req.ImagingSettings = need(zalloc<tt__ImagingSettings20>(soap));
        if (p.focusValid) {
            s->Focus = need(zalloc<tt__FocusConfiguration20>(soap));
            s->Focus->AutoFocusMode = p.focusAuto ? tt__AutoFocusMode__AUTO : tt__AutoFocusMode__MANUAL;
        }
        // The iris is part of the exposure section, so setting the iris alone opens that section
        // too, and its mode then comes from exposureAuto. The iris value is sent in manual mode
        // alone, as in automatic mode the camera chooses it.
        if (p.exposureValid || p.irisValid) {
            s->Exposure = need(zalloc<tt__Exposure20>(soap));
            s->Exposure->Mode = p.exposureAuto ? tt__ExposureMode__AUTO : tt__ExposureMode__MANUAL;
            if (p.irisValid && !p.exposureAuto)
                s->Exposure->Iris = float_of(soap, static_cast<float>(p.iris));
        }
        if (p.wbValid) {
            s->WhiteBalance = need(zalloc<tt__WhiteBalance20>(soap));
            s->WhiteBalance->Mode = p.wbAuto ? tt__WhiteBalanceMode__AUTO : tt__WhiteBalanceMode__MANUAL;
            if (!p.wbAuto) {
                // A negative gain means "not given" and is left out, so one gain can be changed
                // without sending the other.
                if (p.rgain >= 0)
                    s->WhiteBalance->CrGain = float_of(soap, static_cast<float>(p.rgain));
                if (p.bgain >= 0)
                    s->WhiteBalance->CbGain = float_of(soap, static_cast<float>(p.bgain));
            }
        }
        if (p.backlightValid) {
            s->BacklightCompensation = need(zalloc<tt__BacklightCompensation20>(soap));
            s->BacklightCompensation->Mode =
                p.backlightOn ? tt__BacklightCompensationMode__ON : tt__BacklightCompensationMode__OFF;
            // Levels above -1 are sent; -1 or less marks a level that was not given.
            if (p.backlightLevel > -1.0f)
                s->BacklightCompensation->Level = float_of(soap, p.backlightLevel);
        }
        return soap_call___timg__SetImagingSettings(soap, imagingXAddr.c_str(), nullptr, &req, &res);
    });
}

// Fills the sections the camera reports and sets their valid flags. The rest of p stays as the
// caller passed it, so start with a fresh struct. Gives 99 without a request while an error is
// recorded; a failed reading is not recorded itself.
int Onvif_Client::Onvif_GetImagingSettings(OnvifImagingParams &p) {
    if (lastError != 0) {
        LOGE("设备连接失败，无法获取图像设置！\n");
        return 99;
    }
    return request("GetImagingSettings", true, false, [&](struct soap *soap) {
        _timg__GetImagingSettings req{};
        _timg__GetImagingSettingsResponse res{};
        req.VideoSourceToken = dup_text(soap, videoSourceToken);
        const int rc = soap_call___timg__GetImagingSettings(soap, imagingXAddr.c_str(), nullptr, &req, &res);
        const tt__ImagingSettings20 *s = rc == SOAP_OK ? res.ImagingSettings : nullptr;
        // Covers a failed call and a good reply without settings. In both cases p is left
        // unchanged, so a result of 0 alone does not mean that something was read.
        if (!s)
            return rc;
        if (s->BacklightCompensation) {
            p.backlightValid = true;
            p.backlightOn = s->BacklightCompensation->Mode == tt__BacklightCompensationMode__ON;
            if (s->BacklightCompensation->Level)
                p.backlightLevel = *s->BacklightCompensation->Level;
        }
        if (s->Focus) {
            p.focusValid = true;
            p.focusAuto = s->Focus->AutoFocusMode == tt__AutoFocusMode__AUTO;
        }
        if (s->Exposure) {
            p.exposureValid = true;
            p.exposureAuto = s->Exposure->Mode == tt__ExposureMode__AUTO;
            // The camera's value is a float and loses its fraction here: 6.9 becomes 6. The gains
            // below are treated the same way.
            if (s->Exposure->Iris)
                p.iris = static_cast<int32_t>(*s->Exposure->Iris);
        }
        if (s->WhiteBalance) {
            p.wbValid = true;
            p.wbAuto = s->WhiteBalance->Mode == tt__WhiteBalanceMode__AUTO;
            if (s->WhiteBalance->CbGain)
                p.bgain = static_cast<int32_t>(*s->WhiteBalance->CbGain);
            if (s->WhiteBalance->CrGain)
                p.rgain = static_cast<int32_t>(*s->WhiteBalance->CrGain);
        }
        return rc;
    });
}

// ---- the JSON vocabulary ----------------------------------------------------------

namespace {

// Turns percent into the -1..1 scale and keeps the sign: 50 gives 0.5 and -50 gives -0.5. Limits
// are applied later, by the calls that send the value.
float scaled(int percent) { return static_cast<float>(percent) / 100.0f * 1.0f; }

// Reads through double, so 3 and 3.0 are both taken and 2.9 becomes 2. A missing key or a value
// that is no number throws; the exception ends the command in Onvif_Client_Onvif_Transmit, which
// answers 99.
int json_int(const Json &data, const char *key) { return static_cast<int>(data.at(key).get<double>()); }

float json_float(const Json &data, const char *key) { return data.at(key).get<float>(); }

// The reply fields of the single reading operations, from one reading: the
// member each answers in and its value.
struct Reading {
    const char *opt;
    const char *key;
    // A plain function pointer, so the lambdas in the table may capture nothing and take what they
    // need from p.
    int (*value)(const OnvifImagingParams &p);
};
// Modes are numbered as the set commands take them: 0 is automatic, and manual is 5 for the white
// balance and 1 for exposure and focus. A section the camera did not report reads as 0, so for a
// mode it cannot be told from automatic.
const Reading kReadings[] = {
    {"get_rgain", "gain", [](const OnvifImagingParams &p) { return p.wbValid ? p.rgain : 0; }},
    {"get_bgain", "gain", [](const OnvifImagingParams &p) { return p.wbValid ? p.bgain : 0; }},
    {"get_iris", "iris", [](const OnvifImagingParams &p) { return p.exposureValid ? p.iris : 0; }},
    {"get_white_balance_mode", "mode_id",
     [](const OnvifImagingParams &p) { return p.wbValid ? (p.wbAuto ? 0 : 5) : 0; }},
    {"get_exposure_mode", "mode_id",
     [](const OnvifImagingParams &p) { return p.exposureValid ? (p.exposureAuto ? 0 : 1) : 0; }},
    {"get_backlight_mode", "backlight_mode",
     [](const OnvifImagingParams &p) { return p.backlightValid && p.backlightOn ? 1 : 0; }},
    {"get_focus_mode", "mode_id", [](const OnvifImagingParams &p) { return p.focusValid ? (p.focusAuto ? 0 : 1) : 0; }},
};

const Reading *reading_of(const std::string &opt) {
    for (const Reading &r : kReadings)
        if (opt == r.opt)
            return &r;
    return nullptr;
}

int reading(const std::string &opt, const OnvifImagingParams &p) {
    // An option without a row reads as 0, and reading_key then names it "mode_id", so callers need
    // no check for null.
    const Reading *r = reading_of(opt);
    return r ? r->value(p) : 0;
}

const char *reading_key(const std::string &opt) {
    const Reading *r = reading_of(opt);
    return r ? r->key : "mode_id";
}

} // namespace

namespace {

// One JSON command's context: the client, the command's "opt" and "data",
// and the reply's "data" members it fills. A row answers 0; an option
// without a row is refused (-1).
struct OnvifCmd {
    // The struct holds references to the client and to the caller's JSON, so it must not outlive
    // the command that made it. The rows get the client from here because the tables are static
    // and shared by all clients.
    Onvif_Client &c;
    const std::string &opt;
    const Json &data;
    Json &out;
    Framework *fw = nullptr; // the options save nothing
};
using OnvifTable = ApiOptionTableOf<OnvifCmd>;

// Runs for an option that has no row. Its -1 is passed back through Onvif_Transmit, which then
// leaves the reply alone.
int onvif_refused(OnvifCmd &, Json &, Json &) { return -1; }

} // namespace

int Onvif_Client::image_command(const std::string &opt, const Json &data, Json &out) {
    // The rows reach the client's own calls, so they are written here.
    static const auto set = [](OnvifCmd &x, OnvifImagingParams &p) {
        // The camera's answer is dropped on purpose of the table's contract: 0 says that the
        // option was known and handled, not that the camera accepted the setting.
        x.c.Onvif_SetImagingSettings(p);
        return 0;
    };
    static const auto read_one = [](OnvifCmd &x, Json &, Json &) {
        // Asks the camera anew for each reading. If that fails, the fresh struct carries no valid
        // section and the reply holds 0.
        OnvifImagingParams p;
        x.c.Onvif_GetImagingSettings(p);
        x.out[reading_key(x.opt)] = reading(x.opt, p);
        return 0;
    };
    // Steps one gain: flag 1 adds one, flag 0 takes one away. With a present gain of 40, flag 1
    // sends 41. Another flag gives -1, which Onvif_SetImagingSettings leaves out, so that just the
    // switch to manual is sent; stepping down from 0 ends the same way.
    static const auto gain = [](OnvifCmd &x, Json &, Json &) {
        const int flag = json_int(x.data, "flag");
        OnvifImagingParams now;
        x.c.Onvif_GetImagingSettings(now);
        OnvifImagingParams p;
        p.wbValid = true;
        // Gains are sent in manual mode alone, so stepping one also takes the camera out of
        // automatic white balance.
        p.wbAuto = false;
        const bool blue = x.opt == "bgain";
        const int current = blue ? now.bgain : now.rgain;
        (blue ? p.bgain : p.rgain) = flag == 1 ? current + 1 : flag == 0 ? current - 1 : -1;
        return set(x, p);
    };
    static const OnvifTable options(
        {{"set_backlight_mode",
          [](OnvifCmd &x, Json &, Json &) {
              OnvifImagingParams p;
              p.backlightValid = true;
              p.backlightOn = json_int(x.data, "backlight_mode") == 1;
              return set(x, p);
          }},
         {"set_exposure_mode",
          [](OnvifCmd &x, Json &, Json &) {
              OnvifImagingParams p;
              p.exposureValid = true;
              // Just mode 1 means manual; another number selects automatic.
              p.exposureAuto = json_int(x.data, "mode_id") != 1;
              return set(x, p);
          }},
         {"set_white_balance_mode",
          [](OnvifCmd &x, Json &, Json &) {
              OnvifImagingParams p;
              p.wbValid = true;
              // Just mode 0 means automatic; the 5 that the reading reports for manual therefore
              // selects manual again.
              p.wbAuto = json_int(x.data, "mode_id") == 0;
              return set(x, p);
          }},
         {"iris",
          [](OnvifCmd &x, Json &, Json &) {
              const int flag = json_int(x.data, "flag");
              OnvifImagingParams now;
              x.c.Onvif_GetImagingSettings(now);
              // The iris can be stepped when the camera reports manual exposure. In automatic
              // mode, or when the reading failed, nothing is sent and the command still answers 0.
              if (now.exposureValid && !now.exposureAuto) {
                  OnvifImagingParams p;
                  p.irisValid = true;
                  p.iris = flag == 1 ? now.iris + 1 : flag == 0 ? now.iris - 1 : -1;
                  set(x, p);
              }
              return 0;
          }},
         {"bgain", gain},
         {"rgain", gain},
         {"get_backlight_mode", read_one},
         {"get_exposure_mode", read_one},
         {"get_iris", read_one},
         {"get_white_balance_mode", read_one},
         {"get_bgain", read_one},
         {"get_rgain", read_one},
         {"get_init_info",
          [](OnvifCmd &x, Json &, Json &) {
              // One request serves all seven readings. Each gets an object of its own in the
              // reply, named after its option, so the iris is found under "get_iris" as "iris" and
              // the gains do not collide on "gain".
              OnvifImagingParams p;
              x.c.Onvif_GetImagingSettings(p);
              for (const char *one : {"get_rgain", "get_bgain", "get_iris", "get_white_balance_mode",
                                      "get_exposure_mode", "get_backlight_mode", "get_focus_mode"})
                  x.out[one][reading_key(one)] = reading(one, p);
              return 0;
          }}},
        onvif_refused);
    OnvifCmd x{*this, opt, data, out};
    // The rows here ignore the two JSON arguments the shared table type passes, so one dummy
    // serves for both; results travel through x.out.
    Json unused;
    return options.run(opt, x, unused, unused);
}

int Onvif_Client::ptz_command(const std::string &opt, const Json &data, Json &out) {
    static const auto speeds = [](const Json &data) {
        // Percent becomes 0..1, so 50 gives 0.5. The keys for pan, tilt and zoom must all be
        // present; a missing one throws before the camera is asked. The calls that receive these
        // speeds limit them.
        return OnvifPTZSpeed{json_float(data, "pan_speed") / 100.0f, json_float(data, "tilt_speed") / 100.0f,
                          json_float(data, "zoom_speed") / 100.0f};
    };
    static const auto focus = [](OnvifCmd &x, Json &, Json &) {
        // The sign is turned round: a positive focus_speed goes to the camera as a negative
        // velocity, so 40 is sent as -0.4.
        const float f = -scaled(json_int(x.data, "focus_speed"));
        if (x.opt == "focus_one") {
            x.c.Onvif_IMG_ContinuousMove(f);
            // "focus_one" is a short nudge: move, wait 100 ms, stop. The calling thread is held
            // for that time plus the two requests. Plain "focus" keeps moving until a later
            // command with speed 0 stops it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            x.c.Onvif_IMG_Stop();
        } else if (f != 0) {
            x.c.Onvif_IMG_ContinuousMove(f);
        } else {
            x.c.Onvif_IMG_Stop();
        }
        return 0;
    };
    static const OnvifTable options(
        {{"pan_tilt",
          [](OnvifCmd &x, Json &, Json &) {
              const float pan = scaled(json_int(x.data, "pan_speed")), tilt = scaled(json_int(x.data, "tilt_speed"));
              // Both speeds at 0 mean that the stick was released. A stop is sent for that, as a
              // continuous move at velocity 0 need not end a movement on each camera.
              if (pan == 0 && tilt == 0) {
                  x.c.Onvif_PTZ_Stop();
                  return 0;
              }
              // Chooses the direction code from the two signs; a positive pan means left here.
              // Speeds of 50 and 30 give code 4, which Onvif_PTZ_ContinuousMove sends as pan -0.5
              // and tilt 0.3. Speeds of -50 and 0 give code 1, sent as pan 0.5.
              int code = 0;
              if (tilt == 0)
                  code = pan > 0 ? 0 : 1;
              else if (pan == 0)
                  code = tilt > 0 ? 2 : 3;
              else if (pan > 0)
                  code = tilt > 0 ? 4 : 5;
              else
                  code = tilt > 0 ? 6 : 7;
              x.c.Onvif_PTZ_ContinuousMove(code, pan, tilt);
              return 0;
          }},
         {"zoom",
          [](OnvifCmd &x, Json &, Json &) {
              const float z = scaled(json_int(x.data, "zoom_speed"));
              // The sign becomes code 8 or 9, zoom in or out, and 0 becomes a stop, which ends a
              // pan or tilt in progress as well.
              if (z > 0)
                  x.c.Onvif_PTZ_ContinuousMove(8, z, 0);
              else if (z < 0)
                  x.c.Onvif_PTZ_ContinuousMove(9, -z, 0);
              else
                  x.c.Onvif_PTZ_Stop();
              return 0;
          }},
         // Scaled as a preset recall: the home speed space is 0..1 too.
         {"gohome",
          [](OnvifCmd &x, Json &, Json &) {
              x.c.Onvif_PTZ_GotoHomePosition(speeds(x.data));
              return 0;
          }},
         {"focus", focus},
         {"focus_one", focus},
         {"set_preset",
          [](OnvifCmd &x, Json &, Json &) {
              const std::string id = std::to_string(json_int(x.data, "preset_id"));
              // The id serves as token and as name, so preset 5 is stored as "5". Recall and clear
              // build the same text from the id, which is how they find it again; the three have
              // to stay alike.
              x.c.Onvif_PTZ_SetPreset(id, id);
              return 0;
          }},
         {"recall_preset",
          [](OnvifCmd &x, Json &, Json &) {
              const std::string id = std::to_string(json_int(x.data, "preset_id"));
              x.c.Onvif_PTZ_GotoPreset(id, speeds(x.data));
              return 0;
          }},
         {"clear_preset",
          [](OnvifCmd &x, Json &, Json &) {
              x.c.Onvif_PTZ_RemovePreset(std::to_string(json_int(x.data, "preset_id")));
              return 0;
          }},
         {"set_focus_mode",
          [](OnvifCmd &x, Json &, Json &) {
              OnvifImagingParams p;
              p.focusValid = true;
              // 0 selects automatic and another number manual, matching the 0 and 1 that
              // "get_focus_mode" reports.
              p.focusAuto = json_int(x.data, "mode_id") == 0;
              x.c.Onvif_SetImagingSettings(p);
              return 0;
          }},
         {"get_focus_mode",
          [](OnvifCmd &x, Json &, Json &) {
              OnvifImagingParams p;
              x.c.Onvif_GetImagingSettings(p);
              x.out["mode_id"] = reading("get_focus_mode", p);
              return 0;
          }}},
        onvif_refused);
    OnvifCmd x{*this, opt, data, out};
    Json unused;
    return options.run(opt, x, unused, unused);
}

// Runs one JSON command: "group" picks the table and "opt" the row. Answers 0 for a handled
// command, -1 for an unknown group or option, and 99 while an error is recorded. A request without
// "group" or "opt" throws, which Onvif_Client_Onvif_Transmit catches.
int Onvif_Client::Onvif_Transmit(const Json &req, Json &reply) {
    if (lastError != 0)
        return 99;
    const std::string group = req.at("group").get<std::string>();
    const std::string opt = req.at("opt").get<std::string>();
    // Without "data" the rows get an empty object. Options that need no values work then, and the
    // others throw on their first missing key.
    const Json data = req.contains("data") ? req["data"] : Json::object();
    Json out = Json::object();
    int r = -1;
    if (group == "ptz_ctrl")
        r = ptz_command(opt, data, out);
    else if (group == "image")
        r = image_command(opt, data, out);
    // The results are merged member by member, so what the caller has already put in the reply and
    // its "data" stays, apart from members of the same name. A command that read nothing leaves
    // the reply as it was.
    if (r == 0 && !out.empty()) {
        if (!reply.is_object())
            reply = Json::object();
        Json &d = reply["data"];
        if (!d.is_object())
            d = Json::object();
        for (auto it = out.begin(); it != out.end(); ++it)
            d[it.key()] = it.value();
    }
    return r;
}

// ---- discovery -------------------------------------------------------------------

namespace {

void Onvif_init_header(struct soap *soap, const std::string &message_id) {
    if (!soap) {
        LOGE("Soap init header error!\n");
        return;
    }
    // The header and its texts belong to the context and have to last until the probe is sent.
    // need() may throw, so this has to be called inside the try block of the discovery.
    auto *h = need(zalloc<SOAP_ENV__Header>(soap));
    soap_default_SOAP_ENV__Header(soap, h);
    h->wsa__MessageID = soap_strdup(soap, message_id.c_str());
    h->wsa__To = soap_strdup(soap, kDiscoveryTo);
    h->wsa__Action = soap_strdup(soap, kProbeAction);
    soap->header = h;
}

void Onvif_init_ProbeType(struct soap *soap, wsdd__ProbeType *probe) {
    if (!soap) {
        LOGE("Soap is nullptr!\n");
        return;
    }
    if (!probe) {
        LOGE("Probe is nullptr!\n");
        return;
    }
    // The probe struct is the caller's own, while what it points to is context memory. Send it
    // before the context is released.
    auto *scopes = need(zalloc<wsdd__ScopesType>(soap));
    soap_default_wsdd__ScopesType(soap, scopes);
    scopes->__item = soap_strdup(soap, "");
    probe->Scopes = scopes;
    probe->Types = soap_strdup(soap, "dn:NetworkVideoTransmitter");
}

// A host run's probe: TTL 0 keeps it on this machine. The toolkit sets
// no TTL of 0 itself, so its socket gets it once made.
struct HostProbe {
    // Holds the toolkit's own function for opening a socket, so that the replacement below can
    // call it after taking its place in the context.
    SOAP_SOCKET (*open)(struct soap *, const char *, const char *, int);
};

SOAP_SOCKET open_host_probe(struct soap *soap, const char *endpoint, const char *host, int port) {
    const HostProbe *h = static_cast<const HostProbe *>(soap->user);
    // This hook runs between the making of the socket and the first datagram, the moment at which
    // the TTL has to be set. An invalid socket is handed back untouched, and the toolkit reports
    // the failure.
    const SOAP_SOCKET s = h->open(soap, endpoint, host, port);
    if (soap_valid_socket(s)) {
        const unsigned char ttl = 0;
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    }
    return s;
}

} // namespace

void Onvif_Client::Onvif_DiscoverDevices(OnvifDiscoveryMap &map) {
    struct soap *soap = Onvif_soap_new(1);
    if (!soap) {
        LOGE("Soap new error!\n");
        return;
    }
    // lo and host are handed to the context by address, so they have to live until
    // Onvif_soap_delete. That is why both are declared out here and not inside the branch or the
    // try block.
    struct in_addr lo;
    lo.s_addr = htonl(INADDR_LOOPBACK);
    HostProbe host{soap->fopen};
    if (!private_net_active()) {
        // A host run keeps the probe on the loopback interface.
        soap->ipv4_multicast_if = reinterpret_cast<char *>(&lo);
        soap->user = &host;
        soap->fopen = open_host_probe;
    }
    try {
        // The toolkit's text starts with "urn:uuid:" too; the 9 skips those characters before the
        // prefix is put on again. The copy in a std::string is needed later, as the replies are
        // compared with it after the context has been used for receiving.
        const std::string message_id = std::string("urn:uuid:") + (soap_wsa_rand_uuid(soap) + 9);
        Onvif_init_header(soap, message_id);
        wsdd__ProbeType probe;
        soap_default_wsdd__ProbeType(soap, &probe);
        Onvif_init_ProbeType(soap, &probe);
        if (soap_send___wsdd__Probe(soap, kProbeAddress, nullptr, &probe) != SOAP_OK) {
            Onvif_soap_delete(soap);
            return;
        }
        // The steady clock is not moved by a change of the system time, so the probe cannot be cut
        // short or prolonged by one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDiscoveryTotalMs);
        size_t matches = 0;
        // Two bounds are needed: the time limit ends a probe that keeps getting answers, and the
        // count limits how much one probe can store, however fast the answers come.
        while (matches < kDiscoveryMaxMatches && std::chrono::steady_clock::now() < deadline) {
            struct __wsdd__ProbeMatches res;
            soap_default___wsdd__ProbeMatches(soap, &res);
            if (soap_recv___wsdd__ProbeMatches(soap, &res) != SOAP_OK) {
                // A receive that times out is reported as SOAP_EOF, so one quiet second ends the
                // probe before the 3 seconds are over. Other errors mean a datagram that could not
                // be read; it is recorded, which also sets this client's lastError, and the next
                // one is awaited.
                if (soap->error == SOAP_EOF || soap->error == SOAP_TCP_ERROR || soap->error == SOAP_UDP_ERROR)
                    break;
                Onvif_soap_error(soap, "ProbeMatches");
                continue;
            }
            // WS-Discovery: a match answers our probe only.
            const SOAP_ENV__Header *h = soap->header;
            if (!h || !h->wsa__RelatesTo || !h->wsa__RelatesTo->__item || message_id != h->wsa__RelatesTo->__item)
                continue;
            if (!res.wsdd__ProbeMatches)
                continue;
            // One datagram may carry several matches, and they count towards the same limit as
            // those of other datagrams, so it is tested in this loop as well.
            for (int i = 0; i < res.wsdd__ProbeMatches->__sizeProbeMatch && matches < kDiscoveryMaxMatches; ++i) {
                const wsdd__ProbeMatchType &m = res.wsdd__ProbeMatches->ProbeMatch[i];
                OnvifDiscoveryResult d;
                if (m.Scopes && m.Scopes->__item)
                    Onvif_SplitScopes(m.Scopes->__item, d.name, d.hardware);
                // A datagram may be 64 KiB of one name, and a probe
                // brings up to kDiscoveryMaxMatches of them.
                d.name = camera_text(d.name.c_str());
                d.hardware = camera_text(d.hardware.c_str());
                d.url = camera_text(m.XAddrs);
                Onvif_SplitXAddr(d.url, d.ip_addr, d.port);
                // The key is the address, so a camera that answers twice keeps one entry, the
                // later one, though both answers count as matches. Answers without an http address
                // share key 0.
                map[Onvif_IPv4Key(d.ip_addr)] = d;
                ++matches;
            }
        }
    } catch (const NoMemory &) {
        // No call of the toolkit has set an error at this point, so the out-of-memory code is put
        // in by hand for the message and lastError. Matches stored so far remain in the map.
        soap->error = SOAP_EOM;
        Onvif_soap_error(soap, "Probe");
    } catch (const std::exception &e) {
        // The matches so far stay; the probe ends here.
        LOGE("onvif probe: %s\n", e.what());
    }
    // Reached after the loop and after either exception, so the context is released once on each
    // of these ways; the failed send above releases it itself.
    Onvif_soap_delete(soap);
}

// ---- the face the PTZ side calls -------------------------------------------------

Onvif_Client *Onvif_Client_New() { return new (std::nothrow) Onvif_Client; }

// Accepts null, as delete does.
void Onvif_Client_Delete(Onvif_Client *client) { delete client; }

// The PTZ side calls these on its own threads (the keyboard's among them):
// what a camera's replies make of our memory ends the call, not the thread.
int Onvif_Client_SetOnvifSourceInfo(Onvif_Client *client, OnvifSourceInfo *info) {
    // 99 is also what a failed connect gives, so the caller sees a missing client or info as a
    // camera that is not connected.
    if (!client || !info)
        return 99;
    try {
        return client->SetOnvifSourceInfo(*info);
    } catch (const std::exception &e) {
        LOGE("onvif connect: %s\n", e.what());
        // Records the failure, so that GetConnectStatus answers 2 and commands are refused until a
        // new connect succeeds. The exception may have come halfway through connect(), with part
        // of the tokens and addresses already replaced.
        client->lastError = -2;
        return 99;
    }
}

int Onvif_Client_GetConnectStatus(Onvif_Client *client) {
    if (!client)
        return 2;
    // The status may send a request to the camera, so this call can take as long as that request
    // and can fail like one.
    try {
        return client->GetConnectStatus();
    } catch (const std::exception &e) {
        LOGE("onvif status: %s\n", e.what());
        client->lastError = -2;
        return 2;
    }
}

int Onvif_Client_Onvif_Transmit(Onvif_Client *client, const Json &req, Json &reply) {
    if (!client)
        return 99;
    // Exceptions from a malformed command, such as a missing key or a value of the wrong type,
    // arrive here as well and are answered like a lost connection.
    try {
        return client->Onvif_Transmit(req, reply);
    } catch (const std::exception &e) {
        LOGE("onvif transmit: %s\n", e.what());
        client->lastError = -2;
        return 99;
    }
}

// Hands out a copy of the address found at the last connect, and an empty text without a client.
// It does not ask the camera.
std::string Onvif_Client_GetRtspUrl(Onvif_Client *client) { return client ? client->rtspUrl : std::string(); }
