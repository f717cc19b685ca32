// The rows of keyboard_bench, each in a source of its own, on one keyboard
// (product 13) that main starts.
#pragma once

#include "fixture.h"

// A shortcut key's home position from /keyboard to the camera's completion
// against the same command through /ptzctrl transmit (target <= 1.2).
void keyboard_shortcut_row(e2e::Device &dev);
// A tally input edge to the camera's tally command against the 1 s pass
// (p99 target <= 1.1).
void keyboard_tally_row(e2e::Device &dev);
// What the rows need of the device's settings before it starts.
void keyboard_keys_setup(e2e::Options &opt);
