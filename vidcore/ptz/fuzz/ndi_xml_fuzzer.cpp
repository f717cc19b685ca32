// The image-control metadata parser on whatever a network peer may send:
// given length and measured text, and every accepted element must survive
// being built and parsed again unchanged.
#include "ndi_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *name = "talvenor_image_response";
    const char *text = reinterpret_cast<const char *>(data);
    // A length of 0 asks the parser to measure a zero-terminated text, which
    // the raw input is not.
    Json out;
    bool ok = size > 0 && ndi_xml_parse_reply(text, size, name, out);

    // The measured form reads up to the first zero: give it one.
    std::string terminated(text, size);
    Json measured;
    bool ok_measured = ndi_xml_parse_reply(terminated.c_str(), 0, name, measured);
    if (ok && size > 0 && ok_measured != (size <= 16383 || text[size - 1] == '\0'))
        abort();

    if (ok) {
        std::string again = ndi_xml_build_element(name, out);
        Json back;
        if (again.size() < 16384 && (!ndi_xml_parse_reply(again.c_str(), 0, name, back) || back != out))
            abort();
    }
    return 0;
}
