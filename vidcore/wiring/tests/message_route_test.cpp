// The internal messages reach their subsystems' entries through the route
// table: each case is answered as its entry answers.
#include "framework.h"
#include "framework_root.h"
#include "gui_peers.h"
#include "http_server.h"
#include "kit.h"
#include "message_hook.h"
#include "ports.h"
#include "routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *const kViscaMessage = R"({"target":{"path":"visca","group":"getinfo"}})";

// A return of 0 says nothing about the outcome, since message_dispatch also returns 0 for a target
// it cannot route; callers must check the reply itself.
Json dispatch(Framework &fw, const char *text) {
    Json reply = Json::object();
    EXPECT_EQ(message_dispatch(fw, text, reply), 0);
    return reply;
}

TEST(MessageRoute, ViscaMessageAnswersTheExternalSettingsViscaObject) {
    FrameworkRoot root;
    Framework &fw = root.make_framework();
    ASSERT_TRUE(fw.ok());
    // Compared as text while the framework is not ready yet; the same message is sent again once
    // ready is 1.
    EXPECT_EQ(dispatch(fw, kViscaMessage).dump(), R"({"rsp":"not ready","status":"00002"})");
    fw.ready = 1;
    EXPECT_EQ(dispatch(fw, kViscaMessage),
              (Json{{"rsp", "succeed"}, {"status", "00000"}, {"visca", fw.get_external_setup()["visca"]}}));
}

// What the API's start posts to the user-interface program.
std::mutex g_gui_mu;
// Filled by record_gui while http_server_init runs on the server thread, so each access holds
// g_gui_mu.
std::vector<std::string> g_gui_opts;

// A request without "opt" is recorded as an empty string, so it still breaks the comparison with
// the expected list.
void record_gui(int, const Json &req, Json &) {
    std::lock_guard<std::mutex> lk(g_gui_mu);
    g_gui_opts.push_back(req.value("opt", ""));
}

TEST(MessageRoute, StartUpMessagesGoToCameraProductsOnly) {
    struct Case {
        int product;
        std::vector<std::string> opts;
    } cases[] = {
        {12, {"show_ip", "set_menu_revolve", "set_prompt_mode"}}, // a camera
        {2, {}},                                                  // a box
        {19, {}},                                                 // an encoder/decoder box
    };
    gui_peer_table().live().http_osd_comm = record_gui;
    for (const Case &c : cases) {
        SCOPED_TRACE("product " + std::to_string(c.product));
        {
            // The inner scope releases the lock before the server starts; held any longer,
            // record_gui would block and the server thread could not be joined.
            std::lock_guard<std::mutex> lk(g_gui_mu);
            g_gui_opts.clear();
        }
        FrameworkRoot root;
        ASSERT_TRUE(root.set_product(c.product));
        e2e::assign_free_ports(root.config_root() + "/config");
        Framework &fw = root.make_framework();
        ASSERT_TRUE(fw.ok());
        api_routes_install();
        // The messages go out once the port is bound, before the server
        // listens.
        std::atomic<bool> done{false};
        int rc = -2;
        std::thread server([&] {
            rc = http_server_init(fw);
            done = true;
        });
        // done ends the wait early when http_server_init returns without ever serving, instead of
        // using up the 20 seconds.
        EXPECT_TRUE(e2e::poll_until([&] { return done || http_server_running(); }, 20000, 20));
        // http_server_init returns only after a stop, so the join must follow it; rc is read after
        // the join.
        http_server_stop();
        server.join();
        ASSERT_EQ(rc, 0);
        std::lock_guard<std::mutex> lk(g_gui_mu);
        // Order and number count too: product 12 must post exactly its three messages, products 2
        // and 19 none.
        EXPECT_EQ(g_gui_opts, c.opts);
    }
    gui_peer_table().reset();
}

} // namespace
