// The PTZ motion-controller MCU on /dev/spidev2.0: its SPI command frames,
// detection, the start-up firmware check and upgrade, and the lens-data
// handshake the motor manager's MCU worker runs before its control loop.
// Board-internal (not part of board.h).
//
// Frames are full duplex with the process-wide SPI options; 16-bit values
// travel least significant byte first. Positions travel in MCU units: pan
// and focus steps x 2, tilt and zooms steps x 4. Every command function
// answers -3 for a descriptor below 0, a positive value on success, and 0
// or a negative value otherwise. Waits are on the board clock.
#pragma once

#include "lens_optical.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The MCU's link node and the firmware image the start-up check sends.
constexpr const char *MCU_SPI_DEVICE = "/dev/spidev2.0";
constexpr const char *MCU_FIRMWARE_PATH = "/mnt/apps/OrvikPTZController.bin";

// The largest image the MCU takes (bytes); longer files are refused.
constexpr int MCU_FIRMWARE_MAX = 39884;

// The largest speed a move sends (the stepping table's index 320); larger
// ones, from either direction, are sent as this.
constexpr int MCU_SPEED_MAX = 20;

// Axis numbers of the MCU.
enum McuAxis { MCU_AXIS_PAN = 0, MCU_AXIS_TILT = 1, MCU_AXIS_ZOOM1 = 2, MCU_AXIS_ZOOM2 = 3, MCU_AXIS_FOCUS = 4 };

// Command codes.
enum McuCommand {
    MCU_CMD_IDENTITY = 0x20,
    MCU_CMD_MODE = 0x21,
    MCU_CMD_VERSION_HIGH = 0x32,
    MCU_CMD_VERSION_LOW = 0x33,
    MCU_CMD_UPDATE_STATUS = 0x34,
    MCU_CMD_POS_PAN = 0x41,
    MCU_CMD_POS_TILT = 0x42,
    MCU_CMD_POS_FOCUS = 0x45,
    MCU_CMD_POS_ZOOM1 = 0x46,
    MCU_CMD_POS_ZOOM2 = 0x47,
    MCU_CMD_STATE = 0x50, // sent with the 0x40 read flag
    MCU_CMD_READ_UPPER = 0x70,
    MCU_CMD_READ_LOWER = 0x71,
    MCU_CMD_READ_HOME = 0x72,
    MCU_CMD_FLASH_START = 0x87,
    MCU_CMD_FLASH_HEADER = 0x88,
    MCU_CMD_FLASH_DATA = 0x89,
    MCU_CMD_FLASH_END = 0x8B,
    MCU_CMD_UNIFY = 0xA0,
    MCU_CMD_IRCUT = 0xAE,
    MCU_CMD_IRIS = 0xAF,
    MCU_CMD_MOVE = 0xB2,
    MCU_CMD_MOVE_TO = 0xB3,
    MCU_CMD_SPEED = 0xB4,
    MCU_CMD_WRITE_UPPER = 0xC3,
    MCU_CMD_WRITE_LOWER = 0xC4,
    MCU_CMD_WRITE_HOME = 0xC5,
    MCU_CMD_WIRING_1 = 0xC6,
    MCU_CMD_WIRING_2 = 0xC7,
    MCU_CMD_CLEAR_LENS = 0xE5,
    MCU_CMD_ENTER_UPDATE = 0xE6,
};

constexpr int MCU_READ_FLAG = 0x40;
constexpr int MCU_IDENTITY = 0xA541;
constexpr int MCU_MODE_APP = 266; // 0x010A: the application runs
constexpr int MCU_MODE_DFU = 0x5555;
// The firmware version the image carries (high word, low word).
constexpr int MCU_VERSION_HIGH = 0x0000;
constexpr int MCU_VERSION_LOW = 0x0012;
constexpr int MCU_MAGIC_AAAA = 0xAAAA; // end a flash, clear lens data, enter update mode
constexpr int MCU_FLASH_START_KEY = 0x11A5;
constexpr int MCU_FLASH_HEADER_TAG = 819; // 0x333, first header value

// Update status (0x34).
constexpr int MCU_UPD_READY = 0xFF00;
constexpr int MCU_UPD_INTERRUPTED_BELOW = 0xFE00; // below: an interrupted procedure
constexpr int MCU_UPD_ACCEPTED = 1;
constexpr int MCU_UPD_NEXT_BLOCK = 2;
constexpr int MCU_UPD_COMPLETE = 4;

// Controller states (0x50).
constexpr int MCU_WAIT = 1;
constexpr int MCU_STANDBY = 2;
constexpr int MCU_STANDBY_2 = 3;
constexpr int MCU_NO_INIT_DATA = 0xFA01;
constexpr int MCU_FATAL_FIRST = 0xFE01;
constexpr int MCU_FATAL_LAST = 0xFE04;

// Lens-data sets of mcu_write_lens_params / mcu_check_lens_params.
enum McuLensSet {
    MCU_LENS_UPPER = 0,
    MCU_LENS_HOME = 1,
    MCU_LENS_LOWER = 2,
    MCU_LENS_WIRING_1 = 3, // raw values, written only
    MCU_LENS_WIRING_2 = 4,
};

// Position targets beyond this (steps) are not sent.
constexpr int MCU_POSITION_LIMIT = 8100;

// Firmware image layout: 128-byte blocks of 64 data words plus two CRC words.
constexpr int MCU_BLOCK_BYTES = 128;

// ---- frames (exposed for the worker and the tests) ----
// Each answers -3 for fd < 0, -1 when the transfer failed.
int mcu_write(int fd, int cmd, int value);
int mcu_read(int fd, int cmd, int *value);
int mcu_read_flagged(int fd, int cmd, int *value);
int mcu_read_three(int fd, int cmd, int *a, int *b, int *c);
int mcu_write_two(int fd, int cmd, int a, int b);
int mcu_write_three(int fd, int cmd, int a, int b, int c);

// ---- detection and start-up ----
// Opens /dev/spidev2.0 and reads the identity up to 4 times 100 ms apart:
// the descriptor, -3 when the node cannot be opened, -1 when the MCU does
// not answer (the node is closed again).
int mcu_init();
// The start-up check: detection, a DFU-mode MCU or an old version is
// upgraded from MCU_FIRMWARE_PATH. 0 done, -1 not found, -2 neither
// running nor in update mode, -3 no device. The link is closed afterwards.
int mcu_ptz_upgrade();
// 1 when the identity reads 0xA541, else 0 (logged).
int MCU_Check_Online(int fd);
// Sends the image at `path` (mapped through fs_path). 0 when the MCU took
// the image; -1 when it was not sent or not taken (missing, empty or too
// long image, MCU offline, a status that never came); each case is logged.
int mcu_firmware_upgrade(int fd, const char *path);
// The image's header and block CRC: the complement of the IEEE 802.3
// CRC-32 (reflected, start 0xFFFFFFFF) of `len` bytes.
uint32_t mcu_crc32_complement(const uint8_t *data, size_t len);

// ---- reads ----
// Identity (0x20), mode (0x21), version words (0x32/0x33), update status
// (0x34): the value (0..0xFFFF), -3 for fd < 0, -1 on a failed transfer.
int mcu_get_identity(int fd);
int mcu_get_mode(int fd);
int mcu_get_version(int fd, int *high, int *low); // 1, or -1/-3
int mcu_get_update_status(int fd);
// The controller state (0x50 | 0x40): the value, -3 / -1.
int mcu_get_state(int fd);
// The axis' position in steps in *steps (signed value / 2 or / 4): 1,
// -2 for an unknown axis, -3 / -1.
int mcu_get_position(int fd, int axis, int *steps);

// ---- commands ----
// Continuous move at `speed` (signed: the sign is the direction; 0 stops;
// at most MCU_SPEED_MAX either way): 0xB4 with the absolute speed code,
// then 0xB2 with the signed one.
int mcu_move(int fd, int axis, int speed);
// Move to `position` (steps) at `speed` (at most MCU_SPEED_MAX): -4
// without sending outside -8100..8100; 0xB4 then 0xB3.
int mcu_move_to(int fd, int axis, int position, int speed);
int mcu_set_ircut(int fd, int state); // 0, 1 the state, 2 release; -2 otherwise
int mcu_set_iris(int fd, int value);
int mcu_set_unify(int fd, int value);
// Clears the lens data (0xE5 := 0xAAAA), then waits 10 ms.
int mcu_clear_lens_params(int fd);
// Sets 0 upper limits, 1 homes, 2 lower limits (steps, scaled to MCU
// units), 3 and 4 the wiring words (raw). -2 for another set.
int mcu_write_lens_params(int fd, int set, int focus, int zoom1, int zoom2);
// Sets 0..2: 1 when the read-back in steps equals the values, else -6
// (-2 for another set, -3 / -1 as above).
int mcu_check_lens_params(int fd, int set, int focus, int zoom1, int zoom2);

// ---- the worker's handshake ----
// What the handshake ended with.
enum McuHandshakeResult {
    MCU_HS_READY = 0,     // lens data validated: go to the control loop
    MCU_HS_TIMED_OUT = 1, // a second MCU_WAIT time-out: go to the control loop anyway
    MCU_HS_STOPPED = 2,   // the run flag dropped: leave the worker
    MCU_HS_FATAL = -1,    // the controller reported a fatal error: leave the worker
    MCU_HS_NO_DEVICE = -3 // fd < 0: leave the worker
};
// Writes the lens' homes and limits (and the wiring words of `lens_id`)
// until the MCU validates them, then sets up unify control. `run` (may be
// null: always running) is the worker's run flag. Logs as it goes.
int mcu_handshake(int fd, const LensParams *lens, int lens_id, const std::atomic<int> *run);
// The wiring words of a lens id: 1 with both triples filled, 0 for a lens
// without them.
int mcu_lens_wiring(int lens_id, int w1[3], int w2[3]);

// The daemon's start-up entry (board_system): runs mcu_ptz_upgrade.
int mcu_ptz_upgrade_wrap();
