// The front-panel 128x64 OLED ("oled") of products 24 and 25: a page
// organised controller on SPI 2.0 with three GPIO lines.
//
// Line 107 selects data (1) or command (0) and is read at each transfer;
// line 112 powers the panel, line 108 low holds the controller in reset.
// The controller has 8 pages of 132 RAM columns; a data byte lands at the
// column address, which advances per byte (a byte past column 131 is
// dropped). Display column c shows RAM column c + 2, bit 0 of a page its top
// row, mirrored left to right when the segment remap is not 0xA1 and top to
// bottom when the scan is not 0xC8, so RAM columns 0, 1, 130 and 131 are never
// seen. The panel is dark while unpowered, in reset or switched off; power
// off clears the RAM.
//
// The picture a person would see is written 100 ms of quiet board time after
// the last change, by the model's own thread: <root>/sim/oled.png (512x256,
// each pixel 4x4, lit pixels light on a dark ground), then
// <root>/sim/oled.pages (the 1024 bytes shown, page by page, 128 a page).
// The last 32 distinct pictures are kept with their board times.
#include "board_sim_internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <unistd.h>

namespace boardsim {

namespace {

constexpr int kOledPages = 8;
constexpr int kRamColumns = 132;
constexpr int kWidth = 128;
constexpr int kHeight = 64;
constexpr int kColumnOffset = 2;
constexpr int kOledScale = 4;
constexpr int64_t kOledQuietUs = 100000;
constexpr size_t kOledPictures = 32;
constexpr int kOledProducts[] = {24, 25};
constexpr int kDcLine = 107, kResetLine = 108, kPowerLine = 112;

// Commands followed by one argument byte.
bool takes_argument(uint8_t c) {
    switch (c) {
    case 0x81: // contrast
    case 0x20: // addressing mode
    case 0x8D: // charge pump
    case 0xA8: // multiplex
    case 0xD3: // display offset
    case 0xD5: // clock divide
    case 0xD9: // pre-charge
    case 0xDA: // COM pins
    case 0xDB: // VCOMH
        return true;
    default:
        return false;
    }
}

struct OledPicture {
    int64_t t_ms;
    std::string pages;
};

class OledModel : public BoardSpiDevice, public std::enable_shared_from_this<OledModel> {
  public:
    explicit OledModel(std::string root) : root_(std::move(root)) {
        std::fill(std::begin(ram_), std::end(ram_), uint8_t(0));
        defaults_locked();
    }

    void attach() {
        auto self = shared_from_this();
        powered_ = board_sim_gpio_get(kPowerLine) == 1;
        in_reset_ = board_sim_gpio_get(kResetLine) == 0;
        edge_ids_.push_back(
            board_sim_gpio_on_edge(kPowerLine, [self](int, int level) { self->power_edge(level); }));
        edge_ids_.push_back(
            board_sim_gpio_on_edge(kResetLine, [self](int, int level) { self->reset_edge(level); }));
        thread_ = std::thread([this] { run(); });
    }

    void detach() {
        for (int id : edge_ids_)
            board_sim_gpio_remove_edge(id);
        {
            std::lock_guard<std::mutex> lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void spi_transfer(const uint8_t *tx, uint8_t *rx, size_t len) override {
        std::fill(rx, rx + len, uint8_t(0));
        const bool data = board_sim_gpio_get(kDcLine) == 1;
        std::lock_guard<std::mutex> lk(mu_);
        ++transfers_;
        if (!powered_ || in_reset_)
            return;
        for (size_t i = 0; i < len; ++i) {
            if (data) {
                ++data_bytes_;
                data_locked(tx[i]);
            } else {
                ++commands_;
                command_locked(tx[i]);
            }
        }
    }

    // The state is copied under the lock and turned into text after it, and
    // the picture files are the model thread's: neither the controller's
    // transfers nor a reader polling the panel (a test, boardctl) ever wait
    // for a disk.
    nlohmann::json get() {
        std::unique_lock<std::mutex> lk(mu_);
        flush_if_quiet_locked();
        uint8_t shown[kOledPages * kWidth], ram[sizeof ram_];
        shown_locked(shown);
        std::copy(std::begin(ram_), std::end(ram_), ram);
        const std::deque<OledPicture> pictures = pictures_;
        const bool powered = powered_, on = on_;
        const int contrast = contrast_;
        const long long transfers = transfers_, commands = commands_, data_bytes = data_bytes_, unknown = unknown_;
        lk.unlock();
        nlohmann::json pixels = nlohmann::json::array();
        for (int y = 0; y < kHeight; ++y) {
            std::string row(kWidth, '.');
            for (int x = 0; x < kWidth; ++x)
                if (shown[(y / 8) * kWidth + x] >> (y % 8) & 1)
                    row[size_t(x)] = '#';
            pixels.push_back(row);
        }
        nlohmann::json pics = nlohmann::json::array();
        for (const OledPicture &p : pictures)
            pics.push_back({{"t_ms", p.t_ms}, {"pages", p.pages}});
        return {{"fitted", true},
                {"powered", powered},
                {"on", on},
                {"contrast", contrast},
                {"pages", hex_of(shown, sizeof shown)},
                {"ram", hex_of(ram, sizeof ram)},
                {"pixels", pixels},
                {"transfers", transfers},
                {"commands", commands},
                {"data_bytes", data_bytes},
                {"unknown", unknown},
                {"pictures", pics},
                {"png", root_ + "/sim/oled.png"}};
    }

  private:
    // The controller's state after reset; the RAM keeps what it held.
    void defaults_locked() {
        on_ = false;
        contrast_ = 0x7F;
        remap_ = false;
        scan_reversed_ = false;
        inverse_ = false;
        all_on_ = false;
        start_line_ = 0;
        page_ = 0;
        column_ = 0;
        pending_arg_ = 0;
    }

    void power_edge(int level) {
        std::lock_guard<std::mutex> lk(mu_);
        changing_locked();
        powered_ = level == 1;
        if (!powered_)
            std::fill(std::begin(ram_), std::end(ram_), uint8_t(0));
        defaults_locked();
    }

    void reset_edge(int level) {
        std::lock_guard<std::mutex> lk(mu_);
        changing_locked();
        in_reset_ = level == 0;
        if (in_reset_)
            defaults_locked();
    }

    // Called before the picture changes: a picture that stood its quiet
    // time is kept before it goes.
    void changing_locked() {
        flush_if_quiet_locked();
        dirty_ = true;
        last_change_us_ = clock_now_us();
    }

    void data_locked(uint8_t b) {
        if (column_ >= kRamColumns)
            return;
        uint8_t &cell = ram_[page_ * kRamColumns + column_];
        if (cell != b) {
            changing_locked();
            cell = b;
        }
        ++column_;
    }

    template <typename T> void set_locked(T &field, T value) {
        if (field != value) {
            changing_locked();
            field = value;
        }
    }

    void command_locked(uint8_t c) {
        if (pending_arg_ != 0) {
            if (pending_arg_ == 0x81)
                set_locked(contrast_, int(c));
            pending_arg_ = 0;
            return;
        }
        if (c <= 0x0F) {
            column_ = (column_ & 0xF0) | c;
        } else if (c <= 0x1F) {
            column_ = (column_ & 0x0F) | (c & 0x0F) << 4;
        } else if (c >= 0x40 && c <= 0x7F) {
            set_locked(start_line_, c - 0x40);
        } else if (c >= 0xB0 && c < 0xB0 + kOledPages) {
            page_ = c - 0xB0;
        } else if (takes_argument(c)) {
            pending_arg_ = c;
        } else if (c == 0xAE || c == 0xAF) {
            set_locked(on_, c == 0xAF);
        } else if (c == 0xA0 || c == 0xA1) {
            set_locked(remap_, c == 0xA1);
        } else if (c == 0xC0 || c == 0xC8) {
            set_locked(scan_reversed_, c == 0xC8);
        } else if (c == 0xA4 || c == 0xA5) {
            set_locked(all_on_, c == 0xA5);
        } else if (c == 0xA6 || c == 0xA7) {
            set_locked(inverse_, c == 0xA7);
        } else {
            ++unknown_;
        }
    }

    // What the glass shows, page by page, 128 columns a page.
    void shown_locked(uint8_t *out) const {
        std::fill(out, out + kOledPages * kWidth, uint8_t(0));
        if (!powered_ || in_reset_ || !on_)
            return;
        for (int y = 0; y < kHeight; ++y) {
            const int row = ((scan_reversed_ ? y : kHeight - 1 - y) + start_line_) % kHeight;
            for (int x = 0; x < kWidth; ++x) {
                const int col = (remap_ ? x : kWidth - 1 - x) + kColumnOffset;
                bool lit = all_on_ || (ram_[(row / 8) * kRamColumns + col] >> (row % 8) & 1) != 0;
                if (inverse_)
                    lit = !lit;
                if (lit)
                    out[(y / 8) * kWidth + x] |= uint8_t(1 << (y % 8));
            }
        }
    }

    void run() {
        std::unique_lock<std::mutex> lk(mu_);
        while (!stop_) {
            // Real-time polls: the model never sleeps on the board clock.
            if (!write_pending_)
                cv_.wait_for(lk, std::chrono::milliseconds(20));
            if (stop_)
                break;
            flush_if_quiet_locked();
            write_pending(lk);
        }
        write_pending(lk); // a picture kept just before the stop
    }

    // A picture that stood its quiet time is kept in memory at once; the
    // model's thread, woken, writes its files without the lock.
    void flush_if_quiet_locked() {
        if (!dirty_ || clock_now_us() - last_change_us_ < kOledQuietUs)
            return;
        dirty_ = false;
        uint8_t shown[kOledPages * kWidth];
        shown_locked(shown);
        std::string hex = hex_of(shown, sizeof shown);
        if (pictures_.empty() || pictures_.back().pages != hex) {
            pictures_.push_back({last_change_us_ / 1000, hex});
            while (pictures_.size() > kOledPictures)
                pictures_.pop_front();
        }
        std::copy(std::begin(shown), std::end(shown), std::begin(pending_));
        write_pending_ = true;
        cv_.notify_one();
    }

    // The model's thread: writes the newest kept picture's files with `lk`
    // let go meanwhile.
    void write_pending(std::unique_lock<std::mutex> &lk) {
        if (!write_pending_)
            return;
        uint8_t shown[kOledPages * kWidth];
        std::copy(std::begin(pending_), std::end(pending_), shown);
        write_pending_ = false;
        lk.unlock();
        write_files(shown);
        lk.lock();
    }

    // The pages file goes last: a reader that finds a picture in it finds
    // that picture's PNG too.
    void write_files(const uint8_t *shown) {
        std::vector<uint8_t> gray(size_t(kWidth * kOledScale) * size_t(kHeight * kOledScale));
        for (int y = 0; y < kHeight * kOledScale; ++y)
            for (int x = 0; x < kWidth * kOledScale; ++x) {
                const int px = x / kOledScale, py = y / kOledScale;
                const bool lit = shown[(py / 8) * kWidth + px] >> (py % 8) & 1;
                gray[size_t(y) * size_t(kWidth * kOledScale) + size_t(x)] = lit ? 0xF0 : 0x10;
            }
        png_write_gray_file(root_ + "/sim/oled.png", gray.data(), kWidth * kOledScale, kHeight * kOledScale);
        write_pages(shown);
    }

    void write_pages(const uint8_t *shown) {
        const std::string path = root_ + "/sim/oled.pages", tmp = path + ".tmp";
        FILE *f = std::fopen(tmp.c_str(), "wb");
        if (!f)
            return;
        const size_t n = size_t(kOledPages * kWidth);
        bool ok = std::fwrite(shown, 1, n, f) == n;
        ok = std::fclose(f) == 0 && ok;
        if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0)
            ::unlink(tmp.c_str());
    }

    const std::string root_;
    std::vector<int> edge_ids_;
    std::thread thread_;
    std::condition_variable cv_;

    std::mutex mu_;
    bool stop_ = false;
    uint8_t ram_[kOledPages * kRamColumns];
    bool powered_ = false;
    bool in_reset_ = false;
    bool on_ = false;
    int contrast_ = 0x7F;
    bool remap_ = false;
    bool scan_reversed_ = false;
    bool inverse_ = false;
    bool all_on_ = false;
    int start_line_ = 0;
    int page_ = 0;
    int column_ = 0;
    int pending_arg_ = 0;
    long long transfers_ = 0, commands_ = 0, data_bytes_ = 0, unknown_ = 0;
    bool dirty_ = false;
    int64_t last_change_us_ = 0;
    std::deque<OledPicture> pictures_;
    uint8_t pending_[kOledPages * kWidth] = {}; // the picture whose files are due
    bool write_pending_ = false;
};

struct OledFitted {
    std::mutex mu;
    std::shared_ptr<OledModel> model;
};
OledFitted &oled_fitted() {
    static OledFitted *f = new OledFitted;
    return *f;
}

std::string fit_oled(const Description *d) {
    auto b = current_board();
    if (!b)
        return "no board is running";
    const auto &spi = d ? d->spi : b->desc.spi;
    if (std::find(spi.begin(), spi.end(), std::make_pair(2, 0)) == spi.end())
        return "spi 2.0 is not fitted";
    auto model = std::make_shared<OledModel>(b->root);
    std::shared_ptr<OledModel> old;
    {
        std::lock_guard<std::mutex> lk(oled_fitted().mu);
        old = oled_fitted().model;
        oled_fitted().model = model;
    }
    if (old)
        old->detach();
    model->attach();
    board_sim_attach_spi(2, 0, model);
    return "";
}

} // namespace

void oled_model_register() {
    board_sim_register_chip("oled", [](const nlohmann::json &) { return fit_oled(nullptr); });
}

void oled_model_start(const Description &d) {
    const auto &hw = d.hardware;
    if (!hw.contains("product_id") || !hw["product_id"].is_number_integer())
        return;
    const int id = hw["product_id"].get<int>();
    if (std::find(std::begin(kOledProducts), std::end(kOledProducts), id) != std::end(kOledProducts))
        fit_oled(&d);
}

void oled_model_stop() {
    std::shared_ptr<OledModel> m;
    {
        std::lock_guard<std::mutex> lk(oled_fitted().mu);
        m.swap(oled_fitted().model);
    }
    if (m)
        m->detach();
}

nlohmann::json oled_model_get() {
    std::shared_ptr<OledModel> m;
    {
        std::lock_guard<std::mutex> lk(oled_fitted().mu);
        m = oled_fitted().model;
    }
    if (!m)
        return {{"fitted", false}};
    return m->get();
}

} // namespace boardsim
