// The command line: which subcommand, its input file and the options it was given.
#ifndef BRELLIS_TOOL_ARGUMENTS_H
#define BRELLIS_TOOL_ARGUMENTS_H

#include <cstdint>
#include <optional>
#include <string>

namespace brellis_tool {

struct Arguments {
    std::string command;  // info, order, solve, spy, convert; "help" and "version" print text only
    std::string input;
    std::optional<std::string> output;  // --out / -o
    std::optional<std::string> rhs;
    std::optional<std::string> method;  // chol, lu, lu-columns, qr
    std::optional<std::string> perm;    // --perm: a file with the caller's permutation
    std::optional<int> code;            // ordering code 0..3
    bool metis = false;                 // --ordering metis
    std::optional<double> tol;
    std::optional<int> threads;  // --threads: the factorizations' thread count
    bool dm = false;
    bool json = false;
    std::uint64_t max_memory = 0;  // --max-memory: bytes a file's declared sizes may need
    std::string help_topic;        // the subcommand whose help was asked for, empty for the overview
};

// Parses argv; throws a usage ToolError naming the offending word.
Arguments parse_arguments(int argc, const char* const* argv);

// The overview, or the help of one subcommand.
std::string help_text(const std::string& topic);

}  // namespace brellis_tool

#endif
