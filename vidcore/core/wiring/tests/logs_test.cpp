// What the daemon's logs hold: the lines the media library prints for a
// player with their secrets masked.
#include "framework_root.h"
#include "global_params.h"
#include "mediaplayer.h"
#include "player.h"
#include "ports.h"
#include "vmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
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

} // namespace
