// touchdeck's requests against the real vidcore of an encoder-decoder box
// behind the web service stand-in: the window runs in this test program on
// the device's root, as it would on the device, and posts through the web
// service's port. One device for the whole program.
#include "widget.h"

#include "e2e_deck.h"
#include "form.h"
#include "formtexts.h"
#include "worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTableWidget>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using e2e::Json;

using td_e2e::wait_gui;

// One device and one window serve all six parts, which are methods that the single test at the end
// calls in a fixed order. Each part makes the window send its requests, then compares what the
// window holds with what the device says when asked directly, by its API, its saved documents or
// its files. State carries over from part to part, because nothing is restarted between them.
class LiveDevice : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { deck_.up(false); }
    static void TearDownTestSuite() { deck_.down(); }
    // unusable() gives a reason, empty when the device can be used, so the assertion prints that
    // reason. A fatal failure or a skip here keeps the test body from running.
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_EQ(deck_.unusable(), "");
    }
    // Because the parts are plain methods, a failed ASSERT leaves only the part it stands in, and
    // the parts after it still run.
    void TheCvbsFlagRoundTripsAndIsSaved();
    void TheGettersReadWhatTheDeviceHolds();
    void RebootAndResetReachTheWebServiceAndAreOnlyRecorded();
    void ThePairedListRequestReachesTheBluetoothService();
    void AnUpgradeOnTheCardIsStagedByTheWebService();
    void AWorkerRecordingIsListedPlayableAndMarked();
    // Takes a path as the device sees it. Where a part needs the host's path of the same file, it
    // puts deck_.dev->root() in front.
    static std::string file(const std::string &device_path) { return deck_.file(device_path); }

    // Static, because gtest builds a new fixture object for each test while the device has to
    // outlive it.
    static td_e2e::LiveDeck deck_;
};

td_e2e::LiveDeck LiveDevice::deck_;

// Asks the worker for a recording start (video_icon 0) or stop (1) of the
// SD card's task, as the record key does; false while one is pending.
bool record_job(Widget &w, int video_icon) {
    Time_consum_msg m;
    // Starts from the message as it stands, so the fields not set below go out with the values
    // they had.
    Time_consum_msg::fetch(m);
    if (m.rec_pending == 1)
        return false;
    m.rec_flag = 0;
    m.video_icon = video_icon;
    m.rec_index = 0;
    // Published as pending, so a further call that still finds the 1 returns false and does not
    // ask twice.
    m.rec_pending = 1;
    m.type = 4;
    pthread_mutex_lock(&mut123);
    Time_consum_msg::publish(m, 4);
    pthread_mutex_unlock(&mut123);
    // Emitted after the unlock: a directly connected slot runs inside this call, and one that
    // takes mut123 would otherwise wait on its own thread.
    emit w.time_consum();
    return true;
}

// Asks again, past the API's 3 s guard, until the record button shows
// `state` (1 recording, 0 stopped).
bool record_until(Widget &w, int video_icon, int state) {
    // Zero lets the first pass ask without a wait, as the monotonic clock is normally far beyond
    // 3500 ms by then.
    int64_t asked = 0;
    return wait_gui(
        [&] {
            // The state is read before anything is asked, so a button that already shows the
            // wanted state sends no request.
            w.get_task_list_status();
            if (w.record_state == state)
                return true;
            const int64_t now = get_monotonic_us() / 1000;
            // The time moves on only when the job was taken. After one taken at 10000 ms the next
            // can go at 13501 ms, while a job turned down as pending is tried again on the next
            // pass.
            if (now - asked > 3500 && record_job(w, video_icon))
                asked = now;
            return false;
        },
        60000);
}

void LiveDevice::TheCvbsFlagRoundTripsAndIsSaved() {
    Widget &w = *deck_.w;
    // With both values at least one pass changes the setting, whatever the device starts with, and
    // the part ends with the flag at 0.
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        w.cvbs_flag = flag;
        w.set_cbvs_flag();
        // 7 is neither value, so the member check below holds only if the getter writes the member
        // itself.
        w.cvbs_flag = 7;
        EXPECT_EQ(w.get_cbvs_flag(), flag);
        EXPECT_EQ(w.cvbs_flag, flag);
        // The saved document is read too, since the getter alone would not show that the value was
        // stored. A missing key reads -1 and fails.
        EXPECT_EQ(deck_.dev->read_doc("video_setup")["vi"][0].value("cvbs_flag", -1), flag);
    }
}

void LiveDevice::TheGettersReadWhatTheDeviceHolds() {
    Widget &w = *deck_.w;
    const Json video = w.get_video_all();
    ASSERT_EQ(video["status"], "00000") << video.dump();
    EXPECT_EQ(video["all"]["venc"], deck_.dev->read_doc("video_setup")["venc"]);
    // The same question is posted without the window, so the expected value does not pass through
    // the window's own parsing.
    const Json quality = deck_.dev->api("/video?option=getinfo", R"({"group":"med_venc","opt":"get_video_quality"})").json();
    EXPECT_EQ(w.get_video_quality(), quality["data"]["video_quality"].get<int>());
    const Json present = deck_.dev->api("/storage?option=getinfo", R"({"group":"get_present_storage"})").json();
    EXPECT_EQ(w.get_present_storage(), present["data"]["storage_id"].get<int>());
    const Json attr = deck_.dev->api("/system?option=getinfo", R"({"group":"sys_attr","opt":"get_sys_attr_info"})").json();
    // The answer is checked through the label it fills.
    w.get_sys_attr_info();
    EXPECT_EQ(w.ui->info_0->text().toStdString(), attr["data"]["device_name"].get<std::string>());
    EXPECT_EQ(w.get_workmode_id(), 0);
    // The web service's own routes.
    EXPECT_NE(w.get_net_brief_info(), "0.0.0.0");
    // The seven characters are exactly "/?user=", so the user parameter has to come first.
    EXPECT_EQ(w.get_sys_all_info().left(7), "/?user=");
    EXPECT_FALSE(w.get_sys_all_info().contains("psw"));
}

void LiveDevice::RebootAndResetReachTheWebServiceAndAreOnlyRecorded() {
    Widget &w = *deck_.w;
    w.set_reboot_info();
    w.set_reset_info();
    // Reads the log anew on each call, because it grows while the test waits. A line that holds
    // both words counts once.
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(file("/tmp/commands.log"));
        for (std::string l; std::getline(in, l);)
            if (l.find("reboot") != std::string::npos || l.find("factory_reset") != std::string::npos)
                out.push_back(l);
        return out;
    };
    // The wait ends at three lines or more, and the exact count is checked afterwards, so a
    // surplus line already logged fails as well.
    ASSERT_TRUE(e2e::poll_until([&] { return lines().size() >= 3; }, 10000, 20)) << file("/tmp/commands.log");
    const auto got = lines();
    EXPECT_EQ(got.size(), 3u);
    EXPECT_TRUE(deck_.dev->running()) << "nothing really rebooted";
}

void LiveDevice::ThePairedListRequestReachesTheBluetoothService() {
    Widget &w = *deck_.w;
    // The request waits until the log has its first text, so a slow start is not taken for a lost
    // request.
    ASSERT_TRUE(e2e::poll_until([&] { return !file("/tmp/pairctl.log").empty(); }, 30000, 50)) << deck_.dev->log_tail(3000);
    const Json reply = w.get_paired_device_list();
    EXPECT_EQ(reply["status"], "00000") << reply.dump();
    // The status only shows that something answered; the logged name shows that the request got
    // through to the service. It may be written after the reply, hence the wait.
    EXPECT_TRUE(e2e::poll_until(
        [&] { return file("/tmp/pairctl.log").find("get_paired_device_list") != std::string::npos; }, 10000, 20))
        << file("/tmp/pairctl.log");
}

void LiveDevice::AnUpgradeOnTheCardIsStagedByTheWebService() {
    Widget &w = *deck_.w;
    const std::string card = deck_.dev->root() + "/mnt/sdcard";
    std::filesystem::create_directories(card);
    const std::string package(4096, 'u');
    std::ofstream(card + "/update.img", std::ios::binary) << package;
    // Taken from the same bytes as the package, in lowercase hex, so the description matches the
    // file.
    const std::string md5 =
        QCryptographicHash::hash(QByteArray::fromStdString(package), QCryptographicHash::Md5).toHex().toStdString();
    // The stream is a temporary and closes at the end of the statement, so the whole file is on
    // disk before the window reads it.
    std::ofstream(card + "/md5.json") << Json{{"product_id", "33"}, {"filename", "update.img"}, {"md5", md5}}.dump();
    EXPECT_EQ(w.get_product_id("/mnt/sdcard/md5.json"), 1);
    w.File_upload("/mnt/sdcard/md5.json", "/mnt/sdcard/");
    // The upload uses up the description, which is why the second case below has to write it
    // again.
    EXPECT_FALSE(std::filesystem::exists(card + "/md5.json"));
    EXPECT_EQ(file("/tmp/USB1/update.img"), package);

    // A description naming a path outside the card stages nothing.
    std::filesystem::remove(deck_.dev->root() + "/tmp/USB1/update.img");
    std::ofstream(card + "/md5.json") << R"({"product_id":"33","filename":"../update.img"})";
    w.File_upload("/mnt/sdcard/md5.json", "/mnt/sdcard/");
    // The first upload's copy was removed above, so a file here could only come from the second
    // one.
    EXPECT_FALSE(std::filesystem::exists(deck_.dev->root() + "/tmp/USB1/update.img"));
}

void LiveDevice::AWorkerRecordingIsListedPlayableAndMarked() {
    // Returns without a failure, so a host that cannot mount still passes the other parts.
    if (!deck_.mounts) {
        printf("the recording part skips: no real mounts here\n");
        return;
    }
    Widget &w = *deck_.w;
    ASSERT_TRUE(deck_.insert_card()) << w.task_list.dump();
    w.choose_storage_path(0);
    // Read back from the device, so the part goes on only if the device took the choice too.
    w.present_storage = w.get_present_storage();
    ASSERT_EQ(w.present_storage, 0);

    ASSERT_TRUE(record_until(w, 0, 1)) << w.ui->Hint_label->text().toStdString() << "\n" << deck_.dev->log_tail(3000);
    EXPECT_EQ(w.ui->REC->text(), "[      REC    ]");
    // The recording time runs; a photo is taken two seconds in.
    auto recorded = [&](const char *at_least) {
        // Plain text comparison works because the time is zero-padded: "00:00:10" sorts after
        // "00:00:02". It needs a running recording, as clock_text otherwise starts with the year
        // and would pass at once.
        return wait_gui(
            [&] {
                w.get_task_list_time();
                return w.clock_text >= QString(at_least);
            },
            30000);
    };
    ASSERT_TRUE(recorded("00:00:02")) << w.clock_text.toStdString();
    w.cur_screen = 3;
    ASSERT_TRUE(wait_gui(
        [&] {
            // Cleared before each try, so a 1 can only come from this try. The first success ends
            // the loop, which is why the list must show one photo.
            w.photo_button_pending = 0;
            w.takephoto();
            return w.photo_button_pending == 1;
        },
        20000))
        << w.ui->Hint_label->text().toStdString();
    ASSERT_TRUE(recorded("00:00:05")) << w.clock_text.toStdString();
    ASSERT_TRUE(record_until(w, 1, 0)) << deck_.dev->log_tail(3000);

    // The list shows the file with its duration and its photo.
    w.file_page = 1;
    w.time_format = 3;
    // Asked repeatedly, as the file need not be listed as soon as the recording stops.
    ASSERT_TRUE(wait_gui([&] { return w.get_task_savefiles_list() >= 1; }, 20000));
    QTableWidget *list = w.ui->video_list;
    // Cells that were never filled are null, so they are checked before their texts are read.
    ASSERT_TRUE(list->item(0, 2) && list->item(0, 4));
    EXPECT_EQ(list->item(0, 4)->text(), "1");
    const Json page = deck_.dev->api("/record?option=getinfo",
                                Json{{"group", "record"},
                                     {"opt", "get_task_savefiles_page"},
                                     {"data", {{"index", "sdcard_0"}, {"control", {{"currentPage", 1}, {"default_Record_Num", 10}}}}}}
                                    .dump())
                          .json();
    const Json entry = page["data"]["storage_files"][0];
    EXPECT_EQ(list->item(0, 0)->text().toStdString(), entry.value("filename", std::string()));
    EXPECT_EQ(list->item(0, 2)->text().toStdString(),
              Duration_text_format(uint64_t(entry.value("duration", 0))));
    const std::string url = entry.value("file_url", std::string());
    // The six characters of "files/" are cut off below to get the path under /mnt:
    // "files/sdcard/a.mp4" becomes "/mnt/sdcard/a.mp4".
    ASSERT_EQ(url.rfind("files/", 0), 0u) << url;
    std::string out;
    // With these options ffprobe prints the bare number of seconds, which std::stod can read.
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=nw=1:nk=1", deck_.dev->root() + "/mnt/" + url.substr(6)},
                               &out),
              0)
        << out;
    EXPECT_GT(std::stod(out), 3.0);
    // An entry without a duration reads 0.0 and fails here, as the file itself is longer than 3
    // seconds.
    EXPECT_NEAR(std::stod(out), entry.value("duration", 0.0), 1.5);
    // The photo's place in the recording: about two seconds in.
    const Json photos = w.get_photo_files(entry);
    ASSERT_EQ(photos["data"].size(), 1u) << photos.dump();
    const int at = photos["data"][0]["time"].get<int>();
    // The range allows for the clock's whole seconds and for a photo that needed more than one
    // try.
    EXPECT_GE(at, 1);
    EXPECT_LE(at, 5);
    // Opened in the player, the photo marks the slider.
    w.file_row = 0;
    w.get_task_savefiles_page();
    // The result is not checked: whether the file was opened is told by play_duration below, and a
    // host whose player cannot open it only prints a line.
    wait_gui([&] { return !w.open_retry_timer || !w.open_retry_timer->isActive(); }, 15000);
    if (w.play_duration > 0)
        EXPECT_EQ(w.ui->progress_bar->marks, (QList<int>{at}));
    else
        printf("the player did not open the file: no marks to check\n");
}

// One device for all of them: each part leaves it as the next one needs it.
TEST_F(LiveDevice, TheWindowsRequestsReachTheRealDevice) {
    {
        // All parts run under one test name, so the trace tells which one failed. The braces end
        // it before the next part.
        SCOPED_TRACE("TheCvbsFlagRoundTripsAndIsSaved");
        TheCvbsFlagRoundTripsAndIsSaved();
    }
    {
        SCOPED_TRACE("TheGettersReadWhatTheDeviceHolds");
        TheGettersReadWhatTheDeviceHolds();
    }
    {
        SCOPED_TRACE("RebootAndResetReachTheWebServiceAndAreOnlyRecorded");
        RebootAndResetReachTheWebServiceAndAreOnlyRecorded();
    }
    {
        SCOPED_TRACE("ThePairedListRequestReachesTheBluetoothService");
        ThePairedListRequestReachesTheBluetoothService();
    }
    {
        SCOPED_TRACE("AnUpgradeOnTheCardIsStagedByTheWebService");
        AnUpgradeOnTheCardIsStagedByTheWebService();
    }
    {
        // Comes last, as it leaves a card with a recording and a photo on it.
        SCOPED_TRACE("AWorkerRecordingIsListedPlayableAndMarked");
        AWorkerRecordingIsListedPlayableAndMarked();
    }
}

} // namespace
