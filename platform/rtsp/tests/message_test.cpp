// Request parsing, transport and digest handling of the RTSP kit.
#include <gtest/gtest.h>

#include <string>

#include "rtsp_message.h"

using namespace xop::rtsp_msg;

namespace {

// Hands the whole text to ParseRequest as one buffer and copies out the request and the consumed
// count where the caller passed pointers. The copies are made whatever the result, so they mean
// something only after the result has been checked.
ParseResult Parse(const std::string &text, Request *req = nullptr, size_t *used = nullptr) {
  Request r;
  size_t u = 0;
  ParseResult res = ParseRequest(text.data(), text.size(), &r, &u);
  if (req) *req = r;
  if (used) *used = u;
  return res;
}

}  // namespace

TEST(RtspRequest, ParsesRequestWithBodyAndLeavesTheRest) {
  // Two requests back to back in one buffer. The parser has to stop by Content-Length, four bytes
  // after the blank line, or the start of the second request would be swallowed.
  std::string text =
      "GET_PARAMETER rtsp://127.0.0.1:8554/live RTSP/1.0\r\n"
      "CSeq: 7\r\n"
      "session:  ABC;timeout=60 \r\n"
      "Content-Length: 4\r\n"
      "\r\n"
      "ping"
      "OPTIONS * RTSP/1.0\r\n";
  Request req;
  size_t used;
  ASSERT_EQ(Parse(text, &req, &used), ParseResult::Ok);
  EXPECT_EQ(req.method, "GET_PARAMETER");
  EXPECT_EQ(req.uri, "rtsp://127.0.0.1:8554/live");
  EXPECT_EQ(req.version, "RTSP/1.0");
  ASSERT_NE(req.Header("SESSION"), nullptr);
  // Sent as "session:  ABC;timeout=60 ", so the name is matched without regard to case and the
  // blanks around the value are trimmed.
  EXPECT_EQ(*req.Header("Session"), "ABC;timeout=60");
  EXPECT_EQ(req.body, "ping");
  EXPECT_EQ(text.substr(used), "OPTIONS * RTSP/1.0\r\n");
}

// Incomplete asks for more bytes, so input that can no longer become valid must not get it: an
// oversize head is TooLarge even before its blank line has come. A length of -1 is Malformed, one
// of 9000 is TooLarge.
TEST(RtspRequest, BadAndOversizeInput) {
  struct Case {
    std::string text;
    ParseResult want;
  } cases[] = {
      {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n", ParseResult::Incomplete},
      {"OPTIONS * RTSP/1.0\nCSeq: 1\n\n", ParseResult::Ok},  // bare LF line ends
      {"DESCRIBE rtsp://h/a RTSP/1.0\r\nContent-Length: 10\r\n\r\nabc", ParseResult::Incomplete},
      {"garbage\r\n\r\n", ParseResult::Malformed},
      {"OPTIONS  * RTSP/1.0\r\n\r\n", ParseResult::Malformed},
      {"OPTIONS * HTTP/1.1\r\n\r\n", ParseResult::Malformed},
      {"options * RTSP/1.0\r\n\r\n", ParseResult::Malformed},
      {"OPTIONS * RTSP/1.0\r\nNoColonHere\r\n\r\n", ParseResult::Malformed},
      {"OPTIONS * RTSP/1.0\r\nX: a\x01z\r\n\r\n", ParseResult::Malformed},
      {"OPTIONS * RTSP/1.0\r\nContent-Length: -1\r\n\r\n", ParseResult::Malformed},
      {"OPTIONS * RTSP/1.0\r\nContent-Length: 99999999999\r\n\r\n", ParseResult::Malformed},
      {"OPTIONS * RTSP/1.0\r\nContent-Length: 9000\r\n\r\n", ParseResult::TooLarge},
      {"OPTIONS * RTSP/1.0\r\nX: " + std::string(kMaxHeaderBytes, 'a'), ParseResult::TooLarge},
      {"OPTIONS * RTSP/1.0\r\nX: " + std::string(kMaxHeaderBytes, 'a') + "\r\n\r\n",
       ParseResult::TooLarge},
  };
  for (const auto &c : cases) EXPECT_EQ(Parse(c.text), c.want) << c.text.substr(0, 60);

  std::string many = "OPTIONS * RTSP/1.0\r\n";
  // Runs up to and including kMaxHeaders, which makes one header more than the limit.
  for (size_t i = 0; i <= kMaxHeaders; i++) many += "H" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(Parse(many + "\r\n"), ParseResult::TooLarge);
}

TEST(RtspRequest, UrlPathAndTrack) {
  struct Case {
    std::string uri, name;
    int track;
  } cases[] = {
      {"rtsp://127.0.0.1:8554/live", "live", -1},
      {"rtsp://127.0.0.1:8554/live/", "live", -1},
      {"rtsp://127.0.0.1:8554/live/track1", "live", 1},
      {"RTSP://host/live/track0?x=1", "live", 0},
      {"/sub/track0", "sub", 0},
      {"rtsp://host", "", -1},
      {"rtsp://host/live/trackX", "live/trackX", -1},
  };
  for (const auto &c : cases) {
    std::string name;
    // Has no initial value, so SplitTrack must write it for every URI, with -1 where no track is
    // named. "/sub/track0" gives "sub" and 0, while "trackX" has no number and stays part of the
    // name.
    int track;
    SplitTrack(UrlPath(c.uri), &name, &track);
    EXPECT_EQ(name, c.name) << c.uri;
    EXPECT_EQ(track, c.track) << c.uri;
  }
}

TEST(RtspRequest, Transport) {
  // Reused by the parses below, so each must replace the earlier result: tcp is true after the
  // first and has to be false after the second.
  Transport t;
  ASSERT_TRUE(ParseTransport("RTP/AVP/TCP;unicast;interleaved=2-3", &t));
  EXPECT_TRUE(t.tcp);
  EXPECT_EQ(t.interleaved[0], 2);
  EXPECT_EQ(t.interleaved[1], 3);

  ASSERT_TRUE(ParseTransport("RTP/AVP;unicast;client_port=5000-5001", &t));
  EXPECT_FALSE(t.tcp);
  EXPECT_EQ(t.client_port[0], 5000);
  EXPECT_EQ(t.client_port[1], 5001);

  // The first usable one of a list wins; multicast is not served.
  ASSERT_TRUE(ParseTransport(
      "RTP/AVP;multicast;client_port=6000-6001,RTP/AVP/UDP;unicast;client_port=7000-7001", &t));
  EXPECT_EQ(t.client_port[0], 7000);

  // In order: no client port, another profile, ports above 65535, an empty value, and channels
  // that do not fit the one byte an interleaved frame has for them.
  for (const char *bad : {"RTP/AVP;unicast", "RTP/SAVP;unicast;client_port=1-2",
                          "RTP/AVP;unicast;client_port=70000-70001", "",
                          "RTP/AVP/TCP;interleaved=300-301"})
    EXPECT_FALSE(ParseTransport(bad, &t)) << bad;
}

TEST(RtspDigest, KnownAnswersAndHeaderParsing) {
  // The worked example of RFC 2617 section 3.5.
  EXPECT_EQ(DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET",
                           "/dir/index.html", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth",
                           "00000001", "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");
  // Without qop (RFC 2069 form).
  std::string ha1 = Md5Hex("u:-_-:p"), ha2 = Md5Hex("DESCRIBE:rtsp://h/a");
  // With an empty qop the nonce count and client nonce stay out of the hash: it is MD5 of HA1,
  // nonce and HA2 joined by colons.
  EXPECT_EQ(DigestResponse("u", "-_-", "p", "DESCRIBE", "rtsp://h/a", "n1", "", "", ""),
            Md5Hex(ha1 + ":n1:" + ha2));

  std::map<std::string, std::string> p;
  // "Realm" must be found under the lower-case key "realm", and the escaped quote inside the user
  // name must not end the value.
  ASSERT_TRUE(ParseDigest(
      "Digest username=\"a\\\"b\", Realm=\"-_-\", nonce=\"n\", uri=\"rtsp://h/x\", "
      "response=\"abc\", qop=auth, nc=00000001",
      &p));
  EXPECT_EQ(p["username"], "a\"b");
  EXPECT_EQ(p["realm"], "-_-");
  EXPECT_EQ(p["qop"], "auth");
  EXPECT_EQ(p["nc"], "00000001");
  p.clear();
  EXPECT_FALSE(ParseDigest("Basic dXNlcjpwYXNz", &p));
  EXPECT_FALSE(ParseDigest("Digest username=\"unterminated", &p));

  EXPECT_TRUE(SafeEqual("abc", "abc"));
  EXPECT_FALSE(SafeEqual("abc", "abd"));
  EXPECT_FALSE(SafeEqual("abc", "ab"));
  // Sixteen random bytes are written as two hex digits each, hence 32 characters.
  EXPECT_EQ(RandomHex(16).size(), 32u);
  EXPECT_NE(RandomHex(16), RandomHex(16));
}
