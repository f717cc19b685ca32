// The rugged edition (product 5) sets its clock from the GNSS receiver's
// first checked fix, once: the test is the receiver on <root>/dev/ttyS4.
#include "fixture.h"
#include "kit.h"
#include "pty_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace gnss_clock_e2e_test {

namespace {

using e2e::Json;

using e2e::nmea;

// A fixed position on the given date at noon.
std::string fix_on(const std::string &ddmmyy) {
    return nmea("$GNRMC,120000.000,A,4807.038,N,01131.000,E,0.00,0.00," + ddmmyy + ",,,A") +
           nmea("$GNGGA,120000.000,4807.038,N,01131.000,E,1,08,0.9,100.4,M,47.0,M,,");
}

void send(const e2e::PtyLine &gps, const std::string &text) { gps.write(e2e::PtyPair::Bytes(text.begin(), text.end())); }

int device_year(const e2e::Device &dev) {
    Json body = {{"group", "systime"}, {"opt", "get_systime_info"}};
    Json r = dev.api("/system?option=getinfo", body.dump()).json();
    const Json &y = r["data"]["time"]["year"];
    return y.is_number_integer() ? y.get<int>() : -1;
}

int host_year() {
    const time_t t = time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

} // namespace

TEST(GnssClockE2E, TheFirstCheckedFixSetsTheDeviceClockOnceAndTheHostClockNever) {
    e2e::Options opt;
    opt.product_id = 5;
    opt.small_picture = true;
    e2e::Device dev(opt);
    e2e::PtyLine gps(dev.root(), "ttyS4");
    ASSERT_TRUE(gps.ok());
    ASSERT_TRUE(dev.start());
    ASSERT_LT(host_year(), 2031);

    // The receiver's set-up: the fix rate asked and read back.
    std::string got;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            auto b = gps.read_some(SIZE_MAX, 50);
            got.append(b.begin(), b.end());
            if (got.find("$PAIR050,100*22\r\n") != std::string::npos && got.find("$PAIR001") == std::string::npos) {
                send(gps, nmea("$PAIR001,050,0"));
                got += "$PAIR001";
            }
            return got.find("$PAIR051*3E\r\n") != std::string::npos;
        },
        60000, 50))
        << got;
    send(gps, nmea("$PAIR051,100"));

    // Sentences whose checksums are wrong or missing never set it.
    std::string bad = fix_on("150631");
    bad[bad.find('*') + 1] ^= 1;
    bad.erase(bad.rfind('*'), 3);
    for (int i = 0; i < 20; ++i) {
        send(gps, bad);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(device_year(dev), 2031);

    ASSERT_TRUE(e2e::poll_until(
        [&] {
            send(gps, fix_on("150631"));
            return device_year(dev) == 2031;
        },
        30000, 200));
    // Later fixes leave it alone, and the host's clock was never touched.
    for (int i = 0; i < 20; ++i) {
        send(gps, fix_on("150633"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(device_year(dev), 2031);
    std::string date;
    ASSERT_EQ(e2e::run_program({"date", "+%Y"}, &date), 0);
    EXPECT_EQ(std::stoi(date), host_year());
    EXPECT_LT(host_year(), 2031);
    EXPECT_NE(dev.log().find("updated to <2031-06-15>"), std::string::npos);
}

} // namespace gnss_clock_e2e_test
