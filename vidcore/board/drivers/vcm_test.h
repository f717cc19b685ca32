// What only tests may reach of the voice-coil lens.
#pragma once

struct OrvikcamVcm;
// The process's lens object, closed and back at its start values, with the
// given lens type (4 the voice-coil lens, 5 the GPIO lens).
OrvikcamVcm *orvikcam_vcm_test_object(int lens_type);
