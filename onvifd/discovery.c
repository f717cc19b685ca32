#include "discovery.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "datagram_rate_c.h"
#include "hostroot_c.h"
#include "ops.h"
#include "server.h"
#include "vc.h"
#include "wsaapi.h"

#define GROUP "239.255.255.250"
#define MAX_JOINED 16

static pthread_mutex_t endpoint_lock = PTHREAD_MUTEX_INITIALIZER;
static char endpoint[64];

/* Random bytes for the address: the crypto library's, else the kernel's,
 * else the clock's (an address must exist even then). */
static void random_bytes(unsigned char *b, size_t n) {
  if (RAND_bytes(b, (int)n) == 1) return;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  ssize_t got = fd >= 0 ? read(fd, b, n) : -1;
  if (fd >= 0) close(fd);
  if (got == (ssize_t)n) return;
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  unsigned long long x = ((unsigned long long)t.tv_sec << 30) ^ (unsigned long long)t.tv_nsec ^ ((unsigned long long)getpid() << 16);
  for (size_t i = 0; i < n; i++) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    b[i] = (unsigned char)(x >> 56);
  }
}

/* A random (version 4) UUID of its own: the address is asked for before
 * any context may exist, and none is needed to make it. */
const char *onvifd_endpoint_address(struct soap *soap) {
  (void)soap;
  pthread_mutex_lock(&endpoint_lock);
  if (!endpoint[0]) {
    unsigned char u[16];
    random_bytes(u, sizeof u);
    u[6] = (unsigned char)((u[6] & 0x0f) | 0x40);
    u[8] = (unsigned char)((u[8] & 0x3f) | 0x80);
    snprintf(endpoint, sizeof endpoint,
             "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1], u[2], u[3],
             u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  }
  pthread_mutex_unlock(&endpoint_lock);
  return endpoint;
}

/* Types a Probe may name for us to answer: none, or ours by local name
 * (clients use prefixes of their own, some undeclared; the toolkit hands
 * one whose namespace it has no prefix for as "URI":name). */
static int wants_us(const char *types) {
  if (!types || !*types) return 1;
  char buf[512];
  snprintf(buf, sizeof buf, "%s", types);
  char *save = NULL;
  for (char *t = strtok_r(buf, " \t\r\n", &save); t; t = strtok_r(NULL, " \t\r\n", &save)) {
    const char *local = strrchr(t, ':') ? strrchr(t, ':') + 1 : t;
    if (!strcmp(local, "NetworkVideoTransmitter") || !strcmp(local, "Device")) return 1;
  }
  return 0;
}

int __wsdd__Probe(struct soap *soap, struct wsdd__ProbeType *probe) {
  /* Probes are answered over UDP; one posted over HTTP is taken and left. */
  if (!(soap->omode & SOAP_IO_UDP)) return soap_send_empty_response(soap, SOAP_OK);
  unsigned long peer = onvifd_peer_of(soap);
  /* Host runs answer this host only. */
  if (!hostroot_private_net_active() && (peer >> 24) != 127) return SOAP_OK;
  if (!wants_us(probe ? probe->Types : NULL)) return SOAP_OK;

  cJSON *sys = vc_get_sys_all_info();
  const char *city = vc_str(sys, "data", "location", "city", NULL);
  const char *country = vc_str(sys, "data", "location", "country", NULL);
  const char *hw = vc_str(sys, "data", "sys_attr", "hardware_version", NULL);
  const char *name = vc_str(sys, "data", "sys_attr", "device_name", NULL);
  char scopes[4096];
  snprintf(scopes, sizeof scopes,
           ONVIF_SCOPE_PREFIX "type/NetworkVideoTransmitter " ONVIF_SCOPE_PREFIX "Profile/Streaming " ONVIF_SCOPE_PREFIX
           "Profile/Q/Operational " ONVIF_SCOPE_PREFIX "hardware/%.200s " ONVIF_SCOPE_PREFIX "name/%.200s " ONVIF_SCOPE_PREFIX
           "location/city/%.200s " ONVIF_SCOPE_PREFIX "location/country/%.200s ",
           hw ? hw : "", name ? name : "", city && *city ? city : "ShangHai", country && *country ? country : "China");
  cJSON_Delete(sys);

  char ip[32], xaddrs[128];
  onvifd_pick_local_ip(peer, ip, sizeof ip);
  snprintf(xaddrs, sizeof xaddrs, "http://%s:%d/onvif/device_service", ip, onvifd_onvif_port);

  struct wsdd__ProbeMatchesType matches;
  memset(&matches, 0, sizeof matches);
  struct wsdd__ProbeMatchType *m = matches.ProbeMatch = ONVIF_NEW(soap, struct wsdd__ProbeMatchType);
  if (!m) return SOAP_EOM;
  matches.__sizeProbeMatch = 1;
  m->wsa__EndpointReference.Address = soap_strdup(soap, onvifd_endpoint_address(soap));
  m->Types = probe && probe->Types && *probe->Types ? probe->Types : "dn:NetworkVideoTransmitter tds:Device";
  m->Scopes = ONVIF_NEW(soap, struct wsdd__ScopesType);
  m->Scopes->__item = soap_strdup(soap, scopes);
  m->XAddrs = soap_strdup(soap, xaddrs);
  m->MetadataVersion = 1;

  /* The probe's header comes back with its message named as the one this
   * answers, under a message id of our own. */
  struct SOAP_ENV__Header *h = soap->header;
  if (!h) h = soap->header = ONVIF_NEW(soap, struct SOAP_ENV__Header);
  if (!h) return SOAP_EOM;
  if (h->wsa__MessageID) {
    h->wsa__RelatesTo = ONVIF_NEW(soap, struct wsa__Relationship);
    h->wsa__RelatesTo->__item = h->wsa__MessageID;
  }
  h->wsa__MessageID = soap_strdup(soap, soap_wsa_rand_uuid(soap));
  h->wsa__To = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
  h->wsa__Action = "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches";
  h->wsse__Security = NULL;
  if (soap_send___wsdd__ProbeMatches(soap, NULL, h->wsa__Action, &matches)) soap_print_fault(soap, stderr);
  return SOAP_OK;
}

struct soap *onvifd_discovery_bind(const char *host, int port) {
  struct soap *udp = soap_new1(SOAP_IO_UDP | SOAP_XML_IGNORENS);
  if (!udp) return NULL;
  onvifd_soap_setup(udp);
  udp->bind_flags = SO_REUSEADDR; /* devices share a host */
  if (!soap_valid_socket(soap_bind(udp, host, port, 10))) {
    soap_print_fault(udp, stderr);
    soap_free(udp);
    return NULL;
  }
  return udp;
}

static long long (*discovery_clock)(void) = datagram_rate_now_ms;

void onvifd_discovery_set_clock(long long (*now_ms)(void)) { discovery_clock = now_ms ? now_ms : datagram_rate_now_ms; }

/* The Probes answered per sender. One limiter for the process: the port
 * has one server thread, and tests serve it from theirs. */
static pthread_once_t probe_rate_once = PTHREAD_ONCE_INIT;
static datagram_rate_c *probe_rate_shared;
static void make_probe_rate(void) { probe_rate_shared = datagram_rate_new(); }

static int probe_admitted(struct soap *udp) {
  pthread_once(&probe_rate_once, make_probe_rate);
  /* Without memory for the limiter no Probe is answered: one unlimited
   * would hand the port back to any flood. */
  if (!probe_rate_shared) return 0;
  return datagram_rate_admit(probe_rate_shared, &udp->peer.addr, (socklen_t)udp->peerlen, discovery_clock());
}

/* The discovery port answers a Probe and nothing else. The toolkit's
 * dispatcher would run any operation it knows (a datagram's sender is
 * whatever address it names, and it has no login to give), and answer a
 * body it cannot read with a fault: here a datagram that is not a Probe is
 * read no further than its body's first element and dropped unanswered,
 * and a Probe beyond its sender's share is dropped before vidcore is asked
 * anything for it. */
int onvifd_discovery_serve(struct soap *udp) {
  int ret = ONVIFD_DISCOVERY_DROPPED;
  soap_begin(udp);
  if (soap_begin_recv(udp)) {
    if (udp->error == SOAP_EOF) ret = ONVIFD_DISCOVERY_NOTHING;
  } else if (soap_envelope_begin_in(udp) || soap_recv_header(udp) || soap_body_begin_in(udp) || soap_peek_element(udp)) {
    /* not SOAP, or no body: dropped */
  } else if (!soap_match_tag(udp, udp->tag, "wsdd:Probe") && probe_admitted(udp)) {
    ret = ONVIFD_DISCOVERY_PROBE;
    /* A Probe the handler could not answer is not answered with a fault
     * either. */
    (void)soap_serve___wsdd__Probe(udp);
  }
  soap_destroy(udp);
  soap_end(udp);
  return ret;
}

typedef struct {
  char name[IFNAMSIZ];
  struct in_addr addr;
} joined_t;

/* Usable interfaces: in a private namespace as the device has them, in a
 * host run the loopback interface only. */
static int scan(joined_t *out, int max) {
  struct ifaddrs *list = NULL;
  if (getifaddrs(&list) != 0) return -1;
  int lo_only = !hostroot_private_net_active(), n = 0;
  for (struct ifaddrs *ifa = list; ifa && n < max; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !strcmp(ifa->ifa_name, "wlan1")) continue;
    if (!(ifa->ifa_flags & IFF_UP)) continue;
    int loop = (ifa->ifa_flags & IFF_LOOPBACK) != 0;
    if (lo_only ? !loop : (loop || !(ifa->ifa_flags & IFF_RUNNING))) continue;
    struct in_addr a = ((struct sockaddr_in *)ifa->ifa_addr)->sin_addr;
    if (!a.s_addr) continue;
    int dup = 0;
    for (int i = 0; i < n; i++) dup |= !strcmp(out[i].name, ifa->ifa_name);
    if (dup) continue;
    snprintf(out[n].name, sizeof out[n].name, "%s", ifa->ifa_name);
    out[n].addr = a;
    n++;
  }
  freeifaddrs(list);
  return n;
}

static int membership(int fd, struct in_addr addr, int opt) {
  struct ip_mreq m;
  m.imr_multiaddr.s_addr = inet_addr(GROUP);
  m.imr_interface = addr;
  return setsockopt(fd, IPPROTO_IP, opt, &m, sizeof m);
}

/* Joins new interfaces and leaves those gone, every three seconds. */
static void *keeper(void *arg) {
  int fd = (int)(long)arg;
  joined_t joined[MAX_JOINED];
  int count = 0;
  while (onvifd_run) {
    joined_t now[MAX_JOINED];
    int n = scan(now, MAX_JOINED);
    if (n >= 0) {
      for (int i = 0; i < count;) {
        int still = 0;
        for (int j = 0; j < n; j++) still |= !strcmp(now[j].name, joined[i].name) && now[j].addr.s_addr == joined[i].addr.s_addr;
        if (still) {
          i++;
          continue;
        }
        if (membership(fd, joined[i].addr, IP_DROP_MEMBERSHIP) == 0) printf("leave mcast %s(%s)\n", joined[i].name, inet_ntoa(joined[i].addr));
        joined[i] = joined[--count];
      }
      for (int j = 0; j < n && count < MAX_JOINED; j++) {
        int have = 0;
        for (int i = 0; i < count; i++) have |= !strcmp(now[j].name, joined[i].name) && now[j].addr.s_addr == joined[i].addr.s_addr;
        if (have) continue;
        if (membership(fd, now[j].addr, IP_ADD_MEMBERSHIP) == 0 || errno == EADDRINUSE) {
          printf("join mcast ok %s(%s)\n", now[j].name, inet_ntoa(now[j].addr));
          joined[count++] = now[j];
        } else {
          printf("join mcast failed %s(%s): errno=%d(%s)\n", now[j].name, inet_ntoa(now[j].addr), errno, strerror(errno));
        }
      }
    }
    for (int i = 0; i < 3 && onvifd_run; i++) sleep(1);
  }
  return NULL;
}

void *onvifd_discovery_thread(void *arg) {
  (void)arg;
  printf("[%s][%d][%s][%s] start \n", __FILE__, __LINE__, __TIME__, __func__);
  /* Tests outside a private network namespace keep off the fixed port. */
  const char *off = getenv("VIDCORE_ONVIF_DISCOVERY");
  if (off && !strcmp(off, "0")) {
    printf("discovery: off (VIDCORE_ONVIF_DISCOVERY=0)\n");
    return NULL;
  }
  struct soap *udp = NULL;
  /* The port may be another device's on this host for a while: tried again
   * every 5 s, never the end of the process. */
  while (onvifd_run && !(udp = onvifd_discovery_bind(NULL, 3702))) {
    printf("discovery: UDP port 3702 not bound, trying again in 5 s\n");
    for (int i = 0; i < 5 && onvifd_run; i++) sleep(1);
  }
  if (!udp) return NULL;
  printf("socket bind success %d\n", udp->master);
  pthread_t k;
  if (pthread_create(&k, NULL, keeper, (void *)(long)udp->master) == 0) pthread_detach(k);
  udp->recv_timeout = 1; /* the run flag is looked at each second */
  while (onvifd_run) {
    (void)onvifd_discovery_serve(udp);
  }
  soap_free(udp);
  return NULL;
}
