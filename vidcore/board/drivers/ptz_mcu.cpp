// The PTZ motion-controller MCU: command frames on /dev/spidev2.0, its
// detection, the start-up firmware check and upgrade, and the lens-data
// handshake of the MCU worker.
//
// Every wait of the update procedure is bounded: an MCU that stops
// answering halfway, or keeps a status it should leave, ends the upgrade
// with a log line instead of holding start-up forever. The MCU keeps its
// old firmware (or stays in update mode) and is tried again at the next
// start.
#include "ptz_mcu.h"

#include "board_access.h"
#include "board_io.h"
#include "hostroot.h"
#include "log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kDetectTries = 4;
constexpr int kDetectGapMs = 100;
constexpr int64_t kFrameWaitUs = 100;
constexpr int64_t kReadBackWaitUs = 200;
constexpr int kStatusPollMs = 20;
// How long each status wait of the upgrade may take (board time): the MCU
// answers a block within a few polls, so this only ends a stuck procedure.
constexpr int kStatusWaitMs = 3000;
constexpr int kHandshakeBudgetMs = 30000;

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};

int16_t as_signed(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// MCU units per step of an axis.
int axis_scale(int axis) { return axis == MCU_AXIS_PAN || axis == MCU_AXIS_FOCUS ? 2 : 4; }

// The speed code of an axis (16-bit, truncated). The speed is kept within
// the stepping table's range first (20 = index 320, either direction): it
// comes from outside, and the product must not overflow.
int speed_code(int axis, int speed) {
    const int k = axis == MCU_AXIS_PAN ? 16 : axis == MCU_AXIS_TILT ? 8 : 10;
    const int s = std::min(std::max(speed, -MCU_SPEED_MAX), MCU_SPEED_MAX);
    return static_cast<int16_t>(static_cast<uint16_t>(s * k));
}

bool valid_axis(int axis) { return axis >= MCU_AXIS_PAN && axis <= MCU_AXIS_FOCUS; }

// One full-duplex frame: 1, -3 for fd < 0, -1 when the transfer failed.
int frame(int fd, const uint8_t *tx, uint8_t *rx, int len) {
    if (fd < 0)
        return -3;
    return spi_transfer(fd, tx, rx, len) < 1 ? -1 : 1;
}

void put16(uint8_t *p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xff);
}

int get16(const uint8_t *p) { return p[0] | p[1] << 8; }

int read_after(int fd, int cmd, int64_t wait_us, int *value) {
    if (fd < 0)
        return -3;
    board_sleep_us(wait_us);
    return mcu_read(fd, cmd, value);
}

int read_value(int fd, int cmd) {
    int v = 0;
    const int r = read_after(fd, cmd, kFrameWaitUs, &v);
    return r < 0 ? r : v;
}

int write_after(int fd, int cmd, int value) {
    if (fd < 0)
        return -3;
    board_sleep_us(kFrameWaitUs);
    return mcu_write(fd, cmd, value);
}

// Detection on an open or failed node, shared by mcu_init and the
// start-up check.
int detect() {
    int fd = spi_open(MCU_SPI_DEVICE);
    if (fd < 0)
        return -3;
    for (int i = 0; i < kDetectTries; ++i) {
        const int id = mcu_get_identity(fd);
        if (id == MCU_IDENTITY) {
            printf("Detected OrvikPTZController, integrated gimbal control disabled.\n");
            return fd;
        }
        printf("Detecting OrvikPTZController... got %x\n", id);
        if (i + 1 < kDetectTries)
            msleep(kDetectGapMs);
    }
    spi_close(fd);
    LOGE("OrvikPTZController MCU not found !!!\n");
    return -1;
}

// Polls the update status every 20 ms until it reads `want`, for at most
// kStatusWaitMs of board time. True when it came.
bool wait_status(int fd, int want) {
    for (int waited = 0;; waited += kStatusPollMs) {
        if (mcu_get_update_status(fd) == want)
            return true;
        if (waited >= kStatusWaitMs)
            return false;
        msleep(kStatusPollMs);
    }
}

// Reads the image: 0 with its bytes, -1 (logged) when it is missing, empty
// or longer than the MCU takes.
int read_image(const char *path, std::vector<uint8_t> *image) {
    std::unique_ptr<FILE, FileCloser> f(path ? fopen(fs_path(path).c_str(), "rb") : nullptr);
    if (!f) {
        LOGE("Can't find firmware\n");
        return -1;
    }
    image->resize(MCU_FIRMWARE_MAX + 1);
    const size_t n = fread(image->data(), 1, image->size(), f.get());
    if (ferror(f.get())) {
        LOGE("Can't read firmware %s\n", path);
        return -1;
    }
    image->resize(n);
    if (n == 0) {
        LOGE("Firmware %s is empty, not sent\n", path);
        return -1;
    }
    if (n > static_cast<size_t>(MCU_FIRMWARE_MAX)) {
        LOGE("Firmware %s is longer than %d bytes, not sent\n", path, MCU_FIRMWARE_MAX);
        return -1;
    }
    return 0;
}

int send_words32(int fd, int cmd, uint32_t v) {
    if (write_after(fd, cmd, static_cast<int>(v & 0xffff)) < 0)
        return -1;
    return write_after(fd, cmd, static_cast<int>(v >> 16)) < 0 ? -1 : 0;
}

int write_lens_data(int fd, const LensParams *lens, int lens_id) {
    int r = 1;
    auto keep = [&r](int v) {
        if (v <= 0)
            r = v;
    };
    keep(mcu_write_lens_params(fd, MCU_LENS_HOME, lens->home_focus, lens->home_zoom1, lens->home_zoom2));
    keep(mcu_write_lens_params(fd, MCU_LENS_UPPER, lens->focus_upper, lens->zoom1_upper, lens->zoom2_upper));
    keep(mcu_write_lens_params(fd, MCU_LENS_LOWER, lens->focus_lower, lens->zoom1_lower, lens->zoom2_lower));
    int w1[3], w2[3];
    if (mcu_lens_wiring(lens_id, w1, w2)) {
        keep(mcu_write_lens_params(fd, MCU_LENS_WIRING_1, w1[0], w1[1], w1[2]));
        keep(mcu_write_lens_params(fd, MCU_LENS_WIRING_2, w2[0], w2[1], w2[2]));
    }
    return r;
}

bool lens_data_valid(int fd, const LensParams *lens) {
    return mcu_check_lens_params(fd, MCU_LENS_HOME, lens->home_focus, lens->home_zoom1, lens->home_zoom2) == 1 &&
           mcu_check_lens_params(fd, MCU_LENS_UPPER, lens->focus_upper, lens->zoom1_upper, lens->zoom2_upper) ==
               1 &&
           mcu_check_lens_params(fd, MCU_LENS_LOWER, lens->focus_lower, lens->zoom1_lower, lens->zoom2_lower) == 1;
}

bool running(const std::atomic<int> *run) { return run == nullptr || run->load() != 0; }

} // namespace

// ---- frames ----

int mcu_write(int fd, int cmd, int value) {
    uint8_t tx[3] = {static_cast<uint8_t>(cmd)}, rx[3] = {};
    put16(tx + 1, value);
    return frame(fd, tx, rx, 3);
}

int mcu_read(int fd, int cmd, int *value) {
    uint8_t tx[3] = {static_cast<uint8_t>(cmd), 0, 0}, rx[3] = {};
    const int r = frame(fd, tx, rx, 3);
    if (r > 0 && value)
        *value = get16(rx + 1);
    return r;
}

int mcu_read_flagged(int fd, int cmd, int *value) { return mcu_read(fd, cmd | MCU_READ_FLAG, value); }

int mcu_read_three(int fd, int cmd, int *a, int *b, int *c) {
    uint8_t tx[7] = {static_cast<uint8_t>(cmd)}, rx[7] = {};
    const int r = frame(fd, tx, rx, 7);
    if (r > 0) {
        if (a)
            *a = get16(rx + 1);
        if (b)
            *b = get16(rx + 3);
        if (c)
            *c = get16(rx + 5);
    }
    return r;
}

int mcu_write_two(int fd, int cmd, int a, int b) {
    uint8_t tx[5] = {static_cast<uint8_t>(cmd)}, rx[5] = {};
    put16(tx + 1, a);
    put16(tx + 3, b);
    return frame(fd, tx, rx, 5);
}

int mcu_write_three(int fd, int cmd, int a, int b, int c) {
    uint8_t tx[7] = {static_cast<uint8_t>(cmd)}, rx[7] = {};
    put16(tx + 1, a);
    put16(tx + 3, b);
    put16(tx + 5, c);
    return frame(fd, tx, rx, 7);
}

// ---- reads ----

int mcu_get_identity(int fd) { return read_value(fd, MCU_CMD_IDENTITY); }
int mcu_get_mode(int fd) { return read_value(fd, MCU_CMD_MODE); }
int mcu_get_update_status(int fd) { return read_value(fd, MCU_CMD_UPDATE_STATUS); }

int mcu_get_version(int fd, int *high, int *low) {
    const int h = read_value(fd, MCU_CMD_VERSION_HIGH);
    if (h < 0)
        return h;
    const int l = read_value(fd, MCU_CMD_VERSION_LOW);
    if (l < 0)
        return l;
    if (high)
        *high = h;
    if (low)
        *low = l;
    return 1;
}

int mcu_get_state(int fd) {
    if (fd < 0)
        return -3;
    board_sleep_us(kFrameWaitUs);
    int v = 0;
    const int r = mcu_read_flagged(fd, MCU_CMD_STATE, &v);
    return r < 0 ? r : v;
}

int mcu_get_position(int fd, int axis, int *steps) {
    static const int kCmd[] = {MCU_CMD_POS_PAN, MCU_CMD_POS_TILT, MCU_CMD_POS_ZOOM1, MCU_CMD_POS_ZOOM2,
                               MCU_CMD_POS_FOCUS};
    if (fd < 0)
        return -3;
    if (!valid_axis(axis))
        return -2;
    int v = 0;
    const int r = read_after(fd, kCmd[axis], kReadBackWaitUs, &v);
    if (r < 0)
        return r;
    if (steps)
        *steps = as_signed(v) / axis_scale(axis);
    return 1;
}

// ---- commands ----

int mcu_move(int fd, int axis, int speed) {
    if (fd < 0)
        return -3;
    if (!valid_axis(axis))
        return -2;
    board_sleep_us(kFrameWaitUs);
    const int r = mcu_write_two(fd, MCU_CMD_SPEED, axis, std::abs(speed_code(axis, speed)));
    if (r < 0)
        return r;
    board_sleep_us(kFrameWaitUs);
    return mcu_write_two(fd, MCU_CMD_MOVE, axis, speed_code(axis, speed));
}

int mcu_move_to(int fd, int axis, int position, int speed) {
    if (fd < 0)
        return -3;
    if (!valid_axis(axis))
        return -2;
    if (position < -MCU_POSITION_LIMIT || position > MCU_POSITION_LIMIT)
        return -4;
    board_sleep_us(kFrameWaitUs);
    const int r = mcu_write_two(fd, MCU_CMD_SPEED, axis, std::abs(speed_code(axis, speed)));
    if (r < 0)
        return r;
    board_sleep_us(kFrameWaitUs);
    return mcu_write_two(fd, MCU_CMD_MOVE_TO, axis, position * axis_scale(axis));
}

int mcu_set_ircut(int fd, int state) {
    if (fd < 0)
        return -3;
    if (state < 0 || state > 2)
        return -2;
    return write_after(fd, MCU_CMD_IRCUT, state);
}

int mcu_set_iris(int fd, int value) { return write_after(fd, MCU_CMD_IRIS, value); }

int mcu_set_unify(int fd, int value) { return write_after(fd, MCU_CMD_UNIFY, value); }

int mcu_clear_lens_params(int fd) {
    const int r = write_after(fd, MCU_CMD_CLEAR_LENS, MCU_MAGIC_AAAA);
    if (r > 0)
        msleep(10);
    return r;
}

int mcu_write_lens_params(int fd, int set, int focus, int zoom1, int zoom2) {
    static const int kCmd[] = {MCU_CMD_WRITE_UPPER, MCU_CMD_WRITE_HOME, MCU_CMD_WRITE_LOWER, MCU_CMD_WIRING_1,
                               MCU_CMD_WIRING_2};
    if (fd < 0)
        return -3;
    if (set < MCU_LENS_UPPER || set > MCU_LENS_WIRING_2)
        return -2;
    if (set <= MCU_LENS_LOWER) {
        focus *= 2;
        zoom1 *= 4;
        zoom2 *= 4;
    }
    board_sleep_us(kFrameWaitUs);
    return mcu_write_three(fd, kCmd[set], focus, zoom1, zoom2);
}

int mcu_check_lens_params(int fd, int set, int focus, int zoom1, int zoom2) {
    static const int kCmd[] = {MCU_CMD_READ_UPPER, MCU_CMD_READ_HOME, MCU_CMD_READ_LOWER};
    if (fd < 0)
        return -3;
    if (set < MCU_LENS_UPPER || set > MCU_LENS_LOWER)
        return -2;
    board_sleep_us(kReadBackWaitUs);
    int f = 0, z1 = 0, z2 = 0;
    const int r = mcu_read_three(fd, kCmd[set], &f, &z1, &z2);
    if (r < 0)
        return r;
    // The values travel as 16-bit words: compare what the expected values
    // become on the way, so a value outside 16 bits is never "right".
    auto same = [](int got, int want, int scale) { return as_signed(got) == want * scale; };
    return same(f, focus, 2) && same(z1, zoom1, 4) && same(z2, zoom2, 4) ? 1 : -6;
}

int mcu_lens_wiring(int lens_id, int w1[3], int w2[3]) {
    auto fill = [&](int a0, int a1, int a2, int b0, int b1, int b2) {
        w1[0] = a0, w1[1] = a1, w1[2] = a2;
        w2[0] = b0, w2[1] = b1, w2[2] = b2;
        return 1;
    };
    switch (lens_id) {
    case 0:
    case 8:
        return fill(1, 0, 0, 1, -1, 0);
    case 1:
        return fill(1, 0, 0, -1, -1, 1);
    case 2:
    case 3:
    case 9:
    case 11:
        return fill(0, 0, 0, -1, -1, 0);
    default:
        return 0;
    }
}

// ---- detection and start-up ----

int MCU_Check_Online(int fd) {
    const int id = mcu_get_identity(fd);
    if (id == MCU_IDENTITY)
        return 1;
    LOGE("Suspect MCU offline: %d\n", id);
    return 0;
}

int mcu_init() {
    printf("Ready MCU Init\n");
    return detect();
}

uint32_t mcu_crc32_complement(const uint8_t *data, size_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The register as it stands: the complement of the usual CRC-32.
    return crc;
}

int mcu_firmware_upgrade(int fd, const char *path) {
    printf("Starting ...\n");
    msleep(100);
    std::vector<uint8_t> image;
    if (read_image(path, &image) < 0)
        return -1;
    printf("Firmware ready\n");

    if (!MCU_Check_Online(fd)) {
        LOGE("MCU offline\n");
        return -1;
    }
    printf("MCU connected\n");

    if (mcu_get_mode(fd) != MCU_MODE_DFU) {
        write_after(fd, MCU_CMD_ENTER_UPDATE, MCU_MAGIC_AAAA);
        msleep(20);
    }
    printf("MCU go to IAP mode\n");

    // An earlier procedure left halfway is ended first.
    for (int waited = 0;; waited += kStatusPollMs) {
        const int st = mcu_get_update_status(fd);
        if (st == MCU_UPD_READY)
            break;
        if (waited >= kStatusWaitMs) {
            LOGE("IAP --> MCU not ready for an upgrade (status %x), upgrade stopped\n", st);
            return -1;
        }
        if (st >= 0 && st < MCU_UPD_INTERRUPTED_BELOW) {
            printf("Status %x, exit current flash procedure\n", st);
            write_after(fd, MCU_CMD_FLASH_END, MCU_MAGIC_AAAA);
        }
        msleep(kStatusPollMs);
    }

    bool accepted = false;
    for (int waited = 0; waited <= kStatusWaitMs; waited += kStatusPollMs) {
        write_after(fd, MCU_CMD_FLASH_START, MCU_FLASH_START_KEY);
        if (mcu_get_update_status(fd) == MCU_UPD_ACCEPTED) {
            accepted = true;
            break;
        }
        msleep(kStatusPollMs);
    }
    if (!accepted) {
        LOGE("IAP --> flash request not accepted, upgrade stopped\n");
        return -1;
    }

    printf("IAP --> Sending Header\n");
    const uint32_t length = static_cast<uint32_t>(image.size());
    uint8_t head[8];
    put16(head, MCU_FLASH_HEADER_TAG);
    put16(head + 2, 0);
    put16(head + 4, static_cast<int>(length & 0xffff));
    put16(head + 6, static_cast<int>(length >> 16));
    if (send_words32(fd, MCU_CMD_FLASH_HEADER, MCU_FLASH_HEADER_TAG) < 0 ||
        send_words32(fd, MCU_CMD_FLASH_HEADER, length) < 0 ||
        send_words32(fd, MCU_CMD_FLASH_HEADER, mcu_crc32_complement(head, sizeof head)) < 0) {
        LOGE("IAP --> header not sent, upgrade stopped\n");
        return -1;
    }
    if (!wait_status(fd, MCU_UPD_NEXT_BLOCK)) {
        LOGE("IAP --> header not taken, upgrade stopped\n");
        return -1;
    }

    const int blocks = static_cast<int>((length + MCU_BLOCK_BYTES - 1) / MCU_BLOCK_BYTES);
    for (int n = 0; n < blocks; ++n) {
        printf("IAP --> Sending section %d of %d\n", n + 1, blocks);
        uint8_t block[MCU_BLOCK_BYTES] = {};
        const size_t at = static_cast<size_t>(n) * MCU_BLOCK_BYTES;
        const size_t len = std::min<size_t>(MCU_BLOCK_BYTES, image.size() - at);
        std::copy(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + len), block);
        bool sent = true;
        for (int w = 0; w < MCU_BLOCK_BYTES / 2 && sent; ++w)
            sent = write_after(fd, MCU_CMD_FLASH_DATA, get16(block + 2 * w)) > 0;
        sent = sent && send_words32(fd, MCU_CMD_FLASH_DATA, mcu_crc32_complement(block, sizeof block)) == 0;
        if (!sent) {
            LOGE("IAP --> section %d not sent, upgrade stopped\n", n + 1);
            return -1;
        }
        msleep(kStatusPollMs);
        const bool last = n + 1 == blocks;
        if (!wait_status(fd, last ? MCU_UPD_COMPLETE : MCU_UPD_NEXT_BLOCK)) {
            LOGE("IAP --> section %d of %d not taken, upgrade stopped\n", n + 1, blocks);
            return -1;
        }
    }
    write_after(fd, MCU_CMD_FLASH_END, MCU_MAGIC_AAAA);
    printf("IAP --> upgrade success!\n");
    msleep(50);
    return 0;
}

int mcu_ptz_upgrade() {
    printf("Ready PTZ MCU upgrade check...\n");
    const int fd = detect();
    if (fd < 0)
        return fd;
    msleep(10);
    const int mode = mcu_get_mode(fd);
    if (mode != MCU_MODE_APP) {
        if (mode != MCU_MODE_DFU) {
            spi_close(fd);
            LOGE("failed !!!\n");
            return -2;
        }
        printf("MCU in DFU, starting IAP\n");
        mcu_firmware_upgrade(fd, MCU_FIRMWARE_PATH);
        msleep(500);
    }
    int h = -1, l = -1;
    mcu_get_version(fd, &h, &l);
    printf("mcu version : %04x%04x -> %04x%04x\n", h & 0xffff, l & 0xffff, h & 0xffff, MCU_VERSION_LOW);
    if (l != MCU_VERSION_LOW || h != MCU_VERSION_HIGH) {
        mcu_firmware_upgrade(fd, MCU_FIRMWARE_PATH);
        msleep(500);
    }
    spi_close(fd);
    return 0;
}

int mcu_ptz_upgrade_wrap() { return mcu_ptz_upgrade(); }

// ---- the worker's handshake ----

int mcu_handshake(int fd, const LensParams *lens, int lens_id, const std::atomic<int> *run) {
    if (fd < 0 || lens == nullptr)
        return MCU_HS_NO_DEVICE;
    int budget = kHandshakeBudgetMs;
    int timeouts = 0;
    int result = MCU_HS_STOPPED;
    while (running(run) && result == MCU_HS_STOPPED) {
        const int state = mcu_get_state(fd);
        if (state == MCU_NO_INIT_DATA) {
            if (lens_data_valid(fd, lens)) {
                printf("MCU_NO_INIT_DATA --> MCU_LENS_VALIDATED\n");
                result = MCU_HS_READY;
                break;
            }
            printf("MCU_NO_INIT_DATA ...\n");
            write_lens_data(fd, lens, lens_id);
            msleep(500);
        } else if (state == MCU_WAIT) {
            printf("MCU_WAIT ...\n");
            msleep(100);
            budget -= 100;
            if (budget <= 0) {
                LOGE("MCU_WAIT time out !!!\n");
                if (++timeouts >= 2) {
                    result = MCU_HS_TIMED_OUT;
                    break;
                }
                printf("MCU_LENS_WRONG, clear lens params ...\n");
                mcu_clear_lens_params(fd);
                budget = kHandshakeBudgetMs;
            }
        } else if (state == MCU_STANDBY || state == MCU_STANDBY_2) {
            printf("MCU_STANDBY ...\n");
            msleep(200);
            if (lens_data_valid(fd, lens)) {
                printf("MCU_LENS_VALIDATED ...\n");
                result = MCU_HS_READY;
                break;
            }
            printf("MCU_LENS_WRONG, clear lens params ...\n");
            mcu_clear_lens_params(fd);
            budget = kHandshakeBudgetMs;
        } else if (state >= MCU_FATAL_FIRST && state <= MCU_FATAL_LAST) {
            LOGE("External controller fatal error, maintenance required!\n");
            return MCU_HS_FATAL;
        } else {
            msleep(100);
        }
    }
    if (result == MCU_HS_STOPPED)
        return result;
    if (mcu_set_unify(fd, 0) > 0)
        printf("setup unify control success\n");
    else
        LOGE("setup unify control failed\n");
    printf("lens param ready, go to control loop\n");
    return result;
}
