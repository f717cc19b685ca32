// V5 frames to API requests and API replies to V5 frames.
#include "v5_command.h"

#include "clock_seam.h"
#include "json_parse.h"
#include "log.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Closes V5 and VISCA frames alike; the result builders also look for it at byte 4 to tell whether
// a parameter byte was sent.
constexpr uint8_t kEnd = 0xFF;
// First byte of each V5 reply; the builders below act on requests whose first byte is 1 (set) or 2
// (get).
constexpr uint8_t kReplyOp = 3;
// Stands where the value would be when a command 0 read comes back with a status other than
// "00000".
constexpr uint8_t kGetFailed = 0x99;

// These are wire values: byte 1 of the request, echoed as byte 1 of the reply. The upper limit of
// 5 in v5_check_frame has to follow if a command is added.
enum V5Command { CMD_SETTINGS = 0, CMD_RECORD = 1, CMD_SNAP = 2, CMD_STORAGE = 3, CMD_TIME = 4, CMD_VIDEO_OUT = 5 };

// The hook in v5_clock() wins when set, which lets a caller substitute the time; otherwise the
// wall clock is read.
time_t clock_now() {
    V5Clock &c = v5_clock();
    return c.now ? c.now() : wall_clock_now();
}

// Byte i of the frame, or -1 past its end.
int byte_at(const uint8_t *f, int len, int i) { return (i >= 0 && i < len) ? f[i] : -1; }

// The status text of a reply; a status of another type raises the JSON
// library's type error, as the port layer expects.
std::string status_of(const Json &reply) {
    // A reply without a status gives an empty string, which matches no code and therefore counts
    // as a failure in ok().
    if (!reply.is_object() || !reply.contains("status"))
        return std::string();
    return reply["status"].get<std::string>();
}
bool ok(const Json &reply) { return status_of(reply) == "00000"; }

// A JSON number as a 64-bit integer, saturated at the ends of the range
// (NaN counts as 0): an API reply may carry any number.
int64_t saturated_int(const Json &n) {
    // Unsigned values are handled first because one above INT64_MAX would turn negative if read
    // directly as int64_t.
    if (n.is_number_unsigned()) {
        const uint64_t u = n.get<uint64_t>();
        return u > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(u);
    }
    if (!n.is_number_float())
        return n.get<int64_t>();
    const double d = n.get<double>();
    // Only NaN differs from itself. It has to leave here, since both range tests below are false
    // for it and the cast would be undefined.
    if (!(d == d))
        return 0;
    // As a double this literal rounds up to 2^63, one more than INT64_MAX, so the test must be >=
    // and not >. What passes both tests fits the cast, which drops the fraction: 2.9 becomes 2.
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(d);
}

// An integer member of reply.data; false when missing or not a number.
bool data_int(const Json &reply, const char *key, int64_t *v) {
    // On failure *v is left alone, so a caller's preset value survives.
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object())
        return false;
    const Json &d = reply["data"];
    if (!d.contains(key) || !d[key].is_number())
        return false;
    *v = saturated_int(d[key]);
    return true;
}
// Same contract as data_int, but for a member of obj itself. Callers rely on *v staying unchanged
// on failure: the record query presets -1, the storage lookup 0.
bool member_int(const Json &obj, const char *key, int64_t *v) {
    if (!obj.is_object() || !obj.contains(key) || !obj[key].is_number())
        return false;
    *v = saturated_int(obj[key]);
    return true;
}
// The comparison is made after conversion to an integer, so 1.5 matches 1. A missing or
// non-numeric member matches nothing.
bool member_is(const Json &obj, const char *key, int64_t want) {
    int64_t v = 0;
    return member_int(obj, key, &v) && v == want;
}
bool member_text_is(const Json &obj, const char *key, const char *want) {
    return obj.is_object() && obj.contains(key) && obj[key].is_string() && obj[key].get<std::string>() == want;
}
// The pointer refers into reply and is valid only while reply lives unchanged; null means there is
// no array to walk.
const Json *data_array(const Json &reply) {
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_array())
        return nullptr;
    return &reply["data"];
}

// The reply frame under construction.
struct Reply {
    // Points at the caller's buffer, which must hold kV5ReplyMax bytes. The count stays in n until
    // done() publishes it, so a builder that returns before done() leaves *out_len as the caller
    // set it, and v5_exec_frame then reports no answer.
    uint8_t *out;
    int n = 0;
    Reply(uint8_t *o, uint8_t command, uint8_t item) : out(o) {
        out[n++] = kReplyOp;
        out[n++] = command;
        out[n++] = item;
    }
    // Bytes beyond kV5ReplyMax are dropped and n stops growing, so a long value is cut rather than
    // written past the limit.
    void put(uint8_t b) {
        if (n < kV5ReplyMax)
            out[n++] = b;
    }
    // Decimal digits, two to a byte, the first in the high nibble; an odd
    // last digit gets a byte of its own.
    void digit_pairs(int64_t v) {
        // 24 characters hold any int64_t with its sign and terminator. The value must not be
        // negative, as a minus sign is no digit; the caller checks this. 12345 becomes 0x12 0x34
        // 0x05.
        char s[24];
        snprintf(s, sizeof s, "%" PRId64, v);
        const size_t len = strlen(s);
        for (size_t i = 0; i < len; i += 2) {
            const int hi = s[i] - '0';
            if (i + 1 < len)
                put(static_cast<uint8_t>((hi << 4) | (s[i + 1] - '0')));
            else
                put(static_cast<uint8_t>(hi));
        }
    }
    void done(int *out_len) const { *out_len = n; }
};

// Most significant byte first whatever the host's byte order: 86400 (0x00015180) becomes 00 01 51
// 80.
void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// 0 on "00000", 2 on "100017", 1 otherwise.
uint8_t set_result(const Json &reply) {
    // A missing status also ends up as 1, because the empty string equals neither code.
    const std::string s = status_of(reply);
    return s == "00000" ? 0 : s == "100017" ? 2 : 1;
}

// Without a group the key is left out altogether, which lets the command 0 builder add it
// according to the operation.
Json target(const char *path, const char *group = nullptr) {
    Json t = Json::object();
    t["path"] = path;
    if (group)
        t["group"] = group;
    return t;
}

// The common part of the recording requests. Callers that switch recording add data; callers that
// query replace opt and keep target and group.
Json record_base() {
    Json r = Json::object();
    r["target"] = target("record", "record");
    r["group"] = "record";
    r["opt"] = "set_task_enable2";
    return r;
}

// Sets the clock from a count of seconds since 1970 (command 0 item 8).
void set_clock_from_seconds(uint32_t secs) {
    const time_t t = static_cast<time_t>(secs);
    // set_time takes calendar fields, so the count is broken down in the local time zone first.
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections in the call below.
    struct tm tm {};
    if (!localtime_r(&t, &tm)) {
        LOGW("cannot break down %u\n", secs);
        return;
    }
    V5Clock &c = v5_clock();
    // An unset hook is treated like a failed one. The hardware clock is written only after the
    // system clock was set, so a refused time is not saved there.
    if (!c.set_time || c.set_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0) != 0) {
        LOGW("setting the clock to %u failed\n", secs);
        return;
    }
    if (!c.rtc_save || c.rtc_save() != 0)
        LOGW("writing the hardware clock failed\n");
}

// ---- command 0 -----------------------------------------------------------------

void build_v5_setting_cmd(const uint8_t *f, int len, Json &req) {
    LOGD("build_v5_setting_cmd build_v5_setting_cmd \n");
    // byte_at yields -1 past the end, so a frame too short to have an item matches none of the
    // branches. f[0] is readable because V5_Decode_CMD has already required two bytes.
    const int op = f[0], item = byte_at(f, len, 2), v = byte_at(f, len, 3);
    // True when exactly one parameter byte stands between the item and the end byte; v is then a
    // real byte and not -1.
    const bool param = byte_at(f, len, 4) == kEnd;
    Json t = target("storage");
    if (op == 1)
        t["group"] = "setinfo";
    else if (op == 2)
        t["group"] = "getinfo";
    // The target is stored before the item is known, and the branches below then correct its path
    // or group. An unknown item therefore still leaves a non-empty request, which v5_exec_frame
    // passes on to the API.
    req["target"] = t;
    if (op == 1) {
        if (item == 2 && param) {
            req["group"] = "record_format";
            // Only the low four bits carry the format, so 0x12 selects format 2.
            req["record_format"] = v & 0x0F;
        } else if (item == 4 && param) {
            req["group"] = "snap_format";
            req["snap_format"] = v & 0x0F;
        } else if (item == 6 && param) {
            req["target"]["path"] = "video";
            req["group"] = "med_venc";
            req["opt"] = "set_video_quality";
            req["data"] = Json{{"video_quality", v}};
        } else if (item == 8 && len >= 8) {
            // The frame needs 8 bytes: three of header, four of seconds at 3 to 6 with the high
            // byte first, and the end. The clock is set right here while decoding; the request
            // that goes to the API is merely a time query, which is why the group is switched from
            // setinfo to getinfo.
            req["target"]["path"] = "system";
            req["target"]["group"] = "getinfo";
            req["group"] = "systime";
            req["opt"] = "get_systime_info";
            set_clock_from_seconds((uint32_t(f[3]) << 24) | (uint32_t(f[4]) << 16) | (uint32_t(f[5]) << 8) | f[6]);
        } else if (item == 10 && param) {
            req["target"]["path"] = "system";
            req["group"] = "syscontrol";
            req["opt"] = "set_beep_status";
            req["data"] = Json{{"beep_switch", v & 0x0F}};
        }
    } else if (op == 2) {
        // Both formats come from one API call; the result builder picks record_format or
        // snap_format by the item.
        if (item == 3 || item == 5) {
            req["group"] = "storage_format";
        } else if (item == 7) {
            req["target"]["path"] = "video";
            req["group"] = "med_venc";
            req["opt"] = "get_video_quality";
        } else if (item == 9) {
            req["target"]["path"] = "system";
            req["group"] = "systime";
            req["opt"] = "get_systime_info";
        } else if (item == 11) {
            req["target"]["path"] = "system";
            req["group"] = "syscontrol";
            req["opt"] = "get_beep_status";
        }
    }
}

void build_v5_setting_result(const uint8_t *f, int len, const Json &reply, uint8_t *out, int *out_len) {
    // V5_Encode_Result lets three bytes through, but a setting needs a fourth. Returning here
    // leaves *out_len untouched, so nothing is answered.
    if (len < 4)
        return;
    const int op = f[0], item = f[2];
    const bool param = byte_at(f, len, 4) == kEnd;
    Reply r(out, CMD_SETTINGS, static_cast<uint8_t>(item));
    if (op == 1) {
        // The two format items answer only 0 or 1, whereas the other set items can also answer 2,
        // for status "100017".
        if ((item == 2 || item == 4) && param)
            r.put(ok(reply) ? 0 : 1);
        else
            r.put(set_result(reply));
        r.done(out_len);
        return;
    }
    if (op != 2)
        return;
    if (!ok(reply)) {
        r.put(kGetFailed);
        r.done(out_len);
        return;
    }
    int64_t v = 0;
    if (item == 3 || item == 5 || item == 7) {
        const char *key = item == 3 ? "record_format" : item == 5 ? "snap_format" : "video_quality";
        // A value outside 0 to 2, or a missing one, adds no byte; the reply then consists of its
        // three header bytes alone.
        if (data_int(reply, key, &v) && v >= 0 && v <= 2)
            r.put(static_cast<uint8_t>(v));
    } else if (item == 9) {
        // The time is read from the clock at this moment, not taken from the API reply, which only
        // has to be successful to get this far.
        const time_t now = clock_now();
        // -1 is how the time functions report failure. Returning without done() suppresses the
        // reply instead of sending a bogus time.
        if (now == static_cast<time_t>(-1)) {
            printf("Error in getting timestamp.\n");
            return;
        }
        uint8_t b[4];
        put_be32(b, static_cast<uint32_t>(now));
        for (uint8_t x : b)
            r.put(x);
    } else if (item == 11) {
        if (data_int(reply, "beep_switch", &v))
            r.put(static_cast<uint8_t>(v));
    }
    r.done(out_len);
}

// ---- command 1 -----------------------------------------------------------------

bool is_frame(const uint8_t *f, int len, std::initializer_list<uint8_t> want) {
    // Length and content must both match, so a frame with an extra parameter byte is a different
    // frame. The length test also keeps the loop inside f.
    if (len != static_cast<int>(want.size()))
        return false;
    int i = 0;
    for (uint8_t b : want)
        if (f[i++] != b)
            return false;
    return true;
}

void build_v5_record_cmd(const uint8_t *f, int len, Json &req) {
    // The base request switches a task, so the two set frames only add the enable flag, 1 for item
    // 1 and 0 for item 2, while the query frame replaces opt.
    req = record_base();
    if (is_frame(f, len, {0x01, 0x01, 0x01, kEnd}))
        req["data"] = Json{{"enable", 1}};
    else if (is_frame(f, len, {0x01, 0x01, 0x02, kEnd}))
        req["data"] = Json{{"enable", 0}};
    else if (is_frame(f, len, {0x02, 0x01, 0x03, kEnd}))
        req["opt"] = "get_curr_task_list";
}

void build_v5_record_result(const uint8_t *f, int len, const Json &reply, uint8_t *out, int *out_len) {
    Reply r(out, CMD_RECORD, static_cast<uint8_t>(byte_at(f, len, 2) & 0xFF));
    if (is_frame(f, len, {0x02, 0x01, 0x03, kEnd})) {
        // A reply with no data at all gets its own code 8, apart from 14, which covers an empty
        // list and an unknown task state.
        if (!reply.is_object() || !reply.contains("data")) {
            r.put(8);
        } else {
            const Json &d = reply["data"];
            // Starts at -1 so that an empty list or a missing status fails the range test below.
            int64_t s = -1;
            if (d.is_array() && !d.empty())
                member_int(d[0], "status", &s);
            // Only the first task is reported. States 0 to 4 are shifted to 9 to 13, so status 1
            // is sent as 10.
            r.put(s >= 0 && s <= 4 ? static_cast<uint8_t>(9 + s) : 14);
        }
        r.done(out_len);
        return;
    }
    // The position in this table is the code on the wire: "00000" is sent as 0, "130001" as 1 and
    // "110008" as 8. Reordering or inserting entries changes the protocol.
    static const char *const kMap[] = {"00000", "130001", "00005", "110002", "100001",
                                       "100002", "110005", "110006", "110008"};
    const std::string s = status_of(reply);
    // A status that is not in the table adds no code, and the reply keeps only its three header
    // bytes.
    for (size_t i = 0; i < sizeof kMap / sizeof kMap[0]; ++i)
        if (s == kMap[i]) {
            r.put(static_cast<uint8_t>(i));
            break;
        }
    r.done(out_len);
}

// ---- command 2 -----------------------------------------------------------------

void build_v5_snap_cmd(const uint8_t *f, int len, Json &req) {
    LOGD("build_v5_snap_cmd build_v5_snap_cmd \n");
    // Leaving req untouched is how an unsupported frame is turned down: v5_exec_frame finds it
    // still null and does not call the API.
    if (!is_frame(f, len, {0x01, 0x02, 0x01, kEnd}))
        return;
    req["target"] = target("snap", "takephoto");
    req["num"] = 1;
}

void build_v5_snap_result(const uint8_t *f, int len, const Json &reply, uint8_t *out, int *out_len) {
    Reply r(out, CMD_SNAP, static_cast<uint8_t>(byte_at(f, len, 2) & 0xFF));
    const std::string s = status_of(reply);
    // Success and the four known errors have their own codes; everything else, a missing status
    // included, is 5.
    r.put(s == "00000" ? 0 : s == "100005" ? 1 : s == "100002" ? 2 : s == "100001" ? 3 : s == "130001" ? 4 : 5);
    r.done(out_len);
}

// ---- command 3 -----------------------------------------------------------------

void build_v5_storage_cmd(const uint8_t *f, int len, Json &req) {
    const int op = f[0], item = byte_at(f, len, 2), v = byte_at(f, len, 3);
    const bool param = byte_at(f, len, 4) == kEnd;
    // Built aside and moved into req only once the item is recognised, so each early return leaves
    // req empty and no API call follows.
    Json r = Json::object();
    if (op == 1 && param) {
        r["target"] = target("storage", "setinfo");
        if (item == 1) {
            r["group"] = "choose_storage_path";
            r["data"] = Json{{"storage_id", v & 0x0F}};
        } else if (item == 7) {
            r["group"] = "storage_formatting";
            // One byte carries two fields: 0x21 means storage 1 in the low four bits and format
            // type 2 in the high four.
            r["data"] = Json{{"storage_id", v & 0x0F}, {"format_type", v >> 4}};
        } else if (item == 9) {
            r["group"] = "set_storage_snap_uri";
            r["data"] = Json{{"uri_id", v & 0x0F}};
        } else if (item == 11) {
            r["group"] = "set_storage_record_uri";
            r["data"] = Json{{"uri_id", v & 0x0F}};
        } else {
            return;
        }
    } else if (op == 2) {
        r["target"] = target("storage", "getinfo");
        // Items 3 to 6 ask for the same status list; which storage and which figure are wanted is
        // settled only when the reply is encoded.
        if (item == 2)
            r["group"] = "get_present_storage";
        else if (item >= 3 && item <= 6)
            r["group"] = "storage_status";
        else if (item == 10)
            r["group"] = "get_storage_snap_uri";
        else if (item == 12)
            r["group"] = "get_storage_record_uri";
        else
            return;
    } else {
        return;
    }
    req = std::move(r);
}

void build_v5_storage_result(const uint8_t *f, int len, const Json &reply, uint8_t *out, int *out_len) {
    if (len < 4)
        return;
    const int op = f[0], item = f[2], v = f[3];
    const bool param = byte_at(f, len, 4) == kEnd;
    Reply r(out, CMD_STORAGE, static_cast<uint8_t>(item));
    int64_t x = 0;
    if (op == 1) {
        // A set frame without its parameter was never turned into a request either, so it gets no
        // answer here.
        if (!param)
            return;
        const std::string s = status_of(reply);
        if (item == 1)
            r.put(set_result(reply));
        else if (item == 7)
            r.put(s == "100014" ? 1 : 0);
        else if (item == 9 || item == 11)
            r.put(s == "00000" ? 0 : 1);
        else
            return;
    } else if (op == 2) {
        if (item == 2) {
            // Only storage numbers 0 to 2 are sent; otherwise the reply has no value byte.
            if (data_int(reply, "storage_id", &x) && x >= 0 && x <= 2)
                r.put(static_cast<uint8_t>(x));
        } else if (item >= 3 && item <= 6) {
            // For these reads byte 3 is the index of the storage asked about. Without it the reply
            // is only the header.
            if (param) {
                const Json *el = nullptr;
                // Takes the first element whose index equals the requested one. el stays null when
                // there is none, or when data is not an array.
                if (const Json *d = data_array(reply))
                    for (const Json &e : *d)
                        if (member_is(e, "index", v)) {
                            el = &e;
                            break;
                        }
                int64_t status = 0;
                if (el)
                    member_int(*el, "status", &status);
                if (item == 3) {
                    // Status 1 is sent as 0 and status 2 as 2; any other status, or a storage that
                    // is not listed, is sent as 1.
                    r.put(!el ? 1 : status == 1 ? 0 : status == 2 ? 2 : 1);
                } else {
                    const char *key = item == 4 ? "freespace" : item == 5 ? "usagespace" : "totalspace";
                    // The size is sent as packed digits only for a storage in status 1 or 2 and
                    // never when negative, which digit_pairs could not encode. In all other cases
                    // a single byte 1 takes its place.
                    if (el && (status == 1 || status == 2) && member_int(*el, key, &x) && x >= 0)
                        r.digit_pairs(x);
                    else
                        r.put(1);
                }
            }
        } else if (item == 10 || item == 12) {
            if (data_int(reply, "uri_id", &x))
                r.put(static_cast<uint8_t>(x));
        } else {
            return;
        }
    } else {
        return;
    }
    r.done(out_len);
}

// ---- command 4 -----------------------------------------------------------------

// A byte of packed decimal: its value 0..99, or -1.
int bcd(uint8_t b) {
    // 0x59 gives 59, while 0x5A gives -1 because its low half is not a decimal digit.
    const int hi = b >> 4, lo = b & 0x0F;
    return (hi > 9 || lo > 9) ? -1 : hi * 10 + lo;
}

// 2000 is a leap year, 2100 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The clock set from seven packed-decimal bytes; false for anything that
// is not a real date and time or that the clock refused.
bool set_clock_bcd(const uint8_t *b, char *text, size_t text_size) {
    int v[7];
    for (int i = 0; i < 7; ++i)
        if ((v[i] = bcd(b[i])) < 0)
            return false;
    // The year takes two bytes, century first: 0x20 0x24 gives 20 * 100 + 24 = 2024.
    const int year = v[0] * 100 + v[1], month = v[2], day = v[3], hour = v[4], minute = v[5], second = v[6];
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be proved to be 1 to 12 before it indexes kDays below. A second of 60 is
    // refused.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    // February gets its 29th day only in a leap year, so 2024-02-29 passes and 2023-02-29 does
    // not.
    if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0))
        return false;
    // Written before the clock is touched, because both the failure log here and the caller's
    // success message use it.
    snprintf(text, text_size, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    V5Clock &c = v5_clock();
    if (!c.set_time || c.set_time(year, month, day, hour, minute, second, 0) != 0) {
        LOGW("setting the clock to %s failed\n", text);
        return false;
    }
    // A time that cannot be saved to the hardware clock is reported as refused, even though
    // set_time has already run.
    if (!c.rtc_save || c.rtc_save() != 0) {
        LOGW("writing the hardware clock failed\n");
        return false;
    }
    return true;
}

// The API reply is unused: this command is carried out here against the clock hooks, and
// v5_exec_frame passes an empty object for it.
void build_v5_time_result(const uint8_t *f, int len, const Json &, uint8_t *out, int *out_len) {
    LOGD("build_v5_time_result build_v5_time_result \n");
    // Item 0 is answered for reads and sets alike, unlike the other commands, which echo the item.
    Reply r(out, CMD_TIME, 0);
    if (is_frame(f, len, {0x02, 0x04, 0x02, kEnd})) {
        const time_t now = clock_now();
        struct tm tm {};
        if (!localtime_r(&now, &tm)) {
            LOGW("cannot read the clock\n");
            return;
        }
        char s[32];
        // The remainder holds the year to four digits, so the text is 14 digits, the length the
        // loop below relies on.
        snprintf(s, sizeof s, "%04d%02d%02d%02d%02d%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_hour, tm.tm_min, tm.tm_sec);
        printf("timeStr=%s\n", s);
        // Two digits go into each byte: 20240229123045 is sent as 20 24 02 29 12 30 45 in
        // hexadecimal.
        for (int i = 0; i < 14; i += 2)
            r.put(static_cast<uint8_t>(((s[i] - '0') << 4) | (s[i + 1] - '0')));
        r.done(out_len);
        return;
    }
    // Three header bytes, seven packed-decimal bytes at 3 to 9 and the end byte make 11. The fixed
    // length is what allows f + 3 to be read as seven bytes.
    if (len == 11 && f[0] == 0x01 && f[2] == 0x01 && f[10] == kEnd) {
        char text[64] = "";
        const bool set = set_clock_bcd(f + 3, text, sizeof text);
        if (set)
            fprintf(stderr, "set time %s OK! \n", text);
        else
            LOGW("refused clock bytes %02x%02x-%02x-%02x %02x:%02x:%02x\n", f[3], f[4], f[5], f[6], f[7], f[8], f[9]);
        r.put(set ? 0 : 1);
        r.done(out_len);
        return;
    }
    r.put(0);
    r.done(out_len);
}

// ---- command 5 -----------------------------------------------------------------

void build_v5_video_output_mode_cmd(const uint8_t *f, int len, Json &req) {
    LOGD("build_v5_video_output_mode_cmd build_v5_video_output_mode_cmd \n");
    // Filled in for a change of the output; the query branch below overwrites both the group and
    // opt.
    req["target"] = target("video", "setinfo");
    req["group"] = "hdmi";
    req["opt"] = "set_output_info";
    if (len == 5 && f[0] == 0x01 && f[2] == 0x00 && f[4] == kEnd) {
        // The parameter is handed over as the whole byte, without the four-bit mask that command 0
        // applies to its switches.
        req["data"] = Json{{"loop_out_switch", f[3]}};
    } else if (is_frame(f, len, {0x02, 0x05, 0x01, kEnd})) {
        req["target"]["group"] = "getinfo";
        req["opt"] = "get_output_info";
    }
}

void build_v5_video_output_mode_result(const uint8_t *f, int len, const Json &reply, uint8_t *out, int *out_len) {
    LOGD("build_v5_video_output_mode_result build_v5_video_output_mode_result \n");
    Reply r(out, CMD_VIDEO_OUT, static_cast<uint8_t>(byte_at(f, len, 2) & 0xFF));
    if (is_frame(f, len, {0x02, 0x05, 0x01, kEnd})) {
        int64_t v = 0;
        if (!ok(reply))
            r.put(1);
        else
            r.put(data_int(reply, "loop_out_switch", &v) && v != 0 ? 1 : 0);
    } else {
        r.put(ok(reply) ? 0 : 1);
    }
    r.done(out_len);
}

// ---- the VISCA form --------------------------------------------------------------

bool visca_record_form(const uint8_t *f, int len) {
    // Byte 5 is left unchecked on purpose of the callers: it selects the action, and they switch
    // on it.
    return len == 7 && f[2] == 0x04 && f[3] == 0x3F && f[4] == 0x03 && f[6] == kEnd;
}
// The length is tested first, so the reads up to byte 5 stay inside the frame.
bool visca_inquiry_form(const uint8_t *f, int len, uint8_t what) {
    return len == 6 && f[2] == 0x06 && f[3] == 0x0A && f[4] == what && f[5] == kEnd;
}

// The first element of `arr` whose name (looked up by `name_of`) is the
// storage and whose status (by `status_of_el`) is 1: the SD card first,
// then the first USB disk.
template <class NameOf, class StatusOf>
const Json *active_on_storage(const Json &arr, NameOf name_of, StatusOf status_is_1) {
    // The storage loop is the outer one, so an active SD card wins even when an active USB1 entry
    // comes earlier in the array. The two callables are needed because the task list and the
    // storage list keep the name in different places.
    for (const char *storage : {"sdcard", "USB1"})
        for (const Json &e : arr)
            if (name_of(e, storage) && status_is_1(e))
                return &e;
    return nullptr;
}

uint32_t low32_times_1024(const Json &e, const char *key) {
    int64_t v = 0;
    member_int(e, key, &v);
    // The multiplication is done unsigned, where wrapping is defined, and the low 32 bits are
    // kept: 1024 gives 1048576. A missing member counts as 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(v) * 1024u);
}

// There is no limit check, so out must have room for the whole list; the callers here pass at most
// seven bytes.
void visca_frame(uint8_t *out, int *out_len, std::initializer_list<uint8_t> bytes) {
    int n = 0;
    for (uint8_t b : bytes)
        out[n++] = b;
    *out_len = n;
}

} // namespace

V5Clock &v5_clock() {
    // One instance serves the whole process. It is returned by reference so that hooks assigned
    // through it are seen by each clock access in this code.
    static V5Clock c;
    return c;
}

// The result is the class v5_exec_frame branches on: 10 for VISCA, 2 for V5. V5 frames begin with
// 1 to 3, so 0x81 cannot be confused with them.
int v5_frame_class(uint8_t first) { return first == 0x81 ? 10 : 2; }

int v5_check_frame(uint8_t b0, uint8_t b1, uint8_t last) {
    return (b0 >= 1 && b0 <= 3 && b1 <= 5 && last == kEnd) ? 1 : 0;
}

int v5_check_visca_frame(uint8_t b0, uint8_t last) { return (b0 == 0x81 && last == kEnd) ? 1 : 0; }

// 1 means that the command byte is known, not that a request was built; the caller must look at
// req as well. 0 means a short frame or an unknown command.
int V5_Decode_CMD(const uint8_t *frame, int len, Json &req) {
    if (!frame || len < 2)
        return 0;
    switch (frame[1]) {
    case CMD_SETTINGS:
        build_v5_setting_cmd(frame, len, req);
        return 1;
    case CMD_RECORD:
        build_v5_record_cmd(frame, len, req);
        return 1;
    case CMD_SNAP:
        build_v5_snap_cmd(frame, len, req);
        return 1;
    case CMD_STORAGE:
        build_v5_storage_cmd(frame, len, req);
        return 1;
    case CMD_TIME:
        // No request is built, as the time command is answered without the API.
        LOGD("build_v5_time_cmd build_v5_time_cmd \n");
        return 1;
    case CMD_VIDEO_OUT:
        build_v5_video_output_mode_cmd(frame, len, req);
        return 1;
    default:
        return 0;
    }
}

void V5_Encode_Result(const uint8_t *frame, int len, const Json &reply, uint8_t *out, int *out_len) {
    // The item at byte 2 is echoed in replies, hence three bytes at least. This return and the
    // default case leave *out_len as it was, so the caller has to set it to 0 beforehand.
    if (!frame || len < 3 || !out || !out_len)
        return;
    switch (frame[1]) {
    case CMD_SETTINGS:
        build_v5_setting_result(frame, len, reply, out, out_len);
        break;
    case CMD_RECORD:
        build_v5_record_result(frame, len, reply, out, out_len);
        break;
    case CMD_SNAP:
        build_v5_snap_result(frame, len, reply, out, out_len);
        break;
    case CMD_STORAGE:
        build_v5_storage_result(frame, len, reply, out, out_len);
        break;
    case CMD_TIME:
        build_v5_time_result(frame, len, reply, out, out_len);
        break;
    case CMD_VIDEO_OUT:
        build_v5_video_output_mode_result(frame, len, reply, out, out_len);
        break;
    default:
        break;
    }
}

int V5_Decode_Visca_Frame(const uint8_t *f, int len, Json &req) {
    // The shortest form understood has six bytes, and byte 5 is read below.
    if (!f || len <= 5)
        return 0;
    // Such a frame is accepted with req untouched, so v5_exec_frame ends without an API call or an
    // answer.
    if (f[2] != 0x04 && f[2] != 0x06)
        return 1;
    if (visca_record_form(f, len)) {
        switch (f[5]) {
        case 0:
        case 1:
            req = record_base();
            // The parameter runs opposite to the flag: 0 starts recording and 1 stops it.
            req["data"] = Json{{"enable", f[5] == 0 ? 1 : 0}};
            return 1;
        case 2:
            req = record_base();
            req["opt"] = "get_task_list";
            return 1;
        case 3:
        case 4:
            req = Json::object();
            req["target"] = target("stream", "setinfo");
            req["group"] = "publish";
            req["opt"] = "update_publish_switch";
            // 3 switches publishing on and 4 off, for the entry with show_index 0, the same one
            // that the status query in case 5 reports.
            req["data"] = Json{{"show_index", 0}, {"switch", f[5] == 3 ? 1 : 0}};
            return 1;
        case 5:
            req = Json::object();
            req["target"] = target("stream", "getinfo");
            req["group"] = "getStreamStatus";
            return 1;
        default:
            return 0;
        }
    }
    if (visca_inquiry_form(f, len, 0x01)) {
        req = record_base();
        req["opt"] = "get_task_list";
        return 1;
    }
    if (visca_inquiry_form(f, len, 0x04)) {
        req = Json::object();
        req["target"] = target("storage", "getinfo");
        req["group"] = "storage_status";
        return 1;
    }
    return 0;
}

void V5_Encode_Visca_Result(const uint8_t *f, int len, const Json &reply, uint8_t *out, int *out_len) {
    if (!f || len <= 5 || !out || !out_len)
        return;
    if (visca_record_form(f, len)) {
        switch (f[5]) {
        case 0:
        case 1:
            // Only success is answered, with the new state in byte 5: 1 after a start, 0 after a
            // stop. On failure *out_len is not written. Byte 4 is 04 for recording and 05 for
            // publishing.
            if (ok(reply))
                visca_frame(out, out_len, {0x81, 0x01, 0x04, 0x3F, 0x04, uint8_t(f[5] == 0 ? 1 : 0), kEnd});
            return;
        case 2: {
            // One task in status 1 is enough to report recording as on; without a task list the
            // answer is 0.
            uint8_t s = 0;
            if (const Json *d = data_array(reply))
                for (const Json &e : *d)
                    if (member_is(e, "status", 1))
                        s = 1;
            visca_frame(out, out_len, {0x81, 0x01, 0x04, 0x3F, 0x04, s, kEnd});
            return;
        }
        case 3:
        case 4:
            if (ok(reply))
                visca_frame(out, out_len, {0x81, 0x01, 0x04, 0x3F, 0x05, uint8_t(f[5] == 3 ? 1 : 0), kEnd});
            return;
        case 5: {
            uint8_t s = 0;
            // This list sits at the top level of the reply, not under data, so data_array cannot
            // be used.
            if (reply.is_object() && reply.contains("publish_status") && reply["publish_status"].is_array())
                for (const Json &e : reply["publish_status"])
                    if (member_is(e, "show_index", 0)) {
                        // The first entry with show_index 0 decides, and later ones are not looked
                        // at.
                        s = member_is(e, "status", 1) ? 1 : 0;
                        break;
                    }
            visca_frame(out, out_len, {0x81, 0x01, 0x04, 0x3F, 0x05, s, kEnd});
            return;
        }
        default:
            return;
        }
    }
    const bool tasks = visca_inquiry_form(f, len, 0x01);
    const bool space = visca_inquiry_form(f, len, 0x04);
    if (!tasks && !space)
        return;
    // Byte 3 of the answer tells the two inquiries apart: 0x0B for the recording task, 0x0E for
    // the storage space.
    const uint8_t kind = tasks ? 0x0B : 0x0E;
    if (!reply.is_object() || !reply.contains("data")) {
        // Without data the answer is a bare five-byte frame, which differs from the 13-byte one
        // with a zero body sent when nothing is active.
        visca_frame(out, out_len, {0x81, 0x01, 0x06, kind, kEnd});
        return;
    }
    // Two 32-bit values, high byte first. They stay zero unless an active element is found.
    uint8_t body[8] = {};
    if (const Json *d = data_array(reply)) {
        const Json *el = nullptr;
        if (tasks) {
            el = active_on_storage(
                *d,
                [](const Json &e, const char *name) {
                    return e.is_object() && e.contains("storageInfo") && member_text_is(e["storageInfo"], "name", name);
                },
                [](const Json &e) { return member_is(e, "status", 1); });
            if (el) {
                int64_t dur = 0;
                member_int(*el, "duration", &dur);
                // The running time goes first and the file size second, the size multiplied by
                // 1024.
                put_be32(body, static_cast<uint32_t>(dur));
                put_be32(body + 4, low32_times_1024(*el, "curr_file_size"));
            }
        } else {
            el = active_on_storage(
                *d, [](const Json &e, const char *name) { return member_text_is(e, "name", name); },
                [](const Json &e) { return member_is(e, "status", 1); });
            if (el) {
                // Free space first, then total space, both multiplied by 1024 and cut to 32 bits.
                put_be32(body, low32_times_1024(*el, "freespace"));
                put_be32(body + 4, low32_times_1024(*el, "totalspace"));
            }
        }
    }
    int n = 0;
    for (uint8_t b : {uint8_t(0x81), uint8_t(0x01), uint8_t(0x06), kind})
        out[n++] = b;
    for (uint8_t b : body)
        out[n++] = b;
    out[n++] = kEnd;
    *out_len = n;
}

// Runs one frame from check to answer: classify, check, decode, call the API, encode. *out_len is
// cleared first because the encoders write it only when they have something to say; the return
// value is 1 exactly when there are bytes to send. out_len must not be null.
int v5_exec_frame(const uint8_t *frame, int len, const V5ApiFn &api, uint8_t *out, int *out_len) {
    *out_len = 0;
    if (!frame || len < 2)
        return 0;
    const int cls = v5_frame_class(frame[0]);
    // Each class has its own check, and both require the closing 0xFF, so a cut frame is turned
    // away before decoding.
    const bool passes = cls == 10 ? v5_check_visca_frame(frame[0], frame[len - 1])
                                  : v5_check_frame(frame[0], frame[1], frame[len - 1]);
    if (!passes)
        return 0;
    Json req;
    if ((cls == 10 ? V5_Decode_Visca_Frame(frame, len, req) : V5_Decode_CMD(frame, len, req)) == 0)
        return 0;
    // Handled before the empty-request test, which would otherwise discard it, and before the API
    // test, so the clock can be read and set with no API attached.
    if (cls == 2 && frame[1] == CMD_TIME) {
        V5_Encode_Result(frame, len, Json::object(), out, out_len);
        return *out_len > 0 ? 1 : 0;
    }
    // The decoder accepted the frame but built nothing to ask, so the API is left alone.
    if (req.is_null() || ((req.is_object() || req.is_array()) && req.empty()))
        return 0;
    // Reached only with a real request in hand, so a missing API raises an error only for frames
    // that need one.
    if (!api)
        throw std::runtime_error("no API to answer the serial command");
    const Json reply = json_parse<Json>(api(req));
    if (cls == 10)
        V5_Encode_Visca_Result(frame, len, reply, out, out_len);
    else
        V5_Encode_Result(frame, len, reply, out, out_len);
    // An encoder may decline to answer, for instance after a failed VISCA recording switch, and
    // the caller then has nothing to send.
    return *out_len > 0 ? 1 : 0;
}
