#include "hooks.h"

#include "message.h"
#include "routes.h"
#include "steps.h"

void wiring_install_hooks() {
    // Internal requests reach the API entries.
    message_dispatcher_install(message_handler);
    // The API server serves the route table.
    api_routes_install();
    install_ptz_hooks();
    install_board_hooks();
    install_system_hooks();
    install_media_hooks();
    install_player_hooks();
    install_push_hooks();
    install_live_hooks();
    install_record_hooks();
    install_panel_hooks();
    install_input_hooks();
    // Every Framework made without a table of its own runs the daemon's.
    framework_default_steps_install(vidcore_steps());
}
