// Execution of the packets the VISCA server receives: one at a time under
// one lock, each call with a reply record of its own handed back by value.
#include "../visca.h"

#include "log.h"
#include "product_config.h"
#include "visca_exec.h"
#include "../visca_server_internal.h"

#include "../../ptz/ptz.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>

namespace {

// What the entries share: the executor (created by each start, kept by a
// stop) and the attribute record of the last start.
std::mutex g_exec_mu;
bool g_have_executor = false;
ViscaExecutor g_executor;

std::mutex g_attr_mu;
PtzAttr g_attr{};

PtzAttr attr_copy() {
    std::lock_guard<std::mutex> lk(g_attr_mu);
    return g_attr;
}

bool debug_on(const PtzAttr &attr) { return attr.product_flag != 0; }

// Writes bytes into a reply buffer.
void put(uint8_t *buf, int32_t *len, std::initializer_list<uint8_t> bytes) {
    int n = 0;
    for (uint8_t b : bytes)
        buf[n++] = b;
    *len = n;
}

uint8_t reply_header(int serial_rules, int address) {
    return serial_rules ? static_cast<uint8_t>(0x80 | ((address << 4) & 0x70)) : 0x90;
}

void not_executable(ViscaReply &r, uint8_t z) {
    r.ready = 1;
    r.msg2Len = 0;
    put(r.msg, &r.msgLen, {z, 0x61, 0x41, 0xFF});
}

// ---- dispatch ---------------------------------------------------------------

using CmdFn = int (*)(ViscaItem *);
using InqFn = int (*)(ViscaItem *, ViscaReply *);

struct Entry {
    int32_t item;
    const char *name;
    CmdFn cmd;
    InqFn inq;
    bool one_space; // the debug line's form
};

const Entry kEntries[] = {
    {F_I_AddressSet, "F_I_AddressSet", Exec_Visca_Item_AddressSet, nullptr, true},
    {F_I_CAM_Power, "F_I_CAM_Power", Exec_Visca_Item_Power, nullptr, false},
    {F_I_CAM_Zoom, "F_I_CAM_Zoom", Exec_Visca_Item_Zoom, nullptr, false},
    {F_I_CAM_Focus, "F_I_CAM_Focus", Exec_Visca_Item_Focus, nullptr, false},
    {F_I_CAM_WB, "F_I_CAM_WB", Exec_Visca_Item_WB, nullptr, false},
    {F_I_CAM_RGain, "F_I_CAM_RGain", Exec_Visca_Item_RGain, nullptr, false},
    {F_I_CAM_BGain, "F_I_CAM_BGain", Exec_Visca_Item_BGain, nullptr, false},
    {F_I_CAM_AE, "F_I_CAM_AE", Exec_Visca_Item_AE, nullptr, false},
    {F_I_CAM_Shutter, "F_I_CAM_Shutter", Exec_Visca_Item_Shutter, nullptr, false},
    {F_I_CAM_Gain, "F_I_CAM_Gain", Exec_Visca_Item_Gain, nullptr, false},
    {F_I_CAM_Bright, "F_I_CAM_Bright", Exec_Visca_Item_Bright, nullptr, false},
    {F_I_CAM_ExpComp, "F_I_CAM_ExpComp", Exec_Visca_Item_ExpComp, nullptr, false},
    {F_I_CAM_BackLight, "F_I_CAM_BackLight", Exec_Visca_Item_BackLight, nullptr, false},
    {F_I_CAM_Aperture, "F_I_CAM_Aperture", Exec_Visca_Item_Aperture, nullptr, false},
    {F_I_CAM_Memory, "F_I_CAM_Memory", Exec_Visca_Item_Memory, nullptr, false},
    {F_I_CAM_LR_Reverse, "F_I_CAM_LR_Reverse", Exec_Visca_Item_LR_Reverse, nullptr, false},
    {F_I_CAM_PictureFlip, "F_I_CAM_PictureFlip", Exec_Visca_Item_PictureFlip, nullptr, false},
    {F_I_CAM_Flip, "F_I_CAM_Flip", Exec_Visca_Item_Flip, nullptr, false},
    {F_I_CAM_ColorSaturation, "F_I_CAM_ColorSaturation", Exec_Visca_Item_ColorSaturation, nullptr, false},
    {F_I_CAM_2D, "F_I_CAM_2D", Exec_Visca_Item_2D, nullptr, false},
    {F_I_CAM_3D, "F_I_CAM_3D", Exec_Visca_Item_3D, nullptr, false},
    {F_I_CAM_Flicker, "F_I_CAM_Flicker", Exec_Visca_Item_Flicker, nullptr, false},
    {F_I_VideoSystem, "F_I_VideoSystem", Exec_Visca_Item_VideoSystem, nullptr, false},
    {F_I_SYS_Menu, "F_I_SYS_Menu", Exec_Visca_Item_Menu, nullptr, false},
    {F_I_IR_Receive, "F_I_IR_Receive", Exec_Visca_Item_IR_Receive, nullptr, false},
    {F_I_Pan_tiltDrive, "F_I_Pan_tiltDrive", Exec_Visca_Item_Pan_tiltDrive, nullptr, false},
    {F_I_TALLY, "F_I_TALLY", Exec_Visca_Item_TALLY, nullptr, true},
    {F_I_CAM_PowerInq, "F_I_CAM_PowerInq", nullptr, Exec_Visca_Item_PowerInq, false},
    {F_I_CAM_ZoomPosInq, "F_I_CAM_ZoomPosInq", nullptr, Exec_Visca_Item_ZoomPosInq, false},
    {F_I_CAM_FocusModeInq, "F_I_CAM_FocusModeInq", nullptr, Exec_Visca_Item_FocusModeInq, false},
    {F_I_CAM_FocusPosInq, "F_I_CAM_FocusPosInq", nullptr, Exec_Visca_Item_FocusPosInq, false},
    {F_I_CAM_WBModeInq, "F_I_CAM_WBModeInq", nullptr, Exec_Visca_Item_WBModeInq, false},
    {F_I_CAM_RGainInq, "F_I_CAM_RGainInq", nullptr, Exec_Visca_Item_RGainInq, false},
    {F_I_CAM_BGainInq, "F_I_CAM_BGainInq", nullptr, Exec_Visca_Item_BGainInq, false},
    {F_I_CAM_AEModeInq, "F_I_CAM_AEModeInq", nullptr, Exec_Visca_Item_AEModeInq, false},
    {F_I_CAM_ShutterPosInq, "F_I_CAM_ShutterPosInq", nullptr, Exec_Visca_Item_ShutterPosInq, false},
    {F_I_CAM_IrisPosInq, "F_I_CAM_IrisPosInq", nullptr, Exec_Visca_Item_IrisPosInq, false},
    {F_I_CAM_GainPosiInq, "F_I_CAM_GainPosiInq", nullptr, Exec_Visca_Item_GainPosiInq, false},
    {F_I_CAM_BrightPosiInq, "F_I_CAM_BrightPosiInq", nullptr, Exec_Visca_Item_BrightPosiInq, false},
    {F_I_CAM_ExpCompModeInq, "F_I_CAM_ExpCompModeInq", nullptr, Exec_Visca_Item_ExpCompModeInq, false},
    {F_I_CAM_ExpCompPosInq, "F_I_CAM_ExpCompPosInq", nullptr, Exec_Visca_Item_ExpCompPosInq, false},
    {F_I_CAM_ApertureInq, "F_I_CAM_ApertureInq", nullptr, Exec_Visca_Item_ApertureInq, false},
    {F_I_CAM_MemoryInq, "F_I_CAM_MemoryInq", nullptr, Exec_Visca_Item_MemoryInq, false},
    {F_I_SYS_MenuModeInq, "F_I_SYS_MenuModeInq", nullptr, Exec_Visca_Item_MenuModeInq, false},
    {F_I_CAM_LR_ReverseInq, "F_I_CAM_LR_ReverseInq", nullptr, Exec_Visca_Item_LR_ReverseInq, false},
    {F_I_CAM_PictureFlipInq, "F_I_CAM_PictureFlipInq", nullptr, Exec_Visca_Item_PictureFlipInq, false},
    {F_I_CAM_IDInq, "F_I_CAM_IDInq", nullptr, Exec_Visca_Item_IDInq, false},
    {F_I_VideoSystemInq, "F_I_VideoSystemInq", nullptr, Exec_Visca_Item_VideoSystemInq, false},
    {F_I_IR_TransferInq, "F_I_IR_TransferInq", nullptr, Exec_Visca_Item_IDInq, false},
    {F_I_IR_ReceiveInq, "F_I_IR_ReceiveInq", nullptr, Exec_Visca_Item_IR_ReceiveInq, false},
    {F_I_Pan_tiltPosInq, "F_I_Pan_tiltPosInq", nullptr, Exec_Visca_Item_Pan_tiltPosInq, false},
    {F_I_Pan_BackLightInq, "F_I_Pan_BackLightInq", nullptr, Exec_Visca_Item_Pan_BackLightInq, true},
    {F_I_TALLYInq, "F_I_TALLYInq", nullptr, Exec_Visca_Item_TALLYInq, true},
};

void debug_branch(const PtzAttr &attr, const char *name, bool one_space) {
    if (!debug_on(attr))
        return;
    if (std::strcmp(name, "F_I_CAM_Power") == 0)
        LOGD("Exec_Visca_Item  F_I_CAM_Power\n");
    else
        LOGD(one_space ? "Exec_Visca_Fun %s\n" : "Exec_Visca_Fun  %s\n", name);
}

int exec_block_inq(ViscaItem *item, ViscaReply *reply) {
    static const char *const kNames[] = {"F_T_Block_LensInq", "F_T_Block_CameraInq",
                                         "F_T_Block_OtherInq", "F_T_Block_OtherEnlargement1Inq",
                                         "F_T_Block_OtherEnlargement2Inq", "F_T_Block_OtherEnlargement3Inq"};
    const int t = item->functionType;
    if (t >= F_T_Block_LensInq && t <= F_T_Block_OtherEnlargement3Inq)
        LOGE("run %s \n", kNames[t - F_T_Block_LensInq]);
    static const uint8_t kBlock[] = {0x90, 0x50, 0x09, 0x0E, 0x09, 0x0E, 0x00, 0x06,
                                     0x00, 0x01, 0x05, 0x0C, 0x00, 0x07, 0x07, 0xFF};
    std::memcpy(reply->msg, kBlock, sizeof kBlock);
    reply->msgLen = sizeof kBlock;
    reply->ready = 1;
    return 2;
}

} // namespace

// ---- the attribute record for the rest of the subsystem -----------------------

PtzAttr visca_server_attr() { return attr_copy(); }

void visca_server_install(const PtzAttr &attr, int address, int serial_mode) {
    {
        std::lock_guard<std::mutex> lk(g_attr_mu);
        g_attr = attr;
    }
    std::lock_guard<std::mutex> lk(g_exec_mu);
    g_executor = ViscaExecutor(address, static_cast<uint8_t>(serial_mode));
    g_have_executor = true;
}

void visca_server_set_address(int address) {
    std::lock_guard<std::mutex> lk(g_exec_mu);
    if (g_have_executor)
        g_executor.set_address(address);
}

// ---- settings the listeners do not need ------------------------------------

void ViscaServer_Set_Camera_Flag(ViscaServer *server, int flag) {
    if (server)
        server->cameraFlag = static_cast<uint8_t>(flag);
}

void ViscaServer_Set_Tcp_Port(ViscaServer *server, int port) {
    if (server)
        server->tcpPort = port;
}

void ViscaServer_Set_Udp_Port(ViscaServer *server, int port) {
    if (server)
        server->udpPort = port;
}

int ViscaServer_Set_Addr(ViscaServer *server, int address) {
    const int kept = (address >= 0 && address <= 7) ? address : 1;
    if (server)
        server->address = kept;
    visca_server_set_address(kept);
    return kept;
}

// ---- execution ----------------------------------------------------------------------

int Exec_Visca_Item(ViscaItem *item, ViscaReply *reply) {
    if (item->functionItem == 0)
        return -1;
    const PtzAttr &attr = *item->attr;
    if (is_box_product(attr.product_id)) {
        PtzForwardCmd fwd;
        fwd.type = 1;
        fwd.item = item;
        fwd.body = Json::object();
        PTZControl_Forward(fwd);
        return 0;
    }
    const int32_t fi = item->functionItem;
    if (fi == F_I_IF_Clear || fi == F_I_CommandCancel) {
        debug_branch(attr, fi == F_I_IF_Clear ? "F_I_IF_Clear" : "F_I_CommandCancel", true);
        return 1;
    }
    if (fi == F_I_Pan_tiltMaxSpeedInq) {
        debug_branch(attr, "F_I_Pan_tiltMaxSpeedInq", false);
        if (item->functionType != 137)
            return -1;
        reply->ready = 1;
        put(reply->msg, &reply->msgLen, {0x90, 0x50, 0x0A, 0x0A, 0xFF});
        return 2;
    }
    if (fi == F_I_BlockInq) {
        debug_branch(attr, "F_I_BlockInq", true);
        return exec_block_inq(item, reply);
    }
    for (const Entry &e : kEntries) {
        if (e.item != fi)
            continue;
        debug_branch(attr, e.name, e.one_space);
        return e.cmd != nullptr ? e.cmd(item) : e.inq(item, reply);
    }
    return -1;
}

int Exec_Visca_CMD(const uint8_t *bytes, int count, ViscaReply *reply) {
    PtzAttr attr = attr_copy();
    if (debug_on(attr)) {
        LOGD("Exec_Visca_CMD Exec_Visca_CMD Exec_Visca_CMD \n");
        for (int i = 0; i < count; ++i)
            std::printf("0x%x,", bytes[i]);
        std::printf("\n");
    }
    ViscaItem item;
    item.attr = &attr;
    const int r = visca_parse_packet(&g_executor, bytes, count, &item);
    reply->ready = r == 2 ? 0 : 1;
    if (debug_on(attr)) {
        LOGD("Exec_Visca_CMD vpr.functionType=%d \n", item.functionType);
        LOGD("Exec_Visca_CMD vpr.functionItem=%d \n", item.functionItem);
        LOGD("Exec_Visca_CMD vpr.viscaType=%d \n", item.viscaType);
    }
    if (item.functionItem != 0 && item.functionType != 0 && item.viscaType != 0)
        return Exec_Visca_Item(&item, reply);
    return -1;
}

namespace {

// Runs one packet; an exception counts as a failure.
int run_guarded(const uint8_t *bytes, int count, ViscaReply &r) {
    try {
        return Exec_Visca_CMD(bytes, count, &r);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unknown error\n");
    }
    return -1;
}

} // namespace

ViscaReply visca_exec_packet(int serial_rules, const uint8_t *bytes, int count) {
    ViscaReply r;
    if (bytes == nullptr || count < 1)
        return r;
    std::lock_guard<std::mutex> lk(g_exec_mu);
    g_executor.serialMode = serial_rules ? 1 : 0;
    const int result = run_guarded(bytes, count, r);
    const uint8_t z = reply_header(serial_rules, g_executor.address);
    if (result == 1 && r.ready == 1) {
        put(r.msg, &r.msgLen, {z, 0x41, 0xFF});
        put(r.msg2, &r.msg2Len, {z, 0x51, 0xFF});
    } else if (result == 1) {
        r.ready = 0;
        r.msgLen = 0;
        r.msg2Len = 0;
    } else if (result == 2 && r.ready == 1 && r.msgLen > 0) {
        r.msg[0] = z;
        r.msg2Len = 0;
    } else {
        not_executable(r, z);
    }
    return r;
}

ViscaReply visca_exec_serial_packet(const uint8_t *frame, int count) { return visca_exec_packet(1, frame, count); }

ViscaReply visca_exec_ip_packet_impl(int serial_rules, const uint8_t *datagram, int count) {
    ViscaReply r;
    if (datagram == nullptr || count < 1)
        return r;
    if (datagram[0] == VISCA_IP_CONTROL_BYTE) {
        r.ready = 1;
        put(r.msg, &r.msgLen, {0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01});
        return r;
    }
    // A command needs the header and at least one byte of VISCA after it.
    if (count < VISCA_IP_HEADER_LEN + 1)
        return r;
    std::lock_guard<std::mutex> lk(g_exec_mu);
    g_executor.serialMode = serial_rules ? 1 : 0;
    const uint8_t *s = datagram + 4;
    std::memcpy(r.seq, s, 4);
    r.seqLen = 4;
    const int result = run_guarded(datagram + VISCA_IP_HEADER_LEN, count - VISCA_IP_HEADER_LEN, r);
    if (result == 1 && r.ready == 1) {
        put(r.msg, &r.msgLen, {0x01, 0x11, 0x00, 0x03, s[0], s[1], s[2], s[3], 0x90, 0x41, 0xFF});
        put(r.msg2, &r.msg2Len, {0x01, 0x11, 0x00, 0x03, s[0], s[1], s[2], s[3], 0x90, 0x51, 0xFF});
    } else if (result == 2 && r.ready == 1 && r.msgLen > 0 &&
               r.msgLen + VISCA_IP_HEADER_LEN <= VISCA_REPLY_MAX) {
        uint8_t body[VISCA_REPLY_MAX];
        const int n = r.msgLen;
        std::memcpy(body, r.msg, n);
        body[0] = 0x90;
        const uint8_t head[] = {0x01, 0x11, 0x00, static_cast<uint8_t>(n), s[0], s[1], s[2], s[3]};
        std::memcpy(r.msg, head, sizeof head);
        std::memcpy(r.msg + sizeof head, body, n);
        r.msgLen = n + VISCA_IP_HEADER_LEN;
        r.msg2Len = 0;
    } else {
        r.ready = 1;
        r.msg2Len = 0;
        put(r.msg, &r.msgLen, {0x01, 0x11, 0x00, 0x04, s[0], s[1], s[2], s[3], 0x90, 0x61, 0x41, 0xFF});
    }
    return r;
}

ViscaReply visca_exec_ip_packet(const uint8_t *frame, int count) { return visca_exec_ip_packet_impl(1, frame, count); }
