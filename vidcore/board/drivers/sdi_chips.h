// The SDI and HDMI bridge chips below the bridge-chip manager: register
// access to the SDI chips (spidev, or the bit-banged GPIO bus of the KX480
// camera board), the SDI receiver's standard detection, the SDI
// transmitters' reset, power and level set-up, the KX480 board's SDI pass,
// the HDMI receiver's format read-out and the splitter's reset.
//
// Everything here runs on the manager's thread or during its start; waits
// are on the board clock. The caches and flags are atomics, so the API
// thread may read or set them meanwhile; line writes that the manager and
// an API thread both make (the KX480 output lines) are taken under
// ltchips_line_mutex().
#pragma once

#include "panel_info.h"

#include <cstdint>
#include <mutex>

// ---- SPI access ------------------------------------------------------------
// The handle standing for the bit-banged bus ("gs2972-gpio").
constexpr int kGspiBitBangHandle = 10610;
// The bit-banged bus' lines: chip select, clock, data out, data in.
constexpr int kGspiBitBangCs = 232, kGspiBitBangClk = 101, kGspiBitBangDout = 228, kGspiBitBangDin = 234;

// "gs2972-gpio": the four bus lines (answer kGspiBitBangHandle, or -1 when a
// line cannot be had); any other path: the spidev device with its
// chip-select line (mode 0, 8 bits, 200 kHz). -1 on failure.
int gspi_open(const char *path, int chip_select);
int gspi_close(int handle, int chip_select);
// One full-duplex message: the byte count, or -1.
int gspi_transfer(int fd, const uint8_t *tx, uint8_t *rx, int length);
// 16-bit registers (12-bit addresses): 0, or -1 without a bus.
int gspi_read16(int handle, int chip_select, uint16_t reg, uint16_t *value);
int gspi_write16(int handle, int chip_select, uint16_t reg, uint16_t value);
// Byte registers at 21-bit addresses, spidev only.
int gspi_read8(int fd, int chip_select, uint32_t addr, uint8_t *value);
int gspi_write8(int fd, int chip_select, uint32_t addr, uint8_t value);

// ---- what the manager tells the chips of the board -------------------------
// The product, the KX480 camera board flag and whether the auxiliary chip
// answered (the manager's start).
void sdi_chips_set_board(int product_id, int kx480_board, int aux_present);
// The output mode (0, 1, 2) the GS2972 reset obeys; the manager stores it
// first in ltchips_set_output_mode.
void sdi_chips_set_output_mode(int mode);
// Output mode 1 leaves the KX480 transmitter to be configured again.
void sdi_chips_mark_reset_pending();
// The one lock around the line writes the manager's thread and the API
// thread both make.
std::mutex &ltchips_line_mutex();

// ---- chip operations -------------------------------------------------------
void LT86102UXE_Reset();
void GV7700_Reset();
void GV7700_ONOFF(int on);
void GS2972_KX480_Reset();
void GS2972_KX480_ONOFF(int on);
void SDIREC_GV7700_Reset();
void SDIREC_GV7700_RST_High();
void SDIREC_GV7700_ONOFF(int on);
void GV7601_Reset();
// SDI boxes: line 300 (1 = 3G, 0 = HD), written only on a change.
void sdi_3g_gpio_set(int value);
// The transmitter's level and ST 352 payload: level non-zero 3G level A
// (and HD), 0 level B. -1 for a handle below 1.
int sdi_tx_set_level(int handle, int chip_select, int fps, int level);
// The SDI output of an output format (the block's width, height, fps,
// interlaced, sdi_level_a): 1 for 3G, and the level sdi_tx_set_level takes.
int sdi_output_is_3g(const PanelInfo &p);
int sdi_output_level(const PanelInfo &p);
// Logs "SDI OUT: ..." and sets the transmitter's level for the format.
int sdi_tx_configure(int handle, int chip_select, const PanelInfo &p);
// The SDI input's standard into *out (whole). -1 for a negative handle.
int GV7601_Run(int handle, BridgeInputFormat *out);
// The HDMI input's format and audio into *out (whole): 1 with a usable
// signal, else 0.
int LT6911UXC_Run(int fd, BridgeInputFormat *out);
// One pass of the KX480 camera board on the block (clears its
// `reconfigure`: a caller working on a copy clears it in the block too).
void Run_KX480_Camera_Loop(PanelInfo *ctx);

// ---- further operations of the chips ----------------------------------------
int GV7700_ANC_ST352(int fd, int chip_select, int fps, int enable);
int GV7700_Audio_Rate(int fd, int chip_select, int rate);
int GV7700_SDO_Level_Check(int fd, int chip_select);
int sdi_tx_status_print(int handle, int chip_select);
int GV7601_Reg_Dump(int handle);
int LT6911UXC_Audio_Run(int fd, BridgeInputFormat *out);

// Forgets every cache and flag, as a fresh start would (tests).
void sdi_chips_reset_for_test();
