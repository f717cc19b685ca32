// The media pipeline's fixed tables: encoder and audio constraints, the
// output formats, and the bit-rate table of the NDI modes and quality steps.
#include "media_internal.h"

#include "config_document.h"
#include "hostroot.h"
#include "log.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace {

// Held while the load flag and the two tables are loaded, handed out or reset. It is a plain,
// non-recursive mutex, so code already holding it must not call bitrates() or media_constraints().
std::mutex g_tables_mutex;
bool g_loaded = false;
Json g_constraints = Json::object();
Json g_bitrates = Json::object();

// The caller holds g_tables_mutex; locking it here again would deadlock. The first lookup after
// start or after a reset pays for reading both files.
void load_locked() {
    if (g_loaded)
        return;
    // Set before the reads, so a missing or malformed file is logged once and not tried again at
    // the next lookup; media_tables_reload() is what brings a new try.
    g_loaded = true;
    if (load_json_file(fs_path("/mnt/apps/config/media_constraints.json"), g_constraints) != 0 ||
        !g_constraints.is_object()) {
        LOGE("media constraint table missing, only the encoder limits apply\n");
        g_constraints = Json::object();
    }
    // The object test keeps an array or a number out of the table: the bit-rate lookups call
    // value() on it, and nlohmann::json throws there for anything but an object. With the empty
    // object they find no rows and return -1.
    if (load_json_file(fs_path("/mnt/apps/config/bitrate_config_list.json"), g_bitrates) != 0 ||
        !g_bitrates.is_object()) {
        LOGE("bit-rate table missing\n");
        g_bitrates = Json::object();
    }
}

const Json &bitrates() {
    std::lock_guard<std::mutex> lk(g_tables_mutex);
    load_locked();
    return g_bitrates;
}

// A missing list is no restriction, so null or another non-array accepts v, while an empty array
// refuses everything. A fractional entry such as 2.0 does not match 2, since it is not stored as
// an integer.
bool in_list(const Json &list, int v) {
    if (!list.is_array())
        return true;
    for (auto &e : list)
        if (e.is_number_integer() && e.get<int>() == v)
            return true;
    return false;
}

// Writes *lo and *hi just when it returns true, and callers here pass them uninitialised, so they
// must test the result before reading either.
bool range_of(const Json &obj, const char *key, int *lo, int *hi) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        return false;
    *lo = (*it)[0].get<int>();
    *hi = (*it)[1].get<int>();
    return true;
}

// The row whose pixel rate is the smallest at or above the asked one (the
// largest row when none is), so a size between two rows gets the larger
// budget.
const Json *nearest_row(const Json &rows, int w, int h, int fps) {
    if (!rows.is_array())
        return nullptr;
    // The 1LL makes the product 64-bit: 7680 x 4320 at 120 is 3,981,312,000, more than a 32-bit
    // int holds.
    long long want = 1LL * w * h * fps;
    const Json *best = nullptr, *largest = nullptr;
    long long best_rate = LLONG_MAX, largest_rate = -1;
    for (auto &r : rows) {
        if (!r.is_object())
            continue;
        long long rate = 1LL * json_int(r, "width", 0) * json_int(r, "height", 0) * json_int(r, "framerate", 0);
        // Rows of 1920 x 1080 at 30 and 60 have the rates 62,208,000 and 124,416,000; asking for
        // 50 wants 103,680,000 and gets the row for 60. The strict comparison keeps the first of
        // two equal rows.
        if (rate >= want && rate < best_rate) {
            best = &r;
            best_rate = rate;
        }
        if (rate > largest_rate) {
            largest = &r;
            largest_rate = rate;
        }
    }
    return best ? best : largest;
}

// The QP fields against the row of the codec in the table's "qp": each
// field has one range, or one per rate-control mode (the fixed-QP level
// means something else to each mode and codec).
bool qp_fields_valid(const Json &venc, const VencSettings &s) {
    auto qp = venc.find("qp");
    if (qp == venc.end() || !qp->is_object())
        return true;
    auto row = qp->find(std::to_string(s.codec));
    if (row == qp->end() || !row->is_object())
        return true;
    const std::pair<const char *, int> fields[] = {
        {"MaxQP", s.max_qp}, {"MinQP", s.min_qp}, {"keyMinQP", s.key_min_qp}, {"QPlevel", s.qp_level}};
    const std::string rc = std::to_string(s.rc_mode);
    for (auto &f : fields) {
        auto lim = row->find(f.first);
        if (lim == row->end())
            continue;
        const Json *holder = &*row;
        const char *key = f.first;
        // An object here holds ranges by mode. With "QPlevel": {"2": [0, 51]} and rc_mode 2 the
        // range is read from that inner object under "2"; with rc_mode 0 the key is missing,
        // range_of() fails and the level passes.
        if (lim->is_object()) {
            holder = &*lim;
            key = rc.c_str();
        }
        int lo, hi;
        if (range_of(*holder, key, &lo, &hi) && (f.second < lo || f.second > hi))
            return false;
    }
    return true;
}

} // namespace

// Booleans and numeric strings give the default, as they are not JSON numbers; a fraction is cut,
// so 29.97 becomes 29.
int json_int(const Json &j, const char *key, int def) {
    if (!j.is_object())
        return def;
    auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        return def;
    return it->get<int>();
}

int json_selected(const Json &j, const char *key, int def) {
    if (!j.is_object())
        return def;
    auto it = j.find(key);
    if (it == j.end() || !it->is_object())
        return def;
    return json_int(*it, "selected_id", def);
}

const Json &media_constraints() {
    std::lock_guard<std::mutex> lk(g_tables_mutex);
    load_locked();
    return g_constraints;
}

// Just drops the tables; the files are read again by the next lookup.
void media_tables_reload() {
    std::lock_guard<std::mutex> lk(g_tables_mutex);
    g_loaded = false;
    g_constraints = Json::object();
    g_bitrates = Json::object();
}

// Passing the field's own value as the default keeps what VencSettings starts with wherever a key
// is missing or has the wrong type. Ranges are left to venc_settings_valid().
VencSettings venc_settings_from(const Json &e) {
    VencSettings s;
    s.codec = json_selected(e, "codec", s.codec);
    s.profile = json_selected(e, "profile", s.profile);
    s.rc_mode = json_selected(e, "ratecontrol", s.rc_mode);
    s.bitrate = json_int(e, "bitrate", s.bitrate);
    s.width = json_int(e, "width", s.width);
    s.height = json_int(e, "height", s.height);
    s.fps = json_int(e, "framerate", s.fps);
    s.gop = json_int(e, "gop", s.gop);
    s.keyinterval = json_int(e, "keyinterval", s.keyinterval);
    s.max_qp = json_int(e, "MaxQP", s.max_qp);
    s.min_qp = json_int(e, "MinQP", s.min_qp);
    s.key_min_qp = json_int(e, "keyMinQP", s.key_min_qp);
    s.qp_level = json_int(e, "QPlevel", s.qp_level);
    s.rotate = json_selected(e, "rotate", s.rotate);
    return s;
}

void venc_write_settings(Json &e, const VencSettings &s) {
    e["codec"]["selected_id"] = s.codec;
    e["profile"]["selected_id"] = s.profile;
    e["ratecontrol"]["selected_id"] = s.rc_mode;
    e["rotate"]["selected_id"] = s.rotate;
    e["bitrate"] = s.bitrate;
    e["width"] = s.width;
    e["height"] = s.height;
    e["framerate"] = s.fps;
    e["gop"] = s.gop;
    e["keyinterval"] = s.keyinterval;
    e["MaxQP"] = s.max_qp;
    e["MinQP"] = s.min_qp;
    e["keyMinQP"] = s.key_min_qp;
    e["QPlevel"] = s.qp_level;
}

// The fixed limits come first, so a codec's range in the table can narrow them but not widen them;
// a codec without a range keeps them as they are.
bool media_bitrate_valid(int codec, int bitrate) {
    if (bitrate < VENC_MIN_BITRATE || bitrate > VENC_MAX_BITRATE)
        return false;
    const Json &c = media_constraints();
    auto v = c.find("venc");
    if (v == c.end() || !v->is_object())
        return true;
    auto b = v->find("bitrate");
    if (b == v->end() || !b->is_object())
        return true;
    int lo, hi;
    if (range_of(*b, std::to_string(codec).c_str(), &lo, &hi))
        return bitrate >= lo && bitrate <= hi;
    return true;
}

// The fixed limits are checked before the table, so they hold even when the table could not be
// loaded. The first failing check decides the text; why may be null.
bool venc_settings_valid(int stream_id, const VencSettings &s, std::string *why) {
    auto fail = [&](const std::string &t) {
        if (why)
            *why = t;
        return false;
    };
    if (stream_id < 0 || stream_id > 1)
        return fail("invalid stream_id");
    if (s.codec < 0 || s.codec > 2)
        return fail("invalid codec");
    if (s.width < VENC_MIN_W || s.width > VENC_MAX_W || s.height < VENC_MIN_H || s.height > VENC_MAX_H ||
        (s.width % 2) || (s.height % 2))
        return fail("invalid resolution");
    if (s.fps < VENC_MIN_FPS || s.fps > VENC_MAX_FPS)
        return fail("invalid framerate");
    if (s.keyinterval < 1 || s.keyinterval > VENC_MAX_KEYINTERVAL || s.gop < 1 || s.gop > VENC_MAX_KEYINTERVAL)
        return fail("invalid keyinterval");
    if (s.rotate < 0 || s.rotate > 3)
        return fail("invalid rotate");
    if (s.rc_mode < 0 || s.rc_mode > 2)
        return fail("invalid ratecontrol");
    // max_qp below 0 and min_qp above 51 need no tests of their own: -1 as max_qp fails against a
    // min_qp of 0 or more.
    if (s.min_qp < 0 || s.max_qp > 51 || s.min_qp > s.max_qp || s.key_min_qp < 0 || s.key_min_qp > 51 ||
        s.qp_level < 0 || s.qp_level > 100)
        return fail("invalid qp");
    // With a fixed QP the level is the quantiser itself for H.264 and H.265
    // (0 keeps the encoder's default); only the JPEG quality runs to 100.
    if (s.rc_mode == 2 && s.codec != 2 && s.qp_level > 51)
        return fail("invalid qp");
    if (!media_bitrate_valid(s.codec, s.bitrate))
        return fail("invalid bitrate");
    const Json &c = media_constraints();
    auto v = c.find("venc");
    if (v != c.end() && v->is_object()) {
        if (!in_list(v->value("codecs", Json()), s.codec))
            return fail("invalid codec");
        const char *which = stream_id == 0 ? "main" : "sub";
        auto lim = v->find(which);
        if (lim != v->end() && lim->is_object()) {
            if (s.width > json_int(*lim, "max_width", VENC_MAX_W) || s.height > json_int(*lim, "max_height", VENC_MAX_H) ||
                s.width < json_int(*lim, "min_width", VENC_MIN_W) || s.height < json_int(*lim, "min_height", VENC_MIN_H))
                return fail("invalid resolution");
            int lo, hi;
            if (range_of(*lim, "framerate", &lo, &hi) && (s.fps < lo || s.fps > hi))
                return fail("invalid framerate");
        }
        if (!qp_fields_valid(*v, s))
            return fail("invalid qp");
    }
    return true;
}

bool audio_settings_valid(int codec, int sample_rate, int channels, int bitrate, std::string *why) {
    auto fail = [&](const std::string &t) {
        if (why)
            *why = t;
        return false;
    };
    if (codec < 0 || codec > 2)
        return fail("invalid audio codec");
    if (channels != 1 && channels != 2)
        return fail("invalid audio channel");
    const Json &c = media_constraints();
    auto a = c.find("audio");
    // Without an audio section the sample rate still has to lie in a fixed range; the bitrate goes
    // unchecked then.
    if (a == c.end() || !a->is_object())
        return sample_rate >= 8000 && sample_rate <= 48000 ? true : fail("invalid sample rate");
    auto codecs = a->find("codecs");
    if (codecs == a->end() || !codecs->is_object())
        return true;
    auto row = codecs->find(std::to_string(codec));
    // Unlike the video QP rows, a codec missing from this table is refused.
    if (row == codecs->end() || !row->is_object())
        return fail("invalid audio codec");
    if (!in_list(row->value("sample_rates", Json()), sample_rate))
        return fail("invalid sample rate");
    if (!in_list(row->value("channels", Json()), channels))
        return fail("invalid audio channel");
    int lo, hi;
    // A bitrate of 0 or less is not compared with the range.
    if (bitrate > 0 && range_of(*row, "bitrate", &lo, &hi) && (bitrate < lo || bitrate > hi))
        return fail("invalid audio bitrate");
    return true;
}

bool camera_range(const char *name, int *lo, int *hi) {
    const Json &c = media_constraints();
    auto cam = c.find("camera");
    if (cam == c.end() || !cam->is_object())
        return false;
    return range_of(*cam, name, lo, hi);
}

// The name must match exactly and the first match wins. The outputs are written on a match alone;
// a figure missing from the entry becomes 0.
bool output_format_lookup(const std::string &name, int *w, int *h, int *fps, int *interlaced) {
    const Json &c = media_constraints();
    auto list = c.find("output_formats");
    if (list == c.end() || !list->is_array())
        return false;
    for (auto &f : *list) {
        if (f.is_object() && f.value("name", std::string()) == name) {
            *w = json_int(f, "width", 0);
            *h = json_int(f, "height", 0);
            *fps = json_int(f, "fps", 0);
            *interlaced = json_int(f, "interlaced", 0);
            return true;
        }
    }
    return false;
}

// Modes count from 1, so mode 2 reads bitrate[1] of the row. An out-of-range mode, a missing table
// and a short or non-numeric list give -1.
int bitrate_table_ndi(int mode, int width, int height, int fps) {
    if (mode < 1 || mode > 3)
        return -1;
    // A named copy, because the row pointer found next leads into it.
    const Json rows = bitrates().value("ndi", Json());
    const Json *row = nearest_row(rows, width, height, fps);
    if (!row)
        return -1;
    auto b = row->find("bitrate");
    if (b == row->end() || !b->is_array() || (int)b->size() < mode || !(*b)[mode - 1].is_number())
        return -1;
    return (*b)[mode - 1].get<int>();
}

// Steps count from 0 and index the list directly, so step 2 needs three entries, hence <= in the
// size test where the mode lookup has <.
int bitrate_table_quality(int step, int width, int height, int fps) {
    if (step < 0 || step > 2)
        return -1;
    const Json rows = bitrates().value("quality", Json());
    const Json *row = nearest_row(rows, width, height, fps);
    if (!row)
        return -1;
    auto b = row->find("bitrate");
    if (b == row->end() || !b->is_array() || (int)b->size() <= step || !(*b)[step].is_number())
        return -1;
    return (*b)[step].get<int>();
}
