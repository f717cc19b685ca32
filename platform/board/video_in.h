// The simulated video input: the one signal every receiver model on the
// board follows (an SDI or HDMI input of a box; on cameras the device's own
// HDMI output). `boardctl set video_in format=NAME audio=RATE` changes it;
// `get video_in` shows it.
//
// Formats and their timings (CTA-861 for the broadcast ones, as sent, SD
// with its doubled pixel clock; VESA DMT for 1024x768p):
//   name         active     scan  fps     totals      clock kHz  VIC
//   1080p60      1920x1080  p     60      2200x1125   148500     16
//   1080p59.94   1920x1080  p     59.94   2200x1125   148352     16
//   1080p50      1920x1080  p     50      2640x1125   148500     31
//   1080p30      1920x1080  p     30      2200x1125    74250     34
//   1080p29.97   1920x1080  p     29.97   2200x1125    74176     34
//   1080p25      1920x1080  p     25      2640x1125    74250     33
//   1080p24      1920x1080  p     24      2750x1125    74250     32
//   1080p23.976  1920x1080  p     23.976  2750x1125    74176     32
//   1080i60      1920x1080  i     60      2200x1125    74250      5
//   1080i59.94   1920x1080  i     59.94   2200x1125    74176      5
//   1080i50      1920x1080  i     50      2640x1125    74250     20
//   720p60       1280x720   p     60      1650x750     74250      4
//   720p59.94    1280x720   p     59.94   1650x750     74176      4
//   720p50       1280x720   p     50      1980x750     74250     19
//   2160p60      3840x2160  p     60      4400x2250   594000     97
//   2160p50      3840x2160  p     50      5280x2250   594000     96
//   2160p30      3840x2160  p     30      4400x2250   297000     95
//   2160p29.97   3840x2160  p     29.97   4400x2250   296703     95
//   2160p25      3840x2160  p     25      5280x2250   297000     94
//   2160p24      3840x2160  p     24      5500x2250   297000     93
//   576i         1440x576   i     50      1728x625     27000     21
//   480i         1440x480   i     59.94   1716x525     27000      6
//   576p         720x576    p     50      864x625      27000     17
//   480p         720x480    p     59.94   858x525      27000      2
//   dvi1920x540  1920x540   p     60      2200x563     74250      0  DVI
//   1024x768p    1024x768   p     60      1344x806     65000      0
//   none         (no signal: every number 0)
// Interlaced formats count fields: fps is the field rate (50 for 1080i50),
// height the whole frame, v_total the frame's lines. A DVI source and no
// signal carry no audio (audio_rate 0 whatever was asked).
//
// After the format, `set video_in` also takes width=, height=, h_total=,
// v_total=, pixel_clock_khz=, vic=, fps=, interlaced=0|1, dvi=0|1 to give a
// timing no table row has (a source slightly off its standard, totals a
// receiver cannot measure): the name stays the format's.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace boardsim {

struct VideoIn {
    bool present = false;
    std::string name = "none"; // "1080p59.94", "none", ...
    int width = 0, height = 0;
    bool interlaced = false;
    double fps = 0; // frames per second (fields for interlaced), e.g. 59.94; 50 for 1080i50
    int h_total = 0, v_total = 0;
    int pixel_clock_khz = 0;
    int vic = 0; // CTA VIC, 0 for DVI/VESA/none
    bool dvi = false;
    int audio_rate = 0; // 48000 or 0 (32000, 44100 also taken)
};

// The input now (a copy; any thread).
VideoIn video_in();
// Switches the input to a format of the table above with an audio rate
// (0, 32000, 44100 or 48000); false with the reason, the input unchanged.
bool video_in_set(const std::string &format, int audio_rate, std::string *error);
// Puts any record as the input (tests: a timing off every standard).
void video_in_put(const VideoIn &v);
// Bumps at every change (set or put), so a model polls it cheaply.
uint64_t video_in_generation();
// The table row of a format name; false when there is none.
bool video_in_format(const std::string &format, VideoIn *out);
// Every format name of the table.
std::vector<std::string> video_in_formats();

// The board's side: the default input (1080p59.94 with 48000 Hz audio)
// again at every board start; `get video_in`, `set video_in`.
void video_in_reset();
nlohmann::json video_in_get();
bool video_in_apply(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error);

} // namespace boardsim
