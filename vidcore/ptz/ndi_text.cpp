// The NDI image-control metadata as text. Image settings the runtime has no
// call for travel as a JSON request inside a <talvenor_image_control
// version="1"> metadata element, answered by a <talvenor_image_response>:
// the receiving side (live) sends the request, the metadata thread here
// answers it, and both build, parse and check them with these.
#include "ndi_text.h"

#include "json_parse.h"
#include "utils.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char *RSP_INVALID_REQUEST = "invalid NDI image request";

// How an image operation's data is checked; a null key needs nothing.
struct ImageOperation {
    const char *opt;
    const char *key;
    int64_t max;
};

const ImageOperation kImageOperations[] = {
    {"set_backlight_mode", "backlight_mode", 1},
    {"set_exposure_mode", "mode_id", 4},
    {"set_white_balance_mode", "mode_id", 5},
    {"shutter", "flag", 1},
    {"iris", "flag", 1},
    {"bright", "flag", 1},
    {"bgain", "flag", 1},
    {"rgain", "flag", 1},
    {"get_backlight_mode", nullptr, 0},
    {"get_exposure_mode", nullptr, 0},
    {"get_shutter", nullptr, 0},
    {"get_iris", nullptr, 0},
    {"get_bright", nullptr, 0},
    {"get_white_balance_mode", nullptr, 0},
    {"get_bgain", nullptr, 0},
    {"get_rgain", nullptr, 0},
    {"get_init_info", nullptr, 0},
};

bool xml_char_allowed(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The body of a numeric reference ("#65" or "#x41"): a character XML allows.
bool numeric_reference_valid(std::string_view ref) {
    const bool hex = ref.size() >= 2 && ref[1] == 'x';
    const unsigned base = hex ? 16 : 10;
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty())
        return false;
    uint32_t code = 0;
    for (char c : digits) {
        int d = hex ? hex_digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0)
            return false;
        code = code * base + static_cast<uint32_t>(d);
        if (code > 0x10FFFF)
            return false;
    }
    return xml_char_allowed(code);
}

} // namespace

bool xml_entities_valid(std::string_view text) {
    size_t pos = 0;
    while ((pos = text.find('&', pos)) != std::string_view::npos) {
        size_t end = text.find(';', pos + 1);
        if (end == std::string_view::npos)
            return false;
        std::string_view ref = text.substr(pos + 1, end - pos - 1);
        bool ok = ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos" ||
                  (!ref.empty() && ref[0] == '#' && numeric_reference_valid(ref));
        if (!ok)
            return false;
        pos = end + 1;
    }
    return true;
}

bool ndi_image_request_parse(const Json &req, std::string *err) {
    std::string local;
    std::string &text = err ? *err : local;
    text = RSP_INVALID_REQUEST;
    if (!req.is_object())
        return false;
    auto opt = req.find("opt");
    auto data = req.find("data");
    if (opt == req.end() || !opt->is_string() || data == req.end() || !data->is_object())
        return false;
    const std::string &name = opt->get_ref<const std::string &>();
    for (const ImageOperation &op : kImageOperations) {
        if (name != op.opt)
            continue;
        if (op.key && !json_int_in_range(*data, op.key, 0, op.max))
            return false;
        text.clear();
        return true;
    }
    text = RSP_UNSUPPORTED_OPERATION;
    return false;
}

std::string ndi_xml_build_element(const char *name, const Json &doc) {
    std::string json = doc.dump();
    std::string out;
    out.reserve(json.size() + 2 * strlen(name) + 32);
    out.append("<").append(name).append(" version=\"1\">");
    for (char c : json) {
        switch (c) {
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '&':
            out.append("&amp;");
            break;
        default:
            out.push_back(c);
        }
    }
    out.append("</").append(name).append(">");
    return out;
}

bool ndi_xml_parse_reply(const char *buf, size_t len, const char *name, Json &out) {
    if (!buf || !name || len > kNdiMetadataMax)
        return false;
    if (len == 0) {
        size_t n = strnlen(buf, kNdiMetadataMax);
        if (n == 0 || n == kNdiMetadataMax)
            return false;
        len = n;
    } else {
        if (buf[len - 1] == '\0')
            len--;
        if (len == 0 || memchr(buf, '\0', len) != nullptr)
            return false;
    }
    std::string_view text(buf, len);
    if (!xml_entities_valid(text))
        return false;

    // RapidXML parses in place and needs the terminating zero; its document
    // carries a 64 KiB pool, too much for the stack of the callers' threads.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    auto doc = std::make_unique<rapidxml::xml_document<char>>();
    try {
        doc->parse<rapidxml::parse_validate_closing_tags>(copy.data());
    } catch (const rapidxml::parse_error &) {
        return false;
    }
    const rapidxml::xml_node<char> *node = doc->first_node();
    if (!node || node->type() != rapidxml::node_element || node->next_sibling())
        return false;
    const size_t name_len = strlen(name);
    if (node->name_size() != name_len || memcmp(node->name(), name, name_len) != 0)
        return false;
    const rapidxml::xml_attribute<char> *version = node->first_attribute("version");
    if (!version || version->value_size() != 1 || version->value()[0] != '1')
        return false;
    std::string body;
    for (const rapidxml::xml_node<char> *child = node->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_data && child->type() != rapidxml::node_cdata)
            return false;
        body.append(child->value(), child->value_size());
    }
    try {
        out = json_parse<Json>(body);
    } catch (const Json::exception &) {
        return false;
    }
    return out.is_object();
}
