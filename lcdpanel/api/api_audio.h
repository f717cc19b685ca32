// The "/audio" requests: the audio settings in one read, and one setter
// per value. No setter reads first: each posts the one value it changes.
#pragma once

#include "api_transport.h"

#include <string>

// The reply's top-level "all" (not "data"); the poller zeroes it first.
struct AudioInfo {
    int switch_state = 0; // "switch"
    int ai_type = 0;      // "ai_type"."selected_id"
    int codec = 0;        // "codec"."selected_id"
    int bitrate = 0;      // "bitrate"."selected_id"
    int sample_rate = 0;  // "sample_rate"."selected_id"
    int bit_width = 0;
    int ai_chnnum_id = 0;
    int volume = 0;
    int ao_volume = 0;
};

const ApiRowTable &api_audio_rows();

// Reads the fields in order; one of the wrong type ends the reading with
// "00001" (the fields before it keep their new values).
std::string api_audio_get_all(AudioInfo &info);

std::string api_audio_switch(int switch_state); // "switch" at the top level
std::string api_audio_codec(int selected_id);
std::string api_audio_ai_chnid(int ai_chnid);
std::string api_audio_sample_rate(int selected_id);
std::string api_audio_bitrate(int selected_id);
std::string api_audio_volume(int volume);
std::string api_audio_ai_type(int selected_id);
std::string api_set_ao_volume(int ao_volume); // group "set_ao_volume"
