#include "hooks.h"

#include "message.h"

// The subsystems' calls upward, one install function per calling subsystem.
void install_board_hooks();
void install_system_hooks();
void install_media_hooks();
void install_record_hooks();

void wiring_install_hooks() {
    // Internal requests reach the API entries.
    message_dispatcher_install(message_handler);
    install_board_hooks();
    install_system_hooks();
    install_media_hooks();
    install_record_hooks();
}
