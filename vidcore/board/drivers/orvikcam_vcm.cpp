// The voice-coil focus lens (lens type 4): a small driver chip at 0x0C on
// the third I2C bus moves the lens to a 10-bit code; the contrast search
// runs once per frame on the focus-statistics thread. Lens type 5 is the
// lens with two GPIO-switched states; only its start-up setting lives here.
//
// The statistics thread and the API threads share one lens object: every
// field is atomic, the search takes its own lock in each of its calls (an
// API thread restarting it never meets a half-made decision), and the
// chip's descriptor is used and closed under the I/O lock, so a frame
// arriving at shutdown never writes through a closed descriptor.
#include "afs.h"
#include "../board.h"
#include "board_access.h"
#include "board_io.h"
#include "vcm_test.h"

#include "framework.h"
#include "hostroot.h"
#include "log.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <mutex>

namespace {

constexpr const char *kBus = "/dev/i2c-3";
constexpr int kVcmAddress = 0x0C;
constexpr int kStartPosition = 512;
constexpr int kLowest = 16, kHighest = 1007;
constexpr int kManualStep = 4;
constexpr int kGpioA = 226, kGpioB = 228;

// The search tables of the voice-coil lens: four stages, the fifth
// threshold is the base of the scene-change limit.
constexpr int kStages = 4;
constexpr float kThresholds[kStages + 1] = {0.16f, 0.12f, 0.05f, 0.02f, 0.40f};
constexpr int kSteps[kStages + 1] = {32, 16, 8, 4, 1};

} // namespace

struct OrvikcamVcm {
    std::atomic<int> lens_type{0};
    AfsSearch afs{};
    // Chip settings: mode 0 (1..3 exist), slew code, timing code.
    std::atomic<int> chip_mode{0}, slew{1}, timing{0};
    std::atomic<int> focus_mode{1}; // 0 continuous, 1 manual, 2 one-push
    std::atomic<int> one_push{0};
    std::mutex io_mu; // the descriptor and every write through it
    std::atomic<int> fd{-1};
    std::atomic<int> position{kStartPosition};
    std::atomic<int> direction{0}; // 0 none, 1 down, 2 up
    std::atomic<int> af_lock{0};
    std::atomic<int> gpio_state{0};
};

namespace {

OrvikcamVcm g_vcm;

// One plain two-byte write to the chip, the I/O lock held: 0, or -4 for a
// short write or no device.
int chip_write_locked(OrvikcamVcm *vcm, uint8_t a, uint8_t b) {
    const uint8_t frame[2] = {a, b};
    const int fd = vcm->fd.load();
    if (fd < 0)
        return -4;
    return bio_write(fd, frame, sizeof frame) == static_cast<ssize_t>(sizeof frame) ? 0 : -4;
}

int chip_write(OrvikcamVcm *vcm, uint8_t a, uint8_t b) {
    std::lock_guard<std::mutex> lk(vcm->io_mu);
    return chip_write_locked(vcm, a, b);
}

int chip_setup(OrvikcamVcm *vcm) {
    const int mode = vcm->chip_mode.load(), slew = vcm->slew.load(), timing = vcm->timing.load();
    if (static_cast<uint8_t>(timing + 16) >= 32)
        return -7;
    int r = chip_write(vcm, 0xEC, 0xA3);
    if (r != 0)
        return r;
    int m = (mode * 8) & 8;
    if (mode == 1 || mode == 2)
        m |= slew & 3;
    if ((r = chip_write(vcm, 0xA1, static_cast<uint8_t>(m | 4))) != 0)
        return r;
    if (mode != 3 && (r = chip_write(vcm, 0xF2, static_cast<uint8_t>(timing * 8))) != 0)
        return r;
    return chip_write(vcm, 0xDC, 0x51);
}

// The chip takes 1..1023; anything else moves the lens to the middle.
int chip_position(int position) { return position < 1 || position > 1023 ? 511 : position; }

// Moves the lens and keeps the code the chip got, both under the I/O lock,
// so the kept position is the chip's also when the API and the statistics
// thread move the lens at once. With `only_in_mode` 0..2 the move is made
// only while the focus mode is still that one: a search target worked out
// just before a manual position came in is dropped, not written over it.
int write_position(OrvikcamVcm *vcm, int position, int only_in_mode = -1) {
    position = chip_position(position);
    const int mode = vcm->chip_mode.load();
    int code;
    if (mode == 0)
        code = vcm->slew.load() & 3;
    else if (mode >= 1 && mode <= 3)
        code = 1;
    else
        return -7;
    if (position >= 1024)
        return -6;
    std::lock_guard<std::mutex> lk(vcm->io_mu);
    if (only_in_mode >= 0 && vcm->focus_mode.load() != only_in_mode)
        return 0;
    const int r = chip_write_locked(vcm, static_cast<uint8_t>(position >> 4),
                                    static_cast<uint8_t>(((position << 4) | code) & 0xFF));
    if (r == 0)
        vcm->position = position;
    return r;
}

// One frame's move of the focus mode `mode`, when the target differs.
void move_to(OrvikcamVcm *vcm, int target, int mode) {
    if (target != vcm->position.load())
        write_position(vcm, target, mode);
}

bool usable(const OrvikcamVcm *vcm) { return vcm && vcm->lens_type.load() == 4 && vcm->fd.load() >= 0; }

} // namespace

OrvikcamVcm *orvikcam_vcm_of(Framework &fw) {
    const int lens = fw.get_lens_id();
    if (lens != 4 && lens != 5)
        return nullptr;
    g_vcm.lens_type = lens;
    return &g_vcm;
}

int orvikcam_init(Framework &fw) {
    // The camera module sets the lens up with the media core; here the
    // lens object only learns which lens the device has.
    orvikcam_vcm_of(fw);
    return 0;
}

int orvikcam_exit(Framework &fw) {
    orvikcam_vcm_exit(orvikcam_vcm_of(fw));
    return 0;
}

int orvikcam_vcm_init(OrvikcamVcm *vcm) {
    if (!vcm)
        return -1;
    if (vcm->lens_type.load() != 4) {
        vcm->fd = -1;
        return -1;
    }
    vcm->af_lock = 0;
    {
        std::lock_guard<std::mutex> lk(vcm->io_mu);
        if (vcm->fd.load() >= 0) {
            bio_close(vcm->fd.load());
            vcm->fd = -1;
        }
        int fd = bio_open(fs_path(kBus).c_str(), O_RDWR);
        if (fd >= 0 && (bio_ioctl(fd, I2C_TENBIT, 0UL) < 0 || bio_ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(kVcmAddress)) < 0)) {
            bio_close(fd);
            fd = -1;
        }
        vcm->fd = fd;
    }
    vcm->chip_mode = 0;
    vcm->slew = 1;
    vcm->timing = 0;
    vcm->position = kStartPosition;
    if (vcm->fd.load() < 0 || chip_setup(vcm) != 0) {
        orvikcam_vcm_exit(vcm);
        LOGE("VCM Driver: Init error!\n");
        return -1;
    }
    LOGD("VCM Driver: Chip ready!\n");
    vcm->focus_mode = 1;
    afs_init(&vcm->afs);
    return 0;
}

void orvikcam_vcm_exit(OrvikcamVcm *vcm) {
    if (!vcm || vcm->lens_type.load() != 4)
        return;
    std::lock_guard<std::mutex> lk(vcm->io_mu);
    const int fd = vcm->fd.exchange(-1);
    if (fd >= 0) {
        bio_close(fd);
        LOGD("VCM Driver: closed\n");
    }
}

int orvikcam_vcm_af_step(OrvikcamVcm *vcm, const AfStats *stats) {
    if (!usable(vcm) || vcm->af_lock.load())
        return -1;
    const int mode = vcm->focus_mode.load();
    const int position = vcm->position.load();
    if (mode == 1) {
        // Without a direction nothing moves: the position read above may
        // already be older than one the API has just given.
        const int dir = vcm->direction.load();
        if (dir == 1 || dir == 2)
            move_to(vcm, std::clamp(dir == 1 ? position - kManualStep : position + kManualStep, kLowest, kHighest),
                    mode);
        return 0;
    }
    if (mode == 2 && !vcm->one_push.load())
        return 0;
    if (mode != 0 && mode != 2)
        return 0;
    if (!stats)
        return -1;
    afs_feed(&vcm->afs, stats);
    const int target = afs_next_position(&vcm->afs, kStages, kThresholds, kSteps, position, kLowest, kHighest);
    const bool locked = afs_is_locked(&vcm->afs) != 0;
    move_to(vcm, target, mode);
    if (mode == 2 && locked)
        vcm->one_push = 0;
    return 0;
}

int orvikcam_vcm_get_focus_mode(OrvikcamVcm *vcm) { return vcm ? vcm->focus_mode.load() : -1; }

int orvikcam_vcm_get_focus_pos(OrvikcamVcm *vcm) { return vcm ? vcm->position.load() : -1; }

void orvikcam_vcm_set_direction(OrvikcamVcm *vcm, int direction) {
    if (vcm)
        vcm->direction = direction;
}

int orvikcam_vcm_set_focus(OrvikcamVcm *vcm, int mode, int position) {
    if (!usable(vcm))
        return -1;
    vcm->focus_mode = mode;
    if (mode == 1) {
        // Kept as the chip got it: an out-of-range request moved the lens
        // to the middle, and the next step starts from there.
        write_position(vcm, position);
    } else if (mode == 2) {
        vcm->one_push = 1;
    }
    if (mode != 1)
        afs_restart(&vcm->afs);
    return 0;
}

int orvikcam_vcm_af_trigger(OrvikcamVcm *vcm) {
    if (!usable(vcm))
        return -1;
    if (vcm->af_lock.load())
        return 0;
    const int mode = vcm->focus_mode.load();
    if (mode != 0 && mode != 2)
        return 0;
    // A push starts a new search too: the last run's search is still
    // locked, and a locked search ends the push at the very next frame.
    afs_restart(&vcm->afs);
    if (mode == 2)
        vcm->one_push = 1;
    return 0;
}

int orvikcam_vcm_focus_step(OrvikcamVcm *vcm, int up) {
    if (!usable(vcm))
        return -1;
    if (vcm->focus_mode.load() != 1)
        return 0;
    const int position = vcm->position.load();
    move_to(vcm, std::clamp(position + (up ? kManualStep : -kManualStep), kLowest, kHighest), 1);
    return 0;
}

void orvikcam_vcm_set_af_lock(OrvikcamVcm *vcm, int flag) {
    if (vcm)
        vcm->af_lock = flag;
}

void orvikcam_vcm_set_af_sensitivity(OrvikcamVcm *vcm, int sensitivity) {
    if (!vcm)
        return;
    afs_set_sensitivity(&vcm->afs, sensitivity);
}

int lens_gpio_init(OrvikcamVcm *vcm) {
    if (!vcm || vcm->lens_type.load() != 5)
        return -1;
    if (gpio_request(kGpioA, "out") < 0 || gpio_request(kGpioB, "out") < 0)
        return -1;
    gpio_set_value(kGpioA, 0);
    gpio_set_value(kGpioB, 1);
    vcm->gpio_state = 0;
    return 0;
}

OrvikcamVcm *orvikcam_vcm_test_object(int lens_type) {
    orvikcam_vcm_exit(&g_vcm);
    g_vcm.lens_type = lens_type;
    g_vcm.focus_mode = 1;
    g_vcm.one_push = 0;
    g_vcm.position = kStartPosition;
    g_vcm.direction = 0;
    g_vcm.af_lock = 0;
    return &g_vcm;
}
