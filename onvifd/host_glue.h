/* What onvifd takes from the host layer, callable from C: device paths
 * below the working root, the private-network switch, the HTTP limits every
 * server of the device keeps. */
#ifndef ONVIFD_HOST_GLUE_H
#define ONVIFD_HOST_GLUE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void onvifd_fs_path(const char *device_path, char *out, size_t out_size);
int onvifd_private_net_active(void);
typedef struct onvifd_limits {
  int head_ms;          /* a request head whole within */
  int body_ms;          /* a body within (its grace) */
  size_t max_bytes;     /* most bytes of one request */
  int per_peer;         /* connections served at once per remote address */
} onvifd_limits;
void onvifd_guard_limits(onvifd_limits *out);

#ifdef __cplusplus
}
#endif

#endif
