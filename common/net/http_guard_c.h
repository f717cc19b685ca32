/* The time and size limits of HttpGuardLimits (http_guard.h), for a server
 * written in C that keeps the same rules (onvifd). */
#ifndef HTTP_GUARD_C_H
#define HTTP_GUARD_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct http_guard_limits_c {
  int head_ms;           /* a request head whole within */
  int body_grace_ms;     /* a body within (its grace) */
  size_t head_max_bytes; /* most bytes of one request head */
} http_guard_limits_c;

/* The defaults every server of the device applies. */
void http_guard_default_limits(http_guard_limits_c *out);

#ifdef __cplusplus
}
#endif

#endif
