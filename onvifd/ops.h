/* Helpers of the operation handlers: answers live in the request's context. */
#ifndef ONVIFD_OPS_H
#define ONVIFD_OPS_H

#include <string.h>

#include "soapStub.h"

#define ONVIF_NEW(soap, T) ((T *)onvifd_zalloc((soap), sizeof(T)))
#define ONVIF_NEWN(soap, T, n) ((T *)onvifd_zalloc((soap), sizeof(T) * (size_t)(n)))

void *onvifd_zalloc(struct soap *soap, size_t size);
/* A copy of s cut to max characters ("" for NULL when or_empty). */
char *onvifd_cut(struct soap *soap, const char *s, size_t max);
enum xsd__boolean *onvifd_bool(struct soap *soap, int v);
int *onvifd_int(struct soap *soap, int v);
float *onvifd_float(struct soap *soap, float v);
struct tt__FloatRange *onvifd_float_range(struct soap *soap, float min, float max);
/* A service address "http://<ip>:<port><path>" for the request's client. */
char *onvifd_xaddr(struct soap *soap, const char *path);
#define ONVIF_SCOPE_PREFIX "onvif://www.onvif.org/"

#endif
