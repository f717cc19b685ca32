// Board access rates on one core, on the simulated board: GPIO writes and
// I2C byte reads per second through the drivers' access layer and the
// access seam, against the same model entries called directly (what the
// layer and the seam cost on top of the model's own work); and the processor time
// of one status and back-plate lamp refresh against the 500 ms period the
// housekeeping thread gives it. Figures are per processor second of this
// thread, the middle of several runs, so a busy machine does not lower
// them.
//
//   board_bench [runs, default 7]
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "board.h"
#include "cpu_rate.h"
#include "board_root.h"
#include "board_sim.h"
// The models' own entries, to weigh what the layer and the seam add.
#include "board_sim_internal.h"
#include "global_params.h"
#include "hostroot.h"
#include "product_config.h"

namespace {

using bench::median_rate;

void row(const char *figure, double ours, double direct, const char *unit, double ratio, const char *target,
         bool ok) {
    printf("  %-36s %12.0f %12.0f %-9s %7.3f  %-10s %s\n", figure, ours, direct, unit, ratio, target,
           ok ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    bench::BoardRoot sim;
    if (!sim.ok())
        return 1;
    gpio_table_init();

    // GPIO: one line written high and low.
    const int line = 269;
    gpio_request(line, "out");
    const double gpio_layer = median_rate(runs, [&](int64_t i) { return gpio_set_value(line, int(i & 1)); }, 256);
    // The model's own entries, as the seam reaches them.
    std::shared_ptr<boardsim::Board> board = boardsim::current_board();
    const std::string value_attr = "/sys/class/gpio/gpio" + std::to_string(line) + "/value";
    const double gpio_model =
        median_rate(runs, [&](int64_t i) { return board->attr_write(value_attr, (i & 1) ? "1" : "0"); }, 256);

    // I2C: one register of a plain register chip read byte by byte.
    auto chip = std::make_shared<BoardRegisterChip>();
    chip->set_reg(0x10, 0x5a);
    board_sim_attach_i2c(1, 0x3b, chip);
    const int fd = i2c_open_device(fs_path("/dev/i2c-1").c_str(), 0x3b);
    if (fd <= 0) {
        fprintf(stderr, "no I2C device on the simulated bus\n");
        return 1;
    }
    const double i2c_layer = median_rate(runs, [&](int64_t) { return i2c_read_byte_data(fd, 0x10); });
    const double i2c_model = median_rate(runs, [&](int64_t) {
        uint8_t reg = 0x10, v = 0;
        boardsim::Board::I2cMsg msgs[2] = {{0x3b, false, &reg, 1}, {0x3b, true, &v, 1}};
        return board->i2c_transfer(1, msgs, 2) == 0 ? int(v) : -1;
    });
    i2c_close_device(fd);

    // One housekeeping round of the lamps: a pan/tilt camera with its tally
    // lamp in automatic mode and the model with the back-plate lamp, the
    // media core running.
    ProductConfig &cfg = product_config_init(27);
    board_gpio_init(27, &cfg);
    GlobalParams gp;
    global_params_get(&gp);
    gp.product_id = 27;
    gp.mpp_running = 1;
    gp.tally_switch = 1;
    gp.tally_mode_id = 0;
    global_params_set(&gp, GP_PRODUCT_ID);
    global_params_set(&gp, GP_MPP_RUNNING);
    global_params_set(&gp, GP_TALLY);
    TallyLED_init(27);
    BackplateLED_open_axs_lcd_nodes(27, 0);
    const double refreshes = median_rate(
        runs,
        [&](int64_t) {
            StatusLED_refresh();
            BackplateLED_refresh();
            return 0;
        },
        16);
    const double refresh_cpu_share = (1.0 / refreshes) / 0.5;

    printf("board access on the simulated board (per processor second, median of %d runs)\n", runs);
    printf("  %-36s %12s %12s %-9s %7s  %-10s\n", "figure", "layer+seam", "model", "unit", "ratio", "target");
    row("GPIO value writes", gpio_layer, gpio_model, "per s", gpio_layer / gpio_model, ">= 0.5",
        gpio_layer / gpio_model >= 0.5);
    row("I2C byte reads", i2c_layer, i2c_model, "per s", i2c_layer / i2c_model, ">= 0.5", i2c_layer / i2c_model >= 0.5);
    printf("  %-36s %12.1f us per refresh, %.5f of the 500 ms period  (target < 0.01) %s\n",
           "lamp refresh (status + back plate)", 1e6 / refreshes, refresh_cpu_share,
           refresh_cpu_share < 0.01 ? "ok" : "MISSED");

    BackplateLED_close();
    gpio_table_deinit();
    return 0;
}
