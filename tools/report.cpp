// The report tree and its plain-text rendering.
#include "report.h"

#include <cerrno>
#include <cstdio>

#include "json_writer.h"
#include "tool_error.h"

namespace brellis_tool {

// Builds a result tree of tagged values and prints it as text or JSON. The factories record a
// kind, and readers consult kind() to know which stored member holds the value. Neither set nor
// push looks at or changes the kind, so a container has to start from object() or array() for the
// text renderer to show its children. Text output walks the tree recursively into one string,
// which is then written in a single call.
Value Value::of(bool b) {
    Value v;
    v.kind_ = Kind::boolean;
    v.boolean_ = b;
    return v;
}

Value Value::of(long long i) {
    Value v;
    v.kind_ = Kind::integer;
    v.integer_ = i;
    return v;
}

Value Value::of(double x) {
    Value v;
    v.kind_ = Kind::real;
    v.real_ = x;
    return v;
}

Value Value::of(const std::string& s) {
    Value v;
    v.kind_ = Kind::string;
    v.text_ = s;
    return v;
}

Value Value::array() {
    Value v;
    v.kind_ = Kind::array;
    return v;
}

Value Value::object() {
    Value v;
    v.kind_ = Kind::object;
    return v;
}

// Setting an existing key replaces its value in place, so the field keeps its first position: L,
// U, then L again still lists L before U. The search is linear. Returning the object lets calls be
// chained.
Value& Value::set(const std::string& key, Value v) {
    for (auto& field : fields_)
        if (field.first == key) {
            field.second = std::move(v);
            return *this;
        }
    fields_.emplace_back(key, std::move(v));
    return *this;
}

Value& Value::push(Value v) {
    items_.push_back(std::move(v));
    return *this;
}

namespace {

// Long arrays (a permutation of a large matrix) are for machines; people get the start of them.
constexpr size_t text_array_limit = 20;

std::string scalar_text(const Value& v) {
    char buffer[64];
    switch (v.kind()) {
        case Value::Kind::null: return "-";
        case Value::Kind::boolean: return v.boolean() ? "yes" : "no";
        case Value::Kind::integer: std::snprintf(buffer, sizeof buffer, "%lld", v.integer()); return buffer;
        case Value::Kind::real: std::snprintf(buffer, sizeof buffer, "%.6g", v.real()); return buffer;
        case Value::Kind::string: return v.text();
        // Arrays and objects have no scalar form, so one nested directly in an array leaves just
        // its separating space in the text output.
        default: return "";
    }
}

std::string label(const std::string& key) {
    std::string text = key;
    for (char& c : text)
        if (c == '_') c = ' ';
    return text;
}

// Only fields are visited, so a root without any renders as an empty string.
void render_into(const Value& object, int depth, std::string& out) {
    const std::string indent(2 * depth, ' ');
    for (const auto& [key, value] : object.fields()) {
        if (value.kind() == Value::Kind::object) {
            out += indent + label(key) + ":\n";
            render_into(value, depth + 1, out);
            continue;
        }
        out += indent + label(key) + ":";
        if (value.kind() == Value::Kind::array) {
            const auto& items = value.items();
            for (size_t k = 0; k < items.size() && k < text_array_limit; ++k) out += " " + scalar_text(items[k]);
            // An array of 25 items prints the first 20 and then " ... (25 in all)"; exactly 20
            // print with no suffix.
            if (items.size() > text_array_limit) out += " ... (" + std::to_string(items.size()) + " in all)";
        } else {
            out += " " + scalar_text(value);
        }
        out += "\n";
    }
}

}  // namespace

std::string render_text(const Value& report) {
    std::string out;
    render_into(report, 0, out);
    return out;
}

void print_report(const Value& report, bool json) {
    // The text form already ends each field with a line break, whereas a newline is added here
    // after the JSON.
    const std::string text = json ? to_json(report) + "\n" : render_text(report);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) standard_output_error(errno);
}

}  // namespace brellis_tool
