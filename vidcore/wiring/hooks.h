// The calls the subsystems make upward, against the order in which they
// build on each other, go through hooks; the wiring, which sees every
// subsystem, installs them all here before the Framework is made. main calls
// it first thing; so does every test program that links the whole daemon.
#pragma once

void wiring_install_hooks();

// One install function per calling subsystem (wiring/hooks_<subsystem>.cpp).
void install_board_hooks();
void install_system_hooks();
void install_media_hooks();
void install_player_hooks();
void install_push_hooks();
void install_live_hooks();
void install_ptz_hooks();
void install_record_hooks();
void install_panel_hooks();
void install_input_hooks();
