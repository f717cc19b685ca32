// The inquiry decoding on whatever a camera may answer: the input is cut
// into reply messages (plainly or framed, by its first byte) and decoded
// for each operation on a network and on the internal-port client.
#include "visca.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const ops[] = {"get_backlight_mode", "get_focus_mode", "get_exposure_mode",
                                      "get_white_balance_mode", "get_shutter", "get_iris", "get_bright",
                                      "get_rgain", "get_bgain", "get_osd_menu", "get_tally_info", "gohome"};
    if (size < 2)
        return 0;
    const int framed = data[0] & 1;
    const int internal = (data[0] >> 1) & 1;
    const char *op = ops[data[1] % (sizeof ops / sizeof ops[0])];
    std::vector<ViscaMessage> replies = visca_split_messages(data + 2, static_cast<int>(size - 2));
    // A framed answer arrives whole, header included.
    if (framed && size - 2 <= VISCA_MESSAGE_MAX) {
        ViscaMessage whole;
        std::copy(data + 2, data + size, whole.data);
        whole.length = static_cast<int32_t>(size - 2);
        replies.push_back(whole);
    }
    static ViscaClient client;
    client.transport = internal ? 3 : -1;
    Json reply = Json::object();
    Decode_Inquiry_Reply(&client, op, reply, replies, framed);
    Json remembered = reply.contains("data") ? reply["data"] : Json();
    std::vector<ViscaMessage> again = replies;
    Apply_Inquiry_Reply(&client, op, reply, again, framed, remembered);
    return 0;
}
