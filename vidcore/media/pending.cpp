// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
// (None left: every call of this subsystem is built.)
#include "media.h"
