#include "hostile_peers.h"

namespace hostile {

std::vector<Row> ndi_rows() { return {}; }

} // namespace hostile
