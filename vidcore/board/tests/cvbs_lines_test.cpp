// The CVBS lines of the HDMI/CVBS converter boxes: what the start-up and the
// settings drive on 36 and 39 and nothing elsewhere, and the input-source
// decision over a sequence of signal changes.
#include "board_fixture.h"

namespace {

class CvbsLinesTest : public BoardTest {};

TEST_F(CvbsLinesTest, FormatAndAspectDriveTheirLinesOnTheConverterBoxesOnly) {
    struct Case {
        int product;
        const char *format;
        int aspect;
        int result;
        Strings values; // the value writes, "<line>=<value>"
        int input_line;  // requested as an input; 0 none
    } cases[] = {
        {36, "1080", 0, 0, {"103=1", "104=0"}, 228},
        {36, "576", 1, 0, {"103=1", "104=1"}, 228},
        {39, "720", 0, 0, {"103=0", "104=0"}, 105},
        {39, "PAL", 1, 0, {"103=1", "104=1"}, 105},
        {2, "720", 1, -1, {}, 0},
        {0, "1080", 1, -1, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("product " + std::to_string(c.product) + " " + c.format);
        board_sim_trace_clear();
        EXPECT_EQ(cvbs_hdmi_gpio_init(c.format, c.aspect, c.product), c.result);
        EXPECT_EQ(value_writes(), c.values);
        for (int line : {105, 228}) {
            const std::string dir = "gpio" + std::to_string(line) + "/direction=in";
            const Strings w = writes("gpio");
            EXPECT_EQ(std::count(w.begin(), w.end(), dir), line == c.input_line ? 1 : 0) << line;
        }
        // The settings handler's later changes follow the same rule.
        board_sim_trace_clear();
        cvbs_set_format_gpio("720");
        cvbs_set_aspect_ratio_gpio(1);
        EXPECT_EQ(value_writes(), c.result == 0 ? (Strings{"103=0", "104=1"}) : Strings{});
    }
}

TEST_F(CvbsLinesTest, InputSourceFollowsTheNewestChange) {
    ASSERT_EQ(cvbs_hdmi_gpio_init("1080", 0, 39), 0);
    // The first poll decides from the present state.
    struct First {
        int configured, hdmi, line, source;
    } firsts[] = {{0, 1, 1, 0}, {1, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 0, 0}};
    for (const First &f : firsts) {
        int hdmi_seen = -1, line_seen = -1;
        board_sim_gpio_drive(105, f.line);
        EXPECT_EQ(cvbs_hdmi_input_source_poll(f.configured, f.hdmi, &hdmi_seen, &line_seen), f.source)
            << f.configured << " " << f.hdmi << " " << f.line;
        EXPECT_EQ(hdmi_seen, f.hdmi);
        EXPECT_EQ(line_seen, f.line);
    }

    // Later polls, the configured source following each result as the
    // monitor stores it.
    struct Step {
        int hdmi, line, source;
    } steps[] = {
        {0, 0, 0}, // first: nothing present, configured 0 stays
        {1, 0, 0}, // HDMI arrives
        {1, 1, 1}, // the second input arrives
        {1, 0, 0}, // it goes while HDMI stays
        {0, 0, 0}, // HDMI goes, the second input absent: stays
        {0, 1, 1}, // the second input again
        {1, 1, 0}, // HDMI arrives: it wins
        {0, 1, 1}, // HDMI goes while the second input is present
        {0, 1, 1}, // nothing changes
    };
    int source = 0, hdmi_seen = -1, line_seen = -1, i = 0;
    for (const Step &s : steps) {
        board_sim_gpio_drive(105, s.line);
        source = cvbs_hdmi_input_source_poll(source, s.hdmi, &hdmi_seen, &line_seen);
        EXPECT_EQ(source, s.source) << "step " << i++;
    }
}

} // namespace
