// What the Qt programs' test main (test_main.cpp) gives the tests of one
// program: its name, its display, its private network, and the warnings
// that fail a test.
//
// The main makes no QApplication while only listing the tests (CTest asks
// at build time); otherwise one QApplication for the whole program, on the
// offscreen platform (one 800x600 screen) or, for a program declared with
// SCREEN WxH, on an Xvfb of that size of its own.
#pragma once

#include <string>

namespace ui {

class Display;

// The test program's name ("harness_tests"), the folder of its shots.
const char *program_name();
// The build tree it belongs to (build/, build-asan/): the shots land in its
// ui-shots/.
const char *tree_dir();
// The program's Xvfb; null on the offscreen platform.
Display *display();
// For a program declared NETNS: empty when it runs in a private network
// namespace of its own, else why it could not (its tests then skip).
const std::string &private_network_why();

// A warning a program registers as a fault of its own (a text the language
// file lacks, ...): any Qt message that holds `text` fails the running test.
void fail_on_message(const std::string &text);
// Forgets the texts registered so far (a test that provokes one on purpose).
void clear_failing_messages();

} // namespace ui
