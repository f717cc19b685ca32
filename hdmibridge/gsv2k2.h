// The chip layer (gsv2k2.cpp, gsv2k1.cpp) and the receive-port processing
// (rx_port.cpp). The routines both chips have are built from one source;
// CHIP_ROUTINE names them for the chip of the build (Gsv2k2* for the
// two-input GSV2002, Gsv2k1* for the single-input GSV2001, HDMIBRIDGE_A).
#pragma once

#include "driver.h"

#ifdef HDMIBRIDGE_A
#define CHIP_ROUTINE(name) Gsv2k1##name
#else
#define CHIP_ROUTINE(name) Gsv2k2##name
#endif

int CHIP_ROUTINE(DeviceInit)(AvDevice *device);
// The chip's clock calibration at set-up: 0, or -1 (logged) when it did not
// settle within its bounded rounds.
int ClockCalibrate();
int CHIP_ROUTINE(ClockCheck)(AvPort *port);
int CHIP_ROUTINE(RxRoutine)(AvPort *port);
int CHIP_ROUTINE(RxPllCheck)(AvPort *port);
int CHIP_ROUTINE(RxEq)(AvPort *port, int restart);
int CHIP_ROUTINE(ResetPort)(AvPort *port);
// The processing blocks (processing.cpp), every pass: the audio output's
// source and rate, and the converters after the driver's steps filled their
// settings.
void CHIP_ROUTINE(AudioOutRoutine)(AvPort *port);
void CHIP_ROUTINE(ScalerRoutine)(AvPort *port);
void CHIP_ROUTINE(ColorRoutine)(AvPort *port);
// rateIndex, channel-status sampling-frequency code, flag (the audio
// output's and the audio-only port's).
extern const uint8_t kAudioRateTable[9][3];
#ifndef HDMIBRIDGE_A
// The two-input chip's processing path for the input above a converter
// (its mode by the input's colour space, the list written once per mode
// change), and that input's timing copied into the processing page.
void ProcessingPathSetup(AvPort *converter);
void ProcessingTimingSetup(AvPort *converter);
#endif
// The input's audio format (stream type) and mute.
void RxAudioFormat(AvPort *port);
void RxAudioMute(AvPort *port);
// The event steps of a receiving input (packets.cpp), video then audio:
// the latched events logged, cleared and acted on, the changed packets
// forwarded to the outputs it feeds (0; -3 off receiver core 0).
int RxVideoEvents(AvPort *port);
int RxAudioEvents(AvPort *port);
// The input's N (0; -1 none yet, -3 not the active input), and the
// receiver's audio after the audio-event step.
int RxAudioNRead(AvPort *port);
void RxAudioPost(AvPort *port, bool cs_valid, bool mode_changed, bool fifo_reset);
// A packet of an input (buffer kPacketBytes: header, then the body; -4 an
// unknown type), its forwarding to the outputs of the video (group 0) or
// audio (1) tree, and its write on an output with its enable.
int PacketRead(AvPort *port, int type, uint8_t *buf);
int PacketForward(AvPort *rx, int type, uint16_t bit, int group);
int TxPacketWrite(AvPort *tx, int type, uint8_t *packet, int enable);
// The colour depth an output can take of its input's, and its code on the
// output.
uint32_t TxColorDepth(AvPort *tx, const PortVideo *rx);
void TxColorDepthWrite(AvPort *tx);
// An output's audio: set-up (-2 without sink or TMDS), configuration, rate
// code, N, channel status, FIFO recovery; the audio re-sync against the top
// of its audio tree (-3 without one); the video packets that differ from
// its input's, sent again (the AVI unless already sent).
int TxAudioSetup(AvPort *tx);
void TxAudioConfig(AvPort *tx);
void TxAudioRate(AvPort *tx);
void TxAudioN(AvPort *tx);
void TxChannelStatus(AvPort *tx);
void TxAudioFifoCheck(AvPort *tx);
int TxAudioResync(AvPort *tx);
int TxVideoResyncPackets(AvPort *tx, AvPort *rx, bool avi_sent);

// Receive ports: hot-plug and power, the two machines, the timing read.
void RxHpdEnable(AvPort *port);
void RxHpdDisable(AvPort *port);
void RxPowerUp(AvPort *port);
void RxPowerDown(AvPort *port);
void RxReadTiming(AvPort *port);
// One pass of an Rx port: the PlugRx step, then the Rx step.
void PlugRxStep(AvPort *port);
void RxStep(AvPort *port);
// The input side of HDCP: per pass after the Rx step, and the reset to
// plain-receiver mode of the Rx reset.
void RxHdcpStep(AvPort *port);
int RxHdcpPoll(AvPort *port, bool *changed);
void RxHdcpReset(AvPort *port);
// The -r flag of the single-input daemon: the mode the Rx reset gives the
// input's HDCP (0: the input's HDCP is never handled).
void rx_set_hdcp_mode(int mode);
// The driver's event hook (events 0..15 of the port machines).
void DrvEventHook(AvPort *port, int event);

// Transmit ports (tx_port.cpp): the chip's per-pass output routine, the
// PlugTx step, the output operations and the sink's EDID.
int CHIP_ROUTINE(TxRoutine)(AvPort *port);
void PlugTxStep(AvPort *port);
void TxTmdsOutput(AvPort *port, int on);
void TxHpdToggle(AvPort *port);
void TxAvMute(AvPort *port);
void TxVideoBlank(AvPort *port);
void TxHdmiMode(AvPort *port);
void TxLinkSetup(AvPort *port);
void TxPllReset(AvPort *port);
void TxOutputReset(AvPort *port);
// One DDC byte: the byte read, or 255 for a write and a time-out.
int TxDdcAccess(AvPort *port, int write, int address, int offset, int data);
int TxDdcCheck(AvPort *port);
void TxCipherDisable(AvPort *port);
void TxHdcpVersionSelect(AvPort *port, int version, int force);
void TxHdcp22Probe(AvPort *port);
// The sink's EDID (len bytes of 256): 0, or -1 (logged, a new read started)
// when the read never finished or a checksum is wrong.
int TxEdidFetch(AvPort *port, uint8_t *buf, uint32_t len);

// EDID management (edid_manage.cpp): a sink's capability word, the Rx EDID
// rebuilt from the ready sinks below it and loaded with its address.
int TxSinkCapsUpdate(AvPort *tx);
int EdidManage(AvPort *rx);
int RxEdidRamWrite(AvPort *rx, const uint8_t *edid, int size);
// The bytes the RAM takes of an EDID (its buffer `available` bytes long):
// 256, or on the single-input chip 384 or 512 for one of three or four
// blocks.
int RxEdidLoadSize(const uint8_t *edid, int available);
int RxEdidSpaWrite(AvPort *rx, int position, const uint8_t address[2]);
int RxEdidActivate(AvPort *rx);

// The output side of HDCP (tx_port.cpp): status and policy step, ciphers.
void TxHdcpStatus(AvPort *port);
void TxCipherControl(AvPort *port);
void TxHdcpClearError(AvPort *port);
void TxHdcp14Restart(AvPort *port);
// The outgoing AVI (packet: header, checksum, 28 bytes) and the hold and
// enable of the AVI bit (mode 2 holds, 1 releases and enables, 0 disables).
void TxAviUpdate(AvPort *port, uint8_t *packet, int enable);
// An output's colour (tx_colour.cpp): the converter set between its
// colorimetry and the wanted one (the row of the pair, -1 for none), the
// DVI and fast-output rule at the end of each video re-sync, the pixel
// repetition; and the release of a port no route uses (hwIndex 255).
int TxColorConvertRow(uint32_t from, uint32_t to);
// The chips' coefficient set (24 bytes, its first byte's top three bits the
// scale code) converting between two colorimetry codes of 128 and 64 (RGB
// full and limited range), 3 and 67 (BT.601), 7 and 71 (BT.709); false for
// any other code.
bool ColourMatrixSet(uint32_t from, uint32_t to, uint8_t out[24]);
void TxColorConvert(AvPort *port);
void TxOutputModeRule(AvPort *port);
void TxPixelRepetition(AvPort *port);
void TxRelease(AvPort *port);
void TxPacketEnable(AvPort *port, uint16_t bits, int mode);
