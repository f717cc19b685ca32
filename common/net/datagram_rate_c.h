/* DatagramRate (datagram_rate.h) for a server written in C (onvifd's
 * discovery port), with the device's default limits. */
#ifndef DATAGRAM_RATE_C_H
#define DATAGRAM_RATE_C_H

#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct datagram_rate_c datagram_rate_c;

/* A limiter with the default limits; NULL when out of memory. */
datagram_rate_c *datagram_rate_new(void);
void datagram_rate_free(datagram_rate_c *rate);
/* 1 when a datagram from `from` arriving at `now_ms` (monotonic
 * milliseconds) is to be answered, 0 when it is to be dropped. */
int datagram_rate_admit(datagram_rate_c *rate, const struct sockaddr *from, socklen_t len, long long now_ms);
/* Milliseconds of the monotonic clock the limits are kept on. */
long long datagram_rate_now_ms(void);

#ifdef __cplusplus
}
#endif

#endif
