/* The device's fixed paths and the private-network switch of hostroot.h,
 * callable from C (onvifd is written in C). */
#ifndef HOSTROOT_C_H
#define HOSTROOT_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* fs_path() of device_path into out, cut to out_size - 1 bytes. */
void hostroot_fs_path(const char *device_path, char *out, size_t out_size);
/* private_net_active(): 1 inside a test's private network namespace. */
int hostroot_private_net_active(void);

#ifdef __cplusplus
}
#endif

#endif
