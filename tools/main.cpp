// The brellis program: dispatches a subcommand and turns its failure into a message and exit status.
#include <cstdio>
#include <exception>
#include <new>

#include "arguments.h"
#include "brellis_version.h"
#include "commands.h"
#include "tool_error.h"

using namespace brellis_tool;

namespace {

int dispatch(const Arguments& args) {
    if (args.command == "help") {
        std::fputs(help_text(args.help_topic).c_str(), stdout);
        return 0;
    }
    if (args.command == "version") {
        std::printf("brellis %s\n", BRELLIS_VERSION_STRING);
        return 0;
    }
    if (args.command == "info") return run_info(args);
    if (args.command == "order") return run_order(args);
    if (args.command == "solve") return run_solve(args);
    if (args.command == "spy") return run_spy(args);
    return run_convert(args);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int status = dispatch(parse_arguments(argc, argv));
        if (std::fflush(stdout) != 0) {
            std::fputs("brellis: cannot write to standard output\n", stderr);
            return exit_usage_or_file;
        }
        return status;
    } catch (const ToolError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "brellis: %s\n", error.what());
        return error.exit_status();
    } catch (const std::bad_alloc&) {
        std::fputs("brellis: out of memory\n", stderr);
        return exit_computation_failed;
    }
}
