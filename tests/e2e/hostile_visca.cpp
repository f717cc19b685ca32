#include "hostile_peers.h"

namespace hostile {

std::vector<Row> visca_rows() { return {}; }

} // namespace hostile
