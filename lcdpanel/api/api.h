// lcdpanel's request layer: every request of vidcore's API as a free
// function, the transport they share, the battery readers and the value and
// time conversions. What the other lcdpanel libraries include.
#pragma once

#include "api_transport.h"

// Camera, PTZ, system, status records, network, Bluetooth, Wi-Fi; the
// edit-list conversions and the battery readers.
#include "api_camera_ptz.h"
#include "api_network.h"
#include "api_status.h"
#include "api_system.h"
#include "api_wifi.h"
#include "battery.h"
#include "edit_conversions.h"

// Video, audio, streams, OSD, record, photo, storage, stream play, player,
// the dashboard summary; the time conversions.
#include "api_audio.h"
#include "api_dashboard.h"
#include "api_mediaplayer.h"
#include "api_record.h"
#include "api_storage.h"
#include "api_stream.h"
#include "api_streamplay.h"
#include "api_video.h"
#include "time_conversions.h"
