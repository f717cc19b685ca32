// The simulated optics: the subject, the lens' distance from focus and the
// blur that distance gives the picture.
#include "board_optics.h"
#include "board_sim_internal.h"

namespace boardsim {

int optics_subject_cm() { return 150; }

} // namespace boardsim

int board_optics_blur(int, int, double *sigma_px) {
    if (sigma_px)
        *sigma_px = 0;
    return 0;
}
