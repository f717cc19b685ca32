/*
 * Turns raw bytes from a client into a Request, splits its URL, Transport and Authorization values
 * into parts, and supplies the hashing and random text that Digest login is built on. ParseRequest
 * looks at the front of a buffer that may hold part of a request or several, so a caller tries
 * again with more bytes after Incomplete and drops the consumed bytes after Ok. Nothing is kept
 * between calls. Decimal numbers sent by the client go through ParseUint, so they share one set of
 * range checks.
 */
#include "rtsp_message.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstring>
#include <random>
#include <strings.h>

namespace xop {
namespace rtsp_msg {

namespace {

// Blanks go from both ends, but a carriage return only from the right. For an all-blank string b
// meets e, which stops the second loop and gives an empty result.
std::string Trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
  return s.substr(b, e - b);
}

// Takes bare digits only, so a sign, a blank or empty text fails, and *out is written only on
// success.
bool ParseUint(const std::string &s, unsigned long max, unsigned long *out) {
  // Ten digits reach at most 9999999999, which a 64-bit unsigned long holds, so the sum below
  // cannot wrap there. Zero padding counts too: eleven characters fail even if the value is small.
  if (s.empty() || s.size() > 10) return false;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

// Reads "a-b" or a lone "a", which stands for a and a+1: "5000" gives 5000 and 5001. With max
// 65535 a lone "65535" fails because its partner would be 65536. The lone form may have written
// out by then, so callers must ignore out on failure.
bool ParsePair(const std::string &s, int max, int out[2]) {
  size_t dash = s.find('-');
  unsigned long a, b;
  if (dash == std::string::npos) {
    if (!ParseUint(s, max, &a)) return false;
    out[0] = (int)a;
    out[1] = (int)a + 1;
    return out[1] <= max;
  }
  if (!ParseUint(s.substr(0, dash), max, &a) || !ParseUint(s.substr(dash + 1), max, &b))
    return false;
  // The two numbers need not be adjacent or in rising order; "8000-9000" is accepted as it stands.
  out[0] = (int)a;
  out[1] = (int)b;
  return true;
}

}  // namespace

// The first match wins when a header is repeated. The pointer refers into headers and is valid
// only while that vector is unchanged.
const std::string *Request::Header(const std::string &name) const {
  for (const auto &h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return &h.second;
  return nullptr;
}

// Writes *req and *consumed only on Ok. After Incomplete nothing is remembered, so the next call
// parses the head again from its first byte.
ParseResult ParseRequest(const char *buf, size_t len, Request *req, size_t *consumed) {
  // Find the blank line that ends the head; tolerate bare LF line ends.
  size_t head_end = std::string::npos, body_start = 0;
  // Caps the search at the header limit plus room for the line ends, so a long buffer is not
  // walked to its end.
  size_t scan = len < kMaxHeaderBytes + 4 ? len : kMaxHeaderBytes + 4;
  for (size_t i = 0; i + 1 < scan; i++) {
    if (buf[i] != '\n') continue;
    if (buf[i + 1] == '\n') {
      // The head keeps the line end of its last header but not the blank line; the body starts
      // just after that blank line.
      head_end = i + 1;
      body_start = i + 2;
      break;
    }
    if (buf[i + 1] == '\r' && i + 2 < scan && buf[i + 2] == '\n') {
      head_end = i + 1;
      body_start = i + 3;
      break;
    }
  }
  if (head_end == std::string::npos)
    return len > kMaxHeaderBytes ? ParseResult::TooLarge : ParseResult::Incomplete;
  if (head_end > kMaxHeaderBytes) return ParseResult::TooLarge;

  Request r;
  std::string head(buf, head_end);
  size_t pos = 0;
  bool first = true;
  while (pos < head.size()) {
    size_t nl = head.find('\n', pos);
    if (nl == std::string::npos) nl = head.size();
    std::string line = head.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Rejects control characters other than tab, including a NUL or a carriage return in the
    // middle of a line.
    for (unsigned char c : line)
      if (c < 0x20 && c != '\t') return ParseResult::Malformed;
    if (first) {
      first = false;
      size_t a = line.find(' ');
      size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
      // The request line must have exactly two spaces, with a non-empty method and URI between
      // them.
      if (a == std::string::npos || b == std::string::npos || a == 0 || b == a + 1 ||
          line.find(' ', b + 1) != std::string::npos)
        return ParseResult::Malformed;
      r.method = line.substr(0, a);
      r.uri = line.substr(a + 1, b - a - 1);
      r.version = line.substr(b + 1);
      for (char c : r.method)
        if (!std::isupper((unsigned char)c) && c != '_') return ParseResult::Malformed;
      if (r.version.compare(0, 5, "RTSP/") != 0) return ParseResult::Malformed;
      continue;
    }
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return ParseResult::Malformed;
    // Checked before adding, so header number 65 is the one that fails.
    if (r.headers.size() >= kMaxHeaders) return ParseResult::TooLarge;
    r.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  if (first) return ParseResult::Malformed;

  size_t body_len = 0;
  if (const std::string *cl = r.Header("Content-Length")) {
    unsigned long v;
    // The wide limit here separates bad numbers from big ones: "9000" parses and is then TooLarge,
    // while "12x" or an eleven-digit value is Malformed.
    if (!ParseUint(*cl, 0xffffffffUL, &v)) return ParseResult::Malformed;
    if (v > kMaxBodyBytes) return ParseResult::TooLarge;
    body_len = v;
  }
  if (len < body_start + body_len) return ParseResult::Incomplete;
  r.body.assign(buf + body_start, body_len);
  *consumed = body_start + body_len;
  *req = std::move(r);
  return ParseResult::Ok;
}

std::string UrlPath(const std::string &uri) {
  std::string path = uri;
  if (strncasecmp(path.c_str(), "rtsp://", 7) == 0) {
    size_t slash = path.find('/', 7);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  size_t q = path.find('?');
  if (q != std::string::npos) path.resize(q);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

void SplitTrack(const std::string &path, std::string *name, int *track) {
  *name = path;
  *track = -1;
  size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // At least one character must follow "track". "live/track1" gives "live" and 1, while
  // "live/track" and "live/track300" stay whole with track -1.
  if (last.size() > 5 && last.compare(0, 5, "track") == 0) {
    unsigned long v;
    if (ParseUint(last.substr(5), 255, &v)) {
      *track = (int)v;
      *name = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
  }
}

// Tries the comma-separated alternatives in the client's order and leaves *out alone if none fits.
// "RTP/AVP;multicast,RTP/AVP/TCP;interleaved=2-3" skips the first and returns TCP with channels 2
// and 3.
bool ParseTransport(const std::string &value, Transport *out) {
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    std::string transport_spec = value.substr(start, comma - start);
    start = comma + 1;

    Transport t;
    bool ok = true, have_proto = false;
    size_t p = 0;
    while (p <= transport_spec.size()) {
      size_t semi = transport_spec.find(';', p);
      if (semi == std::string::npos) semi = transport_spec.size();
      std::string item = Trim(transport_spec.substr(p, semi - p));
      p = semi + 1;
      if (!have_proto) {
        have_proto = true;
        if (strcasecmp(item.c_str(), "RTP/AVP") == 0 || strcasecmp(item.c_str(), "RTP/AVP/UDP") == 0)
          t.tcp = false;
        else if (strcasecmp(item.c_str(), "RTP/AVP/TCP") == 0)
          t.tcp = true;
        else
          ok = false;
        continue;
      }
      size_t eq = item.find('=');
      // Without '=' eq is npos and the whole item becomes the key. Unknown keys such as "unicast"
      // are ignored.
      std::string key = Trim(item.substr(0, eq));
      std::string val = eq == std::string::npos ? std::string() : Trim(item.substr(eq + 1));
      if (strcasecmp(key.c_str(), "multicast") == 0) t.multicast = true;
      else if (strcasecmp(key.c_str(), "interleaved") == 0) ok = ok && ParsePair(val, 255, t.interleaved);
      else if (strcasecmp(key.c_str(), "client_port") == 0) ok = ok && ParsePair(val, 65535, t.client_port);
    }
    if (!ok || t.multicast) continue;
    if (t.tcp) {
      // Still -1 means the client named no channels, so the pair 0 and 1 is used.
      if (t.interleaved[0] < 0) {
        t.interleaved[0] = 0;
        t.interleaved[1] = 1;
      }
    } else if (t.client_port[0] <= 0 || t.client_port[1] <= 0) {
      continue;
    }
    *out = t;
    return true;
  }
  return false;
}

// Keys are lowercased, and a repeated key keeps its last value. A false return can leave params
// partly filled, so they must not be used then.
bool ParseDigest(const std::string &value, std::map<std::string, std::string> *params) {
  if (strncasecmp(value.c_str(), "Digest", 6) != 0 || value.size() < 7 ||
      (value[6] != ' ' && value[6] != '\t'))
    return false;
  size_t p = 7;
  const size_t n = value.size();
  while (p < n) {
    while (p < n && (value[p] == ' ' || value[p] == '\t' || value[p] == ',')) p++;
    if (p >= n) break;
    size_t eq = value.find('=', p);
    if (eq == std::string::npos) return false;
    std::string key = Trim(value.substr(p, eq - p));
    for (auto &c : key) c = (char)std::tolower((unsigned char)c);
    p = eq + 1;
    while (p < n && (value[p] == ' ' || value[p] == '\t')) p++;
    std::string val;
    // A quoted value may hold commas, and a backslash makes the next character literal, so the end
    // has to be found character by character.
    if (p < n && value[p] == '"') {
      p++;
      bool closed = false;
      while (p < n) {
        char c = value[p++];
        if (c == '\\' && p < n) {
          val += value[p++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          val += c;
        }
      }
      if (!closed) return false;
    } else {
      size_t e = value.find(',', p);
      if (e == std::string::npos) e = n;
      val = Trim(value.substr(p, e - p));
      p = e;
    }
    (*params)[key] = val;
  }
  return true;
}

// Yields 32 lowercase digits. The case matters because DigestResponse hashes this text again.
std::string Md5Hex(const std::string &text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr);
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; i++) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string DigestResponse(const std::string &username, const std::string &realm,
                           const std::string &password, const std::string &method,
                           const std::string &uri, const std::string &nonce,
                           const std::string &qop, const std::string &nc,
                           const std::string &cnonce) {
  std::string ha1 = Md5Hex(username + ":" + realm + ":" + password);
  std::string ha2 = Md5Hex(method + ":" + uri);
  // Without qop the response leaves out nc and cnonce, so those arguments have no effect.
  if (qop.empty()) return Md5Hex(ha1 + ":" + nonce + ":" + ha2);
  return Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
}

bool SafeEqual(const std::string &a, const std::string &b) {
  // CRYPTO_memcmp takes a single length, so sizes must match first; its time does not depend on
  // where the bytes differ.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The text is twice as long as the count: 16 bytes give 32 characters. std::random_device fills
// the buffer if RAND_bytes fails.
std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), (int)bytes) != 1) {
    std::random_device rd;
    for (auto &b : buf) b = (unsigned char)rd();
  }
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : buf) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace rtsp_msg
}  // namespace xop
