// RFC 2435 packetiser for JPEG pictures.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <jpeglib.h>

#include "xop/media_source.h"

namespace xop {

namespace {

// The standard Huffman tables (the ones RFC 2435 receivers rebuild), taken
// from libjpeg's defaults: [class][id] as bits[1..16] followed by values.
struct StdTables {
  std::vector<uint8_t> t[2][2];
};

const StdTables &GetStdTables() {
  static StdTables tables;
  static std::once_flag once;
  std::call_once(once, [] {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_YCbCr;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    for (int id = 0; id < 2; id++) {
      JHUFF_TBL *dc = c.dc_huff_tbl_ptrs[id], *ac = c.ac_huff_tbl_ptrs[id];
      for (int cls = 0; cls < 2; cls++) {
        JHUFF_TBL *h = cls == 0 ? dc : ac;
        auto &v = tables.t[cls][id];
        int n = 0;
        for (int i = 1; i <= 16; i++) {
          v.push_back(h->bits[i]);
          n += h->bits[i];
        }
        for (int i = 0; i < n; i++) v.push_back(h->huffval[i]);
      }
    }
    jpeg_destroy_compress(&c);
  });
  return tables;
}

struct JpegErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
  JpegErr *e = reinterpret_cast<JpegErr *>(cinfo->err);
  longjmp(e->jump, 1);
}

void NoJpegMessage(j_common_ptr) {}

// Re-encodes the picture's coefficients with the standard Huffman tables;
// nothing is decoded to pixels, so the picture stays bit-exact.
bool TranscodeToStdHuffman(const uint8_t *data, size_t size, std::vector<uint8_t> *out) {
  jpeg_decompress_struct d;
  jpeg_compress_struct c;
  JpegErr err;
  unsigned char *buf = nullptr;
  unsigned long buf_len = 0;
  volatile bool have_c = false;
  d.err = jpeg_std_error(&err.mgr);
  c.err = &err.mgr;
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = NoJpegMessage;
  if (setjmp(err.jump)) {
    if (have_c) jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    free(buf);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, (unsigned long)size);
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr *coefs = jpeg_read_coefficients(&d);
  jpeg_create_compress(&c);
  have_c = true;
  jpeg_mem_dest(&c, &buf, &buf_len);
  jpeg_copy_critical_parameters(&d, &c);
  c.optimize_coding = FALSE;
  c.write_JFIF_header = FALSE;
  jpeg_write_coefficients(&c, coefs);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  out->assign(buf, buf + buf_len);
  free(buf);
  return true;
}

}  // namespace

namespace media_util {

bool ParseJpeg(const uint8_t *d, size_t size, JpegInfo *out) {
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  JpegInfo info;
  std::vector<uint8_t> q[4];
  int luma_q = -1, chroma_q = -1;
  const StdTables &std_tables = GetStdTables();
  size_t pos = 2;
  while (pos + 4 <= size) {
    if (d[pos] != 0xFF) return false;
    uint8_t marker = d[pos + 1];
    if (marker == 0xFF) {  // fill byte
      pos++;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    size_t len = ((size_t)d[pos + 2] << 8) | d[pos + 3];
    if (len < 2 || pos + 2 + len > size) return false;
    const uint8_t *seg = d + pos + 4;
    size_t seg_len = len - 2;
    switch (marker) {
      case 0xDB: {  // DQT
        size_t p = 0;
        while (p < seg_len) {
          int precision = seg[p] >> 4, id = seg[p] & 15;
          if (precision != 0 || id > 3 || p + 65 > seg_len) return false;
          q[id].assign(seg + p + 1, seg + p + 65);
          p += 65;
        }
        break;
      }
      case 0xC0:
      case 0xC1: {  // baseline / extended sequential, 8-bit
        if (seg_len < 6 + 9 || seg[0] != 8 || seg[5] != 3) return false;
        info.height = (seg[1] << 8) | seg[2];
        info.width = (seg[3] << 8) | seg[4];
        uint8_t s0 = seg[7], s1 = seg[10], s2 = seg[13];
        if (s1 != 0x11 || s2 != 0x11) return false;
        if (s0 == 0x21) info.type = 0;
        else if (s0 == 0x22) info.type = 1;
        else return false;
        luma_q = seg[8];
        chroma_q = seg[11];
        if (seg[14] != chroma_q || luma_q > 3 || chroma_q > 3) return false;
        break;
      }
      case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
      case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        return false;  // progressive, lossless, hierarchical, arithmetic
      case 0xC4: {  // DHT
        size_t p = 0;
        while (p < seg_len) {
          if (p + 17 > seg_len) return false;
          int cls = seg[p] >> 4, id = seg[p] & 15;
          size_t n = 0;
          for (int i = 1; i <= 16; i++) n += seg[p + i];
          if (p + 17 + n > seg_len) return false;
          std::vector<uint8_t> t(seg + p + 1, seg + p + 17 + n);
          if (cls > 1 || id > 1 || t != std_tables.t[cls][id]) info.standard_huffman = false;
          p += 17 + n;
        }
        break;
      }
      case 0xDD:  // DRI
        if (seg_len < 2) return false;
        info.restart_interval = (uint16_t)((seg[0] << 8) | seg[1]);
        break;
      case 0xDA: {  // SOS: the entropy-coded data follows
        if (info.type < 0) return false;
        info.scan_offset = pos + 2 + len;
        size_t end = size;
        while (end >= info.scan_offset + 2 && !(d[end - 2] == 0xFF && d[end - 1] == 0xD9)) end--;
        if (end < info.scan_offset + 2) return false;
        info.scan_length = end - 2 - info.scan_offset;
        if (q[luma_q].size() != 64) return false;
        // One table for every component is common; the chroma table then
        // repeats the luma one.
        const auto &cq = q[chroma_q].size() == 64 ? q[chroma_q] : q[luma_q];
        info.qtables = q[luma_q];
        info.qtables.insert(info.qtables.end(), cq.begin(), cq.end());
        if (info.width <= 0 || info.height <= 0) return false;
        *out = info;
        return true;
      }
      default:
        break;
    }
    pos += 2 + len;
  }
  return false;
}

}  // namespace media_util

JPEGSource *JPEGSource::CreateNew(uint32_t framerate) { return new JPEGSource(framerate); }

JPEGSource::JPEGSource(uint32_t framerate)
    : MediaSource(MediaType::Video, 26, 90000), framerate_(framerate) {}

std::string JPEGSource::GetMediaDescription() const {
  std::string s = "m=video 0 RTP/AVP 26\r\n"
                  "a=rtpmap:26 JPEG/90000\r\n";
  if (framerate_) s += "a=framerate:" + std::to_string(framerate_) + "\r\n";
  return s;
}

int JPEGSource::DoPacketize(const uint8_t *data, size_t size, uint8_t, uint32_t rtp_ts,
                            RtpPacketList *out) {
  media_util::JpegInfo info;
  if (!media_util::ParseJpeg(data, size, &info)) return -1;
  if (!info.standard_huffman) {
    if (!TranscodeToStdHuffman(data, size, &scratch_)) return -1;
    data = scratch_.data();
    size = scratch_.size();
    if (!media_util::ParseJpeg(data, size, &info) || !info.standard_huffman) return -1;
  }
  // The RTP header counts the size in 8-pixel blocks in one byte each.
  if (info.width > 2040 || info.height > 2040 || info.scan_length >= (1u << 24)) return -1;

  const uint8_t *scan = data + info.scan_offset;
  size_t len = info.scan_length;
  uint8_t type = (uint8_t)(info.type + (info.restart_interval ? 64 : 0));
  int count = 0;
  size_t pos = 0;
  do {
    size_t hdr = 8 + (info.restart_interval ? 4 : 0) + (pos == 0 ? 4 + info.qtables.size() : 0);
    size_t chunk = std::min(kRtpMaxPayload - hdr, len - pos);
    bool end = pos + chunk == len;
    uint8_t *p = AddPacket(out, rtp_ts, end, hdr + chunk);
    p[0] = 0;  // type-specific
    p[1] = (uint8_t)(pos >> 16);
    p[2] = (uint8_t)(pos >> 8);
    p[3] = (uint8_t)pos;
    p[4] = type;
    p[5] = 255;  // Q 255: the tables travel in the first packet
    p[6] = (uint8_t)((info.width + 7) / 8);
    p[7] = (uint8_t)((info.height + 7) / 8);
    uint8_t *q = p + 8;
    if (info.restart_interval) {
      q[0] = (uint8_t)(info.restart_interval >> 8);
      q[1] = (uint8_t)info.restart_interval;
      q[2] = 0xFF;  // first and last of the restart run, count 0x3FFF
      q[3] = 0xFF;
      q += 4;
    }
    if (pos == 0) {
      q[0] = 0;  // MBZ
      q[1] = 0;  // 8-bit tables
      q[2] = (uint8_t)(info.qtables.size() >> 8);
      q[3] = (uint8_t)info.qtables.size();
      memcpy(q + 4, info.qtables.data(), info.qtables.size());
      q += 4 + info.qtables.size();
    }
    memcpy(q, scan + pos, chunk);
    pos += chunk;
    count++;
  } while (pos < len);
  return count;
}

}  // namespace xop
