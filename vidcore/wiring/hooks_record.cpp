// The recording's calls into the subsystems that build on it: the photo
// lists a storage event rebuilds or drops, the serial PTZ port, the media
// player's USB cameras, the stream servers and the SRT listener the
// monitors count, the panel's rugged overlays and the status LCD's
// recording event, and the thumbnail's picture conversion.
#include "../live/live.h"
#include "../panel/panel.h"
#include "../photo/photo.h"
#include "../player/player.h"
#include "../ptz/ptz.h"
#include "../push/push.h"
#include "../record/record.h"
#include "../record/storage.h"

void install_record_hooks() {
    StorageHooks &p = storage_hooks_installed();
    p.Photo_list_refush = Photo_list_refush;
    p.Photo_list_refush_4k_lite = Photo_list_refush_4k_lite;
    p.Photo_folder_scan = Photo_folder_scan;
    p.Case_folder_scan = Case_folder_scan;
    p.Case_photo_scan = Case_photo_scan;
    p.PTZControl_Serial_Send = PTZControl_Serial_Send;
    p.MediaPlayer_uvc_GetInfo = MediaPlayer_uvc_GetInfo;
    p.ndi_server_update_ip = ndi_server_update_ip;
    p.rtsp_server_client_count = rtsp_server_client_count;
    p.ndi_server_connection_count = ndi_server_connection_count;
    p.srtcore_listener_wait_pull_is_connected = srtcore_listener_wait_pull_is_connected;
    p.osd_rugged_set_timer_attr = osd_rugged_set_timer_attr;
    p.osd_rugged_set_gps_attr = osd_rugged_set_gps_attr;
    p.osd_rugged_set_imu_attr = osd_rugged_set_imu_attr;
    p.lcd_notify_save_record = lcd_notify_save_record;
    storage_hooks_reset();

    RecordThumbnailHooks &thumb = record_thumbnail_hooks();
    thumb.nv12_scale_bilinear = nv12_scale_bilinear;
    thumb.yuv_to_jpeg_file = yuv_to_jpeg_file;
    thumb.yuv420p_scale_bilinear = yuv420p_scale_bilinear;
}
