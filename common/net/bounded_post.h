// A POST whose answer is read only up to a size: the user-interface
// programs' requests to vidcore's API. The HTTP library reads an answer
// whole, however long, into memory, and the JSON parser then builds it
// again many times over: an API (or whatever listens on its port) that
// answers a few megabytes more than asked would make a program take
// hundreds of megabytes. Each program bounds its answers by the largest one
// it asks for, with room.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace net_guard {

// POSTs `body` (as `content_type`) to `path` on `cli`, as Client::Post
// does, and reads at most `max_bytes` of the answer's body. An answer
// announced longer is refused on its head, one that turns out longer is cut
// there and not read on: either is a failed request, as no answer is (an
// empty result, its error httplib::Error::Canceled).
httplib::Result post_bounded(httplib::Client &cli, const std::string &path, const std::string &body,
                             const std::string &content_type, size_t max_bytes);

} // namespace net_guard
