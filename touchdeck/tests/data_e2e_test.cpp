// touchdeck's requests against the real vidcore of an encoder-decoder box
// behind the web service stand-in: the window runs in this test program on
// the device's root, as it would on the device, and posts through the web
// service's port. One device for the whole program.
#include "widget.h"

#include "fixture.h"
#include "form.h"
#include "hostroot.h"
#include "kit.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {

using e2e::Json;

class LiveDevice : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        e2e::Options o;
        o.product_id = 33;
        o.private_network = true;
        o.small_picture = true;
        dev_ = new e2e::Device(o);
        // The bluetooth service of the model, on its fixed port.
        const std::string apps = dev_->root() + "/mnt/apps";
        std::filesystem::create_directories(apps);
        std::filesystem::copy_file(PAIRCTL_PEER_BIN, apps + "/pairctl",
                                   std::filesystem::copy_options::overwrite_existing);
        chmod((apps + "/pairctl").c_str(), 0755);
        started_ = dev_->start();
        if (!started_)
            return;
        fs_root_set(dev_->root());
        w_ = new Widget;
        w_->set_request_timeout_ms(10000);
        w_->overflow_timer->stop();
        w_->change_timer->stop();
        w_->play_timer->stop();
    }
    static void TearDownTestSuite() {
        delete w_;
        w_ = nullptr;
        if (dev_)
            dev_->stop();
        delete dev_;
        dev_ = nullptr;
        fs_root_set("");
    }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_TRUE(started_) << (dev_ ? dev_->log_tail(4000) : std::string());
    }
    void TheCvbsFlagRoundTripsAndIsSaved();
    void TheGettersReadWhatTheDeviceHolds();
    void RebootAndResetReachTheWebServiceAndAreOnlyRecorded();
    void ThePairedListRequestReachesTheBluetoothService();
    void AnUpgradeOnTheCardIsStagedByTheWebService();
    static std::string file(const std::string &device_path) { return e2e::slurp(dev_->root() + device_path); }

    static e2e::Device *dev_;
    static Widget *w_;
    static bool started_;
};

e2e::Device *LiveDevice::dev_ = nullptr;
Widget *LiveDevice::w_ = nullptr;
bool LiveDevice::started_ = false;

void LiveDevice::TheCvbsFlagRoundTripsAndIsSaved() {
    Widget &w = *w_;
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        w.cvbs_flag = flag;
        w.set_cbvs_flag();
        w.cvbs_flag = 7;
        EXPECT_EQ(w.get_cbvs_flag(), flag);
        EXPECT_EQ(w.cvbs_flag, flag);
        EXPECT_EQ(dev_->read_doc("video_setup")["vi"][0].value("cvbs_flag", -1), flag);
    }
}

void LiveDevice::TheGettersReadWhatTheDeviceHolds() {
    Widget &w = *w_;
    const Json video = w.get_video_all();
    ASSERT_EQ(video["status"], "00000") << video.dump();
    EXPECT_EQ(video["all"]["venc"], dev_->read_doc("video_setup")["venc"]);
    const Json quality = dev_->api("/video?option=getinfo", R"({"group":"med_venc","opt":"get_video_quality"})").json();
    EXPECT_EQ(w.get_video_quality(), quality["data"]["video_quality"].get<int>());
    const Json present = dev_->api("/storage?option=getinfo", R"({"group":"get_present_storage"})").json();
    EXPECT_EQ(w.get_present_storage(), present["data"]["storage_id"].get<int>());
    const Json attr = dev_->api("/system?option=getinfo", R"({"group":"sys_attr","opt":"get_sys_attr_info"})").json();
    w.get_sys_attr_info();
    EXPECT_EQ(w.ui->info_0->text().toStdString(), attr["data"]["device_name"].get<std::string>());
    EXPECT_EQ(w.get_workmode_id(), 0);
    // The web service's own routes.
    EXPECT_NE(w.get_net_brief_info(), "0.0.0.0");
    EXPECT_EQ(w.get_sys_all_info().left(7), "/?user=");
    EXPECT_FALSE(w.get_sys_all_info().contains("psw"));
}

void LiveDevice::RebootAndResetReachTheWebServiceAndAreOnlyRecorded() {
    Widget &w = *w_;
    w.set_reboot_info();
    w.set_reset_info();
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(file("/tmp/commands.log"));
        for (std::string l; std::getline(in, l);)
            if (l.find("reboot") != std::string::npos || l.find("factory_reset") != std::string::npos)
                out.push_back(l);
        return out;
    };
    ASSERT_TRUE(e2e::poll_until([&] { return lines().size() >= 3; }, 10000, 20)) << file("/tmp/commands.log");
    const auto got = lines();
    EXPECT_EQ(got.size(), 3u);
    EXPECT_TRUE(dev_->running()) << "nothing really rebooted";
}

void LiveDevice::ThePairedListRequestReachesTheBluetoothService() {
    Widget &w = *w_;
    ASSERT_TRUE(e2e::poll_until([&] { return !file("/tmp/pairctl.log").empty(); }, 30000, 50)) << dev_->log_tail(3000);
    const Json reply = w.get_paired_device_list();
    EXPECT_EQ(reply["status"], "00000") << reply.dump();
    EXPECT_TRUE(e2e::poll_until(
        [&] { return file("/tmp/pairctl.log").find("get_paired_device_list") != std::string::npos; }, 10000, 20))
        << file("/tmp/pairctl.log");
}

void LiveDevice::AnUpgradeOnTheCardIsStagedByTheWebService() {
    Widget &w = *w_;
    const std::string card = dev_->root() + "/mnt/sdcard";
    std::filesystem::create_directories(card);
    const std::string package(4096, 'u');
    std::ofstream(card + "/update.img", std::ios::binary) << package;
    const std::string md5 =
        QCryptographicHash::hash(QByteArray::fromStdString(package), QCryptographicHash::Md5).toHex().toStdString();
    std::ofstream(card + "/md5.json") << Json{{"product_id", "33"}, {"filename", "update.img"}, {"md5", md5}}.dump();
    EXPECT_EQ(w.get_product_id("/mnt/sdcard/md5.json"), 1);
    w.File_upload("/mnt/sdcard/md5.json", "/mnt/sdcard/");
    EXPECT_FALSE(std::filesystem::exists(card + "/md5.json"));
    EXPECT_EQ(file("/tmp/USB1/update.img"), package);

    // A description naming a path outside the card stages nothing.
    std::filesystem::remove(dev_->root() + "/tmp/USB1/update.img");
    std::ofstream(card + "/md5.json") << R"({"product_id":"33","filename":"../update.img"})";
    w.File_upload("/mnt/sdcard/md5.json", "/mnt/sdcard/");
    EXPECT_FALSE(std::filesystem::exists(dev_->root() + "/tmp/USB1/update.img"));
}

// One device for all of them: each part leaves it as the next one needs it.
TEST_F(LiveDevice, TheWindowsRequestsReachTheRealDevice) {
    {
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
}

} // namespace
