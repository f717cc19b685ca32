// The tools' EDIDs read by edid-decode: valid checksums, the parse shows
// what each case is about, and its conformity check fails only for reasons
// the generator's own bytes give (listed per case; any other line fails).
#include "edid_fixtures.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

// One generator run and what its EDID must look like. The sinks are written to files and passed in
// the order listed, after the options. The reasons work in both directions: a check line that fits
// none of them fails the case, and so does a listed reason that no line shows.
struct Case {
    std::string name;
    // Only 'a' picks the program at EDID_GEN_A_PATH; any other value runs the one at
    // EDID_GEN_B_PATH.
    char build; // 'b' or 'a'
    std::vector<std::string> options;
    std::vector<Sink> sinks;
    // Keys into edid_check_reasons(), looked up with at(), so a key the table lacks throws as soon
    // as a check line is compared with it.
    std::vector<std::string> reasons;
    std::vector<std::string> shows; // lines (or parts of lines) of the parse
    // Texts that must be absent. They are searched in the whole output, the check's lines
    // included: "HDMI VIC" in the HDMI 1.4 case would also be found in the message behind the
    // "hdmi vic" reason, which that case does not list.
    std::vector<std::string> lacks;
    // It must equal the tool's answer and also stand in the generator's own "spa position=" line.
    std::string address; // edid-decode -P
};

// Gives each test its own temporary directory and keeps a list of the paths handed out in it, from
// which TearDown cleans up.
class EdidDecode : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array, and dir_ can be
        // set only after the call.
        char tmpl[] = "/tmp/edidXXXXXX";
        // A failure here skips the test body, but TearDown still runs, with dir_ empty and no
        // files listed.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // A path can be listed many times, since each generator case asks for out0.bin and
        // out1.bin again. The first unlink removes the file and the failure of the later ones is
        // ignored.
        for (const std::string &f : files_)
            unlink(f.c_str());
        // rmdir removes only an empty directory, so a file created without going through file()
        // would leave the directory behind.
        rmdir(dir_.c_str());
    }

    // Lists the path before anything exists there, so a test that stops halfway is still cleaned
    // up. The same name gives the same path, and a later write replaces the earlier contents.
    std::string file(const std::string &name) {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }
    // The path comes from the sink's name alone. A case with the same sink twice, such as two
    // uhd20(), therefore hands the generator one file two times, while different sinks in a case
    // need different names.
    std::string write_sink(const Sink &s) {
        const std::string path = file(s.name + ".bin");
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before another program is given the path. 256 is the base block and one extension of 128
        // bytes each.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(s.bytes.data()), 256);
        return path;
    }
    // A file that can't be opened reads as an empty string, which the caller's size check then
    // catches.
    static std::string read_bytes(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // edid-decode's parse (no hex dump, no version line) and its check.
    static std::string decode(const std::string &path, const std::vector<std::string> &options = {"--check"}) {
        // The options go between the fixed flags and the path. Passing {} drops the default
        // --check and leaves the plain parse.
        std::vector<std::string> argv = {"edid-decode", "-s", "--skip-sha"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(path);
        std::string out;
        // The exit status is not looked at: the tests judge the text alone, and empty output fails
        // their expectations on it.
        e2e::run_program(argv, &out);
        return out;
    }

    // Relies on edid-decode adding "should be" and the right value to the line of a checksum that
    // is wrong.
    static void expect_valid_checksums(const std::string &parse) {
        std::istringstream in(parse);
        int checksums = 0;
        for (std::string line; std::getline(in, line);) {
            // rfind with position 0 matches only at the start of the line, so the word further in
            // does not count.
            if (line.rfind("Checksum:", 0) != 0)
                continue;
            ++checksums;
            EXPECT_EQ(line.find("should be"), std::string::npos) << line;
        }
        // Without this, a parse with no checksum line, for example from a run that printed
        // nothing, would pass.
        EXPECT_GE(checksums, 1);
    }

    std::string dir_;
    std::vector<std::string> files_;
};

// Checks the inputs by themselves, because the generator cases below draw conclusions from what
// these sinks announce.
TEST_F(EdidDecode, SinkFixturesReadAsMeant) {
    using namespace fixture;
    // The patched sinks are listed with the line their patch changes. For hdmi14_r17 byte 81 goes
    // from 0x1E to 0x11, in units of 10 MHz, so the 300 MHz limit reads 170; for hdmi14_vic4 byte
    // 133 becomes 0x84, the native bit plus VIC 4.
    const struct {
        Sink sink;
        // Spaces are part of the search text, so these follow edid-decode's indentation and column
        // widths exactly.
        std::vector<std::string> shows;
    } sinks[] = {
        {hdmi14(),
         {"    VIC  16:  1920x1080   60.000000 Hz  16:9     67.500 kHz    148.500000 MHz (native)",
          "      Monitor ranges (GTF): 24-76 Hz V, 15-68 kHz H, max dotclock 300 MHz",
          "    Source physical address: 1.0.0.0", "    Maximum TMDS clock: 225 MHz", "  Audio Data Block:"}},
        {hdmi14_r17(), {"max dotclock 170 MHz"}},
        {hdmi14_vic4(), {"    VIC   4:  1280x720    60.000000 Hz  16:9     45.000 kHz     74.250000 MHz (native)"}},
        {hdmi14_spa2000(), {"    Source physical address: 2.0.0.0"}},
        {hdmi14_range23_61(), {"      Monitor ranges (GTF): 23-61 Hz V, 30-160 kHz H, max dotclock 300 MHz"}},
        {uhd20(),
         {"    SCDC Present", "    Maximum TMDS Character Rate: 600 MHz", "  YCbCr 4:2:0 Capability Map Data Block:",
          "  HDR Static Metadata Data Block:", "  Colorimetry Data Block:", "  Video Capability Data Block:",
          "        HDMI VIC 4:", "    Maximum TMDS clock: 300 MHz"}},
        {uhd20_quirk(), {"    Manufacturer: PHL", "    Model: 0", "    Maximum TMDS clock: 340 MHz",
                         "    Maximum TMDS Character Rate: 600 MHz"}},
        {uhd20_analogue(), {"    Analog display"}},
        {uhd20_hf_first(), {"  Vendor-Specific Data Block (HDMI Forum), OUI C4-5D-D8:"}},
        {dvi(),
         {"    Maximum image size: 52 cm x 29 cm",
          "      Monitor ranges (GTF): 56-76 Hz V, 30-83 kHz H, max dotclock 170 MHz"}},
    };
    for (const auto &s : sinks) {
        SCOPED_TRACE(s.sink.name);
        // No --check here: the fixtures have to parse as intended, not to conform.
        const std::string parse = decode(write_sink(s.sink), {});
        expect_valid_checksums(parse);
        for (const std::string &line : s.shows)
            EXPECT_NE(parse.find(line), std::string::npos) << line << "\n" << parse;
    }
    // The 4:2:0 map marks VICs 96 and 97.
    const std::string uhd = decode(write_sink(uhd20()), {});
    // Heading and entry are searched as one text, since VIC 96 also stands in the Video Data
    // Block. The map bytes 00 06 set bits 9 and 10; counted from 0, entries 9 and 10 of that block
    // are VICs 96 and 97, so 96 comes first.
    EXPECT_NE(uhd.find("  YCbCr 4:2:0 Capability Map Data Block:\n"
                       "    VIC  96:"),
              std::string::npos);
    // The HF-VSDB comes first among the tag-3 blocks.
    const std::string hf = decode(write_sink(uhd20_hf_first()), {});
    // The closing bracket in "(HDMI), OUI" keeps it from matching the HDMI Forum heading. If that
    // heading is missing, find gives npos, the largest value, and the comparison fails.
    EXPECT_LT(hf.find("(HDMI Forum)"), hf.find("(HDMI), OUI"));
}

TEST_F(EdidDecode, GeneratedEdidsFailOnlyForTheirOwnBytes) {
    using namespace fixture;
    // Reasons shared by most runs of the 'b' build. Cases that lose one of them, such as -m 1
    // without "native mix", spell out their whole list, because with() can only add.
    const std::vector<std::string> base_b = {"dtd size", "bare limits", "range tail", "zero padded name",
                                             "native mix", "out of range"};
    // Differs from the 'b' list in two places: no "range tail", and "std 0000" added.
    const std::vector<std::string> base_a = {"dtd size", "bare limits", "zero padded name", "native mix",
                                             "out of range", "std 0000"};
    // Takes the base list by value, so the shared lists stay unchanged from case to case.
    auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    // Expected values can be traced to the sinks: without one the 'b' build gives 24-88 Hz
    // vertical, and with the 23-61 Hz sink 24-61 Hz, the higher minimum and the lower maximum.
    const std::vector<Case> cases = {
        {"no sink",
         'b',
         {},
         {},
         with(base_b, {"s_pt", "hdmi vic"}),
         {"      Monitor ranges (Bare Limits): 24-88 Hz V, 15-135 kHz H, max dotclock 600 MHz",
          "    Vertical Freq: 24.000 - 120.000 Hz (Monitor: 24.000 - 88.000 Hz)",
          "    DTD 1:  3840x2160   60.000000 Hz  16:9    135.000 kHz    594.000000 MHz (1872 mm x 1053 mm)",
          "    Maximum image size: 121 cm x 68 cm", "    VIC  16:  1920x1080   60.000000 Hz  16:9     67.500 kHz    "
                                                     "148.500000 MHz (native)",
          "        HDMI VIC 4:", "    Maximum TMDS clock: 300 MHz", "    Manufacturer: ORV",
          "    Display Product Name: 'OrvikBox'", "  Vendor-Specific Video Data Block (Dolby), OUI 00-D0-46:",
          "    Maximum TMDS Character Rate: 600 MHz", "  YCbCr 4:2:0 Capability Map Data Block:\n    VIC  97:"},
         {"    VIC  98:"},
         "1.0.0.0"},
        {"HDMI 1.4 TV",
         'b',
         {},
         {hdmi14()},
         with(base_b, {"s_pt"}),
         {"    VIC  97:", "    VIC  22:", "    Maximum image size: 80 cm x 45 cm",
          "      Monitor ranges (Bare Limits): 24-76 Hz V, 15-68 kHz H, max dotclock 600 MHz"},
         {"HDMI VIC"},
         "1.0.0.0"},
        {"4K HDMI 2.0 TV",
         'b',
         {},
         {uhd20()},
         with(base_b, {"hdmi vic"}),
         {"    SCDC Present", "  HDR Static Metadata Data Block:", "    PT scan behavior: No Data",
          "  YCbCr 4:2:0 Capability Map Data Block:\n    VIC  97:"},
         {"  Vendor-Specific Video Data Block (Dolby)", "    BT2020cYCC"},
         "1.0.0.0"},
        {"quirk TV", 'b', {}, {uhd20_quirk()}, with(base_b, {"hdmi vic"}), {"    SCDC Present"}, {}, "1.0.0.0"},
        {"HF-VSDB first", 'b', {}, {uhd20_hf_first()}, with(base_b, {"hdmi vic"}), {}, {}, "1.0.0.0"},
        {"DVI monitor",
         'b',
         {},
         {dvi()},
         with(base_b, {"s_pt", "hdmi vic"}),
         {"    Maximum image size: 52 cm x 29 cm", "      Monitor ranges (Bare Limits): 56-76 Hz V, 30-83 kHz H"},
         {},
         "1.0.0.0"},
        {"23-61 Hz sink",
         'b',
         {},
         {hdmi14_range23_61()},
         with(base_b, {"s_pt"}),
         {"      Monitor ranges (Bare Limits): 24-61 Hz V, 30-160 kHz H, max dotclock 600 MHz"},
         {},
         "1.0.0.0"},
        {"address 2.0.0.0", 'b', {}, {hdmi14_spa2000()}, with(base_b, {"s_pt"}), {}, {}, "2.0.0.0"},
        {"two HDMI 1.4 sinks, 300 and 170 MHz",
         'b',
         {"--policy", "two"},
         {hdmi14(), hdmi14_r17()},
         with(base_b, {"s_pt"}),
         {"max dotclock 170 MHz", "    VIC  16:", "    Maximum TMDS clock: 225 MHz"},
         {"(HDMI Forum)", "    VIC  97:"},
         "1.0.0.0"},
        {"two sinks sharing no VIC",
         'b',
         {"--policy", "two"},
         {hdmi14(), hdmi14_vic4()},
         with(base_b, {"s_pt"}),
         {"  Audio Data Block:"},
         {"  Video Data Block:"},
         "1.0.0.0"},
        {"two sinks with standard timings 01 01",
         'b',
         {"--policy", "two"},
         {hdmi14_std0101(), hdmi14_std0101()},
         {"dtd size", "bare limits", "range tail", "zero padded name", "native mix", "s_pt"},
         {"  Standard Timings: none"},
         {},
         "1.0.0.0"},
        {"two HDMI 2.0 sinks", 'b', {}, {uhd20(), uhd20()}, with(base_b, {"hdmi vic"}), {"    SCDC Present"}, {},
         "1.0.0.0"},
        {"-m 1",
         'b',
         {"-m", "1"},
         {},
         {"dtd size", "bare limits", "range tail", "zero padded name", "s_pt", "vic 223", "hdmi vic"},
         {"      Monitor ranges (Bare Limits): 30-85 Hz V", "        HDMI VIC 1:",
          "    DTD 1:  3840x2160   30.000000 Hz"},
         {"        HDMI VIC 2:", "  YCbCr 4:2:0"},
         "1.0.0.0"},
        {"-m 2",
         'b',
         {"-m", "2"},
         {},
         {"dtd size", "bare limits", "range tail", "zero padded name", "s_pt", "vic 222", "hdmi vic"},
         {"      Monitor ranges (Bare Limits): 25-85 Hz V", "        HDMI VIC 2:"},
         {"        HDMI VIC 1:", "  YCbCr 4:2:0"},
         "1.0.0.0"},
        {"-n TV",
         'b',
         {"-n", "TV"},
         {},
         with(base_b, {"s_pt", "hdmi vic", "garbage id"}),
         {"    Display Product Name: 'TV'"},
         {},
         "1.0.0.0"},
        {"no sink, GSV2001",
         'a',
         {},
         {},
         with(base_a, {"s_pt", "hdmi vic"}),
         {"      Monitor ranges (Bare Limits): 24-85 Hz V, 15-135 kHz H, max dotclock 600 MHz",
          "    Maximum TMDS clock: 340 MHz", "    Display Product Name: 'OrvikBox'"},
         {"HDR Static Metadata", "(Dolby)", "DC_36bit", "  Standard Timings:\n    DMT 0x15:"},
         "1.0.0.0"},
        {"analogue sink, GSV2001",
         'a',
         {},
         {uhd20_analogue()},
         with(base_a, {"hdmi vic"}),
         {"    Digital display", "    Maximum image size: 121 cm x 68 cm", "    SCDC Present"},
         {"HDR Static Metadata"},
         "1.0.0.0"},
        {"HDMI 1.4 TV, GSV2001", 'a', {}, {hdmi14()}, with(base_a, {"s_pt", "srgb"}), {}, {}, "1.0.0.0"},
        {"two HDMI 1.4 sinks, GSV2001",
         'a',
         {},
         {hdmi14(), hdmi14_r17()},
         with(base_a, {"s_pt", "srgb"}),
         {"max dotclock 600 MHz"},
         {},
         "1.0.0.0"},
        {"-m 1, GSV2001",
         'a',
         {"-m", "1"},
         {},
         {"dtd size", "bare limits", "zero padded name", "several native", "s_pt", "vic 223", "hdmi vic",
          "no 640x480", "std 0000"},
         {"        HDMI VIC 1:", "  Established Timings I & II: none"},
         {},
         "1.0.0.0"},
        {"-n TV, GSV2001",
         'a',
         {"-n", "TV"},
         {},
         {"dtd size", "bare limits", "space padded name", "native mix", "out of range", "std 0000", "s_pt",
          "hdmi vic", "garbage id"},
         {"    Display Product Name: 'TV           '"},
         {},
         "1.0.0.0"},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The generator's arguments are options, then sink files, then the output file, which is
        // added for each round.
        std::vector<std::string> argv = {c.build == 'a' ? EDID_GEN_A_PATH : EDID_GEN_B_PATH};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        for (const Sink &s : c.sinks)
            argv.push_back(write_sink(s));
        // Each case twice: the same bytes, the same address line.
        std::string bytes[2], lines[2];
        for (int round = 0; round < 2; ++round) {
            const std::string out = file("out" + std::to_string(round) + ".bin");
            // A copy, so that the second round does not carry the first round's output path as one
            // more sink.
            std::vector<std::string> run = argv;
            run.push_back(out);
            std::string text;
            // A fatal check ends the whole test, later cases included; the text printed by the
            // generator is shown with it.
            ASSERT_EQ(e2e::run_program(run, &text), 0) << text;
            bytes[round] = read_bytes(out);
            const size_t at = text.find("spa position=");
            ASSERT_NE(at, std::string::npos) << text;
            // Cuts out the one line, without its newline. If the text ends without a newline, the
            // count is huge and substr stops at the end.
            lines[round] = text.substr(at, text.find('\n', at) - at);
        }
        // Has to come before the decoding, which reads only round 0's file; the comparison below
        // extends the result to round 1.
        ASSERT_EQ(bytes[0].size(), 256u);
        EXPECT_EQ(bytes[0], bytes[1]);
        EXPECT_EQ(lines[0], lines[1]);
        const std::string out = dir_ + "/out0.bin";

        // The default --check applies, so this one text holds both the parse and the Warnings and
        // Failures sections read further down.
        const std::string parse = decode(out);
        expect_valid_checksums(parse);
        for (const std::string &s : c.shows)
            EXPECT_NE(parse.find(s), std::string::npos) << s << "\n" << parse;
        for (const std::string &s : c.lacks)
            EXPECT_EQ(parse.find(s), std::string::npos) << s;

        // Every line of the check is one of the case's reasons, and each of
        // them shows.
        std::map<std::string, int> seen;
        for (const std::string &line : edid_check_lines(parse)) {
            bool known = false;
            for (const std::string &r : c.reasons) {
                // regex_match needs the pattern to cover the entire line, leading spaces included.
                // A reason may have several patterns, and one match is enough for it to count as
                // seen.
                for (const std::string &pattern : edid_check_reasons().at(r))
                    if (std::regex_match(line, std::regex(pattern))) {
                        known = true;
                        ++seen[r];
                    }
            }
            // Not fatal, so one run reports all unlisted lines of a case.
            EXPECT_TRUE(known) << "unlisted check line: " << line;
        }
        // seen[r] is created as 0 for a reason that never matched, so a reason that no longer
        // applies must be taken off the case's list.
        for (const std::string &r : c.reasons)
            EXPECT_GT(seen[r], 0) << "reason not reported: " << r;

        // With -P edid-decode prints just the physical address, which gives a reading independent
        // of the generator's own line.
        std::string address = decode(out, {"-P"});
        // The empty test comes first because back() on an empty string is undefined.
        while (!address.empty() && address.back() == '\n')
            address.pop_back();
        EXPECT_EQ(address, c.address);
        // The spaces on both sides make the address match as a whole field, not as the beginning
        // of a longer value.
        EXPECT_NE(lines[0].find(" address=" + c.address + " "), std::string::npos) << lines[0];
    }
}

} // namespace
