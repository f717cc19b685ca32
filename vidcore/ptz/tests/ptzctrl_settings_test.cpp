// The merge of a client-settings request into ptz_settings: which members
// each protocol takes, what is refused, and that a refusal changes nothing.
#include "ptzctrl_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The index in protocol_list is the protocol number, from 0 to 9. Entry 3 has an addr_fix while 4
// and 5 have none, and speed_info lies outside the merge, so a stray write shows up in a
// comparison of the whole object. Each call parses a fresh copy.
Json settings() {
    return Json::parse(R"({
        "protocol": 0,
        "protocol_list": [
            {},
            {"type": 0, "ip": "127.0.0.1", "port": 5230, "addr": 1, "addr_fix": 0},
            {"ip": "127.0.0.1", "port": 80, "onvif_port": 80, "soap_port": 8000, "username": "admin", "password": "pw"},
            {"baudrate_id": 2, "addr": 1, "addr_fix": 0},
            {"baudrate_id": 2, "addr": 1},
            {"baudrate_id": 2, "addr": 0},
            {}, {}, {}, {}
        ],
        "speed_info": {"mode": 0, "pan_speed": 5}
    })");
}

// The result is 1 for a merge, -1 for a protocol that is out of range or not whole, and -2 for a
// member of the wrong type or size. A refused case leaves changed empty, which makes the untouched
// settings the expected outcome.
struct MergeCase {
    const char *name;
    const char *data;
    int result;
    // JSON pointer -> value expected after the call; the rest of the
    // settings must be as before.
    std::vector<std::pair<const char *, Json>> changed;
};

// Googletest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as MergeCase.
void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.name; }

class ClientSettingsMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ClientSettingsMerge, TakesOnlyTheProtocolsMembers) {
    const MergeCase &c = GetParam();
    Json ps = settings();
    Json expected = settings();
    for (const auto &kv : c.changed)
        expected[Json::json_pointer(kv.first)] = kv.second;
    // Both the result and the whole document are checked, since a refusal that had already written
    // the protocol would still return the right code.
    EXPECT_EQ(ptzctrl_set_client_settings(ps, Json::parse(c.data)), c.result);
    EXPECT_EQ(ps, expected) << ps.dump();
}

// Members a protocol does not use are dropped: serial_visca sends an ip and entry 3 gains none. A
// missing member is stored as null, but one of the wrong type is refused, even a username or
// password that would not be stored anyway. A boolean passes as protocol (true is 1) but not as
// addr. The large numbers are chosen to wrap into range in 32 bits: 4294967299 is 2^32 + 3 and
// would become protocol 3, 4294967297 would become port 1, and -4294967296 would become 0.
const MergeCase kMergeCases[] = {
    {"serial_visca", R"({"protocol":3,"baudrate_id":4,"addr":2,"addr_fix":1,"ip":"10.0.0.1"})", 1,
     {{"/protocol", 3}, {"/protocol_list/3/baudrate_id", 4}, {"/protocol_list/3/addr", 2},
      {"/protocol_list/3/addr_fix", 1}}},
    {"pelco_d_missing_member_stored_as_null", R"({"protocol":4,"addr":5})", 1,
     {{"/protocol", 4}, {"/protocol_list/4/addr", 5}, {"/protocol_list/4/baudrate_id", nullptr}}},
    {"pelco_p", R"({"protocol":5,"baudrate_id":1,"addr":31,"addr_fix":3})", 1,
     {{"/protocol", 5}, {"/protocol_list/5/baudrate_id", 1}, {"/protocol_list/5/addr", 31}}},
    {"visca_over_ip", R"({"protocol":1,"type":1,"ip":"127.0.0.2","port":1259,"addr":3,"addr_fix":1})", 1,
     {{"/protocol", 1}, {"/protocol_list/1/type", 1}, {"/protocol_list/1/ip", "127.0.0.2"},
      {"/protocol_list/1/port", 1259}, {"/protocol_list/1/addr", 3}, {"/protocol_list/1/addr_fix", 1}}},
    {"onvif_keeps_login", R"({"protocol":2,"ip":"127.0.0.3","onvif_port":8080,"soap_port":8001,"password":"new"})", 1,
     {{"/protocol", 2}, {"/protocol_list/2/ip", "127.0.0.3"}, {"/protocol_list/2/onvif_port", 8080},
      {"/protocol_list/2/soap_port", 8001}}},
    {"sony_only_protocol", R"({"protocol":8,"ip":"127.0.0.4","addr":2})", 1, {{"/protocol", 8}}},
    {"boolean_protocol", R"({"protocol":true,"type":0,"ip":"127.0.0.1","port":1,"addr":1,"addr_fix":0})", 1,
     {{"/protocol", 1}, {"/protocol_list/1/port", 1}}},
    {"protocol_above_range", R"({"protocol":10,"addr":1})", -1, {}},
    {"protocol_below_range", R"({"protocol":-1})", -1, {}},
    // A fraction is no protocol, nor a number past an int one cut or
    // wrapped into the range.
    {"protocol_fraction", R"({"protocol":3.5,"baudrate_id":1,"addr":2,"addr_fix":0})", -1, {}},
    {"protocol_past_an_int", R"({"protocol":4294967299,"baudrate_id":1,"addr":2,"addr_fix":0})", -1, {}},
    {"addr_fraction", R"({"protocol":4,"baudrate_id":1,"addr":1.5})", -2, {}},
    {"port_past_an_int", R"({"protocol":1,"type":0,"ip":"127.0.0.1","port":4294967297,"addr":1,"addr_fix":0})", -2, {}},
    {"baudrate_past_an_int", R"({"protocol":3,"baudrate_id":-4294967296,"addr":1,"addr_fix":0})", -2, {}},
    {"ip_as_number", R"({"protocol":1,"type":0,"ip":127,"port":1,"addr":1,"addr_fix":0})", -2, {}},
    {"port_as_text", R"({"protocol":1,"type":0,"ip":"127.0.0.1","port":"1259","addr":1,"addr_fix":0})", -2, {}},
    {"addr_as_boolean", R"({"protocol":4,"baudrate_id":1,"addr":true})", -2, {}},
    {"username_as_object", R"({"protocol":2,"ip":"127.0.0.1","username":{}})", -2, {}},
    {"password_as_number", R"({"protocol":2,"ip":"127.0.0.1","password":1234})", -2, {}},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ClientSettingsMerge, ::testing::ValuesIn(kMergeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ClientSettingsMerge, IpLengthLimit) {
    // 127 characters are stored and 128 are refused. A run of the digit 1 is no valid address, yet
    // the shorter one is accepted, so only the length is judged here.
    for (size_t len : {size_t(127), size_t(128)}) {
        Json ps = settings();
        const Json data{{"protocol", 1}, {"type", 0}, {"ip", std::string(len, '1')}, {"port", 1},
                        {"addr", 1},     {"addr_fix", 0}};
        EXPECT_EQ(ptzctrl_set_client_settings(ps, data), len <= 127 ? 1 : -2) << len;
        EXPECT_EQ(ps["protocol_list"][1]["ip"], len <= 127 ? data["ip"] : settings()["protocol_list"][1]["ip"]);
    }
}

// The list and the entry come into being where the document lacks them.
TEST(ClientSettingsMerge, CreatesListAndEntry) {
    Json ps = Json::object();
    ASSERT_EQ(ptzctrl_set_client_settings(ps, {{"protocol", 3}, {"baudrate_id", 1}, {"addr", 2}, {"addr_fix", 0}}), 1);
    ASSERT_TRUE(ps["protocol_list"].is_array());
    // The list grows just far enough to hold index 3, and the places before it are filled with
    // null rather than empty objects.
    ASSERT_EQ(ps["protocol_list"].size(), 4u);
    EXPECT_TRUE(ps["protocol_list"][0].is_null());
    EXPECT_EQ(ps["protocol_list"][3], (Json{{"baudrate_id", 1}, {"addr", 2}, {"addr_fix", 0}}));
}

// A protocol of the wrong type is the library's type error; a list of the
// wrong shape raises one too; neither leaves a change behind.
TEST(ClientSettingsMerge, TypeErrorsChangeNothing) {
    Json ps = settings();
    // Caught by hand instead of with EXPECT_THROW because the message text is checked as well.
    try {
        ptzctrl_set_client_settings(ps, {{"protocol", "3"}});
        FAIL() << "no type error";
    } catch (const Json::type_error &e) {
        EXPECT_NE(std::string(e.what()).find("type must be number, but is string"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ps, settings());
    // A missing protocol raises a different exception from one of the wrong type, so a caller has
    // to handle both.
    EXPECT_THROW(ptzctrl_set_client_settings(ps, {{"addr", 1}}), Json::out_of_range);
    Json odd = settings();
    // This makes the list an object with the key "3" instead of an array, so indexing it by number
    // raises the type error. The protocol in the request is valid, so the comparison below also
    // shows that it is not written before the list has proved usable.
    odd["protocol_list"] = {{"3", "x"}};
    const Json before = odd;
    EXPECT_THROW(ptzctrl_set_client_settings(odd, {{"protocol", 3}, {"addr", 1}}), Json::type_error);
    EXPECT_EQ(odd, before);
}

} // namespace
