// Parsing of the command line against the options each subcommand accepts, and the help texts.
#include "arguments.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "formats/memory_budget.h"
#include "ordering.h"
#include "thread_count.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

// Turns argv into an Arguments value and builds the help texts, both from one table of
// subcommands. parse_arguments looks up the subcommand, tests each option against that entry's
// list, converts values through the parse_ helpers, and checks combinations once every word is
// read. Bad input leaves through usage_error, which must not return: the helpers have no value to
// give after it. help_text reads the same table, so a new subcommand appears in the help as soon
// as it has an entry.
struct CommandInfo {
    const char* name;
    const char* synopsis;
    const char* description;
    // Long spellings only: parse_arguments turns -o into --out before it looks here. A new option
    // needs an entry here and a branch there.
    std::vector<std::string> options;
};

// Built on the first call and kept until the program ends, so the pointers find_command hands out
// stay valid.
const std::vector<CommandInfo>& command_table() {
    static const std::vector<CommandInfo> table = {
        {"info",
         "info FILE [--json]",
         "Dimensions, entries, symmetry, 1-norm, structural rank, block decomposition and\n"
         "strong components of the matrix in FILE.",
         {"--json", "--max-memory"}},
        {"order",
         "order FILE (--code C | --ordering metis) [--out PERM] [--json]",
         "The fill-reducing ordering for code C (or METIS's nested dissection) and the fill it gives\n"
         "against the natural order: entries of the Cholesky factor for a symmetric pattern, of R for\n"
         "QR otherwise. --out writes the permutation, one 0-based index per line.",
         {"--code", "--ordering", "--out", "--json", "--max-memory"}},
        {"solve",
         "solve FILE [--rhs B] [--method chol|lu|lu-columns|qr] [--code C | --ordering metis | --perm P] "
         "[--tol T] [--threads N] [--out X] [--json]",
         "Solves A*x = b (least squares for more rows than columns, minimum norm for fewer).\n"
         "b is read from B (one value per line, or a Matrix Market array of one or more columns,\n"
         "solved together) or is A*ones.\n"
         "Without --method: Cholesky for a symmetric matrix with positive diagonal (LU if it is\n"
         "not positive definite), LU for other square matrices, QR for rectangular ones. Without\n"
         "--code or --ordering, Cholesky and LU order by METIS's nested dissection where it pays\n"
         "(in builds with METIS: order 20000 and more, and a minimum degree factor of 40 entries\n"
         "or more per entry of the upper triangle, as 3D meshes fill) and by code 1 otherwise; QR\n"
         "by code 3. --perm P takes the order from the file P instead (one 0-based index per line,\n"
         "as order --out writes it), for Cholesky and LU. LU is blocked where that pays;\n"
         "lu-columns keeps to the column method.\n"
         "Default pivot tolerance 1. --threads N: the factorization's threads (default: the cores\n"
         "this process may use); the results are the same for every count. --max-memory also\n"
         "covers the factors and the largest dense front the analysis predicts, checked before\n"
         "the factorization starts. --out writes x, one value per line (a Matrix Market array for\n"
         "several columns).",
         {"--rhs", "--method", "--code", "--ordering", "--perm", "--tol", "--threads", "--out", "--json",
          "--max-memory"}},
        {"spy",
         "spy FILE [--code C | --dm] -o PLOT.svg [--json]",
         "Draws the pattern as an SVG picture; --code after the ordering (P*A*P' for a square\n"
         "matrix, A*Q otherwise), --dm after the block decomposition with its blocks outlined.",
         {"--code", "--dm", "--out", "--json", "--max-memory"}},
        {"convert",
         "convert FILE -o OUT [--json]",
         "Writes the matrix to OUT: Matrix Market for a .mtx name, the triplet text format otherwise.",
         {"--out", "--json", "--max-memory"}},
    };
    return table;
}

// Null for an unknown name. The empty name matches no entry, which is how help_text("") comes to
// the general text.
const CommandInfo* find_command(const std::string& name) {
    for (const CommandInfo& command_info : command_table())
        if (name == command_info.name) return &command_info;
    return nullptr;
}

// The whole word must match: --tol=0.5 is refused, as the value has to be the next word.
bool accepts(const CommandInfo& command_info, const std::string& option) {
    for (const std::string& o : command_info.options)
        if (o == option) return true;
    return false;
}

int parse_code(const std::string& text) {
    // The length is tested first, so an empty text never reaches text[0], and 01 or +1 is refused.
    // For "2" the result is '2' - '0' = 2.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '3') return text[0] - '0';
    usage_error("--code takes 0 (natural), 1 (A+A'), 2 (A'A without dense rows) or 3 (A'A), not '" + text + "'");
}

// METIS is the one ordering beyond the codes; a build without it says how to get it.
bool parse_ordering(const std::string& text) {
    // The word is judged before the build, so a misspelt name is reported as such even where METIS
    // is absent.
    if (text != "metis") usage_error("--ordering takes metis, not '" + text + "' (the ordering codes go with --code)");
    if (!metis_available())
        usage_error(
            "--ordering metis needs a brellis built with METIS (install libmetis-dev and configure again; "
            "-DBRELLIS_METIS=ON makes a configure without it stop)");
    return true;
}

double parse_tolerance(const std::string& text) {
    char* end = nullptr;
    // strtod sets errno on a failure but does not clear it on success; a value left from an
    // earlier call would refuse a good number.
    errno = 0;
    const double tol = std::strtod(text.c_str(), &end);
    // An empty text needs its own test, since end then points at the terminator as after a full
    // parse. In 0.5x the end stops at x. The range is written as a negated "inside" test so that
    // nan, for which both comparisons are false, is refused too.
    if (text.empty() || *end != '\0' || errno != 0 || !(tol >= 0.0 && tol <= 1.0))
        usage_error("--tol takes a number from 0 to 1, not '" + text + "'");
    return tol;
}

int parse_threads(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long count = std::strtol(text.c_str(), &end, 10);
    // The range is tested on the long, before the cast: with a 64-bit long, 4294967297 would
    // otherwise become 1 as a 32-bit int.
    if (text.empty() || *end != '\0' || errno != 0 || count < 1 || count > most_threads)
        usage_error("--threads takes a count from 1 to " + std::to_string(most_threads) + ", not '" + text + "'");
    return static_cast<int>(count);
}

std::uint64_t parse_max_memory(const std::string& text) {
    std::uint64_t bytes = 0;
    // A well-formed size of zero is refused along with text that does not parse.
    if (!brellis_formats::parse_memory_size(text, bytes) || bytes == 0)
        usage_error("--max-memory takes a size such as 4G, 512M or 1.5GiB, not '" + text + "'");
    return bytes;
}

}  // namespace

Arguments parse_arguments(int argc, const char* const* argv) {
    Arguments args;
    // Set before the options are read, so that --max-memory replaces it.
    args.max_memory = brellis_formats::default_memory_limit();
    if (argc < 2) usage_error("no subcommand given\n" + help_text(""));
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        args.command = "help";
        if (argc > 2) args.help_topic = argv[2];
        // Checked here because help_text answers an unknown topic with the general text, not an
        // error.
        if (!args.help_topic.empty() && !find_command(args.help_topic))
            usage_error("no help for unknown subcommand '" + args.help_topic + "'");
        return args;
    }
    if (first == "--version") {
        args.command = "version";
        return args;
    }
    const CommandInfo* command_info = find_command(first);
    if (!command_info) usage_error("unknown subcommand '" + first + "' (try 'brellis --help')");
    args.command = first;

    for (int k = 2; k < argc; ++k) {
        // The user's own spelling, kept for messages: -o without a value is reported as -o, not
        // --out.
        const std::string given = argv[k];
        std::string word = given;
        // Help ends the parse at once, so a missing input file does not matter; a wrong word
        // before it is still reported first. Directly after an option that takes a value, --help
        // is that value.
        if (word == "--help" || word == "-h") {
            args.command = "help";
            args.help_topic = command_info->name;
            return args;
        }
        if (word == "-o") word = "--out";
        // A single dash counts as a file name. A name that begins with a dash has to be given with
        // its folder, as in ./-a.mtx.
        if (word.size() < 2 || word[0] != '-') {
            if (!args.input.empty())
                usage_error(std::string(command_info->name) + " takes one input file; '" + word + "' is a second one");
            args.input = word;
            continue;
        }
        if (!accepts(*command_info, word)) usage_error("unknown option '" + given + "' for " + command_info->name);
        if (word == "--json") {
            args.json = true;
            continue;
        }
        if (word == "--dm") {
            args.dm = true;
            continue;
        }
        // From here on each option takes the next word, whatever it looks like: --out --json names
        // a file called --json. Flags must therefore be handled above this point.
        if (k + 1 >= argc) usage_error("option " + given + " needs a value");
        // Moves k past the value, so that the loop does not read it as an option or input file. A
        // repeated option keeps its last value.
        const std::string value = argv[++k];
        if (word == "--out") args.output = value;
        else if (word == "--rhs") args.rhs = value;
        else if (word == "--perm") args.perm = value;
        else if (word == "--code") args.code = parse_code(value);
        else if (word == "--ordering") args.metis = parse_ordering(value);
        else if (word == "--tol") args.tol = parse_tolerance(value);
        else if (word == "--threads") args.threads = parse_threads(value);
        else if (word == "--max-memory") args.max_memory = parse_max_memory(value);
        else if (word == "--method") {
            if (value != "chol" && value != "lu" && value != "lu-columns" && value != "qr")
                usage_error("--method takes chol, lu, lu-columns or qr, not '" + value + "'");
            args.method = value;
        }
    }

    // The checks between options wait until the loop is done, so their order on the command line
    // makes no difference.
    if (args.input.empty())
        usage_error(std::string(command_info->name) + " needs an input file: brellis " + command_info->synopsis);
    // args.code is tested for being given, not for its value, so --code 0 conflicts as well.
    if (args.code && args.metis) usage_error(args.command + " takes --code or --ordering, not both");
    if (args.perm && (args.code || args.metis)) usage_error(args.command + " takes --perm or an ordering, not both");
    // An unset method compares unequal to "qr", so --perm without --method passes here.
    if (args.perm && args.method == std::optional<std::string>("qr"))
        usage_error("--perm orders Cholesky and LU; QR takes --code or --ordering");
    if (args.command == "order" && !args.code && !args.metis)
        usage_error("order needs --code C: 0 natural, 1 A+A', 2 A'A without dense rows, 3 A'A (or --ordering metis)");
    // run_convert dereferences args.output without a test of its own and relies on this check.
    if ((args.command == "spy" || args.command == "convert") && !args.output)
        usage_error(args.command + " needs an output file: brellis " + command_info->synopsis);
    if (args.command == "spy" && args.dm && args.code) usage_error("spy takes --code or --dm, not both");
    return args;
}

std::string help_text(const std::string& topic) {
    if (const CommandInfo* command_info = find_command(topic))
        return std::string("usage: brellis ") + command_info->synopsis + "\n\n" + command_info->description + "\n";
    std::string text =
        "usage: brellis SUBCOMMAND FILE [options]\n\n"
        "FILE is a Matrix Market file (first line %%MatrixMarket) or the triplet text format:\n"
        "0-based \"row column value\" triples separated by white space.\n\nSubcommands:\n";
    for (const CommandInfo& command_info : command_table())
        text += std::string("  brellis ") + command_info.synopsis + "\n";
    text +=
        "\nEvery subcommand takes --max-memory SIZE (such as 8G or 512M; default half of the machine's\n"
        "memory): a file whose sizes need more, to read it or for the subcommand's work on it, is\n"
        "refused before that memory is taken.\n";
    text +=
        "\nOutput files (--out, -o) are written whole, then renamed over the target: a failed run leaves\n"
        "the old file, and hard links to it keep the old contents. A file the user may not write is\n"
        "refused; devices, pipes and the kernel's files (/proc, /sys) are written directly.\n";
    text +=
        "\n'brellis help SUBCOMMAND' describes one subcommand. Errors exit with 2 for a bad command\n"
        "line or file and 1 for a failed computation.\n";
    return text;
}

}  // namespace brellis_tool
