// Reading throughput of the tool's Matrix Market and triplet readers and the runtime stand-in's Matrix
// Market reader, in bytes of file per second, on a generated file written once to a temporary folder.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "formats/memory_budget.h"
#include "formats/text_source.h"
#include "heap_peak.h"
#include "matrix_file.h"
#include "mexhost/matrix_market.h"

namespace {

constexpr int kColumns = 1000000;
constexpr int kEntriesPerColumn = 3;

// A square matrix with a few random rows per column, written column by column with full-precision
// values, as a converter writes one; the triplet twin holds the same entries 0-based.
struct GeneratedFiles {
    std::string folder;
    std::string market;
    std::string triplet;

    GeneratedFiles() {
        char pattern[] = "/tmp/brellis_reader_bench_XXXXXX";
        folder = mkdtemp(pattern);
        market = folder + "/random.mtx";
        triplet = folder + "/random.tri";
        std::FILE* m = std::fopen(market.c_str(), "w");
        std::FILE* t = std::fopen(triplet.c_str(), "w");
        std::fprintf(m, "%%%%MatrixMarket matrix coordinate real general\n%d %d %d\n", kColumns, kColumns,
                     kColumns * kEntriesPerColumn);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> row(0, kColumns - 1);
        std::uniform_real_distribution<double> value(-1, 1);
        for (int j = 0; j < kColumns; ++j)
            for (int k = 0; k < kEntriesPerColumn; ++k) {
                const int i = row(rng);
                const double x = value(rng);
                std::fprintf(m, "%d %d %.17g\n", i + 1, j + 1, x);
                std::fprintf(t, "%d %d %.17g\n", i, j, x);
            }
        std::fclose(m);
        std::fclose(t);
    }
    ~GeneratedFiles() {
        std::remove(market.c_str());
        std::remove(triplet.c_str());
        rmdir(folder.c_str());
    }
};

const GeneratedFiles& files() {
    static const GeneratedFiles generated;
    return generated;
}

// Bytes of the matrix a reader returns: column pointers, row indices and values.
double final_bytes(double n, double nnz) { return 4 * (n + 1) + 12 * nnz; }

int64_t file_size(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
}

using ToolReader = brellis_tool::Matrix (*)(const std::string&, brellis_formats::TextSource&, brellis_tool::Progress&,
                                            const brellis_tool::MemoryBudget&);

// Throughput, and the peak heap of the first read over the bytes of the matrix it returns.
void measure_tool_reader(benchmark::State& state, const std::string& path, ToolReader read) {
    brellis_tool::Progress progress;
    double peak = -1, returned = 0;
    for (auto _ : state) {
        if (peak < 0) start_measuring();
        brellis_formats::TextSource source(path);
        brellis_tool::Matrix A = read(path, source, progress, UINT64_MAX);
        if (peak < 0) {
            peak = stop_measuring();
            returned = final_bytes(A->cols, A->colptr[A->cols]);
        }
        benchmark::DoNotOptimize(A.get());
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
    state.counters["peak_over_matrix"] = peak / returned;
}

void BM_ToolMatrixMarket(benchmark::State& state) {
    measure_tool_reader(state, files().market, brellis_tool::read_matrix_market);
}

void BM_ToolTriplet(benchmark::State& state) {
    measure_tool_reader(state, files().triplet, brellis_tool::read_triplet_text);
}

void BM_RuntimeMatrixMarket(benchmark::State& state) {
    const std::string& path = files().market;
    double peak = -1, returned = 0;
    for (auto _ : state) {
        if (peak < 0) start_measuring();
        std::string error;
        mxArray* array = mexhost::read_matrix_market(path, false, &error);
        if (!array) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (peak < 0) {
            peak = stop_measuring();
            returned = final_bytes(static_cast<double>(mxGetN(array)), mxGetJc_700(array)[mxGetN(array)]);
        }
        mxDestroyArray(array);
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
    state.counters["peak_over_matrix"] = peak / returned;
}

}  // namespace

BENCHMARK(BM_ToolMatrixMarket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolTriplet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RuntimeMatrixMarket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
