// The keyboard's custom VISCA commands: hex text to bytes, the slot table
// and its load, and where an executed command goes (the keyboard's current
// camera on product 13, the PTZ control service's forwarding elsewhere),
// on recorders in the controller's table of calls.
#include "kb_visca_custom.h"

#include "ctrl_peers.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"
#include "ptz.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Static storage lets the hooks, which capture nothing, reach this recorder from whichever thread
// runs a command. The mutex guards the vectors. raw_result is atomic because a test sets it
// without the lock.
struct Sent {
    std::mutex mu;
    std::vector<Bytes> raw;      // to the keyboard's current camera
    std::vector<Bytes> forwards; // to the forwarding, type 3
    std::vector<int> forward_types;
    // The reply the keyboard hook gives: with 1 an execution returns 0, with -1 it returns -1.
    std::atomic<int> raw_result{1};
};
Sent &sent() {
    static Sent s;
    return s;
}

// A refused text and a text without digits both come back as empty Bytes, so a caller that has to
// tell -1 from 0 passes len.
Bytes hex(const std::string &text, int *len = nullptr) {
    uint8_t out[kKbViscaCustomCmdLen] = {};
    const int n = hex_string_to_bytes(text.c_str(), static_cast<int>(text.size()), out);
    if (len)
        *len = n;
    return n < 0 ? Bytes{} : Bytes(out, out + n);
}

// Builds the record through the converter under test, so cmd_len is -1 when the text is refused.
// cmd_id stays 0, and the table's own id is what counts. strncpy adds no terminator when the name
// fills the field.
KB_ViscaCustomCmd record(const char *name, const std::string &text) {
    KB_ViscaCustomCmd c{};
    std::strncpy(c.name, name, sizeof c.name);
    c.cmd_len = hex_string_to_bytes(text.c_str(), static_cast<int>(text.size()), c.cmd);
    return c;
}

// Reads the current parameters first and sets them under the product id flag, so the struct handed
// over carries no zeroed fields beside the new id.
void put_product(int id) {
    GlobalParams gp{};
    global_params_get(&gp);
    gp.product_id = id;
    global_params_set(&gp, GP_PRODUCT_ID);
}

// Puts recorders in both outlets of an execution, so a test can check where the bytes went and
// also that the other outlet stayed silent.
class ViscaCustomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CtrlSeams &p = ctrl_peer_table().live();
        // Copies the bytes before returning, so the record does not depend on the caller's buffer.
        // The reply is read after the push, so a send that fails is recorded as well.
        p.kb_send_raw_reply = [](const uint8_t *b, int n) {
            std::lock_guard<std::mutex> lk(sent().mu);
            sent().raw.emplace_back(b, b + n);
            return sent().raw_result.load();
        };
        p.ptz_forward = [](const PtzForwardCmd &f) {
            std::lock_guard<std::mutex> lk(sent().mu);
            sent().forward_types.push_back(f.type);
            // A null raw and a length of -1 both end up as an empty entry. Without the max, a
            // length of -1 would put the end of the range before its start.
            sent().forwards.emplace_back(f.raw ? Bytes(f.raw->data, f.raw->data + std::max(0, f.raw->length))
                                               : Bytes{});
        };
        // The recorder outlives each test, so it starts empty here. The lock is still held during
        // the Init below, which therefore must not reach a hook: the mutex is not recursive.
        std::lock_guard<std::mutex> lk(sent().mu);
        sent().raw.clear();
        sent().forwards.clear();
        sent().forward_types.clear();
        sent().raw_result = 1;
        KB_ViscaCustom_Init(Json::array());
    }
    // The table of calls, the product id and the slots are shared by the whole process, so each is
    // put back for the next test.
    void TearDown() override {
        ctrl_peer_table().reset();
        put_product(0);
        KB_ViscaCustom_Init(Json::array());
    }
    // Returns a copy taken under the lock, so the caller can walk it without holding the mutex.
    static std::vector<Bytes> raw() {
        std::lock_guard<std::mutex> lk(sent().mu);
        return sent().raw;
    }
    static std::vector<Bytes> forwards() {
        std::lock_guard<std::mutex> lk(sent().mu);
        return sent().forwards;
    }
};

TEST(HexStringToBytes, DigitsPairFromTheStartAndPrefixesAreDropped) {
    struct Case {
        std::string text;
        int len;
        Bytes bytes;
    };
    // 64 digits are the longest text accepted, and they make 32 bytes.
    const std::string digits64(64, 'f');
    // Digits pair across separators, and an odd one at the end becomes a byte of its own: "ABCDE"
    // gives AB, CD, 0E. A 0x is dropped even in the middle, as in "0x810x01", but a bare "0x"
    // leaves its 0 as a lone digit and gives one zero byte.
    const Case cases[] = {
        {"81 01 04 07 02 FF", 6, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}},
        {"810104 0702ff", 6, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}},
        {"0x81,0x01", 2, {0x81, 0x01}},
        {"0X81 0x01 0xff", 3, {0x81, 0x01, 0xFF}},
        {"0x810x01", 2, {0x81, 0x01}},
        {"0x", 1, {0x00}},
        {"ABCDE", 3, {0xAB, 0xCD, 0x0E}},
        {"8", 1, {0x08}},
        {"zz, --", 0, {}},
        {"", 0, {}},
        {digits64, 32, Bytes(32, 0xFF)},
        // The limit is on the text as written, separators included.
        {"1" + std::string(64, ' '), -1, {}},
    };
    for (const Case &c : cases) {
        int len = 0;
        EXPECT_EQ(hex(c.text, &len), c.bytes) << c.text;
        EXPECT_EQ(len, c.len) << c.text;
    }
    uint8_t out[kKbViscaCustomCmdLen];
    // A null text or output is an error, while a negative length counts as an empty text and gives
    // 0.
    EXPECT_EQ(hex_string_to_bytes(nullptr, 2, out), -1);
    EXPECT_EQ(hex_string_to_bytes("81", 2, nullptr), -1);
    EXPECT_EQ(hex_string_to_bytes("81", -3, out), 0);
}

TEST_F(ViscaCustomTest, TableTakesTheLowestFreeIdAndRefusesIdsOutsideIt) {
    const KB_ViscaCustomCmd c = record("home", "81 01 06 04 FF");
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(KB_ViscaCustom_Add_Cmd(&c), i);
    // With 1 to 4 taken, freeing 3 makes the next add return 3 and not 5.
    EXPECT_EQ(KB_ViscaCustom_Del_Cmd(3), 0);
    EXPECT_EQ(KB_ViscaCustom_Add_Cmd(&c), 3);
    EXPECT_EQ(KB_ViscaCustom_Add_Cmd(nullptr), -1);
    for (int i = 5; i <= kKbViscaCustomSlots; ++i)
        ASSERT_EQ(KB_ViscaCustom_Add_Cmd(&c), i);
    EXPECT_EQ(KB_ViscaCustom_Count(), 99);
    EXPECT_EQ(KB_ViscaCustom_Add_Cmd(&c), -1);

    // Deleting twice is no error; ids outside 1..99 are.
    EXPECT_EQ(KB_ViscaCustom_Del_Cmd(5), 0);
    EXPECT_EQ(KB_ViscaCustom_Del_Cmd(5), 0);
    for (int bad : {0, 100, -1}) {
        EXPECT_EQ(KB_ViscaCustom_Del_Cmd(bad), -1) << bad;
        EXPECT_EQ(KB_ViscaCustom_Modify_Cmd(bad, &c), -1) << bad;
        EXPECT_EQ(KB_ViscaCustom_Exec_Cmd(bad), -1) << bad;
        // Get has no error code: an id outside the table gives a record of zeros, which the byte
        // comparison checks whole.
        const KB_ViscaCustomCmd z = KB_ViscaCustom_Get_Cmd(bad);
        const KB_ViscaCustomCmd zero{};
        EXPECT_EQ(std::memcmp(&z, &zero, sizeof z), 0) << bad;
    }
    // Modify only changes a slot in use; it does not fill slot 5, which was emptied above.
    EXPECT_EQ(KB_ViscaCustom_Modify_Cmd(5, &c), -1); // an empty slot
    EXPECT_EQ(KB_ViscaCustom_Exec_Cmd(5), -1);
    EXPECT_EQ(KB_ViscaCustom_Count(), 98);

    // Zero bytes are command bytes; the id stays.
    const KB_ViscaCustomCmd z = record("zeros", "81 00 00 FF");
    EXPECT_EQ(KB_ViscaCustom_Modify_Cmd(7, &z), 0);
    const KB_ViscaCustomCmd got = KB_ViscaCustom_Get_Cmd(7);
    EXPECT_EQ(got.cmd_id, 7);
    EXPECT_STREQ(got.name, "zeros");
    EXPECT_EQ(Bytes(got.cmd, got.cmd + got.cmd_len), (Bytes{0x81, 0x00, 0x00, 0xFF}));
}

TEST_F(ViscaCustomTest, LoadSkipsMalformedEntriesAndKeepsTheRest) {
    log_set_save(1);
    log_buffer_clear();
    const std::string long_name(200, 'n');
    // Each entry breaks one rule. The ids 0 and 120 lie outside the table, 5.9 is cut to 5, and
    // the last entry uses id 1 a second time.
    const Json list = Json::parse(R"([
        {"cmd_id": 1, "name": "home", "cmd": "81 01 06 04 FF"},
        "not an object",
        {"cmd_id": 2, "name": "no cmd"},
        {"cmd_id": 3, "name": "number cmd", "cmd": 81},
        {"cmd_id": "4", "name": "string id", "cmd": "81"},
        {"cmd_id": 0, "name": "zero", "cmd": "81"},
        {"cmd_id": 120, "name": "high", "cmd": "81"},
        {"cmd_id": 5.9, "name": "cut", "cmd": "0x81 0x01"},
        {"cmd_id": 6, "name": "too long", "cmd": ")" + std::string(65, '1') + R"("},
        {"cmd_id": 7, "name": ")" + long_name + R"(", "cmd": ""},
        {"cmd_id": 1, "name": "again", "cmd": "82"}
    ])");
    KB_ViscaCustom_Init(list);
    // The snapshot is taken before saving is switched off, and the checks below search this copy.
    const std::string log = log_buffer_snapshot();
    log_set_save(0);
    // The slots in use are 1, 5, 6 and 7. The second entry for id 1 takes the first one's slot and
    // adds nothing to the count.
    EXPECT_EQ(KB_ViscaCustom_Count(), 4);
    // A later entry of an id replaces an earlier one.
    KB_ViscaCustomCmd s = KB_ViscaCustom_Get_Cmd(1);
    EXPECT_STREQ(s.name, "again");
    EXPECT_EQ(s.cmd_len, 1);
    s = KB_ViscaCustom_Get_Cmd(5);
    EXPECT_EQ(Bytes(s.cmd, s.cmd + s.cmd_len), (Bytes{0x81, 0x01}));
    // Refused text: kept, with no bytes to send, and told.
    s = KB_ViscaCustom_Get_Cmd(6);
    EXPECT_EQ(s.cmd_id, 6);
    EXPECT_EQ(s.cmd_len, -1);
    EXPECT_NE(log.find("cmd error!cmd_id 6, cmd " + std::string(65, '1')), std::string::npos) << log;
    s = KB_ViscaCustom_Get_Cmd(7);
    // The 200 characters are cut to the field's 128, which leaves no room for a terminator, so the
    // name is compared by size and not as a C string.
    EXPECT_EQ(std::string(s.name, sizeof s.name), long_name.substr(0, 128));
    EXPECT_EQ(s.cmd_len, 0);
    // The logged numbers are positions in the list counted from 0: item 1 is the plain string and
    // item 4 the entry whose id is a string.
    for (int i : {1, 2, 3, 4})
        EXPECT_NE(log.find("visca_custom_list item " + std::to_string(i) + " is malformed"), std::string::npos)
            << i;

    // An object's values load as an array's elements; anything else clears.
    KB_ViscaCustom_Init(Json{{"a", {{"cmd_id", 9}, {"name", "x"}, {"cmd", "81"}}}});
    EXPECT_EQ(KB_ViscaCustom_Count(), 1);
    EXPECT_EQ(KB_ViscaCustom_Get_Cmd(9).cmd_id, 9);
    KB_ViscaCustom_Init(Json("x"));
    EXPECT_EQ(KB_ViscaCustom_Count(), 0);
}

TEST_F(ViscaCustomTest, KeyboardSendsToItsCurrentCameraAndSaysWhenNothingWent) {
    put_product(kKeyboardProductId);
    KB_ViscaCustom_Init(Json::parse(R"([
        {"cmd_id": 1, "name": "focus", "cmd": "81 01 04 08 02 FF"},
        {"cmd_id": 2, "name": "refused", "cmd": ")" + std::string(65, '0') + R"("},
        {"cmd_id": 3, "name": "empty", "cmd": " "}
    ])"));
    EXPECT_EQ(KB_ViscaCustom_Exec_Cmd(1), 0);
    EXPECT_EQ(raw(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x08, 0x02, 0xFF}}));
    // A slot without a VISCA camera, a failed send.
    sent().raw_result = -1;
    EXPECT_EQ(KB_ViscaCustom_Exec_Cmd(1), -1);
    // No bytes: nothing is offered to the camera at all.
    EXPECT_EQ(KB_ViscaCustom_Exec_Cmd(2), -1);
    EXPECT_EQ(KB_ViscaCustom_Exec_Cmd(3), -1);
    EXPECT_EQ(KB_ViscaCustom_Exec_Cmd(4), -1);
    // The two are the send that worked and the one answered with -1. The refused, blank and
    // missing commands never reached the hook.
    EXPECT_EQ(raw().size(), 2u);
    EXPECT_TRUE(forwards().empty());
}

TEST_F(ViscaCustomTest, OtherProductsHandTheCommandToTheForwarding) {
    put_product(1);
    KB_ViscaCustom_Init(Json::parse(R"([
        {"cmd_id": 1, "name": "focus", "cmd": "81 01 04 08 02 FF"},
        {"cmd_id": 2, "name": "refused", "cmd": ")" + std::string(65, '0') + R"("}
    ])"));
    EXPECT_EQ(KB_ViscaCustom_Exec_Cmd(1), 0);
    // The refused text is handed on too, with no length to send.
    EXPECT_EQ(KB_ViscaCustom_Exec_Cmd(2), 0);
    // The second entry is empty because the recorder turns the length of -1 into no bytes.
    EXPECT_EQ(forwards(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x08, 0x02, 0xFF}, {}}));
    EXPECT_EQ(sent().forward_types, (std::vector<int>{3, 3}));
    EXPECT_TRUE(raw().empty());
}

// Executions copy their slot while edits rewrite the table: every sent
// command is one that a slot held whole.
TEST_F(ViscaCustomTest, ExecutionsRacingEditsSendWholeCommands) {
    put_product(kKeyboardProductId);
    // The two commands differ in length, 5 and 9 bytes, so a mix of one's length with the other's
    // bytes would equal neither.
    const KB_ViscaCustomCmd a = record("a", "81 01 06 04 FF");
    const KB_ViscaCustomCmd b = record("b", "81 01 04 07 02 03 04 05 FF");
    ASSERT_EQ(KB_ViscaCustom_Add_Cmd(&a), 1);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i) {
            KB_ViscaCustom_Modify_Cmd(1, i % 2 ? &a : &b);
            if (i % 7 == 0) {
                // Slot 1 is the only one in use, so the add after this delete gets id 1 again and
                // the runner keeps hitting the same slot. In between, an execution may find it
                // empty, which is why its result is ignored.
                KB_ViscaCustom_Del_Cmd(1);
                KB_ViscaCustom_Add_Cmd(&b);
            }
        }
        stop = true;
    });
    std::thread runner([&] {
        while (!stop)
            KB_ViscaCustom_Exec_Cmd(1);
    });
    editor.join();
    runner.join();
    const Bytes ba(a.cmd, a.cmd + a.cmd_len), bb(b.cmd, b.cmd + b.cmd_len);
    // Each recorded message must equal one of the two commands in full.
    for (const Bytes &m : raw())
        EXPECT_TRUE(m == ba || m == bb);
}

} // namespace
