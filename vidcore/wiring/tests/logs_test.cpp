// What the daemon's logs hold: the lines the media library prints for a
// player with their secrets masked, and the rugged edition's auxiliary log
// open from the start, so its monitors' copies to the card have a file.
#include "framework_root.h"
#include "global_params.h"
#include "log.h"
#include "mediaplayer.h"
#include "player.h"
#include "ports.h"
#include "steps.h"
#include "vmp.h"

#include "../../record/record.h"
#include "../../record/rugged_osd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string slurp(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard error written into a file while it lives.
class StderrCapture {
  public:
    explicit StderrCapture(const std::string &file) : file_(file) {
        fflush(stderr);
        saved_ = dup(2);
        FILE *f = fopen(file.c_str(), "w");
        dup2(fileno(f), 2);
        fclose(f);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        return slurp(file_);
    }

  private:
    void restore() {
        if (saved_ < 0)
            return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string file_;
    int saved_ = -1;
};

// A decoder's URL player whose SRT caller finds nobody on its port: the
// media library prints the URL of every failed connect, and its passphrase
// reads "****" there as in every line the device logs.
TEST(WiringLogs, AnSrtUrlsPassphraseIsMaskedInTheMediaLibrarysLines) {
    FrameworkRoot root;
    ASSERT_EQ(vmp_sys_init(), 0);
    GlobalParams gp;
    global_params_get(&gp);
    gp.mediaplay_output = MediaPlayOutput{1, 0, 1280, 720, 30, 0};
    global_params_set(&gp, GP_ALL);
    MediaPlayer_Init(nullptr, 1, 1, 1, 0);
    MediaPlayer_SetWorkMode(1);
    const std::string secret = "Lantern7Quiet9Harbour";
    const std::string url =
        "srt://127.0.0.1:" + std::to_string(e2e::free_port()) + "?passphrase=" + secret + "&connect_timeout=500";
    std::string text;
    {
        StderrCapture err(root.path() + "/stderr.txt");
        ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_URL, url.c_str(), 0), 0);
        text = err.text();
    }
    EXPECT_EQ(MediaPlayer_GetState(0), PS_OPEN_FAILED);
    EXPECT_EQ(MediaPlayer_Close(0), 0);
    MediaPlayer_Exit();
    MediaPlayer_SetWorkMode(0);
    vmp_sys_exit();

    EXPECT_NE(text.find("Connection to srt://127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("?passphrase=****&connect_timeout=500"), std::string::npos) << text;
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

// The daemon's row that opens the auxiliary log, alone on a Framework.
FrameworkSteps aux_log_rows() {
    FrameworkSteps rows;
    for (const FrameworkStep &row : vidcore_steps())
        if (row.name == "log_file_open")
            rows.push_back(row);
    return rows;
}

TEST(WiringLogs, TheRuggedEditionsAuxiliaryLogIsOpenFromTheStartToTheRelease) {
    FrameworkRoot root;
    log_init(); // as main makes the log folder before the Framework
    ASSERT_EQ(aux_log_rows().size(), 1u);
    const std::string aux = root.path() + "/mnt/appslog/MERUDAX_LOG.log";

    // Another product leaves it closed.
    ASSERT_TRUE(root.set_product(2));
    ASSERT_TRUE(root.make_framework(aux_log_rows()).ok());
    EXPECT_FALSE(log_file_is_open());
    log_file_printf("not for the file\n");
    root.drop_framework();
    EXPECT_EQ(access(aux.c_str(), F_OK), -1);

    ASSERT_TRUE(root.set_product(5));
    ASSERT_TRUE(root.make_framework(aux_log_rows()).ok());
    EXPECT_TRUE(log_file_is_open());
    log_file_printf("mount sdcard\n");
    log_file_printf("sd %s >>>start\n", "clip.mp4");
    // The monitors' copy to the card finds the lines.
    mkdir((root.path() + "/mnt/sdcard").c_str(), 0755);
    ASSERT_EQ(mkdir((root.path() + "/mnt/sdcard/MERUDAX_LOG").c_str(), 0755), 0);
    file_copy_a2b("/mnt/appslog/MERUDAX_LOG.log", "/mnt/sdcard/MERUDAX_LOG/MERUDAX_LOG.log");
    const std::string copy = slurp(root.path() + "/mnt/sdcard/MERUDAX_LOG/MERUDAX_LOG.log");
    EXPECT_NE(copy.find(">mount sdcard\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find(">sd clip.mp4 >>>start\n"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("not for the file"), std::string::npos) << copy;

    // Closed with the Framework: later lines stay out of it.
    root.drop_framework();
    EXPECT_FALSE(log_file_is_open());
    log_file_printf("after the release\n");
    EXPECT_EQ(slurp(aux).find("after the release"), std::string::npos);
}

} // namespace
