// What only the kit's tests may reach: limits that are fixed for every
// caller, shortened so a test need not wait them out.
#pragma once

#include <cstdint>

#include "xop/rtsp_server.h"

namespace xop {

struct RtspTestSeam {
  // How long a connection without a session may go without a complete
  // request (RtspServer::kRequestWaitMs for every other caller).
  static void SetRequestWait(RtspServer &server, uint32_t milliseconds) {
    server.request_wait_ms_ = milliseconds;
  }
};

}  // namespace xop
