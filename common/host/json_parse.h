// The one parse of JSON text for the whole system: request bodies, replies,
// datagrams, messages and the files read at start, in every program.
//
// The JSON library builds any depth of nesting, but copying, comparing or
// printing the value recurses once per level: 100,000 nested brackets in a
// 200 kB body end the thread's stack, and the program with it. Every parse
// here first counts the nesting (outside strings, a plain pass over the
// bytes) and refuses a document deeper than kJsonMaxDepth exactly as it
// refuses malformed text, so each caller keeps its own answer to bad JSON.
// Nothing else in the tree calls the library's parse (the `json_parse_only`
// test holds that).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstring>
#include <istream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

// Far above the deepest document any setting, language file, request or
// reply of the system holds (a dozen levels), and far below what a thread's
// stack takes when the value is copied or printed (at most some 1 kB a
// level in an unoptimised build).
constexpr std::size_t kJsonMaxDepth = 64;

// The offset of the first '[' or '{' outside strings that opens a level
// deeper than max_depth, or npos when none does. Counting ends with the
// first top-level array or object: what follows it is either trailing text,
// which the strict parse refuses without descending into it, or (for
// json_parse_prefix) the next document.
inline std::size_t json_too_deep_at(std::string_view text, std::size_t max_depth = kJsonMaxDepth) {
    // Each level needs its own opening byte.
    if (text.size() <= max_depth)
        return std::string_view::npos;
    const char *const begin = text.data();
    const char *p = begin;
    const char *const end = begin + text.size();
    std::size_t depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            // Skip the string: a backslash takes the byte after it along,
            // so an escaped quote does not end it. A string left open runs
            // to the end of the text, which the parse then refuses.
            ++p;
            while (p < end) {
                const char *q = static_cast<const char *>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                if (q == nullptr) {
                    p = end;
                    break;
                }
                std::size_t backslashes = 0;
                for (const char *b = q; b > p && b[-1] == '\\'; --b)
                    ++backslashes;
                p = q + 1;
                if (backslashes % 2 == 0)
                    break;
            }
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return static_cast<std::size_t>(p - begin);
        } else if (c == ']' || c == '}') {
            // A closing bracket with nothing open is malformed, and the
            // parse says so; the count never goes below nothing.
            if (depth > 0 && --depth == 0)
                return std::string_view::npos;
        }
        ++p;
    }
    return std::string_view::npos;
}

namespace json_parse_detail {
template <class J> [[noreturn]] void refuse_depth(std::size_t at) {
    throw J::parse_error::create(101, at + 1, "syntax error while parsing value - nested deeper than " +
                                                  std::to_string(kJsonMaxDepth) + " levels",
                                 nullptr);
}
inline std::string read_all(std::istream &in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace json_parse_detail

// The whole text as one document of type J (nlohmann::json or
// nlohmann::ordered_json), strict as J::parse(text) is: throws
// J::parse_error for malformed text, trailing text, and nesting deeper than
// kJsonMaxDepth.
template <class J> J json_parse(std::string_view text) {
    const std::size_t at = json_too_deep_at(text);
    if (at != std::string_view::npos)
        json_parse_detail::refuse_depth<J>(at);
    return J::parse(text.begin(), text.end());
}

// The same without the exception: a discarded value (is_discarded()) for
// what json_parse refuses, as J::parse(text, nullptr, false) gives.
template <class J> J json_parse_or_discarded(std::string_view text) {
    if (json_too_deep_at(text) != std::string_view::npos)
        return J(J::value_t::discarded);
    return J::parse(text.begin(), text.end(), nullptr, false);
}

// Everything left in the stream (a file, say) as one document.
template <class J> J json_parse(std::istream &in) { return json_parse<J>(json_parse_detail::read_all(in)); }
template <class J> J json_parse_or_discarded(std::istream &in) {
    return json_parse_or_discarded<J>(json_parse_detail::read_all(in));
}

// The first document of a text that may go on with more (a stream of
// frames): complete with *out and the bytes it took in *used; incomplete
// while the text ends inside it (more may come); invalid when no further
// bytes can make it a document, too deep included.
enum class JsonPrefix { complete, incomplete, invalid };
template <class J> JsonPrefix json_parse_prefix(std::string_view text, J *out, std::size_t *used) {
    if (json_too_deep_at(text) != std::string_view::npos)
        return JsonPrefix::invalid;
    std::istringstream in{std::string(text)};
    J v;
    try {
        in >> v; // reads one JSON text and stops right after it
    } catch (const typename J::parse_error &) {
        return in.eof() ? JsonPrefix::incomplete : JsonPrefix::invalid;
    }
    in.clear();
    const std::streamoff pos = in.tellg();
    if (pos < 0)
        return JsonPrefix::invalid;
    *used = static_cast<std::size_t>(pos);
    *out = std::move(v);
    return JsonPrefix::complete;
}

// The same bound for a document type of another JSON library that parses
// with Doc::fromJson(bytes, error) (Qt's QJsonDocument in the Qt programs,
// whose own limit lies far deeper): a text too deep gives the empty
// document and, where asked, the library's own DeepNesting error, as that
// library gives for text it cannot take. Written against the calls alone,
// so this header needs no Qt.
template <class Doc, class Bytes, class Error> Doc json_document_parse(const Bytes &text, Error *error) {
    const std::size_t at = json_too_deep_at(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (at != std::string_view::npos) {
        if (error) {
            error->offset = static_cast<int>(at);
            error->error = Error::DeepNesting;
        }
        return Doc();
    }
    return Doc::fromJson(text, error);
}
template <class Doc, class Bytes> Doc json_document_parse(const Bytes &text) {
    return json_too_deep_at(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))) ==
                   std::string_view::npos
               ? Doc::fromJson(text)
               : Doc();
}
