#include "td_json.h"

#include "json_parse.h"

#include <ctime>

TdJson td_json_parse(const std::string &text, std::string *why) {
    try {
        return json_parse<TdJson>(text);
    } catch (const TdJson::exception &e) {
        if (why)
            *why = e.what();
        return TdJson();
    }
}

std::string td_json_dump(const TdJson &doc, int indent) {
    return doc.dump(indent, ' ', false, TdJson::error_handler_t::replace);
}

QString json_to_qstring(const TdJson &doc) { return QString::fromStdString(td_json_dump(doc)); }

int64_t get_monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
