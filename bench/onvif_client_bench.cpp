// The ONVIF client against onvifd beside a camera model, each figure beside
// a bare client of the same generated bindings doing the same work:
// - the connect sequence (22 requests, a toolkit context each) against the
//   same 22 requests made bare;
// - "pan_tilt" through a box's /ptzctrl to the answered ContinuousMove
//   (p50, p99) against one bare ContinuousMove round trip plus one bare
//   /ptzctrl getinfo of the same box.
// Both devices run in private temporary roots with free loopback ports, as
// the end-to-end tests start them.
#include "bench_util.h"
#include "fixture.h"
#include "../tests/e2e/ptz_pose.h"

#include "onvif_client.h"

#include <stdsoap2.h>
extern "C" {
#include "soapH.h"
}

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct soap *bare_context() {
    // Both directions use UTF-8 char strings, so names and tokens pass through unconverted.
    struct soap *soap = soap_new2(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING);
    // A positive gSOAP timeout is in seconds: each of connecting, sending and receiving may stall
    // for one second before the call fails.
    soap->recv_timeout = soap->send_timeout = soap->connect_timeout = 1;
    // Writing to a connection the peer has closed then returns an error instead of raising
    // SIGPIPE, which would end the bench.
    soap->socket_flags = MSG_NOSIGNAL;
    return soap;
}

// The order matters: class instances go first, then the other data the context manages, then the
// context itself. Whatever a response points to is gone afterwards, so callers may keep only plain
// values.
void bare_done(struct soap *soap) {
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

// The connect's requests, one context each, nothing kept.
void bare_connect(const Onvif_Client &learnt) {
    // The addresses and tokens below come from a client that has already connected, so this
    // measures the requests without the work of finding out where to send them.
    const char *dev = learnt.deviceXAddr.c_str();
    {
        struct soap *s = bare_context();
        _tds__GetDeviceInformation req{};
        _tds__GetDeviceInformationResponse res{};
        soap_call___tds__GetDeviceInformation(s, dev, nullptr, &req, &res);
        bare_done(s);
    }
    // These sixteen make up most of the sequence: 1 device information + 16 capabilities + 3
    // profiles + 1 stream address + 1 node = 22 requests.
    for (int i = 0; i < 16; ++i) {
        struct soap *s = bare_context();
        _tds__GetCapabilities req{};
        _tds__GetCapabilitiesResponse res{};
        soap_call___tds__GetCapabilities(s, dev, nullptr, &req, &res);
        bare_done(s);
    }
    // The same request goes to three addresses, which may be equal; each still counts as a request
    // of its own.
    for (const std::string &where : {learnt.capabilityXAddrs[0], learnt.mediaXAddr, learnt.ptzXAddr}) {
        struct soap *s = bare_context();
        _trt__GetProfiles req{};
        _trt__GetProfilesResponse res{};
        soap_call___trt__GetProfiles(s, where.c_str(), nullptr, &req, &res);
        bare_done(s);
    }
    {
        struct soap *s = bare_context();
        _trt__GetStreamUri req{};
        _trt__GetStreamUriResponse res{};
        // The request only points at the transport and the setup, so both must live until the call
        // returns, which this block ensures.
        tt__Transport t{};
        t.Protocol = tt__TransportProtocol__RTSP;
        tt__StreamSetup setup{};
        setup.Stream = tt__StreamType__RTP_Unicast;
        setup.Transport = &t;
        req.StreamSetup = &setup;
        // The generated field is a plain char pointer, but sending only reads it, so the client's
        // token is not changed.
        req.ProfileToken = const_cast<char *>(learnt.mediaProfilesToken.c_str());
        soap_call___trt__GetStreamUri(s, learnt.mediaXAddr.c_str(), nullptr, &req, &res);
        bare_done(s);
    }
    {
        struct soap *s = bare_context();
        _tptz__GetNode req{};
        _tptz__GetNodeResponse res{};
        req.NodeToken = const_cast<char *>(learnt.ptzNodeToken.c_str());
        soap_call___tptz__GetNode(s, learnt.ptzXAddr.c_str(), nullptr, &req, &res);
        bare_done(s);
    }
}

// Makes one round trip in a fresh context and returns gSOAP's result, 0 when the move was
// answered. A pan of 0 sends zero speed, which the caller uses as the stop.
int bare_continuous_move(const Onvif_Client &learnt, float pan) {
    struct soap *s = bare_context();
    _tptz__ContinuousMove req{};
    _tptz__ContinuousMoveResponse res{};
    tt__Vector2D pt{};
    pt.x = pan;
    // Zoom is sent along with a speed of zero, so the request carries both parts of the velocity.
    tt__Vector1D z{};
    tt__PTZSpeed v{};
    v.PanTilt = &pt;
    v.Zoom = &z;
    req.Velocity = &v;
    req.ProfileToken = const_cast<char *>(learnt.ptzProfilesToken.c_str());
    const int r = soap_call___tptz__ContinuousMove(s, learnt.ptzXAddr.c_str(), nullptr, &req, &res);
    bare_done(s);
    return r;
}

} // namespace

int main() {
    e2e::Options cam_opt = e2e::ptz_camera();
    cam_opt.start_onvifd = true;
    e2e::Device cam(cam_opt);
    e2e::Options box_opt;
    box_opt.product_id = 2;
    box_opt.small_picture = true;
    e2e::Device box(box_opt);
    // The camera comes first; if it fails, the box is not started at all.
    if (!cam.start() || !box.start()) {
        fprintf(stderr, "the devices did not start\n");
        return 1;
    }
    CtrlOnvifConfig info{};
    snprintf(info.ip_addr, sizeof info.ip_addr, "127.0.0.1");
    info.port = cam.onvif_port();
    // Connected once outside the timings and kept to the end, as the source of addresses and
    // tokens for every bare request.
    Onvif_Client learnt;
    if (learnt.SetOnvifSourceInfo(info) != 0) {
        fprintf(stderr, "no connect to onvifd\n");
        return 1;
    }

    constexpr int kConnects = 30;
    std::vector<double> ours, bare;
    // Both sides are measured in turn within one loop, so a slow spell of the host falls on both
    // and not on one alone.
    for (int i = 0; i < kConnects; ++i) {
        auto t = Clock::now();
        // Construction is inside the timed span, but the destructor runs at the end of the round,
        // after the bare sequence, and is counted in neither figure.
        Onvif_Client c;
        c.SetOnvifSourceInfo(info);
        ours.push_back(ms_since(t));
        t = Clock::now();
        bare_connect(learnt);
        bare.push_back(ms_since(t));
    }
    const double c_ours = bench::median(ours), c_bare = bench::median(bare);
    printf("connect (22 requests), median of %d: client %.2f ms, bare %.2f ms, ratio %.2f (target <= 1.2)\n", kConnects,
           c_ours, c_bare, c_ours / c_bare);

    const e2e::Json choose = {{"group", "client"},
                              {"opt", "set_client_info"},
                              {"data", {{"protocol", 2}, {"ip", "127.0.0.1"}, {"onvif_port", cam.onvif_port()}}}};
    box.api("/ptzctrl?option=setinfo", choose.dump());
    // The bodies are built once, before the loops, so composing JSON is not part of any timed
    // move.
    const std::string move =
        e2e::Json{{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}, {"data", {{"pan_speed", 10}, {"tilt_speed", 0}}}}.dump();
    const std::string stop =
        e2e::Json{{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}, {"data", {{"pan_speed", 0}, {"tilt_speed", 0}}}}.dump();
    const std::string getinfo = e2e::Json{{"group", "client"}, {"opt", "get_client_info"}}.dump();

    // An untimed move first proves the whole path from box to camera, and keeps any one-time work
    // of a first command out of the percentiles.
    const e2e::Json first = box.api("/ptzctrl?option=transmit", move).json();
    // The stop goes out before the answer is judged, so the camera is told to halt on the failure
    // path too.
    box.api("/ptzctrl?option=transmit", stop);
    // An answer without a status reads as an empty string and so counts as a failure.
    if (first.value("status", "") != "00000") {
        fprintf(stderr, "the box's ONVIF client does not move the camera: %s\n", first.dump().c_str());
        return 1;
    }
    constexpr int kMoves = 200;
    std::vector<double> through, peer;
    for (int i = 0; i < kMoves; ++i) {
        auto t = Clock::now();
        box.api("/ptzctrl?option=transmit", move);
        through.push_back(ms_since(t));
        // The stop lies outside the timed span; it makes every measured move follow a stop.
        box.api("/ptzctrl?option=transmit", stop);
        t = Clock::now();
        bare_continuous_move(learnt, -0.5f);
        // Read before the bare stop below, so that only the moving request is counted.
        const double onvif_ms = ms_since(t);
        bare_continuous_move(learnt, 0.0f);
        t = Clock::now();
        box.api("/ptzctrl?option=getinfo", getinfo);
        // One peer sample is the sum of two separate spans: a 3 ms bare move and a 1 ms getinfo
        // give 4 ms, with the stop between them left out.
        peer.push_back(onvif_ms + ms_since(t));
    }
    // With 200 samples the p99 rests on the slowest two or three, so it varies far more between
    // runs than the p50.
    const double p50 = bench::percentile(through, 0.5), p99 = bench::percentile(through, 0.99);
    const double b50 = bench::percentile(peer, 0.5), b99 = bench::percentile(peer, 0.99);
    printf("pan_tilt through /ptzctrl, %d moves: p50 %.2f ms, p99 %.2f ms; bare ContinuousMove + getinfo: p50 %.2f ms, "
           "p99 %.2f ms; ratio p50 %.2f, p99 %.2f (target <= 1.3)\n",
           kMoves, p50, p99, b50, b99, p50 / b50, p99 / b99);
    // The targets are only printed beside the ratios: a ratio above one still ends with 0, and 1
    // is returned just when the setup failed.
    return 0;
}
