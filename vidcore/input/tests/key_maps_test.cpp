// The family maps: keys against what each family sends, posts and calls,
// in order, with the settings and replies each case gives.
#include "key_maps.h"
#include "key_recorder.h"
#include "remote.h"

#include "board_io.h"
#include "board_sim.h"
#include "clock_seam.h"
#include "framework.h"
#include "framework_root.h"
#include "global_params.h"
#include "media.h"
#include "panel.h"
#include "product_config.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The expected lines are compared as whole strings, so member order and spacing must match the
// recorded text exactly. This holds for the other builders below too.
std::string ptz(int opid) {
    return R"(msg {"execute":1,"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":)" +
           std::to_string(opid) + "}";
}
// The arguments run flag, duration, type, sub mode, as in show_operate, while the text puts type
// and sub mode first. A duration of 0 is used here for notices that a later key takes down with
// flag 0.
std::string map_shown(int flag, int dur, int type, int sub) {
    return R"(gui {"group":"osd","opt":"show_operate","data":{"operate_type":)" + std::to_string(type) +
           ",\"add_sub_mode\":" + std::to_string(sub) + ",\"show_flag\":" + std::to_string(flag) +
           ",\"show_duration\":" + std::to_string(dur) + "}}";
}
std::string warning(int type) {
    return R"(gui {"group":"osd","opt":"show_warning","data":{"warning_type":)" + std::to_string(type) +
           R"(,"show_flag":1,"show_duration":3}})";
}
// Carries the plain key number; cur_key below carries a remote code such as 0x4405 instead.
std::string gui_key(int key) { return R"(gui {"group":"osd","opt":"set_key","data":{"key":)" + std::to_string(key) + "}}"; }
// type tells the GUI where the key came from. The cases here expect 0 from key_map_code, 2 from
// key_map_event and 1 from the IR remote's camera events.
std::string cur_key(int code, int type) {
    return R"(gui {"group":"osd","opt":"set_cur_key","data":{"cur_key":)" + std::to_string(code) +
           ",\"Remote_control_type\":" + std::to_string(type) + "}}";
}
const std::string kTaskList =
    R"(msg {"target":{"path":"record","group":"record"},"group":"record","opt":"get_task_list"})";
// The value depends on the task status the key finds. Under status 1 a record key expects 0 and a
// pause key 2; under status 2 a record key expects 3; under status 5 it expects 1, a start.
std::string task_switch(int e) {
    return R"(msg {"target":{"path":"record","group":"record"},"group":"record","opt":"set_task_enable2","data":{"enable":)" +
           std::to_string(e) + "}}";
}
// data is pasted in as raw JSON, so the caller must pass a complete object with its members in the
// order the code builds them.
std::string camera(const std::string &opt, const std::string &data) {
    return R"(msg {"execute":1,"target":{"path":"camera","group":"setinfo"},"group":"camera","opt":")" + opt +
           R"(","data":)" + data + "}";
}
// The speeds are signed: 7 and -7 move in opposite directions, and 0 with 0 is the stop expected
// on a key's release.
std::string pan_tilt(int x, int y) {
    return R"(msg {"execute":1,"target":{"path":"ptz_ctrl","group":"transmit"},"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":)" +
           std::to_string(x) + ",\"tilt_speed\":" + std::to_string(y) + "}}";
}
const std::string kPowerOff = R"(msg {"execute":1,"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"power_off"})";
const std::string kPowerOn = R"(msg {"execute":1,"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"power_on"})";
// This text has no execute member. The POV camera's snapshot does have one, so that test spells
// out its own line.
const std::string kSnapshot = R"(msg {"target":{"path":"snap","group":"takephoto"},"num":1})";
const std::string kVolumePopup = R"(gui {"group":"osd","opt":"Volume_show","data":{"Volume_show_time":3}})";

// A key: a code (key_mode -1) or an event, and what it must give.
struct Key {
    // want is the complete output in order, and an empty list asserts that the key gives nothing
    // at all.
    int key, key_mode;
    Lines want;
};

class KeyMapsTest : public ::testing::Test {
  protected:
    // The menu state, the revolve mode and the board clock are not members of the fixture, so left
    // as a test set them they would steer the tests that follow.
    void TearDown() override {
        ui_set_osd_state(0);
        ui_set_menu_revolve_mode(0);
        root.drop_framework();
        board_sim_clock_real();
    }
    // A test may call this again to change product: the framework and the key state are then built
    // anew, so run_status and document edits must be set again. rec.reply is not touched and
    // carries over.
    Framework &start(int product, int workmode = 0) {
        EXPECT_TRUE(root.set_product(product));
        fw = &root.make_framework(FrameworkSteps{});
        fw->set_workmode_id(workmode);
        // The power keys' 1 s on a fast board clock (read once so the board
        // has started on the root and keeps it).
        board_clock_us();
        board_sim_clock_scaled(1000);
        // A fresh state clears the function mode and the pressed flags, which otherwise decide
        // whether the next key starts or stops something.
        st = KeyMapState{};
        st.family = key_family(product);
        // Throws away what the start itself recorded, so the first key is compared with its own
        // output alone.
        rec.take();
        return *fw;
    }
    // Changes the document in memory under its guard and does not save it. A value later found by
    // saved() was therefore written by the code under test, or by an explicit save_setup.
    void set(DocId id, const std::function<void(Json &)> &fn) {
        std::lock_guard<std::recursive_mutex> lk(fw->document(id).guard);
        fn(fw->doc(id));
    }
    // The chosen storage's record task answers `status` (none for -1).
    void task_status(int status) {
        set(DOC_STORAGE, [](Json &d) { d["choose_storage_path"] = 0; });
        // status is captured by value because the recorder keeps this function after task_status
        // has returned. The storage_id of 0 has to match the storage chosen above, or the task
        // would not belong to it.
        rec.reply = [status](const Json &m) {
            if (m.value("opt", "") == "get_task_list")
                return status < 0 ? Json{{"status", "00000"}, {"data", Json::array()}}
                                  : Json{{"status", "00000"}, {"data", {{{"storage_id", 0}, {"status", status}}}}};
            return Json{{"status", "00000"}};
        };
    }
    // The remote group is looked at first; without one, a negative key_mode selects the code map
    // and the rest the event map. st is kept between keys and between calls, so a second press of
    // a key can depend on the first.
    void run(const std::vector<Key> &keys, RemoteGroup remote = RemoteGroup::None) {
        for (size_t i = 0; i < keys.size(); ++i) {
            const Key &k = keys[i];
            SCOPED_TRACE("key " + std::to_string(i) + ": " + std::to_string(k.key) + "/" + std::to_string(k.key_mode));
            if (remote == RemoteGroup::Box)
                remote_box_event(*fw, k.key, k.key_mode);
            else if (remote == RemoteGroup::Camera)
                remote_camera_event(*fw, k.key, k.key_mode);
            else if (k.key_mode < 0)
                key_map_code(*fw, st, k.key);
            else
                key_map_event(*fw, st, k.key, k.key_mode);
            // The recorder is emptied after each key, so a line that comes one key too late fails
            // at both keys.
            EXPECT_EQ(rec.take(), k.want);
        }
    }
    // Reads the file back from the root instead of asking the framework, which proves that the
    // change was stored.
    Json saved(const std::string &name) {
        Json d;
        EXPECT_EQ(load_json_file(root.document_file(name), d), 0);
        return d;
    }

    FrameworkRoot root;
    // Points at the framework owned by root. It is null before start and must not be used after
    // drop_framework.
    Framework *fw = nullptr;
    KeyRecorder rec;
    KeyMapState st;
};

TEST_F(KeyMapsTest, FamiliesByProduct) {
    // The key family is separate from the IR remote's grouping: products 0 and 22 are in
    // has_ir_remote, yet they have no key family.
    struct Row {
        int product;
        KeyFamily family;
    } rows[] = {{2, KeyFamily::Box},        {24, KeyFamily::Box},       {19, KeyFamily::EnDecoder},
                {4, KeyFamily::Medical},    {23, KeyFamily::RemotePtz}, {28, KeyFamily::Pov},
                {17, KeyFamily::FixedLens}, {41, KeyFamily::Zoom},      {5, KeyFamily::Rugged},
                {0, KeyFamily::None},       {22, KeyFamily::None},      {42, KeyFamily::None}};
    for (const Row &r : rows)
        EXPECT_EQ(key_family(r.product), r.family) << r.product;
}

// The OLED line comes after the messages, and key 99 shows that a key without a message still
// reaches the menu.
TEST_F(KeyMapsTest, BoxButtonsRecordAndReachTheOledMenu) {
    start(24);
    task_status(1);
    run({{63, -1, {kTaskList, task_switch(0), "oled 63"}},
         {65, -1, {kSnapshot, "oled 65"}},
         {99, -1, {"oled 99"}}});
    task_status(2);
    // Status 2 turns the same kind of record key into switch value 3.
    run({{64, -1, {kTaskList, task_switch(3), "oled 64"}}});
    task_status(5); // neither recording nor paused: a start
    run({{87, -1, {kTaskList, task_switch(1), "oled 87"}}});
    // The decoder work mode sends nothing but still moves the menu.
    fw->set_workmode_id(1);
    run({{63, -1, {"oled 63"}}});
    // A choice of storage that cannot be read makes the key do nothing.
    start(2);
    set(DOC_STORAGE, [](Json &d) { d["choose_storage_path"] = "x"; });
    // Neither the task query nor the OLED line may appear, so the unreadable choice stops the key
    // before its first step.
    run({{63, -1, {}}});
}

// Work mode 1 sends arrow keys to the GUI and steps the output volume. Work mode 0 turns the
// arrows into pan and tilt and steps the input volume, so the same key numbers appear with
// different results.
TEST_F(KeyMapsTest, EncoderDecoderBoxByWorkModeAndMenu) {
    start(19, 1);
    set(DOC_AUDIO, [](Json &d) { d["ao_volume"] = 98; });
    // 305 is reported as 105, 200 lower, when released with mode 4. The volume steps by 5 and is
    // cut at 100, so 98 gives 100; the same step down takes 3 to 0.
    run({{305, 4, {gui_key(105)}},
         {303, 2, {gui_key(303)}},
         {303, 3, {}},
         {115, 3, {"player volume 100 0", kVolumePopup, "lcd volume 100"}}});
    EXPECT_EQ(saved("audio_setup")["ao_volume"], 100);
    set(DOC_AUDIO, [](Json &d) { d["ao_volume"] = 3; });
    run({{314, 2, {"player volume 0 0", kVolumePopup, "lcd volume 0"}}});
    fw->set_workmode_id(0);
    set(DOC_AUDIO, [](Json &d) {
        // The input volume can be stepped only for certain input types, so a type that allows it
        // is set along with the volume; 50 then goes to 45.
        d["volume"] = 50;
        d["ai_type"]["selected_id"] = 0;
        d["ai_devid"] = 0;
    });
    run({{103, 1, {pan_tilt(0, 7)}},
         {103, 3, {pan_tilt(0, 0)}},
         {103, 2, {}},
         {306, 1, {pan_tilt(-7, 0)}},
         {306, 4, {pan_tilt(0, 0)}},
         {114, 0, {"ai volume 0 45", kVolumePopup, "lcd volume 45"}},
         {316, 2, {map_shown(1, 3, 11, 0), kPowerOff}}});
    EXPECT_EQ(saved("audio_setup")["volume"], 45);
    ui_set_osd_state(1);
    // With the menu open in this work mode, 305 arrives at the GUI unchanged, and 103 counts on
    // its release, not on its press.
    run({{305, 4, {gui_key(305)}}, {103, 1, {}}, {103, 3, {gui_key(103)}}});
    // The audio switch: its reply decides whether the status LCD is told.
    ui_set_osd_state(0);
    // Without this success reply the LCD line would not be expected, since the mute is shown only
    // once the switch was accepted.
    rec.reply = [](const Json &) { return Json{{"status", "00000"}}; };
    run({{582, 3,
          {R"(msg {"switch":0,"execute":1,"target":{"path":"audio","group":"setinfo"},"group":"audio_switch"})",
           "lcd mute 1"}}});
}

// Status 3 marks a link not yet told. The first call reports it and stores 2, so the second call
// finds 2 and stays silent.
TEST_F(KeyMapsTest, EncoderDecoderBoxTellsANewBluetoothLinkOnce) {
    start(19);
    GlobalParams gp;
    // The structure is initialised before the get, as in the other tests that read the global
    // parameters.
    global_params_image_init(&gp);
    global_params_get(&gp);
    gp.bt_status = 3;
    global_params_set(&gp, GP_BLUETOOTH);
    bluetooth_key_status();
    bluetooth_key_status();
    EXPECT_EQ(rec.take(), Lines{R"(gui {"group":"osd","opt":"set_Bluetooth_connection_status","data":{"status":2}})"});
    global_params_get(&gp);
    EXPECT_EQ(gp.bt_status, 2);
}

TEST_F(KeyMapsTest, InputVolumeStepsOnlyForItsInputTypes) {
    start(19);
    struct Row {
        int type, volume, up;
        Lines want;
        int stored;
    } rows[] = {{0, 98, 1, {"ai volume 0 100", kVolumePopup, "lcd volume 100"}, 100},
                {1, 100, 1, {"ai volume 0 100", kVolumePopup, "lcd volume 100"}, 100},
                {0, 3, 0, {"ai volume 0 0", kVolumePopup, "lcd volume 0"}, 0},
                {2, 50, 1, {}, 50}};
    for (const Row &r : rows) {
        set(DOC_AUDIO, [&](Json &d) {
            // Each row sets type and volume together, because the type decides whether the volume
            // may move. Type 2 gives no output, while a step up from 100 is still announced as
            // 100.
            d["ai_type"]["selected_id"] = r.type;
            d["volume"] = r.volume;
        });
        // Stores the row's start value first. The last row changes nothing, so without this the
        // file would still hold the 0 of the row before instead of the expected 50.
        EXPECT_TRUE(fw->save_setup(DOC_AUDIO) == 0);
        set_ai_volume_show(*fw, r.up);
        EXPECT_EQ(rec.take(), r.want) << r.type << " " << r.volume;
        EXPECT_EQ(saved("audio_setup")["volume"], r.stored);
    }
    set(DOC_AUDIO, [](Json &d) { d["volume"] = "loud"; });
    // A volume that is text, not a number, is left alone without a message to the GUI or the LCD.
    set_ai_volume_show(*fw, 1);
    EXPECT_TRUE(rec.take().empty());
}

// Without a running task the keys ask for the patient first, and only a case lets them record or
// take a photo. Without a case, 393 ends there and 158 is passed to the GUI.
TEST_F(KeyMapsTest, MedicalBoxAsksForThePatientCase) {
    start(4);
    task_status(-1);
    run({{393, 3, {kTaskList, "patient 0"}}, {158, 3, {kTaskList, "patient 0", gui_key(158)}}});
    // With a case in the answer, the same 393 goes on to start a recording.
    rec.patient_case = Json{{"data", {{"case_num", 3}}}};
    run({{393, 3, {kTaskList, "patient 0", task_switch(1)}}, {400, 3, {kTaskList, "patient 0", kSnapshot}}});
    task_status(1);
    // With a task in status 1, 158 pauses it instead of reaching the GUI. 172 goes to the GUI
    // without a task query, and the unknown 999 gives nothing.
    run({{158, 3, {kTaskList, "patient 0", task_switch(2)}}, {172, 0, {gui_key(172)}}, {999, 3, {}}});
}

TEST_F(KeyMapsTest, PovCameraFunctionModes) {
    start(6);
    set(DOC_CAMERA, [](Json &d) { d["image"]["brightness"] = 8; });
    // The notice of the function mode, which key 131 moves through 1, 2, 3 and back to 0. The
    // meaning of the arrow keys below depends on the mode reached so far, so the order of the rows
    // matters.
    auto fn = [](int m) {
        return R"(gui {"group":"osd","opt":"show_fn_mode","data":{"fn_mode":)" + std::to_string(m) +
               R"(,"show_flag":1,"show_duration":3}})";
    };
    // Brightness 8 goes to 7 on the first 108, whose down flag then stays set through the mode
    // changes. In mode 3 the first 103 starts opid 20 and the second stops it with 24.
    run({{131, -1, {fn(1)}},
         // Brightness at its top: nothing, and the flag stays clear.
         {103, -1, {}},
         {103, -1, {}},
         {108, -1, {map_shown(1, 3, 6, 0), camera("set_image_info", R"({"brightness":7})")}},
         {131, -1, {fn(2)}},
         {131, -1, {fn(3)}},
         {103, -1, {map_shown(1, 0, 7, 0), ptz(20)}},
         {103, -1, {map_shown(0, 0, 7, 0), ptz(24)}},
         {131, -1, {fn(0)}},
         // Left then right: the right zooms wide and clears the left.
         {105, -1, {map_shown(1, 0, 8, 1), ptz(14)}},
         {106, -1, {map_shown(1, 0, 8, 0), ptz(16)}},
         {105, -1, {map_shown(1, 0, 8, 1), ptz(14)}},
         {130, -1, {map_shown(1, 3, 9, 1), R"(msg {"execute":1,"target":{"path":"video","group":"setinfo"},"group":"vo_freeze","freeze_flag":1})"}}});
    // Record and snapshot mode: the results are shown.
    run({{131, -1, {fn(1)}}, {131, -1, {fn(2)}}});
    task_status(1);
    // Status 1 makes 103 stop the recording, and the accepted reply brings warning 2.
    run({{103, -1, {kTaskList, task_switch(0), warning(2)}}});
    // A refusing reply has to replace the one from task_status, so that the photo ends in warning
    // 5.
    rec.reply = [](const Json &) { return Json{{"status", "00009"}}; };
    // The down flag is still set from the brightness step: one to clear it.
    run({{108, -1, {}}, {108, -1, {R"(msg {"execute":1,"target":{"path":"snap","group":"takephoto"},"num":1})", warning(5)}}});
    // Standby: only power on.
    fw->run_status = 0;
    run({{103, -1, {}}, {133, -1, {kPowerOn}}});
}

TEST_F(KeyMapsTest, FixedLensCameraTurnsArrowsAndStepsExposure) {
    start(17);
    set(DOC_CAMERA, [](Json &d) {
        // The bias and the gain limit start at their upper ends, so a step up repeats 3 and 16,
        // and a step down is visible as 15.
        d["exposure"]["mode"]["selected_id"] = 0;
        d["exposure"]["bias_enable"] = 1;
        d["exposure"]["bias"] = 3;
        d["exposure"]["gain_limit"] = 16;
    });
    // The second 106 gives nothing: two codes of one key make a single step.
    run({{106, -1, {map_shown(1, 3, 1, 1), camera("set_exposure_info", R"({"bias":3})")}},
         {106, -1, {}},
         {103, -1, {map_shown(1, 3, 4, 1), camera("set_exposure_info", R"({"gain_limit":16})")}}});
    // Revolve mode 3: 103 is handled as 108.
    ui_set_menu_revolve_mode(3);
    run({{103, -1, {map_shown(1, 3, 4, 0), camera("set_exposure_info", R"({"gain_limit":15})")}}});
    ui_set_osd_state(1);
    // The turn applies to the menu as well. 0x440A is the code that remote_plain_key gives as 106,
    // so 105 arrives as the opposite arrow.
    run({{105, -1, {cur_key(0x440A, 0)}}});
    ui_set_osd_state(0);
    fw->run_status = 0;
    run({{125, -1, {}}, {133, -1, {kPowerOn}}});
}

TEST_F(KeyMapsTest, ZoomCameraEventsAndCodes) {
    start(21);
    set(DOC_PTZ, [](Json &d) { d["focusmode"]["selected_id"] = 0; });
    // On this family's own keys mode 4 is the press and mode 3 the release: 115 starts with opid
    // 14 and stops with 18. For the IR remote, mode 4 is a release after a long hold.
    run({{115, 4, {map_shown(1, 0, 8, 1), ptz(14)}},
         {115, 3, {map_shown(0, 0, 8, 1), ptz(18)}},
         // Automatic focus: the press does nothing, the release goes manual.
         {105, 4, {}},
         {105, 3, {"focus mode 1", map_shown(0, 0, 7, 1), ptz(24)}},
         {105, 4, {map_shown(1, 0, 7, 1), ptz(22)}},
         {229, 3, {R"(msg {"execute":1,"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":29,"data":{"id":2}})"}},
         {393, 3, {"publish 1"}}});
    // The release of 105 left automatic focus, and the new mode must have been stored, not just
    // applied.
    EXPECT_EQ(saved("ptz_setup")["focusmode"]["selected_id"], 1);
    // Pause key without a task on the chosen storage freezes, then thaws.
    task_status(-1);
    run({{164, 3, {kTaskList, map_shown(1, 3, 9, 1), R"(msg {"execute":1,"target":{"path":"video","group":"setinfo"},"group":"vo_freeze","freeze_flag":1})"}}});
    // The frozen state is set by hand, and the next pause key reads it to choose flag 0 instead of
    // 1.
    fw->vo_freeze = 1;
    run({{364, 3, {kTaskList, map_shown(1, 3, 9, 0), R"(msg {"execute":1,"target":{"path":"video","group":"setinfo"},"group":"vo_freeze","freeze_flag":0})"}}});
    task_status(1);
    // With a task in status 1 the pause key acts on the recording and leaves the picture alone.
    run({{164, 3, {kTaskList, task_switch(2), warning(7)}}});
    // Revolve 0: code 103 is zoom wide, twice a stop.
    run({{103, -1, {map_shown(1, 0, 8, 0), ptz(16)}}, {103, -1, {map_shown(0, 0, 8, 0), ptz(18)}}});
    ui_set_osd_state(1);
    // An event keeps its direction, so 103 gives 0x4405. The code map turns it at revolve 0, so
    // the same 103 gives 0x440D, the code remote_plain_key knows as 108.
    run({{103, 3, {cur_key(0x4405, 2)}}, {303, 3, {}}, {103, -1, {cur_key(0x440D, 0)}}});
    // Standby: the long power key shuts products 1 and 29 down only.
    ui_set_osd_state(0);
    fw->run_status = 0;
    run({{316, 5, {}}, {116, 3, {kPowerOn}}});
    start(29);
    // The second start built a new framework, so standby has to be set again before the power key.
    fw->run_status = 0;
    run({{316, 5, {R"(msg {"execute":1,"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"Shutdown"})"}}});
}

// The message handler calls key_map_idle when its queue is empty and stamps last_key_time for each
// item it takes. 121 s without a key must read as inactive, a key just now as active.
TEST_F(KeyMapsTest, ZoomCameraKeyActivityFollowsTheLastKey) {
    start(1);
    auto word = [] {
        GlobalParams gp;
        global_params_image_init(&gp);
        global_params_get(&gp);
        return gp.activity.remote_control_active;
    };
    fw->last_key_time = long(wall_clock_now()) - 121;
    key_map_idle(*fw, st);
    EXPECT_EQ(word(), 0);
    fw->last_key_time = long(wall_clock_now());
    key_map_idle(*fw, st);
    EXPECT_EQ(word(), 1);
}

TEST_F(KeyMapsTest, RuggedEditionSwitches) {
    start(5);
    // With the beep off, the record switch gives its message alone; with it on, a buzzer or pwm
    // line comes first.
    product_config().key_beep = 0;
    const std::string rec_on =
        R"(msg {"target":{"path":"record","group":"setinfo"},"group":"record","opt":"set_task_enable","data":{"index":"usb1_0","enable":1}})";
    run({{202, -1, {rec_on}}, {200, -1, {}}, {208, -1, {}}});
    product_config().key_beep = 1;
    // Cutting the last three characters removes 1}} from the record text, and 0}} makes it the
    // message that switches the recording off.
    run({{204, -1, {"buzzer 200 1", "loopout 1"}}, {201, -1, {"pwm 200 1 5", rec_on.substr(0, rec_on.size() - 3) + "0}}"}}});
    EXPECT_EQ(es_distribution_ctx.audio_on.load(), 1);
    // 206 and 207 send nothing, so their effect is checked in the shared values below; after two
    // presses of 207 waypoint_request is still 1.
    run({{203, -1, {"buzzer 200 1", "loopout 0"}}, {206, -1, {}}, {207, -1, {}}, {207, -1, {}}});
    EXPECT_EQ(es_distribution_ctx.audio_on.load(), 0);
    EXPECT_EQ(product_config().waypoint_request.load(), 1);
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    EXPECT_EQ(gp.oil_pressure, 1);
    // The product configuration is not part of the fixture, so the request is taken back by hand.
    product_config().waypoint_request = 0;
}

TEST_F(KeyMapsTest, KeySnapshotMovesToAUsableStorage) {
    start(21);
    set(DOC_STORAGE, [](Json &d) { d["choose_storage_path"] = 0; });
    // Storage 0 is the chosen one but has status 0, and storage 1 has status 1, so the choice must
    // move from 0 to 1 before the photo.
    rec.storages = Json::array({{{"index", 0}, {"status", 0}}, {{"index", 1}, {"status", 1}}});
    rec.reply = [](const Json &) { return Json{{"status", "00000"}}; };
    EXPECT_EQ(key_snapshot(*fw), 0);
    EXPECT_EQ(rec.take(), (Lines{kSnapshot, warning(4)}));
    EXPECT_EQ(saved("storage_setup")["choose_storage_path"], 1);
    // The new choice must reach the shared parameters too, not just the saved document.
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    EXPECT_EQ(gp.current_storage, 1);
    // No usable one, or a refused reply: the choice stays, the photo is
    // still asked for.
    rec.storages = Json::array({{{"index", 1}, {"status", 0}}});
    rec.reply = [](const Json &) { return Json{{"status", "00001"}}; };
    key_snapshot(*fw);
    EXPECT_EQ(rec.take(), (Lines{kSnapshot, warning(5)}));
    // A reply without a status member counts as a refusal and brings the same warning 5.
    rec.reply = [](const Json &) { return Json{{"code", 1}}; };
    rec.storages = Json::array();
    key_snapshot(*fw);
    EXPECT_EQ(rec.take(), (Lines{kSnapshot, warning(5)}));
    EXPECT_EQ(saved("storage_setup")["choose_storage_path"], 1);
}

TEST_F(KeyMapsTest, RemotePtzClearsAnAeLockBeforeTheExposureReset) {
    start(20);
    set(DOC_CAMERA, [](Json &d) { d["ae_lock_status"] = 1; });
    // The lock is released first, then the notice is shown and the exposure values are reset in
    // one message.
    run({{150, 2,
          {"ae mode 0 0", map_shown(1, 3, 18, 0),
           R"(msg {"target":{"path":"camera","group":"setinfo"},"group":"camera","opt":"set_exposure_info","data":{"mode":{"selected_id":0},"bias":0,"backlight_enable":1,"metering":{"selected_id":0},"flicker":{"selected_id":0}},"execute":1})"}}});
    EXPECT_EQ(saved("camera_setup")["ae_lock_status"], 0);
    // Standby: only the power hold key reaches the translator.
    fw->run_status = 0;
    // 136 held with mode 2 is the key that wakes the device here, while 47 gives nothing.
    run({{47, 4, {}}, {136, 2, {kPowerOn}}});
}

// The IR remote's key events of the box and camera products.
TEST_F(KeyMapsTest, RemoteBoxKeysByWorkModeAndMenu) {
    // run calls the box handler directly, so the product's key event setting does not matter here.
    // From 97 the step of 5 is cut at 100.
    start(33, 1);
    set(DOC_AUDIO, [](Json &d) { d["ao_volume"] = 97; });
    run({{115, 3, {"player volume 100 0", kVolumePopup, "lcd volume 100"}},
         {305, 4, {gui_key(105)}},
         {303, 4, {}}},
        RemoteGroup::Box);
    EXPECT_EQ(saved("audio_setup")["ao_volume"], 100);
    fw->set_workmode_id(0);
    // A held arrow's release stops the pan it started, left and right too.
    run({{103, 1, {pan_tilt(0, 7)}},
         {103, 2, {}},
         {303, 4, {pan_tilt(0, 0)}},
         {305, 1, {pan_tilt(7, 0)}},
         {305, 4, {pan_tilt(0, 0)}},
         {306, 1, {pan_tilt(-7, 0)}},
         {306, 4, {pan_tilt(0, 0)}},
         {116, 3, {}}},
        RemoteGroup::Box);
    ui_set_osd_state(1);
    // Unlike the box's own buttons, the remote's 305 becomes 105 with the menu open in work mode 0
    // as well.
    run({{305, 4, {gui_key(105)}}, {103, 1, {}}, {103, 3, {gui_key(103)}}}, RemoteGroup::Box);
    // A menu state the box does not know drops every key.
    ui_set_osd_state(2);
    run({{103, 1, {}}, {115, 3, {}}, {316, 2, {}}}, RemoteGroup::Box);
    ui_set_osd_state(0);
    // The same 316 that menu state 2 dropped now powers off, which shows that the menu state was
    // what held it back.
    run({{316, 2, {map_shown(1, 3, 11, 0), kPowerOff}}}, RemoteGroup::Box);
}

TEST_F(KeyMapsTest, RemoteCameraKeys) {
    start(1);
    set(DOC_PTZ, [](Json &d) { d["focusmode"]["selected_id"] = 0; });
    // Opid 29 recalls a preset; the hold of the same number key below, 430 instead of 230, saves
    // with opid 26.
    const std::string preset1 =
        R"(msg {"execute":1,"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":29,"data":{"id":1}})";
    // RemoteRules adds 200 to a key that was held, so 303 with mode 4 is the release of 103 and
    // must stop the zoom it started.
    run({{103, 1, {map_shown(1, 0, 8, 1), ptz(14)}},
         {303, 4, {map_shown(0, 0, 8, 1), ptz(18)}},
         // Not in manual focus: the hold does nothing, the release goes manual.
         {105, 1, {}},
         {105, 3, {"focus mode 1", map_shown(0, 0, 7, 1), ptz(24)}},
         {305, 1, {map_shown(1, 0, 7, 1), ptz(22)}}},
        RemoteGroup::Camera);
    EXPECT_EQ(saved("ptz_setup")["focusmode"]["selected_id"], 1);
    run({{553, 2, {map_shown(1, 3, 19, 0), "focus mode 0"}}, {353, 2, {}}, {230, 3, {preset1}},
         {430, 2, {R"(msg {"execute":1,"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":26,"data":{"id":1}})"}}},
        RemoteGroup::Camera);
    // The long 553 goes back to automatic focus, so the stored mode returns from 1 to 0.
    EXPECT_EQ(saved("ptz_setup")["focusmode"]["selected_id"], 0);
    // Pause: a recording pauses, without a task the picture freezes.
    task_status(1);
    run({{164, 3, {kTaskList, task_switch(2), warning(7)}}}, RemoteGroup::Camera);
    task_status(-1);
    run({{364, 3, {kTaskList, map_shown(1, 3, 9, 1), R"(msg {"execute":1,"target":{"path":"video","group":"setinfo"},"group":"vo_freeze","freeze_flag":1})"}}},
        RemoteGroup::Camera);
    // The menu open: the arrows go to it, the zoom keys still zoom.
    ui_set_osd_state(1);
    run({{105, 3, {cur_key(0x4408, 1)}}, {305, 1, {}}, {115, 1, {map_shown(1, 0, 8, 1), ptz(14)}}, {353, 2, {}}},
        RemoteGroup::Camera);
    ui_set_osd_state(0);
    fw->run_status = 0;
    // In standby a short power press wakes the device. 316 with mode 5 is what RemoteRules queues
    // once the power key has been held for more than 4 s, and it shuts this product down.
    run({{103, 1, {}}, {116, 3, {kPowerOn}},
         {316, 5, {R"(msg {"execute":1,"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"Shutdown"})"}}},
        RemoteGroup::Camera);
}

} // namespace
