// The link's threads together for five seconds: the poll thread (with the
// Wi-Fi status poll), the notification server's workers with a sender of
// their own, the scan worker's thread, and the set-request queue's worker
// fed by producers on several threads, against the GUI thread taking
// snapshots and calling the setters. Run under AddressSanitizer, it holds
// the locks and atomics each shared record names; the objects then go
// while their threads may still be in a request.
#include "com_monitor.h"
#include "http_com.h"
#include "http_com_set.h"
#include "root.h"
#include "wifiscanworker.h"

#include "fake_api.h"
#include "test_main.h"
#include "time_scale.h"

#include "api_transport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(LinkThreads, PollerServerAndScanRunBesideTheGuiThread) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ui::Root root;
    readHttpPort();
    ui::FakeApi api;
    api.add({"/system", "", "lcd", "get_lcd_info",
             R"({"rsp":"succeed","status":"00000","data":{"lock_stat":1,"lcd_bright":50,"LCD_sleep":3}})"});
    api.add({"/network", "", "wifi", "get_wifi_list",
             R"({"rsp":"succeed","status":"00000","data":{"list":[]}})"});
    api.add({"/system", "", "sys_attr", "get_sys_attr_info",
             R"({"rsp":"succeed","status":"00000","data":{"device_name":"cam"}})"});
    api.add({"/system", "", "", "set_lcd_theme", R"({"rsp":"succeed","status":"00000"})"});
    // The queue's last message: slow, so that the queue goes while it is
    // in flight.
    api.add({"/system", "", "", "set_fan_mode", R"({"rsp":"succeed","status":"00000"})", ui::FakeApi::kDelay, 300});
    std::string why;
    ASSERT_TRUE(api.start(root.port("http"), &why)) << why;
    const QString port = QString::number(root.port("http"));

    auto poller = std::make_unique<Http_com>();
    auto monitor = std::make_unique<Com_Monitor>();
    QThread scan_thread;
    auto *worker = new WifiScanWorker;
    worker->moveToThread(&scan_thread);
    QObject::connect(&scan_thread, &QThread::finished, worker, &QObject::deleteLater);
    scan_thread.start();
    auto set = std::make_unique<Http_com_set>();

    int statuses = 0, scans = 0, keys = 0;
    QObject receiver;
    // Taken on the queue's worker thread.
    std::atomic<int> results{0};
    QObject::connect(set.get(), &Http_com_set::resultReady, &receiver, [&](const QString &) { ++results; },
                     Qt::DirectConnection);
    QObject::connect(poller.get(), &Http_com::wifiStatusReady, &receiver, [&] { ++statuses; });
    QObject::connect(worker, &WifiScanWorker::completed, &receiver, [&] { ++scans; });
    QObject::connect(monitor.get(), &Com_Monitor::Key_value_signal, &receiver, [&](int) { ++keys; });

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        httplib::Client cli("127.0.0.1", Com_Monitor::kPort);
        cli.set_connection_timeout(1, 0);
        int i = 0;
        while (!stop.load()) {
            const std::string body = i % 3 ? R"({"group":"osd","opt":"set_key","data":{"key":5}})" : "not json";
            cli.Post("/osd?option=setinfo", body, "application/json");
            ++i;
        }
    });
    // Producers on three threads, each keeping a few of its messages
    // unanswered at a time: the queue stays short and always has work.
    std::atomic<int> queued{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t)
        producers.emplace_back([&, t] {
            int i = 0;
            while (!stop.load()) {
                if (queued.load() - results.load() > 24) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                ++queued;
                set->enqueue(i % 4 ? ApiJson{{"http_type", 24}, {"data", {{"index", t * 100000 + i}}}}
                                   : ApiJson{{"http_type", 21}});
                ++i;
            }
        });

    poller->setWifiPoll(true, 1, port);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    unsigned long long id = 1;
    int round = 0;
    // Five seconds of GUI work, and at least a few of each thread's answers.
    while (std::chrono::steady_clock::now() < until || statuses < 3 || scans < 3 || keys < 3 || results < 3) {
        const DeviceState s = poller->snapshot();
        ASSERT_TRUE(s.lcdSleep == 5 || s.lcdSleep == 3);
        poller->setCurrentPage(round % 32);
        poller->setTempWarning(round % 2);
        if (round % 50 == 0) {
            poller->setWifiPoll(true, ++id, port);
            QMetaObject::invokeMethod(worker, [worker, id, port] { worker->scan(id, id, port); }, Qt::QueuedConnection);
        }
        if (round % 400 == 0)
            poller->setPollPaused((round / 400) % 2);
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++round;
        ASSERT_LT(std::chrono::steady_clock::now(), until + std::chrono::milliseconds(e2e::scaled_ms(30000)));
    }
    EXPECT_EQ(poller->snapshot().lcdBright, 50);

    stop = true;
    sender.join();
    for (std::thread &p : producers)
        p.join();
    // Gone while their threads may be mid-request: the poll thread ends at
    // its next step without emitting; the server stops its workers first;
    // the queue's worker ends after its request in flight and emits nothing
    // for the gone queue.
    set->enqueue({{"http_type", 26}, {"data", {{"newFanMode", 1}}}});
    ASSERT_TRUE(api.wait_for("/system", "set_fan_mode", 10000));
    set.reset();
    poller.reset();
    monitor.reset();
    scan_thread.quit();
    scan_thread.wait();
    QCoreApplication::processEvents();
    api.stop();
}

} // namespace
