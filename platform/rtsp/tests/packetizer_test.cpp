// RTP packetisers of the kit's media sources, checked by taking the
// packets apart again as a receiver would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "xop/media_source.h"

using namespace xop;

namespace {

// One packet with its fixed header decoded to host-order numbers. The payload is a copy, so it
// stays usable after the packet list is cleared, which the H.264 test relies on when it compares
// two frames.
struct Rtp {
  bool marker;
  uint8_t pt;
  uint16_t seq;
  uint32_t ts;
  uint32_t ssrc;
  std::vector<uint8_t> payload;
};

// Checks of the header form sit here, so each test that splits a list gets them. They are EXPECTs
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<Rtp> Split(const RtpPacketList &list) {
  std::vector<Rtp> out;
  for (size_t i = 0; i < list.count(); i++) {
    const uint8_t *p = list.packet(i);
    EXPECT_GE(list.length(i), 12u);
    EXPECT_LE(list.length(i), 12 + kRtpMaxPayload);
    // Version 2 with no padding, extension or contributing sources. The payload therefore starts
    // at byte 12, as the code below assumes.
    EXPECT_EQ(p[0], 0x80);
    Rtp r;
    // The marker shares its byte with the payload type: 0xE0 is marker set and type 96.
    r.marker = p[1] & 0x80;
    r.pt = p[1] & 0x7f;
    r.seq = (uint16_t)((p[2] << 8) | p[3]);
    r.ts = (uint32_t)((p[4] << 24) | (p[5] << 16) | (p[6] << 8) | p[7]);
    r.ssrc = (uint32_t)((p[8] << 24) | (p[9] << 16) | (p[10] << 8) | p[11]);
    r.payload.assign(p + 12, p + list.length(i));
    out.push_back(r);
  }
  return out;
}

// The frame only points into the vector, which must outlive the Packetize call. A temporary passed
// inside that call's argument list is fine, since it lives to the end of the full expression.
AVFrame Frame(const std::vector<uint8_t> &bytes, uint8_t type, uint32_t ts) {
  AVFrame f;
  f.data = bytes.data();
  f.size = (uint32_t)bytes.size();
  f.type = type;
  f.timestamp = ts;
  return f;
}

// The total includes the head: a two-byte head and a total of 5000 add 4998 filler bytes. The seed
// fixes the filler, so a failure can be repeated.
std::vector<uint8_t> Nal(std::vector<uint8_t> head, size_t total, uint8_t fill_seed) {
  std::vector<uint8_t> n = head;
  std::mt19937 gen(fill_seed);
  while (n.size() < total) n.push_back((uint8_t)(gen() % 255 + 1));  // no zero: no start codes
  return n;
}

std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>> &nals) {
  std::vector<uint8_t> out;
  for (auto &n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// The sum is cast back to 16 bits so that 65535 followed by 0 counts as consecutive. Lists of zero
// or one packet pass without a check.
void ExpectConsecutive(const std::vector<Rtp> &pkts) {
  for (size_t i = 1; i < pkts.size(); i++) {
    EXPECT_EQ((uint16_t)(pkts[i - 1].seq + 1), pkts[i].seq);
    EXPECT_EQ(pkts[i - 1].ssrc, pkts[i].ssrc);
  }
}

}  // namespace

TEST(H264Packetizer, SingleNalAndFuARoundTrip) {
  std::unique_ptr<H264Source> src(H264Source::CreateNew(25));
  // The description needs the parameter sets, which the source learns from the frames pushed
  // through it and so lacks at this point.
  EXPECT_FALSE(src->IsDescriptionComplete());

  // Parameter-set frame: SPS and PPS as single NAL packets, no marker.
  std::vector<uint8_t> sps = {0x67, 0x64, 0x00, 0x1f, 0xac, 0xd9};
  std::vector<uint8_t> pps = {0x68, 0xeb, 0xe3, 0xcb};
  std::vector<uint8_t> params = AnnexB({{0x09, 0xf0}, sps, pps});  // AUD is left out
  RtpPacketList list;
  // Three NAL units go in and two packets come out, because the delimiter is dropped.
  ASSERT_EQ(src->Packetize(Frame(params, VIDEO_FRAME_I, 9000), &list), 2);
  auto pkts = Split(list);
  EXPECT_EQ(pkts[0].payload, sps);
  EXPECT_EQ(pkts[1].payload, pps);
  // The marker ends a picture, and the picture for timestamp 9000 is still to come in the next
  // push.
  EXPECT_FALSE(pkts[0].marker || pkts[1].marker);
  EXPECT_EQ(pkts[0].pt, 96);
  EXPECT_TRUE(src->IsDescriptionComplete());
  std::string sdp = src->GetMediaDescription();
  EXPECT_NE(sdp.find("a=rtpmap:96 H264/90000"), std::string::npos);
  // The profile-level-id is the three SPS bytes after the NAL header, 64 00 1f, in upper-case hex.
  EXPECT_NE(sdp.find("packetization-mode=1;profile-level-id=64001F"), std::string::npos) << sdp;
  // Base64 of the whole SPS and PPS, header bytes included: 67 64 00 1f ac d9 becomes Z2QAH6zZ.
  EXPECT_NE(sdp.find("sprop-parameter-sets=Z2QAH6zZ,aOvjyw=="), std::string::npos) << sdp;

  // Picture: an SEI and a 5000-byte IDR slice, the latter in FU-A pieces.
  std::vector<uint8_t> sei = {0x06, 0x05, 0x01, 0x80};
  std::vector<uint8_t> idr = Nal({0x65, 0x88}, 5000, 1);
  list.clear();
  int n = src->Packetize(Frame(AnnexB({sei, idr}), VIDEO_FRAME_I, 9000), &list);
  pkts = Split(list);
  ASSERT_EQ((size_t)n, pkts.size());
  // One packet for the SEI and at least four fragments for the slice.
  ASSERT_GE(pkts.size(), 5u);
  ExpectConsecutive(pkts);
  EXPECT_EQ(pkts[0].payload, sei);
  std::vector<uint8_t> rebuilt;
  for (size_t i = 1; i < pkts.size(); i++) {
    const auto &p = pkts[i].payload;
    EXPECT_EQ(p[0] & 0x1f, 28);            // FU-A
    EXPECT_EQ(p[0] & 0xe0, idr[0] & 0xe0);  // F and NRI kept
    // The slice header 0x65 is split over two bytes: the indicator keeps its upper bits as 0x7c,
    // and the second byte carries type 5 with the start bit 0x80 or the end bit 0x40. That gives
    // 0x85 first, 0x05 between and 0x45 last.
    EXPECT_EQ(p[1] & 0x1f, idr[0] & 0x1f);
    EXPECT_EQ((bool)(p[1] & 0x80), i == 1);
    EXPECT_EQ((bool)(p[1] & 0x40), i + 1 == pkts.size());
    EXPECT_EQ(pkts[i].marker, i + 1 == pkts.size());
    EXPECT_EQ(pkts[i].ts, pkts[0].ts);
    // The original NAL header is not sent as such, so it is put together once from both bytes:
    // 0x60 | 0x05 is 0x65.
    if (i == 1) rebuilt.push_back((uint8_t)((p[0] & 0xe0) | (p[1] & 0x1f)));
    rebuilt.insert(rebuilt.end(), p.begin() + 2, p.end());
  }
  EXPECT_EQ(rebuilt, idr);

  // The RTP clock follows the frame timestamps.
  list.clear();
  std::vector<uint8_t> p_slice = AnnexB({Nal({0x41, 0x9a}, 100, 2)});
  ASSERT_EQ(src->Packetize(Frame(p_slice, VIDEO_FRAME_P, 12600), &list), 1);
  auto next = Split(list);
  // 12600 - 9000 is 3600 ticks, one picture at 25 per second on a 90 kHz clock. Comparing the
  // difference leaves the source free to start its clock anywhere.
  EXPECT_EQ(next[0].ts - pkts[0].ts, 3600u);
  EXPECT_TRUE(next[0].marker);
  // Sequence numbers run on from one frame to the next, or a receiver would see a loss at each
  // picture.
  EXPECT_EQ((uint16_t)(pkts.back().seq + 1), next[0].seq);
}

TEST(H265Packetizer, FragmentationUnitsAndSprop) {
  std::unique_ptr<H265Source> src(H265Source::CreateNew(30));
  // H.265 NAL headers are two bytes with the type in bits 1 to 6 of the first: 0x40, 0x42 and 0x44
  // are types 32, 33 and 34.
  std::vector<uint8_t> vps = {0x40, 0x01, 0x0c}, sps = {0x42, 0x01, 0x01}, pps = {0x44, 0x01, 0xc1};
  RtpPacketList list;
  ASSERT_EQ(src->Packetize(Frame(AnnexB({vps, sps, pps}), VIDEO_FRAME_I, 0), &list), 3);
  EXPECT_TRUE(src->IsDescriptionComplete());
  std::string sdp = src->GetMediaDescription();
  EXPECT_NE(sdp.find("a=rtpmap:96 H265/90000"), std::string::npos);
  EXPECT_NE(sdp.find("sprop-vps=QAEM;sprop-sps=QgEB;sprop-pps=RAHB"), std::string::npos) << sdp;

  std::vector<uint8_t> idr = Nal({0x26, 0x01}, 3000, 3);  // IDR_W_RADL
  list.clear();
  src->Packetize(Frame(AnnexB({idr}), VIDEO_FRAME_I, 0), &list);
  auto pkts = Split(list);
  // The two header bytes are not repeated as data, so 2998 bytes are spread over three packets.
  ASSERT_EQ(pkts.size(), 3u);
  std::vector<uint8_t> rebuilt;
  for (size_t i = 0; i < pkts.size(); i++) {
    const auto &p = pkts[i].payload;
    // Type 49 marks a fragmentation unit. The slice's own type, 0x26 >> 1 = 19, moves to the third
    // byte beside the start and end bits.
    EXPECT_EQ((p[0] >> 1) & 0x3f, 49);
    EXPECT_EQ(p[1], idr[1]);
    EXPECT_EQ(p[2] & 0x3f, 19);
    EXPECT_EQ((bool)(p[2] & 0x80), i == 0);
    EXPECT_EQ((bool)(p[2] & 0x40), i == 2);
    EXPECT_EQ(pkts[i].marker, i == 2);
    if (i == 0) {
      // Puts type 19 back in place of 49 and keeps the bits on either side: 0x62 & 0x81 is 0, and
      // 19 << 1 gives 0x26 again.
      rebuilt.push_back((uint8_t)((p[0] & 0x81) | (19 << 1)));
      rebuilt.push_back(p[1]);
    }
    rebuilt.insert(rebuilt.end(), p.begin() + 3, p.end());
  }
  EXPECT_EQ(rebuilt, idr);
}

TEST(AacPacketizer, StripsAdtsAndFragmentsLargeUnits) {
  std::unique_ptr<AACSource> src(AACSource::CreateNew(48000, 2, true));
  // Before any frame the config comes from the rate and channels: LC, 48 kHz, stereo.
  EXPECT_NE(src->GetMediaDescription().find("MPEG4-GENERIC/48000/2"), std::string::npos);
  // The bits are object type 2 (00010), rate index 3 (0011), two channels (0010) and three zeros,
  // which read as 0x1190.
  EXPECT_NE(src->GetMediaDescription().find("config=1190"), std::string::npos);

  // Builds a seven-byte ADTS header without CRC, then the payload. The 13-bit length counts the
  // header too: for 200 payload bytes it is 207, stored as 0, 25 and 7 across three bytes.
  auto adts = [](size_t payload, int freq_index, int channels) {
    size_t len = payload + 7;
    std::vector<uint8_t> f = {0xFF, 0xF1, (uint8_t)((1 << 6) | (freq_index << 2) | (channels >> 2)),
                              (uint8_t)(((channels & 3) << 6) | (len >> 11)),
                              (uint8_t)(len >> 3), (uint8_t)(((len & 7) << 5) | 0x1f), 0xFC};
    for (size_t i = 0; i < payload; i++) f.push_back((uint8_t)i);
    return f;
  };
  // Two ADTS frames in one push, 44.1 kHz mono: the header's config wins.
  std::vector<uint8_t> two = adts(200, 4, 1);
  auto second = adts(300, 4, 1);
  two.insert(two.end(), second.begin(), second.end());
  RtpPacketList list;
  ASSERT_EQ(src->Packetize(Frame(two, AUDIO_FRAME, 4800), &list), 2);
  auto pkts = Split(list);
  EXPECT_EQ(pkts[0].pt, 97);
  // An AAC frame is 1024 samples, so the second frame of one push gets its own later timestamp
  // although the push had just one.
  EXPECT_EQ(pkts[1].ts - pkts[0].ts, 1024u);
  for (size_t i = 0; i < 2; i++) {
    const auto &p = pkts[i].payload;
    size_t au = i == 0 ? 200 : 300;
    EXPECT_TRUE(pkts[i].marker);
    EXPECT_EQ(p[0], 0);
    // The length of the AU header in bits. That header holds a 13-bit size and a 3-bit index: 200
    // << 3 is 0x0640, so the bytes are 0x06 and 0x40.
    EXPECT_EQ(p[1], 16);
    EXPECT_EQ(((p[2] << 8) | p[3]) >> 3, (int)au);
    EXPECT_EQ(p.size(), 4 + au);
    EXPECT_EQ(p[4], 0);  // first payload byte, the ADTS header is gone
  }
  // Index 4 and one channel, from the ADTS header, replace what CreateNew was given: 00010 0100
  // 0001 000 is 0x1208.
  EXPECT_NE(src->GetMediaDescription().find("config=1208"), std::string::npos);

  // An access unit bigger than one packet: every piece carries the whole
  // size, the marker only on the last.
  list.clear();
  ASSERT_EQ(src->Packetize(Frame(adts(2000, 4, 1), AUDIO_FRAME, 0), &list), 2);
  pkts = Split(list);
  EXPECT_FALSE(pkts[0].marker);
  EXPECT_TRUE(pkts[1].marker);
  for (auto &p : pkts) EXPECT_EQ(((p.payload[2] << 8) | p.payload[3]) >> 3, 2000);
  // The 8 takes off the four-byte AU header section of both packets.
  EXPECT_EQ(pkts[0].payload.size() + pkts[1].payload.size() - 8, 2000u);
}

TEST(MediaPacketizers, RejectBrokenFrames) {
  std::unique_ptr<AACSource> aac(AACSource::CreateNew(48000, 2, true));
  std::unique_ptr<H264Source> h264(H264Source::CreateNew(25));
  std::unique_ptr<H265Source> h265(H265Source::CreateNew(25));
  std::unique_ptr<JPEGSource> jpeg(JPEGSource::CreateNew(25));
  // The source pointers are borrowed from the unique_ptrs above. In the second AAC case the header
  // bytes 0x80 0x10 0x1f give a frame length of 128, while the buffer has nine bytes.
  struct Case {
    MediaSource *src;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {aac.get(), {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}},    // no ADTS sync
      {aac.get(), {0xFF, 0xF1, 0x50, 0x80, 0x10, 0x1f, 0xFC, 1, 2}},    // length past the end
      {h264.get(), {0, 0, 1, 0x80, 1, 2}},                               // forbidden bit
      {h265.get(), {0, 0, 1, 0x26}},                                     // one-byte NAL
      {jpeg.get(), {0xFF, 0xD8, 0xFF, 0xD9}},                            // no frame header
      {jpeg.get(), {0x12, 0x34, 0x56, 0x78}},                            // not a JPEG
      {jpeg.get(), {0xFF, 0xD8, 0xFF, 0xDB, 0xFF, 0xFF, 0x00}},         // segment past the end
  };
  for (auto &c : cases) {
    RtpPacketList list;
    EXPECT_LT(c.src->Packetize(Frame(c.bytes, VIDEO_FRAME_I, 0), &list), 0);
    // A refused frame must leave nothing in the list, or a sender could pass on part of it.
    EXPECT_EQ(list.count(), 0u);
  }
  RtpPacketList list;
  AVFrame empty;
  EXPECT_LT(h264->Packetize(empty, &list), 0);
}

TEST(Mp3Packetizer, NinetyKilohertzClockAcrossWrap) {
  std::unique_ptr<MP3Source> src(MP3Source::CreateNew(48000, 2));
  EXPECT_NE(src->GetMediaDescription().find("m=audio 0 RTP/AVP 14"), std::string::npos);
  std::vector<uint8_t> frame(1500, 0x55);
  frame[0] = 0xFF;
  RtpPacketList list;
  // This is 2^32 - 1152, so t0 + 1152 wraps to exactly 0. The source has to work from the
  // difference between frames, since scaling the wrapped value alone would make the RTP clock
  // jump.
  uint32_t t0 = 0xFFFFFFFFu - 1151;  // one 1152-sample frame before the wrap
  ASSERT_EQ(src->Packetize(Frame(frame, AUDIO_FRAME, t0), &list), 2);
  ASSERT_EQ(src->Packetize(Frame(frame, AUDIO_FRAME, t0 + 1152), &list), 2);
  auto pkts = Split(list);
  EXPECT_EQ(pkts[0].pt, 14);
  // Frames make two packets apiece, so index 2 starts the second frame. 1152 samples at 48 kHz are
  // 2160 ticks of the 90 kHz clock.
  EXPECT_EQ(pkts[2].ts - pkts[0].ts, 1152u * 90000 / 48000);
  // Fragment offsets of the second packet of each frame.
  EXPECT_EQ((pkts[1].payload[2] << 8) | pkts[1].payload[3], (int)kRtpMaxPayload - 4);
  EXPECT_EQ(pkts[0].payload[2] | pkts[0].payload[3], 0);
}

namespace {

// A 4:2:0 picture from libjpeg; optimized Huffman tables unless asked not to.
std::vector<uint8_t> MakeJpeg(int w, int h, bool optimize) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // Set before jpeg_create_compress, which already reports its errors through this handler.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *buf = nullptr;
  unsigned long len = 0;
  // libjpeg allocates the buffer and sets buf and len when compression finishes. It belongs to the
  // caller, hence the free() at the end, after the bytes have been copied.
  jpeg_mem_dest(&c, &buf, &len);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Needs the input colour space and resets the other parameters, so quality and Huffman choice
  // must come after it. Its default for colour pictures is 4:2:0 sampling.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.optimize_coding = optimize ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(w * 3);
  // Noise compresses badly, which makes the scan big enough for several packets. The fixed seed
  // gives the same picture on each call, so headers from one call fit scan data from another.
  std::mt19937 gen(7);
  while (c.next_scanline < c.image_height) {
    for (auto &b : row) b = (uint8_t)gen();
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buf, buf + len);
  free(buf);
  return out;
}

}  // namespace

TEST(JpegPacketizer, Rfc2435HeadersAndScanData) {
  for (bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "optimized tables" : "standard tables");
    std::vector<uint8_t> pic = MakeJpeg(160, 96, optimize);
    media_util::JpegInfo info;
    ASSERT_TRUE(media_util::ParseJpeg(pic.data(), pic.size(), &info));
    EXPECT_EQ(info.standard_huffman, !optimize);
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 96);
    // Two quantisation tables of 64 one-byte entries, luminance and chrominance.
    ASSERT_EQ(info.qtables.size(), 128u);

    std::unique_ptr<JPEGSource> src(JPEGSource::CreateNew(25));
    RtpPacketList list;
    ASSERT_GT(src->Packetize(Frame(pic, VIDEO_FRAME_I, 0), &list), 1);
    auto pkts = Split(list);
    ExpectConsecutive(pkts);
    std::vector<uint8_t> scan;
    for (size_t i = 0; i < pkts.size(); i++) {
      const auto &p = pkts[i].payload;
      EXPECT_EQ(pkts[i].pt, 26);
      // The 24-bit fragment offset must equal the scan bytes collected so far, which rules out
      // gaps and overlaps. Table bytes in the first packet do not count.
      size_t offset = (p[1] << 16) | (p[2] << 8) | p[3];
      EXPECT_EQ(offset, scan.size());
      EXPECT_EQ(p[4], 1);
      // A Q value of 255 says that the quantisation tables travel in the stream, here in the first
      // packet.
      EXPECT_EQ(p[5], 255);
      // Sizes are sent in units of eight pixels: 160 becomes 20 and 96 becomes 12.
      EXPECT_EQ(p[6], 160 / 8);
      EXPECT_EQ(p[7], 96 / 8);
      EXPECT_EQ(pkts[i].marker, i + 1 == pkts.size());
      size_t hdr = 8;
      if (i == 0) {
        EXPECT_EQ((p[10] << 8) | p[11], 128);
        // The tables are the picture's own quantisation tables.
        EXPECT_TRUE(std::equal(info.qtables.begin(), info.qtables.end(), p.begin() + 12));
        // In the first packet the scan data starts at 8 + 4 + 128 = 140, in the later ones at 8.
        hdr += 4 + 128;
      }
      scan.insert(scan.end(), p.begin() + hdr, p.end());
    }
    if (!optimize) {
      std::vector<uint8_t> want(pic.begin() + info.scan_offset,
                                pic.begin() + info.scan_offset + info.scan_length);
      EXPECT_EQ(scan, want);
    } else {
      // Re-coded with the standard tables: a receiver that assumes them
      // decodes the same picture, which libjpeg checks here.
      std::vector<uint8_t> rebuilt = MakeJpeg(160, 96, false);
      media_util::JpegInfo ri;
      ASSERT_TRUE(media_util::ParseJpeg(rebuilt.data(), rebuilt.size(), &ri));
      // Keeps the headers of the standard-table picture and drops its scan. The received scan and
      // an end-of-image marker take its place.
      rebuilt.resize(ri.scan_offset);
      rebuilt.insert(rebuilt.end(), scan.begin(), scan.end());
      rebuilt.push_back(0xFF);
      rebuilt.push_back(0xD9);
      EXPECT_EQ(rebuilt.size() - ri.scan_offset - 2, scan.size());
      jpeg_decompress_struct d;
      jpeg_error_mgr err;
      d.err = jpeg_std_error(&err);
      jpeg_create_decompress(&d);
      // libjpeg reads straight from this vector, so it must not change or go away before decoding
      // ends.
      jpeg_mem_src(&d, rebuilt.data(), rebuilt.size());
      ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
      jpeg_start_decompress(&d);
      // The output size is known only after jpeg_start_decompress, so the row cannot be allocated
      // earlier.
      std::vector<uint8_t> row(d.output_width * d.output_components);
      while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
      }
      jpeg_finish_decompress(&d);
      EXPECT_EQ(err.num_warnings, 0);  // corrupt entropy data would warn
      jpeg_destroy_decompress(&d);
    }
  }
}
