// The "/streamplay" and "/ptzctrl" requests: the local play servers, the
// configured stream-play entries, the SRT play server, the NDI sources,
// and the control client's protocol. The list getters replace the list
// only when "data" is an array; an element that is no object adds start
// values, and one with a member of the wrong type ends the list before it.
// The record getters write the present fields in order and stop at the
// first of the wrong type.
#pragma once

#include "api_transport.h"

#include <QString>

#include <string>
#include <vector>

struct StreamplayServerInfo {
    QString name;
    int streamtype = 0;
    int server_switch = 0;
    int play_switch = 0;
    int streamplay_status = 0;
    int bandwidth = 0;
    double framerate = 0.0;
    int width = 0;
    int height = 0;
    QString video_format;
    QString audio_format;
    QString url;
    QString play_url;
};

struct StreamplayInfo {
    int index = 0;
    int switch_state = 0; // "switch"
    QString name;
    int streamtype = 0;
    int streamplay_status = 0;
    int bandwidth = 0;
    double framerate = 0.0;
    int width = 0;
    int height = 0;
    QString video_format;
    QString audio_format;
    QString url;
    QString play_url;
};

struct StreamplaySrtServerInfo {
    QString name;
    int server_switch = 0;
    int play_switch = 0;
    int srt_type = 0;
    int streamplay_status = 0;
    int bandwidth = 0;
    double framerate = 0.0;
    int width = 0;
    int height = 0;
    QString video_format;
    QString audio_format;
    QString url;
    QString play_url;
};

struct StreamplayNdiInfo {
    int index = 0;
    QString name;
    QString ip_addr;
    int streamplay_status = 0;
    int bandwidth = 0;
    double framerate = 0.0;
    int width = 0;
    int height = 0;
    QString video_format;
    QString audio_format;
    QString url;
};

struct ClientInfo {
    int protocol = 0;
    int usb2serial = 0;
};

const ApiRowTable &api_streamplay_rows();

std::string api_get_servers_info(std::vector<StreamplayServerInfo> &list);
std::string api_streamplay_get_all(std::vector<StreamplayInfo> &list);
std::string api_get_srt_server_info(StreamplaySrtServerInfo &info);
// "ndi_find", then, when it answered "00000", "ndi_get_all".
std::string api_ndi_get_all(std::vector<StreamplayNdiInfo> &list);
std::string api_get_client_info(ClientInfo &info);
// Reads the client settings and sends each "protocol_list" entry whose
// "index" is `protocol_index` back with "protocol" set to it; the status
// of the last request sent.
std::string api_set_client_info(int protocol_index);
