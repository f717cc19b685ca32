// What only tests may reach of the bridge chips' drivers.
#pragma once

// Forget the chip's descriptor, link state and counters, as a fresh start
// would.
void lt8619c_reset_for_test();
void lt9211c_reset_for_test();
// The bridge's receive (1..6) and transmit (1..5) states.
int lt9211c_rx_state_for_test();
int lt9211c_tx_state_for_test();
