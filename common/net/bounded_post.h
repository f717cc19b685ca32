// A POST whose answer is read only up to a size and a time: the
// user-interface programs' requests to vidcore's API. The HTTP library reads
// an answer whole, however long, into memory, and the JSON parser then
// builds it again many times over: an API (or whatever listens on its port)
// that answers a few megabytes more than asked would make a program take
// hundreds of megabytes. Each program bounds its answers by the largest one
// it asks for, with room. The library's time-outs are for each read alone:
// an answer trickled a byte at a time, each byte inside the read time-out,
// would hold the asking thread (a GUI thread among them) for as long as the
// sender likes; the whole answer has a deadline too.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace net_guard {

// POSTs `body` (as `content_type`) to `path` on `cli`, as Client::Post
// does, and reads at most `max_bytes` of the answer's body, all of it
// within `within` of the call (the request's own time-out). An answer
// announced longer is refused on its head, one that turns out longer is cut
// there and not read on, and one not read whole in time is dropped there:
// each is a failed request, as no answer is (an empty result, its error
// httplib::Error::Canceled, or the read error of the connection the
// deadline shut).
httplib::Result post_bounded(httplib::Client &cli, const std::string &path, const std::string &body,
                             const std::string &content_type, size_t max_bytes, std::chrono::milliseconds within);

} // namespace net_guard
