// The one failure the tool's layers raise: a message for the user and the exit status it ends with.
#ifndef BRELLIS_TOOL_ERROR_H
#define BRELLIS_TOOL_ERROR_H

#include <cstring>
#include <stdexcept>
#include <string>

namespace brellis_tool {

// Exit statuses: a bad command line or an unreadable or malformed file is the user's to mend (2);
// a computation that fails on a well-formed input (a singular matrix, exhausted memory) is 1.
constexpr int exit_computation_failed = 1;
constexpr int exit_usage_or_file = 2;

class ToolError : public std::runtime_error {
public:
    ToolError(int exit_status, const std::string& message) : std::runtime_error(message), exit_status_(exit_status) {}
    int exit_status() const { return exit_status_; }

private:
    int exit_status_;
};

[[noreturn]] inline void usage_error(const std::string& message) { throw ToolError(exit_usage_or_file, message); }
[[noreturn]] inline void file_error(const std::string& path, long line, const std::string& reason) {
    throw ToolError(exit_usage_or_file, path + (line > 0 ? ":" + std::to_string(line) : "") + ": " + reason);
}
[[noreturn]] inline void standard_output_error(int error) {
    throw ToolError(exit_usage_or_file, std::string("cannot write to standard output: ") + std::strerror(error));
}
[[noreturn]] inline void computation_error(const std::string& message) {
    throw ToolError(exit_computation_failed, message);
}

}  // namespace brellis_tool

#endif
