// What the status lamp and the front-panel LEDs share inside the board
// drivers: the product the lamps were set up for, the standby hold and the
// product configuration. Not for use outside the lamp sources.
#pragma once

#include <atomic>

struct ProductConfig;

namespace lamps {

// The product given to TallyLED_init or PanelLED_init (-1 before either).
extern std::atomic<int> led_product;
// Set while standby is shown: key and remote activity leaves the lamps alone.
extern std::atomic<bool> hold;
// The configuration kept by PanelLED_set_board; the process-wide one while
// none was given.
ProductConfig &board();

// Each lamp module's start state back (what lamps_reset_for_test runs).
void status_led_reset();
void backplate_led_reset();

} // namespace lamps
