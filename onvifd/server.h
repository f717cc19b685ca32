/* onvifd's servers: SOAP over HTTP on the onvif port (a few workers, the
 * logins), WS-Discovery on UDP 3702, and the address a client is given. */
#ifndef ONVIFD_SERVER_H
#define ONVIFD_SERVER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct soap;

extern int onvifd_onvif_port;
extern volatile int onvifd_run;

/* Sets up a SOAP context as both servers use it (namespaces, limits). */
void onvifd_soap_setup(struct soap *soap);
/* Serves one accepted connection's request on its own context. */
int onvifd_serve(struct soap *soap);
/* GetProfiles as the skeleton serves it (after the body's element has
 * been peeked), its fixed answer written once. */
int onvifd_serve_profiles(struct soap *soap);
/* Binds the SOAP port on host ("0.0.0.0"); the listening context or NULL. */
struct soap *onvifd_http_bind(const char *host, int port);
/* Accepts and hands connections to workers until the run flag clears. */
void onvifd_http_loop(struct soap *master);
int onvifd_http_get(struct soap *soap);

/* The local IPv4 address a service address sent to peer (host byte order)
 * carries; 1 found, 0 "0.0.0.0" written. */
int onvifd_pick_local_ip(unsigned long peer, char *out, size_t out_size);
/* The client's IPv4 address (host byte order) of a request. */
unsigned long onvifd_peer_of(struct soap *soap);

/* Faults with ONVIF subcodes. */
int onvifd_sender_fault(struct soap *soap, const char *subcode, const char *subsubcode, const char *reason,
                        const char *detail);

#ifdef __cplusplus
}
#endif

#endif
