// The media core with the outputs above it, as the daemon composes them:
// its restart against the settings entries of the media pipeline and of
// the live output at once, and the runtime monitor's restart after an audio
// codec change.
#include "media_fixture.h"

#include "message_hook.h"
#include "runtime_monitor.h"

using namespace media_test;

// A media-core restart and audio and stream settings changes at once. The
// restart reads the audio settings while it sets the audio input up, and
// the entries hold their documents while they reach into the media core and
// into each other's documents: all of them follow one lock order
// (framework.h), so neither side waits for the other for ever. A lock taken
// out of order hangs this test sooner or later, and the ThreadSanitizer run
// reports it as a lock-order inversion at the first round.
TEST(MediaRestart, RestartsAndSettingsChangesAtOnceNeverWaitForEachOther) {
    MediaCore core({{"video_setup", small_video}});
    ASSERT_EQ(core.start(), 0);
    Framework &fw = core.fw();
    std::atomic<bool> restarting{true};
    std::atomic<int> restarts{0}, changes{0};
    std::thread restarter([&] {
        while (changes.load() == 0) // the changes are under way before the first restart
            sleep_ms(1);
        for (int round = 0; round < 8; ++round) {
            fw.mppcore_release();
            fw.mppcore_start();
            ++restarts;
        }
        restarting = false;
    });
    std::thread audio([&] {
        for (int i = 0; restarting.load(); ++i) {
            call(audio_module_setup, fw, Json{{"group", "audio"}, {"audio", {{"volume", 30 + i % 40}}}});
            call(audio_module_setup, fw, Json{{"group", "audio_switch"}, {"switch", 1}});
            ++changes;
        }
    });
    // The stream entry is the live output's, above the media pipeline: it is
    // reached the way the daemon's own requests reach it.
    std::thread stream([&] {
        for (int i = 0; restarting.load(); ++i) {
            Json reply;
            message_dispatch(fw,
                             Json{{"target", {{"path", "stream"}, {"group", "setinfo"}}},
                                  {"group", "set_srt_local_switch"},
                                  {"data", {{"switch", i % 2 ? 0 : 1}}}}
                                 .dump(),
                             reply);
        }
    });
    // A deadlock never ends: give up on the threads rather than wait for them.
    const int64_t deadline = get_mono_ms() + e2e::scaled_ms(30000);
    while (restarting.load() && (int64_t)get_mono_ms() < deadline)
        sleep_ms(20);
    if (restarting.load()) {
        fprintf(stderr, "the restart and the settings changes wait for each other: %d restarts, %d changes\n",
                restarts.load(), changes.load());
        std::abort();
    }
    restarter.join();
    audio.join();
    stream.join();
    EXPECT_EQ(restarts.load(), 8);
    EXPECT_GT(changes.load(), 0);
    EXPECT_EQ(fw.get_audio_setup().value("switch", -1), 1);
}

// A change of the audio codec asks for a media-core restart; the runtime
// monitor's next round rebuilds the core, clears the request and the
// restarting flag, and the audio then comes out in the new codec.
TEST(MediaRestart, MonitorRoundRestartsTheCoreForANewAudioCodec) {
    MediaCore core({{"video_setup", small_video}});
    ASSERT_EQ(core.start(), 0);
    Framework &fw = core.fw();
    Json r = call(audio_module_setup, fw, Json::parse(R"({"group":"audio","audio":{"codec":{"selected_id":1}}})"));
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(fw.restart_request.load(), 1);
    runtime_monitor_round(fw);
    EXPECT_EQ(fw.restart_request.load(), 0);
    EXPECT_EQ(fw.mpp_restarting.load(), 0);
    EXPECT_TRUE(audio_comes_out_as(ES_TYPE_MP3));
    es_distribution_clear();
}
