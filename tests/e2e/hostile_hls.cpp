#include "hostile_peers.h"

namespace hostile {

std::vector<Row> hls_rows() { return {}; }

} // namespace hostile
