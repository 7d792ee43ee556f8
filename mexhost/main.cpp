// The command-line host: mexhost [--path DIR] [--nargout K] FUNCTION ARG... with Matrix Market files.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/memory_budget.h"
#include "mexhost/host.h"
#include "mexhost/matrix_market.h"

namespace {

// Turns one command line into one plug-in call. The options and file names are parsed first, then
// the plug-in is located, its argument files are read into arrays, the call runs, and its outputs
// are gathered into one text for standard output. Helpers that can fail return false and fill an
// error string, which main prints to standard error. Trouble before the call ends with status 2, a
// failed call or output that cannot be printed with status 1.
constexpr int kBadUsage = 2;
constexpr int kCallFailed = 1;
constexpr int kMostOutputs = 255;  // far beyond any plug-in, and a bound on the slots made

const char kUsage[] =
    "usage: mexhost [--path DIR]... [--nargout K] [--max-memory SIZE] FUNCTION ARG...\n"
    "  each ARG is a Matrix Market file; single:FILE passes an array file as class single\n"
    "  --max-memory refuses a file whose declared sizes need more (such as 8G or 512M;\n"
    "  default half of the machine's memory)\n";

// The initial values stand for options that are not given; the search path gets its default only
// after parsing.
struct CommandLine {
    bool help = false;
    std::vector<std::string> search_path;
    int nargout = 1;
    // Applied to each argument file separately, not to their sum.
    std::uint64_t max_memory = brellis_formats::default_memory_limit();
    std::string function;
    std::vector<std::string> arguments;
};

int refuse(const std::string& message) {
    std::fprintf(stderr, "mexhost: %s\n", message.c_str());
    return kBadUsage;
}

bool parse_count(const char* text, int* count) {
    // Three digits at most keep the value below 1000, so the sum cannot overflow; "007" gives 7,
    // while "0007" is refused.
    if (!*text || std::strlen(text) > 3) return false;
    int value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
    }
    *count = value;
    // A number such as 300 is stored and still refused, so *count means something only when the
    // result is true.
    return value <= kMostOutputs;
}

// Options come before the function name; everything after it is an argument file.
bool parse_command_line(int argc, char** argv, CommandLine* line, std::string* error) {
    int k = 1;
    for (; k < argc && argv[k][0] == '-'; ++k) {
        const std::string option = argv[k];
        if (option == "--help" || option == "-h") {
            // Returns before the check for a function name, so help works alone; an error in an
            // earlier option still comes first.
            line->help = true;
            return true;
        }
        // This check lets the branches below read argv[++k]; the loop's own ++k then steps past
        // the value.
        if (k + 1 >= argc) {
            *error = option + " needs a value";
            return false;
        }
        if (option == "--path") {
            line->search_path.push_back(argv[++k]);
        } else if (option == "--nargout") {
            if (!parse_count(argv[++k], &line->nargout)) {
                *error = std::string("--nargout needs a count from 0 to ") + std::to_string(kMostOutputs) + ", not '" +
                         argv[k] + "'";
                return false;
            }
        } else if (option == "--max-memory") {
            if (!brellis_formats::parse_memory_size(argv[++k], line->max_memory) || line->max_memory == 0) {
                *error = std::string("--max-memory needs a size such as 4G or 512M, not '") + argv[k] + "'";
                return false;
            }
        } else {
            *error = "unknown option " + option;
            return false;
        }
    }
    if (k >= argc) {
        *error = "no function named";
        return false;
    }
    line->function = argv[k++];
    for (; k < argc; ++k) line->arguments.push_back(argv[k]);
    if (line->search_path.empty()) line->search_path.push_back(".");
    return true;
}

// A full disk or a closed reader may show only when the last buffered block is written, or when the
// descriptor is closed.
int finish_standard_output(int status) {
    // The flush error is saved because fclose, which runs in either case, may overwrite errno.
    const bool flushed = std::fflush(stdout) == 0;
    const int flush_error = errno;
    if (std::fclose(stdout) == 0 && flushed) return status;
    std::fprintf(stderr, "mexhost: cannot write to standard output: %s\n",
                 std::strerror(flushed ? errno : flush_error));
    return kCallFailed;
}

// Reads every argument file; on failure destroys what was read.
bool read_arguments(const std::vector<std::string>& files, std::uint64_t max_memory, std::vector<mxArray*>* inputs,
                    std::string* error) {
    static const std::string kSinglePrefix = "single:";
    for (const std::string& argument : files) {
        // The prefix is always taken off, so a file really named single:x has to be given as
        // ./single:x.
        const bool single = argument.compare(0, kSinglePrefix.size(), kSinglePrefix) == 0;
        const std::string path = single ? argument.substr(kSinglePrefix.size()) : argument;
        mxArray* array = mexhost::read_matrix_market(path, single, error, max_memory);
        if (!array) {
            mexhost::destroy_arrays(*inputs);
            return false;
        }
        inputs->push_back(array);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!parse_command_line(argc, argv, &line, &error)) {
        std::fprintf(stderr, "mexhost: %s\n%s", error.c_str(), kUsage);
        return kBadUsage;
    }
    if (line.help) {
        std::fputs(kUsage, stdout);
        return finish_standard_output(0);
    }
    // Looked up before any file is read, so a mistyped name fails without parsing large inputs.
    const mexhost::MexFunction function = mexhost::find_function(line.function, line.search_path, &error);
    if (!function) return refuse(error);
    std::vector<mxArray*> inputs;
    if (!read_arguments(line.arguments, line.max_memory, &inputs, &error)) return refuse(error);

    // The new vector copies only the pointers, to add const; the arrays are still owned by inputs.
    mexhost::CallResult result =
        mexhost::call(function, line.nargout, std::vector<const mxArray*>(inputs.begin(), inputs.end()));
    // Done before the result is checked, so both paths free them; an input handed back as an
    // output is a copy and survives this.
    mexhost::destroy_arrays(inputs);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return kCallFailed;
    }
    std::string text;
    bool written = true;
    for (const mxArray* output : result.outputs) {
        // A failed write leaves text unchanged, so it holds whole outputs only: if the second of
        // three fails, the first is printed, the third is not tried, and the status is 1.
        if (!mexhost::write_matrix_market(output, &text, &error)) {
            written = false;
            break;
        }
    }
    mexhost::destroy_arrays(result.outputs);
    // The outputs before one that cannot be printed are printed still.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        std::fprintf(stderr, "mexhost: cannot write to standard output: %s\n", std::strerror(errno));
        return kCallFailed;
    }
    if (!written) {
        std::fprintf(stderr, "mexhost: cannot print output of %s: %s\n", line.function.c_str(), error.c_str());
        return kCallFailed;
    }
    return finish_standard_output(0);
}
