// joypanel's device pages end to end on the joystick keyboard's real
// vidcore: a window of this process on the device's web service, driven
// from the keypad controller on the window's own line. A camera's onvifd
// on a second host behind the device's eth0 (a peer network namespace)
// answers the ONVIF search that the keypad starts, and the found camera is
// added from the discovery page; a camera typed on the camera settings
// page is added and then modified; the layout keys change vidcore's view
// mode; two checked cameras make a group that is chosen and fills the
// four-channel view; F2 bound to a camera through the Fn popups switches
// the controlled camera. The devices start once: the cases are parts of one test, and
// another case is a further part.
//
// The program runs in a private network namespace: the discovery sends
// multicast there only, and /osd's port is fixed.
#include "form.h"
#include "http_communication.h"
#include "pages.h"
#include "thread.h"
#include "widget.h"

#include "fixture.h"
#include "keypad_peer.h"
#include "kit.h"
#include "netns.h"
#include "root.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTableWidgetItem>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::Json;

class DevicesE2E : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        std::string why;
        if (!e2e::add_private_eth0(&why) || !(peer_ = new e2e::PeerNamespace)->start(&why) || !peer_->take_eth0(&why)) {
            setup_why_ = why;
            return;
        }
        e2e::Options cam;
        cam.small_picture = true;
        cam.private_network = true;
        cam.start_websvc = false;
        cam.start_onvifd = true;
        cam.onvifd_wrapper = peer_->inside({});
        cam_ = new e2e::Device(cam);
        if (!cam_->start()) {
            setup_why_ = "the camera did not start: " + cam_->log_tail(4000);
            return;
        }
        e2e::Options kb;
        kb.product_id = 13;
        kb.small_picture = true;
        kb.private_network = true;
        kb.env.push_back("VIDCORE_KB_BOOT_VIDEO_MS=0");
        dev_ = new e2e::Device(kb);
        if (!dev_->start()) {
            setup_why_ = "the keyboard did not start: " + dev_->log_tail(4000);
            return;
        }
        // The window on a root of its own (its keypad line, its /osd on the
        // fixed port), its requests to the device's web service.
        root_ = new ui::Root;
        keypad_ = new ui::KeypadPeer(root_->path());
        w_ = new Widget;
        for (QTimer *t : w_->findChildren<QTimer *>())
            t->stop();
        // vidcore's notifications to /osd change the views on their own:
        // this window takes the keypad's keys alone.
        w_->Http_server_stop();
        const QString port = QString::number(dev_->http_port());
        QMetaObject::invokeMethod(
            w_->http_com, [] { w_->http_com->poll_timer->stop(); }, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(
            w_->worker, [port] { w_->worker->http_port = port; }, Qt::BlockingQueuedConnection);
        w_->http_port = port;
    }
    static void TearDownTestSuite() {
        delete w_;
        w_ = nullptr;
        delete keypad_;
        delete root_;
        if (dev_) {
            EXPECT_EQ(dev_->stop(), 0) << dev_->log_tail(4000);
        }
        delete dev_;
        if (cam_)
            cam_->stop();
        delete cam_;
        delete peer_;
    }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_TRUE(setup_why_.empty()) << setup_why_;
        ASSERT_TRUE(keypad_->ok());
        // The controller takes requests once the (shortened) boot video closed.
        ASSERT_TRUE(e2e::poll_until([] { return ctrl("setinfo", "ctrl_list", "set_vo_mode", {{"vo_mode", 0}})["status"] == "00000"; },
                                    30000, 50));
    }
    // Each part starts on the one-channel view.
    static void begin(const char *part) {
        std::fprintf(stderr, "-- %s\n", part);
        w_->cur_page = page::kChannel1;
        w_->last_channel_page = page::kChannel1;
    }

    static void onvif_search_adds_the_camera();
    static void typed_camera_added_and_modified();
    static void layout_keys_change_the_view_mode();
    static void group_of_two_built_and_chosen();
    static void f2_bound_to_a_camera_switches_control();

    static Json ctrl(const char *option, const char *group, const char *opt, const Json &data = Json::object()) {
        return e2e::curl_post(dev_->api_port(), std::string("/ctrl_list?option=") + option,
                              Json{{"group", group}, {"opt", opt}, {"data", data}}.dump())
            .json();
    }
    static Json devices() { return ctrl("getinfo", "device_list", "get_device_list", {{"get_type", 1}})["data"]; }
    // A VISCA-over-IP camera record, numbered by vidcore: over TCP to a
    // port where nothing listens, so that its link fails at once when it is
    // taken under control (over UDP every inquiry would wait out its time).
    static Json visca_camera(const char *name) {
        return {{"protocol_type", 1},
                {"add_type", 0},
                {"name", name},
                {"visca", {{"ip_addr", "127.0.0.2"}, {"port", 5678}, {"transport_protocol", 0}, {"stream_addr", ""},
                           {"rtsp_authorized", 0}, {"rtsp_username", ""}, {"rtsp_password", ""}}}};
    }
    static Json device_named(const std::string &name) {
        for (const Json &d : devices())
            if (d.value("name", "") == name)
                return d;
        return Json();
    }

    // Runs the GUI thread until `done` holds.
    static bool settle(const std::function<bool()> &done, int ms) {
        return e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            ms, 5);
    }
    // A key's press and release, or knob 3's (the page's confirm), from the
    // keypad; waits until the window has read them.
    static void press(int key) {
        const uint8_t type = key == kConfirm ? 0x08 : 0x01;
        const uint8_t code = key == kConfirm ? 0x03 : uint8_t(key);
        ASSERT_TRUE(keypad_->send({0xFF, type, code, 0x01, 0x00, 0x00}));
        ASSERT_TRUE(keypad_->send({0xFF, type, code, 0x00, 0x00, 0x00}));
        w_->kb_frame[1] = 0;
        ASSERT_TRUE(keypad_->send({0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00}));
        ASSERT_TRUE(settle([] { return w_->kb_frame[1] == 0x0A; }, 20000));
    }
    static constexpr int kConfirm = -3;

    static std::string setup_why_;
    static e2e::PeerNamespace *peer_;
    static e2e::Device *cam_, *dev_;
    static ui::Root *root_;
    static ui::KeypadPeer *keypad_;
    static Widget *w_;
};
std::string DevicesE2E::setup_why_;
e2e::PeerNamespace *DevicesE2E::peer_ = nullptr;
e2e::Device *DevicesE2E::cam_ = nullptr;
e2e::Device *DevicesE2E::dev_ = nullptr;
ui::Root *DevicesE2E::root_ = nullptr;
ui::KeypadPeer *DevicesE2E::keypad_ = nullptr;
Widget *DevicesE2E::w_ = nullptr;

// Key 7 opens the search mode page, its confirm starts the ONVIF search;
// the camera behind eth0 is listed, marked, opened on the camera settings
// page with key 9 and added with key 9 again.
void DevicesE2E::onvif_search_adds_the_camera() {
    begin("an ONVIF search from the keypad finds and adds the camera");
    Widget &w = *w_;
    const std::string host = e2e::kPrivateEth0Gateway;
    const std::string service = "http://" + host + ":" + std::to_string(cam_->onvif_port()) + "/onvif/device_service";
    auto listed = [&] {
        if (!w.search_result.is_array())
            return -1;
        for (size_t i = 0; i < w.search_result.size(); ++i)
            if (w.search_result[i].value("ip_addr", "") == host)
                return int(i);
        return -1;
    };
    // The probe may go out before onvifd listens: search again until it answers.
    int row = -1;
    for (int attempt = 0; attempt < 5 && row < 0; ++attempt) {
        w.cur_page = page::kChannel1;
        press(7);
        ASSERT_EQ(w.cur_page, page::kSearchMode);
        w.focus_index[page::kSearchMode] = 0;
        press(kConfirm);
        EXPECT_EQ(w.cur_page, page::kDeviceDiscover);
        ASSERT_TRUE(settle([&] { return w.wait_shown == 0; }, 60000)) << dev_->log_tail(4000);
        row = listed();
    }
    ASSERT_EQ(row, 0) << w.search_result.dump() << e2e::slurp(cam_->root() + "/onvifd.out");
    EXPECT_EQ(w.search_result[0]["url"], service);
    EXPECT_EQ(w.list_kind, 2);

    // Marked on the list, opened with key 9: the found camera's record.
    ASSERT_EQ(w.focus_sub[page::kDeviceDiscover], 0);
    press(kConfirm);
    EXPECT_EQ(w.ui->Device_Search_list->item(0, 2)->checkState(), Qt::Checked);
    press(9);
    ASSERT_EQ(w.cur_page, page::kCameraSet);
    EXPECT_EQ(w.list_mode, 1);
    EXPECT_EQ(w.edit_device["protocol_type"], 2);
    EXPECT_EQ(w.edit_device["onvif"]["ip_addr"], host);
    EXPECT_EQ(w.edit_device["onvif"]["url"], service);

    // Saved with key 9: vidcore holds it and the page lists it again.
    press(9);
    EXPECT_EQ(w.cur_page, page::kDeviceDiscover);
    Json added;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            for (const Json &d : devices())
                if (d.value("protocol_type", 0) == 2 && d["onvif"].value("ip_addr", "") == host)
                    added = d;
            return added.is_object();
        },
        20000, 100))
        << devices().dump();
    EXPECT_EQ(added["onvif"]["url"], service);
    EXPECT_EQ(added["onvif"].value("port", 0), cam_->onvif_port());
    QTableWidgetItem *number = w.ui->Device_Search_list->item(0, 9);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->text().toStdString(), "Cam" + std::to_string(added.value("cam_id", 0))) << "the row shows its camera";
}

// Key 9 on a channel view opens page 8 for a camera typed in; key 9 saves
// it; opened again as an existing camera, its modify button sends the new
// name through the worker.
void DevicesE2E::typed_camera_added_and_modified() {
    begin("a camera typed on the settings page is added and modified");
    Widget &w = *w_;
    press(9);
    ASSERT_EQ(w.cur_page, page::kCameraSet);
    EXPECT_EQ(w.list_mode, 0);
    // What the rows would have been typed into.
    w.list_kind = 1;
    w.edit_device["name"] = "Typed";
    w.edit_device["protocol_type"] = 1;
    w.edit_device["cam_id"] = 0;
    w.edit_device["visca_over_ip"] = {{"ip_addr", "127.0.0.2"}, {"port", 5230}, {"transport_protocol", 1}, {"stream_addr", ""},
                                      {"rtsp_authorized", 0}, {"rtsp_username", ""}, {"rtsp_password", ""},
                                      {"speed_mode", 0}, {"pan_speed", 0}, {"tilt_speed", 0}};
    press(9);
    EXPECT_EQ(w.cur_page, page::kChannel1) << "saved, back to the view";
    Json typed;
    ASSERT_TRUE(e2e::poll_until([&] { return (typed = device_named("Typed")).is_object(); }, 20000, 100)) << devices().dump();
    EXPECT_EQ(typed["protocol_type"], 1);
    EXPECT_EQ(typed["visca"]["ip_addr"], "127.0.0.2");
    EXPECT_EQ(typed["visca"]["transport_protocol"], 0) << "protocol page 1 saves TCP";

    // Opened as an existing camera (as the device list's Edit fills it),
    // renamed, and the modify button confirmed from the keypad.
    w.list_mode = 2;
    w.device_edit_direct = 0;
    w.list_kind = 1;
    w.edit_device = {{"cam_id", typed["cam_id"]}, {"name", "Typed again"}, {"protocol_type", 1}, {"visca_over_ip", typed["visca"]}};
    w.edit_device["visca_over_ip"]["speed_mode"] = 0;
    w.cur_page = page::kCameraSet;
    w.focus_index[page::kCameraSet] = 8;
    w.focus_sub[page::kCameraSet] = 0;
    press(kConfirm);
    EXPECT_TRUE(settle([&] { return w.wait_shown == 0; }, 20000));
    Json renamed;
    ASSERT_TRUE(e2e::poll_until([&] { return (renamed = device_named("Typed again")).is_object(); }, 20000, 100))
        << devices().dump();
    EXPECT_EQ(renamed["cam_id"], typed["cam_id"]);
    EXPECT_EQ(renamed["visca"]["transport_protocol"], 0);
}

// Key 16 on the one-channel view asks for the four-channel view, key 15
// for the one-channel view again.
void DevicesE2E::layout_keys_change_the_view_mode() {
    begin("the layout keys change the view mode");
    auto vo_mode = [] { return ctrl("getinfo", "ctrl_list", "get_ctrl_list")["data"].value("vo_mode", -1); };
    press(16);
    EXPECT_TRUE(e2e::poll_until([&] { return vo_mode() == 1; }, 20000, 100)) << vo_mode();
    press(15);
    EXPECT_TRUE(e2e::poll_until([&] { return vo_mode() == 0; }, 20000, 100)) << vo_mode();
}

// Two cameras added to vidcore's list are checked on the device-management
// page and made a group with the keypad's confirm; the group is chosen on
// the group list in its pick mode, vidcore controls it, and the
// four-channel view's poll shows both cameras.
void DevicesE2E::group_of_two_built_and_chosen() {
    begin("a group of two is built and chosen and the four-channel view shows both");
    Widget &w = *w_;
    for (const char *name : {"Left", "Right"})
        ASSERT_EQ(ctrl("setinfo", "device_list", "add_device", Json::array({visca_camera(name)}))["status"], "00000");
    const Json left = device_named("Left"), right = device_named("Right");
    ASSERT_TRUE(left.is_object() && right.is_object()) << devices().dump();

    w.cur_page = page::kDevicesSet;
    w.focus_index[page::kDevicesSet] = 0;
    press(kConfirm);
    ASSERT_EQ(w.cur_page, page::kDeviceManage);
    for (const Json &cam : {left, right}) {
        int row = -1;
        for (size_t i = 0; i < w.device_list.size(); ++i)
            if (w.device_list[i].value("cam_id", 0) == cam["cam_id"])
                row = int(i);
        ASSERT_GE(row, 0) << w.device_list.dump();
        w.focus_index[page::kDeviceManage] = row;
        w.focus_sub[page::kDeviceManage] = 0;
        press(kConfirm);
    }
    w.focus_sub[page::kDeviceManage] = 1; // "Add Group"
    press(kConfirm);
    EXPECT_EQ(w.hint_id, 23) << w.ui->Hint->text().toStdString();
    w.Hint_close();
    int group_id = 0;
    const Json groups = ctrl("getinfo", "group_list", "get_group_list", {{"get_type", 1}});
    for (const Json &g : groups["data"]) {
        std::vector<int> ids;
        for (const Json &d : g["dev_list"])
            if (d.value("protocol_type", 0) != 0)
                ids.push_back(d.value("cam_id", 0));
        if (ids == std::vector<int>{left["cam_id"].get<int>(), right["cam_id"].get<int>()})
            group_id = g.value("group_id", 0);
    }
    ASSERT_NE(group_id, 0) << groups.dump();

    // Chosen from the group list: vidcore controls it once the reply is in,
    // and the window goes to the four-channel view it came from.
    w.menu_key_lit = 0;
    w.last_channel_page = page::kChannel4;
    w.group_page_mode = 1;
    w.Group_list_refresh();
    w.cur_page = page::kGroups;
    for (size_t i = 0; i < w.group_list["data"].size(); ++i)
        if (w.group_list["data"][i].value("group_id", 0) == group_id)
            w.focus_index[page::kGroups] = int(i);
    press(kConfirm);
    EXPECT_TRUE(settle([&] { return w.cur_page == page::kChannel4; }, 20000)) << w.cur_page;
    EXPECT_EQ(ctrl("getinfo", "ctrl_list", "get_ctrl_list")["data"].value("ctrl_group_id", 0), group_id);
    auto shown = [&] {
        std::vector<int> ids;
        const KbJson &r = w.ctrl_list_reply;
        if (r.is_object() && r.contains("data") && r["data"].contains("four_channels"))
            for (const KbJson &e : r["data"]["four_channels"])
                if (e.value("protocol_type", 0) != 0)
                    ids.push_back(e.value("cam_id", 0));
        return ids == std::vector<int>{left["cam_id"].get<int>(), right["cam_id"].get<int>()};
    };
    // The poll asked for with the choice may come before the switch: ask
    // again, on the device's port.
    const QString port = QString::number(dev_->http_port());
    QMetaObject::invokeMethod(
        w.http_com,
        [&w, port] {
            w.http_com->http_port_refrush(port);
            w.http_com->start_http_status(1);
        },
        Qt::BlockingQueuedConnection);
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            emit w.status_data_refrush();
            return settle(shown, 300);
        },
        20000, 1))
        << w.ctrl_list_reply.dump();
    w.group_page_mode = 0;
}

// F2 bound from the keypad through the Fn popups (the type and the camera
// set as the rocker moves them) to the second of two cameras; F2's key
// frame on a channel view then switches vidcore's controlled camera.
void DevicesE2E::f2_bound_to_a_camera_switches_control() {
    begin("F2 bound to a camera from the keypad switches the controlled camera");
    Widget &w = *w_;
    for (const char *name : {"One", "Two"})
        ASSERT_EQ(ctrl("setinfo", "device_list", "add_device", Json::array({visca_camera(name)}))["status"], "00000");
    const int first = device_named("One").value("cam_id", 0), second = device_named("Two").value("cam_id", 0);
    ASSERT_TRUE(first != 0 && second != 0) << devices().dump();

    w.cur_page = page::kShortcut;
    w.focus_index[page::kShortcut] = 1;
    press(kConfirm);
    ASSERT_EQ(w.shortcut_mode_popup, 1);
    w.shortcut_mode_choice = 3; // a camera
    press(kConfirm);
    ASSERT_EQ(w.shortcut_function_popup, 1);
    w.shortcut_function_choice = second;
    press(kConfirm);
    EXPECT_EQ(w.shortcut_function_popup, 0);
    const Json list = e2e::curl_post(dev_->api_port(), "/keyboard?option=getinfo",
                                     Json{{"group", "shortcut"}, {"opt", "get_shortcut_list"}, {"data", Json::object()}}.dump())
                          .json()["data"];
    bool bound = false;
    for (const Json &e : list)
        bound |= e == Json{{"shortcut_id", 2}, {"func_type", 3}, {"func_general_id", second}};
    EXPECT_TRUE(bound) << list.dump();
    EXPECT_EQ(w.ui->F2_shortcut->text(), "CAM" + QString::number(second));

    // The one-channel view on the first camera, and the controller done
    // with the change.
    ASSERT_EQ(ctrl("setinfo", "ctrl_list", "set_vo_mode", {{"vo_mode", 0}})["status"], "00000");
    auto status = [] { return ctrl("getinfo", "ctrl_list", "get_ctrl_list")["data"]; };
    auto controlled = [&] { return status().value("ctrl_cam_id", 0); };
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            if (controlled() != first)
                ctrl("setinfo", "ctrl_list", "set_ctrl_cam", {{"cam_id", first}});
            const Json now = status();
            return now.value("ctrl_cam_id", 0) == first && now.value("media_ctrl_status", 1) == 0;
        },
        30000, 200))
        << status().dump();
    w.cur_page = page::kChannel1;
    press(23); // F2
    EXPECT_TRUE(e2e::poll_until([&] { return controlled() == second; }, 20000, 100)) << status().dump();
}

// The parts in turn on the two devices started once; each part stops at
// its own first fatal failure.
TEST_F(DevicesE2E, FromTheKeypad) {
    for (void (*part)() : {&onvif_search_adds_the_camera, &typed_camera_added_and_modified, &layout_keys_change_the_view_mode,
                           &group_of_two_built_and_chosen, &f2_bound_to_a_camera_switches_control})
        part();
}

} // namespace
