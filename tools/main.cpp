// The brellis program: dispatches a subcommand and turns its failure into a message and exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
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

int run(int argc, char** argv) {
    try {
        return dispatch(parse_arguments(argc, argv));
    } catch (const ToolError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "brellis: %s\n", error.what());
        return error.exit_status();
    } catch (const std::bad_alloc&) {
        std::fputs("brellis: out of memory\n", stderr);
        return exit_computation_failed;
    }
}

// A full disk or a closed reader may show only when the last buffered block is written, or when the
// descriptor is closed; a failure already reported is not reported twice.
int finish_standard_output(int status) {
    const bool flushed = std::fflush(stdout) == 0;
    const int flush_error = errno;
    const bool closed = std::fclose(stdout) == 0;
    if ((flushed && closed) || status != 0) return status;
    std::fprintf(stderr, "brellis: cannot write to standard output: %s\n",
                 std::strerror(flushed ? errno : flush_error));
    return exit_usage_or_file;
}

}  // namespace

int main(int argc, char** argv) { return finish_standard_output(run(argc, argv)); }
