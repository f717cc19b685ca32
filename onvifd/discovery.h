/* WS-Discovery: Probes on UDP 3702, the multicast group joined on each
 * usable interface (lo only in host runs outside a private namespace). */
#ifndef ONVIFD_DISCOVERY_H
#define ONVIFD_DISCOVERY_H

#ifdef __cplusplus
extern "C" {
#endif

struct soap;

/* The discovery thread: binds UDP port 3702 (tried again every 5 s while it
 * is taken), joins the group and answers Probes until the run flag clears. */
void *onvifd_discovery_thread(void *arg);
/* A UDP context bound to port on host, set up as the discovery server's;
 * NULL when the bind fails. */
struct soap *onvifd_discovery_bind(const char *host, int port);
/* What onvifd_discovery_serve did with the datagram. */
enum {
  ONVIFD_DISCOVERY_NOTHING = 0, /* none came within the receive time-out */
  ONVIFD_DISCOVERY_PROBE = 1,   /* a Probe, handed to its handler */
  ONVIFD_DISCOVERY_DROPPED = 2  /* anything else, or a Probe over its sender's share: no answer */
};
/* Serves one datagram: only a WS-Discovery Probe is answered, and only
 * while its sender has not spent its share of answers. */
int onvifd_discovery_serve(struct soap *udp);
/* The clock the Probes' shares are kept on (monotonic milliseconds); NULL
 * gives back the real one. For tests. */
void onvifd_discovery_set_clock(long long (*now_ms)(void));
/* The endpoint address of this process ("urn:uuid:..."), made once. */
const char *onvifd_endpoint_address(struct soap *soap);

#ifdef __cplusplus
}
#endif

#endif
