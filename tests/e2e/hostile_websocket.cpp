#include "hostile_peers.h"

namespace hostile {

std::vector<Row> websocket_rows() { return {}; }

} // namespace hostile
