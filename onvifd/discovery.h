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
/* Serves one datagram. */
int onvifd_discovery_serve(struct soap *udp);
/* The endpoint address of this process ("urn:uuid:..."), made once. */
const char *onvifd_endpoint_address(struct soap *soap);

#ifdef __cplusplus
}
#endif

#endif
