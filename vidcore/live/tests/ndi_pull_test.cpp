// The NDI finder and the four receiver slots: the receive configuration,
// the refusals, searching and opening ndi-peer senders, losing and finding
// them again, and the formats read from a received stream.
#include "ndi_pull_server.h"
#include "ndi_test_peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

NdiPullServer &pull() { return ndi_pull_server(); }

// Every test leaves the receive side as the stream-play exit does.
class NdiPull : public ::testing::Test {
  protected:
    void TearDown() override { ndi_pull_exit(); }
};

class NdiPullPeer : public NdiPull {
  protected:
    void SetUp() override {
        NDI_NEED_PRIVATE_NETWORK();
        ndi_pull_load_config(ndi_test::receive_settings());
    }
};

const NdiSourceEntry *entry_named(const NdiSourceList &list, const std::string &name) {
    for (int i = 0; i < list.count; i++) {
        if (name == list.entries[i].name)
            return &list.entries[i];
    }
    return nullptr;
}


TEST_F(NdiPull, ReceiveConfigurationFromTheSettings) {
    Json settings = Json::parse(R"({
        "ndi": {"machinename": "cam", "groups": {"send": "Studio", "recv": "Studio"},
                "multicast": {"send": {"enable": false, "netmask": "255.255.0.0", "netprefix": "239.255.0.0", "ttl": 1}},
                "networks": {"discovery": "10.0.0.1", "ips": "10.0.0.2"},
                "adapters": {"allowed": []}, "sourcefilter": {"x": 1}},
        "decoder_ndi": {"multicast": {"enable": 1, "netmask": "255.255.255.0", "netprefix": "239.1.0.0", "ttl": 4},
                        "discovery_enable": 0, "ips": "127.0.0.2", "discovery": "127.0.0.3"}})");
    struct Case {
        Json decoder; // null: no decoder_ndi
        Json expect;  // the configuration's ndi
    } cases[] = {
        // Without groups the receiver searches "Public"; discovery off
        // drops the networks.
        {settings["decoder_ndi"], Json::parse(R"({"machinename": "cam", "groups": {"send": "Studio", "recv": "Public"},
            "multicast": {"send": {"enable": true, "netmask": "255.255.255.0", "netprefix": "239.1.0.0", "ttl": 4}}})")},
        {Json::parse(R"({"groups": "A,B", "discovery_enable": 1, "ips": "127.0.0.2", "discovery": "127.0.0.3",
                         "multicast": {"enable": 0}})"),
         Json::parse(R"({"machinename": "cam", "groups": {"send": "Studio", "recv": "A,B"},
            "multicast": {"send": {"enable": false, "netmask": "255.255.0.0", "netprefix": "239.255.0.0", "ttl": 1}},
            "networks": {"discovery": "127.0.0.3", "ips": "127.0.0.2"}})")},
        // The sender's own settings, less what the receiver has no use for.
        {Json(), Json::parse(R"({"machinename": "cam", "groups": {"send": "Studio", "recv": "Studio"},
            "multicast": {"send": {"enable": false, "netmask": "255.255.0.0", "netprefix": "239.255.0.0", "ttl": 1}},
            "networks": {"discovery": "10.0.0.1", "ips": "10.0.0.2"}})")},
    };
    for (const Case &c : cases) {
        Json s = settings;
        if (c.decoder.is_null())
            s.erase("decoder_ndi");
        else
            s["decoder_ndi"] = c.decoder;
        ndi_pull_load_config(s);
        EXPECT_EQ(pull().config(), Json({{"ndi", c.expect}})) << c.decoder.dump();
    }

    // The stream-play exit empties it: searches fail until the next load.
    ndi_pull_exit();
    EXPECT_EQ(pull().config(), Json::object());
    EXPECT_EQ(ndi_pull_find(), -1);
}

TEST_F(NdiPull, RefusalsWithoutASource) {
    EXPECT_EQ(ndi_pull_find(), -1); // no configuration yet
    const std::string longest(1023, 'n'), too_long(1024, 'n');
    EXPECT_EQ(ndi_pull_open(too_long.c_str(), 0, 0), -1);
    EXPECT_EQ(ndi_pull_open("", 0, 0), -1);
    EXPECT_EQ(ndi_pull_open(nullptr, 0, 0), -1);
    EXPECT_EQ(ndi_pull_open("cam", 0, 4), -1);
    EXPECT_EQ(ndi_pull_open("cam", 0, -1), -1);
    EXPECT_EQ(pull().open_count(), 0);

    // Not in the (empty) list: open but not receiving, so a reconnect can
    // retry it.
    EXPECT_EQ(ndi_pull_open(longest.c_str(), 0, 2), -2);
    EXPECT_EQ(pull().slot_index(2), 999);
    EXPECT_EQ(pull().open_count(), 1);
    EXPECT_EQ(ndi_pull_get_source_name(2), longest);
    EXPECT_EQ(ndi_pull_get_recv(2), nullptr);
    EXPECT_EQ(ndi_pull_is_connected(2), 0);
    EXPECT_EQ(ndi_pull_open(longest.c_str(), 0, 2), -2); // the same slot again
    EXPECT_EQ(pull().open_count(), 1);
    EXPECT_EQ(ndi_pull_reconnect(2), -1); // no configuration to search with

    NdiMediaInfo info{};
    info.width = 77;
    EXPECT_EQ(ndi_pull_get_media_info(&info, 2), -1);
    EXPECT_EQ(info.width, 77);

    EXPECT_EQ(ndi_pull_close(2), 0);
    EXPECT_EQ(pull().slot_index(2), -1);
    EXPECT_EQ(ndi_pull_close(2), 0); // a free slot
    EXPECT_EQ(ndi_pull_close(0), 0);
    EXPECT_EQ(pull().open_count(), 0);
    EXPECT_EQ(ndi_pull_close(4), -1);
    EXPECT_EQ(ndi_pull_reconnect(4), -1);
    EXPECT_STREQ(ndi_pull_get_source_name(9), "");
    EXPECT_EQ(ndi_pull_get_recv(-1), nullptr);
    ndi_pull_get_source_list(nullptr);
}

TEST_F(NdiPullPeer, FindOpenListAndLose) {
    ndi_test::Peer peer;
    ASSERT_TRUE(peer.start("ndi-recv-list"));
    ASSERT_TRUE(ndi_test::find_until(peer.name()));

    auto list = std::make_unique<NdiSourceList>();
    for (NdiSourceEntry &e : list->entries) {
        e.in_use = 7;
        e.slot = 7;
    }
    ndi_pull_get_source_list(list.get());
    const NdiSourceEntry *e = entry_named(*list, peer.name());
    ASSERT_NE(e, nullptr);
    const int pos = e->index;
    EXPECT_EQ(e, &list->entries[pos]);
    EXPECT_STRNE(e->url, "");
    EXPECT_STREQ(e->address, e->url);
    EXPECT_EQ(e->in_use, 7); // nothing receives it yet: the caller's values stay

    // Two slots on one source share its index; the list names the lower.
    EXPECT_EQ(ndi_pull_open("no-such-source", 0, 3), -2);
    EXPECT_EQ(pull().slot_index(3), 999);
    EXPECT_EQ(ndi_pull_open(peer.name().c_str(), 0, 2), 0);
    EXPECT_EQ(ndi_pull_open(peer.name().c_str(), 1, 1), 0);
    EXPECT_EQ(pull().slot_index(1), pos);
    EXPECT_EQ(pull().slot_index(2), pos);
    EXPECT_EQ(pull().open_count(), 3);
    ndi_pull_get_source_list(list.get());
    EXPECT_EQ(list->entries[pos].in_use, 1);
    EXPECT_EQ(list->entries[pos].slot, 1);
    EXPECT_TRUE(ndi_test::wait_for([] { return ndi_pull_is_connected(1) == 1; }, 3000));
    EXPECT_TRUE(ndi_test::capture_video(2));

    // The source goes away: after the next search the slots are open but
    // bound to nothing, and no entry is marked for them.
    peer.stop();
    ASSERT_TRUE(ndi_test::find_until(peer.name(), false));
    EXPECT_EQ(pull().slot_index(1), 999);
    EXPECT_EQ(pull().slot_index(2), 999);
    EXPECT_EQ(pull().open_count(), 3);
    for (NdiSourceEntry &en : list->entries)
        en.in_use = 0;
    ndi_pull_get_source_list(list.get());
    for (int i = 0; i < list->count; i++)
        EXPECT_EQ(list->entries[i].in_use, 0) << list->entries[i].name;
    for (int slot : {1, 2, 3})
        EXPECT_EQ(ndi_pull_close(slot), 0);
    EXPECT_EQ(pull().open_count(), 0);
}

TEST_F(NdiPullPeer, ReconnectAfterTheSenderRestarts) {
    ndi_test::Peer peer;
    ASSERT_TRUE(peer.start("ndi-recv-again"));
    ASSERT_TRUE(ndi_test::find_until(peer.name()));
    ASSERT_EQ(ndi_pull_open(peer.name().c_str(), 0, 0), 0);
    ASSERT_TRUE(ndi_test::capture_video(0));

    peer.stop();
    ASSERT_TRUE(ndi_test::wait_for([] { return ndi_pull_is_connected(0) == 0; }, 3000));
    ASSERT_TRUE(peer.start(peer.name()));
    // The media player retries until the source is back.
    int ret = -2;
    ASSERT_TRUE(ndi_test::wait_for([&] { return (ret = ndi_pull_reconnect(0)) == 0; }, 10000)) << ret;
    EXPECT_GE(pull().slot_index(0), 0);
    EXPECT_TRUE(ndi_test::capture_video(0));
    EXPECT_TRUE(ndi_test::wait_for([] { return ndi_pull_is_connected(0) == 1; }, 3000));
}

TEST_F(NdiPullPeer, MediaInfoOfTheReceivedStream) {
    ndi_test::Peer normal, no_rate;
    ASSERT_TRUE(normal.start("ndi-recv-info"));
    ASSERT_TRUE(no_rate.start("ndi-recv-norate", {"--fps-den", "0"}));
    ASSERT_TRUE(ndi_test::find_until(no_rate.name()));
    ASSERT_TRUE(ndi_test::find_until(normal.name()));
    ASSERT_EQ(ndi_pull_open(normal.name().c_str(), 0, 0), 0);
    ASSERT_EQ(ndi_pull_open(no_rate.name().c_str(), 0, 1), 0);

    struct Case {
        int slot;
        int num, den;
        float rate;
    } cases[] = {{0, 25, 1, 25.0f}, {1, 30, 1, 30.0f}};
    for (const Case &c : cases) {
        NdiMediaInfo info{};
        EXPECT_EQ(ndi_pull_get_media_info(&info, c.slot), 0);
        EXPECT_EQ(info.video_codec, 1007) << c.slot;
        EXPECT_STREQ(info.video_fourcc, "H264");
        EXPECT_EQ(info.audio_codec, 1101) << c.slot;
        EXPECT_STREQ(info.audio_fourcc, "AAC");
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 240);
        EXPECT_EQ(info.sample_rate, 48000);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.frame_rate_num, c.num) << c.slot;
        EXPECT_EQ(info.frame_rate_den, c.den) << c.slot;
        EXPECT_FLOAT_EQ(info.frame_rate, c.rate) << c.slot;
    }
    // The probe's frames come first, starting with the key frame a new
    // receiver begins at: the player need not wait for the next one.
    ASSERT_GT(pull().kept_count(0), 0u);
    auto recv = static_cast<NDIlib_recv_instance_t>(ndi_pull_get_recv(0));
    NDIlib_video_frame_v2_t video{};
    NDIlib_audio_frame_v3_t audio{};
    int got;
    while ((got = ndi_pull_capture(0, &video, &audio, 1000)) == NDIlib_frame_type_audio)
        NDIlib_recv_free_audio_v3(recv, &audio);
    ASSERT_EQ(got, NDIlib_frame_type_video);
    const auto *packet = reinterpret_cast<const NDIlib_compressed_packet_t *>(video.p_data);
    EXPECT_TRUE(packet->flags & NDIlib_compressed_packet_flags_keyframe);
    NDIlib_recv_free_video_v2(recv, &video);
    // A close frees what is still kept.
    EXPECT_GT(pull().kept_count(1), 0u);
    ndi_pull_close(1);
    EXPECT_EQ(pull().kept_count(1), 0u);
}

} // namespace
