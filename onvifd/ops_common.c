/*
 * Builds the small values that answers are made of, all allocated in the request's soap context,
 * so handlers never free them: soap_end releases them once the answer is out. The pointer helpers
 * exist because gSOAP takes an optional element as a pointer and leaves it out when NULL.
 */
#include <stdio.h>

#include "ops.h"
#include "server.h"

void *onvifd_zalloc(struct soap *soap, size_t size) {
  /* A size of 0 still asks for one byte, so NULL can only mean a failed allocation. */
  void *p = soap_malloc(soap, size ? size : 1);
  if (p) memset(p, 0, size ? size : 1);
  return p;
}

char *onvifd_cut(struct soap *soap, const char *s, size_t max) {
  if (!s) s = "";
  size_t n = strlen(s);
  if (n > max) n = max;
  char *out = soap_malloc(soap, n + 1);
  if (!out) return NULL;
  memcpy(out, s, n);
  out[n] = '\0';
  return out;
}

enum xsd__boolean *onvifd_bool(struct soap *soap, int v) {
  enum xsd__boolean *b = ONVIF_NEW(soap, enum xsd__boolean);
  if (b) *b = v ? xsd__boolean__true_ : xsd__boolean__false_;
  return b;
}

int *onvifd_int(struct soap *soap, int v) {
  int *p = ONVIF_NEW(soap, int);
  if (p) *p = v;
  return p;
}

float *onvifd_float(struct soap *soap, float v) {
  float *p = ONVIF_NEW(soap, float);
  if (p) *p = v;
  return p;
}

struct tt__FloatRange *onvifd_float_range(struct soap *soap, float min, float max) {
  struct tt__FloatRange *r = ONVIF_NEW(soap, struct tt__FloatRange);
  r->Min = min;
  r->Max = max;
  return r;
}

char *onvifd_xaddr(struct soap *soap, const char *path) {
  char ip[32];
  onvifd_pick_local_ip(onvifd_peer_of(soap), ip, sizeof ip);
  char *out = soap_malloc(soap, 100);
  if (out) snprintf(out, 100, "http://%s:%d%s", ip, onvifd_onvif_port, path);
  return out;
}
