// Starts vidcore (and the web-service stand-in) in a private temporary root
// with a free loopback port for every port setting, waits for the API, and
// stops it again. Its
// console output is kept in <root>/vidcore.out for the test to read.
#pragma once

#include "kit.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

using Json = nlohmann::ordered_json;

struct HttpResult {
    int status = 0; // 0: no answer
    std::string body;
    Json json() const; // null when the body is not JSON
};

struct Options {
    int product_id = -1;      // -1: the factory default model
    bool start_websvc = true; // the device's web service stand-in
    // Edits applied to the factory settings before the start, after every
    // port setting got a free port of its own (see ports.h):
    // document name ("video_setup") -> function changing it.
    std::vector<std::pair<std::string, std::function<void(Json &)>>> edits;
    // "NAME=value" set for vidcore alone (not the web service, not the
    // test's own tools), e.g. a preloaded clock shift, or the display of a
    // Qt program vidcore starts (ui::Display::env()).
    std::vector<std::string> env;
    // User-interface programs vidcore may start: name ("touchdeck") ->
    // program, each behind the launcher <root>/mnt/apps/<name> that
    // scripts/run writes (run_root_ui_launcher), which runs it on the
    // platform of QT_QPA_PLATFORM in `env`.
    std::vector<std::pair<std::string, std::string>> ui_launchers;
    // The simulated board's description for this device, merged over
    // <root>/sim/board.json (fitted chips, line levels, clock, thermal load).
    // Without an "optics" entry the simulated optics are off, so pictures
    // show the plain, sharp scene. Without a "ptz_mechanics" entry a zoom
    // camera model gets its mechanics (for the product's lens and pan and
    // tilt ranges), as scripts/run gives them.
    Json board = Json::object();
    // A small picture: capture and main stream 640x360, sub stream 320x180,
    // at the factory frame rates, for a test that looks at no picture and no
    // picture size. The daemon then spends a fraction of the processor time
    // drawing and encoding, which a busy two-core machine needs for the
    // tests beside it. Applied before `edits`.
    bool small_picture = false;
    // The device makes its own TLS key and certificate at its first start,
    // as a new device does. Otherwise its root gets the pair the build made
    // once for all tests: a 2048-bit key takes about a third of a second of
    // processor time, which a test that looks at no key need not spend.
    bool own_tls_key = false;
    // RLIMIT_NOFILE of vidcore (0: as the test has it), for a test that
    // runs the daemon out of descriptors.
    unsigned nofile_limit = 0;
    // Start the device inside the test program's private network namespace
    // (e2e::private_network_once), for a test that needs discovery or
    // addresses of its own on `lo`; start() fails when it cannot be made.
    bool private_network = false;
    // Start onvifd beside vidcore (on ports.onvif, its output in
    // <root>/onvifd.out), as the device's start-up does. The build makes
    // onvifd for the test programs that depend on it (onvif_e2e_tests).
    bool start_onvifd = false;
    // Put before onvifd's command (PeerNamespace::inside({})): onvifd then
    // serves from that host, beside this device's vidcore.
    std::vector<std::string> onvifd_wrapper;
};

// Where a device keeps its websocket TLS pair, below its root.
constexpr const char *kDeviceCertFile = "/mnt/apps/www/cert/server.crt";
constexpr const char *kDeviceKeyFile = "/mnt/appsconfig/tls/server.key";

// The joystick keyboard (product 13) on its factory settings in the test's
// private network, where a LAN host's peer namespace reaches it, its boot
// video cut short.
Options keyboard_on_private_network();

class Device {
  public:
    explicit Device(Options opt = {});
    // Stops whatever still runs and removes the root (kept when a test
    // failed). A sanitizer report in the programs' output fails the test.
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Starts vidcore (and websvc) and waits until the API answers. The
    // time-outs here and below are multiplied by time_scale(); they are
    // generous: a busy machine may take long, a working one never waits
    // for them.
    bool start(int timeout_ms = 60000);
    // SIGTERM, as the device stops vidcore, and wait for the exit; returns
    // the exit status (-1: had to be killed).
    int stop(int timeout_ms = 60000);
    // SIGKILL, as a power cut would end it.
    void kill9();
    bool running();
    // Waits for the process to end by itself; its exit status, or -2 on time-out.
    int wait_exit(int timeout_ms);

    const std::string &root() const { return root_; }
    // VIDCORE_IPC_TAG of the device's programs: the one scripts/run gives
    // a device on this root.
    const std::string &ipc_tag() const { return ipc_tag_; }
    std::string config_dir() const { return root_ + "/mnt/appsconfig/config"; }
    int http_port() const { return port("http"); } // the web service
    int api_port() const { return http_port() + 8888; }
    int onvif_port() const { return port("onvif"); } // onvifd's SOAP port
    // A port setting as the device was prepared with: a member of
    // network_setup "ports" ("rtsp", "hls", ...) or another listening port
    // ("stream_setup/srt_servers/0/port"); -1 for an unknown name.
    int port(const std::string &name) const;
    const std::map<std::string, int> &ports() const { return ports_; }
    pid_t pid() const { return vidcore_pid_; } // -1 when not running
    std::string log() const; // vidcore's console output so far
    std::string log_tail(size_t bytes) const; // its last `bytes` bytes

    // A settings document as it is on disk now.
    Json read_doc(const std::string &name) const;
    void write_doc(const std::string &name, const Json &doc) const;

    // POST to vidcore's API ("/system?option=getinfo").
    HttpResult api(const std::string &path_query, const std::string &body) const;
    // POST <path>?option=setinfo to vidcore's API, sent again (for up to a
    // minute, scaled) while a media-core restart puts it off; the reply that
    // came last, as JSON.
    Json setinfo(const std::string &path, const Json &body) const;
    // POST to the web service on ports.http.
    HttpResult web(const std::string &path_query, const std::string &body) const;
    // Runs boardctl on this device's root ({"get", "gpio"}); its output
    // parsed as JSON (null when it failed; *status gets its exit status).
    Json boardctl(const std::vector<std::string> &args, int *status = nullptr) const;
    // The level of one line in `boardctl get gpio` output; -1 for a line
    // that is not exported.
    static int gpio_level(const Json &gpio, int line);
    // One request on the local socket; the reply text ("" when none came).
    std::string local_socket(const std::string &request, int timeout_ms = 5000) const;

  private:
    pid_t spawn(const std::vector<std::string> &argv, const std::string &out_file,
                const std::vector<std::string> &env = {}, unsigned nofile_limit = 0);
    void prepare_root();

    Options opt_;
    std::string root_;
    std::string ipc_tag_;
    std::map<std::string, int> ports_;
    pid_t vidcore_pid_ = -1;
    pid_t websvc_pid_ = -1;
    pid_t onvifd_pid_ = -1;
    int exit_status_ = -2;
};

class PeerNamespace;

// The pid vidcore logged right after `mark` ("ui program ... started (pid
// "), searched from `from` on in its output; 0 until it did.
int pid_logged(const Device &dev, const std::string &mark, size_t from = 0);

// The keyboard's custom HTTP request (a POST of `body` as JSON to `url`, a
// GET when `body` is null) that a host on the LAN (curl in `peer`) adds on
// the joystick keyboard
// `dev`, binds to shortcut key 1 and fires through the API: the execution
// result ({"http_status", "response_body", ...}), or {"added"|"bound"|
// "fired": the answer} for the step that went wrong.
Json fire_custom_request_from_lan(const PeerNamespace &peer, const Device &dev, const std::string &url,
                                  const Json &body);

} // namespace e2e
