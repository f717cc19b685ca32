/* The PTZ service: ONVIF moves, presets and status as vidcore's PTZ
 * operation codes and positions. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "ops.h"
#include "server.h"
#include "vc.h"

#define SPACES "http://www.onvif.org/ver10/tptz/"

static struct tt__Space2DDescription *space2(struct soap *soap, const char *uri, float lo, float hi) {
  struct tt__Space2DDescription *s = ONVIF_NEW(soap, struct tt__Space2DDescription);
  s->URI = (char *)uri;
  s->XRange = ONVIF_NEW(soap, struct tt__FloatRange);
  s->YRange = ONVIF_NEW(soap, struct tt__FloatRange);
  s->XRange->Min = s->YRange->Min = lo;
  s->XRange->Max = s->YRange->Max = hi;
  return s;
}

static struct tt__Space1DDescription *space1(struct soap *soap, const char *uri, float lo, float hi) {
  struct tt__Space1DDescription *s = ONVIF_NEW(soap, struct tt__Space1DDescription);
  s->URI = (char *)uri;
  s->XRange = ONVIF_NEW(soap, struct tt__FloatRange);
  s->XRange->Min = lo;
  s->XRange->Max = hi;
  return s;
}

static void channel_node(struct soap *soap, struct tt__PTZNode *n) {
  n->token = n->Name = "PTZNode_Channel1";
  n->MaximumNumberOfPresets = 254;
  n->HomeSupported = xsd__boolean__true_;
  struct tt__PTZSpaces *s = n->SupportedPTZSpaces = ONVIF_NEW(soap, struct tt__PTZSpaces);
  s->__sizeAbsolutePanTiltPositionSpace = s->__sizeAbsoluteZoomPositionSpace = 1;
  s->__sizeRelativePanTiltTranslationSpace = s->__sizeRelativeZoomTranslationSpace = 1;
  s->__sizeContinuousPanTiltVelocitySpace = s->__sizeContinuousZoomVelocitySpace = 1;
  s->__sizePanTiltSpeedSpace = s->__sizeZoomSpeedSpace = 1;
  s->AbsolutePanTiltPositionSpace = space2(soap, SPACES "PanTiltSpaces/PositionGenericSpace", -1, 1);
  s->AbsoluteZoomPositionSpace = space1(soap, SPACES "ZoomSpaces/PositionGenericSpace", 0, 1);
  s->RelativePanTiltTranslationSpace = space2(soap, SPACES "PanTiltSpaces/TranslationGenericSpace", -1, 1);
  s->RelativeZoomTranslationSpace = space1(soap, SPACES "ZoomSpaces/TranslationGenericSpace", -1, 1);
  s->ContinuousPanTiltVelocitySpace = space2(soap, SPACES "PanTiltSpaces/VelocityGenericSpace", -1, 1);
  s->ContinuousZoomVelocitySpace = space1(soap, SPACES "ZoomSpaces/VelocityGenericSpace", -1, 1);
  s->PanTiltSpeedSpace = space1(soap, SPACES "PanTiltSpaces/GenericSpeedSpace", 0, 1);
  s->ZoomSpeedSpace = space1(soap, SPACES "ZoomSpaces/ZoomGenericSpeedSpace", -1, 1);
}

int __tptz__GetNodes(struct soap *soap, struct _tptz__GetNodes *req, struct _tptz__GetNodesResponse *res) {
  (void)req;
  res->PTZNode = ONVIF_NEW(soap, struct tt__PTZNode);
  res->__sizePTZNode = 1;
  channel_node(soap, res->PTZNode);
  return SOAP_OK;
}

int __tptz__GetNode(struct soap *soap, struct _tptz__GetNode *req, struct _tptz__GetNodeResponse *res) {
  const char *t = req ? req->NodeToken : NULL;
  /* The token GetNodes answers names its node. */
  if (t && !strcmp(t, "PTZNode_Channel1")) {
    res->PTZNode = ONVIF_NEW(soap, struct tt__PTZNode);
    channel_node(soap, res->PTZNode);
    return SOAP_OK;
  }
  const char *key = "PTZ_nd_token";
  if (!t || !strstr(t, key) || strlen(t) <= strlen(key) || atoi(t + strlen(key)) < 0)
    return onvifd_sender_fault(soap, "ter:InvalidArgVal", "ter:NoEntity", "ptz get node", "name token is invalid");
  int n = atoi(t + strlen(key));
  struct tt__PTZNode *node = res->PTZNode = ONVIF_NEW(soap, struct tt__PTZNode);
  char buf[64];
  snprintf(buf, sizeof buf, "%s%d", key, n);
  node->token = onvifd_cut(soap, buf, 63);
  snprintf(buf, sizeof buf, "%s%d", "PTZ_Name", n);
  node->Name = onvifd_cut(soap, buf, 63);
  node->FixedHomePosition = onvifd_bool(soap, 0);
  node->SupportedPTZSpaces = ONVIF_NEW(soap, struct tt__PTZSpaces);
  node->SupportedPTZSpaces->__sizeContinuousPanTiltVelocitySpace = 1;
  node->SupportedPTZSpaces->ContinuousPanTiltVelocitySpace =
      space2(soap, SPACES "PanTiltSpaces/VelocityGenericSpace", -100, 100);
  return SOAP_OK;
}

int __tptz__GetPresets(struct soap *soap, struct _tptz__GetPresets *req, struct _tptz__GetPresetsResponse *res) {
  (void)req;
  cJSON *reply = vc_get_presets();
  const cJSON *list = cJSON_GetObjectItemCaseSensitive(reply, "data");
  int count = cJSON_IsArray(list) ? cJSON_GetArraySize(list) : 0;
  res->Preset = ONVIF_NEWN(soap, struct tt__PTZPreset, count);
  res->__sizePreset = 0;
  const cJSON *p;
  cJSON_ArrayForEach(p, list) {
    if (!vc_str(p, "desc", NULL) || !res->Preset) continue;
    char buf[16];
    snprintf(buf, sizeof buf, "%d", vc_int(p, "id", NULL));
    struct tt__PTZPreset *out = &res->Preset[res->__sizePreset++];
    out->token = onvifd_cut(soap, buf, 15);
    out->Name = out->token;
  }
  cJSON_Delete(reply);
  return SOAP_OK;
}

/* A decimal integer with nothing after it (leading space and sign allowed). */
static int whole_number(const char *s, int *out) {
  if (!s) return 0;
  char *end = NULL;
  long v = strtol(s, &end, 10);
  if (end == s || *end) return 0;
  *out = (int)v;
  return 1;
}

int __tptz__SetPreset(struct soap *soap, struct _tptz__SetPreset *req, struct _tptz__SetPresetResponse *res) {
  (void)soap;
  (void)res;
  if (!req) return SOAP_OK;
  printf("tptz__SetPreset->PresetName = %s\n", req->PresetName ? req->PresetName : "(null)");
  printf("tptz__SetPreset->PresetToken = %s\n", req->PresetToken ? req->PresetToken : "(null)");
  int id;
  if (whole_number(req->PresetName, &id) || whole_number(req->PresetToken, &id)) vc_set_preset(id);
  return SOAP_OK;
}

int __tptz__RemovePreset(struct soap *soap, struct _tptz__RemovePreset *req,
                         struct _tptz__RemovePresetResponse *res) {
  (void)soap;
  (void)res;
  if (req && req->PresetToken) vc_remove_preset(atoi(req->PresetToken));
  return SOAP_OK;
}

int __tptz__GotoPreset(struct soap *soap, struct _tptz__GotoPreset *req, struct _tptz__GotoPresetResponse *res) {
  (void)soap;
  (void)res;
  if (req && req->PresetToken) {
    printf("tptz__GotoPreset->PresetToken = %s\n", req->PresetToken);
    vc_goto_preset(atoi(req->PresetToken));
  }
  return SOAP_OK;
}

int __tptz__GotoHomePosition(struct soap *soap, struct _tptz__GotoHomePosition *req,
                             struct _tptz__GotoHomePositionResponse *res) {
  (void)soap;
  (void)req;
  (void)res;
  vc_goto_home();
  return SOAP_OK;
}

int __tptz__SetHomePosition(struct soap *soap, struct _tptz__SetHomePosition *req,
                            struct _tptz__SetHomePositionResponse *res) {
  (void)soap;
  (void)req;
  (void)res;
  vc_set_preset(0);
  return SOAP_OK;
}

int __tptz__ContinuousMove(struct soap *soap, struct _tptz__ContinuousMove *req,
                           struct _tptz__ContinuousMoveResponse *res) {
  (void)soap;
  (void)res;
  struct tt__PTZSpeed *v = req ? req->Velocity : NULL;
  if (!v) return SOAP_OK;
  if (v->PanTilt && (v->PanTilt->x != 0 || v->PanTilt->y != 0)) {
    float x = v->PanTilt->x, y = v->PanTilt->y;
    int code;
    if (x == 0) {
      vc_set_tilt_speed(y > 0 ? y : -y);
      code = y > 0 ? 8 : 10;
    } else if (y == 0) {
      vc_set_pan_speed(x > 0 ? x : -x);
      code = x > 0 ? 4 : 2;
    } else {
      vc_set_pan_speed(x > 0 ? x : -x);
      vc_set_tilt_speed(y > 0 ? y : -y);
      code = x < 0 ? (y > 0 ? 31 : 33) : (y > 0 ? 32 : 34);
    }
    vc_ptz_control(code);
    return SOAP_OK;
  }
  if (v->Zoom && v->Zoom->x < 0) {
    vc_set_zoom_speed(-v->Zoom->x);
    vc_ptz_control(16);
  } else if (v->Zoom && v->Zoom->x > 0) {
    vc_set_zoom_speed(v->Zoom->x);
    vc_ptz_control(14);
  }
  return SOAP_OK;
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int __tptz__RelativeMove(struct soap *soap, struct _tptz__RelativeMove *req, struct _tptz__RelativeMoveResponse *res) {
  (void)soap;
  (void)res;
  if (!req || !req->Translation || !req->Speed) return SOAP_OK;
  struct tt__PTZVector *t = req->Translation;
  struct tt__PTZSpeed *s = req->Speed;
  float pan_speed = s->PanTilt ? fabsf(s->PanTilt->x) : 0, tilt_speed = s->PanTilt ? fabsf(s->PanTilt->y) : 0;
  if (t->PanTilt) {
    float x = t->PanTilt->x, y = t->PanTilt->y;
    int axis = 0, dir = 0, steps = 0; /* axis 1 pan, 2 tilt */
    if (fabsf(x) < 0.01f && y >= 0.1f) {
      axis = 2, dir = 1, steps = (int)(y * 10);
    } else if (fabsf(x) < 0.01f && y <= -0.1f) {
      axis = 2, dir = -1, steps = (int)(-y * 10);
    } else if (x <= -0.1f && fabsf(y) < 0.01f) {
      axis = 1, dir = -1, steps = (int)(-x * 10);
    } else if (x >= 0.1f && fabsf(y) < 0.01f) {
      axis = 1, dir = 1, steps = (int)(x * 10);
    }
    if (axis) {
      if (axis == 1) vc_set_pan_speed(pan_speed);
      else vc_set_tilt_speed(tilt_speed);
      PtzCurrentInfo c;
      vc_get_current_info(&c);
      int max = axis == 1 ? c.pan_max : c.tilt_max;
      int cur = axis == 1 ? c.pan : c.tilt;
      vc_ptz_move_to(axis == 1 ? 5 : 11, clampi(cur + dir * (max / 10) * steps, 0, max));
    }
  }
  if (t->Zoom && s->Zoom) {
    vc_set_zoom_speed(fabsf(s->Zoom->x));
    float z = t->Zoom->x;
    int dir = z < -0.1f ? -1 : z > 0.1f ? 1 : 0;
    if (dir) {
      int steps = (int)(fabsf(z) * 10);
      PtzCurrentInfo c;
      vc_get_current_info(&c);
      int target = c.zoom + dir * (c.zoom_max / 10) * steps;
      if (target > c.zoom_max) target = c.zoom_max;
      if (target < 100) target = 100;
      vc_ptz_move_to(17, target);
    }
  }
  return SOAP_OK;
}

static float unit(float v) { return v < -1 ? 0 : v > 1 ? 1 : (v + 1) * 0.5f; }
static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

int __tptz__AbsoluteMove(struct soap *soap, struct _tptz__AbsoluteMove *req, struct _tptz__AbsoluteMoveResponse *res) {
  (void)res;
  struct tt__PTZVector *p = req ? req->Position : NULL;
  if (!p) return onvifd_sender_fault(soap, "ter:InvalidArgVal", NULL, "ter:InvalidArgVal", "Position is required");
  PtzCurrentInfo c;
  vc_get_current_info(&c);
  int pan = c.pan, tilt = c.tilt, zoom = c.zoom;
  if (p->PanTilt) {
    pan = clampi(c.pan_min + (int)((c.pan_max - c.pan_min) * unit(p->PanTilt->x)), c.pan_min, c.pan_max);
    tilt = clampi(c.tilt_min + (int)((c.tilt_max - c.tilt_min) * unit(p->PanTilt->y)), c.tilt_min, c.tilt_max);
  }
  if (p->Zoom)
    zoom = clampi(c.zoom_min + (int)((c.zoom_max - c.zoom_min) * clampf(p->Zoom->x, 0, 1)), c.zoom_min, c.zoom_max);
  if (req->Speed && req->Speed->PanTilt) {
    vc_set_pan_speed(clampf(req->Speed->PanTilt->x, 0, 1));
    vc_set_tilt_speed(clampf(req->Speed->PanTilt->y, 0, 1));
  }
  if (req->Speed && req->Speed->Zoom) vc_set_zoom_speed(clampf(req->Speed->Zoom->x, 0, 1));
  vc_ptz_goto_position(pan, tilt, zoom);
  return SOAP_OK;
}

int __tptz__Stop(struct soap *soap, struct _tptz__Stop *req, struct _tptz__StopResponse *res) {
  (void)soap;
  (void)req;
  (void)res;
  vc_ptz_control(18);
  vc_ptz_control(6);
  vc_ptz_control(12);
  return SOAP_OK;
}

int __tptz__GetStatus(struct soap *soap, struct _tptz__GetStatus *req, struct _tptz__GetStatusResponse *res) {
  (void)req;
  PtzCurrentInfo c;
  vc_get_current_info(&c);
  float x = c.pan_min < c.pan_max ? (float)(c.pan - c.pan_min) / (float)(c.pan_max - c.pan_min) * 2 - 1 : -1;
  float y = c.tilt_min < c.tilt_max ? (float)(c.tilt - c.tilt_min) / (float)(c.tilt_max - c.tilt_min) * 2 - 1 : -1;
  float z = c.zoom_min < c.zoom_max ? (float)(c.zoom - c.zoom_min) / (float)(c.zoom_max - c.zoom_min) : 0;
  struct tt__PTZStatus *s = res->PTZStatus = ONVIF_NEW(soap, struct tt__PTZStatus);
  if (!s) return soap_receiver_fault(soap, "ter:Action", "No memory for PTZStatus");
  s->Position = ONVIF_NEW(soap, struct tt__PTZVector);
  s->Position->PanTilt = ONVIF_NEW(soap, struct tt__Vector2D);
  s->Position->PanTilt->x = clampf(x, -1, 1);
  s->Position->PanTilt->y = clampf(y, -1, 1);
  s->Position->PanTilt->space = SPACES "PanTiltSpaces/PositionGenericSpace";
  s->Position->Zoom = ONVIF_NEW(soap, struct tt__Vector1D);
  s->Position->Zoom->x = clampf(z, 0, 1);
  s->Position->Zoom->space = SPACES "ZoomSpaces/PositionGenericSpace";
  s->MoveStatus = ONVIF_NEW(soap, struct tt__PTZMoveStatus);
  s->UtcTime = time(NULL);
  return SOAP_OK;
}
