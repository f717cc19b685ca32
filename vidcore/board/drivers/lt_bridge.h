// The drivers of the two bridge chips the bridge-chip manager steps on its
// thread: the HDMI receiver that turns the device's own HDMI output into
// BT1120 for the SDI transmitter (cameras, SDI boxes), and the TTL-to-MIPI
// bridge that carries the SDI receiver's BT1120 into the capture port (SDI
// boxes). The manager opens both chips and hands the descriptors over.
#pragma once

// ---- HDMI receiver (/dev/i2c-3, 0x32) ----
// Keeps the descriptor and brings the receiver up: EDID, BT1120 output,
// I2S audio. 0.
int lt8619c_attach(int fd);
// Sleeps `period_ms` on the board clock, follows the input once and
// answers how stable it is: 2 on the third stable poll in a row, 3 on every
// other stable one, 1 on every fifth unstable poll in a row, else 0; -1
// when no descriptor was attached.
int lt8619c_poll(int period_ms);

// Kept for bring-up work on a board; the manager calls none of these.
// Pulses the receiver's reset line 104 (requested by the manager): 0,
// 100 ms, 1, 50 ms. 0, or -1 when the line cannot be written.
int lt8619c_hw_reset();
// The byte that makes a 128-byte EDID block sum to 0.
int lt8619c_edid_checksum(const unsigned char *block);
// Loads the receiver's HDCP keys: 0 when the chip reports them loaded, -1.
int lt8619c_load_hdcp_key();
// 1 when H-sync toggles (some but not all of 200 reads see it low), trying
// five times with a sync reset between; the link is cleared when it never
// does (0).
int lt8619c_hsync_toggle_check();
// Prints what the last polls learnt of the input.
void lt8619c_print_input_info();

// ---- TTL-to-MIPI bridge (/dev/i2c-3, 0x2D) ----
// The bridge's log: the message (at most 127 characters) with its level's
// name, 0 DEBUG to 4 CRIT; higher levels are dropped.
void LTLog(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Keeps the descriptor (nothing for 0 or less), logs the chip id and puts
// both state machines back at their start. 0, or -1 for no descriptor.
int lt9211c_attach(int fd);
// Stores the format the SDI receiver reports (rate 29-31 counts as 30,
// 59-61 as 60, 119-121 as 120) and steps the receive side once, then the
// transmit side. 0, or -1 for a descriptor of 0 or less.
int lt9211c_set_format(int fd, int width, int height, int frame_rate);
// 1 when the format differs from the stored one (the rate by its class).
int lt9211c_format_changed(int width, int height, int frame_rate);
// Bring-up aids the manager does not call: every register of one bank on
// the console, and the input mode the receive side was set to (6: 16-bit
// BT1120; 0 before).
void lt9211c_dump_registers(int bank);
int lt9211c_input_mode();
