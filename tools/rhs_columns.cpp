// Multi-column right-hand sides and solutions as Matrix Market arrays; one column stays a plain list.
#include "rhs_columns.h"

#include "atomic_output.h"
#include "vector_file.h"

namespace brellis_tool {

Columns read_right_hand_sides(const std::string& path, bl_index rows) {
    Columns b;
    b.rows = rows;
    b.values = read_vector_columns(path, rows, b.count);
    return b;
}

void write_columns(const std::string& path, const Columns& x) {
    if (x.count == 1) return write_vector_file(path, x.values);
    OutputFile out(path);
    out.print("%%%%MatrixMarket matrix array real general\n%d %d\n", x.rows, x.count);
    for (double v : x.values) out.print("%.17g\n", v);
    out.commit();
}

}  // namespace brellis_tool
