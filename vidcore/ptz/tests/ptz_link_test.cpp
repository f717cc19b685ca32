// The camera links' registry: one row per protocol id, every protocol the
// factory settings list has one, and no id listed twice.
#include "ptz_link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

namespace {

TEST(PtzLinkRegistry, RefusesTwoRowsWithOneId) {
    PtzLink a{};
    a.id = P_ONVIF;
    a.name = "one";
    PtzLink b = a;
    b.name = "two";
    EXPECT_THROW(PtzLinkRegistry({a, b}), std::logic_error);
    PtzLink nameless{};
    nameless.id = P_VISCA;
    EXPECT_THROW(PtzLinkRegistry({a, nameless}), std::logic_error);
    b.id = P_VISCA;
    const PtzLinkRegistry two({a, b});
    ASSERT_NE(two.find(P_VISCA), nullptr);
    EXPECT_STREQ(two.find(P_VISCA)->name, "two");
    EXPECT_EQ(two.find(P_PELOCO_D), nullptr);
}

// Each position of ptz_settings "protocol_list" is a protocol id the
// settings may name; the device's registry has a row for each, keyed by
// that id, and none twice (its construction would have refused).
TEST(PtzLinkRegistry, EveryProtocolOfTheFactoryListHasARow) {
    std::ifstream in(std::string(VIDCORE_ROOTFS_TEMPLATE) + "/mnt/appsconfig/config/external_setup.json");
    const Json doc = Json::parse(in);
    const Json &list = doc.at("ptz_settings").at("protocol_list");
    ASSERT_TRUE(list.is_array());
    ASSERT_GT(list.size(), 1u);
    for (size_t id = 0; id < list.size(); ++id) {
        const PtzLink *link = ptz_link(static_cast<int>(id));
        ASSERT_NE(link, nullptr) << "protocol " << id;
        EXPECT_EQ(link->id, static_cast<int32_t>(id));
    }
    std::set<int32_t> ids;
    for (const PtzLink &l : ptz_links().rows())
        EXPECT_TRUE(ids.insert(l.id).second) << l.id;
    EXPECT_EQ(ptz_link(-1), nullptr);
    EXPECT_EQ(ptz_link(static_cast<int>(list.size())), nullptr);
}

} // namespace
