/*
 * Runs one long-lived socat as the group's receiver and a new short-lived one for each datagram
 * sent. Outgoing text passes through a numbered scratch file; incoming text is cut into whole JSON
 * objects, which are then searched. listen() has to come before heard(), which reads what that
 * receiver took in.
 */
#include "group_peer.h"

#include "kit.h"

#include <fstream>
#include <regex>
#include <utility>
#include <vector>

namespace e2e {

namespace {

using Json = nlohmann::ordered_json;

// The JSON objects of a stream of datagrams written one after another.
std::vector<Json> objects_in(const std::string &text) {
    std::vector<Json> out;
    int depth = 0;
    bool in_string = false, escaped = false;
    size_t begin = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Braces and quotes inside a string must not count: in {"a": "}\""} neither the brace
            // nor the escaped quote ends anything.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            if (depth++ == 0)
                begin = i;
        } else if (c == '}' && depth > 0 && --depth == 0) {
            // For {"a":{"b":1}} depth goes 1, 2, 1, 0, so the cut is indexes 0 to 12, the outer
            // object alone. Text that does not parse is dropped without an exception.
            Json j = Json::parse(text.substr(begin, i - begin + 1), nullptr, false);
            if (!j.is_discarded())
                out.push_back(std::move(j));
        }
    }
    return out;
}

} // namespace

GroupPeer::GroupPeer(std::string group, int port, std::string iface_addr, std::string scratch, bool loopback)
    : group_(std::move(group)), iface_(std::move(iface_addr)), scratch_(std::move(scratch)), port_(port),
      loopback_(loopback) {}

bool GroupPeer::listen() {
    if (!listener_.start({"socat", "-u",
                          "UDP4-RECV:" + std::to_string(port_) + ",reuseaddr,ip-add-membership=" + group_ + ":" +
                              iface_,
                          "STDOUT"}))
        return false;
    return poll_until(
        [&] {
            std::smatch m;
            // Each try sends a new probe, as one sent before the join is lost. The explicit
            // std::string picks the overload; a bare literal would fit both.
            return send(std::string("{\"opt\": \"probe\"}")) &&
                   listener_.read_until(std::regex("\"probe\""), &m, 200);
        },
        10000, 1);
}

bool GroupPeer::send(const std::string &text) {
    const std::string file = scratch_ + "/datagram" + std::to_string(sent_++);
    {
        // The inner scope closes the stream, so the text is written out before socat opens the
        // file.
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f)
            return false;
    }
    std::string addr = "UDP4-DATAGRAM:" + group_ + ":" + std::to_string(port_);
    if (loopback_)
        addr += ",ip-multicast-if=" + iface_ + ",ip-multicast-ttl=0";
    std::string out;
    return run_program({"socat", "-u", "OPEN:" + file, addr}, &out) == 0;
}

Json GroupPeer::heard(const std::string &opt, const std::string &master, int timeout_ms) {
    std::smatch m;
    // Matches only when master_device_sn directly follows opt, spaced as dump(4) writes them.
    const std::regex seen("\"opt\": \"" + opt + "\",\\s*\"master_device_sn\": \"" + master + "\"");
    if (!listener_.read_until(seen, &m, timeout_ms))
        return Json();
    for (const Json &j : objects_in(listener_.text()))
        if (j.value("opt", "") == opt && j.value("master_device_sn", "") == master)
            return j;
    return Json();
}

} // namespace e2e
