// The hex text of a custom VISCA command, as a user types it into the
// keyboard's settings: never more than 32 bytes out of 64 characters in.
#include "kb_visca_custom.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    const int len = size > 200 ? 200 : static_cast<int>(size);
    uint8_t out[kKbViscaCustomCmdLen + 8];
    std::memset(out, 0xA5, sizeof out);
    const int n = hex_string_to_bytes(text, len, out);
    if (n < -1 || n > kKbViscaCustomMaxBytes || (len > kKbViscaCustomMaxText && n != -1))
        __builtin_trap();
    for (size_t i = kKbViscaCustomCmdLen; i < sizeof out; ++i)
        if (out[i] != 0xA5)
            __builtin_trap();
    return 0;
}
