// The simulated video input (see video_in.h).
#include "video_in.h"

#include "board_sim_internal.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace boardsim {

namespace {

// Holds the one simulated video input behind a mutex, together with the audio rate last asked for
// and a change counter. The setters that take a format name or key=value pairs build and check a
// complete record on a local copy, then store it in one locked step, so a refused call leaves the
// input as it was. Format names are looked up in a constant table, with "none" handled beside it.
// Every store bumps the counter, which lets a model notice a change without copying the record.
struct Row {
    const char *name;
    int width, height;
    bool interlaced;
    double fps;
    int h_total, v_total, clock_khz, vic;
    bool dvi;
};

// A new row is picked up by both the lookup and the list of names. Names must stay distinct, since
// the lookup takes the first match, and "none" must stay out because both functions add it
// themselves. Clock, totals and fps have to agree, with fps counted in fields for interlaced rows.
const Row kVideoFormats[] = {
    {"1080p60", 1920, 1080, false, 60, 2200, 1125, 148500, 16, false},
    {"1080p59.94", 1920, 1080, false, 59.94, 2200, 1125, 148352, 16, false},
    {"1080p50", 1920, 1080, false, 50, 2640, 1125, 148500, 31, false},
    {"1080p30", 1920, 1080, false, 30, 2200, 1125, 74250, 34, false},
    {"1080p29.97", 1920, 1080, false, 29.97, 2200, 1125, 74176, 34, false},
    {"1080p25", 1920, 1080, false, 25, 2640, 1125, 74250, 33, false},
    {"1080p24", 1920, 1080, false, 24, 2750, 1125, 74250, 32, false},
    {"1080p23.976", 1920, 1080, false, 23.976, 2750, 1125, 74176, 32, false},
    {"1080i60", 1920, 1080, true, 60, 2200, 1125, 74250, 5, false},
    {"1080i59.94", 1920, 1080, true, 59.94, 2200, 1125, 74176, 5, false},
    {"1080i50", 1920, 1080, true, 50, 2640, 1125, 74250, 20, false},
    {"720p60", 1280, 720, false, 60, 1650, 750, 74250, 4, false},
    {"720p59.94", 1280, 720, false, 59.94, 1650, 750, 74176, 4, false},
    {"720p50", 1280, 720, false, 50, 1980, 750, 74250, 19, false},
    {"2160p60", 3840, 2160, false, 60, 4400, 2250, 594000, 97, false},
    {"2160p50", 3840, 2160, false, 50, 5280, 2250, 594000, 96, false},
    {"2160p30", 3840, 2160, false, 30, 4400, 2250, 297000, 95, false},
    {"2160p29.97", 3840, 2160, false, 29.97, 4400, 2250, 296703, 95, false},
    {"2160p25", 3840, 2160, false, 25, 5280, 2250, 297000, 94, false},
    {"2160p24", 3840, 2160, false, 24, 5500, 2250, 297000, 93, false},
    {"576i", 1440, 576, true, 50, 1728, 625, 27000, 21, false},
    {"480i", 1440, 480, true, 59.94, 1716, 525, 27000, 6, false},
    {"576p", 720, 576, false, 50, 864, 625, 27000, 17, false},
    {"480p", 720, 480, false, 59.94, 858, 525, 27000, 2, false},
    {"dvi1920x540", 1920, 540, false, 60, 2200, 563, 74250, 0, true},
    {"1024x768p", 1024, 768, false, 60, 1344, 806, 65000, 0, false},
};

// mu guards in and audio_asked, which change together. generation is atomic so that it can be
// polled without the lock.
struct State {
    std::mutex mu;
    VideoIn in;
    // The audio rate last asked for: a format carrying audio gets it back
    // after one that carries none.
    int audio_asked = 48000;
    std::atomic<uint64_t> generation{0};
};
// The state is created on the first call; C++ runs a local static's initialisation once even if
// several threads arrive together.
State &S() {
    // Left alive at exit: model threads may still read it while the process ends.
    static State *s = new State;
    return *s;
}

// Leaves audio_rate at its default of 0, since a row knows nothing of audio; the caller fills in
// the rate.
VideoIn from_row(const Row &r) {
    VideoIn v;
    v.present = true;
    v.name = r.name;
    v.width = r.width;
    v.height = r.height;
    v.interlaced = r.interlaced;
    v.fps = r.fps;
    v.h_total = r.h_total;
    v.v_total = r.v_total;
    v.pixel_clock_khz = r.clock_khz;
    v.vic = r.vic;
    v.dvi = r.dvi;
    return v;
}

// Takes a long long so that a parsed number can be checked before it is narrowed to int.
bool audio_rate_ok(long long rate) { return rate == 0 || rate == 32000 || rate == 44100 || rate == 48000; }

// A signal without audio (none, DVI) keeps none whatever was asked.
void settle_audio(VideoIn &v) {
    if (!v.present || v.dvi)
        v.audio_rate = 0;
}

// Accepts a decimal number from 0 to 1000 that fills the whole string, and writes *out only on
// success.
bool parse_fps(const std::string &s, double *out) {
    // strtod leaves end at the terminator for an empty string, which would otherwise pass as 0.
    if (s.empty())
        return false;
    char *end = nullptr;
    double x = std::strtod(s.c_str(), &end);
    // "59.94p" stops at the p and is refused. strtod also accepts "nan" and "inf"; NaN would slip
    // through both range comparisons, hence isfinite.
    if (*end || !std::isfinite(x) || x < 0 || x > 1000)
        return false;
    *out = x;
    return true;
}

} // namespace

// Success replaces the whole record, so the audio rate falls to 0 and the caller must set it
// again. An unknown name leaves *out untouched.
bool video_in_format(const std::string &format, VideoIn *out) {
    if (format == "none") {
        *out = VideoIn{};
        return true;
    }
    for (const Row &r : kVideoFormats)
        if (format == r.name) {
            *out = from_row(r);
            return true;
        }
    return false;
}

std::vector<std::string> video_in_formats() {
    std::vector<std::string> names;
    for (const Row &r : kVideoFormats)
        names.push_back(r.name);
    // Has to stay last: the error text in video_in_apply closes its bracket at this name.
    names.push_back("none");
    return names;
}

VideoIn video_in() {
    std::lock_guard<std::mutex> lk(S().mu);
    return S().in;
}

// Stores the record as given, without range checks or settling the audio. audio_asked stays too,
// so a later format= brings back the rate asked for before, not the one in v.
void video_in_put(const VideoIn &v) {
    std::lock_guard<std::mutex> lk(S().mu);
    S().in = v;
    // Bumped after the store and under the lock, so a thread that sees the new number and then
    // calls video_in() gets this record or a later one.
    S().generation.fetch_add(1);
}

bool video_in_set(const std::string &format, int audio_rate, std::string *error) {
    VideoIn v;
    if (!video_in_format(format, &v)) {
        if (error)
            *error = "unknown video format: " + format;
        return false;
    }
    if (!audio_rate_ok(audio_rate)) {
        if (error)
            *error = "audio is 0, 32000, 44100 or 48000: " + std::to_string(audio_rate);
        return false;
    }
    v.audio_rate = audio_rate;
    settle_audio(v);
    std::lock_guard<std::mutex> lk(S().mu);
    S().in = v;
    // Remembers the request, not the settled rate: dvi1920x540 with 48000 plays 0 now, and the
    // next format with audio gets 48000.
    S().audio_asked = audio_rate;
    S().generation.fetch_add(1);
    return true;
}

uint64_t video_in_generation() { return S().generation.load(); }

// Resets the remembered rate as well, so a mute from an earlier board does not carry over. The
// counter goes on instead of restarting, so a model holding an old number still sees a change.
void video_in_reset() {
    VideoIn v;
    video_in_format("1080p59.94", &v);
    v.audio_rate = 48000;
    std::lock_guard<std::mutex> lk(S().mu);
    S().in = v;
    S().audio_asked = 48000;
    S().generation.fetch_add(1);
}

nlohmann::json video_in_get() {
    VideoIn v = video_in();
    return {{"present", v.present},
            {"name", v.name},
            {"width", v.width},
            {"height", v.height},
            {"interlaced", v.interlaced},
            {"fps", v.fps},
            {"h_total", v.h_total},
            {"v_total", v.v_total},
            {"pixel_clock_khz", v.pixel_clock_khz},
            {"vic", v.vic},
            {"dvi", v.dvi},
            {"audio_rate", v.audio_rate},
            {"generation", video_in_generation()}};
}

// Amends a copy of the current input, so timing keys without a format= change the format already
// in force. Any bad key returns before the store, dropping the good ones with it. Unlike in
// video_in_set, error must not be null.
bool video_in_apply(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
    // The format first, whatever the order given, so the timing keys amend it.
    VideoIn v;
    int asked;
    {
        std::lock_guard<std::mutex> lk(S().mu);
        v = S().in;
        asked = S().audio_asked;
    }
    for (auto &p : kv)
        if (p.first == "format" && !video_in_format(p.second, &v)) {
            *error = "unknown video format: " + p.second + " (known: ";
            for (auto &n : video_in_formats())
                *error += n + (n == "none" ? ")" : ", ");
            return false;
        } else if (p.first == "format") {
            // The lookup has just cleared the rate. An audio= key in the second pass can still
            // override this one.
            v.audio_rate = asked;
        }
    for (auto &p : kv) {
        if (p.first == "format")
            continue;
        long long n = 0;
        // Parsed here but judged only after the fps branch, because "59.94" is a good fps and no
        // integer.
        const bool is_int = parse_int(p.second, &n);
        if (p.first == "fps") {
            if (!parse_fps(p.second, &v.fps)) {
                *error = "fps is a number from 0 to 1000: " + p.second;
                return false;
            }
            continue;
        }
        struct Field {
            const char *key;
            int *to;
            long long hi;
        };
        // Field points at ints while the record holds bools, so these two stand in and are copied
        // back after each key.
        int interlaced = v.interlaced, dvi = v.dvi;
        const Field fields[] = {{"audio", &v.audio_rate, 48000},
                                {"width", &v.width, 16384},
                                {"height", &v.height, 16384},
                                {"h_total", &v.h_total, 65535},
                                {"v_total", &v.v_total, 65535},
                                {"pixel_clock_khz", &v.pixel_clock_khz, 10000000},
                                {"vic", &v.vic, 255},
                                {"interlaced", &interlaced, 1},
                                {"dvi", &dvi, 1}};
        const Field *f = nullptr;
        for (auto &c : fields)
            if (p.first == c.key)
                f = &c;
        if (!f) {
            *error = "video_in takes format=, audio=, width=, height=, h_total=, v_total=, pixel_clock_khz=, vic=, "
                     "fps=, interlaced=, dvi=: " + p.first;
            return false;
        }
        // The range check comes before the narrowing to int. Audio must also be a listed rate:
        // 22050 lies below 48000 and is still refused.
        if (!is_int || n < 0 || n > f->hi || (f->to == &v.audio_rate && !audio_rate_ok(n))) {
            *error = f->to == &v.audio_rate ? "audio is 0, 32000, 44100 or 48000: " + p.second
                                            : std::string(f->key) + " is a whole number from 0 to " +
                                                  std::to_string(f->hi) + ": " + p.second;
            return false;
        }
        *f->to = int(n);
        if (f->to == &v.audio_rate)
            asked = int(n);
        v.interlaced = interlaced != 0;
        v.dvi = dvi != 0;
    }
    // Runs after all keys because dvi=1 may follow audio=48000; the rate then becomes 0 while
    // asked keeps 48000.
    settle_audio(v);
    std::lock_guard<std::mutex> lk(S().mu);
    S().in = v;
    S().audio_asked = asked;
    // One bump for the whole call, however many keys it carried.
    S().generation.fetch_add(1);
    return true;
}

} // namespace boardsim
