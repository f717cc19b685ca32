#include "secrets.h"

#include <string>

namespace {

constexpr const char *kMasked = "********";

void mask_in_place(Json &node) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == "password") {
                Json &v = it.value();
                const bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string &>().empty()) ||
                                   ((v.is_object() || v.is_array()) && v.empty());
                v = empty ? "" : kMasked;
            } else {
                mask_in_place(it.value());
            }
        }
    } else if (node.is_array()) {
        for (Json &v : node)
            mask_in_place(v);
    }
}

} // namespace

Json mask_passwords(Json doc) {
    mask_in_place(doc);
    return doc;
}
