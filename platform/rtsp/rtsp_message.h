// RTSP request parsing and the small text helpers the connection needs.
// Everything here is pure so it can be tested without sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xop {
namespace rtsp_msg {

// Bounds on what one client may send in one request.
constexpr size_t kMaxHeaderBytes = 8192;
constexpr size_t kMaxHeaders = 64;
constexpr size_t kMaxBodyBytes = 8192;

struct Request {
  std::string method;
  std::string uri;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Case-insensitive look-up; null when absent.
  const std::string *Header(const std::string &name) const;
};

enum class ParseResult {
  Incomplete,  // need more bytes
  Ok,          // *consumed bytes made one request
  Malformed,   // answer 400 and close
  TooLarge,    // header or body over the limits: answer and close
};

// Parses one request from the front of buf.
ParseResult ParseRequest(const char *buf, size_t len, Request *req, size_t *consumed);

// The path of an rtsp:// URL or of an absolute path, without the leading
// '/', query or trailing '/'.
std::string UrlPath(const std::string &uri);
// Splits "name/trackN" into name and N; track is -1 when the last element
// is not a track.
void SplitTrack(const std::string &path, std::string *name, int *track);

struct Transport {
  bool tcp = false;
  bool multicast = false;
  int interleaved[2] = {-1, -1};
  int client_port[2] = {-1, -1};
};
// Picks the first transport of the Transport header that this server can
// serve (RTP/AVP over UDP unicast with client_port, or RTP/AVP/TCP).
bool ParseTransport(const std::string &value, Transport *out);

// key=value pairs of a Digest Authorization header; false when it is not
// a Digest header.
bool ParseDigest(const std::string &value, std::map<std::string, std::string> *params);

// RFC 2617 response for the parameters (qop auth or none).
std::string DigestResponse(const std::string &username, const std::string &realm,
                           const std::string &password, const std::string &method,
                           const std::string &uri, const std::string &nonce,
                           const std::string &qop, const std::string &nc,
                           const std::string &cnonce);
std::string Md5Hex(const std::string &text);
// Constant-time comparison of two strings.
bool SafeEqual(const std::string &a, const std::string &b);
// Random bytes as hex text.
std::string RandomHex(size_t bytes);

}  // namespace rtsp_msg
}  // namespace xop
