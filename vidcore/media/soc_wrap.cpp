// The thin layer over the media platform that the rest of vidcore calls:
// argument checks, the mapping of our codes to the platform's, and the
// messages the callers expect. Platform codes are passed through unchanged.
#include "media.h"
#include "media_internal.h"

#include "log.h"
#include "vmp.h"

#include <cstdlib>
#include <cstring>

namespace {

bool good_target(int target) { return target == 0 || target == 1; }

// Target 0 is the main encoder channel, target 1 the capture channel that
// feeds the sub stream.
int rgn_target(int target) { return target == 0 ? VMP_RGN_TARGET_VENC : VMP_RGN_TARGET_VI; }
int rgn_target_chn(int target) { return target == 0 ? 0 : 1; }

void to_soc(const VmpPicture &v, SocPicture *s) {
    s->width = v.width;
    s->height = v.height;
    s->format = v.format;
    for (int i = 0; i < 3; ++i) {
        s->plane[i] = v.plane[i];
        s->stride[i] = v.stride[i];
        s->phys[i] = reinterpret_cast<uintptr_t>(v.plane[i]);
    }
    s->pts_us = v.pts_us;
    s->frame_id = v.frame_id;
    s->priv = v.priv;
}

void to_vmp(const SocPicture &s, VmpPicture *v) {
    memset(v, 0, sizeof(*v));
    v->width = s.width;
    v->height = s.height;
    v->format = s.format;
    for (int i = 0; i < 3; ++i) {
        v->plane[i] = s.plane[i];
        v->stride[i] = s.stride[i];
    }
    v->pts_us = s.pts_us;
    v->frame_id = s.frame_id;
    v->priv = s.priv;
}

} // namespace

// ---- encoders, audio input, ISP ---------------------------------------------

int soc_venc_set_bitrate(int venc_chn, int bitrate) {
    VmpVencAttr a{};
    int r = vmp_venc_get_attr(venc_chn, &a);
    if (r != 0)
        return r;
    if (!media_bitrate_valid(a.codec, bitrate)) {
        LOGE("venc %d: bit rate %d out of range\n", venc_chn, bitrate);
        return VMP_ERR_PARAM;
    }
    // A fixed-QP encoder has no rate to steer: it keeps the value for the
    // next time it runs in a rate-controlled mode.
    if (a.rc_mode == VMP_RC_FIXQP)
        return 0;
    return vmp_venc_set_bitrate(venc_chn, bitrate);
}

int soc_venc_request_idr(int venc_chn) { return vmp_venc_request_idr(venc_chn); }

int v5_ai_getVolumeDb(int ai_dev, double *left, double *right, int) {
    if (!left || !right)
        return -1;
    double l = 0, r = 0;
    if (vmp_ai_get_level_db(ai_dev, &l, &r) != 0) {
        LOGE("audio input %d: attributes cannot be read\n", ai_dev);
        return -1;
    }
    *left = l;
    *right = r;
    return 0;
}

int soc_ai_set_volume(int ai_dev, int volume) {
    if (volume > 100)
        volume = 100;
    return vmp_ai_set_volume(ai_dev, volume < 1 ? 0 : volume);
}

int soc_isp_ae_set_mode(int isp_chn, int mode) {
    if (mode < 0 || mode > 4)
        return VMP_ERR_PARAM;
    VmpIspParams p{};
    int r = vmp_isp_get_params(isp_chn, &p);
    if (r != 0)
        return r;
    p.ae_mode = mode;
    if (mode == 0)
        p.ae_lock = 0;
    return vmp_isp_set_params(isp_chn, &p);
}

// ---- overlay regions ------------------------------------------------------

int soc_rgn_create(int handle, int width, int height) {
    return vmp_rgn_create(handle, width, height, VMP_RGN_ARGB8888);
}

int soc_rgn_destroy(int handle) { return vmp_rgn_destroy(handle); }

int soc_rgn_attach_to_chn(int handle, int target, const RgnDisplayAttr *attr) {
    if (!attr)
        return -1;
    if (!good_target(target))
        return -2;
    VmpRgnDisplay d{attr->x, attr->y, attr->layer, attr->show};
    return vmp_rgn_attach(handle, rgn_target(target), rgn_target_chn(target), &d);
}

int osd_rgn_detach(int handle, int target) {
    if (!good_target(target))
        return -2;
    return vmp_rgn_detach(handle, rgn_target(target), rgn_target_chn(target));
}

int soc_rgn_get_display_attr(int handle, int target, RgnDisplayAttr *attr) {
    if (!attr)
        return -1;
    if (!good_target(target))
        return -2;
    VmpRgnDisplay d{};
    int r = vmp_rgn_get_display(handle, rgn_target(target), rgn_target_chn(target), &d);
    if (r == 0)
        *attr = RgnDisplayAttr{d.x, d.y, d.layer, d.show};
    return r;
}

int soc_rgn_set_display_attr(int handle, int target, const RgnDisplayAttr *attr) {
    if (!attr)
        return -1;
    if (!good_target(target))
        return -2;
    VmpRgnDisplay d{attr->x, attr->y, attr->layer, attr->show};
    return vmp_rgn_set_display(handle, rgn_target(target), rgn_target_chn(target), &d);
}

int soc_rgn_set_bitmap(int handle, const RgnBitmap *bmp) {
    if (!bmp)
        return -1;
    if (bmp->format != 0 && bmp->format != 1)
        return -2;
    return vmp_rgn_set_bitmap(handle, bmp->format == 0 ? VMP_RGN_ARGB8888 : VMP_RGN_ARGB1555, bmp->width,
                              bmp->height, bmp->data);
}

int soc_rgn_bitmap_size(const RgnBitmap *bmp) {
    if (!bmp || (bmp->format != 0 && bmp->format != 1))
        return -1;
    return bmp->width * bmp->height * (bmp->format == 0 ? 4 : 2);
}

// ---- video decoder and display -------------------------------------------------

int soc_vdec_create(int chn, int codec, int width, int height) {
    int c = -1;
    if (codec == ES_TYPE_H264_KEY_INLINE)
        c = VMP_VCODEC_H264;
    else if (codec == ES_TYPE_H265_KEY_INLINE)
        c = VMP_VCODEC_H265;
    else if (codec == ES_TYPE_MJPEG)
        c = VMP_VCODEC_MJPEG;
    // The decoder scales to even sizes only: a quarter of an 800x450 window
    // is 400x225, decoded at 400x224.
    if (c < 0 || vmp_vdec_create(chn, c, width & ~1, height & ~1) != 0) {
        LOGE("vedio codec %d not support!\n", codec);
        return -1;
    }
    return 0;
}

int soc_vdec_destroy(int chn) { return vmp_vdec_destroy(chn); }
int soc_vdec_bind_vo(int chn, int d, int l, int c) { return vmp_vdec_bind_vo(chn, d, l, c); }
int soc_vdec_unbind_vo(int chn, int d, int l, int c) { return vmp_vdec_unbind_vo(chn, d, l, c); }
int soc_vdec_reset_chn(int chn) { return vmp_vdec_reset(chn); }
int soc_vdec_chn_start(int chn) { return vmp_vdec_start(chn); }
int soc_vdec_chn_stop(int chn) { return vmp_vdec_stop(chn); }
int soc_vdec_seteof(int chn) { return vmp_vdec_set_eof(chn); }

int soc_vdec_send_stream(int chn, const es_data_packet *pkt, int timeout_ms) {
    if (!pkt || !pkt->data[0] || pkt->len[0] <= 0)
        return VMP_ERR_PARAM;
    return vmp_vdec_send_stream(chn, pkt->data[0], pkt->len[0], pkt->pts, timeout_ms);
}

int soc_vdec_query(int chn, SocVdecStatus *st) {
    if (!st)
        return VMP_ERR_PARAM;
    VmpVdecStatus v{};
    int r = vmp_vdec_query(chn, &v);
    if (r == 0)
        *st = SocVdecStatus{v.left_bytes, v.left_pictures, v.started};
    return r;
}

int soc_vdec_get_image(int chn, SocPicture *pic, int timeout_ms) {
    if (!pic)
        return VMP_ERR_PARAM;
    VmpPicture v{};
    int r = vmp_vdec_get_picture(chn, &v, timeout_ms);
    if (r == 0)
        to_soc(v, pic);
    return r;
}

int soc_vdec_release_image(int chn, SocPicture *pic) {
    if (!pic) {
        LOGE("RawFrame == NULL !\n");
        return -1;
    }
    VmpPicture v;
    to_vmp(*pic, &v);
    return vmp_vdec_release_picture(chn, &v);
}

int soc_vo_send_customframe(int vo_dev, int vo_layer, int vo_chn, const SocPicture *pic, int) {
    if (!pic)
        return VMP_ERR_PARAM;
    VmpPicture v;
    to_vmp(*pic, &v);
    return vmp_vo_send_picture(vo_dev, vo_layer, vo_chn, &v);
}

int soc_vo_chn_layer_create_mediaplayer(int vo_dev, int vo_layer, int vo_chn, int priority, int x, int y, int width,
                                        int height, int buffers) {
    if (priority < 0 || priority > 15)
        priority = priority < 0 ? 0 : 15;
    // A display-buffer count of 0 asks for the platform's default.
    if (buffers == 0)
        buffers = 3;
    int r = vmp_vo_layer_create(vo_dev, vo_layer, vo_chn, priority, x, y, width, height, buffers);
    if (r != 0) {
        LOGE("Do v5_vo_chn_layers_create_mediaplayer fail! ret:%d\n", r);
        return -1;
    }
    return 0;
}

int soc_vo_chn_layer_start_mediaplayer(int vo_dev, int vo_layer, int vo_chn) {
    if (vo_dev < 0 || vo_dev > 3 || vo_layer < 0 || vo_layer > 3)
        return -1;
    return vmp_vo_start(vo_dev, vo_layer, vo_chn) == 0 ? 0 : -1;
}

int soc_vo_chn_layer_stop_mediaplayer(int vo_dev, int vo_layer, int vo_chn) {
    if (vo_dev < 0 || vo_dev > 3 || vo_layer < 0 || vo_layer > 3)
        return -1;
    return vmp_vo_stop(vo_dev, vo_layer, vo_chn) == 0 ? 0 : -1;
}

int soc_vo_chn_layer_destroy_mediaplayer(int vo_dev, int vo_layer, int vo_chn) {
    return vmp_vo_layer_destroy(vo_dev, vo_layer, vo_chn);
}

// ---- audio output and decoder -------------------------------------------------

int soc_ao_create_mediaplayer(int ao_chn, int ao_dev, int, int, int sample_rate, int channels) {
    return vmp_ao_create(ao_dev, ao_chn, sample_rate, channels);
}
int soc_ao_destroy_mediaplayer(int ao_chn, int ao_dev) { return vmp_ao_destroy(ao_dev, ao_chn); }
int soc_ao_chn_start(int ao_dev, int ao_chn) { return vmp_ao_start(ao_dev, ao_chn); }
int soc_ao_chn_stop(int ao_dev, int ao_chn) { return vmp_ao_stop(ao_dev, ao_chn); }
int soc_ao_seteof(int ao_dev, int ao_chn) { return vmp_ao_set_eof(ao_dev, ao_chn); }

int soc_ao_send_frame(int ao_dev, int ao_chn, const SocAudioFrame *f, int) {
    if (!f || !f->data || f->len <= 0)
        return VMP_ERR_PARAM;
    int channels = f->sound_mode == 1 ? 2 : 1;
    VmpAudioFrame v{};
    v.pts_us = f->pts_us;
    v.sample_rate = f->sample_rate;
    v.channels = channels;
    v.samples = f->len / (2 * channels);
    v.data = reinterpret_cast<int16_t *>(f->data);
    v.len = f->len;
    v.seq = f->seq;
    return vmp_ao_send_frame(ao_dev, ao_chn, &v);
}

int soc_adec_create(int chn, int codec, int sample_rate, int channels) {
    int c = codec == ES_TYPE_AAC ? VMP_ACODEC_AAC : codec == ES_TYPE_MP3 ? VMP_ACODEC_MP3 : -1;
    if (c < 0)
        return -1;
    int r = vmp_adec_create(chn, c, sample_rate, channels);
    if (r == VMP_ERR_EXIST) {
        LOGD("Adec chn[%d] is exist, find next!\n", chn);
        return -1;
    }
    return r == 0 ? 0 : -1;
}

int soc_adec_destroy(int chn) { return vmp_adec_destroy(chn); }
int soc_adec_chn_start(int chn) { return vmp_adec_start(chn); }
int soc_adec_chn_stop(int chn) { return vmp_adec_stop(chn); }

int soc_adec_send_stream(int chn, const es_data_packet *pkt, int timeout_ms) {
    if (!pkt || !pkt->data[0] || pkt->len[0] <= 0)
        return VMP_ERR_PARAM;
    return vmp_adec_send_stream(chn, pkt->data[0], pkt->len[0], pkt->pts, static_cast<uint32_t>(pkt->seq),
                                timeout_ms);
}

int soc_adec_get_frame(int chn, SocAudioFrame *f, int timeout_ms) {
    if (!f)
        return VMP_ERR_PARAM;
    VmpAudioFrame v{};
    int r = vmp_adec_get_frame(chn, &v, timeout_ms);
    if (r == VMP_ERR_TIMEOUT)
        return SOC_ADEC_NOT_READY;
    if (r != 0)
        return r;
    f->seq = v.seq;
    f->pts_us = v.pts_us;
    f->sample_rate = v.sample_rate;
    f->bit_width = 1;
    f->sound_mode = v.channels == 2 ? 1 : 0;
    f->data = reinterpret_cast<uint8_t *>(v.data);
    f->len = v.len;
    f->priv = v.priv;
    return 0;
}

int soc_adec_release_frame(int chn, SocAudioFrame *f) {
    if (!f)
        return VMP_ERR_PARAM;
    VmpAudioFrame v{};
    v.pts_us = f->pts_us;
    v.sample_rate = f->sample_rate;
    v.channels = f->sound_mode == 1 ? 2 : 1;
    v.data = reinterpret_cast<int16_t *>(f->data);
    v.len = f->len;
    v.seq = f->seq;
    v.priv = f->priv;
    return vmp_adec_release_frame(chn, &v);
}

// The platform's buffers are coherent with the processor here; nothing to
// flush, but the call stays so callers keep the device's order of steps.
int soc_mmz_flush_cache(uint64_t, void *virt, int len) { return (!virt || len < 0) ? -1 : 0; }

int soc_framebuffer_alloc(SocFrameBuffer *set) {
    if (!set || set->width <= 0 || set->height <= 0 || set->width > 8192 || set->height > 8192)
        return -1;
    if (set->format == 0)
        set->format = VMP_PIX_NV12;
    int w = set->width, h = set->height;
    int y = 0, uv = 0;
    if (set->format == VMP_PIX_YUYV) {
        y = w * h * 2;
        set->stride[0] = w * 2;
    } else {
        y = w * h;
        uv = w * ((h + 1) / 2);
        set->stride[0] = set->stride[1] = w;
    }
    set->plane[0] = static_cast<uint8_t *>(calloc(1, y));
    set->plane[1] = uv ? static_cast<uint8_t *>(calloc(1, uv)) : nullptr;
    set->plane[2] = nullptr;
    if (!set->plane[0] || (uv && !set->plane[1])) {
        soc_framebuffer_free(set);
        return -1;
    }
    for (int i = 0; i < 3; ++i)
        set->phys[i] = reinterpret_cast<uintptr_t>(set->plane[i]);
    set->size = y + uv;
    return 0;
}

int soc_framebuffer_free(SocFrameBuffer *set) {
    if (!set)
        return -1;
    for (auto &p : set->plane)
        free(p);
    memset(set, 0, sizeof(*set));
    return 0;
}
