// What only tests may reach of the live stream servers.
#pragma once

#include <cstdint>

// Byte size of the rings of the RTSP sessions created from now on (a ring
// too small for a key frame drops it); 0 restores the normal size.
void rtsp_server_set_ring_bytes_for_test(uint32_t bytes);
