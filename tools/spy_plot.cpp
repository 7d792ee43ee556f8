// Layout of the spy plot: a white square scaled to the matrix's shape, entries placed with row 0
// at the top, ticks at round 0-based indices.
#include "spy_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "svg_writer.h"

namespace brellis_tool {

namespace {

// Turns the pattern of a compressed-column matrix into an SVG string. One Frame, computed from the
// larger dimension, gives the drawing helpers the same mapping from row and column indices to
// pixels. Depending on size, entries become single dots or are counted into shaded cells; block
// outlines and then axes follow. SVG paints in document order, so the white background has to come
// first and the outlines after the entries they surround.
constexpr double plot_extent = 480;  // pixels along the longer side of the matrix
constexpr double margin_left = 64;
constexpr double margin_top = 20;
constexpr double margin_right = 24;
constexpr double margin_bottom = 64;
constexpr double tick_length = 5;
constexpr bl_index grid_cells = 150;  // density cells along the longer side

struct Frame {
    double scale;  // pixels per row or column
    double width, height;
};

// A step of 1, 2 or 5 times a power of ten giving at most about eight ticks.
bl_index tick_step(bl_index extent) {
    // Candidates run 1, 2, 5, 10, 20 and so on until the integer quotient is at most 8. An extent
    // of 89 gives 89, 44, 17, then 8, so the step is 10 and the ticks 0 to 80 number nine. An
    // extent of 0 returns 1.
    bl_index step = 1;
    for (;;) {
        for (bl_index factor : {1, 2, 5})
            if (extent / (step * factor) <= 8) return step * factor;
        step *= 10;
    }
}

void draw_axes(SvgDocument& svg, const Frame& f, bl_index m, bl_index n) {
    svg.begin_group("stroke=\"#000000\" stroke-width=\"1\"");
    const bl_index col_step = tick_step(n);
    for (bl_index j = 0; j < n; j += col_step) {
        // Adding 0.5 puts the tick at the middle of the column, where the dots are centred too.
        const double x = margin_left + (j + 0.5) * f.scale;
        svg.line(x, margin_top + f.height, x, margin_top + f.height + tick_length);
    }
    const bl_index row_step = tick_step(m);
    for (bl_index i = 0; i < m; i += row_step) {
        const double y = margin_top + (i + 0.5) * f.scale;
        svg.line(margin_left - tick_length, y, margin_left, y);
    }
    svg.end_group();
    svg.begin_group("font-family=\"sans-serif\" font-size=\"11\" fill=\"#000000\"");
    for (bl_index j = 0; j < n; j += col_step)
        svg.text(margin_left + (j + 0.5) * f.scale, margin_top + f.height + tick_length + 12, std::to_string(j),
                 "text-anchor=\"middle\"");
    for (bl_index i = 0; i < m; i += row_step)
        svg.text(margin_left - tick_length - 3, margin_top + (i + 0.5) * f.scale + 4, std::to_string(i),
                 "text-anchor=\"end\"");
    svg.end_group();
}

void draw_dots(SvgDocument& svg, const Frame& f, const bl_matrix* A) {
    // A radius of 0.35 of the pitch leaves a gap between neighbouring dots. The clamp matters at
    // both ends: 300 columns give a scale of 1.6 and 0.56 rises to 0.6, while 10 columns give 48
    // and 16.8 drops to 6.
    const double radius = std::clamp(0.35 * f.scale, 0.6, 6.0);
    svg.begin_group("fill=\"#0000cc\"");
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            svg.circle(margin_left + (j + 0.5) * f.scale, margin_top + (A->rowind[p] + 0.5) * f.scale, radius);
    svg.end_group();
}

// Each cell's shade grows with the share of its positions that hold entries; the square root keeps
// sparse cells visible next to dense ones.
bl_index draw_density(SvgDocument& svg, const Frame& f, const bl_matrix* A) {
    const bl_index m = A->rows, n = A->cols;
    // Rounding up keeps the longer side within 150 cells: 1000 columns give (1000 + 149) / 150 = 7
    // per cell and 143 cells. A small but dense matrix can also arrive here, and then the bin is
    // 1.
    const bl_index bin = std::max<bl_index>(1, (std::max(m, n) + grid_cells - 1) / grid_cells);
    const bl_index grid_rows = (m + bin - 1) / bin, grid_cols = (n + bin - 1) / bin;
    // Row-major counts; the size is widened to size_t before multiplying, as is the index below.
    std::vector<long long> counts(static_cast<size_t>(grid_rows) * grid_cols, 0);
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            counts[static_cast<size_t>(A->rowind[p] / bin) * grid_cols + j / bin] += 1;
    svg.begin_group("fill=\"#0000cc\"");
    for (bl_index r = 0; r < grid_rows; ++r)
        for (bl_index c = 0; c < grid_cols; ++c) {
            const long long count = counts[static_cast<size_t>(r) * grid_cols + c];
            if (count == 0) continue;
            // The last row or column of cells may cover less than a full bin: with 1000 columns in
            // bins of 7, the last cell has 1000 - 142 * 7 = 6. Its share is taken over its real
            // area, so the edge is not drawn too pale.
            const bl_index cell_rows = std::min(bin, m - r * bin), cell_cols = std::min(bin, n - c * bin);
            const double share = static_cast<double>(count) / (static_cast<double>(cell_rows) * cell_cols);
            // The 0.15 floor keeps a cell with a single entry visible; a share of 0.01 gives 0.15
            // + 0.085 = 0.235. Repeated entries can push the share above 1, hence the cap.
            const double opacity = std::min(1.0, 0.15 + 0.85 * std::sqrt(share));
            char shade[48];
            std::snprintf(shade, sizeof shade, "fill-opacity=\"%.3f\"", opacity);
            svg.rect(margin_left + c * bin * f.scale, margin_top + r * bin * f.scale, cell_cols * f.scale,
                     cell_rows * f.scale, shade);
        }
    svg.end_group();
    return bin;
}

void draw_outlines(SvgDocument& svg, const Frame& f, const std::vector<BlockOutline>& outlines) {
    // Fine blocks go first so that the coarse dashes stay visible where the borders coincide.
    for (bool coarse : {false, true}) {
        svg.begin_group(coarse ? "fill=\"none\" stroke=\"#008000\" stroke-width=\"2.5\" stroke-dasharray=\"6 3\""
                               : "fill=\"none\" stroke=\"#cc0000\" stroke-width=\"1.2\"");
        for (const BlockOutline& b : outlines)
            if (b.coarse == coarse && b.rows > 0 && b.cols > 0)
                svg.rect(margin_left + b.first_col * f.scale, margin_top + b.first_row * f.scale, b.cols * f.scale,
                         b.rows * f.scale, "");
        svg.end_group();
    }
}

}  // namespace

bool spy_uses_density_grid(const bl_matrix* A) {
    // The last column pointer is the number of stored entries.
    return A->colptr[A->cols] > spy_dot_entry_limit || A->rows > spy_dot_dimension_limit ||
           A->cols > spy_dot_dimension_limit;
}

std::string spy_svg(const bl_matrix* A, const std::vector<BlockOutline>& outlines, const std::string& title) {
    const bl_index m = A->rows, n = A->cols;
    Frame f;
    // The 1 avoids dividing by zero for an empty matrix, which gets a blank 480-pixel square. A
    // 300 by 100 matrix has scale 1.6 and measures 160 by 480 pixels.
    f.scale = plot_extent / std::max<bl_index>({m, n, 1});
    f.width = std::max<bl_index>(n, 1) * f.scale;
    f.height = std::max<bl_index>(m, 1) * f.scale;
    SvgDocument svg(margin_left + f.width + margin_right, margin_top + f.height + margin_bottom, title);
    svg.rect(margin_left, margin_top, f.width, f.height, "fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"1\"");
    const bool grid = spy_uses_density_grid(A);
    // The bin size is needed again for the label; 0 marks the dot form, whose label leaves it out.
    const bl_index bin = grid ? draw_density(svg, f, A) : 0;
    if (!grid) draw_dots(svg, f, A);
    draw_outlines(svg, f, outlines);
    draw_axes(svg, f, m, n);
    std::string label = "nz = " + std::to_string(A->colptr[n]);
    if (grid) label += "   (density of " + std::to_string(bin) + "-by-" + std::to_string(bin) + " cells)";
    svg.text(margin_left + f.width / 2, margin_top + f.height + 44, label,
             "font-family=\"sans-serif\" font-size=\"13\" text-anchor=\"middle\"");
    return svg.finish();
}

}  // namespace brellis_tool
