// The subcommands; each reads its input, prints its report and returns the exit status.
#ifndef BRELLIS_TOOL_COMMANDS_H
#define BRELLIS_TOOL_COMMANDS_H

#include "arguments.h"

namespace brellis_tool {

int run_info(const Arguments& args);
int run_order(const Arguments& args);
int run_solve(const Arguments& args);
int run_spy(const Arguments& args);
int run_convert(const Arguments& args);

}  // namespace brellis_tool

#endif
