#include "wifiscanworker.h"

#include "api_wifi.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

void WifiScanWorker::scan(unsigned long long request_id, unsigned long long generation, const QString &port) {
    std::string text;
    try {
        const ApiJson body = {{"group", "wifi"}, {"opt", "get_wifi_list"}, {"single_scan", true}};
        text = api_wifi_request(0, body, port, 25).dump(-1, ' ', false, ApiJson::error_handler_t::replace);
    } catch (const std::exception &e) {
        // Still an answer: the control waits for one per scan. Logged
        // once: the control may ask again and again.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            fprintf(stderr, "[WifiScanWorker] scan failed: %s\n", e.what());
        text = api_wifi_error("wifi_response_error").dump();
    }
    emit completed(request_id, generation, QByteArray(text.data(), static_cast<int>(text.size())));
}
