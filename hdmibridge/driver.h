// The repeater driver's object model: one device, a fixed list of typed
// ports with their state cells and records (taken once from the static
// pool, bsp.h), the video and audio trees, and one scheduler pass.
#pragma once

#include <cstdint>

struct AvPort;

struct AvDevice {
    uint32_t chipCount;
    uint32_t deviceIndex;
    uint32_t *baseAddress;
    AvPort *ports;
    uint32_t reserved;
};

struct RxLink {
    uint8_t disabled, stable, locked, encrypted;
    uint32_t edidState;
    uint8_t fiveVolt;
    uint32_t powerState;
    uint8_t lockDelay, deRegenLock, pllLock, vLock, eqDone, audioPresent;
    uint16_t videoPending, audioPending;
    uint8_t hdmiMode;
    uint16_t eqTimer;
    uint8_t aviByte;
};

struct TxLink {
    uint8_t hdmiOut, tmdsRunning, lockCount, edidRetry;
    uint32_t edidState;
    uint8_t defaultEdid;
    uint32_t sinkCaps;
    uint8_t hpdState;
    int16_t spa;
    uint8_t edidSum127, edidSum255, antiDitherDone;
};

struct RxHdcp {
    uint32_t mode;
    uint8_t status1;
    uint8_t failCount;
    uint8_t downstreamHdcp;
    uint8_t running22;
    uint8_t streamInfo22; // single-input build: Rx page 0x21 0x4E-0x4F non-zero
};

struct TxHdcp {
    uint8_t running22;
    uint8_t probed, encEnabled, authenticated, ready14, errorCount, capable22;
    uint32_t policy, dviPass;
};

struct PortVideo {
    uint32_t colorDepth, colorSpace, colorimetry, outColorimetry, aspect;
    uint8_t avMute, videoMuted;
    uint16_t pixelClock, tmdsClock;
    uint8_t vsif3d;
    uint32_t vsif3dStructure;
    uint8_t vic, hsyncPol, vsyncPol, interlaced;
#ifndef HDMIBRIDGE_A
    // The single-input build's record has no timing words.
    uint16_t hActive, vActive, hTotal, vTotal, hWord2, hWord3, vWord2, vWord3;
    uint16_t frameRate;
#endif
    uint16_t packetMask;
    uint8_t repetition;
};

struct PortAudio {
    uint32_t acrN;
    uint16_t flags; // audio packet types present
    uint8_t mute;
    uint32_t interfaceCode, streamType, codingType, audioSelect;
    uint8_t layout, cs0Mode, cs0Emphasis, cs0Copy, csCategory, csSource, channels, csClockAccuracy, csWordLength;
    uint32_t rateIndex;
};

#ifndef HDMIBRIDGE_A
// The input's format from `vic` to `frameRate` of its PortVideo, as a
// converter last set the processing page's timing up for it.
constexpr unsigned kTimingCopyBytes = 22;
#endif

struct ScalerSettings {
    uint8_t inVic, outVic;
    uint32_t inColorSpace;
    uint8_t update;
#ifndef HDMIBRIDGE_A
    uint8_t timing[kTimingCopyBytes];
#endif
};

// The video generator's settings (single-input build): the second word is
// the pattern the generator routine writes to the chip.
struct GeneratorSettings {
    uint32_t reserved;
    uint32_t pattern;
};

struct ColorSettings {
    uint8_t inVic;
    uint32_t inColorSpace, inColorimetry, outColorSpace, outColorimetry;
    uint8_t update;
#ifndef HDMIBRIDGE_A
    uint8_t timing[kTimingCopyBytes];
#endif
};

struct AvPort {
    AvDevice *device;
    uint32_t type;
    uint16_t index;
    uint8_t *portInfo;
    uint8_t *plugRxState, *spare1, *rxState, *spare2, *hdcpState, *spare3, *plugTxState, *spare4[3];
    RxLink *rxLink;
    TxLink *txLink;
    RxHdcp *rxHdcp;
    TxHdcp *txHdcp;
    PortVideo *video;
    PortAudio *audio;
    ScalerSettings *scaler;
    ColorSettings *color;
    GeneratorSettings *generator;
    AvPort *sourceLink, *hdcpChain;
    AvPort *videoParent, *videoNext, *videoChild;
    AvPort *audioParent, *audioNext, *audioChild;
    uint8_t hwIndex;
    uint8_t resource[3];
    AvPort *next;
};

// The build's chip: HDMIBRIDGE_A drives the single-input GSV2001 (one Rx,
// one Tx core shared by both outputs, a video generator and an audio-only
// port), else the two-input GSV2002.
#ifdef HDMIBRIDGE_A
constexpr bool kSingleInputChip = true;
#else
constexpr bool kSingleInputChip = false;
#endif

// Port types (the audio output's differs between the builds).
enum : uint32_t {
    kPortHdmiRx = 0,
    kPortAudioIn = 4,
    kPortHdmiTx = 5,
    kPortScaler = 8,
    kPortColor = 9,
    kPortGenerator = 10,
    kPortAudioOut = kSingleInputChip ? 14 : 12,
};

// States, numbered from 1 in the order of their names (0: never set).
enum : uint8_t {
    PlugRxDefault = 1, PlugRxDetect, PlugRxInfoUpdate, PlugRxInputLock, PlugRxPlugged, PlugRxPullDownHpd,
    PlugRxReadTiming, PlugRxReset, PlugRxStable
};
enum : uint8_t { RxDefault = 1, RxDetect, RxFreerun, RxReceiving, RxReset };
enum : uint8_t {
    PlugTxDefault = 1, PlugTxDefaultEdid, PlugTxEdid, PlugTxEdidError, PlugTxEdidManage, PlugTxEnableTxCore,
    PlugTxHdcp, PlugTxHpdAntiDither, PlugTxReset, PlugTxStable, PlugTxTransmitVideo, PlugTxVideoUnlocked
};

using DriverHook = void (*)(AvPort *head);

int driver_set_hooks(DriverHook hook1, DriverHook hook2, DriverHook hook3);
int device_init(AvDevice *device, uint32_t chipCount, uint32_t deviceIndex, uint32_t *baseAddress, AvPort *ports,
                uint32_t reserved);
int port_add(AvDevice *device, AvPort *port, uint16_t index, uint32_t type);
int device_connect(AvDevice *device);
int ports_set_default_states();
int port_connect(AvPort *up, AvPort *down, int mode);
int driver_update();

int port_next_video_sink(AvPort *port, AvPort *current, AvPort **next);
int port_next_audio_sink(AvPort *port, AvPort *current, AvPort **next);
int port_walk_video_tree(AvPort *port, AvPort *current, AvPort **next);
int port_video_root(AvPort *port, AvPort **out);
void port_unlink_video(AvPort *port);
void port_unlink_audio(AvPort *port);

// The converter steps, and the adjustment of an AVI infoframe forwarded to
// a Tx behind converters (packet type 0; PB1..PB4 at bytes 4..7).
void port_scaler_step(AvPort *port);
void port_color_step(AvPort *port);
void tx_avi_converter_adjust(AvPort *tx, int type, uint8_t *packet);
// The chip's scaler and colour routines the steps end in (no-ops until the
// chip's set-up installs them).
void driver_set_converter_routines(void (*scaler)(AvPort *), void (*color)(AvPort *));

// Routing (route.cpp): the chip side of every new link, and the route
// manager run once per main-loop pass after the driver pass. The routing
// record holds the active input and the active processing port.
struct RoutingRecord {
    AvPort *input;
    AvPort *processing;
};
RoutingRecord *route_record();
void route_reset();
// The input the route manager routes (the daemon's -s: 0 Rx 0, 1 Rx 1;
// the single-input build has none).
void route_set_input_select(int select);
int Gsv2k2RouteSetup(AvPort *up, AvPort *down, int mode);
int RouteNeed(AvPort *rx, AvPort *tx);
void RouteApply(AvPort *rx, AvPort *tx, AvPort *color, AvPort *scaler, int type);
int RouteUpdate(AvDevice *device);

// The two-input build's debug console (console.cpp), the driver's per-pass
// hook 2: one character polled, and polled again while paused; the line
// editor's reset and the command it collected. The single-input build has
// none. ConsoleStateReset: the console as at start (pause off, Rx 1).
void ConsoleTask(AvPort *first);
void ConsolePoll(AvPort *first);
int ConsoleExecute(AvPort *first);
void ConsoleReset();
void ConsoleStateReset();

// The list head (null before the first port_add); tests: forgets the list.
AvPort *driver_ports();
void driver_reset();

// Decodes a packet buffer (three header bytes, the checksum, then the data
// bytes) into the port's video or audio record: 0 (AVI, vendor-specific,
// audio infoframe and channel status decoded; types 2-6, 8 and 14 taken and
// ignored), -4 for any other type. The buffer is kPacketBytes long; the
// decode may rewrite data bytes of it (the forwarded packet).
constexpr int kPacketBytes = 32;
int InfoFrameDecode(AvPort *port, int type, uint8_t *packet);
// The picture aspect CEA-861 gives a VIC (0 none, 1 4:3, 2 16:9, 3 64:27,
// 4 256:135).
uint32_t vic_picture_aspect(uint8_t vic);

// The state names the printers print ("" for a value without a name).
const char *plug_rx_state_name(uint8_t s);
const char *rx_state_name(uint8_t s);
const char *plug_tx_state_name(uint8_t s);
