// Feeds arbitrary bytes through the camera description parser, the one
// outside input of the camera stand-in: it either refuses them or gives a
// description within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "usbcam_desc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    UsbcamDesc d;
    std::string err;
    if (!usbcam_desc_parse(std::string(reinterpret_cast<const char *>(data), size), &d, &err))
        return 0;
    if (d.formats.size() > kUsbcamMaxFormats || d.controls.size() > kUsbcamMaxControls || d.card.size() > 64)
        std::abort();
    for (const UsbcamFormat &f : d.formats) {
        if (f.fourcc == 0 || f.sizes.size() > kUsbcamMaxSizes)
            std::abort();
        for (const UsbcamSize &s : f.sizes)
            if (s.intervals.size() > kUsbcamMaxIntervals || s.width > 65535 || s.height > 65535)
                std::abort();
    }
    for (const UsbcamControl &c : d.controls)
        if (c.id == 0 || c.max < c.min || c.step <= 0)
            std::abort();
    return 0;
}
