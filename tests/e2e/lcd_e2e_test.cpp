// The box products' status LCD on a running vidcore, read from the board's
// LCD model as a person would read it: tesseract on the picture of a
// snapshot pop-up, and the recorder's status word through a record task.
#include "fixture.h"

#include "hostroot.h"
#include "mount_seam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace lcd_e2e_test {

using e2e::Json;

namespace {

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<uint8_t> pages_of(const std::string &hex) {
    std::vector<uint8_t> p;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        p.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return p;
}

// Pages `first` and `first` + 1 of a picture as a grey PGM, each pixel 4x4,
// dark on light, with a light margin around (what tesseract reads best).
std::string pgm_of(const std::vector<uint8_t> &pages, int first, int from = 0, int to = 192) {
    constexpr int kScale = 4, kMargin = 16;
    const int w = (to - from) * kScale + 2 * kMargin, h = 16 * kScale + 2 * kMargin;
    std::string pix(size_t(w) * size_t(h), char(0xE0));
    for (int y = 0; y < 16; ++y)
        for (int x = from; x < to; ++x) {
            const int page = first + y / 8;
            if ((pages[size_t(page) * 192 + size_t(x)] >> (y % 8) & 1) == 0)
                continue;
            for (int dy = 0; dy < kScale; ++dy)
                for (int dx = 0; dx < kScale; ++dx)
                    pix[size_t(kMargin + y * kScale + dy) * size_t(w) + size_t(kMargin + (x - from) * kScale + dx)] =
                        char(0x20);
        }
    return "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + pix;
}

class LcdE2e : public ::testing::Test {
  protected:
    void TearDown() override { fs_root_set(""); }

    e2e::Device &device(int product) {
        e2e::Options opt;
        opt.product_id = product;
        opt.small_picture = true;
        opt.edits.push_back({"storage_setup", [](Json &d) { d["choose_storage_path"] = 0; }});
        dev_ = std::make_unique<e2e::Device>(std::move(opt));
        fs_root_set(dev_->root());
        std::ofstream(mount_table_path(), std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
        return *dev_;
    }
    Json lcd() const {
        Json r = dev_->boardctl({"get", "lcd"});
        return r.is_object() && r.contains("result") ? r["result"] : r;
    }
    bool wait_until(const std::function<bool()> &done, int limit_ms) {
        const int64_t end = now_ms() + e2e::scaled_ms(limit_ms);
        while (!done()) {
            if (now_ms() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    // What tesseract reads on a part of a picture (two pages, as hex), or
    // false when it failed (read again later).
    bool ocr(const std::string &part, std::string *text) {
        const std::string pgm = dev_->root() + "/ocr.pgm";
        std::ofstream(pgm, std::ios::binary) << pgm_of(pages_of(part), 0);
        std::string out;
        if (e2e::read_text_line(pgm, &out) != 0)
            return false;
        *text = out.substr(0, out.find_last_not_of(" \n\f") + 1);
        return true;
    }

    std::unique_ptr<e2e::Device> dev_;
};

TEST_F(LcdE2e, TakephotoShowsSnapshotAndTheStopJoinsTheDisplay) {
    e2e::Device &dev = device(2);
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(wait_until([&] { return lcd().value("on", false) && !lcd()["pictures"].empty(); }, 30000))
        << lcd().dump();
    // The display shows the standby page, which drops events, until the
    // boot has told it that the device runs; on a busy machine that can
    // take longer than the wait for the pop-up below.
    ASSERT_TRUE(wait_until([&] { return dev.log().find("runtime_monitor_start SUCCESS") != std::string::npos; },
                           120000))
        << dev.log_tail(4000);
    const size_t before = lcd()["pictures"].size();
    // The standby page drops events: asked again every 3 s until the pop-up
    // shows, for a minute. Pages 1 and 2 of every picture the model keeps
    // from the first request on are read, each distinct part once, newest
    // first. On a busy machine tesseract reads slower than the status page
    // redraws (its free space and bit rate move), and the model keeps only
    // its last pictures: the parts are gathered every 100 ms while a reader
    // thread reads them, and every part gathered within the minute is read
    // before the test gives up.
    std::mutex mu;
    std::condition_variable more;
    std::map<std::string, std::string> texts; // part -> what was read
    std::vector<std::string> waiting;         // parts not yet read, oldest first
    bool shown = false, gathering = true;
    std::thread reader([&] {
        std::unique_lock<std::mutex> lk(mu);
        while (!shown) {
            more.wait(lk, [&] { return !waiting.empty() || !gathering; });
            if (waiting.empty())
                break;
            const std::string part = waiting.back();
            lk.unlock();
            std::string text;
            const bool ok = ocr(part, &text);
            lk.lock();
            if (!ok && gathering)
                continue; // read again
            texts[part] = text;
            waiting.erase(std::find(waiting.begin(), waiting.end(), part));
            shown = text.find("Snapshot") != std::string::npos;
        }
    });
    long long since = -1;
    const int64_t end = now_ms() + e2e::scaled_ms(60000);
    int64_t asked = 0;
    while (now_ms() < end) {
        if (now_ms() - asked > 3000) {
            if (since < 0) {
                const Json kept = lcd().value("pictures", Json::array());
                since = kept.empty() ? 0 : kept.back()["t_ms"].get<long long>();
            }
            dev.api("/snapshot?option=takephoto", Json{{"num", 1}}.dump());
            asked = now_ms();
        }
        const Json pictures = lcd().value("pictures", Json::array());
        {
            std::lock_guard<std::mutex> lk(mu);
            if (shown)
                break;
            for (const Json &p : pictures) {
                if (p["t_ms"].get<long long>() < since)
                    continue;
                const std::string part = p["pages"].get<std::string>().substr(2 * 192, 4 * 192);
                if (!texts.count(part) && std::find(waiting.begin(), waiting.end(), part) == waiting.end())
                    waiting.push_back(part);
            }
        }
        more.notify_one();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    {
        std::lock_guard<std::mutex> lk(mu);
        gathering = false;
    }
    more.notify_one();
    reader.join();
    std::vector<std::string> read;
    for (const auto &t : texts)
        read.push_back(t.second);
    ASSERT_TRUE(shown) << ::testing::PrintToString(read) << " of " << lcd()["pictures"].size() << " pictures, "
                       << before << " before";
    // The picture file is the model's latest, at its size.
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                lcd()["png"].get<std::string>()},
                               &out),
              0);
    EXPECT_EQ(out.substr(0, 7), "768,128");
    EXPECT_EQ(dev.stop(), 0);
}

// The recorder's page on product 19 through a record task started, paused
// and stopped: its status word follows, and the stop's recording-saved
// event shows before the stopped word comes back.
TEST_F(LcdE2e, RecorderStatusFollowsStartPauseStopAndTheSave) {
    e2e::Device &dev = device(19);
    ASSERT_TRUE(dev.start());
    auto record = [&](const char *option, const std::string &opt, const Json &data) {
        Json body{{"group", "record"}, {"opt", opt}, {"data", data}};
        return dev.api(std::string("/record?option=") + option, body.dump()).json();
    };
    std::string index;
    ASSERT_TRUE(wait_until(
        [&] {
            Json r = record("getinfo", "get_task_list", Json::object());
            if (r.contains("data") && r["data"].is_array())
                for (const Json &t : r["data"])
                    if (t.value("storage_id", -1) == 0 && t.contains("index"))
                        index = t["index"].is_string() ? t["index"].get<std::string>() : t["index"].dump();
            return !index.empty();
        },
        60000));
    // The status word, right-aligned in large letters on pages 2 and 3 from
    // column 136 (left of it the storage line, which may say "@REC"), of
    // every picture the model kept, in board time order. The model keeps
    // its last 32, and the recorder's clock makes one a second: read as
    // they come.
    // The word's part of a picture is read once: pictures that differ only
    // elsewhere (the clock) take what was read, so the reading keeps up
    // with the pictures however slowly a busy machine runs tesseract.
    std::map<long long, std::string> words;
    std::map<std::string, std::string> read_parts;
    const Json kept = lcd().value("pictures", Json::array());
    const long long since = kept.empty() ? 0 : kept.back()["t_ms"].get<long long>();
    // What the model had taken from the display thread at each look where
    // it grew (seconds into the test, bytes written): a failure tells a
    // display that was drawn but not read from one that was not drawn.
    const int64_t started = now_ms();
    std::vector<std::pair<double, long long>> drawn;
    // The time spent in tesseract: on a busy two-core machine one reading
    // can take most of a minute, which the waits below do not count (they
    // wait for the display, not for the reading of it).
    int64_t reading_ms = 0;
    auto collect = [&] {
        const Json model = lcd();
        const long long bytes = model.value("bytes", 0LL);
        if (drawn.empty() || drawn.back().second != bytes)
            drawn.emplace_back((now_ms() - started) / 1000.0, bytes);
        // Every new picture's part first, then each part not read before
        // once: a slow reading misses none of the pictures of this look.
        std::vector<std::pair<long long, std::string>> unread;
        for (const Json &p : model.value("pictures", Json::array())) {
            const long long t = p["t_ms"].get<long long>();
            if (t < since || words.count(t))
                continue;
            const std::string part = pgm_of(pages_of(p["pages"].get<std::string>()), 2, 136, 192);
            auto seen = read_parts.find(part);
            if (seen != read_parts.end())
                words[t] = seen->second;
            else
                unread.emplace_back(t, part);
        }
        for (const auto &u : unread) {
            if (!read_parts.count(u.second)) {
                const std::string pgm = dev.root() + "/ocr.pgm";
                std::ofstream(pgm, std::ios::binary) << u.second;
                const int64_t before = now_ms();
                std::string out;
                const bool ok = e2e::read_text_line(pgm, &out) == 0;
                reading_ms += now_ms() - before;
                // A reading that failed is tried again at the next look:
                // the stopped page is the last picture, made once.
                if (!ok)
                    continue;
                read_parts[u.second] = out;
            }
            words[u.first] = read_parts[u.second];
        }
    };
    // wait_until, with the time spent reading added to the limit.
    auto wait_reading = [&](const std::function<bool()> &done, int limit_ms) {
        const int64_t from = reading_ms;
        const int64_t end = now_ms() + e2e::scaled_ms(limit_ms);
        while (!done()) {
            if (now_ms() > end + (reading_ms - from))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    };
    // The status words seen, each change once. OCR slips on a letter of the
    // longer words now and then ("SAYING"): one may differ there.
    auto shows = [](const std::string &text, const std::string &word) {
        const size_t slips = word.size() >= 5 ? 1 : 0;
        for (size_t at = 0; at + word.size() <= text.size(); ++at) {
            size_t diff = 0;
            for (size_t i = 0; i < word.size(); ++i)
                diff += text[at + i] != word[i];
            if (diff <= slips)
                return true;
        }
        return false;
    };
    auto sequence = [&] {
        std::vector<std::string> seq;
        for (const auto &w : words)
            for (const char *word : {"REC", "PAUSE", "STOP", "SAVING"})
                if (shows(w.second, word) && (seq.empty() || seq.back() != word))
                    seq.push_back(word);
        return seq;
    };
    // The stop's word before the event shows only when the loop's check
    // once a second comes before the event's tick (200 ms): not asked for.
    const std::vector<std::string> want = {"REC", "PAUSE", "SAVING", "STOP"};
    // The first `n` words of `want` were seen, in their order.
    auto seen_first = [&](size_t n) {
        const std::vector<std::string> seq = sequence();
        size_t at = 0;
        for (const std::string &w : seq)
            if (at < n && w == want[at])
                ++at;
        return at == n;
    };
    auto seen_in_order = [&] { return seen_first(want.size()); };
    // Each change waits for the word of the one before: a busy machine's
    // recorder may take longer than the API's 3 s to start or to pause.
    size_t words_before = 0;
    for (int enable : {1, 2, 0}) {
        if (words_before > 0) {
            ASSERT_TRUE(wait_reading(
                [&] {
                    collect();
                    return seen_first(words_before);
                },
                60000))
                << ::testing::PrintToString(sequence()) << " read from " << ::testing::PrintToString(words)
                << "; drawn: " << ::testing::PrintToString(drawn) << "; reading took " << reading_ms << " ms";
        }
        ++words_before;
        // The API takes one change every 3 s; the video may still be coming up.
        Json r;
        const int64_t end = now_ms() + e2e::scaled_ms(60000), read_before = reading_ms;
        do {
            const int64_t next = now_ms() + 3100;
            while (now_ms() < next) {
                collect();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            r = record("setinfo", "set_task_enable", {{"index", index}, {"enable", enable}});
        } while ((r.value("status", std::string()) == "130001" || r.value("status", std::string()) == "00009") &&
                 now_ms() < end + (reading_ms - read_before));
        ASSERT_EQ(r.value("status", std::string()), "00000") << r.dump();
    }
    EXPECT_TRUE(wait_reading(
        [&] {
            collect();
            return seen_in_order();
        },
        30000))
        << ::testing::PrintToString(sequence()) << " read from " << ::testing::PrintToString(words)
        << "; drawn: " << ::testing::PrintToString(drawn) << "; reading took " << reading_ms << " ms";
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace lcd_e2e_test
