/* Raw HTTP requests into onvifd's SOAP server, through the context's own
 * receive and send hooks: parsing, the login check, the dispatch and the
 * answers, with vidcore answering an empty settings document. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "auth.h"
#include "link.h"
#include "server.h"
#include "soapStub.h"

typedef struct {
  const uint8_t *data;
  size_t size, at;
} feed_t;

static feed_t *feed; /* libFuzzer runs one input at a time */

static size_t feed_recv(struct soap *soap, char *buf, size_t len) {
  (void)soap;
  feed_t *f = feed;
  size_t n = f->size - f->at < len ? f->size - f->at : len;
  memcpy(buf, f->data + f->at, n);
  f->at += n;
  return n;
}

static int drop_send(struct soap *soap, const char *s, size_t n) {
  (void)soap;
  (void)s;
  (void)n;
  return SOAP_OK;
}

static int no_close(struct soap *soap) {
  (void)soap;
  return SOAP_OK;
}

static int empty_device(const char *group, const char *json, char *out, size_t size) {
  (void)group;
  snprintf(out, size, "%s", strstr(json, "get_sys_all_info") ? "{\"status\":\"00000\",\"data\":{\"accounts\":[]}}" : "{}");
  return (int)strlen(out);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int ready = 0;
  if (!ready) {
    onvifd_set_request_hook(empty_device);
    onvifd_onvif_port = 8000;
    ready = 1;
  }
  feed_t f = {data, size, 0};
  struct soap *soap = soap_new1(SOAP_C_UTFSTRING);
  onvifd_soap_setup(soap);
  feed = &f;
  soap->frecv = feed_recv;
  soap->fsend = drop_send;
  soap->fclose = no_close;
  soap->socket = SOAP_INVALID_SOCKET;
  onvifd_serve(soap);
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return 0;
}
