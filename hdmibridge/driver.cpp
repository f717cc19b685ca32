// The repeater driver's object model and scheduler pass (see driver.h).
// The port machines run inside the per-type steps; a step whose machine
// this build does not drive yet leaves its states where the set-up put them.
#include "driver.h"

#include "bsp.h"
#include "gsv2k2.h"
#ifdef HDMIBRIDGE_A
#include "gsv2k1.h"
#endif

#include <cstring>

namespace {

// Intrusive list of the ports, linked through AvPort::next in the order port_add received them.
// The driver stores pointers, so each port object has to outlive its stay in the list.
AvPort *g_head = nullptr;
AvPort *g_tail = nullptr;
DriverHook g_hook1 = nullptr, g_hook2 = nullptr, g_hook3 = nullptr;
void (*g_scaler_routine)(AvPort *) = nullptr;
void (*g_color_routine)(AvPort *) = nullptr;

// Raises the update byte just when the value really differs, so repeating a pass with unchanged
// input leaves it alone. Nothing here lowers the byte again.
template <typename T> void set_field(T &field, T value, uint8_t *update) {
    if (field != value) {
        field = value;
        *update = 3;
    }
}

// Pool memory is handed out as raw storage: no constructor runs on it. The pointer starts null, so
// a StaticAlloc that leaves it unset yields a null record.
template <typename T> T *take() {
    void *p = nullptr;
    StaticAlloc(sizeof(T), &p);
    return static_cast<T *>(p);
}
uint8_t *cell() { return take<uint8_t>(); }

// Clears every record and tree pointer, so that a record the type does not take stays null and can
// be tested for. It has to run before take_records, whose pointers it would otherwise wipe.
void port_init(AvPort *p) {
    p->portInfo = nullptr;
    // 255 stands for no core assigned; rx_step turns it into rxLink->disabled.
    p->hwIndex = 255;
    std::memset(p->resource, 255, sizeof p->resource);
    p->plugRxState = p->spare1 = p->rxState = p->spare2 = p->hdcpState = p->spare3 = p->plugTxState = nullptr;
    p->spare4[0] = p->spare4[1] = p->spare4[2] = nullptr;
    p->rxLink = nullptr;
    p->txLink = nullptr;
    p->rxHdcp = nullptr;
    p->txHdcp = nullptr;
    p->video = nullptr;
    p->audio = nullptr;
    p->scaler = nullptr;
    p->color = nullptr;
    p->generator = nullptr;
    p->sourceLink = p->hdcpChain = nullptr;
    p->videoParent = p->videoNext = p->videoChild = nullptr;
    p->audioParent = p->audioNext = p->audioChild = nullptr;
}

// The records of each type, in the order the type table takes them.
void take_records(AvPort *p) {
    // portInfo is two bytes, taken as one uint16_t although the field points to bytes.
    auto info = [&] { p->portInfo = reinterpret_cast<uint8_t *>(take<uint16_t>()); };
    switch (p->type) {
    case 0:
        info();
        // The comma operator evaluates left to right, so the records come from the pool in exactly
        // the written order.
        p->plugRxState = cell(), p->spare1 = cell(), p->rxState = cell(), p->spare2 = cell();
        p->hdcpState = cell(), p->spare3 = cell();
        p->rxLink = take<RxLink>(), p->rxHdcp = take<RxHdcp>(), p->video = take<PortVideo>();
        p->audio = take<PortAudio>();
        break;
    case 1:
        info();
        p->plugRxState = cell(), p->spare1 = cell(), p->rxState = cell(), p->spare2 = cell();
        p->rxLink = take<RxLink>(), p->video = take<PortVideo>();
        break;
    case 2:
        info();
        p->rxState = cell(), p->spare2 = cell();
        p->rxLink = take<RxLink>(), p->video = take<PortVideo>(), p->audio = take<PortAudio>();
        break;
    case 3:
        info();
        p->rxState = cell(), p->spare2 = cell();
        p->rxLink = take<RxLink>(), p->video = take<PortVideo>();
        break;
    case 4:
    case kPortAudioOut:
        info();
        p->audio = take<PortAudio>();
        break;
    case 5:
        info();
        p->plugTxState = cell(), p->spare4[0] = cell(), p->spare4[1] = cell(), p->spare4[2] = cell();
        p->hdcpState = cell(), p->spare3 = cell();
        p->txLink = take<TxLink>(), p->txHdcp = take<TxHdcp>(), p->video = take<PortVideo>();
        p->audio = take<PortAudio>();
        break;
    case 6:
        info();
        p->plugTxState = cell(), p->spare4[0] = cell(), p->spare4[1] = cell(), p->spare4[2] = cell();
        p->txLink = take<TxLink>(), p->video = take<PortVideo>(), p->audio = take<PortAudio>();
        break;
    case 7:
        // This type gets no plugTxState cell, so ports_set_default_states and driver_update must
        // keep passing it by; the same holds for the last case below.
        info();
        p->spare4[0] = cell(), p->spare4[1] = cell();
        p->txLink = take<TxLink>(), p->video = take<PortVideo>(), p->audio = take<PortAudio>();
        break;
    case 8:
        info();
        p->scaler = take<ScalerSettings>();
        break;
    case 9:
        info();
        p->color = take<ColorSettings>();
        break;
#ifdef HDMIBRIDGE_A
    case kPortGenerator:
        info();
        p->rxLink = take<RxLink>(), p->video = take<PortVideo>(), p->generator = take<GeneratorSettings>();
        break;
    case 13:
#else
    case 11:
#endif
        info();
        p->spare4[0] = cell(), p->spare4[1] = cell();
        p->txLink = take<TxLink>(), p->video = take<PortVideo>();
        break;
    default:
        break; // the two-input build's 10, the single-input build's 11 and 12: nothing
    }
}

// Asked about the upstream end of a link: port_connect makes no video link below a port whose type
// fails this test, for example type 4.
bool carries_video(uint32_t t) {
    return kSingleInputChip ? t <= 3 || (t >= 5 && t <= 10) || t == 13 : t <= 3 || (t >= 5 && t <= 11);
}
bool carries_audio(uint32_t t) { return t == 0 || t == 2 || t == 4 || t == 5 || t == 7 || t == kPortAudioOut; }

// States count from 1, so state s is entry s - 1. State 0 and values past the table give an empty
// string, which print_state takes as nothing to print.
const char *name_of(const char *const *names, int count, uint8_t s) { return s >= 1 && s <= count ? names[s - 1] : ""; }

void print_state(AvPort *p, uint8_t old, uint8_t now, const char *name) {
    if (now != old && *name)
        DrvPrintf("Port%d: %s", p->index, name);
}

// The Rx and Tx steps: each machine's step sits between the remembered
// state and its printer.
void rx_step(AvPort *p) {
    // Remembered before any step runs, so the events and the printer below compare against the
    // state this pass began with.
    const uint8_t plug = *p->plugRxState;
    p->rxLink->disabled = p->hwIndex == 255 ? 1 : 0;
    // The chip routine is chosen by the state before PlugRxStep moves it. PlugRxDefault,
    // PlugRxInfoUpdate and PlugRxReadTiming do without it.
    switch (*p->plugRxState) {
    case PlugRxDetect: case PlugRxInputLock: case PlugRxPlugged:
    case PlugRxPullDownHpd: case PlugRxReset: case PlugRxStable:
        CHIP_ROUTINE(RxRoutine)(p);
        break;
    default:
        break;
    }
    PlugRxStep(p);
    const uint8_t now = *p->plugRxState;
    // These events fire on entry to a state, not on each pass spent in it. Event 8 also needs
    // fiveVolt to be zero, so a pull-down with the 5 V still present raises nothing.
    if (now != plug) {
        if (now == PlugRxInputLock)
            DrvEventHook(p, 9);
        else if (now == PlugRxPullDownHpd && !p->rxLink->fiveVolt)
            DrvEventHook(p, 8);
    }
    print_state(p, plug, now, plug_rx_state_name(now));
    // Read after PlugRxStep, so a change that step makes to this cell is not printed; the line
    // below reports what RxStep itself changes.
    const uint8_t rx = *p->rxState;
    RxStep(p);
    print_state(p, rx, *p->rxState, rx_state_name(*p->rxState));
    // The Rx's Hdcp cell has no machine: it stays 0 and its printer is silent.
    RxHdcpStep(p);
}

// Steps one Tx port. Type 6 comes with print false and changes state silently.
void tx_step(AvPort *p, bool print) {
    const uint8_t plug = *p->plugTxState;
    // The range test relies on the enum order: it covers 3 (PlugTxEdid) to 12
    // (PlugTxVideoUnlocked) and leaves out the unset state and the two default ones. A state
    // inserted in the enum can shift what it covers.
    if (plug >= PlugTxEdid && plug <= PlugTxVideoUnlocked) {
        CHIP_ROUTINE(TxRoutine)(p);
        if (plug == PlugTxEnableTxCore)
            DrvEventHook(p, 6);
        // Unlike the Rx events, 6 and 7 follow the state itself and repeat on each pass that
        // begins in it. lockCount is read after TxRoutine has run.
        if (plug == PlugTxTransmitVideo && p->txLink->lockCount == 0)
            DrvEventHook(p, 7);
    }
    PlugTxStep(p);
    if (print)
        print_state(p, plug, *p->plugTxState, plug_tx_state_name(*p->plugTxState));
}

// Leaves below `port` in one tree, the links given by member pointers.
int next_leaf(AvPort *port, AvPort *current, AvPort **next, AvPort *AvPort::*child, AvPort *AvPort::*sibling,
              AvPort *AvPort::*parent) {
    // Follows first children down to a port that has none; a port without children is its own
    // first leaf.
    auto first_leaf = [&](AvPort *p) {
        while (p->*child)
            p = p->*child;
        return p;
    };
    // A null current starts the walk. If the port has no child the result is -3 and *next keeps
    // its old value.
    if (!current) {
        if (!(port->*child))
            return -3;
        *next = first_leaf(port->*child);
        return 0;
    }
    // Climbs until a level has a further sibling. Stopping at `port` keeps the walk out of that
    // port's own siblings. With children A (holding leaf A1) and B, successive calls give A1, B,
    // then -3.
    for (AvPort *p = current; p && p != port; p = p->*parent) {
        if (p->*sibling) {
            *next = first_leaf(p->*sibling);
            return 0;
        }
    }
    return -3;
}

// Takes a port out of one tree while its own children stay attached to it. Links point forward
// only, so whatever points at the port has to be searched for.
void unlink(AvPort *port, AvPort *AvPort::*child, AvPort *AvPort::*sibling, AvPort *AvPort::*parent) {
    auto replace = [&](AvPort *q) {
        if (q->*child == port)
            q->*child = port->*sibling;
        if (q->*sibling == port)
            q->*sibling = port->*sibling;
    };
    // The ancestors cover the parent's child pointer. A previous sibling is no ancestor and is
    // found just by the scan of device->ports below, so that pointer must lead to the list holding
    // the siblings.
    for (AvPort *a = port->*parent; a; a = a->*parent)
        replace(a);
    if (port->device)
        for (AvPort *q = port->device->ports; q; q = q->next)
            if (q->device && q->device->deviceIndex == port->device->deviceIndex)
                replace(q);
    // Cleared last, because replace() reads the port's sibling link to close the gap.
    port->*parent = nullptr;
    port->*sibling = nullptr;
}

} // namespace

const char *plug_rx_state_name(uint8_t s) {
    // Entries must follow the enum's order, and the count passed to name_of must match the table's
    // length.
    static const char *const n[] = {"PlugRxDefault",     "PlugRxDetect",     "PlugRxInfoUpdate",
                                    "PlugRxInputLock",   "PlugRxPlugged",    "PlugRxPullDownHpd",
                                    "PlugRxReadTiming",  "PlugRxReset",      "PlugRxStable"};
    return name_of(n, 9, s);
}
const char *rx_state_name(uint8_t s) {
    static const char *const n[] = {"RxDefault", "RxDetect", "RxFreerun", "RxReceiving", "RxReset"};
    return name_of(n, 5, s);
}
const char *plug_tx_state_name(uint8_t s) {
    static const char *const n[] = {"PlugTxDefault",     "PlugTxDefaultEdid", "PlugTxEdid",         "PlugTxEdidError",
                                    "PlugTxEdidManage",  "PlugTxEnableTxCore", "PlugTxHdcp",        "PlugTxHpdAntiDither",
                                    "PlugTxReset",       "PlugTxStable",      "PlugTxTransmitVideo", "PlugTxVideoUnlocked"};
    return name_of(n, 12, s);
}

// A null hook switches that slot off, since driver_update tests each pointer before the call.
int driver_set_hooks(DriverHook hook1, DriverHook hook2, DriverHook hook3) {
    g_hook1 = hook1;
    g_hook2 = hook2;
    g_hook3 = hook3;
    return 0;
}

int device_init(AvDevice *device, uint32_t chipCount, uint32_t deviceIndex, uint32_t *baseAddress, AvPort *ports,
                uint32_t reserved) {
    device->chipCount = chipCount;
    device->deviceIndex = deviceIndex;
    device->baseAddress = baseAddress;
    device->ports = ports;
    device->reserved = reserved;
    return 0;
}

int port_add(AvDevice *device, AvPort *port, uint16_t index, uint32_t type) {
    port->device = device;
    port->type = type;
    port->index = index;
    if (!g_head)
        g_head = port;
    // type is already stored at this point, because take_records switches on it. Adding a port
    // again takes a fresh set of records from the pool.
    port_init(port);
    take_records(port);
    // The test against g_tail keeps a port added twice in a row from linking to itself.
    if (g_tail && g_tail != port)
        g_tail->next = port;
    g_tail = port;
    port->next = nullptr;
    return 0;
}

int device_connect(AvDevice *device) { return CHIP_ROUTINE(DeviceInit)(device); }

// Needs the ports added first, because it writes through the state cells port_add took. Types
// other than 0 to 3, 5 and 6 are left alone, and an Rx keeps its hwIndex here.
int ports_set_default_states() {
    for (AvPort *p = g_head; p; p = p->next) {
        if (p->type <= 1) {
            *p->plugRxState = PlugRxDefault;
            *p->rxState = RxDefault;
        } else if (p->type <= 3) {
            *p->rxState = RxDefault;
        } else if (p->type == 5 || p->type == 6) {
            *p->plugTxState = PlugTxDefault;
            // Each output its own core; the single-input chip's share core 0.
            p->hwIndex = kSingleInputChip || p->index == 4 ? 0 : 1;
        }
    }
    return 0;
}

// Mode 0 links video, 1 links audio and 2 links both. A link whose upstream type cannot carry the
// signal is skipped without an error, and the result is still 0.
int port_connect(AvPort *up, AvPort *down, int mode) {
    if ((mode == 0 || mode == 2) && carries_video(up->type)) {
        // Unlinking first keeps a port under one parent at most and clears its old sibling link,
        // so a port can be moved by connecting it elsewhere.
        port_unlink_video(down);
        if (up->videoChild && up->videoChild != down)
            down->videoNext = up->videoChild;
        // The new port becomes the first child: connecting A and then B leaves B first with A as
        // its sibling, and the tree walks visit B before A.
        up->videoChild = down;
        down->videoParent = up;
        if (down->type == kPortHdmiTx && down->video)
            down->video->packetMask = 0;
    }
    if ((mode == 1 || mode == 2) && carries_audio(up->type)) {
        port_unlink_audio(down);
        if (up->audioChild && up->audioChild != down)
            down->audioNext = up->audioChild;
        up->audioChild = down;
        down->audioParent = up;
        if (down->type == kPortHdmiTx && down->audio)
            down->audio->flags = 0;
    }
    // Called even when neither tree gained a link, and its result is dropped.
    Gsv2k2RouteSetup(up, down, mode);
    return 0;
}

int driver_update() {
    // The hooks sit inside the port loop: with three ports each hook runs three times per call, in
    // the order 2, 1, 3, and receives the list head, not the port about to be stepped. A hook has
    // to tolerate that.
    for (AvPort *p = g_head; p; p = p->next) {
        if (g_hook2)
            g_hook2(g_head);
        if (g_hook1)
            g_hook1(g_head);
        if (g_hook3)
            g_hook3(g_head);
        switch (p->type) {
        case 0:
        case 1:
            rx_step(p);
            break;
        case 5:
            tx_step(p, true);
            break;
        case 8:
            port_scaler_step(p);
            break;
        case 9:
            port_color_step(p);
            break;
        case 6:
            tx_step(p, false);
            break;
#ifdef HDMIBRIDGE_A
        case kPortAudioIn:
            Gsv2k1AudioInRoutine(p);
            break;
        case kPortGenerator:
            // A generator that feeds nothing is left alone.
            if (p->videoChild)
                Gsv2k1GeneratorRoutine(p);
            break;
#endif
        case kPortAudioOut:
            CHIP_ROUTINE(AudioOutRoutine)(p);
            break;
        default:
            break;
        }
    }
    return 0;
}

// A sink here is simply a port without a video child, whatever its type, so callers check the type
// themselves. Pass the last result as current to go on.
int port_next_video_sink(AvPort *port, AvPort *current, AvPort **next) {
    return next_leaf(port, current, next, &AvPort::videoChild, &AvPort::videoNext, &AvPort::videoParent);
}
int port_next_audio_sink(AvPort *port, AvPort *current, AvPort **next) {
    return next_leaf(port, current, next, &AvPort::audioChild, &AvPort::audioNext, &AvPort::audioParent);
}

int port_walk_video_tree(AvPort *port, AvPort *current, AvPort **next) {
    // Depth-first pre-order: a port's first child, else its next sibling,
    // else the next sibling of the nearest ancestor below `port` that has one.
    AvPort *p = current ? current : port;
    if (p->videoChild) {
        *next = p->videoChild;
        return 0;
    }
    // Without a current port the start itself has no child, so there is nothing to visit.
    if (!current)
        return -3;
    for (; p && p != port; p = p->videoParent)
        if (p->videoNext) {
            *next = p->videoNext;
            return 0;
        }
    return -3;
}

// Either pointer may be null; the steps then update their settings and stop there.
void driver_set_converter_routines(void (*scaler)(AvPort *), void (*color)(AvPort *)) {
    g_scaler_routine = scaler;
    g_color_routine = color;
}

void port_scaler_step(AvPort *port) {
    AvPort *up = port->videoParent;
    if (!up || !port->scaler)
        return;
    ScalerSettings *s = port->scaler;
    // With nothing downstream the input is forgotten by plain assignment, so going idle does not
    // raise update. Once a child is back, an input colour space other than 15 differs again and
    // raises it.
    if (!port->videoChild) {
        s->inVic = 0;
        s->inColorSpace = 15;
    } else if ((up->type == kPortHdmiRx || up->type == 10) && up->video) {
        // The input format is copied from an Rx or type 10 port directly above. Below another
        // converter the earlier settings stand.
        set_field(s->inVic, up->video->vic, &s->update);
        set_field(s->inColorSpace, up->video->colorSpace, &s->update);
    }
    // Also reached in the idle case, so the routine must cope with a port that has no child.
    if (g_scaler_routine)
        g_scaler_routine(port);
}

void port_color_step(AvPort *port) {
    AvPort *up = port->videoParent;
    if (!up || !port->color)
        return;
    ColorSettings *c = port->color;
    if (!port->videoChild) {
        c->inVic = 0;
        c->inColorSpace = 15;
        c->outColorSpace = 15;
        c->inColorimetry = 255;
        c->outColorimetry = 255;
    } else if ((up->type == kPortHdmiRx || up->type == 10) && up->video) {
        const PortVideo *v = up->video;
        set_field(c->inVic, v->vic, &c->update);
        // On the single-input chip a generator counts as colour space 0, whatever its video record
        // holds.
        set_field(c->inColorSpace, kSingleInputChip && up->type == kPortGenerator ? 0u : v->colorSpace, &c->update);
        set_field(c->inColorimetry, v->colorimetry, &c->update);
        // The output is the opposite form: 4:2:0 input (3) goes out as 4:4:4 (2), and other input
        // goes out as 4:2:0.
        set_field(c->outColorSpace, v->colorSpace == 3 ? 2u : 3u, &c->update);
        // Capabilities shared by the connected sinks. Starting from all ones means that with no Tx
        // leaf in hpdState 5 both bits tested below read as set, which gives 2 + 0x40 = 0x42.
        uint32_t mask = 0xFFFFFFFFu;
        AvPort *leaf = nullptr, *next = nullptr;
        while (port_next_video_sink(port, leaf, &next) == 0) {
            if ((next->type == kPortHdmiTx || next->type == 6) && next->txLink && next->txLink->hpdState == 5)
                mask &= next->txLink->sinkCaps;
            leaf = next;
            next = nullptr;
        }
        uint32_t out;
        // The input's own colorimetry is kept when packetMask has 0x2000 and the input is not RGB;
        // otherwise it is derived from the shared sink bits.
        if ((v->packetMask & 0x2000) && v->colorSpace != 0)
            out = v->colorimetry;
        else
            out = ((mask >> 18) & 1 ? 2u : 1u) + ((mask >> 21) & 1 ? 0x40u : 0u);
        set_field(c->outColorimetry, out, &c->update);
    }
    if (g_color_routine)
        g_color_routine(port);
}

// Rewrites the forwarded AVI fields that converters above the Tx change, and mirrors them into the
// Tx's video record. Other packet types pass untouched.
void tx_avi_converter_adjust(AvPort *tx, int type, uint8_t *packet) {
    if (type != 0 || !tx->video)
        return;
    bool vic_taken = false;
    // Goes upstream from the Tx and ends at the first port that is no converter. The converter
    // nearest the Tx is met first, and vic_taken lets its VIC win.
    for (AvPort *p = tx->videoParent; p && (p->type == kPortScaler || p->type == kPortColor); p = p->videoParent) {
        if (p->type == kPortColor && p->color) {
            // Brings the settings up to date before they are read; this also runs the installed
            // colour routine.
            port_color_step(p);
            const ColorSettings *c = p->color;
            if (!vic_taken && c->inVic != 0) {
                packet[7] = c->inVic;
                tx->video->vic = c->inVic;
                vic_taken = true;
            }
            // outColorimetry packs three AVI fields: bits 0-1 go to the top of byte 5, bits 2-4 to
            // bits 4-6 of byte 6, and bits 6-7 to bits 2-3 of byte 6. So 0x42 sets 2 in byte 5 and
            // adds 0x04 to byte 6. The masks keep the neighbouring fields.
            const uint32_t oc = c->outColorimetry;
            packet[4] = uint8_t((packet[4] & 0x1F) | ((c->outColorSpace & 7) << 5));
            packet[5] = uint8_t((packet[5] & 0x3F) | ((oc & 3) << 6));
            packet[6] = uint8_t((packet[6] & 0x83) | (((oc >> 2) & 7) << 4) | (((oc >> 6) & 3) << 2));
            tx->video->colorSpace = c->outColorSpace;
            tx->video->colorimetry = oc;
        } else if (p->type == kPortScaler && p->scaler) {
            port_scaler_step(p);
            const ScalerSettings *s = p->scaler;
            // A VIC already taken nearer the Tx also skips this scaler's colour space change
            // below.
            if (vic_taken)
                continue;
            if (s->outVic != 0) {
                packet[7] = s->outVic;
                tx->video->vic = s->outVic;
                vic_taken = true;
                // The single-input chip's scaler sends 480p and 576p without
                // pixel repetition.
                if (kSingleInputChip && (s->outVic == 2 || s->outVic == 17))
                    packet[8] = uint8_t(packet[8] & 0xF0);
            }
            // A scaler fed 4:2:0 is announced as 4:4:4: Y is set to 2 in byte 4.
            if (s->inColorSpace == 3) {
                tx->video->colorSpace = 2;
                packet[4] = uint8_t((packet[4] & 0x1F) | (2 << 5));
            }
        }
    }
}

// A port without a parent gives -3 and leaves *out alone, so a port is not reported as its own
// root.
int port_video_root(AvPort *port, AvPort **out) {
    if (!port->videoParent)
        return -3;
    AvPort *p = port;
    while (p->videoParent)
        p = p->videoParent;
    *out = p;
    return 0;
}

void port_unlink_video(AvPort *port) { unlink(port, &AvPort::videoChild, &AvPort::videoNext, &AvPort::videoParent); }
void port_unlink_audio(AvPort *port) { unlink(port, &AvPort::audioChild, &AvPort::audioNext, &AvPort::audioParent); }

AvPort *driver_ports() { return g_head; }
// Drops the list, the hooks and the converter routines. The ports' own fields, their tree links
// included, stay as they are.
void driver_reset() {
    g_head = g_tail = nullptr;
    g_hook1 = g_hook2 = g_hook3 = nullptr;
    g_scaler_routine = g_color_routine = nullptr;
}
