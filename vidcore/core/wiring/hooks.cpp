#include "hooks.h"

#include "message.h"

void wiring_install_hooks() {
    // Internal requests reach the API entries.
    message_dispatcher_install(message_handler);
    install_ptz_hooks();
    install_board_hooks();
    install_system_hooks();
    install_media_hooks();
    install_record_hooks();
}
