// The key devices: which nodes a product gets, the records a reader sees
// and when, what is lost without a reader, and nodes coming and going.
#include "board_io.h"
#include "board_sim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts the simulator for a chosen product in a fresh root and reads its key nodes as a program
// would. Descriptors from open_node belong to the fixture, which closes them in TearDown before
// the simulator stops and the root is removed.
class InputModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("VIDCORE_FS_ROOT");
        char tmpl[] = "/tmp/biXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/sim");
        fs::create_directories(root + "/mnt/hardware");
    }
    void TearDown() override {
        for (int fd : fds)
            ::close(fd);
        board_sim_stop();
        // Some tests choose the manual clock in board.json; going back to real time keeps that
        // choice from reaching the next test in the process.
        board_sim_clock_real();
        fs::remove_all(root);
    }
    // The product id selects the default nodes and board_json can override them. The clock is left
    // alone here, so a test that needs manual time must ask for it in board_json.
    void start(int product, const std::string &board_json = "{}") {
        std::ofstream(root + "/mnt/hardware/hardware.json") << "{\"product_id\": " << product << "}";
        std::ofstream(root + "/sim/board.json") << board_json;
        ASSERT_EQ(board_sim_start(root, false), 0);
    }
    int open_node(const std::string &node) {
        // Without O_NONBLOCK, opening a FIFO for reading waits for a writer, and drain would hang
        // on an empty one instead of ending.
        int fd = ::open(board_sim_input_path(node).c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0)
            fds.push_back(fd);
        return fd;
    }
    // Every whole record waiting on fd.
    static std::vector<input_event> drain(int fd) {
        std::vector<input_event> out;
        input_event e{};
        // Stops at the first read that does not give a whole record, which includes an empty FIFO.
        while (::read(fd, &e, sizeof e) == ssize_t(sizeof e))
            out.push_back(e);
        return out;
    }
    // The key events alone, as (time us, code, value).
    static std::vector<std::tuple<int64_t, int, int>> keys(const std::vector<input_event> &recs) {
        // Seconds and microseconds are joined into one count, so 3 s and 1 us becomes 3000001.
        // EV_SYN and EV_MSC records are left out.
        std::vector<std::tuple<int64_t, int, int>> out;
        for (auto &e : recs)
            if (e.type == EV_KEY)
                out.emplace_back(int64_t(e.time.tv_sec) * 1000000 + e.time.tv_usec, e.code, e.value);
        return out;
    }
    std::string devices() {
        // Opened anew on each call, so the answer is the list as it stands now.
        std::ifstream f(root + "/proc/bus/input/devices");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    bool set(const std::vector<std::string> &kv, std::string *error = nullptr) {
        return board_sim_set("input", kv, error);
    }

    std::string root;
    std::vector<int> fds;
};

TEST_F(InputModelTest, EachProductGetsItsReadersNodes) {
    struct Case {
        int product;
        std::vector<std::string> nodes;
    } cases[] = {
        {1, {"event0", "event1", "kdb1"}}, {21, {"event0", "event1", "kdb1"}}, {24, {"event0", "kdb1"}},
        {28, {"event0"}},                  {20, {"event0", "kdb0"}},           {5, {}},
        {22, {"event0"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.product);
        start(c.product);
        std::vector<std::string> got;
        // Kept in a variable because items() only refers to the object it walks. JSON objects
        // iterate in key order, so the expected lists above must be sorted too.
        const nlohmann::json nodes = board_sim_get("input")["nodes"];
        for (auto &p : nodes.items()) {
            got.push_back(p.key());
            struct stat st {};
            EXPECT_EQ(::stat(board_sim_input_path(p.key()).c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
        EXPECT_EQ(got, c.nodes);
        board_sim_stop();
        // Clears the nodes of this product, so that none can be mistaken for a node of the next.
        fs::remove_all(root + "/dev");
    }
    start(1);
    const std::string list = devices();
    EXPECT_NE(list.find("N: Name=\"gpio-keys\"\n"), std::string::npos) << list;
    EXPECT_NE(list.find("H: Handlers=kbd event1\n"), std::string::npos) << list;
    // Product 1 does have kdb1, but only the event nodes belong in the device list.
    EXPECT_EQ(list.find("kdb"), std::string::npos) << list;
}

TEST_F(InputModelTest, BoardJsonNamesTheNodesAndBadEntriesKeepTheDefaults) {
    start(20, R"({"input": [{"node": "event2", "name": "knob"}, {"node": "kdb3"}]})");
    auto nodes = board_sim_get("input")["nodes"];
    EXPECT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes["event2"]["name"], "knob");
    // The reported path is the one on the board, without the temporary root.
    EXPECT_EQ(nodes["kdb3"]["path"], "/dev/kdb3");
    board_sim_stop();
    // In turn: an object where a list is needed, a node number out of range, an unknown kind of
    // node, and a name holding the quote that delimits names in the device list. Each time product
    // 20 must keep both of its own nodes, event0 and kdb0.
    for (const char *bad : {R"({"input": {"node": "kdb0"}})", R"({"input": [{"node": "kdb99"}]})",
                            R"({"input": [{"node": "mouse0"}]})", R"({"input": [{"node": "event1", "name": "a\"b"}]})"}) {
        SCOPED_TRACE(bad);
        start(20, bad);
        nodes = board_sim_get("input")["nodes"];
        EXPECT_EQ(nodes.size(), 2u);
        EXPECT_TRUE(nodes.contains("kdb0"));
        EXPECT_EQ(nodes["event0"]["name"], "ir-receiver");
        board_sim_stop();
    }
}

TEST_F(InputModelTest, RecordsAreTheTargetsEventsWithTheGivenTimesAndLostWithoutAReader) {
    start(20);
    // The result counts the records a reader can get: 0 when nobody has the node open, -1 when
    // there is no such node.
    EXPECT_EQ(board_sim_input_write("kdb0", {{1000, EV_KEY, 47, 1}}), 0);
    EXPECT_EQ(board_sim_input_write("kdb7", {{1000, EV_KEY, 47, 1}}), -1);
    int fd = open_node("kdb0");
    ASSERT_GE(fd, 0);
    // The record written before the open is lost, not kept for a later reader.
    EXPECT_TRUE(drain(fd).empty());
    ASSERT_EQ(board_sim_input_write("kdb0", {{3000001, EV_KEY, 47, 1}, {3000001, EV_SYN, 0, 0}, {3500000, EV_KEY, 47, 0}}),
              3);
    // One byte more than three records, so that a longer delivery would show as more than 72
    // bytes.
    char raw[3 * sizeof(input_event) + 1];
    ASSERT_EQ(::read(fd, raw, sizeof raw), ssize_t(3 * sizeof(input_event)));
    static_assert(sizeof(input_event) == 24, "this host's records");
    input_event e[3];
    std::memcpy(e, raw, sizeof e);
    // The given time of 3000001 us must arrive split into 3 s and 1 us.
    EXPECT_EQ(e[0].time.tv_sec, 3);
    EXPECT_EQ(e[0].time.tv_usec, 1);
    EXPECT_EQ(e[0].type, EV_KEY);
    EXPECT_EQ(e[0].code, 47);
    EXPECT_EQ(e[0].value, 1);
    EXPECT_EQ(e[1].type, EV_SYN);
    EXPECT_EQ(e[2].value, 0);
    // The board holds its end open between events: the reader sees no end of file.
    EXPECT_EQ(::read(fd, raw, sizeof raw), -1);
    EXPECT_EQ(errno, EAGAIN);
    auto got = board_sim_get("input")["nodes"]["kdb0"];
    // The counts belong to the node: three records delivered and the one from before the reader
    // came. The refused write to kdb7 does not show here.
    EXPECT_EQ(got["written"], 3);
    EXPECT_EQ(got["lost"], 1);
    auto trace = board_sim_trace("input");
    ASSERT_FALSE(trace.empty());
    // A lost record is still traced, and it comes first because it was written first.
    EXPECT_EQ(trace.front().value, "type=1 code=47 value=1 lost");
}

TEST_F(InputModelTest, AHeldKeyRepeatsOnTheBoardClockUntilItsRelease) {
    start(20, R"({"clock": {"mode": "manual"}})");
    int fd = open_node("kdb0");
    ASSERT_GE(fd, 0);
    // The manual clock stands still between advances, so the press can be compared with this exact
    // time.
    const int64_t t0 = board_clock_us();
    std::string error;
    ASSERT_TRUE(set({"node=kdb0", "key=47", "hold_ms=1500"}, &error)) << error;
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 5000), 1);
    // Nothing comes before its time.
    auto first = keys(drain(fd));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], std::make_tuple(t0, 47, 1));
    // One millisecond short of the first repeat, which is due at 250 ms.
    board_sim_clock_advance_ms(249);
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 5000), 1);
    EXPECT_TRUE(drain(fd).empty());
    std::vector<input_event> recs;
    // The steps do not line up with the repeats: from 249 ms the clock reaches 279 and then 289,
    // while a repeat is due at 283. The records must carry the time they were due, not the time
    // the clock passed it.
    while (board_sim_get("input")["pending"] != 0) {
        board_sim_clock_advance_ms(10);
        // Not asserted, unlike the waits above, since after the release there may be nothing left
        // to sleep.
        board_sim_clock_wait_asleep(1, 200);
        for (auto &e : drain(fd))
            recs.push_back(e);
    }
    // Records may have been written after the last drain in the loop and before pending was seen
    // at zero.
    for (auto &e : drain(fd))
        recs.push_back(e);
    auto k = keys(recs);
    // 250 ms, then every 33 ms while held: 38 repeats before 1.5 s.
    ASSERT_EQ(k.size(), 39u);
    EXPECT_EQ(k[0], std::make_tuple(t0 + 250000, 47, 2));
    EXPECT_EQ(k[1], std::make_tuple(t0 + 283000, 47, 2));
    // The last repeat is at 250 + 37 * 33 = 1471 ms; another would fall at 1504, after the release
    // at 1500.
    EXPECT_EQ(k[37], std::make_tuple(t0 + 250000 + 37 * 33000, 47, 2));
    EXPECT_EQ(k[38], std::make_tuple(t0 + 1500000, 47, 0));
    // Every key event ends its report.
    EXPECT_EQ(recs.size(), 2 * k.size());
    EXPECT_EQ(recs.back().type, EV_SYN);

    // With repeat=0 the hold gives only a press and a release. The second key's single event, with
    // its value as given, must fall between the two, making three key events in all.
    ASSERT_TRUE(set({"node=kdb0", "key=30", "hold_ms=1000", "repeat=0"}));
    ASSERT_TRUE(set({"node=kdb0", "key=31", "value=2"}));
    board_sim_clock_advance_ms(1000);
    while (board_sim_get("input")["pending"] != 0)
        board_sim_clock_wait_asleep(1, 50);
    k = keys(drain(fd));
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(std::get<1>(k[0]), 30);
    EXPECT_EQ(std::get<1>(k[1]), 31);
    EXPECT_EQ(std::get<2>(k[1]), 2);
    EXPECT_EQ(std::get<2>(k[2]), 0);
}

TEST_F(InputModelTest, AReaderThatLeavesAndComesBackGetsOnlyWhatCameWhileItReads) {
    start(20);
    int fd = open_node("kdb0");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(board_sim_input_write("kdb0", {{1, EV_KEY, 1, 1}}), 1);
    ::close(fd);
    // The descriptor is already closed and its number may be given to the next open, so TearDown
    // must not close it a second time.
    fds.clear();
    // The reader gone: the write fails quietly (no SIGPIPE ends the test).
    EXPECT_EQ(board_sim_input_write("kdb0", {{2, EV_KEY, 2, 1}}), 0);
    EXPECT_EQ(board_sim_input_write("kdb0", {{3, EV_KEY, 3, 1}}), 0);
    fd = open_node("kdb0");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(board_sim_input_write("kdb0", {{4, EV_KEY, 4, 1}}), 1);
    auto k = keys(drain(fd));
    ASSERT_EQ(k.size(), 1u);
    // Records 2 and 3 were written with no reader and must not turn up after the reopening.
    EXPECT_EQ(std::get<1>(k[0]), 4);
}

TEST_F(InputModelTest, NodesComeAndGoAndTheDeviceListFollowsInPlace) {
    start(20);
    // Opened before the change and read through the same handle after it. This only works if the
    // list is rewritten in place; a new file put under the same name would leave this handle on
    // the old contents.
    std::FILE *list = std::fopen((root + "/proc/bus/input/devices").c_str(), "r");
    ASSERT_NE(list, nullptr);
    std::string error;
    ASSERT_TRUE(set({"node=event3", "present=1", "name=Talvenor"}, &error)) << error;
    EXPECT_TRUE(fs::exists(root + "/dev/input/event3"));
    std::rewind(list);
    char line[256];
    std::string seen;
    while (std::fgets(line, sizeof line, list))
        seen += line;
    std::fclose(list);
    EXPECT_NE(seen.find("N: Name=\"Talvenor\"\nP: "), std::string::npos) << seen;
    EXPECT_NE(seen.find("H: Handlers=kbd event3\n"), std::string::npos) << seen;

    ASSERT_TRUE(set({"node=kdb0", "present=0"}));
    EXPECT_FALSE(fs::exists(root + "/dev/kdb0"));
    // A key for a node that has been taken away is refused, not counted as lost.
    EXPECT_FALSE(set({"node=kdb0", "key=47"}, &error));
    ASSERT_TRUE(set({"node=event3", "present=0"}));
    EXPECT_EQ(devices().find("Talvenor"), std::string::npos);
}

// A remote's key: scan frames (EV_MSC, then EV_SYN) the first at once and
// one per spacing while held, on the board clock; nothing marks the release.
TEST_F(InputModelTest, ARemoteKeySendsScanFramesSpacedOnTheBoardClock) {
    start(20, R"({"clock": {"mode": "manual"}})");
    const int fd = open_node("event0");
    ASSERT_GE(fd, 0);
    // The end of the hold is exclusive. With the default spacing of 108 ms, a 500 ms hold gives
    // five frames, since the sixth would be at 540. At 150 ms spacing a 300 ms hold gives two, and
    // none at 300 itself. The last code is in decimal: 17417 is 0x4409.
    struct Case {
        std::vector<std::string> kv;
        std::vector<int64_t> offsets_ms;
    } cases[] = {
        {{"node=event0", "scan=0x440A", "hold_ms=0"}, {0}},
        {{"node=event0", "scan=0x440A", "hold_ms=500"}, {0, 108, 216, 324, 432}},
        {{"node=event0", "scan=17417", "hold_ms=300", "spacing_ms=150"}, {0, 150}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.kv.back());
        // Taken anew for each case, because the board clock runs on from one to the next.
        const int64_t t0 = board_clock_us();
        std::string error;
        ASSERT_TRUE(set(c.kv, &error)) << error;
        std::vector<input_event> recs;
        while (board_sim_get("input")["pending"] != 0) {
            board_sim_clock_advance_ms(10);
            board_sim_clock_wait_asleep(1, 200);
            for (auto &e : drain(fd))
                recs.push_back(e);
        }
        for (auto &e : drain(fd))
            recs.push_back(e);
        ASSERT_EQ(recs.size(), 2 * c.offsets_ms.size());
        for (size_t i = 0; i < c.offsets_ms.size(); ++i) {
            const input_event &f = recs[2 * i], &syn = recs[2 * i + 1];
            EXPECT_EQ(std::make_tuple(f.type, f.code, f.value), std::make_tuple(EV_MSC, MSC_SCAN, c.kv[1] == "scan=17417" ? 17417 : 0x440A));
            // Exact although the clock moves in steps of 10 ms: the frame due at 108 goes out when
            // the clock reaches 110 but is stamped 108.
            EXPECT_EQ(int64_t(f.time.tv_sec) * 1000000 + f.time.tv_usec - t0, c.offsets_ms[i] * 1000);
            EXPECT_EQ(syn.type, EV_SYN);
        }
    }
}

TEST_F(InputModelTest, BadRequestsAreRefused) {
    start(20);
    // Covers missing parts, values out of range or not numbers, an unknown setting, scan and key
    // together, and a node of the wrong kind. 0x10000 is one above what fits in 16 bits.
    for (auto kv : std::vector<std::vector<std::string>>{{"key=47"},
                                                         {"node=kdb0"},
                                                         {"node=kdb0", "key=-1"},
                                                         {"node=kdb0", "key=47", "value=3"},
                                                         {"node=kdb0", "key=47", "hold_ms=x"},
                                                         {"node=kdb0", "key=47", "speed=2"},
                                                         {"node=event0", "scan=0x10000"},
                                                         {"node=event0", "scan=0x440A", "key=47"},
                                                         {"node=event0", "scan=0x440A", "spacing_ms=0"},
                                                         {"node=tty0", "present=1"}}) {
        // A new string for each request, so that an earlier message cannot pass for this one's.
        std::string error;
        EXPECT_FALSE(set(kv, &error)) << kv[0];
        EXPECT_FALSE(error.empty());
    }
    // A refused request must leave nothing queued, even when its node and key were valid and only
    // a later setting was bad.
    EXPECT_EQ(board_sim_get("input")["pending"], 0);
}

} // namespace
