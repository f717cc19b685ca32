// The front-panel OLED model: where it is fitted, the commands it takes,
// which RAM columns the glass shows and how, and the picture it leaves.
#include "board_io.h"
#include "board_sim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/spi/spidev.h>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class OledModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("VIDCORE_FS_ROOT");
        char tmpl[] = "/tmp/boXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/sim");
        fs::create_directories(root + "/mnt/hardware");
    }
    void TearDown() override {
        // Tests that never call bring_up() leave spi at -1, so there is nothing to close.
        if (spi >= 0)
            bio_close(spi);
        board_sim_stop();
        fs::remove_all(root);
    }
    void start(int product, const std::string &board_json = "{}") {
        // The product comes from hardware.json and the rest of the description from board.json;
        // both must be on disk before the start.
        std::ofstream(root + "/mnt/hardware/hardware.json") << "{\"product_id\": " << product << "}";
        std::ofstream(root + "/sim/board.json") << board_json;
        ASSERT_EQ(board_sim_start(root, false), 0);
    }
    void put(const std::string &path, const std::string &text) {
        int fd = bio_open((root + path).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0) << path;
        EXPECT_EQ(bio_write(fd, text.data(), text.size()), ssize_t(text.size())) << path;
        bio_close(fd);
    }
    // The line is exported and made an output on first use only. A missing value file is the sign
    // that this has not happened yet.
    void line(int n, int level) {
        const std::string g = "/sys/class/gpio/gpio" + std::to_string(n);
        if (bio_access((root + g + "/value").c_str(), F_OK) != 0) {
            put("/sys/class/gpio/export", std::to_string(n));
            put(g + "/direction", "out");
        }
        put(g + "/value", std::to_string(level));
    }
    // Powered, out of reset and open, as the driver leaves it.
    void bring_up() {
        line(112, 1);
        line(108, 0);
        line(108, 1);
        spi = bio_open((root + "/dev/spidev2.0").c_str(), O_RDWR);
        ASSERT_GE(spi, 0);
    }
    void send(int dc, const std::vector<uint8_t> &bytes) {
        line(107, dc);
        spi_ioc_transfer x{};
        x.tx_buf = uintptr_t(bytes.data());
        x.len = uint32_t(bytes.size());
        ASSERT_EQ(bio_ioctl(spi, SPI_IOC_MESSAGE(1), &x), int(bytes.size()));
    }
    void cmd(std::initializer_list<uint8_t> b) { send(0, b); }
    // RAM column `ram` of page `page` set to `value`.
    void poke(int page, int ram, uint8_t value) {
        // The column address travels as two nibbles, high one first: RAM column 129 is 0x81, sent
        // as 0x18 and 0x01.
        cmd({uint8_t(0xB0 + page), uint8_t(0x10 | ram >> 4), uint8_t(ram & 15)});
        send(1, {value});
    }
    nlohmann::json get() { return board_sim_get("oled"); }
    // Rows are strings, so y picks the string and x the character in it. Every call fetches a
    // fresh state.
    bool at(int x, int y) { return get()["pixels"][size_t(y)].get<std::string>()[size_t(x)] == '#'; }

    std::string root;
    int spi = -1;
};

TEST_F(OledModelTest, FittedOnProducts24And25Only) {
    struct Case {
        int product;
        const char *board;
        bool fitted;
    } cases[] = {
        {24, "{}", true},
        {25, "{}", true},
        {2, "{}", false},
        {2, R"({"chips": [{"type": "oled"}]})", true},
        {24, R"({"spi": ["1.0", "1.1"]})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " " + c.board);
        start(c.product, c.board);
        auto g = get();
        EXPECT_EQ(g["fitted"], c.fitted);
        // The node depends on the listed SPI devices, not on the panel: product 2 with an empty
        // description has the node and no panel.
        EXPECT_EQ(bio_access((root + "/dev/spidev2.0").c_str(), F_OK) == 0, c.fitted || std::string(c.board) == "{}");
        if (c.fitted) {
            EXPECT_EQ(g["powered"], false);
            EXPECT_EQ(g["on"], false);
        }
        // start() does not stop a running board in this fixture, so the loop has to do it between
        // rows.
        board_sim_stop();
    }
}

TEST_F(OledModelTest, CommandsByTable) {
    start(24);
    bring_up();
    struct Case {
        std::vector<uint8_t> bytes;
        const char *key;
        nlohmann::json value;
    } cases[] = {
        {{0xAF}, "on", true},
        {{0xAE}, "on", false},
        {{0x81, 0xE5}, "contrast", 229},
        {{0x81, 0x00}, "contrast", 0},
        // Arguments of the other two-byte commands are not taken as commands.
        {{0xA8, 0x3F, 0xD3, 0x00, 0xD5, 0x80, 0xD9, 0xF1, 0xDA, 0x12, 0xDB, 0x40, 0x20, 0x02, 0x8D, 0x14}, "unknown", 0},
        {{0xE3}, "unknown", 1},
    };
    // All rows run on one board and the state carries over, so order matters: "unknown" must still
    // be 0 after the row of two-byte commands and becomes 1 with 0xE3.
    for (const Case &c : cases) {
        send(0, c.bytes);
        EXPECT_EQ(get()[c.key], c.value) << c.key;
    }
    auto g = get();
    EXPECT_EQ(g["data_bytes"], 0);
    EXPECT_GT(g["commands"].get<int>(), 20);
}

TEST_F(OledModelTest, GlassShowsRamFromColumnTwoAndMirrors) {
    start(24);
    bring_up();
    cmd({0xA1, 0xC8, 0xAF});
    for (int ram : {1, 2, 129, 130})
        poke(0, ram, 0x01);
    // Bit 7 of page 7 is row 7 * 8 + 7 = 63, and RAM column 50 is display column 48.
    poke(7, 50, 0x80);
    // RAM 2 is display column 0 and RAM 129 column 127; 1 and 130 are unseen.
    auto row0 = get()["pixels"][0].get<std::string>();
    EXPECT_EQ(row0, "#" + std::string(126, '.') + "#");
    EXPECT_TRUE(at(48, 63));

    cmd({0xA0}); // segments mirrored: column c shows RAM 129 - c
    EXPECT_TRUE(at(127 - 48, 63));
    cmd({0xC0}); // rows mirrored as well
    EXPECT_TRUE(at(127 - 48, 0));
    cmd({0xA1, 0xC8, 0x41}); // start line 1: row 62 shows RAM row 63
    EXPECT_TRUE(at(48, 62));
    // 0x40 puts the start line back to 0, and 0xA5 lights the whole glass whatever the RAM holds.
    cmd({0x40, 0xA5});
    EXPECT_EQ(get()["pixels"][5].get<std::string>(), std::string(128, '#'));
    // 0xA4 shows the RAM again and 0xA7 inverts it, so the one lit pixel goes dark and its unlit
    // neighbour lights up.
    cmd({0xA4, 0xA7});
    EXPECT_FALSE(at(48, 63));
    EXPECT_TRUE(at(48, 62));
}

TEST_F(OledModelTest, DarkInResetOrUnpoweredAndPowerOffClearsRam) {
    start(25);
    bring_up();
    cmd({0xA1, 0xC8, 0xAF});
    // Page 3 covers rows 24 to 31 and RAM column 10 is display column 8, so (8, 24) is the top
    // pixel of this byte.
    poke(3, 10, 0xFF);
    EXPECT_TRUE(at(8, 24));
    line(108, 0);
    EXPECT_FALSE(at(8, 24));
    // Reset switches the panel off and keeps the RAM.
    line(108, 1);
    EXPECT_EQ(get()["on"], false);
    // Nothing is poked again here, so the pixel seen next can only come from RAM kept through the
    // reset.
    cmd({0xA1, 0xC8, 0xAF});
    EXPECT_TRUE(at(8, 24));
    line(112, 0);
    auto g = get();
    EXPECT_EQ(g["powered"], false);
    // Two hex digits for each of 8 * 128 = 1024 bytes.
    EXPECT_EQ(g["pages"], std::string(2048, '0'));
    // Unpowered, bytes go nowhere; powered again the RAM is blank.
    poke(3, 10, 0xFF);
    line(112, 1);
    cmd({0xA1, 0xC8, 0xAF});
    EXPECT_EQ(get()["pages"], std::string(2048, '0'));
}

TEST_F(OledModelTest, PictureDecodesToThePixels) {
    start(24);
    bring_up();
    cmd({0xA1, 0xC8, 0xAF});
    // The cast keeps the low eight bits, so the values cycle through 0x81, 0x02 and 0x04. Column 1
    // on page 1 thus lights row 9 alone, a pattern that would show up swapped rows or columns.
    for (int c = 0; c < 40; ++c)
        poke(c % 8, c + 2, uint8_t(0x81 << (c % 3)));
    // The model's thread writes the files once the picture is kept, the
    // pages file last.
    auto pages_file = [&] {
        // A file that does not exist yet reads as an empty string, which simply keeps the loop
        // below waiting.
        std::ifstream in(root + "/sim/oled.pages", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        static const char d[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : bytes)
            hex += {d[c >> 4], d[c & 15]};
        return hex;
    };
    nlohmann::json g;
    // Polls for up to about ten seconds until the newest kept picture and the pages file both
    // match the current RAM. The last state fetched stays in g and is what the PNG is compared
    // with.
    for (int i = 0; i < 500; ++i) {
        g = get();
        if (!g["pictures"].empty() && g["pictures"].back()["pages"] == g["pages"] && pages_file() == g["pages"])
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(g["pictures"].empty());
    EXPECT_EQ(pages_file(), g["pages"]);
    const std::string cmdline =
        "ffmpeg -v error -i " + root + "/sim/oled.png -f rawvideo -pix_fmt gray - 2>/dev/null";
    FILE *p = popen(cmdline.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // The PNG draws each of the 128 by 64 pixels as a 4 by 4 block.
    std::vector<uint8_t> gray(512 * 256);
    size_t n = fread(gray.data(), 1, gray.size(), p);
    pclose(p);
    // A short count, as when ffmpeg cannot run or decode the file, ends the test before the pixels
    // are compared.
    ASSERT_EQ(n, gray.size());
    for (int y = 0; y < 64; ++y) {
        std::string row(128, '.');
        // One sample is taken inside each block, at offset 1 both ways: pixel (2, 1) reads column
        // 9 of row 5, index 5 * 512 + 9 = 2569.
        for (int x = 0; x < 128; ++x)
            if (gray[size_t(y * 4 + 1) * 512 + size_t(x * 4 + 1)] > 127)
                row[size_t(x)] = '#';
        EXPECT_EQ(row, g["pixels"][size_t(y)].get<std::string>()) << "row " << y;
    }
}

} // namespace
