#include "global_params.h"

#include "log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

enum class Kind { Reserved, Plain, Text, Activity };

// Where a member lives in the block. A member that the modules see as
// several flat fields (the tally block, the record state, ...) spans from
// its first field to the end of its last one.
struct MemberSpan {
    size_t offset;
    size_t size;
    Kind kind;
};

#define GP_FIELD(f) MemberSpan{offsetof(GlobalParams, f), sizeof(GlobalParams::f), Kind::Plain}
#define GP_RESERVED(f) MemberSpan{offsetof(GlobalParams, f), sizeof(GlobalParams::f), Kind::Reserved}
#define GP_TEXT(f) MemberSpan{offsetof(GlobalParams, f), sizeof(GlobalParams::f), Kind::Text}
#define GP_RANGE(first, last)                                                                        \
    MemberSpan{offsetof(GlobalParams, first),                                                        \
               offsetof(GlobalParams, last) + sizeof(GlobalParams::last) - offsetof(GlobalParams, first), \
               Kind::Plain}

const MemberSpan kMembers[GP_MEMBER_COUNT] = {
    {0, 0, Kind::Reserved}, // 0: whole block, handled apart
    {0, 0, Kind::Reserved}, // 1: clear, handled apart
    GP_FIELD(product_id),
    GP_FIELD(work_mode),
    GP_RESERVED(reserved_4),
    GP_RESERVED(reserved_5),
    GP_FIELD(lan_state),
    GP_FIELD(wifi_switch),
    GP_FIELD(ap_switch),
    GP_FIELD(lan_ip_dhcp_switch),
    GP_TEXT(main_ip),
    GP_FIELD(ndi_on),
    GP_FIELD(rtmp_push_on),
    GP_FIELD(push_on),
    GP_RESERVED(reserved_14),
    GP_RANGE(rec_any, rec_nas),
    GP_RESERVED(reserved_16),
    GP_RESERVED(reserved_17),
    GP_RESERVED(reserved_18),
    GP_RESERVED(reserved_19),
    GP_FIELD(storage),
    GP_FIELD(current_storage),
    GP_TEXT(chip_id),
    GP_FIELD(mpp_running),
    GP_RANGE(tally_switch, tally_rgb_pwm),
    GP_FIELD(hdmi_input),
    GP_FIELD(oil_pressure),
    GP_FIELD(ext_power),
    // 28 carries two texts; copy_member() handles each one bounded.
    MemberSpan{offsetof(GlobalParams, imu_aux_text),
               offsetof(GlobalParams, imu_text) + kGpOverlayTextSize - offsetof(GlobalParams, imu_aux_text),
               Kind::Text},
    GP_TEXT(gps_text),
    GP_FIELD(power_off_request),
    GP_FIELD(battery_voltage),
    GP_FIELD(ptz_position),
    GP_FIELD(lens_limits),
    GP_FIELD(motor_info),
    GP_FIELD(usb_rec_continue),
    GP_FIELD(zoom_info),
    GP_FIELD(ndi_encode),
    GP_FIELD(mediaplay_output),
    GP_RANGE(bt_status, bt_discoverable),
    GP_RANGE(panel_key_mode, panel_flag),
    GP_FIELD(input_signal),
    GP_FIELD(av_timing),
    GP_FIELD(av_out_of_sync),
    GP_RESERVED(reserved_44),
    GP_RESERVED(reserved_45),
    GP_RESERVED(reserved_46),
    GP_FIELD(display_rotation),
    MemberSpan{offsetof(GlobalParams, activity), sizeof(ActivityFlags), Kind::Activity},
};

#undef GP_FIELD
#undef GP_RESERVED
#undef GP_TEXT
#undef GP_RANGE

// Copies text fields of `size` bytes each, back to back, so that each one
// ends NUL-terminated whatever the image holds, and nothing after the first
// NUL of the source leaks in.
void copy_texts(char *dst, const char *src, size_t total, size_t each) {
    for (size_t at = 0; at + each <= total; at += each) {
        size_t n = strnlen(src + at, each - 1);
        memcpy(dst + at, src + at, n);
        memset(dst + at + n, 0, each - n);
    }
}

void merge_activity(ActivityFlags *dst, const ActivityFlags *src) {
    int32_t in[ACT_WORD_COUNT], out[ACT_WORD_COUNT];
    memcpy(in, src, sizeof in);
    memcpy(out, dst, sizeof out);
    for (int i = 0; i < ACT_WORD_COUNT; ++i)
        if (in[i] != -1)
            out[i] = in[i];
    memcpy(dst, out, sizeof out);
}

void copy_member(GlobalParams *block, const GlobalParams *image, int id) {
    const MemberSpan &m = kMembers[id];
    char *dst = reinterpret_cast<char *>(block) + m.offset;
    const char *src = reinterpret_cast<const char *>(image) + m.offset;
    switch (m.kind) {
    case Kind::Plain:
        memcpy(dst, src, m.size);
        break;
    case Kind::Text:
        copy_texts(dst, src, m.size, id == GP_IMU_TEXT ? kGpOverlayTextSize : m.size);
        break;
    case Kind::Activity:
        merge_activity(&block->activity, &image->activity);
        break;
    case Kind::Reserved:
        break;
    }
}

void block_defaults(GlobalParams *b) {
    global_params_image_init(b);
    memset(&b->activity, 0, sizeof b->activity);
}

struct Block {
    std::mutex lock;
    GlobalParams params;
    Block() { block_defaults(&params); }
};

// Built on first use, so modules that publish during their own static set-up
// still find a ready block.
Block &block() {
    static Block b;
    return b;
}

} // namespace

bool global_params_member_defined(int member_id) {
    return member_id >= GP_PRODUCT_ID && member_id < GP_MEMBER_COUNT &&
           kMembers[member_id].kind != Kind::Reserved;
}

void global_params_image_init(GlobalParams *image) {
    if (!image)
        return;
    // Zero everything first, padding included, so images compare bytewise.
    memset(image, 0, sizeof *image);
    image->product_id = -1;
    image->current_storage = -1;
    snprintf(image->main_ip, sizeof image->main_ip, "%s", kGpNoAddress);
    memset(&image->activity, 0xff, sizeof image->activity); // every word -1
}

int global_params_set(const GlobalParams *image, int member_id) {
    if (member_id == GP_CLEAR) {
        Block &b = block();
        std::lock_guard<std::mutex> g(b.lock);
        block_defaults(&b.params);
        return 0;
    }
    if (!image) {
        LOGE("null image for member %d\n", member_id);
        return -1;
    }
    if (member_id == GP_ALL) {
        Block &b = block();
        std::lock_guard<std::mutex> g(b.lock);
        for (int id = GP_PRODUCT_ID; id < GP_MEMBER_COUNT; ++id)
            copy_member(&b.params, image, id);
        return 0;
    }
    if (!global_params_member_defined(member_id)) {
        LOGE("unknown member id %d\n", member_id);
        return -1;
    }
    Block &b = block();
    std::lock_guard<std::mutex> g(b.lock);
    copy_member(&b.params, image, member_id);
    return 0;
}

int global_params_get(GlobalParams *image) {
    if (!image)
        return -1;
    Block &b = block();
    std::lock_guard<std::mutex> g(b.lock);
    memcpy(image, &b.params, sizeof *image);
    return 0;
}
