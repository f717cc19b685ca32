// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "live.h"

#include "pending.h"

#include "../media/media.h"
