// The uses of the JSON library that most sources make, gathered where the
// build's precompiled headers see them. Read by those headers alone, and
// only with clang: it instantiates the templates below once, in the
// precompiled copy, and makes their code once, in the copy's own object,
// instead of in every source that uses them. Nothing here is ever called.
#pragma once

#include "json_parse.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace json_common_uses {

// Each statement names one use, so that instantiating this template instantiates the library code
// behind it. Argument types matter more than values: a literal key and a std::string key can
// select different overloads. The body has to compile for both document types but would not run
// through, since j is indexed by name and by number.
template <class J> void use(J &j, const J &c, const std::string &s) {
    // One variable for each C++ source type. int64_t is long on some platforms and long long on
    // others, so both it and 1LL appear.
    J a = 1, b = 1LL, d = 1.5, e = true, f = s, g = "x", h = nullptr, u = 1u, l = int64_t(1), ul = uint64_t(1);
    // The nested braces become an object, because every element is a pair that starts with a
    // string.
    J o = J::object(), r = J::array(), il = {{"a", 1}, {"b", "c"}};
    J p1 = json_parse<J>(s), p2 = json_parse_or_discarded<J>(s), p3 = json_parse<J>("{}");
    // The third form is the one that does not throw on invalid UTF-8: it writes a replacement
    // character. Indent -1 keeps the text on one line.
    std::string d1 = c.dump(), d2 = c.dump(2), d3 = c.dump(-1, ' ', false, J::error_handler_t::replace);
    j["k"] = a;
    j[s] = b;
    j[0] = d;
    j["k"] = s;
    j["k"] = 1;
    j["k"] = "x";
    j["k"] = true;
    j["k"] = 1.5;
    j["k"] = int64_t(1);
    j["k"] = std::move(e);
    (void)c["k"];
    (void)c[s];
    (void)c[0];
    (void)c.at("k");
    (void)c.at(s);
    (void)j.at(0);
    (void)j.find("k");
    (void)c.find("k");
    (void)c.find(s);
    (void)j.contains("k");
    (void)c.contains(s);
    (void)c.count("k");
    (void)c.value("k", 1);
    (void)c.value("k", std::string());
    (void)c.value("k", false);
    (void)c.value("k", 1.0);
    (void)c.value("k", "");
    (void)c.value(s, 1);
    (void)c.value("k", 1LL);
    (void)c.value("k", int64_t(1));
    (void)c.value("k", 1u);
    (void)c.value("k", J());
    (void)c.template get<int>();
    (void)c.template get<std::string>();
    (void)c.template get<long long>();
    (void)c.template get<double>();
    (void)c.template get<bool>();
    (void)c.template get<int64_t>();
    (void)c.template get<uint64_t>();
    (void)c.template get<unsigned>();
    (void)c.template get<float>();
    (void)c.template get<size_t>();
    (void)c.template get<uint32_t>();
    (void)c.template get<const std::string *>();
    (void)c.template get_ref<const std::string &>();
    // Copying, moving and converting arguments are listed separately, as they take different
    // overloads.
    r.push_back(a);
    r.push_back(std::move(b));
    r.push_back(s);
    r.push_back(1);
    r.emplace_back(1);
    r.emplace_back(s);
    // Erasing by key, by iterator and by index are separate functions.
    j.erase("k");
    j.erase(s);
    j.erase(j.begin());
    r.erase(0);
    // Constant and changeable documents have different iterator types, so each kind of loop
    // appears for both c and j.
    for (auto &it : c.items()) {
        (void)it.key();
        (void)it.value();
    }
    for (auto &it : j.items()) {
        (void)it.key();
        (void)it.value();
    }
    for (auto &x : c) (void)x;
    for (auto &x : j) (void)x;
    for (auto it = j.begin(); it != j.end(); ++it) {
        (void)it.key();
        (void)it.value();
    }
    for (auto it = c.begin(); it != c.end(); ++it) {
        (void)it.key();
        (void)it.value();
    }
    (void)c.size();
    (void)c.empty();
    (void)c.is_object();
    (void)c.is_array();
    (void)c.is_string();
    (void)c.is_number();
    (void)c.is_number_integer();
    (void)c.is_number_unsigned();
    (void)c.is_number_float();
    (void)c.is_boolean();
    (void)c.is_discarded();
    (void)c.is_primitive();
    (void)c.is_structured();
    (void)c.type_name();
    (void)c.type();
    (void)(c == j);
    (void)(c != j);
    (void)(c == 1);
    (void)(c == s);
    (void)(c == "x");
    (void)(c == true);
    (void)(c != "x");
    (void)(c == nullptr);
    // Copy and move, first as construction and then as assignment.
    J cp = c;
    J mv = std::move(cp);
    cp = c;
    mv = std::move(cp);
    j.update(c);
    j.merge_patch(c);
    j.clear();
    j.swap(mv);
    // Implicit conversions go through the library's conversion operator, a different template from
    // the get calls above.
    std::string sv = c;
    int iv = c;
    bool bv = c;
    double dv = c;
    (void)sv, (void)iv, (void)bv, (void)dv;
    (void)f, (void)g, (void)h, (void)o, (void)il, (void)u, (void)l, (void)ul;
    (void)p1, (void)p2, (void)p3, (void)d1, (void)d2, (void)d3;
    // Makes the handler code for the library's exception type as well; typename is needed because
    // the type depends on J.
    try {
        (void)json_parse<J>(s);
    } catch (const typename J::exception &x) {
        (void)x.what();
    }
}

// A template yields no code until it is used with a type, and this function supplies both types.
// The two documents store objects differently and share no instantiations, so each needs its own
// call.
inline void use_both(nlohmann::json &j, nlohmann::ordered_json &o, const std::string &s) {
    use<nlohmann::json>(j, j, s);
    use<nlohmann::ordered_json>(o, o, s);
}

} // namespace json_common_uses
