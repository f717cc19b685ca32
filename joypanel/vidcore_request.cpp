// The request routine: see vidcore_request.h.
#include "vidcore_request.h"

#include "bounded_post.h"
#include "json_parse.h"

#include <httplib.h>

#include <cstring>
#include <exception>

namespace kb {

KbJson vidcore_request(const QString &port, char *path, const KbJson &body, int read_timeout_s) {
    KbJson result;
    // Every caller passes a zeroed buffer of 128 bytes.
    constexpr size_t kPathBuffer = 128;
    const char suffix[] = "&login_check_flag=1";
    const size_t len = strnlen(path, kPathBuffer);
    // The suffix is 19 characters and sizeof adds its terminator, so a path of up to 108
    // characters fits. A buffer without a terminator gives 128 and is refused too.
    if (len + sizeof suffix > kPathBuffer)
        return result;
    // Writes into the caller's buffer, even when the port turns out empty; reusing that buffer for
    // another call would append the flag twice.
    memcpy(path + len, suffix, sizeof suffix);
    if (port.isEmpty())
        return result;
    try {
        httplib::Client client("http://127.0.0.1:" + port.toLatin1().toStdString());
        client.set_connection_timeout(read_timeout_s, 0);
        client.set_read_timeout(read_timeout_s, 0);
        client.set_write_timeout(read_timeout_s, 0);
        const std::string text = body.dump(4);
        auto res = net_guard::post_bounded(client, path, text, "application/json", kAnswerMax,
                                           std::chrono::seconds(read_timeout_s));
        if (res && !res->body.empty())
            result = json_parse<KbJson>(res->body);
    } catch (const std::exception &) {
        // Besides a bad reply, dump lands here when a string in the body is not valid UTF-8.
        result = KbJson();
    }
    return result;
}

} // namespace kb
