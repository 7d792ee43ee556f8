// brellis convert: rewrites a matrix in the other file format.
#include "commands.h"
#include "matrix_file.h"
#include "report.h"

namespace brellis_tool {

// Reads a matrix within the memory limit, writes it to the output name and reports both formats.
// The report is built after write_matrix_file returns, since it includes the format that call
// chose. args.output is set because parse_arguments refuses convert without it.
int run_convert(const Arguments& args) {
    Progress progress;
    LoadedMatrix loaded = read_matrix_file(args.input, progress, args.max_memory);
    const bl_matrix* A = loaded.matrix.get();
    const std::string written_format = write_matrix_file(A, *args.output);
    Value report = Value::object();
    report.set("file", args.input)
        .set("format", loaded.format)
        .set("rows", static_cast<long long>(A->rows))
        .set("columns", static_cast<long long>(A->cols))
        .set("entries", static_cast<long long>(entry_count(A)))
        .set("written", *args.output)
        .set("written_format", written_format);
    print_report(report, args.json);
    return 0;
}

}  // namespace brellis_tool
