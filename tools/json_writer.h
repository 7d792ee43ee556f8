// JSON text of a report tree: strings escaped, non-finite numbers as null.
#ifndef BRELLIS_TOOL_JSON_WRITER_H
#define BRELLIS_TOOL_JSON_WRITER_H

#include <string>

#include "report.h"

namespace brellis_tool {

std::string json_string(const std::string& text);
std::string to_json(const Value& value);

}  // namespace brellis_tool

#endif
