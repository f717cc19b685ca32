/*
 * Fills the keyboard's call table with the daemon's own functions and builds it once, on the first
 * call of kb_peer_table.
 */
#include "kb_peers.h"

#include "board.h"
#include "global_params.h"
#include "message_hook.h"


namespace {

KbSeams own_kb_peers() {
    KbSeams p{};
    p.tally_gpio_init = tally_gpio_init;
    p.tally_release_all = tally_led_release_all;
    p.tally_led_set = tally_led_set;
    p.tally_led_set_state = tally_led_set_state;
    p.tally_input_read = tally_input_get;
    // The parameters are read anew on each call, so the answer follows the run state instead of
    // freezing it.
    p.mpp_running = [] {
        GlobalParams gp{};
        global_params_get(&gp);
        return static_cast<int>(gp.mpp_running);
    };
    p.message = framework_message;
    return p;
}

} // namespace

SeamTable<KbSeams> &kb_peer_table() {
    static SeamTable<KbSeams> t(own_kb_peers());
    return t;
}
