// The video, HDMI and audio requests: NDI, the HDMI output and input, the
// resolution picker, the encoder channels, the CVBS flag, HDCP and the
// audio settings.
#include "api_calls.h"

#include "ui_widget.h"

#include <QTableWidget>
#include <QThread>

namespace {
namespace vid {

const TdApiRow kNdiInfo{"get_ndi_info", "/video", "getinfo", "ndi", "get_ndi_info"};
const TdApiRow kOutputInfo{"get_output_info", "/video", "getinfo", "hdmi", "get_output_info"};
const TdApiRow kSetOutputInfo{"set_output_info", "/video", "setinfo", "hdmi", "set_output_info"};
const TdApiRow kInputInfo{"get_input_info", "/video", "getinfo", "hdmi", "get_input_info"};
const TdApiRow kSetInputInfo{"set_input_info", "/video", "setinfo", "hdmi", "set_input_info"};
const TdApiRow kVideoAll{"get_video_all", "/video", "getinfo", "all", nullptr};
const TdApiRow kVencInfo{"set_venc_info", "/video", "setinfo", "venc", nullptr};
const TdApiRow kVideoQuality{"get_video_quality", "/video", "getinfo", "med_venc", "get_video_quality"};
const TdApiRow kSetVideoQuality{"set_video_quality", "/video", "setinfo", "med_venc", "set_video_quality"};
const TdApiRow kCbvsFlag{"get_cbvs_flag", "/video", "getinfo", "get_cbvs_flag", nullptr};
const TdApiRow kSetCbvsFlag{"set_cbvs_flag", "/video", "setinfo", "set_cbvs_flag", nullptr};
const TdApiRow kHdcpEnable{"get_hdcp_enable", "/hardware", "getinfo", "get_hdcp_enable", nullptr};
const TdApiRow kSetHdcpEnable{"set_hdcp_enable", "/hardware", "setinfo", "set_hdcp_enable", nullptr};
const TdApiRow kSetAudioInfo{"set_audio_info", "/audio", "setinfo", "audio", nullptr};

// The picker's rectangle for n rows, in grid units: y and height.
void picker_rows(int n, int &y, int &h) {
    if (n >= 1 && n <= 4) {
        y = 40 - 2 * n;
        h = 4 * n;
    } else {
        y = 28;
        h = 30;
    }
}

void place_picker(Widget &w, int n) {
    int y = 0, h = 0;
    picker_rows(n, y, h);
    const int u = w.unit_h, v = w.unit_v;
    w.ui->Resolution_widget->setGeometry(30 * u, y * v, 21 * u, h * v);
    w.ui->Resolution_list->setGeometry(0, 0, 21 * u, h * v);
}

} // namespace vid
} // namespace

using namespace vid;

int Widget::get_ndi_info() {
    TdJson reply = td_call(*this, kNdiInfo);
    if (!td_usable(reply) || !reply.is_object())
        return 0;
    if (td_text(reply, "status") != "00000") {
        td_log_failure("get_ndi_info", reply);
        return 0;
    }
    const TdJson *data = td_member(reply, "data");
    int sw = 0, mode = 0;
    if (!data || !td_int(*data, "switch", sw))
        return 0;
    td_int(*data, "mode_id", mode);
    return mode == 4 ? 0 : sw;
}

TdJson Widget::get_output_info() {
    TdJson reply = td_call(*this, kOutputInfo);
    if (td_ok(reply))
        if (const TdJson *data = td_member(reply, "data"))
            td_int(*data, "loop_out_switch", loop_out_switch);
    return reply;
}

void Widget::set_loop_out_switch(int v) {
    TdJson body = td_body(kSetOutputInfo);
    body["data"]["loop_out_switch"] = v;
    td_call(*this, kSetOutputInfo, body);
}

void Widget::set_output_format(int mode, int vo_width, int vo_height) {
    TdJson body = td_body(kSetOutputInfo);
    body["data"] = {{"mode", mode}, {"recoder", 1}, {"vo_width", vo_width}, {"vo_height", vo_height}, {"format", "1080p60"}};
    if (!td_ok(td_call(*this, kSetOutputInfo, body)))
        return;
    QThread::msleep(1000);
    output_change_pending = 1;
}

void Widget::set_output_info() {
    TdJson body = td_body(kSetOutputInfo);
    body["data"] = output_info;
    td_call(*this, kSetOutputInfo, body);
}

TdJson Widget::get_input_info() { return td_call(*this, kInputInfo); }

void Widget::get_input_text() {
    TdJson reply = td_call(*this, kInputInfo);
    if (!td_ok(reply))
        return;
    const TdJson *data = td_member(reply, "data");
    const std::string desc = data ? td_text(*data, "desc") : std::string();
    const char *table = nullptr;
    if (resolution_origin == 1)
        table = "Output";
    else if (resolution_origin == 0 && cvbs_flag == 0)
        table = "Recode";
    else if (resolution_origin == 0 && cvbs_flag == 1)
        table = "Recode cvgs";
    if (!table) {
        res_row_max = -1;
        return;
    }
    const TdJson *choose = td_member(lang, "Resolution choose");
    const TdJson *rows = choose ? td_member(*choose, table) : nullptr;
    const TdJson *entry = rows && !desc.empty() ? td_member(*rows, desc.c_str()) : nullptr;
    if (!entry || !entry->is_array()) {
        place_picker(*this, 1);
        ui->Resolution_list->setRowCount(1);
        auto *item = new QTableWidgetItem(text("Video", "No signal source"));
        item->setTextAlignment(Qt::AlignCenter);
        ui->Resolution_list->setItem(0, 0, item);
        res_row_max = -1;
        return;
    }
    const int n = int(entry->size());
    place_picker(*this, n);
    ui->Resolution_list->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const TdJson &e = (*entry)[size_t(i)];
        auto *item = new QTableWidgetItem(e.is_string() ? QString::fromStdString(e.get<std::string>()) : QString());
        item->setTextAlignment(Qt::AlignCenter);
        ui->Resolution_list->setItem(i, 0, item);
    }
    res_row_max = n - 1;
}

void Widget::set_input_info(int edid_mode) {
    TdJson body = td_body(kSetInputInfo);
    body["data"]["gsv2001"]["edid_mode"] = edid_mode;
    td_call(*this, kSetInputInfo, body);
}

TdJson Widget::get_video_all() { return td_call(*this, kVideoAll); }

TdJson Widget::set_venc_info(const TdJson &settings, int codec_id, int width, int height, int mode, int item) {
    TdJson body = td_body(kVencInfo);
    const TdJson *all = td_member(settings, "all");
    const TdJson *venc = all ? td_member(*all, "venc") : nullptr;
    if (!venc)
        return TdJson();
    body["venc"] = *venc;
    if (body["venc"].is_array())
        for (TdJson &ch : body["venc"]) {
            int id = -1;
            if (!td_int(ch, "venc_chnid", id) || id != 0)
                continue;
            if (item == 0) {
                // A codec member that is no object is left as it came.
                if (ch.contains("codec") && !ch["codec"].is_object())
                    continue;
                ch["codec"]["selected_id"] = codec_id;
            } else if (item == 1) {
                if (mode != 0) {
                    ch["mode"] = mode;
                } else {
                    ch["width"] = width;
                    ch["height"] = height;
                    ch["mode"] = 0;
                }
                ch["recoder"] = 1;
            }
        }
    return td_call(*this, kVencInfo, body);
}

bool td_read_video_quality(Widget &w, int &q) {
    TdJson reply = td_call(w, kVideoQuality);
    if (!td_usable(reply) || !reply.is_object())
        return false;
    if (td_text(reply, "status") != "00000") {
        td_log_failure("get_video_quality", reply);
        return false;
    }
    q = 0;
    if (const TdJson *data = td_member(reply, "data"))
        td_int(*data, "video_quality", q);
    return true;
}

int Widget::get_video_quality() {
    int q = 0;
    return td_read_video_quality(*this, q) ? q : 0;
}

void Widget::set_video_quality(int q) {
    TdJson body = td_body(kSetVideoQuality);
    body["data"]["video_quality"] = q;
    td_call(*this, kSetVideoQuality, body);
}

int Widget::get_cbvs_flag() {
    TdJson reply = td_call(*this, kCbvsFlag);
    if (td_ok(reply))
        if (const TdJson *data = td_member(reply, "data"))
            td_int(*data, "cvbs_flag", cvbs_flag);
    return cvbs_flag;
}

void Widget::set_cbvs_flag() {
    TdJson body = td_body(kSetCbvsFlag);
    body["data"]["cvbs_flag"] = cvbs_flag;
    td_call(*this, kSetCbvsFlag, body);
}

int Widget::get_hdcp_enable() {
    TdJson reply = td_call(*this, kHdcpEnable);
    if (!td_usable(reply) || !reply.is_object())
        return 0;
    if (td_text(reply, "status") != "00000") {
        td_log_failure("get_hdcp_enable", reply);
        return hdcp_enabled;
    }
    if (const TdJson *data = td_member(reply, "data"))
        td_int(*data, "hdcp_enabled", hdcp_enabled);
    return hdcp_enabled;
}

void Widget::set_hdcp_enable(int v) {
    TdJson body = td_body(kSetHdcpEnable);
    body["data"]["hdcp_enabled"] = v;
    td_call(*this, kSetHdcpEnable, body);
}

TdJson Widget::set_audio_info(int codec_id, int source_id, int volume, int item) {
    TdJson body = td_body(kSetAudioInfo);
    if (item == 0)
        body["audio"]["ai_type"]["selected_id"] = source_id;
    else if (item == 1)
        body["audio"]["volume"] = volume;
    else if (item == 2)
        body["audio"]["codec"]["selected_id"] = codec_id;
    return td_call(*this, kSetAudioInfo, body);
}
