/* The requests onvifd sends over the link, and what it reads of replies. A
 * missing or mistyped member reads as 0 (numbers) or NULL (strings). */
#ifndef ONVIFD_VC_H
#define ONVIFD_VC_H

#include <cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PtzCurrentInfo {
  int zoom, pan, tilt, pan_max, tilt_max, zoom_max, pan_min, tilt_min, zoom_min;
} PtzCurrentInfo;
typedef struct WhiteBalanceInfo {
  int selected_id, rgain, bgain;
} WhiteBalanceInfo;
typedef struct ExposureInfo {
  int selected_id, gain, backlight_enable;
} ExposureInfo;

/* Sends the request (freed here) through the request hook; the reply
 * parsed, or NULL. */
cJSON *vc_exchange(const char *hook_group, cJSON *request);
/* A request's head: target {path, group}, group, [save_flag], opt. */
cJSON *vc_request(const char *path, const char *target_group, const char *group, const char *opt);

int vc_speed(float speed);
void vc_set_pan_speed(float speed);
void vc_set_tilt_speed(float speed);
void vc_set_zoom_speed(float speed);
int vc_ptz_control(int code);
void vc_ptz_move_to(int code, int value);
void vc_ptz_goto_position(int pan, int tilt, int zoom);
void vc_get_current_info(PtzCurrentInfo *info);
void vc_set_preset(int id);
void vc_goto_preset(int id);
void vc_remove_preset(int id);
void vc_goto_home(void);
cJSON *vc_get_presets(void); /* the reply; "data" the array */
int vc_get_focus_mode(void);
void vc_get_aperture(int *max_aperture_id, int *selected_id);
void vc_set_aperture(int value);
void vc_set_focus_mode(int manual);
void vc_focus_move(int code);
cJSON *vc_get_sys_all_info(void); /* the reply */
void vc_set_device_name(const char *name);
void vc_set_location(const char *city, const char *country);
cJSON *vc_get_systime_info(void);
void vc_factory_reset(void);
void vc_reboot(void);
cJSON *vc_get_lan_info(void);
void vc_set_lan_info(int dhcp, const char *dns1, const char *dns2);
void vc_get_white_balance(WhiteBalanceInfo *info);
void vc_set_white_balance(int mode, int rgain, int bgain);
void vc_get_exposure(ExposureInfo *info);
void vc_set_exposure(int mode, int gain, int backlight_enable, int backlight);
cJSON *vc_stream_query(void); /* the reply; top-level "rtsp" */

/* Reading replies: a path of object members, NULL-terminated. */
int vc_int(const cJSON *node, ...);
const char *vc_str(const cJSON *node, ...);

#ifdef __cplusplus
}
#endif

#endif
