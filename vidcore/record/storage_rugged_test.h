// What only tests may reach of the boot check, the OSD text thread and the
// business-idle step.
#pragma once

#include <cstdint>

// Replaces the boot check's pauses (null: real sleeps again).
void storage_boot_sleep_set(void (*fn)(int64_t ms));
