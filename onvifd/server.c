/* The SOAP/HTTP server. One request per connection; a few workers, each
 * with its own copy of the context, at most four at once for one remote
 * address, every read and write under the device's HTTP time limits, so a
 * silent or trickling client holds one worker for seconds, never the port. */
#include "server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "auth.h"
#include "hostroot_c.h"
#include "http_guard_c.h"
#include "httpget.h"
#include "soapStub.h"

int onvifd_onvif_port = 0;
volatile int onvifd_run = 1;

#define WORKERS 8
/* Connections served at once for one remote address: fewer than the API
 * server's, onvifd has a few workers in all. */
#define PER_PEER 4

typedef struct request_extra {
  char authorization[1024];
  char forwarded[256];
  int has_forwarded;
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
  }
  return x && x->fparsehdr ? x->fparsehdr(soap, key, val) : SOAP_OK;
}

/* The toolkit reads on while its parser wants more, past the body's
 * announced end: a body that stops inside an open element would hold its
 * worker until the time limit, waiting for bytes the client will never
 * send. The body ends where its length says (the connection carries one
 * request), and a parser still wanting more then has a malformed body. */
static size_t capped_recv(struct soap *soap, char *s, size_t n) {
  request_extra *x = (request_extra *)soap->user;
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
    if (x->head_tail == 0x0d0a0d0aU) x->head_done = 1;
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

/* The rule of the device's API: a local caller is on loopback, and so is
 * every address it says it forwards for. */
static int caller_is_local(struct soap *soap) {
  if ((onvifd_peer_of(soap) >> 24) != 127) return 0;
  request_extra *x = (request_extra *)soap->user;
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
  if (!strncasecmp(x->authorization, "Digest ", 7)) {
    const char *method = soap->status == SOAP_GET ? "GET" : "POST";
    if (onvifd_digest_verify(method, soap->path, x->authorization + 7) == 0) return 0;
  }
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
  if (x->content_length != 0 || !onvifd_auth_required()) return 0;
  if (!strncasecmp(x->authorization, "Digest ", 7) &&
      onvifd_digest_verify(soap->status == SOAP_GET ? "GET" : "POST", soap->path, x->authorization + 7) == 0)
    return 0;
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

/* The toolkit's soap_begin_serve, but leaving the answer to a failure to
 * the caller: the toolkit's would go out before ours. */
static int begin_serve(struct soap *soap) {
  soap_begin(soap);
  if (soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) || soap_body_begin_in(soap))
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
  if (begin_serve(soap)) {
    ret = challenge_empty_body(soap, &x) ? soap->error
          : x.body_cut                   ? truncated_body(soap)
          : soap->error < SOAP_STOP      ? soap_send_fault(soap)
                                         : soap_closesock(soap);
  } else if (cork(soap, 1), soap_peek_element(soap)) {
    ret = challenge_empty_body(soap, &x) ? soap->error : x.body_cut ? truncated_body(soap) : soap_send_fault(soap);
  } else if (check_login(soap)) {
    ret = soap->error;
  } else if (!soap_match_tag(soap, soap->tag, "trt:GetProfiles") ? (onvifd_serve_profiles(soap), 0)
             : soap_serve_request(soap) && soap->error == SOAP_NO_METHOD) {
    ret = answer_unknown(soap);
  } else if (soap->error && soap->error < SOAP_STOP) {
    ret = x.body_cut ? truncated_body(soap) : soap_send_fault(soap);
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

/* Connections being served, per remote address. */
static pthread_mutex_t peers_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t peers_cond = PTHREAD_COND_INITIALIZER;
static unsigned long busy_peer[WORKERS];
static int busy = 0;

/* The workers are made once with their contexts, a copy of the master's
 * each: a context is large, and copying one and starting a thread for
 * every connection cost more than serving most requests. An accepted
 * connection waits in jobs for the next free worker. */
typedef struct job {
  SOAP_SOCKET socket;
  unsigned int ip;
  unsigned int ip6[4];
  int port;
  char host[SOAP_TAGLEN];
  struct sockaddr_storage peer;
  size_t peerlen;
} job;

static pthread_cond_t jobs_cond = PTHREAD_COND_INITIALIZER;
static job jobs[WORKERS];
static int jobs_head = 0, jobs_count = 0, pool_stop = 0;

static void release_peer(unsigned long peer) {
  pthread_mutex_lock(&peers_lock);
  for (int i = 0; i < busy; i++)
    if (busy_peer[i] == peer) {
      busy_peer[i] = busy_peer[--busy];
      break;
    }
  pthread_cond_broadcast(&peers_cond);
  pthread_mutex_unlock(&peers_lock);
}

static void *worker(void *arg) {
  struct soap *soap = (struct soap *)arg;
  for (;;) {
    pthread_mutex_lock(&peers_lock);
    while (!jobs_count && !pool_stop) pthread_cond_wait(&jobs_cond, &peers_lock);
    if (!jobs_count) {
      pthread_mutex_unlock(&peers_lock);
      break;
    }
    job j = jobs[jobs_head];
    jobs_head = (jobs_head + 1) % WORKERS;
    jobs_count--;
    pthread_mutex_unlock(&peers_lock);
    soap->socket = j.socket;
    soap->ip = j.ip;
    memcpy(soap->ip6, j.ip6, sizeof soap->ip6);
    soap->port = j.port;
    memcpy(soap->host, j.host, sizeof soap->host);
    memcpy(&soap->peer.storage, &j.peer, sizeof j.peer);
    soap->peerlen = j.peerlen;
    unsigned long peer = onvifd_peer_of(soap);
    int ret = onvifd_serve(soap);
    if (ret == SOAP_GET_METHOD) printf("[%s][%d][%s] ignore HTTP GET probe, ret=%d\n", __FILE__, __LINE__, __func__, ret);
    soap_destroy(soap);
    soap_end(soap);
    if (soap_valid_socket(soap->socket)) soap_force_closesock(soap);
    release_peer(peer);
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return NULL;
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
  /* Accept wakes up five times a second to see the run flag. */
  master->accept_timeout = -200000; /* microseconds */
  while (onvifd_run && started) {
    if (!soap_valid_socket(soap_accept(master))) {
      if (master->errnum == 0) continue; /* time-out */
      soap_print_fault(master, stderr);
      printf("[%s][%d][%s] error \n", __FILE__, __LINE__, __func__);
      /* An accept that fails (descriptors run out, a peer gone) is not
       * the end of the service. */
      usleep(100000);
      continue;
    }
    unsigned long peer = onvifd_peer_of(master);
    pthread_mutex_lock(&peers_lock);
    int same = 0;
    for (int i = 0; i < busy; i++) same += busy_peer[i] == peer;
    /* Loopback counts too: nothing of the device hands requests on to
     * onvifd, so a client there is one more peer that could take every
     * worker. */
    if (same >= PER_PEER) {
      pthread_mutex_unlock(&peers_lock);
      soap_force_closesock(master);
      continue;
    }
    while (busy >= started) pthread_cond_wait(&peers_cond, &peers_lock);
    busy_peer[busy++] = peer;
    job *j = &jobs[(jobs_head + jobs_count) % WORKERS];
    j->socket = master->socket;
    j->ip = master->ip;
    memcpy(j->ip6, master->ip6, sizeof j->ip6);
    j->port = master->port;
    memcpy(j->host, master->host, sizeof j->host);
    memcpy(&j->peer, &master->peer.storage, sizeof j->peer);
    j->peerlen = master->peerlen;
    jobs_count++;
    pthread_cond_signal(&jobs_cond);
    pthread_mutex_unlock(&peers_lock);
    master->socket = SOAP_INVALID_SOCKET; /* the worker owns it */
  }
  /* The requests being served end within the time limits. */
  pthread_mutex_lock(&peers_lock);
  pool_stop = 1;
  pthread_cond_broadcast(&jobs_cond);
  pthread_mutex_unlock(&peers_lock);
  for (int i = 0; i < started; i++) pthread_join(pool[i], NULL);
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
