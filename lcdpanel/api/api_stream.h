// The "/stream" and "/osd" requests: the push targets and the local stream
// servers, the OSD layouts, and their switches. The list getters replace
// the caller's list only when the reply holds an array (an empty one
// empties it); an element that is no object still adds a record, and an
// element with a member of the wrong type ends the list before it.
#pragma once

#include "api_transport.h"

#include <QString>

#include <string>
#include <vector>

// One push target: an element of the reply's top-level "publish_status".
struct PublishStatus {
    int index = 0;
    QString name;
    bool switch_on = false; // "switch" not 0
    int status = 0;
    int bandwidth = 0;
};

// One local RTSP server: an element of "data"."rtsp".
struct LocalServerInfo {
    int switch_state = 0; // "switch"
    QString name;
    int stream_id = 0;
    int venctype = 0;
    int aenctype = 0;
};

// The local SRT server: the first element of "data"."srt".
struct SrtLocalServerInfo {
    int switch_state = 0; // "switch"
    QString name;
    int stream_id = 0;
};

// One OSD layout: an element of the reply's "data".
struct OsdLayoutInfo {
    int id = 0;
    QString name;
    bool switch_on = false; // "switch" not 0
    int layout_status = 0;
};

const ApiRowTable &api_stream_rows();

// 1 when a push target holding "name" and "bandwidth" has "switch" 1,
// else 0 (also for no usable reply).
int api_getStreamStatus();
std::string api_getStreamStatus_2(std::vector<PublishStatus> &list);
// Appends the RTSP servers (the list is not emptied first) and fills the
// SRT record from the first "srt" element.
std::string api_get_local_server(std::vector<LocalServerInfo> &rtsp, SrtLocalServerInfo &srt);
std::string api_set_srt_local_switch(int switch_state);
std::string api_update_publish_switch(int index, int switch_state);
std::string api_get_layout_all_outline(std::vector<OsdLayoutInfo> &list);
std::string api_set_layout_switch(int switch_state, int id);

// One "publish_status" element read into `out` (which the caller starts);
// false when a member of the wrong type ended it. The dashboard's stream
// list reads its elements with it too.
bool api_read_publish_status(const ApiJson &element, PublishStatus &out);
