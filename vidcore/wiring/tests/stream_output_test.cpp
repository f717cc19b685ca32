// The output registry the wiring installs: one output per consumer slot,
// and the codec question asked of each of them.
#include "live.h"

#include "../../media/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Every slot of the distributor is fed by exactly one output, listed in
// slot order, and no two outputs share a position of a start or stop order
// (which would leave their order to the list).
TEST(StreamOutputs, OneOutputPerSlotInSlotOrder) {
    const auto &outputs = stream_outputs();
    ASSERT_EQ(outputs.size(), 10u);
    std::set<std::string> names;
    for (size_t i = 0; i < outputs.size(); ++i) {
        ASSERT_NE(outputs[i], nullptr) << i;
        EXPECT_EQ(outputs[i]->slot, static_cast<int>(i)) << outputs[i]->name;
        EXPECT_NE(outputs[i]->feed, nullptr) << outputs[i]->name;
        EXPECT_TRUE(names.insert(outputs[i]->name).second) << outputs[i]->name;
    }
    struct Order {
        const char *what;
        int (*at)(const StreamOutput &);
    };
    const Order orders[] = {
        {"core start", [](const StreamOutput &o) { return o.core.start_at; }},
        {"core stop", [](const StreamOutput &o) { return o.core.stop_at; }},
        {"run start", [](const StreamOutput &o) { return o.run.start_at; }},
        {"run stop", [](const StreamOutput &o) { return o.run.stop_at; }},
    };
    for (const Order &order : orders) {
        std::set<int> taken;
        for (const StreamOutput *o : outputs) {
            if (order.at(*o) >= 0) {
                EXPECT_TRUE(taken.insert(order.at(*o)).second) << order.what << ": " << o->name;
            }
        }
    }
}

// The outputs in the order each step starts or stops them, as the media
// core and the run-wide servers always have: the websocket's resources
// before the RTSP server, the delayed NDI start first of the run, the
// webcam output stopped before the websocket server.
TEST(StreamOutputs, StartAndStopOrders) {
    using Names = std::vector<std::string>;
    auto order = [](int (*at)(const StreamOutput &)) {
        std::vector<const StreamOutput *> listed;
        for (const StreamOutput *o : stream_outputs())
            if (at(*o) >= 0)
                listed.push_back(o);
        std::stable_sort(listed.begin(), listed.end(),
                         [&](const StreamOutput *a, const StreamOutput *b) { return at(*a) < at(*b); });
        Names names;
        for (const StreamOutput *o : listed)
            names.push_back(o->name);
        return names;
    };
    EXPECT_EQ(order([](const StreamOutput &o) { return o.core.start_at; }),
              (Names{"websocket", "RTSP", "SRT push", "RTMP", "SRT", "HLS"}));
    EXPECT_EQ(order([](const StreamOutput &o) { return o.core.stop_at; }),
              (Names{"websocket", "RTSP", "SRT push", "RTMP", "SRT", "HLS"}));
    EXPECT_EQ(order([](const StreamOutput &o) { return o.run.start_at; }), (Names{"NDI", "SRT", "websocket", "record"}));
    EXPECT_EQ(order([](const StreamOutput &o) { return o.run.stop_at; }),
              (Names{"UVC", "websocket", "NDI", "record", "SRT"}));
    for (const StreamOutput *o : stream_outputs()) {
        // A position without its function would be a step that does nothing.
        EXPECT_EQ(o->core.start_at >= 0, o->core.start != nullptr) << o->name;
        EXPECT_EQ(o->core.stop_at >= 0, o->core.stop != nullptr) << o->name;
        EXPECT_EQ(o->run.start_at >= 0, o->run.start != nullptr) << o->name;
        EXPECT_EQ(o->run.stop_at >= 0, o->run.stop != nullptr) << o->name;
    }
}

bool refuse_mjpeg(int kind, int codec, std::string *why) {
    if (kind != MEDIA_CODEC_VIDEO_MAIN || codec != 2)
        return true;
    *why = "test output: no MJPEG";
    return false;
}

bool refuse_silently(int, int, std::string *) { return false; }

// A codec one output cannot carry is refused with that output's reason,
// or with its name where it gives none; the outputs that carry it (and
// those that carry every codec) do not stand in the way.
TEST(StreamOutputs, CodecRefusalNamesTheOutput) {
    StreamOutput picky;
    picky.name = "picky";
    picky.carries = refuse_mjpeg;
    StreamOutput mute;
    mute.name = "mute";
    mute.carries = refuse_silently;
    std::vector<const StreamOutput *> with_picky = stream_outputs();
    with_picky.push_back(&picky);

    struct Case {
        const char *what;
        std::vector<const StreamOutput *> outputs;
        int kind, codec;
        const StreamOutput *refused_by;
        const char *why;
    };
    const Case cases[] = {
        {"carried by all", with_picky, MEDIA_CODEC_VIDEO_MAIN, 1, nullptr, "untouched"},
        {"refused by the test output", with_picky, MEDIA_CODEC_VIDEO_MAIN, 2, &picky, "test output: no MJPEG"},
        {"refused without a reason", {&hls_output, &mute}, MEDIA_CODEC_AUDIO, 0, &mute, "mute cannot carry this codec"},
        // No RTSP session knows a video codec 3: the reply keeps its text.
        {"refused by RTSP", stream_outputs(), MEDIA_CODEC_VIDEO_SUB, 3, &rtsp_server_output, "param error !!!"},
    };
    for (const Case &c : cases) {
        std::string why = "untouched";
        const StreamOutput *refused_by = nullptr;
        EXPECT_EQ(stream_outputs_carry(c.outputs, c.kind, c.codec, &why, &refused_by), c.refused_by == nullptr)
            << c.what;
        EXPECT_EQ(refused_by, c.refused_by) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
}

} // namespace
