#include "hostile_peers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace hostile {

namespace {

std::vector<Row> all_rows() {
    std::vector<Row> rows;
    for (auto list : {hls_rows, websocket_rows, visca_rows, ndi_rows})
        for (auto &r : list())
            rows.push_back(std::move(r));
    return rows;
}

class HostilePeer : public ::testing::TestWithParam<Row> {};
// A build may list no rows for a server it has no player for.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostilePeer);

TEST_P(HostilePeer, APlayerStillGetsItsPictures) {
    const Row &row = GetParam();
    e2e::Device dev(row.options);
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    size_t before = peak_kib(dev.pid());
    std::string why;
    std::shared_ptr<void> attack = row.attack(dev, &why);
    ASSERT_TRUE(why.empty()) << why;
    std::string missed = row.play(dev);
    EXPECT_EQ(missed, "") << dev.log_tail(4000);
    if (row.max_growth_mib > 0) {
        size_t after = peak_kib(dev.pid());
        EXPECT_LE(after, before + row.max_growth_mib * 1024)
            << "peak memory grew from " << before << " KiB to " << after << " KiB";
    }
    attack.reset();
    EXPECT_TRUE(dev.running()) << dev.log_tail(4000);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostilePeer, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row> &i) { return i.param.name; });

} // namespace
} // namespace hostile
