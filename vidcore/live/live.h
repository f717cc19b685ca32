// Live stream servers: RTSP, websocket, NDI, HLS, UVC and the stream settings.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

struct es_data_packet;

class Framework;
struct ProductConfig;

// Starts the local stream servers (websocket, NDI, UVC, recorder, local SRT).
int local_stream_server_init(Framework &fw);
int local_stream_server_exit(Framework &fw);
// Fills the frame distributor's consumer table and starts the outputs.
int stream_module_init(Framework &fw);
int stream_module_release(Framework &fw);
// /stream "publish" group.
int stream_funtion(Framework &fw, Json &req, Json &reply);
// /stream "localstream" group.
int localstream_setup(Framework &fw, const std::string &opt, Json &localstream, Json &reply);
// /stream "rtsp" group, operation 2.
int rtsp_setup_modify(Framework &fw, Json &req, Json &reply);
int websocket_ping_pong_get();
int hls_server_set_switch(Framework &fw, int stream_id, int sw);
// /video "ndi" group.
int ndi_info_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /stream getinfo groups other than "rtsp".
int stream_getinfo_handler(Framework &fw, Json &req, Json &reply);
// Status of the push outputs for /dashboard.
int dashboard_push_status(Framework &fw, Json &data);
int uvcout_init(Framework &fw);
int uvcout_exit(Framework &fw);

// The RTSP server (one or two sessions over the RTSP kit).
int rtsp_server_auth_config(const Json &auth);
int rtsp_server_create(Json &rtsp, int port);
int rtsp_server_data_feed(es_data_packet *pkt);
int rtsp_server_destroy();
int rtsp_server_client_count();
