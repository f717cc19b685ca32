/* The connection slots of PeerGate (peer_gate.h), for a server written in C
 * that keeps the same rule (onvifd). */
#ifndef PEER_GATE_C_H
#define PEER_GATE_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct peer_gate_c peer_gate_c;
typedef struct peer_pass_c peer_pass_c;

typedef struct peer_limits_c {
  size_t per_peer;      /* connections at once of one remote address */
  size_t remote_total;  /* of all remote addresses together */
  size_t total;         /* of everyone, loopback included */
  int first_request_ms; /* a connection's first whole request within */
} peer_limits_c;

/* The numbers every server of the device applies. */
void peer_gate_default_limits(peer_limits_c *out);

/* A gate with the default numbers; NULL when out of memory. */
peer_gate_c *peer_gate_c_new(void);
void peer_gate_c_free(peer_gate_c *gate);
/* A slot for the accepted socket fd (its peer read with getpeername), or
 * NULL when it would pass a limit or the socket has no peer. */
peer_pass_c *peer_gate_c_admit(peer_gate_c *gate, int fd);
/* Frees the slot (NULL: nothing). */
void peer_pass_c_release(peer_pass_c *pass);

#ifdef __cplusplus
}
#endif

#endif
