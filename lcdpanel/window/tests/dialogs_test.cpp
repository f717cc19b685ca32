// The list, slider and confirmation dialogs as the settings pages open
// them: the value each opens at, what a confirmation sends to vidcore
// (nothing when the device already has it), the count-down before a
// shutdown, and the gesture guide counted against vidcore's record over
// several runs.
#include "widget_rig.h"

#include "api_transport.h"
#include "http_com.h"
#include "overlaypages.h"
#include "settingsdialogs.h"
#include "settingspages.h"
#include "shortcutpages.h"
#include "uitextmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

namespace {

using lcd_shell::Rig;
using lcd_shell::waitUntil;
using Json = ui::FakeApi::Json;

// `data` is spliced in as raw JSON, so a text value must bring its own quotes: ok("{}") gives an
// empty object, and the malformed guide records further down rely on this to put an array or a
// quoted text in its place.
std::string ok(const std::string &data) { return R"({"rsp":"succeed","status":"00000","data":)" + data + "}"; }
const std::string kOk = R"({"rsp":"succeed","status":"00000"})";

// What the fake device reports (most list cases open at these).
struct Device {
    // Cases that pass {} open at these defaults, so the expected open values in the case tables
    // depend on them: brightness 60 and volume 40 are what the sliders start at, and "1080p50" is
    // the format found in the output list. Change a default together with those rows.
    int usb = 1, lowpower = 2, tallyMode = 1, tallyColor = 2;
    std::string format = "1080p50";
    int bright = 60, revolve = 1, sleep = 5, lock = 0;
    int ndi = 1;
    int aiType = 3, volume = 40;
    int present = 3;
    int fan = 1;
    // The index values match the storage ids that a choice sends, so they are not list positions:
    // there is no index 2, and id 3 sits behind list entry 1 on hardware 2 and entry 2 on hardware
    // 1.
    std::string storages = R"([{"index":0,"status":1},{"index":1,"status":1},{"index":3,"status":1}])";
    // With a max_count of 0 this record leaves no showing to use up, so the home guide does not
    // get in the way of tests that are about something else. The guide tests bring their own
    // record.
    std::string guide = R"({"force_show":0,"shown_counts":[0,0,0,0,0,0,0],"max_count":0})";
};

// Builds the fake's whole answer table: route, option, group, opt and body for each query. The
// audio answer is written out by hand because its payload sits under "all" instead of the "data"
// member that ok() makes. The last row accepts any setinfo request, so a test that wants a refusal
// or silence must put its own row ahead of the general ones.
std::vector<ui::FakeApi::Row> rowsFor(const Device &d) {
    const auto n = [](int v) { return std::to_string(v); };
    return {
        {"/dashboard", "getinfo", "get_dashboard_info", "",
         ok(R"({"system":{"run_status":1,"sys_attr":{"language_id":1}},"storage":{"present_storage_id":)" +
            n(d.present) + "}}")},
        {"/network", "getinfo", "all", "", ok("{}")},
        {"/system", "getinfo", "usb_otg", "get_usb_otg_id", ok(R"({"usb_otg_id":)" + n(d.usb) + "}")},
        {"/system", "getinfo", "syscontrol", "get_lowpower_info", ok(R"({"lowpower_mode":)" + n(d.lowpower) + "}")},
        {"/system", "getinfo", "tally_led", "get_tally_led_info",
         ok(R"({"switch":1,"mode_id":)" + n(d.tallyMode) + R"(,"color_id":)" + n(d.tallyColor) + "}")},
        {"/video", "getinfo", "hdmi", "get_output_info", ok(R"({"format":")" + d.format + R"(","audio_switch":0})")},
        {"/system", "getinfo", "lcd", "get_lcd_info",
         ok(R"({"lock_stat":)" + n(d.lock) + R"(,"lcd_bright":)" + n(d.bright) +
            R"(,"lcd_revolve_mode":{"select_id":)" +
            n(d.revolve) + R"(},"LCD_sleep":)" + n(d.sleep) + "}")},
        {"/video", "getinfo", "ndi", "get_ndi_info", ok(R"({"switch":0,"mode_id":)" + n(d.ndi) + "}")},
        {"/audio", "getinfo", "all", "",
         R"({"rsp":"succeed","status":"00000","all":{"switch":1,"ai_type":{"selected_id":)" + n(d.aiType) +
             R"(},"volume":)" + n(d.volume) + "}}"},
        {"/system", "getinfo", "fan", "get_fan_mode", ok(R"({"mode":)" + n(d.fan) + "}")},
        {"/storage", "getinfo", "storage_status", "", ok(d.storages)},
        {"/storage", "getinfo", "get_present_storage", "", ok(R"({"storage_id":)" + n(d.present) + "}")},
        {"/system", "getinfo", "lcd", "get_gesture_guide", ok(d.guide)},
        {"", "setinfo", "", "", kOk},
    };
}

// Every member of `part` is in `whole` with the same value (objects
// compared member by member).
bool contains(const Json &whole, const Json &part) {
    // Anything that is not an object, arrays included, has to be equal as a whole; the member-wise
    // rule applies to objects alone. Wanting {"data":{"mode_id":2}} is met by
    // {"data":{"mode_id":2,"color_id":2}}, because extra members in the request are ignored.
    if (!part.is_object())
        return whole == part;
    // Needed for an empty `part`: its loop runs zero times, so without this test an empty object
    // would also count as contained in a number or a text.
    if (!whole.is_object())
        return false;
    for (auto it = part.begin(); it != part.end(); ++it) {
        auto at = whole.find(it.key());
        if (at == whole.end() || !contains(*at, it.value()))
            return false;
    }
    return true;
}

// A request that vidcore would get for a setting.
struct Target {
    // All three are compared for equality, so an empty opt means that the request has an empty
    // opt, not that any will do. The body is the loose part: Json::object() accepts every request
    // whose body is an object, which is how the tests say "no such request at all".
    std::string route, group, opt;
    Json body; // members the body must hold
};

// The option must be "setinfo", so the poller's steady stream of queries to the same routes cannot
// satisfy a target.
bool matches(const ui::FakeApi::Request &r, const Target &t) {
    return r.path == t.route && r.option == "setinfo" && r.group == t.group && r.opt == t.opt &&
           contains(r.json(), t.body);
}

// The window and the results of its request queue.
class DialogRig : public Rig {
  public:
    // The poller reads each change of the device within a tenth of its
    // usual second.
    explicit DialogRig(int hardware = 1, const Device &d = {}) {
        // The pause is set through the class and so outlives this rig, which is why the destructor
        // puts the usual 1000 back.
        Http_com::setCyclePauseMs(100);
        // The hardware version is written to the setup before begin() starts the window, so a test
        // that needs another hardware needs another rig. Hardware 28 is stored as the text "28.0".
        root.edit("system_setup", [hardware](Json &doc) {
            doc["sys_attr"]["hardware_version"] = std::to_string(hardware) + ".0";
        });
        // The answers are in place before the window starts, so its first queries already find
        // this device.
        device(d);
    }

    ~DialogRig() {
        // Stopping has to happen in this body: the members of this class are destroyed before the
        // base destructor runs, and the connected lambda in begin() still appends to `results`
        // through `this`.
        stop();
        Http_com::setCyclePauseMs(1000);
    }

    // Call once per rig, after any change to the setup and before the pages are used. False means
    // that the window did not start, and then nothing is connected either.
    bool begin() {
        if (!start())
            return false;
        // The window is the context object, so the lambda runs in the window's thread and the
        // connection ends with it. `results` is therefore filled and read in one thread and needs
        // no lock.
        QObject::connect(w->requestQueue(), &Http_com_set::resultReady, w.get(),
                         [this](QString const &text) { results.push_back(text); });
        return true;
    }

    // The device's answers change (only when they differ: the poller then
    // needs a cycle to read them).
    void device(const Device &d) {
        // The key is the bodies of all rows joined together, so two devices with the same answers
        // give the same key and the table is left alone. It starts empty, which makes the call
        // from the constructor set the rows in every case.
        std::string key;
        for (const auto &r : rowsFor(d))
            key += r.body;
        if (key != deviceKey)
            api.set_rows(rowsFor(d));
        deviceKey = key;
    }
    // The bodies last handed over by device(). Rows given straight to api.set_rows() do not touch
    // it, so a later device() call with the same values leaves such rows in force.
    std::string deviceKey;

    // The poller has read every value of `d` the dialogs open at (the list
    // dialog's page asks for all of them; only mains hardware has a
    // low-power mode).
    bool read(const Device &d, int hardware) {
        // A rig serves several cases in a row, and a dialog opened too early would start at the
        // value of the case before. The lock, fan mode, storage list and guide record are not part
        // of this wait.
        w->appManager()->poller()->setCurrentPage(31);
        return waitUntil([&] {
            // One snapshot is taken per attempt, so all the comparisons look at the same state and
            // not at values from two different cycles.
            const DeviceState s = state();
            return s.usbOtgId == d.usb && (hardware == 2 || s.lowpowerMode == d.lowpower) &&
                   s.tallyLedModeId == d.tallyMode && s.tallyLedColorId == d.tallyColor &&
                   s.hdmiOutputFormat == d.format && s.lcdRevolveMode == d.revolve && s.ndiModeId == d.ndi &&
                   s.audioInputType == d.aiType && s.audioVolume == d.volume && s.presentStorageId == d.present &&
                   s.lcdBright == d.bright && s.lcdSleep == d.sleep;
        });
    }

    DeviceState state() const { return w->appManager()->poller()->snapshot(); }

    // Gives null when the page at this index is of another class, so a wrong index in a case table
    // shows up as a null page and not as a wrongly typed one.
    template <class Page> Page *page(int index) const { return qobject_cast<Page *>(w->pageAt(index)); }

    // The number of requests recorded so far, used as a start index. Take it just before the
    // action under test: requests of earlier cases then lie below it and cannot match.
    int seq() const { return static_cast<int>(api.requests().size()); }

    // The first request from `from` on that matches, waited for.
    bool waitRequest(const Target &t, int from, int timeout_ms = 10000) {
        return waitUntil(
            [&] {
                // Works on a copy taken anew at each attempt, since the fake goes on recording
                // while the test waits. Each attempt scans again from `from`, so the timing of the
                // request does not matter.
                const auto all = api.requests();
                for (size_t i = static_cast<size_t>(from); i < all.size(); ++i)
                    if (matches(all[i], t))
                        return true;
                return false;
            },
            timeout_ms);
    }

    // Nothing that matches `t` reached vidcore from `from` on: a request
    // queued behind whatever the window queued has come back.
    bool nothingQueued(const Target &t, int from) {
        // Absence cannot be waited for, so a harmless request is queued as a marker. The queue
        // works in order: once the marker has reached vidcore, anything queued earlier has reached
        // it too. The marker's own answer comes back later under code 9 and can raise a card over
        // the page.
        w->requestQueue()->enqueue({{"http_type", 9}, {"data", {{"newstate", 1}}}});
        const Target barrier{"/stream", "set_srt_local_switch", "", Json::object()};
        // A marker that never arrives proves nothing about the target, so the check fails instead
        // of passing by default.
        if (!waitRequest(barrier, from))
            return false;
        const auto all = api.requests();
        // The scan ends at the first marker after `from`; a target found before it is the failure.
        // Use a fresh `from` for each call, because the marker of an earlier call inside the range
        // would end the scan too soon.
        for (size_t i = static_cast<size_t>(from); i < all.size(); ++i) {
            if (matches(all[i], barrier))
                return true;
            if (matches(all[i], t))
                return false;
        }
        return true;
    }

    // The result text of code `code` that came back, parsed; empty when
    // none yet.
    QJsonObject result(int code) const {
        // Returns the oldest match, so clear `results` before waiting for the same code a second
        // time. The default of -1 keeps a text without a numeric http_type, or one that is not
        // JSON, from passing as code 0.
        for (const QString &text : results) {
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            if (o.value("http_type").toInt(-1) == code)
                return o;
        }
        return {};
    }

    // The raw result texts in the order they arrived, from all requests of the window, the marker
    // of nothingQueued() included.
    QStringList results;
};

// ---- list dialogs --------------------------------------------------------

struct EditCase {
    // One row of the list dialog table: how to reach the dialog, what it must open with, which row
    // is confirmed and what vidcore must then receive. An openValue of -1 marks a list that finds
    // its current row by text, as the output formats do.
    const char *name;
    int hardware;
    Device device;
    int fromPage;                                // the page whose button opens it
    std::function<bool(const DeviceState &)> ready; // the poller holds the value
    std::function<void(DialogRig &)> open;
    int type, returnPage, openValue;
    int choose;     // the list row confirmed
    bool queued;    // false: the device has it already
    int code;       // the request code echoed with the row
    Target target;
};

// Starts from the default device and changes the named fields, so a case states just the values it
// depends on.
Device with(std::function<void(Device &)> f) {
    Device d;
    f(d);
    return d;
}

// Emits the page's own signal in place of a click on its button, so the case does not depend on
// the page's layout. The page is looked up when the function runs, which lets the tables be built
// before any window exists.
template <class Page, class Signal> std::function<void(DialogRig &)> press(int index, Signal signal) {
    return [index, signal](DialogRig &r) { emit(r.page<Page>(index)->*signal)(); };
}

// Unchanged cases mostly name an empty body, so a request with any content at all would fail them.
// The two tally cases expect both ids in the request: choosing light 3 while mode 1 is set must
// send mode_id 1 along with color_id 3, or one setting would disturb the other.
std::vector<EditCase> editCases() {
    // For the language and theme cases, which have no polled value of their own to wait for.
    const auto any = [](const DeviceState &) { return true; };
    // A list row is not always the id that is sent. Audio source 5 is row 1 on hardware 2, row 2
    // on hardware 28 and row 3 on hardware 1. NDI modes 1 and 3 are rows 0 and 2. The paired cases
    // check both directions: the row a given id opens at, and the id a given row sends.
    return {
        {"language unchanged", 1, {}, 8, any,
         press<SystemSettingsPage1Widget>(8, &SystemSettingsPage1Widget::languageClicked),
         0, 8, 1, 1, false, 23, {"/system", "sys_attr", "set_sys_attr_info", Json::object()}},
        {"language", 1, {}, 8, any, press<SystemSettingsPage1Widget>(8, &SystemSettingsPage1Widget::languageClicked),
         0, 8, 1, 2, true, 23, {"/system", "sys_attr", "set_sys_attr_info", {{"data", {{"language_id", 2}}}}}},
        {"theme queued even when it is the current one", 1, {}, 8, any,
         press<SystemSettingsPage1Widget>(8, &SystemSettingsPage1Widget::themeClicked), 1, 8, 0, 0, true, 24,
         {"/system", "lcd", "set_lcd_theme", {{"data", {{"lcd_theme_id", 0}}}}}},
        {"theme blue", 1, {}, 8, any, press<SystemSettingsPage1Widget>(8, &SystemSettingsPage1Widget::themeClicked), 1,
         8, 0, 1, true, 24, {"/system", "lcd", "set_lcd_theme", {{"data", {{"lcd_theme_id", 1}}}}}},
        {"usb mode", 1, with([](Device &d) { d.usb = 1; }), 8, [](const DeviceState &s) { return s.usbOtgId == 1; },
         press<SystemSettingsPage1Widget>(8, &SystemSettingsPage1Widget::usbModeClicked), 4, 8, 1, 0, true, 27,
         {"/system", "usb_otg", "set_usb_otg_id", {{"data", {{"usb_otg_id", 0}}}}}},
        {"low-power mode unchanged", 1, with([](Device &d) { d.lowpower = 2; }), 9,
         [](const DeviceState &s) { return s.lowpowerMode == 2; },
         press<SystemSettingsPage2Widget>(9, &SystemSettingsPage2Widget::lowpowermodeClicked), 14, 9, 2, 2, false, 90,
         {"/system", "syscontrol", "set_lowpower_info", Json::object()}},
        {"lcd rotation", 1, with([](Device &d) { d.revolve = 1; }), 16,
         [](const DeviceState &s) { return s.lcdRevolveMode == 1; },
         press<CameraSettingsPage1Widget>(16, &CameraSettingsPage1Widget::lcdFilpClicked), 6, 16, 1, 2, true, 4,
         {"/system", "lcd", "set_lcd_info", {{"data", {{"lcd_revolve_mode", {{"select_id", 2}}}}}}}},
        {"tally mode keeps the light", 1, with([](Device &d) { d.tallyMode = 1, d.tallyColor = 2; }), 18,
         [](const DeviceState &s) { return s.tallyLedModeId == 1 && s.tallyLedColorId == 2; },
         press<CameraSettingsPage3Widget>(18, &CameraSettingsPage3Widget::tallyModeClicked), 8, 18, 1, 2, true, 29,
         {"/system", "tally_led", "set_tally_led_info", {{"data", {{"mode_id", 2}, {"color_id", 2}}}}}},
        {"tally light keeps the mode", 1, with([](Device &d) { d.tallyMode = 1, d.tallyColor = 2; }), 18,
         [](const DeviceState &s) { return s.tallyLedModeId == 1 && s.tallyLedColorId == 2; },
         press<CameraSettingsPage3Widget>(18, &CameraSettingsPage3Widget::tallyLightClicked), 9, 18, 2, 3, true, 29,
         {"/system", "tally_led", "set_tally_led_info", {{"data", {{"mode_id", 1}, {"color_id", 3}}}}}},
        {"output format unchanged", 1, {}, 19, [](const DeviceState &s) { return s.hdmiOutputFormat == "1080p50"; },
         press<VideoSettingsPage1Widget>(19, &VideoSettingsPage1Widget::voFormatClicked), 10, 19, -1, 5, false, 30,
         {"/video", "hdmi", "set_output_info", {{"data", {{"format", "1080p50"}}}}}},
        {"output format", 1, {}, 19, [](const DeviceState &s) { return s.hdmiOutputFormat == "1080p50"; },
         press<VideoSettingsPage1Widget>(19, &VideoSettingsPage1Widget::voFormatClicked), 10, 19, -1, 3, true, 30,
         {"/video", "hdmi", "set_output_info", {{"data", {{"format", "1080p60"}}}}}},
        {"audio source, hardware 2", 2, with([](Device &d) { d.aiType = 5; }), 21,
         [](const DeviceState &s) { return s.audioInputType == 5; },
         press<Audio_settings_page_widget>(21, &Audio_settings_page_widget::encSourceClicked), 11, 21, 1, 0, true, 32,
         {"/audio", "audio", "", {{"audio", {{"ai_type", {{"selected_id", 0}}}}}}}},
        {"audio source, hardware 28: entry 2 is source 5", 28, with([](Device &d) { d.aiType = 5; }), 21,
         [](const DeviceState &s) { return s.audioInputType == 5; },
         press<Audio_settings_page_widget>(21, &Audio_settings_page_widget::encSourceClicked), 11, 21, 2, 2, false, 32,
         {"/audio", "audio", "", Json::object()}},
        {"audio source, hardware 28: entry 2 sends 5", 28, with([](Device &d) { d.aiType = 3; }), 21,
         [](const DeviceState &s) { return s.audioInputType == 3; },
         press<Audio_settings_page_widget>(21, &Audio_settings_page_widget::encSourceClicked), 11, 21, 1, 2, true, 32,
         {"/audio", "audio", "", {{"audio", {{"ai_type", {{"selected_id", 5}}}}}}}},
        {"audio source, other hardware", 1, with([](Device &d) { d.aiType = 3; }), 21,
         [](const DeviceState &s) { return s.audioInputType == 3; },
         press<Audio_settings_page_widget>(21, &Audio_settings_page_widget::encSourceClicked), 11, 21, 2, 3, true, 32,
         {"/audio", "audio", "", {{"audio", {{"ai_type", {{"selected_id", 5}}}}}}}},
        {"storage, hardware 2: NAS is entry 1", 2, with([](Device &d) { d.present = 0; }), 22,
         [](const DeviceState &s) { return s.presentStorageId == 0; },
         press<MediaSettingsPage1Widget>(22, &MediaSettingsPage1Widget::diskSelectClicked), 13, 22, 0, 1, true, 33,
         {"/storage", "choose_storage_path", "", {{"data", {{"storage_id", 3}}}}}},
        {"storage, hardware 2: current NAS", 2, with([](Device &d) { d.present = 3; }), 22,
         [](const DeviceState &s) { return s.presentStorageId == 3; },
         press<MediaSettingsPage1Widget>(22, &MediaSettingsPage1Widget::diskSelectClicked), 13, 22, 1, 1, false, 33,
         {"/storage", "choose_storage_path", "", Json::object()}},
        {"storage, other hardware, from the record shortcut", 1, with([](Device &d) { d.present = 3; }), 25,
         [](const DeviceState &s) { return s.presentStorageId == 3; },
         press<EncoderShortcutPage1Widget>(25, &EncoderShortcutPage1Widget::diskSelectClicked), 13, 25, 2, 1, true, 33,
         {"/storage", "choose_storage_path", "", {{"data", {{"storage_id", 1}}}}}},
        {"ndi quality entry 2 sends mode 3", 1, with([](Device &d) { d.ndi = 1; }), 23,
         [](const DeviceState &s) { return s.ndiModeId == 1; },
         press<MediaSettingsPage2Widget>(23, &MediaSettingsPage2Widget::ndiQualityClicked), 12, 23, 0, 2, true, 34,
         {"/video", "ndi", "set_ndi_info", {{"data", {{"mode_id", 3}}}}}},
        {"ndi quality unchanged", 1, with([](Device &d) { d.ndi = 3; }), 23,
         [](const DeviceState &s) { return s.ndiModeId == 3; },
         press<MediaSettingsPage2Widget>(23, &MediaSettingsPage2Widget::ndiQualityClicked), 12, 23, 2, 2, false, 34,
         {"/video", "ndi", "set_ndi_info", Json::object()}},
    };
}

// Steps the open list to `row` with its arrows and taps the option.
void chooseRow(GeneralEditPageWidget *edit, int row) {
    // The check on the size also covers an empty list, where the modulo below would divide by
    // zero. ASSERT leaves just this helper, so the calling test runs on after a failure here.
    const int n = edit->options.size();
    ASSERT_GT(n, row);
    // Counts the steps to the right with wrap-around. In a list of 4 at row 3, going to row 1
    // gives (1 - 3) % 4 = -2, then +4 = 2 steps: 3 to 0 to 1. Adding n is needed because % keeps
    // the sign of a negative difference.
    const int steps = ((row - edit->currentIndex) % n + n) % n;
    for (int i = 0; i < steps; ++i)
        edit->rightArrowButton->click();
    // Checked before the tap, so that a list that stepped differently ends here and does not
    // confirm some other row.
    ASSERT_EQ(edit->currentIndex, row);
    edit->optionButton->click();
}

TEST(LcdShellDialogs, ListDialogsOpenAtTheDeviceValueAndSendOnlyAChange) {
    ui::fail_on_message(lcd_shell::kMissingText);
    const std::vector<EditCase> cases = editCases();
    // The hardware is fixed when the rig is built, so the cases are grouped by it and each group
    // shares one window. Because of that sharing, every case has to clear the overlay and the
    // results it leaves behind.
    for (int hardware : {1, 2, 28}) {
        DialogRig rig(hardware);
        ASSERT_TRUE(rig.begin());
        Widget *w = rig.window();
        auto *edit = rig.page<GeneralEditPageWidget>(31);
        ASSERT_NE(edit, nullptr);
        for (const EditCase &c : cases) {
            if (c.hardware != hardware)
                continue;
            SCOPED_TRACE(c.name);
            // The order matters: change the device, wait until the poller has read it, go to the
            // opening page, and open the dialog last, since its start value comes from what the
            // poller holds at that moment.
            rig.device(c.device);
            ASSERT_TRUE(rig.read(c.device, hardware));
            w->navigateTo(c.fromPage);
            ASSERT_TRUE(rig.waitPage(c.fromPage));
            ASSERT_TRUE(waitUntil([&] { return c.ready(rig.state()); }));
            c.open(rig);
            ASSERT_TRUE(rig.waitPage(31));
            EXPECT_EQ(w->editModeVm.type, c.type);
            EXPECT_EQ(w->editModeVm.value, c.openValue);
            EXPECT_EQ(w->editModeVm.hardwareType, hardware);
            EXPECT_EQ(w->dialogReturnPage, c.returnPage);
            // The page shows the device's row as the current one.
            ASSERT_TRUE(waitUntil([&] { return edit->editType == c.type && edit->returnPage == c.returnPage; }));
            // For lists opened by index the view model's value is the row itself. The output
            // formats carry -1 there, and the page has to find the row whose text equals the
            // device's format.
            if (c.openValue >= 0) {
                EXPECT_EQ(edit->actualIndex, c.openValue);
            } else {
                // The output formats open on the format in force, found by its text.
                const QString format = QString::fromStdString(rig.state().hdmiOutputFormat);
                // Stops the test before options.at() is called with a negative index when the
                // format is not in the list.
                ASSERT_GE(edit->actualIndex, 0) << format.toStdString();
                EXPECT_EQ(edit->options.at(edit->actualIndex), format);
                EXPECT_EQ(edit->currentIndex, edit->actualIndex);
            }
            ui::shot(w, std::string("list dialog: ") + c.name);

            // Clears any card left by the case before, so the state read after the tap (1 for a
            // queued request, 0 for none) comes from this choice.
            w->finishOperationOverlay();
            const int from = rig.seq();
            chooseRow(edit, c.choose);
            if (c.queued) {
                // The state is read directly after the tap, with no wait: the busy card must go up
                // in the click itself, before vidcore has answered.
                EXPECT_EQ(w->operationStateValue(), 1);
                EXPECT_TRUE(rig.waitRequest(c.target, from));
                ASSERT_TRUE(waitUntil([&] { return !rig.result(c.code).isEmpty(); }));
                // The echo is the list row and not the id sent to the device. On hardware 28,
                // confirming row 2 sends selected_id 5, yet new_index_edit comes back as 2.
                EXPECT_EQ(rig.result(c.code).value("new_index_edit").toInt(-1), c.choose);
            } else {
                EXPECT_EQ(w->operationStateValue(), 0);
                EXPECT_TRUE(rig.nothingQueued(c.target, from));
            }
            // The dialog stays open until the user leaves it.
            EXPECT_EQ(w->currentPageIndex(), 31);
            // Neighbouring cases share request codes, such as 24 for both theme cases. A result
            // left here would satisfy the next wait at once and be compared with the wrong row.
            rig.results.clear();
        }
    }
}

TEST(LcdShellDialogs, AStorageThatCannotRecordIsRefusedWithItsReason) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Device d;
    // The current storage must be neither of the two refused ones: choosing the storage already in
    // use counts as no change and would not lead to a refusal.
    d.present = 0;
    // Entry 1 of the list is index 1, here with status 0, and is refused as unmounted; entry 2 is
    // index 3, here with status 2, and is refused as full.
    d.storages = R"([{"index":0,"status":1},{"index":1,"status":0},{"index":3,"status":2}])";
    DialogRig rig(1, d);
    ASSERT_TRUE(rig.begin());
    Widget *w = rig.window();
    auto *edit = rig.page<GeneralEditPageWidget>(31);
    // The empty body makes this match a storage choice for any id, so a request for the wrong
    // storage would be caught too.
    const Target any{"/storage", "choose_storage_path", "", Json::object()};
    struct Row {
        int entry;
        const char *key;
    };
    for (const Row &r : {Row{1, "disk_status.disk_unmounted"}, Row{2, "disk_status.disk_full"}}) {
        SCOPED_TRACE(r.key);
        w->navigateTo(22);
        ASSERT_TRUE(rig.waitPage(22));
        emit rig.page<MediaSettingsPage1Widget>(22)->diskSelectClicked();
        ASSERT_TRUE(rig.waitPage(31));
        ASSERT_TRUE(waitUntil([&] { return edit->editType == 13; }));
        const int from = rig.seq();
        chooseRow(edit, r.entry);
        // The refusal is on screen at once; the overlay hides itself after a
        // short while, so it is looked at before the queue is drained.
        ASSERT_EQ(w->operationStateValue(), 3);
        // The expected text is fetched from the text manager by key, so the check holds in
        // whatever language the window runs.
        EXPECT_EQ(w->operationTextLabel()->text(), w->textManager()->text(r.key));
        ui::shot(w, r.key);
        EXPECT_TRUE(rig.nothingQueued(any, from));
        // Takes the refusal off before the next row, whose own state 3 would otherwise be
        // indistinguishable from this one.
        w->finishOperationOverlay();
    }
}

TEST(LcdShellDialogs, AnInvalidThemeOrUnknownListTypeQueuesNothing) {
    DialogRig rig;
    ASSERT_TRUE(rig.begin());
    Widget *w = rig.window();
    const int from = rig.seq();
    // Called directly on the window, without going through the list page. Type 1 is the theme
    // list, where rows 0 and 1 are accepted; 2 is refused with the error state 3 and the text for
    // an invalid parameter.
    w->onEditModeConfirmed(1, 2);
    EXPECT_EQ(w->operationStateValue(), 3);
    EXPECT_EQ(w->operationTextLabel()->text(), w->textManager()->text("point_info.invalid_param"));
    w->finishOperationOverlay();
    // Neither type belongs to a dialog of the case table. In contrast to the bad theme they are
    // passed over silently, and the overlay is cleared first so that the 0 below shows it.
    w->onEditModeConfirmed(7, 0);
    w->onEditModeConfirmed(99, 0);
    EXPECT_EQ(w->operationStateValue(), 0);
    EXPECT_TRUE(rig.nothingQueued({"/system", "lcd", "set_lcd_theme", Json::object()}, from));
}

// The device's answers the window waits for on its own thread (the fan
// mode, the storage state, the guide record) end at the short time-out of
// that thread, whatever the queue's worker would wait.
TEST(LcdShellDialogs, ASilentDeviceHoldsTheWindowOnlyForTheShortTimeOut) {
    DialogRig rig;
    ASSERT_TRUE(rig.begin());
    Widget *w = rig.window();
    // Short waits for the window's thread, even when it named itself a
    // worker; both undone at the end, whatever the test's outcome.
    struct Waits {
        // Filled by its initializer before the constructor body runs, so it holds the values from
        // before the change. `waits` is declared after the rig and is destroyed first, which means
        // the rig already stops under the normal time-outs.
        ApiTimeouts kept = api_timeouts();
        Waits() {
            ApiTimeouts t = kept;
            t.gui_io_ms = 200;
            // Ten minutes, far beyond the limit checked at the end of the test. If the window's
            // thread took the worker's time-out because of the class set below, a single silent
            // answer would be enough to break that limit.
            t.worker_io_ms = 600000;
            api_set_timeouts(t);
            api_set_thread_class(ApiThread::kWorker);
        }
        ~Waits() {
            api_set_thread_class(ApiThread::kGui);
            api_set_timeouts(kept);
        }
    } waits;
    // Only the three queries that the window waits for are silent. They come first so that they
    // win over the normal rows for the same queries, while everything else is still answered and
    // the pages keep working.
    std::vector<ui::FakeApi::Row> rows = {
        {"/storage", "getinfo", "storage_status", "", "", ui::FakeApi::kSilence},
        {"/system", "getinfo", "fan", "get_fan_mode", "", ui::FakeApi::kSilence},
        {"/system", "getinfo", "lcd", "get_gesture_guide", "", ui::FakeApi::kSilence},
    };
    for (const auto &r : rowsFor({}))
        rows.push_back(r);
    // Done after begin(), so the window starts against a device that answers and the silence
    // applies to the steps below.
    rig.api.set_rows(rows);

    QElapsedTimer clock;
    clock.start();
    w->navigateTo(22);
    ASSERT_TRUE(rig.waitPage(22));
    emit rig.page<MediaSettingsPage1Widget>(22)->diskSelectClicked();
    ASSERT_TRUE(rig.waitPage(31));
    // Row 1 differs from the current storage, so its state has to be asked for. No answer is
    // treated as a storage that cannot be used: the choice is refused with the general error text.
    chooseRow(rig.page<GeneralEditPageWidget>(31), 1);
    EXPECT_EQ(w->operationStateValue(), 3);
    EXPECT_EQ(w->operationTextLabel()->text(), w->textManager()->text("disk_status.disk_other_error"));
    w->finishOperationOverlay();

    // A fan mode that cannot be read counts as 0: index 1 is that mode.
    const int from = rig.seq();
    w->onEditModeConfirmed(3, 1);
    EXPECT_EQ(w->operationStateValue(), 0);
    // Index 2 is not the mode assumed after the failed read, so it counts as a change and is
    // queued, although the real mode was never learned.
    w->onEditModeConfirmed(3, 2);
    EXPECT_EQ(w->operationStateValue(), 1);
    EXPECT_TRUE(rig.waitRequest({"/system", "fan", "set_fan_mode", {{"data", {{"mode", 2}}}}}, from));

    // The guide with id 0 may have been dealt with when the window started, and a handled id is
    // not asked for again. Clearing the set forces a new query, which then meets the silent row.
    w->handledGuides.clear();
    w->finishOperationOverlay();
    w->showGestureGuide(3, true);
    // A query without an answer must not mark the guide as handled, so that a later visit can ask
    // again.
    EXPECT_FALSE(w->handledGuides.contains(0));
    // A few waits of 200 ms stay far below this minute; one wait at the worker's 600000 ms could
    // not.
    EXPECT_LT(clock.elapsed(), 60000);
}

// ---- slider dialogs ----------------------------------------------------

struct SliderCase {
    // Like EditCase, but `commit` is the value itself and not a list row. There is no hardware
    // field because all sliders run on the default hardware.
    const char *name;
    Device device;
    int fromPage;
    std::function<bool(const DeviceState &)> ready;
    std::function<void(DialogRig &)> open;
    int type, returnPage, openValue;
    int commit;
    bool queued;
    Target target;
};

TEST(LcdShellDialogs, SlidersOpenAtTheDeviceValueAndSendOnlyAChange) {
    ui::fail_on_message(lcd_shell::kMissingText);
    const auto sleepIs = [](int m) { return [m](const DeviceState &s) { return s.lcdSleep == m; }; };
    const auto sleepSlider = press<CameraSettingsPage2Widget>(17, &CameraSettingsPage2Widget::lcdSleepClicked);
    // Brightness and sleep time travel in the same request, so for an unchanged slider any
    // set_lcd_info counts as a failure, whichever member it carries.
    const Target anyLcd{"/system", "lcd", "set_lcd_info", Json::object()};
    // Sleep times 0 and 45 both open at 5, while 20 opens as it is. What counts as a change is
    // measured from the opened value: with the device at 0, committing the 5 on display sends
    // nothing, whereas with the device at 45 committing 12 is sent.
    const std::vector<SliderCase> cases = {
        {"lcd brightness unchanged", {}, 16, [](const DeviceState &s) { return s.lcdBright == 60; },
         press<CameraSettingsPage1Widget>(16, &CameraSettingsPage1Widget::lcdBrightnessClicked), 0, 16, 60, 60, false,
         anyLcd},
        {"lcd brightness", {}, 16, [](const DeviceState &s) { return s.lcdBright == 60; },
         press<CameraSettingsPage1Widget>(16, &CameraSettingsPage1Widget::lcdBrightnessClicked), 0, 16, 60, 90, true,
         {"/system", "lcd", "set_lcd_info", {{"data", {{"lcd_bright", 90}}}}}},
        {"encode volume", {}, 21, [](const DeviceState &s) { return s.audioVolume == 40; },
         press<Audio_settings_page_widget>(21, &Audio_settings_page_widget::encVolumeClicked), 1, 21, 40, 70, true,
         {"/audio", "audio", "", {{"audio", {{"volume", 70}}}}}},
        {"lcd sleep 0 opens at 5", with([](Device &d) { d.sleep = 0; }), 17, sleepIs(0), sleepSlider, 3, 17, 5, 5,
         false, anyLcd},
        {"lcd sleep 45 opens at 5", with([](Device &d) { d.sleep = 45; }), 17, sleepIs(45), sleepSlider, 3, 17, 5, 12,
         true, {"/system", "lcd", "set_lcd_info", {{"data", {{"LCD_sleep", 12}}}}}},
        {"lcd sleep 20", with([](Device &d) { d.sleep = 20; }), 17, sleepIs(20), sleepSlider, 3, 17, 20, 20, false,
         anyLcd},
    };
    DialogRig rig;
    ASSERT_TRUE(rig.begin());
    Widget *w = rig.window();
    auto *slider = rig.page<GeneralSliderPageWidget>(32);
    ASSERT_NE(slider, nullptr);
    for (const SliderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so the device is changed while it runs and read() waits
        // until the poller has caught up.
        rig.device(c.device);
        ASSERT_TRUE(rig.read(c.device, 1));
        w->navigateTo(c.fromPage);
        ASSERT_TRUE(rig.waitPage(c.fromPage));
        ASSERT_TRUE(waitUntil([&] { return c.ready(rig.state()); }));
        c.open(rig);
        ASSERT_TRUE(rig.waitPage(32));
        EXPECT_EQ(w->sliderModeVm.type, c.type);
        EXPECT_EQ(w->sliderModeVm.value, c.openValue);
        EXPECT_EQ(w->dialogReturnPage, c.returnPage);
        // One page serves brightness, volume and sleep time, so both type and value are waited
        // for; the page may still hold those of the previous slider.
        ASSERT_TRUE(waitUntil([&] { return slider->sliderType == c.type && slider->value == c.openValue; }));
        ui::shot(w, std::string("slider: ") + c.name);
        w->finishOperationOverlay();
        const int from = rig.seq();
        // Commits the value directly on the page, without simulating a drag, so the test does not
        // depend on the slider's geometry or rounding.
        slider->commitValue(c.commit);
        EXPECT_EQ(w->operationStateValue(), c.queued ? 1 : 0);
        if (c.queued)
            EXPECT_TRUE(rig.waitRequest(c.target, from));
        else
            EXPECT_TRUE(rig.nothingQueued(c.target, from));
        // As with the lists, a commit leaves the dialog open; leaving it is up to the user.
        EXPECT_EQ(w->currentPageIndex(), 32);
    }
}

// ---- confirmations and the count-down -------------------------------------

TEST(LcdShellDialogs, ShutdownCountsDownBeforeItIsSent) {
    ui::fail_on_message(lcd_shell::kMissingText);
    // Hardware 2 is needed here: on hardware 1 the same signal of page 10 opens the reset
    // confirmation (type 2) in place of the shutdown one (type 3).
    DialogRig rig(2);
    ASSERT_TRUE(rig.begin());
    Widget *w = rig.window();
    w->navigateTo(10);
    ASSERT_TRUE(rig.waitPage(10));
    emit rig.page<SystemSettingsPage3Widget>(10)->shutdownClicked();
    ASSERT_TRUE(rig.waitPage(33));
    EXPECT_EQ(w->confirmDialogVm.type, 3);
    ui::shot(w, "shutdown confirmation");
    const int from = rig.seq();
    const Target shutdown{"/system", "syscontrol", "Shutdown", Json::object()};
    // Confirming leads to the count-down page and must not send anything yet. The range for the
    // check starts before this click, so a shutdown sent straight from the button would be found.
    rig.page<GeneralConfirmPageWidget>(33)->confirmButton->click();
    ASSERT_TRUE(rig.waitPage(36));
    ui::shot(w, "count-down");
    EXPECT_TRUE(rig.nothingQueued(shutdown, from));
    // The check's own request has shown its answer; the card goes.
    ASSERT_TRUE(waitUntil([&] { return !rig.result(9).isEmpty(); }));
    w->finishOperationOverlay();

    auto *countDown = rig.page<CountDownWidget>(36);
    // Finds the widget's one-second timer, so that the ticks can be fired by hand and the test
    // need not sit through the count-down.
    QTimer *tick = ui::timer(countDown, 1000);
    ASSERT_NE(tick, nullptr);
    bool ended = false;
    QObject::connect(countDown, &CountDownWidget::confirmed, w, [&] { ended = true; });
    // Ten ticks are the upper limit. The loop stops as soon as the count-down reports its end,
    // because the real timer may have ticked during the waits above and fewer may be left.
    for (int i = 0; i < 10 && !ended; ++i)
        ui::fire(tick);
    ASSERT_TRUE(ended);
    // The same start index still works, as the earlier check has shown that no shutdown lies
    // between it and the end of the count-down.
    EXPECT_TRUE(rig.waitRequest(shutdown, from));
    EXPECT_FALSE(w->dialogOpen);
    // The accepted shutdown leaves the count-down page alone, with no
    // "Succeeded" card over it.
    ASSERT_TRUE(waitUntil([&] { return !rig.result(41).isEmpty(); }));
    // The rig and the window both listen to the same result. Seeing it in `results` does not prove
    // that the window is done with it, so pending events are run before the test checks that
    // nothing changed.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->currentPageIndex(), 36);
    EXPECT_EQ(w->operationStateValue(), 0) << rig.results.join(" ").toStdString();
    ui::shot(w, "shutting down");

    // A refused one says so.
    rig.results.clear();
    // This replaces the whole table, queries included. The refusing row stands before the general
    // one, which would otherwise accept the shutdown.
    rig.api.set_rows({{"/system", "setinfo", "syscontrol", "Shutdown", R"({"rsp":"failed","status":"00001"})"},
                      {"", "setinfo", "", "", kOk}});
    // Emits the end of the count-down directly, with the shutdown's dialog type 3, to get a second
    // request without counting again.
    emit countDown->confirmed(3);
    ASSERT_TRUE(waitUntil([&] { return !rig.result(41).isEmpty(); }));
    // A separate wait from the one for the result, since the card may go up after the rig has
    // stored the text.
    ASSERT_TRUE(waitUntil([&] { return w->operationStateValue() == 3; }));
    ui::shot(w, "shutdown refused");
}

TEST(LcdShellDialogs, ConfirmationsSendTheirAction) {
    ui::fail_on_message(lcd_shell::kMissingText);
    struct Case {
        const char *name;
        int fromPage;
        std::function<void(DialogRig &)> open;
        int type, returnPage;
        Target target;
        int pageAfter; // -1: the confirmation stays shown
    };
    // The first reset case uses the shutdown signal of page 10: on the default hardware it opens
    // the reset dialog, while the shutdown test gets type 3 from it on hardware 2. The low-power
    // row is the one that leaves the confirmation after sending.
    const std::vector<Case> cases = {
        {"standby", 10, press<SystemSettingsPage3Widget>(10, &SystemSettingsPage3Widget::standbyClicked), 4, 10,
         {"/system", "syscontrol", "power_off", Json::object()}, -1},
        {"restart", 10, press<SystemSettingsPage3Widget>(10, &SystemSettingsPage3Widget::rebootClicked), 1, 10,
         {"/system", "syscontrol", "set_reboot_info", Json::object()}, -1},
        {"reset on mains hardware", 10,
         press<SystemSettingsPage3Widget>(10, &SystemSettingsPage3Widget::shutdownClicked),
         2, 10, {"/system", "syscontrol", "set_reset_info", Json::object()}, -1},
        {"reset", 12, press<SystemSettingsPage5Widget>(12, &SystemSettingsPage5Widget::resetClicked), 2, 12,
         {"/system", "syscontrol", "set_reset_info", Json::object()}, -1},
        {"low-power sleep returns to page 9", 9,
         press<SystemSettingsPage2Widget>(9, &SystemSettingsPage2Widget::autostandbyClicked), 7, 9,
         {"/system", "lowpower_sleep_mode", "set_lowpower_sleep_mode", {{"data", {{"lowpower_sleep_mode", 1}}}}}, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each action gets its own window, because most of them leave the confirmation open with a
        // busy card over it, and the next case would start from there.
        DialogRig rig;
        ASSERT_TRUE(rig.begin());
        Widget *w = rig.window();
        w->navigateTo(c.fromPage);
        ASSERT_TRUE(rig.waitPage(c.fromPage));
        c.open(rig);
        ASSERT_TRUE(rig.waitPage(33));
        // For this entry the window may pick dialog type 6 or 7. Both are accepted, as the return
        // page and the request that follows are the same.
        if (c.type == 7) {
            EXPECT_TRUE(w->confirmDialogVm.type == 6 || w->confirmDialogVm.type == 7);
        } else {
            EXPECT_EQ(w->confirmDialogVm.type, c.type);
        }
        EXPECT_EQ(w->dialogReturnPage, c.returnPage);
        const int from = rig.seq();
        rig.page<GeneralConfirmPageWidget>(33)->confirmButton->click();
        // The low-power sleep puts up no busy card and goes back to its page at once. The other
        // actions keep the confirmation on screen with the state at 1 while the request is on its
        // way.
        if (c.pageAfter >= 0) {
            EXPECT_EQ(w->operationStateValue(), 0);
            EXPECT_TRUE(rig.waitPage(c.pageAfter));
        } else {
            EXPECT_EQ(w->operationStateValue(), 1);
        }
        EXPECT_TRUE(rig.waitRequest(c.target, from));
        ui::shot(w, std::string("confirmed: ") + c.name);
    }
}

TEST(LcdShellDialogs, CancellingReturnsToTheOpeningPage) {
    DialogRig rig;
    ASSERT_TRUE(rig.begin());
    // Two ways out are checked in the same window: the back button of the list page and the cancel
    // button of the confirmation. Both must return to the page that opened the dialog and clear
    // dialogOpen, so the second dialog also shows that the first was closed properly.
    Widget *w = rig.window();
    w->navigateTo(16);
    ASSERT_TRUE(rig.waitPage(16));
    emit rig.page<CameraSettingsPage1Widget>(16)->lcdFilpClicked();
    ASSERT_TRUE(rig.waitPage(31));
    rig.page<GeneralEditPageWidget>(31)->backButton->click();
    ASSERT_TRUE(rig.waitPage(16));
    EXPECT_FALSE(w->dialogOpen);
    w->navigateTo(10);
    ASSERT_TRUE(rig.waitPage(10));
    emit rig.page<SystemSettingsPage3Widget>(10)->rebootClicked();
    ASSERT_TRUE(rig.waitPage(33));
    rig.page<GeneralConfirmPageWidget>(33)->cancelButton->click();
    ASSERT_TRUE(rig.waitPage(10));
    EXPECT_FALSE(w->dialogOpen);
}

// ---- the gesture guide ---------------------------------------------------

bool guideShown(Widget *w) { return w->gestureGuideOverlayWidget() && w->gestureGuideOverlayWidget()->isVisible(); }

// Compares the opt alone, whatever the route. Reading and writing the guide record have different
// names, so the two counts do not mix.
int countOf(const ui::FakeApi &api, const std::string &opt) {
    int n = 0;
    for (const auto &r : api.requests())
        n += r.opt == opt ? 1 : 0;
    return n;
}

// Each run is a fresh window on a fresh fake whose record is the one the
// run before wrote.
TEST(LcdShellGestureGuide, MaxCountThreeShowsTheHomeGuideInThreeRunsOnly) {
    // "kept" is a member the window has no use for. It is there to show that the whole record is
    // written back and not just the counters.
    std::string record = R"({"force_show":0,"shown_counts":[0,0,0,0,0,0,0],"max_count":3,"kept":"x"})";
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Device d;
        d.guide = record;
        DialogRig rig(1, d);
        ASSERT_TRUE(rig.begin());
        Widget *w = rig.window();
        // The id is marked as handled whether or not the guide is shown, so the fourth run also
        // has an event to wait for before it checks that nothing appeared.
        ASSERT_TRUE(waitUntil([&] { return w->handledGuides.contains(0); }));
        // Collected once, right after the guide was handled, so that the checks below look at a
        // fixed list.
        const auto sets = [&] {
            std::vector<ui::FakeApi::Request> out;
            for (const auto &r : rig.api.requests())
                if (r.opt == "set_gesture_guide")
                    out.push_back(r);
            return out;
        }();
        if (run <= 3) {
            EXPECT_TRUE(guideShown(w));
            // Must be an ASSERT: the next line reads the first element.
            ASSERT_EQ(sets.size(), 1u);
            const Json written = sets[0].json()["data"];
            // The runs write 1, 2 and 3. The fourth reads 3 with a max_count of 3, so it shows
            // nothing and writes nothing.
            EXPECT_EQ(written["shown_counts"][0], run);
            EXPECT_EQ(written["kept"], "x");
            // Carries the record to the next run as the answer of its fresh device, the way real
            // hardware would keep it across a restart.
            record = written.dump();
            EXPECT_EQ(w->gestureGuideHideTimer()->interval(), 6000);
            ui::shot(w, "home guide, run " + std::to_string(run));
        } else {
            EXPECT_FALSE(guideShown(w));
            EXPECT_TRUE(sets.empty());
        }
        // Within one run a guide is asked for once.
        w->navigateTo(4);
        ASSERT_TRUE(rig.waitPage(4));
        w->navigateTo(3);
        ASSERT_TRUE(rig.waitPage(3));
        // Gives a second query the time to appear; a count taken at once could miss it.
        Rig::settle();
        EXPECT_EQ(countOf(rig.api, "get_gesture_guide"), 1);
    }
}

TEST(LcdShellGestureGuide, ForceShowShowsItInEveryRunWithoutCounting) {
    for (int run = 1; run <= 2; ++run) {
        Device d;
        // The counts of 9 are beyond the max_count of 3 and would keep the guide hidden by
        // themselves, so its appearance is due to force_show. As nothing is written, both runs
        // start from the same record.
        d.guide = R"({"force_show":1,"shown_counts":[9,9,9,9,9,9,9],"max_count":3})";
        DialogRig rig(1, d);
        ASSERT_TRUE(rig.begin());
        Widget *w = rig.window();
        ASSERT_TRUE(waitUntil([&] { return w->handledGuides.contains(0); }));
        EXPECT_TRUE(guideShown(w));
        EXPECT_EQ(countOf(rig.api, "set_gesture_guide"), 0);
    }
}

TEST(LcdShellGestureGuide, TwoLockedSwipesShowTheUnlockGuide) {
    Device d;
    d.lock = 1;
    DialogRig rig(1, d);
    ASSERT_TRUE(rig.begin());
    Widget *w = rig.window();
    // The lock reaches the window through the poller and the touch handler after that. Both are
    // waited for, since a swipe made earlier would be taken as an ordinary one.
    ASSERT_TRUE(waitUntil([&] { return w->lcdLockState != 0 && w->touchHandler()->isLocked(); }));
    // Starts from a hidden overlay, so what is seen after the second swipe was brought up by the
    // swipes.
    w->hideGestureGuideOverlay();
    // A leftward swipe. The first one on a locked screen must have no visible effect; the second
    // brings the guide.
    ui::swipe(w, {500, 90}, {100, 90});
    Rig::settle();
    EXPECT_FALSE(guideShown(w));
    ui::swipe(w, {500, 90}, {100, 90});
    ASSERT_TRUE(waitUntil([&] { return guideShown(w); }));
    // The swipes were swallowed by the lock: the window is still on page 3.
    EXPECT_EQ(w->currentPageIndex(), 3);
    const auto labels = w->gestureGuideCardWidget()->findChildren<QLabel *>();
    // Looks through all labels of the card for the unlock text, so the order and number of its
    // lines may change without touching the test.
    bool unlock = false;
    for (QLabel *l : labels)
        unlock = unlock || l->text() == w->textManager()->text("gesture_guide.item_unlock");
    EXPECT_TRUE(unlock);
    ui::shot(w, "unlock guide");
}

TEST(LcdShellGestureGuide, AMalformedRecordShowsNothingAndIsNotAskedAgain) {
    // Each of the first eight records departs from a usable one in a single point, and the last
    // two are no objects at all. The name shows up in the trace, so a failure points to its
    // record.
    const std::vector<std::pair<const char *, std::string>> records = {
        {"no force_show", R"({"shown_counts":[0,0,0],"max_count":3})"},
        {"no shown_counts", R"({"force_show":0,"max_count":3})"},
        {"no entry for the id", R"({"force_show":0,"shown_counts":[],"max_count":3})"},
        {"no max_count", R"({"force_show":0,"shown_counts":[0]})"},
        {"max_count a text", R"({"force_show":0,"shown_counts":[0],"max_count":"3"})"},
        {"force_show a boolean", R"({"force_show":true,"shown_counts":[0],"max_count":3})"},
        {"a count that is null", R"({"force_show":0,"shown_counts":[null],"max_count":3})"},
        {"shown_counts an object", R"({"force_show":0,"shown_counts":{"0":0},"max_count":3})"},
        {"a record that is an array", R"([0,1,2])"},
        {"a record that is a text", R"("guide")"},
    };
    Device d;
    // The window starts with the default, well-formed record; the malformed ones are swapped in
    // while it runs.
    DialogRig rig(1, d);
    ASSERT_TRUE(rig.begin());
    Widget *w = rig.window();
    for (const auto &[name, record] : records) {
        SCOPED_TRACE(name);
        Device bad;
        bad.guide = record;
        rig.device(bad);
        w->hideGestureGuideOverlay();
        // Without this, id 0 would still be marked from the record before and showGestureGuide()
        // would return without asking, so the later records would go untested.
        w->handledGuides.clear();
        const int gets = countOf(rig.api, "get_gesture_guide");
        w->showGestureGuide(3, true);
        // Read directly after the call with no wait, because the query is made in the window's own
        // thread and is over when showGestureGuide() returns.
        EXPECT_EQ(countOf(rig.api, "get_gesture_guide"), gets + 1);
        EXPECT_FALSE(guideShown(w));
        // A malformed record is a definite answer: the guide is marked as handled, and the second
        // call below must not lead to another query. Nothing is written back either, so the
        // device's record stays as it was.
        EXPECT_TRUE(w->handledGuides.contains(0));
        EXPECT_EQ(countOf(rig.api, "set_gesture_guide"), 0);
        w->showGestureGuide(3, true);
        EXPECT_EQ(countOf(rig.api, "get_gesture_guide"), gets + 1);
    }
    // A failed query leaves the guide to be asked for again.
    rig.api.set_rows({{"/system", "getinfo", "lcd", "get_gesture_guide", R"({"rsp":"x","status":"00003"})"}});
    w->handledGuides.clear();
    w->showGestureGuide(3, true);
    EXPECT_FALSE(w->handledGuides.contains(0));
    EXPECT_FALSE(guideShown(w));
}

} // namespace
