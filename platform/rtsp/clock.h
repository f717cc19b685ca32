// The kit's one time base: milliseconds on the monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace xop {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace xop
