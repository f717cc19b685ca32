/* The SOAP/HTTP server. One request per connection, under the device's
 * connection rule (common/net): one remote address has only so many
 * connections at once, and remote addresses together leave room for the
 * device's own programs; a request brings its head within the head time
 * and its body within the body's grace. The accept thread gathers each
 * request whole before a worker sees it, so a silent or trickling client
 * holds a buffer until its deadline, never one of the few workers. The
 * body's shape (nesting, attributes) is checked as its bytes come in,
 * before the toolkit parses them, and a wrong HTTP digest login is
 * answered before the envelope is parsed at all. */
#include "server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "auth.h"
#include "datagram_rate_c.h"
#include "hostroot_c.h"
#include "local_request.h"
#include "http_guard_c.h"
#include "httpget.h"
#include "peer_gate_c.h"
#include "soapStub.h"

int onvifd_onvif_port = 0;
volatile int onvifd_run = 1;

#define WORKERS 8
/* The shape a request body may have: attributes of one element, and of
 * all the elements open at once (namespace declarations included). The
 * toolkit checks each new attribute against those before it and looks a
 * prefix up through the declarations in scope, so a body of a few hundred
 * kilobytes of attributes cost seconds of parsing; ONVIF clients send a
 * few, the envelope's namespace declarations being the most. Deeper
 * nesting than the context's maxlevel is refused as well. */
#define MAX_ELEMENT_ATTRIBUTES 64
#define MAX_OPEN_ATTRIBUTES 256
#define SCAN_LEVELS 256

enum { SCAN_TEXT, SCAN_LT, SCAN_TAG, SCAN_QUOTED, SCAN_END, SCAN_PI, SCAN_BANG, SCAN_COMMENT, SCAN_CDATA, SCAN_DECL };

/* Where the body's scan is: the state, the element's attributes so far,
 * and those of each open element. */
typedef struct body_scan {
  int state;
  char quote;
  int slash;
  unsigned tail;
  unsigned bang_len;
  char bang[8];
  unsigned depth;
  unsigned attrs;
  unsigned open_attrs;
  unsigned short level_attrs[SCAN_LEVELS];
} body_scan;

typedef struct request_extra {
  char authorization[1024];
  char forwarded[256];
  int has_forwarded;
  /* The device sent it for a caller (a custom request): that caller's. */
  int relayed;
  char challenge[256];
  int (*fparsehdr)(struct soap *, const char *, const char *);
  int (*fposthdr)(struct soap *, const char *, const char *);
  size_t (*frecv)(struct soap *, char *, size_t);
  int (*fpreparefinalrecv)(struct soap *);
  int (*fparse)(struct soap *);
  /* Where the request is: the head's end found (the last bytes of it seen
   * so far), the body's announced length (-1: none) and what came of it. */
  int head_done;
  unsigned head_tail;
  long long content_length;
  long long body_seen;
  int body_cut;
  /* The body passed a shape limit: nothing from there on reaches the
   * parser. */
  int too_heavy;
  body_scan scan;
  /* The HTTP digest login was checked before the envelope, and held (its
   * count is spent: it is not checked again). */
  int digest_ok;
} request_extra;

static int parse_header(struct soap *soap, const char *key, const char *val) {
  request_extra *x = (request_extra *)soap->user;
  if (x && key && val) {
    if (!strcasecmp(key, "Authorization")) {
      snprintf(x->authorization, sizeof x->authorization, "%s", val);
      return SOAP_OK; /* ours to check: the toolkit's basic login is not taken */
    }
    if (!strcasecmp(key, "Content-Length")) {
      /* Digits only: the toolkit would take a negative length as a huge
       * one and size a buffer by it. */
      const char *p = val;
      while (*p == ' ' || *p == '\t') p++;
      char *end = NULL;
      long long n = (*p >= '0' && *p <= '9') ? strtoll(p, &end, 10) : -1;
      while (end && (*end == ' ' || *end == '\t')) end++;
      if (n < 0 || !end || *end) return soap->error = SOAP_LENGTH;
      x->content_length = n;
    }
    if (!strcasecmp(key, "X-Forwarded-For")) {
      snprintf(x->forwarded, sizeof x->forwarded, "%s", val);
      x->has_forwarded = 1;
    }
    if (!strcasecmp(key, NET_RELAYED_HEADER)) x->relayed = 1;
  }
  return x && x->fparsehdr ? x->fparsehdr(soap, key, val) : SOAP_OK;
}

/* Scans n bytes of the body; the count of those within the limits (n
 * when all are). A linear pass over the bytes as they come, so the parser
 * never sees a byte past a limit. */
static size_t scan_body(body_scan *sc, unsigned max_level, const char *s, size_t n) {
  static const char cdata[] = "[CDATA[";
  if (max_level > SCAN_LEVELS) max_level = SCAN_LEVELS;
  for (size_t i = 0; i < n; i++) {
    char c = s[i];
    sc->tail = (sc->tail << 8) | (unsigned char)c;
    switch (sc->state) {
      case SCAN_TEXT:
        if (c == '<') sc->state = SCAN_LT;
        break;
      case SCAN_LT:
        if (c == '/') {
          sc->state = SCAN_END;
        } else if (c == '?') {
          sc->state = SCAN_PI;
        } else if (c == '!') {
          sc->state = SCAN_BANG;
          sc->bang_len = 0;
        } else {
          sc->state = SCAN_TAG;
          sc->attrs = 0;
          sc->slash = 0;
        }
        break;
      case SCAN_TAG:
        if (c == '"' || c == '\'') {
          sc->state = SCAN_QUOTED;
          sc->quote = c;
        } else if (c == '=') {
          sc->attrs++;
          if (sc->attrs > MAX_ELEMENT_ATTRIBUTES || sc->open_attrs + sc->attrs > MAX_OPEN_ATTRIBUTES) return i;
        } else if (c == '/') {
          sc->slash = 1;
        } else if (c == '>') {
          sc->state = SCAN_TEXT;
          if (!sc->slash) {
            if (sc->depth >= max_level) return i;
            sc->level_attrs[sc->depth++] = (unsigned short)sc->attrs;
            sc->open_attrs += sc->attrs;
          }
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
          sc->slash = 0;
        }
        break;
      case SCAN_QUOTED:
        if (c == sc->quote) sc->state = SCAN_TAG;
        break;
      case SCAN_END:
        if (c == '>') {
          sc->state = SCAN_TEXT;
          if (sc->depth) sc->open_attrs -= sc->level_attrs[--sc->depth];
        }
        break;
      case SCAN_PI:
        if ((sc->tail & 0xffff) == ('?' << 8 | '>')) sc->state = SCAN_TEXT;
        break;
      case SCAN_BANG:
        sc->bang[sc->bang_len++] = c;
        if (sc->bang_len == 2 && sc->bang[0] == '-' && c == '-') {
          sc->state = SCAN_COMMENT;
          sc->tail = 0;
        } else if (sc->bang_len <= 7 && c == cdata[sc->bang_len - 1]) {
          if (sc->bang_len == 7) {
            sc->state = SCAN_CDATA;
            sc->tail = 0;
          }
        } else if (!(sc->bang_len == 1 && c == '-')) {
          sc->state = c == '>' ? SCAN_TEXT : SCAN_DECL;
        }
        break;
      case SCAN_COMMENT:
        if ((sc->tail & 0xffffff) == ('-' << 16 | '-' << 8 | '>')) sc->state = SCAN_TEXT;
        break;
      case SCAN_CDATA:
        if ((sc->tail & 0xffffff) == (']' << 16 | ']' << 8 | '>')) sc->state = SCAN_TEXT;
        break;
      case SCAN_DECL:
        if (c == '>') sc->state = SCAN_TEXT;
        break;
    }
  }
  return n;
}

/* The toolkit reads on while its parser wants more, past the body's
 * announced end: a body that stops inside an open element would hold its
 * worker until the time limit, waiting for bytes the client will never
 * send. The body ends where its length says (the connection carries one
 * request), and a parser still wanting more then has a malformed body.
 * The body's bytes pass the shape check first; the parser gets those
 * before a limit and then an end of input. */
static size_t capped_recv(struct soap *soap, char *s, size_t n) {
  request_extra *x = (request_extra *)soap->user;
  if (x->too_heavy) return 0;
  if (x->head_done && x->content_length >= 0) {
    if (x->body_seen >= x->content_length) {
      x->body_cut = 1;
      return 0;
    }
    if ((long long)n > x->content_length - x->body_seen) n = (size_t)(x->content_length - x->body_seen);
  }
  size_t got = x->frecv(soap, s, n);
  size_t i = 0;
  for (; i < got && !x->head_done; i++) {
    x->head_tail = (x->head_tail << 8) | (unsigned char)s[i];
    /* A line's end and an empty line, with or without its carriage
     * return, as the toolkit reads a head. */
    if ((x->head_tail & 0xffffU) == 0x0a0aU || (x->head_tail & 0xffffffU) == 0x0a0d0aU) x->head_done = 1;
  }
  size_t ok = i + scan_body(&x->scan, soap->maxlevel, s + i, got - i);
  if (ok < got) {
    x->too_heavy = 1;
    got = ok;
  }
  x->body_seen += (long long)(got - i);
  return got;
}

/* At the end of an envelope the parser takes an end of input for the
 * close of every element still open: a cut body would be served as if it
 * were whole. */
static int whole_body(struct soap *soap) {
  request_extra *x = (request_extra *)soap->user;
  if (x->body_cut) return soap->error = SOAP_SYNTAX_ERROR;
  return x->fpreparefinalrecv ? x->fpreparefinalrecv(soap) : SOAP_OK;
}

/* A server reads requests: a head that starts as an answer would ("P 307")
 * is refused, and the body's length is only the one this file checked
 * (the toolkit also takes near-misses of the header's name, unchecked, and
 * sizes a buffer by them). */
static int parse_request_head(struct soap *soap) {
  request_extra *x = (request_extra *)soap->user;
  int err = x->fparse(soap);
  soap->length = x->content_length > 0 ? (ULONG64)x->content_length : 0;
  if (soap->status < SOAP_POST) {
    soap->status = SOAP_POST;
    return soap->error = SOAP_HTTP_METHOD;
  }
  return err;
}

static int post_header(struct soap *soap, const char *key, const char *val) {
  request_extra *x = (request_extra *)soap->user;
  if (x && key && !strcmp(key, "WWW-Authenticate")) {
    onvifd_digest_challenge(x->challenge, sizeof x->challenge);
    val = x->challenge;
  }
  return x->fposthdr(soap, key, val);
}

void onvifd_soap_setup(struct soap *soap) {
  http_guard_limits_c limits;
  http_guard_default_limits(&limits);
  soap_set_namespaces(soap, namespaces);
  soap->bind_flags = SO_REUSEADDR;
  soap->accept_flags = 0;
  soap->recv_timeout = -limits.head_ms * 1000;      /* negative: microseconds */
  soap->send_timeout = -limits.head_ms * 1000;
  soap->transfer_timeout = (limits.head_ms + limits.body_grace_ms) / 1000;
  /* A request is its head and a body: a few heads' worth. */
  soap->recv_maxlength = limits.head_max_bytes * 4;
  soap->maxlevel = 64;
  soap->maxoccurs = 10000;
}

static int is_loopback_text(const char *a) {
  while (*a == ' ') a++;
  return !strncmp(a, "127.", 4) || !strncmp(a, "::1", 3) || !strncmp(a, "::ffff:127.", 11);
}

/* The rule of the device's API (local_request.h): a local caller is on
 * loopback, and so is every address it says it forwards for, and the
 * request is not one the device relays for a caller. */
static int caller_is_local(struct soap *soap) {
  if ((onvifd_peer_of(soap) >> 24) != 127) return 0;
  request_extra *x = (request_extra *)soap->user;
  if (x && x->relayed) return 0;
  if (!x || !x->has_forwarded) return 1;
  char list[256];
  snprintf(list, sizeof list, "%s", x->forwarded);
  char *save = NULL;
  int any = 0;
  for (char *a = strtok_r(list, ",", &save); a; a = strtok_r(NULL, ",", &save)) {
    if (!is_loopback_text(a)) return 0;
    any = 1;
  }
  return any;
}

int onvifd_http_get(struct soap *soap) {
  const char *msg = "ONVIF service is running";
  const char *path = soap->path;
  if (path && (!strcmp(path, "/close") || !strncmp(path, "/close?", 7)) && caller_is_local(soap)) {
    printf("close close close \n");
    onvifd_run = 0;
    msg = "close close close";
  }
  char page[1024];
  snprintf(page, sizeof page, "<html>%s</html>", msg);
  soap->http_content = "text/html";
  if (soap_response(soap, SOAP_FILE) || soap_send(soap, page) || soap_end_send(soap)) return soap_closesock(soap);
  return SOAP_OK;
}

unsigned long onvifd_peer_of(struct soap *soap) {
  if (soap->ip) return soap->ip;
  /* The toolkit, built for IPv6, leaves ip unset for a datagram (and may
   * for a connection): the sender is in peer, plain or mapped IPv4. */
  if (soap->peer.addr.sa_family == AF_INET) return ntohl(soap->peer.in.sin_addr.s_addr);
  /* The build takes IPv6 too: an IPv4 peer may come mapped. */
  struct sockaddr_in6 *a6 = (struct sockaddr_in6 *)&soap->peer.storage;
  if (soap->peer.addr.sa_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
    const unsigned char *b = a6->sin6_addr.s6_addr + 12;
    return ((unsigned long)b[0] << 24) | ((unsigned long)b[1] << 16) | ((unsigned long)b[2] << 8) | b[3];
  }
  return 0;
}

int onvifd_sender_fault(struct soap *soap, const char *subcode, const char *subsubcode, const char *reason,
                        const char *detail) {
  soap_sender_fault_subcode(soap, subcode, reason, detail);
  if (subsubcode && soap->version == 2) {
    struct SOAP_ENV__Fault *f = soap->fault;
    if (f && f->SOAP_ENV__Code && f->SOAP_ENV__Code->SOAP_ENV__Subcode) {
      struct SOAP_ENV__Code *sub = soap_malloc(soap, sizeof *sub);
      if (sub) {
        memset(sub, 0, sizeof *sub);
        sub->SOAP_ENV__Value = soap_strdup(soap, subsubcode);
        f->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Subcode = sub;
      }
    }
  }
  return SOAP_FAULT;
}

/* The operations any client may call before it has logged in. */
static const char *const preauth_ops[] = {
    "tds:GetSystemDateAndTime", "tds:GetCapabilities", "tds:GetServices",      "tds:GetServiceCapabilities",
    "tds:GetWsdlUrl",           "tds:GetHostname",     "tds:GetEndpointReference", NULL};

static int is_preauth(struct soap *soap) {
  for (int i = 0; preauth_ops[i]; i++)
    if (!soap_match_tag(soap, soap->tag, preauth_ops[i])) return 1;
  return 0;
}

static int not_authorized(struct soap *soap, int status) {
  onvifd_sender_fault(soap, "ter:NotAuthorized", NULL, "Sender not Authorized", NULL);
  soap->authrealm = ONVIFD_AUTH_REALM;
  soap->error = status;
  return soap_send_fault(soap);
}

/* 0 when the request may go on; else the refusal has been sent. */
static int check_login(struct soap *soap) {
  if (!onvifd_auth_required() || is_preauth(soap)) return 0;
  request_extra *x = (request_extra *)soap->user;
  struct _wsse__Security *sec = soap->header ? soap->header->wsse__Security : NULL;
  if (sec) {
    struct _wsse__UsernameToken *t = sec->UsernameToken;
    int ok = t && t->Password &&
             onvifd_wsse_verify(t->Username, t->Password->Type, t->Password->__item, t->Nonce ? t->Nonce->__item : NULL,
                                t->wsu__Created) == 0;
    /* The answer carries none of the login back. */
    soap->header->wsse__Security = NULL;
    if (ok) return 0;
    not_authorized(soap, SOAP_FAULT);
    return -1;
  }
  if (x->digest_ok) return 0;
  not_authorized(soap, 401);
  return -1;
}

/* An operation of a service we have no bindings for (events and the
 * rest): the empty response in the request's namespace. */
static int answer_unknown(struct soap *soap) {
  const char *tag = soap->tag;
  const char *ns = soap_current_namespace_tag(soap, tag);
  const char *local = strchr(tag, ':') ? strchr(tag, ':') + 1 : tag;
  /* Nothing that names an operation of some service: a fault. */
  if (!ns || !*ns || !*local) {
    soap_sender_fault(soap, "Unknown operation", NULL);
    return soap_send_fault(soap);
  }
  soap->error = SOAP_OK;
  if (!strcmp(local, "Notify")) return soap_send_empty_response(soap, SOAP_OK); /* one-way */
  const char *env = soap->version == 1 ? "http://schemas.xmlsoap.org/soap/envelope/"
                                       : "http://www.w3.org/2003/05/soap-envelope";
  char *body = soap_malloc(soap, 1024);
  if (!body) return SOAP_EOM;
  snprintf(body, 1024,
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"%s\"><SOAP-ENV:Body>"
           "<p:%.200sResponse xmlns:p=\"%.300s\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>",
           env, local, ns ? ns : "");
  soap->http_content = soap->version == 1 ? "text/xml; charset=utf-8" : "application/soap+xml; charset=utf-8";
  if (soap_response(soap, SOAP_FILE) || soap_send(soap, body) || soap_end_send(soap)) return soap_closesock(soap);
  return SOAP_OK;
}

/* A client that logs in by HTTP digest may first send its request with no
 * body, to be challenged: with accounts, that is answered as any request
 * without a login. */
static int challenge_empty_body(struct soap *soap, const request_extra *x) {
  if (x->content_length != 0 || x->digest_ok || !onvifd_auth_required()) return 0;
  /* The toolkit has set its own fault for the missing body: ours replaces it. */
  soap->fault = NULL;
  soap->error = SOAP_OK;
  not_authorized(soap, 401);
  return 1;
}

static int truncated_body(struct soap *soap) {
  soap->fault = NULL;
  soap->error = SOAP_OK;
  soap_sender_fault(soap, "Malformed request body", NULL);
  return soap_send_fault(soap);
}

/* The toolkit writes an answer in pieces (head, chunk sizes, body, last
 * chunk), each a segment of its own on the wire and a wake-up of the
 * client: corked, they leave together when the answer is closed. Set once
 * the request's start is read, so that an interim "100 Continue" is not
 * held back. */
static void cork(struct soap *soap, int on) {
  if (soap_valid_socket(soap->socket)) (void)setsockopt(soap->socket, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

static int too_heavy(struct soap *soap) {
  soap->fault = NULL;
  soap->error = SOAP_OK;
  soap_sender_fault(soap, "Request too complex", NULL);
  return soap_send_fault(soap);
}

/* A request that logs in by HTTP digest is answered before its envelope
 * is parsed when the login is wrong: parsing costs more than the check,
 * and a client without an account would have it for free. A request
 * without a digest login may carry a UsernameToken in its envelope, or be
 * one of the operations open to all: its envelope is parsed, under the
 * shape limits, and checked after. 1 when the refusal has been sent. */
static int digest_refused(struct soap *soap, request_extra *x) {
  if (strncasecmp(x->authorization, "Digest ", 7) || !onvifd_auth_required()) return 0;
  if (onvifd_digest_verify(soap->status == SOAP_GET ? "GET" : "POST", soap->path, x->authorization + 7) == 0) {
    x->digest_ok = 1;
    return 0;
  }
  not_authorized(soap, 401);
  return 1;
}

/* The request's head has been read and checked; its envelope is next. */
#define ONVIFD_REFUSED (-1)

/* The toolkit's soap_begin_serve, but leaving the answer to a failure to
 * the caller: the toolkit's would go out before ours. A request refused
 * between its head and its envelope (ONVIFD_REFUSED) has been answered. */
static int begin_serve(struct soap *soap, request_extra *x) {
  soap_begin(soap);
  if (soap_begin_recv(soap)) return soap->error ? soap->error : SOAP_EOF;
  /* A wrong login learns nothing of its body, not even its shape. */
  if (digest_refused(soap, x)) return ONVIFD_REFUSED;
  if (x->too_heavy) {
    too_heavy(soap);
    return ONVIFD_REFUSED;
  }
  if (soap_envelope_begin_in(soap) || soap_recv_header(soap) || soap_body_begin_in(soap))
    return soap->error ? soap->error : SOAP_EOF;
  return SOAP_OK;
}

int onvifd_serve(struct soap *soap) {
  request_extra x;
  memset(&x, 0, sizeof x);
  soap->user = &x;
  x.fparsehdr = soap->fparsehdr;
  soap->fparsehdr = parse_header;
  x.fposthdr = soap->fposthdr;
  soap->fposthdr = post_header;
  x.frecv = soap->frecv;
  soap->frecv = capped_recv;
  x.fpreparefinalrecv = soap->fpreparefinalrecv;
  soap->fpreparefinalrecv = whole_body;
  x.fparse = soap->fparse;
  soap->fparse = parse_request_head;
  x.content_length = -1;
  /* The context serves one connection after another: nothing of the last
   * answer's own (a page's type, a challenge) carries over. */
  soap->http_content = NULL;
  soap->authrealm = NULL;
  soap->keep_alive = 0;
  int ret;
  int begun = begin_serve(soap, &x);
  if (begun == ONVIFD_REFUSED) {
    ret = soap->error;
  } else if (begun) {
    ret = challenge_empty_body(soap, &x) ? soap->error
          : x.too_heavy                  ? too_heavy(soap)
          : x.body_cut                   ? truncated_body(soap)
          : soap->error < SOAP_STOP      ? soap_send_fault(soap)
                                         : soap_closesock(soap);
  } else if (cork(soap, 1), soap_peek_element(soap)) {
    ret = challenge_empty_body(soap, &x) ? soap->error
          : x.too_heavy                  ? too_heavy(soap)
          : x.body_cut                   ? truncated_body(soap)
                                         : soap_send_fault(soap);
  } else if (check_login(soap)) {
    ret = soap->error;
  } else if (!soap_match_tag(soap, soap->tag, "trt:GetProfiles") ? (onvifd_serve_profiles(soap), 0)
             : soap_serve_request(soap) && soap->error == SOAP_NO_METHOD) {
    ret = answer_unknown(soap);
  } else if (soap->error && soap->error < SOAP_STOP) {
    ret = x.too_heavy ? too_heavy(soap) : x.body_cut ? truncated_body(soap) : soap_send_fault(soap);
  } else {
    ret = SOAP_OK;
  }
  cork(soap, 0);
  soap->fparsehdr = x.fparsehdr;
  soap->fposthdr = x.fposthdr;
  soap->frecv = x.frecv;
  soap->fpreparefinalrecv = x.fpreparefinalrecv;
  soap->fparse = x.fparse;
  soap->user = NULL;
  return ret;
}

struct soap *onvifd_http_bind(const char *host, int port) {
  /* Answers go out chunked: serialised once, not counted first. */
  struct soap *soap = soap_new2(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING | SOAP_IO_CHUNK);
  if (!soap) return NULL;
  onvifd_soap_setup(soap);
  /* A client that leaves before its answer is written (a login's first
   * leg, say) must not end the daemon with SIGPIPE; the contexts copied
   * from this one for each connection keep the flag. */
  soap->socket_flags = MSG_NOSIGNAL;
  if (!soap_valid_socket(soap_bind(soap, host, port, 10))) {
    soap_print_fault(soap, stderr);
    soap_free(soap);
    return NULL;
  }
  if (soap_register_plugin_arg(soap, http_get, (void *)onvifd_http_get)) soap_print_fault(soap, stderr);
  return soap;
}

/* A connection whose request is being gathered, then served. */
typedef struct conn {
  int fd;
  peer_pass_c *pass;
  struct sockaddr_storage peer;
  socklen_t peerlen;
  long long due_ms;  /* closed unanswered at this time */
  char *buf;
  size_t len, cap;
  size_t head_len;   /* 0 until the head's end has come */
  size_t want;       /* the whole request's length, once known (0: not yet) */
  int chunked;       /* the body's end is its last chunk */
  size_t chunk_at;   /* where the next chunk's size line starts */
  struct conn *next; /* in the queue of requests for the workers */
} conn;

static void conn_free(conn *c) {
  if (c->fd >= 0) close(c->fd);
  peer_pass_c_release(c->pass);
  free(c->buf);
  free(c);
}

/* A refusal the accept thread answers itself, as far as the socket takes
 * it at once. */
static void conn_refuse(conn *c, const char *status) {
  char reply[160];
  int n = snprintf(reply, sizeof reply, "HTTP/1.1 %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status);
  (void)!send(c->fd, reply, (size_t)n, MSG_DONTWAIT | MSG_NOSIGNAL);
  shutdown(c->fd, SHUT_WR);
  conn_free(c);
}

/* The requests gathered whole, for the workers. */
static pthread_mutex_t jobs_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t jobs_cond = PTHREAD_COND_INITIALIZER;
static conn *jobs_head = NULL, *jobs_tail = NULL;
static int pool_stop = 0;

/* The request a worker's context reads, on that worker's thread. */
static __thread conn *serving = NULL;
static __thread size_t serving_at = 0;

static size_t buffered_recv(struct soap *soap, char *s, size_t n) {
  (void)soap;
  if (!serving || serving_at >= serving->len) return 0;
  if (n > serving->len - serving_at) n = serving->len - serving_at;
  memcpy(s, serving->buf + serving_at, n);
  serving_at += n;
  return n;
}

/* The workers are made once with their contexts, a copy of the master's
 * each: a context is large, and copying one and starting a thread for
 * every connection cost more than serving most requests. A request
 * gathered whole waits in the queue for the next free worker. */
static void *worker(void *arg) {
  struct soap *soap = (struct soap *)arg;
  soap->frecv = buffered_recv;
  for (;;) {
    pthread_mutex_lock(&jobs_lock);
    while (!jobs_head && !pool_stop) pthread_cond_wait(&jobs_cond, &jobs_lock);
    conn *c = jobs_head;
    if (c) {
      jobs_head = c->next;
      if (!jobs_head) jobs_tail = NULL;
    }
    pthread_mutex_unlock(&jobs_lock);
    if (!c) break;
    serving = c;
    serving_at = 0;
    soap->socket = c->fd;
    c->fd = -1; /* the context's now */
    memcpy(&soap->peer.storage, &c->peer, sizeof c->peer);
    soap->peerlen = c->peerlen;
    soap->ip = 0; /* read from peer */
    soap->port = 0;
    soap->host[0] = '\0';
    int ret = onvifd_serve(soap);
    if (ret == SOAP_GET_METHOD) printf("[%s][%d][%s] ignore HTTP GET probe, ret=%d\n", __FILE__, __LINE__, __func__, ret);
    soap_destroy(soap);
    soap_end(soap);
    if (soap_valid_socket(soap->socket)) soap_force_closesock(soap);
    serving = NULL;
    conn_free(c);
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return NULL;
}

/* The end of the head within b[0, len), 0 while it has none; bytes before
 * `from` were searched already. */
static size_t find_head_end(const char *b, size_t from, size_t len) {
  for (size_t i = from > 1 ? from : 1; i < len; i++)
    if (b[i] == '\n' && (b[i - 1] == '\n' || (i >= 2 && b[i - 1] == '\r' && b[i - 2] == '\n'))) return i + 1;
  return 0;
}

/* The value of a header of the head (NULL: none); its length in *n. */
static const char *head_value(const char *head, size_t len, const char *name, size_t *n) {
  size_t nl = strlen(name);
  for (const char *p = head; p < head + len;) {
    const char *end = memchr(p, '\n', (size_t)(head + len - p));
    if (!end) break;
    if ((size_t)(end - p) > nl && !strncasecmp(p, name, nl) && p[nl] == ':') {
      const char *v = p + nl + 1;
      while (v < end && (*v == ' ' || *v == '\t')) v++;
      const char *e = end;
      while (e > v && (e[-1] == '\r' || e[-1] == ' ' || e[-1] == '\t')) e--;
      *n = (size_t)(e - v);
      return v;
    }
    p = end + 1;
  }
  return NULL;
}

/* Reads the head just completed: where the request ends. 0 when the body
 * may come; -1 when it is larger than taken (refused). */
static int conn_head(conn *c, size_t body_max) {
  size_t n = 0;
  const char *cl = head_value(c->buf, c->head_len, "Content-Length", &n);
  const char *te = head_value(c->buf, c->head_len, "Transfer-Encoding", &n);
  if (te && n >= 7 && !strncasecmp(te + n - 7, "chunked", 7)) {
    c->chunked = 1;
    c->chunk_at = c->head_len;
  } else if (cl) {
    /* A length that is not a number ends the request at its head: the
     * server's own check refuses it. */
    char *end = NULL;
    unsigned long long v = (*cl >= '0' && *cl <= '9') ? strtoull(cl, &end, 10) : 0;
    if (end && v > body_max) return -1;
    c->want = c->head_len + (end ? (size_t)v : 0);
  } else {
    /* A request with neither has no body (HTTP/1.1): waiting for the
     * client's end would hold the connection until its deadline while
     * the client waits for an answer. */
    c->want = c->head_len;
  }
  return 0;
}

/* Walks the chunks that have come; 1 when the last has (c->want set), -1
 * when one is larger than taken. */
static int conn_chunks(conn *c, size_t body_max) {
  while (c->chunk_at < c->len) {
    const char *p = c->buf + c->chunk_at;
    const char *nl = memchr(p, '\n', c->len - c->chunk_at);
    if (!nl) return 0;
    char *end = NULL;
    unsigned long long size = strtoull(p, &end, 16);
    if (end == p) {
      c->want = c->len; /* malformed: the server's parser refuses it */
      return 1;
    }
    if (size == 0) {
      /* Trailers, up to an empty line. */
      for (const char *q = nl + 1; q < c->buf + c->len;) {
        const char *e = memchr(q, '\n', (size_t)(c->buf + c->len - q));
        if (!e) return 0;
        if (e == q || (e == q + 1 && *q == '\r')) {
          c->want = (size_t)(e + 1 - c->buf);
          return 1;
        }
        q = e + 1;
      }
      return 0;
    }
    if (size > body_max) return -1;
    c->chunk_at = (size_t)(nl + 1 - c->buf) + (size_t)size + 2;
  }
  return 0;
}

/* Reads what the connection has. 1 when the request is whole, 0 when more
 * is to come, -1 when the connection is done with (closed, or refused). */
static int conn_read(conn *c, size_t head_max, size_t body_max, long long now, const http_guard_limits_c *limits) {
  size_t most = head_max + body_max;
  for (;;) {
    if (c->len == c->cap) {
      if (c->cap >= most) {
        conn_refuse(c, c->head_len ? "413 Payload Too Large" : "431 Request Header Fields Too Large");
        return -1;
      }
      size_t cap = c->cap ? c->cap * 2 : 4096;
      if (cap > most) cap = most;
      char *b = realloc(c->buf, cap);
      if (!b) {
        conn_refuse(c, "503 Service Unavailable");
        return -1;
      }
      c->buf = b;
      c->cap = cap;
    }
    ssize_t n = recv(c->fd, c->buf + c->len, c->cap - c->len, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      conn_free(c);
      return -1;
    }
    const size_t searched = c->len;
    c->len += (size_t)n;
    if (!c->head_len) {
      c->head_len = find_head_end(c->buf, searched, c->len);
      if (!c->head_len) {
        if (c->len >= head_max) {
          conn_refuse(c, "431 Request Header Fields Too Large");
          return -1;
        }
        continue;
      }
      if (conn_head(c, body_max) < 0) {
        conn_refuse(c, "413 Payload Too Large");
        return -1;
      }
      /* The body has its own time from the head's end. */
      c->due_ms = now + limits->body_grace_ms;
    }
    if (c->chunked && !c->want) {
      if (c->len - c->head_len > body_max) {
        conn_refuse(c, "413 Payload Too Large");
        return -1;
      }
      if (conn_chunks(c, body_max) < 0) {
        conn_refuse(c, "413 Payload Too Large");
        return -1;
      }
    }
    if (c->want && c->len >= c->want) {
      c->len = c->want; /* one request per connection: nothing after it */
      return 1;
    }
  }
  return 0;
}

static void enqueue(conn *c) {
  c->next = NULL;
  pthread_mutex_lock(&jobs_lock);
  if (jobs_tail)
    jobs_tail->next = c;
  else
    jobs_head = c;
  jobs_tail = c;
  pthread_cond_signal(&jobs_cond);
  pthread_mutex_unlock(&jobs_lock);
}

void onvifd_http_loop(struct soap *master) {
  pthread_t pool[WORKERS];
  int started = 0;
  pool_stop = 0;
  for (; started < WORKERS; started++) {
    struct soap *copy = soap_copy(master);
    if (!copy) break;
    if (pthread_create(&pool[started], NULL, worker, copy) != 0) {
      soap_free(copy);
      break;
    }
  }
  http_guard_limits_c limits;
  http_guard_default_limits(&limits);
  peer_limits_c peer_limits;
  peer_gate_default_limits(&peer_limits);
  peer_gate_c *gate = peer_gate_c_new();
  size_t body_max = master->recv_maxlength ? (size_t)master->recv_maxlength : 256 * 1024;
  size_t most = peer_limits.total;
  conn **conns = calloc(most, sizeof *conns);
  struct pollfd *fds = calloc(most + 1, sizeof *fds);
  size_t count = 0;
  long long accept_after = 0;
  int ready = started > 0 && gate && conns && fds;
  /* Accepted until none waits, then polled again. */
  int lflags = fcntl(master->master, F_GETFL);
  if (lflags < 0 || fcntl(master->master, F_SETFL, lflags | O_NONBLOCK) < 0) ready = 0;
  while (onvifd_run && ready) {
    long long now = datagram_rate_now_ms();
    /* Wakes up five times a second to see the run flag. */
    long long wait = 200;
    for (size_t i = 0; i < count; i++)
      if (conns[i]->due_ms - now < wait) wait = conns[i]->due_ms - now;
    size_t nfds = 0;
    int listening = count < most && now >= accept_after;
    if (!listening && accept_after > now && accept_after - now < wait) wait = accept_after - now;
    fds[nfds++] = (struct pollfd){listening ? master->master : -1, POLLIN, 0};
    for (size_t i = 0; i < count; i++) fds[nfds++] = (struct pollfd){conns[i]->fd, POLLIN, 0};
    int r = poll(fds, nfds, wait < 0 ? 0 : (int)wait);
    if (r < 0 && errno != EINTR) {
      perror("onvifd poll");
      usleep(100000);
      continue;
    }
    now = datagram_rate_now_ms();
    /* Gathering: a whole request goes to the workers, one overdue or
     * refused is closed. */
    for (size_t i = 0; i < count;) {
      conn *c = conns[i];
      int state = 0;
      if (fds[i + 1].revents) state = conn_read(c, limits.head_max_bytes, body_max, now, &limits);
      if (state == 0 && now >= c->due_ms) {
        conn_free(c);
        state = -1;
      } else if (state == 1) {
        enqueue(c);
      }
      if (state != 0) {
        /* Order does not matter: the polled entries are read again next
         * round. */
        conns[i] = conns[--count];
        fds[i + 1] = fds[count + 1];
        continue;
      }
      i++;
    }
    if (!listening || !(fds[0].revents & POLLIN)) continue;
    while (count < most) {
      conn c0;
      memset(&c0, 0, sizeof c0);
      c0.peerlen = sizeof c0.peer;
      /* The accept thread reads without waiting (MSG_DONTWAIT); the worker
       * writes and waits under the context's send time. */
      int fd = accept(master->master, (struct sockaddr *)&c0.peer, &c0.peerlen);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          /* Out of descriptors or memory: the listening socket stays
           * readable, trying again at once only spins. */
          perror("onvifd accept");
          accept_after = now + 100;
        }
        break;
      }
      peer_pass_c *pass = peer_gate_c_admit(gate, fd);
      conn *c = pass ? malloc(sizeof *c) : NULL;
      if (!c) {
        peer_pass_c_release(pass);
        close(fd);
        continue;
      }
      *c = c0;
      c->fd = fd;
      c->pass = pass;
      c->due_ms = now + (peer_limits.first_request_ms < limits.head_ms ? peer_limits.first_request_ms : limits.head_ms);
      conns[count++] = c;
    }
  }
  /* Requests not yet whole are dropped; those queued are served and end
   * within the time limits. */
  for (size_t i = 0; i < count; i++) conn_free(conns[i]);
  free(conns);
  free(fds);
  pthread_mutex_lock(&jobs_lock);
  pool_stop = 1;
  pthread_cond_broadcast(&jobs_cond);
  pthread_mutex_unlock(&jobs_lock);
  for (int i = 0; i < started; i++) pthread_join(pool[i], NULL);
  peer_gate_c_free(gate);
}

/* Interface walk as the scan does: IPv4, not wlan1, up, not loopback, and
 * running or with carrier. Host runs outside a private namespace keep to
 * lo: there the loopback interface is the one taken. */
static int usable(const struct ifaddrs *ifa, int lo_only) {
  if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) return 0;
  if (!strcmp(ifa->ifa_name, "wlan1")) return 0;
  if (!(ifa->ifa_flags & IFF_UP)) return 0;
  if (lo_only) return (ifa->ifa_flags & IFF_LOOPBACK) != 0;
  if (ifa->ifa_flags & IFF_LOOPBACK) return 0;
  if (!(ifa->ifa_flags & IFF_RUNNING)) {
    char path[128], carrier[8] = {0};
    snprintf(path, sizeof path, "/sys/class/net/%s/carrier", ifa->ifa_name);
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    int ok = fgets(carrier, sizeof carrier, f) && atoi(carrier) == 1;
    fclose(f);
    if (!ok) return 0;
  }
  return ((const struct sockaddr_in *)ifa->ifa_addr)->sin_addr.s_addr != 0;
}

static void write_ip(unsigned long a, char *out, size_t n) {
  snprintf(out, n, "%lu.%lu.%lu.%lu", (a >> 24) & 255, (a >> 16) & 255, (a >> 8) & 255, a & 255);
}

int onvifd_pick_local_ip(unsigned long peer, char *out, size_t out_size) {
  if (out_size) out[0] = '\0';
  /* A client on loopback reaches us there. */
  if ((peer >> 24) == 127) {
    snprintf(out, out_size, "127.0.0.1");
    return 1;
  }
  int lo_only = !hostroot_private_net_active();
  struct ifaddrs *list = NULL;
  if (getifaddrs(&list) != 0) list = NULL;
  unsigned long first = 0, named = 0;
  int named_rank = 99;
  static const char *const names[] = {"eth0", "wlan0"};
  for (struct ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!usable(ifa, lo_only)) continue;
    unsigned long a = ntohl(((struct sockaddr_in *)ifa->ifa_addr)->sin_addr.s_addr);
    unsigned long m = ifa->ifa_netmask ? ntohl(((struct sockaddr_in *)ifa->ifa_netmask)->sin_addr.s_addr) : 0;
    if (m == 0) m = 0xffffff00UL;
    if (!first) first = a;
    if (peer && (a & m) == (peer & m)) {
      write_ip(a, out, out_size);
      freeifaddrs(list);
      return 1;
    }
    for (int i = 0; i < 2; i++)
      if (!strcmp(ifa->ifa_name, names[i]) && i < named_rank) {
        named = a;
        named_rank = i;
      }
  }
  if (list) freeifaddrs(list);
  if (named || first) {
    write_ip(named ? named : first, out, out_size);
    return 1;
  }
  snprintf(out, out_size, "0.0.0.0");
  return 0;
}
