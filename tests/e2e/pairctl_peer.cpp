// A stand-in for the device's bluetooth service, run by vidcore under a
// pseudo-terminal as <root>/mnt/apps/pairctl <web port>. It serves the
// service's JSON API on 127.0.0.1:9459, answers "Powered" from its state
// (0 at start, or <root>/tmp/pairctl.json "powered") as "enable" sets it,
// answers "get_paired_device_list" with the devices of that file's
// "paired" list where it has one, prints what it does on its terminal and
// appends each request, as "<opt> <data>", to <root>/tmp/pairctl.log.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

using Json = nlohmann::ordered_json;

int main(int argc, char **argv) {
    const char *root_env = std::getenv("VIDCORE_FS_ROOT");
    const std::string root = root_env ? root_env : "";
    int powered = 0;
    Json paired;
    {
        std::ifstream in(root + "/tmp/pairctl.json");
        Json script = Json::parse(in, nullptr, false);
        if (script.is_object() && script.contains("powered") && script["powered"].is_number_integer())
            powered = script["powered"].get<int>();
        if (script.is_object() && script.contains("paired") && script["paired"].is_array())
            paired = script["paired"];
    }
    std::mutex mu;
    httplib::Server server;
    server.Post("/bluetooth", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lk(mu);
        const Json body = Json::parse(req.body, nullptr, false);
        const std::string opt = body.is_object() && body.contains("opt") && body["opt"].is_string()
                                    ? body["opt"].get<std::string>()
                                    : "?";
        std::string line = opt;
        if (body.is_object() && body.contains("data"))
            line += " " + body["data"].dump();
        std::ofstream(root + "/tmp/pairctl.log", std::ios::app) << line << "\n";
        std::printf("pairctl: %s\n", line.c_str());
        std::fflush(stdout);
        Json reply = {{"status", "00000"}};
        if (opt == "get_bluetooth_info") {
            reply["data"] = {{"Powered", powered}, {"Discovering", 0}};
        } else if (opt == "enable") {
            if (body.contains("data") && body["data"].is_object() && body["data"].contains("power") &&
                body["data"]["power"].is_number_integer())
                powered = body["data"]["power"].get<int>();
        } else if (opt == "get_paired_device_list" && paired.is_array()) {
            reply["data"] = paired;
        } else if (opt != "scan") {
            reply["data"] = {{"answered_by", "pairctl"}, {"opt", opt}};
        }
        res.set_content(reply.dump(), "application/json");
    });
    if (!server.bind_to_port("127.0.0.1", 9459)) {
        std::printf("pairctl: 127.0.0.1:9459 is taken\n");
        return 1;
    }
    std::printf("pairctl: serving 127.0.0.1:9459 for web port %s\n", argc > 1 ? argv[1] : "?");
    std::fflush(stdout);
    // Runs until its terminal hangs up.
    server.listen_after_bind();
    return 0;
}
