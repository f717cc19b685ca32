// The checks of settings members that settings handlers share.
#include "config_document.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(ConfigDocument, IntegersInRange) {
    Json obj = {{"i", 3}, {"neg", -2}, {"f", 3.0}, {"s", "3"}, {"b", true}, {"big", 18446744073709551615ull}};
    EXPECT_TRUE(json_int_in_range(obj, "i", 0, 3));
    EXPECT_FALSE(json_int_in_range(obj, "i", 0, 2));
    EXPECT_FALSE(json_int_in_range(obj, "i", 4, 9));
    EXPECT_TRUE(json_int_in_range(obj, "neg", -2, 0));
    EXPECT_FALSE(json_int_in_range(obj, "neg", 0, 5));
    EXPECT_FALSE(json_int_in_range(obj, "big", 0, INT64_MAX));
    EXPECT_TRUE(json_int_in_range(Json{{"u", 5u}}, "u", 5, 5));
    EXPECT_FALSE(json_int_in_range(Json{{"u", 5u}}, "u", -3, -1));
    for (const char *key : {"f", "s", "b", "missing"})
        EXPECT_FALSE(json_int_in_range(obj, key, -10, 10)) << key;
    EXPECT_FALSE(json_int_in_range(Json::array({1}), "0", 0, 5));
}
