// The checks of paths on a storage are the storage code's own (storage.h).
#pragma once

#include "storage.h"
