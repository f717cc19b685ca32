// The readers' key rules by family: timed events in, queue entries out.
#include "key_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

struct Ev {
    int64_t ms; // event time
    int code;
    int value; // 1 press, 0 release, 2 repeat; -1 a non-key event
};

// A key held from `from` to `to` ms with the kernel's repeats (250, then 33 ms).
std::vector<Ev> held(int code, int64_t from, int64_t to, bool repeats = true) {
    // For example, held(47, 0, 400) gives a press at 0, repeats at 250, 283, 316, 349 and 382, and
    // a release at 400. A hold of 250 ms or less has no repeats.
    std::vector<Ev> v{{from, code, 1}};
    if (repeats)
        for (int64_t t = from + 250; t < to; t += 33)
            v.push_back({t, code, 2});
    v.push_back({to, code, 0});
    return v;
}

// Joins without sorting, so the caller must pass the parts in time order.
std::vector<Ev> cat(std::vector<Ev> a, const std::vector<Ev> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Feeds timed events straight into the rules, with no thread or device, and reads both queues
// afterwards. The queues are shared with other tests, so they are emptied before and after each
// one.
class KeyRulesTest : public ::testing::Test {
  protected:
    void SetUp() override { drain(); }
    void TearDown() override { drain(); }
    static void drain() {
        KeyQueue().clear();
        KeyEventQueue().clear();
    }
    // The callbacks capture the fixture and read its members when called. A test can therefore
    // change menu or mode between two runs of the same rules and have the change take effect.
    KeyRuleCalls calls() {
        KeyRuleCalls c;
        c.osd_state = [this] { return menu; };
        c.set_key_source = [this](int v) { key_source = v; };
        c.get_panel_key_mode = [this] { return mode; };
        // Keeps the full history besides the current mode, so setting the same mode twice is
        // visible.
        c.set_panel_key_mode = [this](int m) {
            mode = m;
            modes.push_back(m);
        };
        c.stop_ptz = [this] { ++ptz_stops; };
        return c;
    }
    void run(KeyRules &rules, KeyOrigin origin, const std::vector<Ev> &evs) {
        // Each event carries two times in microseconds, a constant 9 s apart, so intervals are the
        // same on both. A repeat at 250 ms gets a record time of 1250000 and a second time of
        // 10250000. A value of -1 becomes a record of type 4 with value 0, which is not a key.
        for (auto &e : evs)
            rules.feed(origin, KeyRecord{e.ms * 1000 + 1000000, e.value < 0 ? 4 : 1, e.code, e.value < 0 ? 0 : e.value},
                       e.ms * 1000 + 10000000);
    }
    static std::vector<int> keys() {
        std::vector<int> out;
        for (int k; KeyQueue().take(&k);)
            out.push_back(k);
        return out;
    }
    static Strings events() {
        Strings out;
        for (std::string s; KeyEventQueue().take(&s);)
            out.push_back(s);
        return out;
    }
    static std::string ev(int key, int mode) { return key_event_text(key, mode); }

    int menu = 0;
    // The rules set 0 or 1 in these tests, so -1 shows that they never set a source.
    int key_source = -1;
    int mode = 0;
    std::vector<int> modes;
    int ptz_stops = 0;
};

TEST_F(KeyRulesTest, FamiliesByProduct) {
    EXPECT_EQ(reader_shape(28).family, ReaderFamily::Panel);
    EXPECT_STREQ(reader_shape(1).main, "/dev/input/event1");
    EXPECT_STREQ(reader_shape(21).main, "/dev/input/event0");
    EXPECT_EQ(reader_shape(24).family, ReaderFamily::Arrow);
    EXPECT_EQ(reader_shape(24).first_kdb, 1);
    EXPECT_EQ(reader_shape(19).wait_us, 2000000);
    EXPECT_EQ(reader_shape(20).family, ReaderFamily::Ptz2023);
    EXPECT_EQ(reader_shape(2).family, ReaderFamily::Node);
    // Family None does not mean a product without input: product 5 still has an input side, its
    // GPIO switches.
    EXPECT_EQ(reader_shape(5).family, ReaderFamily::None);
    EXPECT_TRUE(has_input_side(5));
    EXPECT_FALSE(has_input_side(7));
}

// Long holds are decided on a repeat, not on a timer. With repeats at 250 + 33n ms, the first one
// past 3 s comes at 3022 ms; there 125 turns into 133 and 132 is queued, and the later repeats and
// the release add nothing. Released at 2999 ms, 125 stays 125.
TEST_F(KeyRulesTest, PanelMainDevice) {
    struct Case {
        const char *what;
        int menu;
        std::vector<Ev> evs;
        std::vector<int> want;
    } cases[] = {
        {"arrow tap, menu closed: press and release", 0, held(105, 0, 100), {105, 105}},
        {"arrow tap, menu open: once", 1, held(105, 0, 100), {105}},
        {"arrow held: repeats dropped", 0, held(103, 0, 1000), {103, 103}},
        {"125 released at 2.999999 s", 0, {{0, 125, 1}, {2999, 125, 0}}, {125}},
        {"125 held past 3 s: 133 at the first repeat after", 0, held(125, 0, 4000), {133}},
        {"125 with the menu open", 1, held(125, 0, 4000), {125}},
        {"132 tapped", 0, held(132, 0, 200), {}},
        {"132 held past 3 s: once", 0, held(132, 0, 5000), {132}},
        {"132 ignored with the menu open", 1, held(132, 0, 5000), {}},
        {"other keys on press", 0, cat(held(30, 0, 100), held(116, 200, 5000)), {30, 116}},
        {"other event types", 0, {{0, 103, -1}, {1, 4, -1}}, {}},
        {"release and repeat out of state", 0, {{0, 125, 0}, {10, 125, 2}, {5000, 132, 2}}, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        menu = c.menu;
        // New rules for each case, so a key left half pressed by one case cannot affect the next.
        // The fixture's members do carry over, which is why menu is set every time.
        KeyRules rules(ReaderFamily::Panel, calls());
        run(rules, KeyOrigin::Main, c.evs);
        // Reading also empties the queue for the next case.
        EXPECT_EQ(keys(), c.want);
        EXPECT_TRUE(events().empty());
    }
}

// A release after exactly 30 ms still counts as bounce. A hold past 3 s gives 308 (108 + 200),
// decided at the release when there are no repeats, as at 3200 ms, or else at the first repeat
// past the limit, after which the release adds nothing.
TEST_F(KeyRulesTest, ArrowMainDevice) {
    struct Case {
        const char *what;
        std::vector<Ev> evs;
        std::vector<int> want;
    } cases[] = {
        {"bounce under 30 ms", {{0, 108, 1}, {30, 108, 0}}, {}},
        {"half a second", held(108, 0, 500), {108}},
        {"3.2 s without repeats", held(108, 0, 3200, false), {308}},
        {"5 s with repeats: once, at the first repeat past 3 s", held(108, 0, 5000), {308}},
        {"other codes dropped", held(30, 0, 500), {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        KeyRules rules(ReaderFamily::Arrow, calls());
        run(rules, KeyOrigin::Main, c.evs);
        EXPECT_EQ(keys(), c.want);
    }
    // The cases above ran with the menu closed; with it open the same half-second press is
    // dropped.
    menu = 1;
    KeyRules rules(ReaderFamily::Arrow, calls());
    run(rules, KeyOrigin::Main, held(108, 0, 500));
    EXPECT_TRUE(keys().empty());
}

// Held keys are reported under a code raised by 200, and repeats are thinned out by family.
// Holding 116 for 5 s makes 144 repeats but only three entries between press and release, while
// box key 105 reports each of its five repeats. Box key 580 released after 2 s ends with its plain
// code, but after 6 s with 780.
TEST_F(KeyRulesTest, BluetoothStateMachines) {
    struct Case {
        const char *what;
        ReaderFamily family;
        std::vector<Ev> evs;
        Strings want;
    } cases[] = {
        {"panel-plus tap", ReaderFamily::PanelPlus, held(103, 0, 100), {ev(103, 4), ev(103, 3)}},
        {"panel-plus power held",
         ReaderFamily::PanelPlus,
         held(116, 0, 5000),
         {ev(116, 4), ev(316, 1), ev(316, 2), ev(316, 5), ev(316, 3)}},
        {"panel-plus 582 press queues nothing", ReaderFamily::PanelPlus, held(582, 0, 100), {ev(582, 3)}},
        {"box 105 held", ReaderFamily::Box, held(105, 0, 400), {ev(305, 1), ev(305, 2), ev(305, 2), ev(305, 2),
                                                                 ev(305, 2), ev(305, 4)}},
        {"box 580 held 6 s", ReaderFamily::Box, {{0, 580, 1}, {250, 580, 2}, {5001, 580, 2}, {5100, 580, 2}, {6000, 580, 0}},
         {ev(780, 1), ev(780, 2), ev(580 + 200, 4)}},
        {"box 580 held 2 s", ReaderFamily::Box, {{0, 580, 1}, {250, 580, 2}, {2000, 580, 0}}, {ev(780, 1), ev(580, 3)}},
        {"product 4 held 3 s",
         ReaderFamily::Product4,
         {{0, 30, 1}, {250, 30, 2}, {1900, 30, 2}, {2001, 30, 2}, {2500, 30, 2}, {3000, 30, 0}},
         {ev(230, 1), ev(230, 2), ev(30, 0)}},
        {"out of state", ReaderFamily::Box, {{0, 30, 0}, {10, 30, 2}}, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        key_source = -1;
        KeyRules rules(c.family, calls());
        run(rules, KeyOrigin::Bluetooth, c.evs);
        EXPECT_EQ(events(), c.want);
        EXPECT_TRUE(keys().empty());
        // Bluetooth input marks the source as 0 even when nothing is queued, as the out-of-state
        // case shows.
        EXPECT_EQ(key_source, c.evs.empty() ? -1 : 0);
    }
}

TEST_F(KeyRulesTest, KeyBoardNodesQueuePressesAndMarkTheirSource) {
    for (auto f : {ReaderFamily::PanelPlus, ReaderFamily::Arrow, ReaderFamily::Box, ReaderFamily::Node}) {
        key_source = -1;
        KeyRules rules(f, calls());
        // One second of holding yields a single 47: the repeats, the release and the trailing
        // non-key event add nothing.
        run(rules, KeyOrigin::Node, cat(held(47, 0, 1000), {{2000, 5, -1}}));
        EXPECT_EQ(keys(), std::vector<int>{47});
        // The Node family leaves the source alone, so it keeps the -1 set above.
        EXPECT_EQ(key_source, f == ReaderFamily::Node ? -1 : 1);
    }
}

TEST_F(KeyRulesTest, Ptz2023ModesAndHeldKeys) {
    // One set of rules serves the whole test because double presses are judged against earlier
    // ones, so event times must keep rising from run to run.
    KeyRules rules(ReaderFamily::Ptz2023, calls());
    run(rules, KeyOrigin::Bluetooth, held(47, 0, 400));
    // The five repeats collapse into two entries, mode 1 for the first and a single mode 2 after
    // it.
    EXPECT_EQ(events(), (Strings{ev(47, 4), ev(147, 1), ev(147, 2), ev(147, 0)}));
    // 34 twice within 1.5 s: PTZ mode, then lens mode, a stop request each.
    run(rules, KeyOrigin::Bluetooth, cat(held(34, 1000, 1100), held(34, 1500, 1600)));
    EXPECT_EQ(modes, (std::vector<int>{0, 1}));
    EXPECT_EQ(ptz_stops, 2);
    // Apart by more than 1.5 s: PTZ mode both times.
    run(rules, KeyOrigin::Bluetooth, cat(held(34, 5000, 5100), held(34, 7000, 7100)));
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 0, 0}));
    // Another key between two presses breaks the double press.
    run(rules, KeyOrigin::Bluetooth, cat(held(35, 9000, 9100), cat(held(47, 9200, 9300), held(35, 9400, 9500))));
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 0, 0, 2, 2}));
    // Discards what the mode keys and 47 queued, so the comparisons below see only their own
    // entries.
    events();
    // Preset modes queue no press; 30 is kept in state 1 in PTZ mode.
    mode = 2;
    run(rules, KeyOrigin::Bluetooth, held(47, 10000, 10100));
    EXPECT_EQ(events(), Strings{ev(47, 3)});
    mode = 0;
    run(rules, KeyOrigin::Bluetooth, held(30, 11000, 11100));
    EXPECT_EQ(events(), Strings{ev(30, 4)});
}

} // namespace
