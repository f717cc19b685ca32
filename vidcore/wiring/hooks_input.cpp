// The panel key handler's call into the patient records, which build on
// the input side's rows.
#include "../input/key_maps.h"
#include "../photo/patient.h"

void install_input_hooks() {
    key_action_hooks().installed().Patient_get_current_case = Patient_get_current_case;
    key_action_hooks().reset();
}
