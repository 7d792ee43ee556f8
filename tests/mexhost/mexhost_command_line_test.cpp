// The command-line host end to end: its printed outputs, messages and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "matrix.h"
#include "temp_directory.h"

namespace {

// Holds the exit code, or -1 if the program did not exit normally. The out text stays empty when
// standard output was sent to a target other than the default file.
struct Finished {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so it looks the same as an empty file.
std::string contents(const std::string& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The head of a 1 by 1 matrix without its value. Tests append the value to make an input file, or
// the number they expect to make the printed output.
const char kScalar[] = "%%MatrixMarket matrix array real general\n1 1\n";

// Each test writes its input files to a temporary directory, runs the real program through the
// shell and compares exit code, standard output and standard error.
class CommandLine : public ::testing::Test {
protected:
    TempDirectory directory;

    // The single value in the file is the probe's first argument and selects what it does: in
    // these tests 1 echoes the next argument, 2 raises an error, 3 leaves its output unset, 4
    // fills two slots and 5 gives the class of the next argument.
    std::string mode(int k) {
        return directory.write("mode" + std::to_string(k) + ".mtx", kScalar + std::to_string(k) + "\n");
    }

    // Standard output goes to a file of the directory unless another target is named.
    Finished run(const std::string& arguments, const std::string& out_target = "") {
        const std::string out = directory.path() + "/out", err = directory.path() + "/err";
        // The shell splits the arguments at spaces, so one string can carry several options and
        // file names.
        const std::string command = std::string(MEXHOST_COMMAND) + " " + arguments + " >" +
                                    (out_target.empty() ? out : out_target) + " 2>" + err;
        const int status = std::system(command.c_str());
        // The result of std::system is a wait status, not an exit code, so it has to be unpacked.
        // An exit code lies between 0 and 255, so -1 cannot be mistaken for one.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out_target.empty() ? contents(out) : "", contents(err)};
    }
};

TEST_F(CommandLine, PrintsEveryOutputOfTheCallAsMatrixMarket) {
    // A symmetric file lists only one of two mirrored entries. The output is general, so the entry
    // at (2, 1) also appears at (1, 2) and the entry count rises from 1 to 2.
    const std::string sparse =
        directory.write("s.mtx", "%%MatrixMarket matrix coordinate real symmetric\n2 2 1\n2 1 0.5\n");

    // The first directory holds only matrix files, so the search for the function has to go on to
    // the second --path.
    const Finished echoed =
        run("--path " + directory.path() + " --path " MEXHOST_PROBE_DIR " mexhost_probe " + mode(1) + " " + sparse);
    const Finished filled = run("--nargout 2 --path " MEXHOST_PROBE_DIR " mexhost_probe " + mode(4));

    EXPECT_EQ(echoed.status, 0) << echoed.err;
    EXPECT_EQ(echoed.out, "%%MatrixMarket matrix coordinate real general\n2 2 2\n2 1 0.5\n1 2 0.5\n");
    EXPECT_EQ(filled.status, 0) << filled.err;
    EXPECT_EQ(filled.out,
              "probe filled 2 slots\n"
              "%%MatrixMarket matrix array real general\n1 1\n1\n"
              "%%MatrixMarket matrix array real general\n1 1\n2\n");
}

// The same file is passed twice and only the second has the prefix, so the class printed shows
// that the prefix applies to its own argument.
TEST_F(CommandLine, PassesArrayFilesAsSingleWhenPrefixed) {
    const Finished run_single = run("--path " MEXHOST_PROBE_DIR " mexhost_probe " + mode(5) + " single:" + mode(5));

    EXPECT_EQ(run_single.status, 0) << run_single.err;
    EXPECT_EQ(run_single.out, std::string(kScalar) + std::to_string(static_cast<int>(mxSINGLE_CLASS)) + "\n");
}

// The plug-in's message appears without the "mexhost: " prefix that the host puts before its own
// messages, and the exit code is 1 rather than 2.
TEST_F(CommandLine, ExitsOneWithThePluginsMessageWhenTheCallFails) {
    const Finished failed = run("--path " MEXHOST_PROBE_DIR " mexhost_probe " + mode(2));
    const Finished unassigned = run("--path " MEXHOST_PROBE_DIR " mexhost_probe " + mode(3));
    // The same probe mode fails without the option, so one output is asked for by default. Asking
    // for 0 makes the unset slot acceptable, and nothing is printed.
    const Finished nothing_asked = run("--nargout 0 --path " MEXHOST_PROBE_DIR " mexhost_probe " + mode(3));

    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "probe failed\n");
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(unassigned.status, 1);
    EXPECT_EQ(unassigned.err, "One or more output arguments not assigned during call\n");
    EXPECT_EQ(nothing_asked.status, 0) << nothing_asked.err;
    EXPECT_EQ(nothing_asked.out, "");
}

TEST_F(CommandLine, ExitsTwoOnABadCommandLineMissingFunctionOrBadFile) {
    // The entry names row 3 of a matrix with 2 rows and stands on the file's third line, hence the
    // ":3:" in the message.
    const std::string bad = directory.write("bad.mtx", "%%MatrixMarket matrix coordinate real general\n2 2 1\n3 1 1\n");
    // A tiny file with no entries that still needs a column pointer for each column: 2000000000 *
    // 4 bytes is the 8.0 GB of the message, which must come from the limit and not from a failed
    // allocation.
    const std::string huge =
        directory.write("huge.mtx", "%%MatrixMarket matrix coordinate real general\n2000000000 2000000000 0\n");
    // Has a space at both ends, so it can follow an option and be followed by file names.
    const std::string probe = " --path " MEXHOST_PROBE_DIR " mexhost_probe ";
    struct Case {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"", "mexhost: no function named\n"},
        {"--nargout", "mexhost: --nargout needs a value\n"},
        {"--nargout -1 f", "mexhost: --nargout needs a count from 0 to 255, not '-1'\n"},
        {"--nargout 1x f", "mexhost: --nargout needs a count from 0 to 255, not '1x'\n"},
        {"--verbose f", "mexhost: unknown option --verbose\n"},
        {"--path " + directory.path() + " nosuch", "mexhost: Undefined function 'nosuch'\n"},
        {probe + mode(1) + " " + bad, "mexhost: " + bad + ":3: row index out of range\n"},
        {probe + directory.path() + "/absent.mtx",
         "mexhost: " + directory.path() + "/absent.mtx: cannot open: No such file or directory\n"},
        {probe + directory.path(), "mexhost: " + directory.path() + ": is a directory\n"},
        {probe + "/dev/zero", "mexhost: /dev/zero: is a device, not a file\n"},
        {"--max-memory 1M" + probe + huge,
         "mexhost: " + huge +
             ":2: matrix of 2000000000 columns needs 8.0 GB for its "
             "column pointers, more than the memory limit of 1.0 MB (raise it with --max-memory)\n"},
        {"--max-memory lots f", "mexhost: --max-memory needs a size such as 4G or 512M, not 'lots'\n"},
    };
    for (const Case& c : cases) {
        const Finished refused = run(c.arguments);
        EXPECT_EQ(refused.status, 2) << c.arguments;
        // Compares only the beginning, so the host may print more after the message.
        EXPECT_EQ(refused.err.substr(0, c.message.size()), c.message) << c.arguments;
        EXPECT_EQ(refused.out, "") << c.arguments;
    }
}

// The third form shows that help is also recognised after another option. The search with rfind at
// position 0 can match only at the start, so the usage text must come first.
TEST_F(CommandLine, HelpPrintsTheUsageAndExitsZero) {
    for (const char* option : {"--help", "-h", "--nargout 1 --help"}) {
        const Finished help = run(option);

        EXPECT_EQ(help.status, 0) << option;
        EXPECT_EQ(help.out.rfind("usage: mexhost ", 0), 0u) << option;
        EXPECT_EQ(help.err, "") << option;
    }
}

// On Linux every write to /dev/full fails with "No space left on device". The call itself succeeds
// in the first run, yet the exit code must be 1, since a caller would otherwise take lost output
// for a complete result. The help text is held to the same rule.
TEST_F(CommandLine, ExitsOneSayingWhyWhenStandardOutputCannotBeWritten) {
    const Finished full = run("--nargout 2 --path " MEXHOST_PROBE_DIR " mexhost_probe " + mode(4), "/dev/full");
    const Finished help = run("--help", "/dev/full");

    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "mexhost: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err, full.err);
}

}  // namespace
