// The one reading of an integer a setter stores: a JSON integer within the
// setting's range, booleans only where the setting takes them, and never
// a fraction or a number the range (or an int) cannot hold.
#include "api_entry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ApiIntWithin, OnlyIntegersWithinTheRange) {
    const struct {
        Json value;
        int lo, hi;
        std::optional<int> refused_bools, bools_as_0_1;
    } cases[] = {
        {0, 0, 1, 0, 0},
        {1, 0, 1, 1, 1},
        {-1, -1, 3, -1, -1},
        {-1, 0, 1, std::nullopt, std::nullopt},
        {2, 0, 1, std::nullopt, std::nullopt},
        // 0 arrives as an unsigned number: a range above it still refuses it.
        {0, 1, 4, std::nullopt, std::nullopt},
        {0.5, 0, 1, std::nullopt, std::nullopt},
        {1.0, 0, 1, std::nullopt, std::nullopt},
        {-0.0, 0, 1, std::nullopt, std::nullopt},
        {true, 0, 1, std::nullopt, 1},
        {false, 0, 1, std::nullopt, 0},
        {true, 2, 5, std::nullopt, std::nullopt},
        {"1", 0, 1, std::nullopt, std::nullopt},
        {nullptr, 0, 1, std::nullopt, std::nullopt},
        {Json::array({1}), 0, 1, std::nullopt, std::nullopt},
        {Json{{"v", 1}}, 0, 1, std::nullopt, std::nullopt},
        // Past an int: refused, not wrapped (4294967297 would be 1).
        {4294967297ULL, INT_MIN, INT_MAX, std::nullopt, std::nullopt},
        {4294967296LL, INT_MIN, INT_MAX, std::nullopt, std::nullopt},
        {-4294967295LL, INT_MIN, INT_MAX, std::nullopt, std::nullopt},
        {18446744073709551615ULL, -1, -1, std::nullopt, std::nullopt},
        {2147483647, INT_MIN, INT_MAX, INT_MAX, INT_MAX},
        {2147483648LL, INT_MIN, INT_MAX, std::nullopt, std::nullopt},
        {-2147483648LL, INT_MIN, INT_MAX, INT_MIN, INT_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.dump() + " in " + std::to_string(c.lo) + ".." + std::to_string(c.hi));
        EXPECT_EQ(api_int_within(c.value, c.lo, c.hi), c.refused_bools);
        EXPECT_EQ(api_int_within(c.value, c.lo, c.hi, ApiBools::as_0_1), c.bools_as_0_1);
        // The needing form answers the same, or throws the library's type
        // error that the entries answer with "00003".
        if (c.refused_bools)
            EXPECT_EQ(api_int_needed(c.value, c.lo, c.hi), *c.refused_bools);
        else
            EXPECT_THROW(api_int_needed(c.value, c.lo, c.hi), Json::type_error);
    }
}

TEST(ApiIntWithin, MembersOfAnObjectAndOfTheRequestsData) {
    const Json req = {{"data", {{"mode", 1}, {"half", 0.5}}}, {"top", 2}};
    EXPECT_EQ(api_data_within(req, "mode", 0, 1), 1);
    EXPECT_EQ(api_data_within(req, "half", 0, 1), std::nullopt);
    EXPECT_EQ(api_data_within(req, "none", 0, 1), std::nullopt);
    EXPECT_EQ(api_data_within(req, "top", 0, 9), std::nullopt); // not in "data"
    EXPECT_EQ(api_member_within(req, "top", 0, 9), 2);
    EXPECT_EQ(api_data_within(Json{{"data", 1}}, "mode", 0, 1), std::nullopt);
    EXPECT_EQ(api_data_within(Json::array(), "mode", 0, 1), std::nullopt);
    EXPECT_EQ(api_member_needed(req["data"], "mode"), 1);
    EXPECT_THROW(api_member_needed(req["data"], "none"), Json::type_error);
    EXPECT_THROW(api_member_needed(req["data"], "half"), Json::type_error);
    EXPECT_THROW(api_member_needed(req, "top", 3, 9), Json::type_error);
}

} // namespace
