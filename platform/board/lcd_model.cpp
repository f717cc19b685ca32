// The box products' 192x32 status LCD ("lcd"): a serial controller on five
// GPIO lines, driven bit by bit.
//
// While chip select is low the controller takes the data line at each
// rising clock edge, most significant bit first; eight bits make a byte,
// a command while register select is low, display data while it is high.
// A byte that chip select cuts short is dropped. Display data lands in 4
// pages of 192 columns at the column address, which advances per byte; a
// byte past column 191 is dropped as an overrun. Reset low puts the
// controller in its start state: memory zeroed, display off.
//
// The picture a person would see is written 100 ms of quiet board time
// after the last change: <root>/sim/lcd.png (768x128, each pixel 4x4, lit
// pixels dark on a light ground, turned by 180 degrees when the scan
// command 0xC4 is in force) and <root>/sim/lcd.pages (the 768 bytes of the
// memory, page by page). The last 32 distinct pictures are kept with their
// board times, so a test that reads them misses none however busy the
// machine is: a picture is kept after the quiet time, and also as soon as
// the thread that drew it goes to sleep on the board clock (its drawing
// pass ended), so that a machine too busy to leave the drawing 100 ms of
// quiet between two passes loses no picture either.
#include "board_sim_internal.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <unistd.h>

namespace boardsim {

namespace {

constexpr int kLcdPages = 4;
constexpr int kColumns = 192;
constexpr int kLcdScale = 4;
constexpr int64_t kLcdQuietUs = 100000;
constexpr size_t kLcdPictures = 32;

// The products that carry the status LCD.
constexpr int kLcdProducts[] = {2, 4, 7, 9, 10, 11, 14, 15, 19, 26, 30, 31, 33, 34, 40};
// Chip select, reset, register select, clock, data.
constexpr int kDefaultLines[5] = {109, 108, 107, 111, 110};
enum Line { CS, RST, RS, CLK, DATA };

struct LcdPicture {
    int64_t t_ms;
    std::string pages;
};

// An 8-bit gray picture into an open file; false when libpng gave up.
bool png_encode(FILE *f, const uint8_t *gray, int w, int h) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, gray + size_t(y) * size_t(w));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool png_write_gray_file(const std::string &path, const uint8_t *gray, int w, int h) {
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = png_encode(f, gray, w, h);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

namespace {

class LcdModel : public std::enable_shared_from_this<LcdModel> {
  public:
    LcdModel(std::string root, const int lines[5]) : root_(std::move(root)) {
        std::copy(lines, lines + 5, lines_);
        reset_locked();
    }

    void attach() {
        // The callbacks hold the model: one the board already took out to
        // run still finds it after detach().
        auto self = shared_from_this();
        for (int i = 0; i < 5; ++i) {
            int lv = board_sim_gpio_get(lines_[i]);
            level_[i] = lv < 0 ? (i == CS ? 1 : 0) : lv;
            edge_ids_.push_back(board_sim_gpio_on_edge(lines_[i], [self, i](int, int level) { self->edge(i, level); }));
            gpio_set_untraced(lines_[i], true);
            edge_ids_.push_back(board_sim_gpio_on_write(lines_[i], [self](int, int) {
                std::lock_guard<std::mutex> lk(self->mu_);
                ++self->writes_;
            }));
        }
        thread_ = std::thread([this] { run(); });
    }

    void detach() {
        for (int id : edge_ids_)
            board_sim_gpio_remove_edge(id);
        for (int line : lines_)
            gpio_set_untraced(line, false);
        {
            std::lock_guard<std::mutex> lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    nlohmann::json get() {
        std::lock_guard<std::mutex> lk(mu_);
        flush_if_quiet_locked();
        nlohmann::json pics = nlohmann::json::array();
        for (const LcdPicture &p : pictures_)
            pics.push_back({{"t_ms", p.t_ms}, {"pages", p.pages}});
        return {{"fitted", true},
                {"lines", {lines_[0], lines_[1], lines_[2], lines_[3], lines_[4]}},
                {"on", on_},
                {"scan", flipped_ ? "flipped" : "normal"},
                {"pages", hex_of(mem_, sizeof mem_)},
                {"writes", writes_},
                {"bytes", bytes_},
                {"unknown", unknown_},
                {"overruns", overruns_},
                {"cut", cut_},
                {"pictures", pics},
                {"png", root_ + "/sim/lcd.png"}};
    }

    // The thread that drew goes to sleep: the picture it left is kept
    // (the files follow after the quiet time).
    void pass_ended() {
        std::lock_guard<std::mutex> lk(mu_);
        if (dirty_)
            keep_picture_locked(hex_of(mem_, sizeof mem_));
    }

    // The model the calling thread drew on since it last slept.
    static std::weak_ptr<LcdModel> &writer() {
        thread_local std::weak_ptr<LcdModel> w;
        return w;
    }

  private:
    void reset_locked() {
        changing_locked();
        std::fill(std::begin(mem_), std::end(mem_), uint8_t(0));
        on_ = false;
        flipped_ = false;
        page_ = 0;
        column_ = 0;
        arg_ = 0;
    }

    // Called before the picture changes: a picture that stood its quiet
    // time is kept before it goes, whether or not a poll saw it.
    void changing_locked() {
        flush_if_quiet_locked();
        dirty_ = true;
        last_change_us_ = clock_now_us();
    }

    void edge(int which, int level) {
        if (writer().expired())
            writer() = weak_from_this();
        std::lock_guard<std::mutex> lk(mu_);
        const int before = level_[which];
        level_[which] = level;
        switch (which) {
        case CS:
            if (level == 0) {
                bits_ = 0;
                shift_ = 0;
            } else if (bits_ != 0) {
                ++cut_;
                bits_ = 0;
            }
            break;
        case RST:
            if (level == 0)
                reset_locked();
            break;
        case CLK:
            if (before == 0 && level == 1 && level_[CS] == 0) {
                shift_ = uint8_t(shift_ << 1 | (level_[DATA] ? 1 : 0));
                if (++bits_ == 8) {
                    bits_ = 0;
                    ++bytes_;
                    if (level_[RS])
                        data_locked(shift_);
                    else
                        command_locked(shift_);
                }
            }
            break;
        default:
            break;
        }
    }

    void data_locked(uint8_t b) {
        if (column_ >= kColumns) {
            ++overruns_;
            return;
        }
        uint8_t &cell = mem_[page_ * kColumns + column_];
        if (cell != b) {
            changing_locked();
            cell = b;
        }
        ++column_;
    }

    void command_locked(uint8_t c) {
        if (arg_ != 0) {
            // The byte after 0x81 (contrast) or 0xF1 (last common line).
            arg_ = 0;
            return;
        }
        if (c >= 0xB0 && c < 0xB0 + kLcdPages) {
            page_ = c - 0xB0;
        } else if (c >= 0x10 && c <= 0x1F) {
            column_ = (column_ & 0x0F) | (c & 0x0F) << 4;
        } else if (c <= 0x0F) {
            column_ = (column_ & 0xF0) | c;
        } else if (c == 0x81 || c == 0xF1) {
            arg_ = c;
        } else if (c == 0xC2 || c == 0xC4) {
            if (flipped_ != (c == 0xC4)) {
                changing_locked();
                flipped_ = c == 0xC4;
            }
        } else if (c == 0xAF) {
            if (!on_) {
                changing_locked();
                on_ = true;
            }
        } else if (c != 0xE2 && c != 0x2F && c != 0xE9) {
            ++unknown_;
        }
    }

    void run() {
        std::unique_lock<std::mutex> lk(mu_);
        while (!stop_) {
            // Real-time polls: the model never sleeps on the board clock,
            // so a test stepping that clock does not count it as a sleeper.
            cv_.wait_for(lk, std::chrono::milliseconds(20));
            if (!stop_)
                flush_if_quiet_locked();
        }
    }

    void keep_picture_locked(const std::string &hex) {
        if (pictures_.empty() || pictures_.back().pages != hex) {
            pictures_.push_back({last_change_us_ / 1000, hex}); // when it appeared
            while (pictures_.size() > kLcdPictures)
                pictures_.pop_front();
        }
    }

    void flush_if_quiet_locked() {
        if (!dirty_ || clock_now_us() - last_change_us_ < kLcdQuietUs)
            return;
        dirty_ = false;
        std::string pages(reinterpret_cast<const char *>(mem_), sizeof mem_);
        keep_picture_locked(hex_of(mem_, sizeof mem_));
        write_file("lcd.pages", pages);
        write_png();
    }

    void write_file(const std::string &name, const std::string &bytes) {
        const std::string path = root_ + "/sim/" + name, tmp = path + ".tmp";
        FILE *f = std::fopen(tmp.c_str(), "wb");
        if (!f)
            return;
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = std::fclose(f) == 0 && ok;
        if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0)
            ::unlink(tmp.c_str());
    }

    bool lit(int x, int y) const {
        if (flipped_) {
            x = kColumns - 1 - x;
            y = kLcdPages * 8 - 1 - y;
        }
        return (mem_[(y / 8) * kColumns + x] >> (y % 8) & 1) != 0;
    }

    void write_png() {
        const int w = kColumns * kLcdScale, h = kLcdPages * 8 * kLcdScale;
        std::vector<uint8_t> gray(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                gray[size_t(y) * size_t(w) + size_t(x)] = lit(x / kLcdScale, y / kLcdScale) ? 0x20 : 0xE0;
        png_write_gray_file(root_ + "/sim/lcd.png", gray.data(), w, h);
    }

    const std::string root_;
    int lines_[5];
    std::vector<int> edge_ids_;
    std::thread thread_;
    std::condition_variable cv_;

    std::mutex mu_;
    bool stop_ = false;
    int level_[5] = {1, 0, 0, 0, 0};
    int bits_ = 0;
    uint8_t shift_ = 0;
    uint8_t mem_[kLcdPages * kColumns];
    bool on_ = false;
    bool flipped_ = false;
    int page_ = 0;
    int column_ = 0;
    int arg_ = 0;
    long long writes_ = 0, bytes_ = 0, unknown_ = 0, overruns_ = 0, cut_ = 0;
    bool dirty_ = false;
    int64_t last_change_us_ = 0;
    std::deque<LcdPicture> pictures_;
};

struct LcdFitted {
    std::mutex mu;
    std::shared_ptr<LcdModel> model;
};
LcdFitted &lcd_fitted() {
    static LcdFitted *f = new LcdFitted;
    return *f;
}

std::string fit_lcd(const int lines[5]) {
    auto b = current_board();
    if (!b)
        return "no board is running";
    auto model = std::make_shared<LcdModel>(b->root, lines);
    std::shared_ptr<LcdModel> old;
    {
        std::lock_guard<std::mutex> lk(lcd_fitted().mu);
        old = lcd_fitted().model;
        lcd_fitted().model = model;
    }
    if (old)
        old->detach();
    model->attach();
    return "";
}

std::string make_lcd_model(const nlohmann::json &chip) {
    int lines[5];
    std::copy(std::begin(kDefaultLines), std::end(kDefaultLines), lines);
    if (chip.contains("lines")) {
        const auto &v = chip["lines"];
        if (!v.is_array() || v.size() != 5)
            return "lines must be five line numbers: chip select, reset, register select, clock, data";
        for (size_t i = 0; i < 5; ++i) {
            if (!v[i].is_number_integer() || v[i].get<long long>() < 0 || v[i].get<long long>() > 1023)
                return "lines must be five line numbers from 0 to 1023";
            lines[i] = v[i].get<int>();
        }
    }
    return fit_lcd(lines);
}

} // namespace

void lcd_model_register() { board_sim_register_chip("status_lcd", make_lcd_model); }

void lcd_model_start(const Description &d) {
    const auto &hw = d.hardware;
    if (!hw.contains("product_id") || !hw["product_id"].is_number_integer())
        return;
    const int id = hw["product_id"].get<int>();
    if (std::find(std::begin(kLcdProducts), std::end(kLcdProducts), id) != std::end(kLcdProducts))
        fit_lcd(kDefaultLines);
}

void lcd_model_writer_sleeps() {
    std::weak_ptr<LcdModel> &w = LcdModel::writer();
    if (w.expired())
        return;
    std::shared_ptr<LcdModel> m = w.lock();
    w.reset();
    if (m)
        m->pass_ended();
}

void lcd_model_stop() {
    std::shared_ptr<LcdModel> m;
    {
        std::lock_guard<std::mutex> lk(lcd_fitted().mu);
        m.swap(lcd_fitted().model);
    }
    if (m)
        m->detach();
}

nlohmann::json lcd_model_get() {
    std::shared_ptr<LcdModel> m;
    {
        std::lock_guard<std::mutex> lk(lcd_fitted().mu);
        m = lcd_fitted().model;
    }
    if (!m)
        return {{"fitted", false}};
    return m->get();
}

} // namespace boardsim
