// The "/audio" requests: see api_audio.h.
#include "api_audio.h"

#include "api_fields.h"

namespace {
namespace aud {

const ApiRow kGetAll{"api_audio_get_all", "/audio", "getinfo", "all", nullptr};
const ApiRow kSwitch{"api_audio_switch", "/audio", "setinfo", "audio_switch", nullptr};
const ApiRow kCodec{"api_audio_codec", "/audio", "setinfo", "audio", nullptr};
const ApiRow kAiChnid{"api_audio_ai_chnid", "/audio", "setinfo", "audio", nullptr};
const ApiRow kSampleRate{"api_audio_sample_rate", "/audio", "setinfo", "audio", nullptr};
const ApiRow kBitrate{"api_audio_bitrate", "/audio", "setinfo", "audio", nullptr};
const ApiRow kVolume{"api_audio_volume", "/audio", "setinfo", "audio", nullptr};
const ApiRow kAiType{"api_audio_ai_type", "/audio", "setinfo", "audio", nullptr};
const ApiRow kAoVolume{"api_set_ao_volume", "/audio", "setinfo", "set_ao_volume", nullptr};

// The value goes under "audio", plainly or as {"selected_id": value}.
std::string post_audio(const ApiRow &row, const char *key, int value, bool selected) {
    ApiJson body = api_body(row);
    body["audio"][key] = selected ? ApiJson{{"selected_id", value}} : ApiJson(value);
    return api_reply_status_any_rsp(api_send(row, body));
}

} // namespace aud
} // namespace

const ApiRowTable &api_audio_rows() {
    static const ApiRowTable table{&aud::kGetAll,  &aud::kSwitch, &aud::kCodec,  &aud::kAiChnid, &aud::kSampleRate,
                                   &aud::kBitrate, &aud::kVolume, &aud::kAiType, &aud::kAoVolume};
    return table;
}

std::string api_audio_get_all(AudioInfo &info) {
    const ApiReply reply = api_send(aud::kGetAll);
    const std::string status = api_reply_status(reply);
    const ApiJson *all = api_member(reply, "all");
    if (status != "00000" || !all)
        return status;
    ApiFields f(*all, ApiFields::kStrict);
    f.i32("switch", info.switch_state)
        .selected("ai_type", info.ai_type)
        .selected("codec", info.codec)
        .selected("bitrate", info.bitrate)
        .selected("sample_rate", info.sample_rate)
        .i32("bit_width", info.bit_width)
        .i32("ai_chnnum_id", info.ai_chnnum_id)
        .i32("volume", info.volume)
        .i32("ao_volume", info.ao_volume);
    return f.stopped() ? "00001" : status;
}

std::string api_audio_switch(int switch_state) {
    ApiJson body = api_body(aud::kSwitch);
    body["switch"] = switch_state;
    return api_reply_status_any_rsp(api_send(aud::kSwitch, body));
}

std::string api_audio_codec(int selected_id) { return aud::post_audio(aud::kCodec, "codec", selected_id, true); }
std::string api_audio_ai_chnid(int ai_chnid) { return aud::post_audio(aud::kAiChnid, "ai_chnid", ai_chnid, false); }
std::string api_audio_sample_rate(int selected_id) {
    return aud::post_audio(aud::kSampleRate, "sample_rate", selected_id, true);
}
std::string api_audio_bitrate(int selected_id) { return aud::post_audio(aud::kBitrate, "bitrate", selected_id, true); }
std::string api_audio_volume(int volume) { return aud::post_audio(aud::kVolume, "volume", volume, false); }
std::string api_audio_ai_type(int selected_id) { return aud::post_audio(aud::kAiType, "ai_type", selected_id, true); }
std::string api_set_ao_volume(int ao_volume) { return aud::post_audio(aud::kAoVolume, "ao_volume", ao_volume, false); }
