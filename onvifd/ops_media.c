/* The media service: fixed profiles and configurations, and the stream
 * addresses vidcore gives, with the host the client reached us by. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

#include "ops.h"
#include "soapH.h"
#include "server.h"
#include "vc.h"

#define PTZ_SPACES "http://www.onvif.org/ver10/tptz/"

static struct tt__VideoSourceConfiguration *vsc(struct soap *soap) {
  struct tt__VideoSourceConfiguration *c = ONVIF_NEW(soap, struct tt__VideoSourceConfiguration);
  c->Name = c->token = c->SourceToken = "VideoStream";
  c->UseCount = 1;
  c->Bounds = ONVIF_NEW(soap, struct tt__IntRectangle);
  c->Bounds->width = 720;
  c->Bounds->height = 480;
  return c;
}

typedef enum { ENC_LIST, ENC_PROFILES, ENC_PROFILE } enc_place;

static void encoder(struct soap *soap, struct tt__VideoEncoderConfiguration *e, int sub, enc_place where) {
  e->Name = sub ? "SubVideoEncoder" : "MainVideoEncoder";
  e->token = sub ? "SubVideoEncoderToken" : "MainVideoEncoderToken";
  e->UseCount = 1;
  e->Encoding = tt__VideoEncoding__H264;
  e->Resolution = ONVIF_NEW(soap, struct tt__VideoResolution);
  e->Resolution->Width = 720;
  e->Resolution->Height = 480;
  e->Quality = where == ENC_PROFILE ? 6.0f : 1.0f;
  e->RateControl = ONVIF_NEW(soap, struct tt__VideoRateControl);
  e->RateControl->FrameRateLimit = 25;
  e->RateControl->EncodingInterval = 1;
  e->RateControl->BitrateLimit = where == ENC_PROFILE ? 4096 : 1024;
  e->H264 = ONVIF_NEW(soap, struct tt__H264Configuration);
  e->H264->GovLength = 60;
  e->H264->H264Profile = tt__H264Profile__High;
  if (where != ENC_PROFILE) {
    e->Multicast = ONVIF_NEW(soap, struct tt__MulticastConfiguration);
    e->Multicast->Address = ONVIF_NEW(soap, struct tt__IPAddress);
    e->Multicast->Address->Type = tt__IPType__IPv4;
    e->Multicast->Address->IPv4Address = "224.1.0.0";
    e->Multicast->Port = where == ENC_LIST ? 5000 : 40000;
    e->Multicast->TTL = 64;
    e->Multicast->AutoStart = xsd__boolean__true_;
  }
  e->SessionTimeout = where == ENC_LIST ? "PT60S" : "PT0S";
}

static struct tt__PTZConfiguration *ptz_config(struct soap *soap) {
  struct tt__PTZConfiguration *p = ONVIF_NEW(soap, struct tt__PTZConfiguration);
  p->Name = "PTZConfig_Channel1";
  p->UseCount = 2;
  p->NodeToken = "PTZNode_Channel1";
  p->DefaultAbsolutePantTiltPositionSpace = PTZ_SPACES "PanTiltSpaces/PositionGenericSpace";
  p->DefaultAbsoluteZoomPositionSpace = PTZ_SPACES "ZoomSpaces/PositionGenericSpace";
  p->DefaultRelativePanTiltTranslationSpace = PTZ_SPACES "PanTiltSpaces/TranslationGenericSpace";
  p->DefaultRelativeZoomTranslationSpace = PTZ_SPACES "ZoomSpaces/TranslationGenericSpace";
  p->DefaultContinuousPanTiltVelocitySpace = PTZ_SPACES "PanTiltSpaces/VelocityGenericSpace";
  p->DefaultContinuousZoomVelocitySpace = PTZ_SPACES "ZoomSpaces/VelocityGenericSpace";
  p->DefaultPTZSpeed = ONVIF_NEW(soap, struct tt__PTZSpeed);
  p->DefaultPTZSpeed->PanTilt = ONVIF_NEW(soap, struct tt__Vector2D);
  p->DefaultPTZSpeed->PanTilt->x = p->DefaultPTZSpeed->PanTilt->y = 0.8f;
  p->DefaultPTZSpeed->PanTilt->space = PTZ_SPACES "PanTiltSpaces/GenericSpeedSpace";
  p->DefaultPTZSpeed->Zoom = ONVIF_NEW(soap, struct tt__Vector1D);
  p->DefaultPTZSpeed->Zoom->x = 0.8f;
  p->DefaultPTZSpeed->Zoom->space = PTZ_SPACES "ZoomSpaces/ZoomGenericSpeedSpace";
  p->PanTiltLimits = ONVIF_NEW(soap, struct tt__PanTiltLimits);
  p->PanTiltLimits->Range = ONVIF_NEW(soap, struct tt__Space2DDescription);
  p->PanTiltLimits->Range->URI = PTZ_SPACES "PanTiltSpaces/PositionGenericSpace";
  p->PanTiltLimits->Range->XRange = onvifd_float_range(soap, -1, 1);
  p->PanTiltLimits->Range->YRange = onvifd_float_range(soap, -1, 1);
  p->ZoomLimits = ONVIF_NEW(soap, struct tt__ZoomLimits);
  p->ZoomLimits->Range = ONVIF_NEW(soap, struct tt__Space1DDescription);
  p->ZoomLimits->Range->URI = PTZ_SPACES "ZoomSpaces/PositionGenericSpace";
  p->ZoomLimits->Range->XRange = onvifd_float_range(soap, 0, 1);
  return p;
}

static void profile(struct soap *soap, struct tt__Profile *p, int sub, enc_place where) {
  p->Name = sub ? "SubProfile" : "MainProfile";
  p->token = sub ? "SubProfileToken" : "MainProfileToken";
  p->VideoSourceConfiguration = vsc(soap);
  p->VideoEncoderConfiguration = ONVIF_NEW(soap, struct tt__VideoEncoderConfiguration);
  encoder(soap, p->VideoEncoderConfiguration, sub, where);
  p->PTZConfiguration = ptz_config(soap);
  if (where == ENC_PROFILE) p->fixed = onvifd_bool(soap, 1);
}

int __trt__GetVideoSources(struct soap *soap, struct _trt__GetVideoSources *req,
                           struct _trt__GetVideoSourcesResponse *res) {
  (void)req;
  struct tt__VideoSource *v = res->VideoSources = ONVIF_NEW(soap, struct tt__VideoSource);
  res->__sizeVideoSources = 1;
  v->token = "VideoStream";
  v->Framerate = 25.0f;
  v->Resolution = ONVIF_NEW(soap, struct tt__VideoResolution);
  v->Resolution->Width = 720;
  v->Resolution->Height = 480;
  return SOAP_OK;
}

int __trt__GetVideoSourceConfigurations(struct soap *soap, struct _trt__GetVideoSourceConfigurations *req,
                                        struct _trt__GetVideoSourceConfigurationsResponse *res) {
  (void)req;
  res->Configurations = vsc(soap);
  res->__sizeConfigurations = 1;
  return SOAP_OK;
}

int __trt__GetVideoSourceConfiguration(struct soap *soap, struct _trt__GetVideoSourceConfiguration *req,
                                       struct _trt__GetVideoSourceConfigurationResponse *res) {
  (void)req;
  res->Configuration = vsc(soap);
  return SOAP_OK;
}

int __trt__GetVideoEncoderConfigurations(struct soap *soap, struct _trt__GetVideoEncoderConfigurations *req,
                                         struct _trt__GetVideoEncoderConfigurationsResponse *res) {
  (void)req;
  res->Configurations = ONVIF_NEWN(soap, struct tt__VideoEncoderConfiguration, 2);
  res->__sizeConfigurations = 2;
  encoder(soap, &res->Configurations[0], 0, ENC_LIST);
  encoder(soap, &res->Configurations[1], 1, ENC_LIST);
  return SOAP_OK;
}

int __trt__GetVideoEncoderConfiguration(struct soap *soap, struct _trt__GetVideoEncoderConfiguration *req,
                                        struct _trt__GetVideoEncoderConfigurationResponse *res) {
  int sub = req && req->ConfigurationToken && !strcmp(req->ConfigurationToken, "SubVideoEncoderToken");
  res->Configuration = ONVIF_NEW(soap, struct tt__VideoEncoderConfiguration);
  encoder(soap, res->Configuration, sub, ENC_LIST);
  return SOAP_OK;
}

int __trt__GetProfiles(struct soap *soap, struct _trt__GetProfiles *req, struct _trt__GetProfilesResponse *res) {
  (void)req;
  res->Profiles = ONVIF_NEWN(soap, struct tt__Profile, 2);
  res->__sizeProfiles = 2;
  profile(soap, &res->Profiles[0], 0, ENC_PROFILES);
  profile(soap, &res->Profiles[1], 1, ENC_PROFILES);
  return SOAP_OK;
}

/* GetProfiles answers fixed values, and serialising its 7 KB was most of
 * what a request cost: its body is written once per SOAP version by the
 * toolkit, as the skeleton writes it, and sent as it is afterwards. */
typedef struct {
  char *p;
  size_t len, cap;
} text_sink;

static int sink_send(struct soap *soap, const char *s, size_t n) {
  text_sink *k = (text_sink *)soap->user;
  if (k->len + n + 1 > k->cap) {
    size_t cap = (k->len + n + 1) * 2;
    char *p = realloc(k->p, cap);
    if (!p) return SOAP_EOM;
    k->p = p;
    k->cap = cap;
  }
  memcpy(k->p + k->len, s, n);
  k->len += n;
  k->p[k->len] = '\0';
  return SOAP_OK;
}

/* The content of the Body element of the answer, or NULL. */
static char *render_profiles(int version) {
  struct soap *r = soap_new2(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING);
  if (!r) return NULL;
  onvifd_soap_setup(r);
  r->version = version;
  text_sink k = {NULL, 0, 0};
  r->user = &k;
  r->fsend = sink_send;
  struct _trt__GetProfilesResponse res;
  soap_default__trt__GetProfilesResponse(r, &res);
  char *body = NULL;
  if (__trt__GetProfiles(r, NULL, &res) == SOAP_OK) {
    r->encodingStyle = NULL;
    soap_serializeheader(r);
    soap_serialize__trt__GetProfilesResponse(r, &res);
    if (!soap_begin_count(r) && !soap_end_count(r) && !soap_begin_send(r) && !soap_envelope_begin_out(r) &&
        !soap_putheader(r) && !soap_body_begin_out(r) &&
        !soap_put__trt__GetProfilesResponse(r, &res, "trt:GetProfilesResponse", "") && !soap_body_end_out(r) &&
        !soap_envelope_end_out(r) && !soap_end_send(r) && k.p) {
      const char *open = strstr(k.p, "<SOAP-ENV:Body>");
      const char *close = open ? strstr(open, "</SOAP-ENV:Body>") : NULL;
      if (close) {
        open += strlen("<SOAP-ENV:Body>");
        body = strndup(open, (size_t)(close - open));
      }
    }
  }
  free(k.p);
  soap_destroy(r);
  soap_end(r);
  soap_free(r);
  return body;
}

static pthread_mutex_t profiles_lock = PTHREAD_MUTEX_INITIALIZER;
static char *profiles_body[3]; /* by SOAP version, made once */

int onvifd_serve_profiles(struct soap *soap) {
  int v = soap->version == 1 ? 1 : 2;
  pthread_mutex_lock(&profiles_lock);
  if (!profiles_body[v]) profiles_body[v] = render_profiles(v);
  const char *body = profiles_body[v];
  pthread_mutex_unlock(&profiles_lock);
  if (!body) return soap_serve___trt__GetProfiles(soap);
  size_t len = strlen(body);
  struct __trt__GetProfiles req;
  soap_default___trt__GetProfiles(soap, &req);
  if (!soap_get___trt__GetProfiles(soap, &req, "-trt:GetProfiles", NULL)) return soap->error;
  if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap)) return soap->error;
  soap->encodingStyle = NULL;
  soap_serializeheader(soap);
  if (soap_begin_count(soap)) return soap->error;
  if ((soap->mode & SOAP_IO_LENGTH) &&
      (soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
       soap_send_raw(soap, body, len) || soap_body_end_out(soap) || soap_envelope_end_out(soap)))
    return soap->error;
  if (soap_end_count(soap) || soap_response(soap, SOAP_OK) || soap_envelope_begin_out(soap) || soap_putheader(soap) ||
      soap_body_begin_out(soap) || soap_send_raw(soap, body, len) || soap_body_end_out(soap) ||
      soap_envelope_end_out(soap) || soap_end_send(soap))
    return soap->error;
  return soap_closesock(soap);
}

static int is_sub_token(const char *t) {
  return t && (!strcmp(t, "SubProfileToken") || !strcmp(t, "profile2") || !strcmp(t, "SubProfile") ||
               !strcmp(t, "MediaProfile001"));
}

int __trt__GetProfile(struct soap *soap, struct _trt__GetProfile *req, struct _trt__GetProfileResponse *res) {
  res->Profile = ONVIF_NEW(soap, struct tt__Profile);
  profile(soap, res->Profile, is_sub_token(req ? req->ProfileToken : NULL), ENC_PROFILE);
  return SOAP_OK;
}

/* The address the client reached us by, else the one for its network. */
static int local_host(struct soap *soap, char *out, size_t n) {
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (soap_valid_socket(soap->socket) && getsockname(soap->socket, (struct sockaddr *)&ss, &len) == 0) {
    unsigned long a = 0;
    if (ss.ss_family == AF_INET) a = ntohl(((struct sockaddr_in *)&ss)->sin_addr.s_addr);
    if (ss.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&((struct sockaddr_in6 *)&ss)->sin6_addr)) {
      const unsigned char *b = ((struct sockaddr_in6 *)&ss)->sin6_addr.s6_addr + 12;
      a = ((unsigned long)b[0] << 24) | ((unsigned long)b[1] << 16) | ((unsigned long)b[2] << 8) | b[3];
    }
    if (a) {
      snprintf(out, n, "%lu.%lu.%lu.%lu", (a >> 24) & 255, (a >> 16) & 255, (a >> 8) & 255, a & 255);
      return 1;
    }
  }
  return onvifd_pick_local_ip(onvifd_peer_of(soap), out, n);
}

/* url with its host replaced by host and its user information (the RTSP
 * login) left out: an ONVIF client logs in to the stream itself. */
char *onvifd_rewrite_url(struct soap *soap, const char *url, const char *host) {
  const char *sep = strstr(url, "://");
  if (!sep || !host) return onvifd_cut(soap, url, 511);
  const char *h = sep + 3;
  const char *path = strchr(h, '/');
  size_t hlen = path ? (size_t)(path - h) : strlen(h);
  const char *at = NULL;
  for (size_t i = 0; i < hlen; i++)
    if (h[i] == '@') {
      at = h + i;
      break;
    }
  const char *hostpart = at ? at + 1 : h;
  const char *port = NULL;
  for (const char *q = hostpart; q < h + hlen; q++)
    if (*q == ':') port = q;
  char buf[512];
  snprintf(buf, sizeof buf, "%.*s%s%.*s%s", (int)(h - url), url, host, port ? (int)(h + hlen - port) : 0,
           port ? port : "", path ? path : "");
  return onvifd_cut(soap, buf, 511);
}

int __trt__GetStreamUri(struct soap *soap, struct _trt__GetStreamUri *req, struct _trt__GetStreamUriResponse *res) {
  struct tt__MediaUri *m = res->MediaUri = ONVIF_NEW(soap, struct tt__MediaUri);
  if (!m) return SOAP_EOM;
  m->InvalidAfterConnect = m->InvalidAfterReboot = xsd__boolean__true_;
  m->Timeout = "PT10S";
  const char *token = req ? req->ProfileToken : NULL;
  int index = (!token || !strcmp(token, "MainProfileToken")) ? 0 : 1;
  cJSON *reply = vc_stream_query();
  const char *url = vc_str(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(reply, "rtsp"), index), "url", NULL);
  if (url) {
    char host[32];
    m->Uri = onvifd_rewrite_url(soap, url, *url && local_host(soap, host, sizeof host) ? host : NULL);
  }
  cJSON_Delete(reply);
  return SOAP_OK;
}

int __trt__GetSnapshotUri(struct soap *soap, struct _trt__GetSnapshotUri *req,
                          struct _trt__GetSnapshotUriResponse *res) {
  (void)req;
  struct tt__MediaUri *m = res->MediaUri = ONVIF_NEW(soap, struct tt__MediaUri);
  char ip[32], uri[100];
  onvifd_pick_local_ip(onvifd_peer_of(soap), ip, sizeof ip);
  snprintf(uri, sizeof uri, "http://%s:%d/snap0.jpeg", ip, 80);
  m->Uri = onvifd_cut(soap, uri, 99);
  m->Timeout = "PT60S";
  return SOAP_OK;
}
