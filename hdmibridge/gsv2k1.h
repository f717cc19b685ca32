// The single-input chip's own routines (gsv2k1.cpp, HDMIBRIDGE_A builds
// only): the ports the two-input chip lacks.
#pragma once

#include "gsv2k2.h"

// The video generator (index 28), every pass while it has a video child,
// and the load of one generator entry (five registers from page 0x15
// register 0x72 + 5 entry).
void Gsv2k1GeneratorRoutine(AvPort *port);
void Gsv2k1GeneratorLoad(int entry, uint8_t mode, const uint8_t data[4]);
// The audio-only port (index 10): its format to every HDMI output below it.
void Gsv2k1AudioInRoutine(AvPort *port);
// The presets after the set-up: the generator's format from the EDID mode
// (-m 1: VIC 95, 2: 94, else 97) and the audio output's 48 kHz stereo.
void gsv2k1_presets(AvPort *generator, AvPort *audio_out, int edid_mode);
