// The description of a plugged camera, <root>/dev/uvcN (JSON):
//   {"card": "USB Camera", "capture": true,
//    "formats": [{"fourcc": "YUYV", "description": "YUYV 4:2:2",
//                 "sizes": [{"width": 1280, "height": 720, "intervals": [[1, 30]],
//                            "interval_type": "discrete"}],
//                 "size_type": "discrete"}],          // or "stepwise" / "continuous"
//    "controls": [{"id": "pan_absolute", "min": -36000, "max": 36000, "step": 3600,
//                  "default": 0, "flags": 0}],          // "id" also a number
//    "fail": ["S_FMT", "QUERYCAP", ...],                // requests that fail (EIO)
//    "mic": {"name": "USB Audio", "longname": "... usb-sunxi-ehci ...",
//            "formats": ["s16le"], "channels": [2], "rates": [48000]}}
// A description is outside input: every count and text is bounded, and one
// that breaks a bound or a type is a camera that does not open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UsbcamSize {
    uint32_t width = 0, height = 0;
    uint32_t interval_type = 1; // V4L2_FRMIVAL_TYPE_*
    std::vector<std::pair<uint32_t, uint32_t>> intervals; // numerator, denominator
};
struct UsbcamFormat {
    uint32_t fourcc = 0;
    std::string description;
    uint32_t size_type = 1; // V4L2_FRMSIZE_TYPE_*
    std::vector<UsbcamSize> sizes;
};
struct UsbcamControl {
    uint32_t id = 0;
    int32_t min = 0, max = 0, step = 1, def = 0;
    uint32_t flags = 0;
};
struct UsbcamMic {
    bool present = false;
    std::string name, longname;
    bool s16le = false;
    std::vector<unsigned> channels, rates;
};
struct UsbcamDesc {
    std::string card;
    bool capture = true;
    std::vector<UsbcamFormat> formats;
    std::vector<UsbcamControl> controls;
    std::vector<std::string> fail;
    UsbcamMic mic;
};

constexpr size_t kUsbcamMaxDescBytes = 1 << 20;
constexpr size_t kUsbcamMaxFormats = 64, kUsbcamMaxSizes = 64, kUsbcamMaxIntervals = 64, kUsbcamMaxControls = 128;

// Parses a description; false (and *err) when it is not one.
bool usbcam_desc_parse(const std::string &text, UsbcamDesc *out, std::string *err);
// Reads <root>/dev/uvcN for a device node "/dev/uvcN"; false when missing
// (errno ENOENT) or bad (ENODEV).
bool usbcam_desc_load(const std::string &node, UsbcamDesc *out);
// "/dev/uvcN" -> N, or -1.
int usbcam_node_index(const std::string &node);
// The control ids by the names a description may use ("pan_absolute").
uint32_t usbcam_control_id(const std::string &name);
// Adds a line to a node's trace (usbcam_test.h), for the stand-in's parts
// outside the node's requests (the microphone's open).
void usbcam_trace_note(const std::string &node, std::string line);
