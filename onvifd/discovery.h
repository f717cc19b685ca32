/* WS-Discovery: Probes on UDP 3702, the multicast group joined on each
 * usable interface (lo only in host runs outside a private namespace). */
#ifndef ONVIFD_DISCOVERY_H
#define ONVIFD_DISCOVERY_H

#ifdef __cplusplus
extern "C" {
#endif

void *onvifd_discovery_thread(void *arg);

#ifdef __cplusplus
}
#endif

#endif
