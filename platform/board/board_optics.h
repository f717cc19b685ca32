// What the simulated optics give the media stand-in: how much the picture
// of a capture device is out of focus. Only the stand-ins include this.
#pragma once

// 1 when capture device `vi_dev` looks through the simulated optics, with
// *sigma_px the blur (Gaussian standard deviation, pixels) of a picture
// `height` lines high (0 in focus); 0 when it has no optics.
int board_optics_blur(int vi_dev, int height, double *sigma_px);
