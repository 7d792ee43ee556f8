// A hand-written JSON writer for report trees.
#include "json_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text_lines.h"

namespace brellis_tool {

namespace {

// Turns a tree of report values into compact JSON text, with no spaces or line breaks added
// between tokens. to_json starts with an empty string, and write_value appends to it, calling
// itself for the items of arrays and objects, so nesting depth is recursion depth. Strings and
// object keys both pass through json_string, which adds the quotes and escapes. A comma goes
// before each item but the first, so an empty array or object comes out as a bare pair of
// brackets.
void write_value(const Value& v, std::string& out) {
    char buffer[64];
    switch (v.kind()) {
        case Value::Kind::null: out += "null"; return;
        case Value::Kind::boolean: out += v.boolean() ? "true" : "false"; return;
        case Value::Kind::integer:
            std::snprintf(buffer, sizeof buffer, "%lld", v.integer());
            out += buffer;
            return;
        case Value::Kind::real:
            // JSON has no spelling for NaN or infinity, so a reader sees the same null as for an
            // absent value.
            if (!std::isfinite(v.real())) {
                out += "null";
                return;
            }
            // The shortest form that reads back as the same double.
            for (int digits = 15; digits <= 17; ++digits) {
                // One third fails at 15 digits, reads back at 16 and stops there; 17 digits are
                // enough for any finite double, so the buffer holds an exact form even when the
                // loop runs out.
                std::snprintf(buffer, sizeof buffer, "%.*g", digits, v.real());
                if (std::strtod(buffer, nullptr) == v.real()) break;
            }
            out += buffer;
            return;
        case Value::Kind::string: out += json_string(v.text()); return;
        case Value::Kind::array: {
            out += '[';
            bool first = true;
            for (const Value& item : v.items()) {
                if (!first) out += ',';
                first = false;
                write_value(item, out);
            }
            out += ']';
            return;
        }
        case Value::Kind::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.fields()) {
                if (!first) out += ',';
                first = false;
                out += json_string(key);
                out += ':';
                write_value(item, out);
            }
            out += '}';
            return;
        }
    }
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (size_t k = 0; k < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c >= 0x80) {
            // A valid sequence is copied whole and unescaped; after an invalid byte the scan moves
            // on by one only, so good text right behind it is kept.
            const size_t length = utf8_sequence_length(text, k);
            if (length == 0) {
                out += "\\ufffd";  // a byte that is not UTF-8 becomes the replacement character
                k += 1;
            } else {
                out.append(text, k, length);
                k += length;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
        k += 1;
    }
    out += '"';
    return out;
}

std::string to_json(const Value& value) {
    std::string out;
    write_value(value, out);
    return out;
}

}  // namespace brellis_tool
