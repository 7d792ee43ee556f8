// A command's result as a small tree of named values, printed for people or as JSON for machines.
#ifndef BRELLIS_TOOL_REPORT_H
#define BRELLIS_TOOL_REPORT_H

#include <string>
#include <utility>
#include <vector>

namespace brellis_tool {

class Value {
public:
    enum class Kind { null, boolean, integer, real, string, array, object };

    Value() = default;
    static Value of(bool b);
    static Value of(long long i);
    static Value of(double x);
    static Value of(const std::string& s);
    static Value of(const char* s) { return of(std::string(s)); }
    static Value array();
    static Value object();

    // Objects keep their fields in the order they were set.
    Value& set(const std::string& key, Value v);
    template <typename T>
    Value& set(const std::string& key, T v) {
        return set(key, of(v));
    }
    Value& push(Value v);

    Kind kind() const { return kind_; }
    bool boolean() const { return boolean_; }
    long long integer() const { return integer_; }
    double real() const { return real_; }
    const std::string& text() const { return text_; }
    const std::vector<Value>& items() const { return items_; }
    const std::vector<std::pair<std::string, Value>>& fields() const { return fields_; }

private:
    Kind kind_ = Kind::null;
    bool boolean_ = false;
    long long integer_ = 0;
    double real_ = 0;
    std::string text_;
    std::vector<Value> items_;
    std::vector<std::pair<std::string, Value>> fields_;
};

// "key: value" lines, nested objects indented; underscores in keys read as spaces.
std::string render_text(const Value& report);

// Prints the report to standard output in the chosen form.
void print_report(const Value& report, bool json);

}  // namespace brellis_tool

#endif
