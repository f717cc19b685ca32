#include "vc.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "link.h"

/* The exchange; with a log name, the reply's text is printed after it. */
static cJSON *exchange_logged(const char *hook_group, cJSON *request, const char *log_name) {
  char *text = cJSON_PrintUnformatted(request);
  cJSON_Delete(request);
  if (!text) return NULL;
  char *out = malloc(ONVIFD_REPLY_MAX + 1);
  cJSON *reply = NULL;
  if (out) {
    out[0] = '\0';
    if (onvifd_vidcore_call(hook_group, text, out, ONVIFD_REPLY_MAX + 1) > 0) reply = cJSON_Parse(out);
    if (log_name) printf("%s json=%s \n", log_name, out);
    free(out);
  }
  free(text);
  return reply;
}

cJSON *vc_exchange(const char *hook_group, cJSON *request) { return exchange_logged(hook_group, request, NULL); }

cJSON *vc_request(const char *path, const char *target_group, const char *group, const char *opt) {
  cJSON *req = cJSON_CreateObject();
  cJSON *target = cJSON_AddObjectToObject(req, "target");
  cJSON_AddStringToObject(target, "path", path);
  cJSON_AddStringToObject(target, "group", target_group);
  cJSON_AddStringToObject(req, "group", group);
  if (opt) cJSON_AddStringToObject(req, "opt", opt);
  return req;
}

static void send_only(const char *hook, cJSON *req) { cJSON_Delete(vc_exchange(hook, req)); }

static const cJSON *walk(const cJSON *node, va_list ap) {
  const char *key;
  while (node && (key = va_arg(ap, const char *)) != NULL) node = cJSON_GetObjectItemCaseSensitive(node, key);
  return node;
}

int vc_int(const cJSON *node, ...) {
  va_list ap;
  va_start(ap, node);
  const cJSON *v = walk(node, ap);
  va_end(ap);
  if (!cJSON_IsNumber(v)) return 0;
  double d = v->valuedouble;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return (int)d;
}

const char *vc_str(const cJSON *node, ...) {
  va_list ap;
  va_start(ap, node);
  const cJSON *v = walk(node, ap);
  va_end(ap);
  return cJSON_IsString(v) ? v->valuestring : NULL;
}

int vc_speed(float speed) {
  int v = (int)(speed * 10);
  if (v <= 0) v = 1;
  if (v > 10) v = 10;
  return v;
}

static void speed(const char *opt, const char *member, float s) {
  cJSON *req = vc_request("ptz", "control", "ptz", opt);
  cJSON *data = cJSON_AddObjectToObject(req, "data");
  cJSON_AddNumberToObject(data, member, vc_speed(s));
  cJSON_AddNumberToObject(data, "save_flag", 0);
  send_only("ptz", req);
}
void vc_set_pan_speed(float s) { speed("set_pan_speed", "pan", s); }
void vc_set_tilt_speed(float s) { speed("set_tilt_speed", "tilt", s); }
void vc_set_zoom_speed(float s) { speed("set_zoom_speed", "zoom", s); }

static cJSON *control(int code) {
  cJSON *req = vc_request("ptz", "control", "ptz", "control");
  cJSON_AddNumberToObject(req, "opid", code);
  return req;
}

int vc_ptz_control(int code) {
  cJSON *reply = vc_exchange("ptz", control(code));
  const char *status = vc_str(reply, "status", NULL);
  int ok = status && strcmp(status, "00000") == 0;
  cJSON_Delete(reply);
  return ok ? 0 : -1;
}

void vc_ptz_move_to(int code, int value) {
  cJSON *req = control(code);
  cJSON_AddNumberToObject(cJSON_AddObjectToObject(req, "data"), "value", value);
  /* The request as it goes: a PTZ code and a position, nothing secret. */
  char *text = cJSON_PrintUnformatted(req);
  printf("Move_PanTilt json=%s \n", text ? text : "");
  free(text);
  send_only("ptz", req);
}

void vc_ptz_goto_position(int pan, int tilt, int zoom) {
  cJSON *req = control(29);
  cJSON *data = cJSON_AddObjectToObject(req, "data");
  cJSON_AddNumberToObject(data, "flag", 4);
  cJSON_AddNumberToObject(data, "zoom", zoom);
  cJSON_AddNumberToObject(data, "pan", pan);
  cJSON_AddNumberToObject(data, "tilt", tilt);
  send_only("ptz", req);
}

void vc_get_current_info(PtzCurrentInfo *info) {
  /* The reply is the pose and its limits, nothing secret: logged whole. */
  cJSON *reply = exchange_logged("ptz", vc_request("ptz", "control", "ptz", "get_current_info"), "get_current_info");
  info->zoom = vc_int(reply, "data", "zoom", NULL);
  info->pan = vc_int(reply, "data", "pan", NULL);
  info->tilt = vc_int(reply, "data", "tilt", NULL);
  info->pan_max = vc_int(reply, "data", "current_info", "pan_max", NULL);
  info->tilt_max = vc_int(reply, "data", "current_info", "tilt_max", NULL);
  info->zoom_max = vc_int(reply, "data", "current_info", "zoom_max", NULL);
  info->pan_min = vc_int(reply, "data", "current_info", "pan_min", NULL);
  info->tilt_min = vc_int(reply, "data", "current_info", "tilt_min", NULL);
  info->zoom_min = vc_int(reply, "data", "current_info", "zoom_min", NULL);
  cJSON_Delete(reply);
}

static void preset_op(int code, int id) {
  cJSON *req = control(code);
  cJSON_AddNumberToObject(cJSON_AddObjectToObject(req, "data"), "id", id);
  send_only("ptz", req);
}
void vc_set_preset(int id) { preset_op(26, id); }
void vc_goto_preset(int id) { preset_op(29, id); }
void vc_remove_preset(int id) { preset_op(27, id); }
void vc_goto_home(void) { preset_op(38, 0); }

cJSON *vc_get_presets(void) { return vc_exchange("ptz", vc_request("ptz", "getinfo", "ptz", "get_presets")); }

int vc_get_focus_mode(void) {
  cJSON *reply = vc_exchange("ptz", vc_request("ptz", "getinfo", "ptz", "get_focusmode"));
  int v = vc_int(reply, "data", "selected_id", NULL);
  cJSON_Delete(reply);
  return v;
}

void vc_get_aperture(int *max_aperture_id, int *selected_id) {
  cJSON *reply = vc_exchange("ptz", vc_request("ptz", "getinfo", "ptz", "get_aperture"));
  *max_aperture_id = vc_int(reply, "data", "max_aperture_id", NULL);
  *selected_id = vc_int(reply, "data", "selected_id", NULL);
  cJSON_Delete(reply);
}

void vc_set_aperture(int value) {
  cJSON *req = vc_request("ptz", "setinfo", "ptz", "set_aperture");
  cJSON_AddNumberToObject(cJSON_AddObjectToObject(req, "data"), "aperture", value);
  send_only("ptz", req);
}

void vc_set_focus_mode(int manual) {
  cJSON *req = vc_request("ptz", "control", "ptz", "set_focus_mode");
  cJSON_AddNumberToObject(cJSON_AddObjectToObject(req, "data"), "focusmode", manual ? 1 : 0);
  send_only("ptz", req);
}

void vc_focus_move(int code) { send_only("ptz", control(code)); }

cJSON *vc_get_sys_all_info(void) {
  return vc_exchange("system", vc_request("system", "getinfo", "sys_attr", "get_sys_all_info"));
}

void vc_set_device_name(const char *name) {
  cJSON *req = vc_request("system", "setinfo", "sys_attr", "set_sys_attr_info");
  cJSON_AddStringToObject(cJSON_AddObjectToObject(req, "data"), "device_name", name ? name : "");
  send_only("system", req);
}

void vc_set_location(const char *city, const char *country) {
  cJSON *req = vc_request("system", "setinfo", "sys_attr", "set_sys_location_info");
  cJSON *data = cJSON_AddObjectToObject(req, "data");
  if (city) cJSON_AddStringToObject(data, "city", city);
  if (country) cJSON_AddStringToObject(data, "country", country);
  send_only("system", req);
}

cJSON *vc_get_systime_info(void) {
  return vc_exchange("system", vc_request("system", "getinfo", "systime", "get_systime_info"));
}

static void syscontrol(const char *opt, const char *command) {
  cJSON *req = vc_request("system", "setinfo", "syscontrol", opt);
  cJSON_AddStringToObject(cJSON_AddObjectToObject(req, "data"), "command", command);
  send_only("system", req);
}
void vc_factory_reset(void) { syscontrol("set_reset_info", "reset"); }
void vc_reboot(void) { syscontrol("set_reboot_info", "reboot"); }

cJSON *vc_get_lan_info(void) {
  return vc_exchange("network", vc_request("network", "getinfo", "lan", "get_lan_info"));
}

void vc_set_lan_info(int dhcp, const char *dns1, const char *dns2) {
  cJSON *req = vc_request("network", "setinfo", "lan", "set_lan_info");
  cJSON *data = cJSON_AddObjectToObject(req, "data");
  cJSON_AddNumberToObject(data, "ip_dhcp_switch", dhcp ? 1 : 0);
  if (!dhcp) {
    cJSON_AddStringToObject(data, "dns1", dns1 ? dns1 : "");
    cJSON_AddStringToObject(data, "dns2", dns2 ? dns2 : "");
  }
  send_only("network", req);
}

void vc_get_white_balance(WhiteBalanceInfo *info) {
  cJSON *reply = vc_exchange("camera", vc_request("camera", "getinfo", "camera", "get_white_balance_info"));
  info->selected_id = vc_int(reply, "data", "mode", "selected_id", NULL);
  info->rgain = vc_int(reply, "data", "rgain", NULL);
  info->bgain = vc_int(reply, "data", "bgain", NULL);
  cJSON_Delete(reply);
}

void vc_set_white_balance(int mode, int rgain, int bgain) {
  cJSON *req = vc_request("camera", "setinfo", "camera", "set_white_balance_info");
  cJSON *data = cJSON_AddObjectToObject(req, "data");
  cJSON *m = cJSON_AddObjectToObject(data, "mode");
  if (mode >= 0) cJSON_AddNumberToObject(m, "selected_id", mode);
  if (rgain >= 0) cJSON_AddNumberToObject(data, "rgain", rgain);
  if (bgain >= 0) cJSON_AddNumberToObject(data, "bgain", bgain);
  send_only("camera", req);
}

void vc_get_exposure(ExposureInfo *info) {
  cJSON *reply = vc_exchange("camera", vc_request("camera", "getinfo", "camera", "get_exposure_info"));
  info->selected_id = vc_int(reply, "data", "mode", "selected_id", NULL);
  info->gain = vc_int(reply, "data", "gain", NULL);
  info->backlight_enable = vc_int(reply, "data", "backlight_enable", NULL);
  cJSON_Delete(reply);
}

void vc_set_exposure(int mode, int gain, int backlight_enable, int backlight) {
  cJSON *req = cJSON_CreateObject();
  cJSON *target = cJSON_AddObjectToObject(req, "target");
  cJSON_AddStringToObject(target, "path", "camera");
  cJSON_AddStringToObject(target, "group", "setinfo");
  cJSON_AddStringToObject(req, "group", "camera");
  cJSON_AddStringToObject(req, "save_flag", "1");
  cJSON_AddStringToObject(req, "opt", "set_exposure_info");
  cJSON *data = cJSON_AddObjectToObject(req, "data");
  if (gain >= 0) cJSON_AddNumberToObject(data, "gain", gain);
  if (mode >= 0) cJSON_AddNumberToObject(cJSON_AddObjectToObject(data, "mode"), "selected_id", mode);
  if (backlight_enable >= 0) {
    cJSON_AddNumberToObject(data, "backlight_enable", backlight_enable);
    if (backlight >= 0) cJSON_AddNumberToObject(data, "backlight", backlight);
  }
  send_only("camera", req);
}

cJSON *vc_stream_query(void) {
  cJSON *req = cJSON_CreateObject();
  cJSON *target = cJSON_AddObjectToObject(req, "target");
  cJSON_AddStringToObject(target, "group", "getinfo");
  cJSON_AddStringToObject(target, "path", "stream");
  cJSON_AddStringToObject(req, "group", "rtsp");
  return vc_exchange("stream", req);
}
