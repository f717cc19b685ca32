// The device link against a running camera: vidcore behind the web
// service, in this program's private network, where the notification
// server holds port 9460 as on a device. The poller's state against curl,
// queued changes landing in vidcore's settings, a Wi-Fi join through the
// web service's simulated networks, the preview read on vidcore's own
// "shared_memory_init", and a phone app's connection state passed on by
// /system.
#include "com_monitor.h"
#include "http_com.h"
#include "http_com_set.h"
#include "queue_results.h"
#include "shmframereader.h"

#include "api.h"
#include "fixture.h"
#include "hostroot.h"
#include "time_scale.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::Json;
using lcdlink_test::QueueResults;

class LinkE2E : public ::testing::Test {
  protected:
    // One device for the program; the notification server listens before
    // it starts, so that the first producer's notice is heard.
    static void SetUpTestSuite() {
        monitor_ = std::make_unique<Com_Monitor>();
        QObject::connect(monitor_.get(), &Com_Monitor::shard_memory_signal, &ctx(), [] { ++memory_notices_; },
                         Qt::DirectConnection);
        QObject::connect(monitor_.get(), &Com_Monitor::server_instruction, &ctx(),
                         [](int status) { app_status_ = status; }, Qt::DirectConnection);
        e2e::Options opt;
        opt.small_picture = true;
        opt.private_network = true;
        device_ = std::make_unique<e2e::Device>(opt);
        started_ = device_->start();
        old_root_ = fs_root();
        fs_root_set(device_->root());
        ipc_tag_set(device_->ipc_tag());
        readHttpPort();
    }
    static void TearDownTestSuite() {
        ShmFrameReader::close();
        fs_root_set(old_root_);
        if (device_) {
            EXPECT_EQ(device_->stop(), 0);
        }
        device_.reset();
        monitor_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(started_) << device_->log_tail(4000);
        ASSERT_TRUE(e2e::poll_until([] { return monitor_->listening(); }, e2e::scaled_ms(5000), 10));
    }

    static QObject &ctx() {
        static QObject o;
        return o;
    }
    // A getinfo of the web service (which hands vidcore's routes on), by curl.
    static Json curl_data(const std::string &path, const Json &body) {
        const e2e::CurlReply r = e2e::curl_post(device_->http_port(), path + "&login_check_flag=1", body.dump());
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        const Json reply = r.json();
        EXPECT_EQ(reply.value("status", ""), "00000") << body.dump() << " " << r.body;
        return reply.is_object() && reply.contains("data") ? reply["data"] : Json();
    }

    static std::unique_ptr<e2e::Device> device_;
    static std::unique_ptr<Com_Monitor> monitor_;
    static bool started_;
    static std::string old_root_;
    static std::atomic<int> memory_notices_;
    static std::atomic<int> app_status_;
};

std::unique_ptr<e2e::Device> LinkE2E::device_;
std::unique_ptr<Com_Monitor> LinkE2E::monitor_;
bool LinkE2E::started_ = false;
std::string LinkE2E::old_root_;
std::atomic<int> LinkE2E::memory_notices_{0};
std::atomic<int> LinkE2E::app_status_{-1};

TEST_F(LinkE2E, DeviceStateAfterTwoCyclesIsWhatCurlReads) {
    Http_com poller(Http_com::kNoThread);
    api_set_thread_class(ApiThread::kWorker);
    poller.setCurrentPage(8);
    poller.pollOnce();
    poller.pollOnce();
    api_set_thread_class(ApiThread::kGui);
    const DeviceState s = poller.snapshot();

    const Json lcd = curl_data("/system?option=getinfo", {{"group", "lcd"}, {"opt", "get_lcd_info"}});
    EXPECT_EQ(s.lcdBright, lcd["lcd_bright"].get<int>());
    EXPECT_EQ(s.lcdLockStat, lcd["lock_stat"].get<int>());
    const Json attr = curl_data("/system?option=getinfo", {{"group", "sys_attr"}, {"opt", "get_sys_attr_info"}});
    EXPECT_EQ(s.deviceName, attr["device_name"].get<std::string>());
    EXPECT_EQ(s.hardwareVersion, attr["hardware_version"].get<std::string>());
    EXPECT_EQ(s.firmwareVersion, attr["firmware_version"].get<std::string>());
    EXPECT_EQ(s.serialNumber, attr["SN"].get<std::string>());
    EXPECT_FALSE(s.deviceName.empty());
    const Json otg = curl_data("/system?option=getinfo", {{"group", "usb_otg"}, {"opt", "get_usb_otg_id"}});
    EXPECT_EQ(s.usbOtgId, otg["usb_otg_id"].get<int>());
    const Json sleep =
        curl_data("/system?option=getinfo", {{"group", "lowpower_sleep_mode"}, {"opt", "get_lowpower_sleep_mode"}});
    EXPECT_EQ(s.lowpowerSleepMode, sleep["lowpower_sleep_mode"].get<int>());
    const Json wifi = curl_data("/network?option=getinfo", {{"group", "wifi"}, {"opt", "get_wifi_info"}});
    EXPECT_EQ(s.wifiMac, wifi["mac"].get<std::string>());
}

TEST_F(LinkE2E, QueuedBrightnessAndFanModeLandInVidcoresSettings) {
    Http_com_set set;
    QueueResults results(set);
    const Json before = device_->read_doc("system_setup");
    const int bright = before["lcd"].value("lcd_bright", 0) == 37 ? 38 : 37;
    const int fan = before.contains("fan") && before["fan"].value("mode", 0) == 2 ? 1 : 2;
    set.enqueue({{"http_type", 4}, {"data", {{"lcd_bright", bright}}}});
    set.enqueue({{"http_type", 26}, {"data", {{"newFanMode", fan}, {"new_index_edit", fan}}}});
    EXPECT_EQ(results.next(), R"({"http_type":4,"result":"00000"})");
    EXPECT_EQ(results.next(), R"({"http_type":26,"new_index_edit":)" + std::to_string(fan) + R"(,"result":"00000"})");
    const Json after = device_->read_doc("system_setup");
    EXPECT_EQ(after["lcd"]["lcd_bright"], bright);
    EXPECT_EQ(after["fan"]["mode"], fan);
}

TEST_F(LinkE2E, WifiJoinGivesStatusFourAndTheAddressAWrongPassPhraseFive) {
    ASSERT_EQ(write_file_atomic(device_->root() + "/sim/wifi.json",
                                R"({"networks":[{"ssid":"Studio;2","psk":"right-phrase-1","ip":"192.168.77.20","signalLevel":3}]})"),
              0);
    Http_com_set set;
    QueueResults results(set);
    Http_com poller(Http_com::kNoThread);
    const QString port = QString::number(device_->http_port());
    std::mutex mtx;
    std::vector<std::string> statuses;
    QObject::connect(&poller, &Http_com::wifiStatusReady, &ctx(),
                     [&](unsigned long long, const QByteArray &reply) {
                         std::lock_guard<std::mutex> lk(mtx);
                         statuses.push_back(reply.toStdString());
                     },
                     Qt::DirectConnection);
    const auto command = [&](const std::string &opt, const Json &data) {
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        set.enqueue({{"http_type", 93},
                     {"opt", opt},
                     {"data", data},
                     {"port", port.toStdString()},
                     {"request_id", opt},
                     {"origin", "wifi_ui"},
                     {"expires_at_ms", std::to_string(now + 60000)}});
        return results.next();
    };
    // The status as the Wi-Fi page's poll reads it.
    const auto status = [&] {
        poller.setWifiPoll(true, 1, port);
        api_set_thread_class(ApiThread::kWorker);
        poller.pollOnce();
        api_set_thread_class(ApiThread::kGui);
        std::lock_guard<std::mutex> lk(mtx);
        return statuses.empty() ? Json() : Json::parse(statuses.back(), nullptr, false);
    };
    EXPECT_EQ(command("wifi_switch", {{"switch", 1}}),
              R"({"http_type":93,"origin":"wifi_ui","request_id":"wifi_switch","result":"00000"})");
    EXPECT_EQ(command("wifi_connect", {{"ssid", "Studio;2"}, {"password", "right-phrase-1"}}),
              R"({"http_type":93,"origin":"wifi_ui","request_id":"wifi_connect","result":"00000"})");
    Json st = status();
    EXPECT_EQ(st["data"]["wifi_connect_status"], 4) << st.dump();
    EXPECT_EQ(st["data"]["ip"], "192.168.77.20") << st.dump();
    EXPECT_EQ(st["data"]["ssid"], "Studio;2") << st.dump();

    EXPECT_EQ(command("wifi_connect", {{"ssid", "Studio;2"}, {"password", "wrong-phrase-1"}}),
              R"({"http_type":93,"origin":"wifi_ui","request_id":"wifi_connect","result":"00000"})");
    st = status();
    EXPECT_EQ(st["data"]["wifi_connect_status"], 5) << st.dump();
    EXPECT_EQ(st["data"]["ip"], "") << st.dump();
    // Neither pass phrase went to the daemon's log.
    EXPECT_EQ(device_->log().find("right-phrase-1"), std::string::npos);
    EXPECT_EQ(device_->log().find("wrong-phrase-1"), std::string::npos);
}

TEST_F(LinkE2E, PreviewOpensOnVidcoresNoticeAndReadsTopRowFirst) {
    // The first producer's notice came while the device started; a media
    // restart makes the objects again and sends another.
    ASSERT_TRUE(e2e::poll_until([] { return memory_notices_.load() >= 1; }, e2e::scaled_ms(60000), 50))
        << device_->log_tail(4000);
    const int seen = memory_notices_.load();
    ShmFrameReader::open();
    std::vector<uint8_t> rgb(ShmFrameReader::kPixelBytes);
    ASSERT_TRUE(e2e::poll_until([&] { return ShmFrameReader::readFrame(rgb.data()) == 1; }, e2e::scaled_ms(30000), 20));
    // The scene: colour bars over the top 45 % (the clock burnt in at the
    // top left), a flat dark grey below the ramp, the counter band near the
    // bottom. Read top row first, row 1 is bars and row 82 flat grey.
    const auto row = [&](int y) { return &rgb[static_cast<size_t>(y) * ShmFrameReader::kWidth * 3]; };
    const auto spread = [&](int y) {
        int lo = 255, hi = 0;
        for (int x = 0; x < ShmFrameReader::kWidth * 3; ++x) {
            lo = std::min<int>(lo, row(y)[x]);
            hi = std::max<int>(hi, row(y)[x]);
        }
        return hi - lo;
    };
    EXPECT_GT(spread(30), 150);
    EXPECT_LT(spread(83), 24);
    EXPECT_LT(row(83)[0], 60);
    // The memory is the producer's record as lcdpanel declares it: its
    // size and the size words in front of the pixels.
    const int fd = shm_open(ipc_name("/shm_rgb_video").c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), ShmFrameReader::kRecordBytes);
    void *mapped = mmap(nullptr, sizeof(ShmRgbFrame), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    const auto *record = static_cast<const ShmRgbFrame *>(mapped);
    EXPECT_EQ(record->width, ShmFrameReader::kWidth);
    EXPECT_EQ(record->height, ShmFrameReader::kHeight);
    munmap(mapped, sizeof(ShmRgbFrame));

    // A media restart: the producer makes its objects again and says so;
    // the reader, opened again on the notice, reads on.
    ASSERT_EQ(device_->setinfo("/system", {{"group", "syscontrol"}, {"opt", "power_off"}}).value("status", ""), "00000");
    ASSERT_EQ(device_->setinfo("/system", {{"group", "syscontrol"}, {"opt", "power_on"}}).value("status", ""), "00000");
    ASSERT_TRUE(e2e::poll_until([&] { return memory_notices_.load() > seen; }, e2e::scaled_ms(60000), 50))
        << device_->log_tail(4000);
    ShmFrameReader::open();
    EXPECT_TRUE(e2e::poll_until([&] { return ShmFrameReader::readFrame(rgb.data()) == 1; }, e2e::scaled_ms(30000), 20));
    EXPECT_GT(spread(30), 150);
    ShmFrameReader::close();
}

TEST_F(LinkE2E, PhoneAppConnectionStatusReachesTheProgram) {
    app_status_ = -1;
    const e2e::CurlReply r =
        e2e::curl_post(device_->http_port(), "/system?option=setinfo&login_check_flag=1",
                       R"({"group":"app","opt":"set_app_connection_status","data":{"connect_status":4}})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json().value("status", ""), "00000") << r.body;
    EXPECT_TRUE(e2e::poll_until([] { return app_status_.load() == 4; }, e2e::scaled_ms(10000), 20));
}

} // namespace
