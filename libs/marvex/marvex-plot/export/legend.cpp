// The legend of an exported axes: its rows and swatches, where its Location and Orientation put it, and
// its drawing.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::export_ {

namespace {

// Packed colours keep red in the lowest byte and alpha in the highest: 0xDC180E08 is red 0x08,
// green 0x0E, blue 0x18, alpha 0xDC.
constexpr std::uint32_t kLegendFill = 0xDC180E08u;    // (8, 14, 24, 220)
constexpr std::uint32_t kLegendBorder = 0xF54A3424u;  // (36, 52, 74, 245)
constexpr std::uint32_t kLegendText = 0xFFEFE4DCu;    // (220, 228, 239, 255)
// An entry is 44 pixels wider than its label: 28 for the swatch, 6 between swatch and text in
// draw_legend, and 10 left over before the next column.
constexpr std::uint32_t kSwatch = 28, kEntryExtra = kSwatch + 16, kCellGap = 8;
constexpr std::uint32_t kPad = 6;

// The order is relied on twice: plan_legend turns an index of its word table into a Place, and
// place_legend tries the values below Best in this order, so Best must stay last.
enum Place { NorthEast, NorthWest, SouthWest, SouthEast, East, West, South, North, Best };

// Drops all white space as well as case, so "North East Outside" compares as "northeastoutside";
// absent text gives an empty word.
std::string lowered_word(const std::optional<std::string>& text) {
    if (!text) return {};
    std::string out;
    // Read as unsigned char because std::isspace and std::tolower are undefined for negative
    // values other than EOF.
    for (unsigned char c : *text)
        if (!std::isspace(c)) out.push_back(static_cast<char>(std::tolower(c)));
    return out;
}

// Measuring and drawing both take the text from here, so an unnamed row gets room for the fallback
// word it shows. The reference may point into the row and lives no longer than it.
const std::string& row_label(const LegendRow& row) {
    static const std::string kSeries = "Series";
    return row.label.empty() ? kSeries : row.label;
}

std::uint32_t entry_width(const LegendPlan& p) { return p.label_width + kEntryExtra; }

// Columns that fit in `room` pixels, between 1 and the row count.
std::uint32_t columns_within(const LegendPlan& p, std::uint32_t room, std::size_t rows) {
    // The 10 is the side margin that size_legend adds back; testing it first keeps the unsigned
    // subtraction from wrapping. With labels 56 wide an entry is 100, so a room of 330 holds 3
    // columns.
    const std::uint32_t fit = room > 10 ? (room - 10) / std::max(entry_width(p), 1u) : 1;
    // Zero rows count as one, since std::clamp needs an upper bound no lower than its lower one.
    return std::clamp<std::uint32_t>(fit, 1, static_cast<std::uint32_t>(std::max<std::size_t>(rows, 1)));
}

// Rounds the line count up, so p.columns must not be zero: 5 rows in 2 columns make 3 lines, and
// at a row height of 20 the legend is 70 high.
void size_legend(LegendPlan& p, std::size_t rows) {
    const std::uint32_t lines = static_cast<std::uint32_t>((rows + p.columns - 1) / p.columns);
    p.width = p.columns * entry_width(p) + 10;
    p.height = lines * p.row_height + 10;
}

// North, South and Best belong to neither side, so callers leave them centred horizontally.
bool east_side(int place) { return place == NorthEast || place == SouthEast || place == East; }
bool west_side(int place) { return place == NorthWest || place == SouthWest || place == West; }

// The inside rectangle of a place, 10 pixels in from the box's sides and 12 from its top and bottom.
core::PixelRect inside_rect(const AxesLayout& a, int place, std::uint32_t w, std::uint32_t h) {
    // Signed 64-bit edges let a legend larger than the box give a negative position, which is
    // clamped before the cast back to unsigned.
    const std::int64_t L = a.box.x, T = a.box.y, R = L + a.box.width, B = T + a.box.height;
    // Starts centred both ways; the place then overrides one or both coordinates, so East keeps
    // the centred y and North the centred x.
    std::int64_t x = (L + R - static_cast<std::int64_t>(w)) / 2, y = (T + B - static_cast<std::int64_t>(h)) / 2;
    if (east_side(place)) x = R - w - 10;
    if (west_side(place)) x = L + 10;
    if (place == NorthEast || place == NorthWest || place == North) y = T + 12;
    if (place == SouthEast || place == SouthWest || place == South) y = B - h - 12;
    x = std::max<std::int64_t>(x, L);
    y = std::max<std::int64_t>(y, 0);
    return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), w, h};
}

// Calls visit(px, py) for points of the axes' data in pixels: the points of line-like records (every
// point of up to 4000, evenly spread beyond, and points along the segments of lines and areas) and
// points up each bar.
template <class Visit>
void data_points(const plots::Figure& f, std::uint64_t i, const AxesLayout& a, Visit&& visit) {
    for (std::size_t k = 0; k < f.plots.size(); ++k) {
        // A plot with no entry in the index list belongs to axes 0.
        const std::uint64_t owner = k < f.plot_axes_indices.size() ? f.plot_axes_indices[k] : 0;
        if (owner != i || !f.plots[k].is_visible()) continue;
        std::visit(
            [&](const auto& r) {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, plots::BarChart>) {
                    if (!r.values) return;
                    for (std::size_t b = 0; b < r.values->size(); ++b) {
                        const double base = r.stack_offsets && b < r.stack_offsets->size() ? (*r.stack_offsets)[b] : 0;
                        const double at = static_cast<double>(b + 1);
                        // Five points from the bar's base to its end: a value of 8 stacked on 2 is
                        // sampled at 2, 4, 6, 8 and 10, so a legend over the middle of a bar is
                        // counted too.
                        for (int s = 0; s <= 4; ++s) {
                            const double v = base + (*r.values)[b] * s / 4;
                            if (r.orientation == plots::BarOrientation::Vertical)
                                visit(axes_pixel_x(a, at), axes_pixel_y(a, v));
                            else
                                visit(axes_pixel_x(a, v), axes_pixel_y(a, at));
                        }
                    }
                } else if constexpr (requires { r.x_data.size(); r.y_data.size(); r.x_data[0] + r.y_data[0]; }) {
                    if constexpr (std::is_same_v<R, plots::SurfacePlot>) return;
                    // Lines and areas also along their segments, about 4000 points in all.
                    constexpr bool joined = std::is_same_v<R, plots::LinePlot> || std::is_same_v<R, plots::StairsPlot> ||
                                            std::is_same_v<R, plots::AreaPlot>;
                    const std::size_t n = std::min(r.x_data.size(), r.y_data.size());
                    // Integer division leaves the stride at 1 below 8000 points; 10000 points give
                    // stride 2 and 5000 visits.
                    const std::size_t stride = std::max<std::size_t>(n / 4000, 1);
                    // 100 points give 40 steps a segment. More than one step needs n of at most
                    // 2000, where the stride is 1, so p + 1 below is also the next point visited.
                    const std::size_t steps = joined ? std::max<std::size_t>(4000 / std::max<std::size_t>(n, 1), 1) : 1;
                    for (std::size_t p = 0; p < n; p += stride) {
                        const float x0 = axes_pixel_x(a, r.x_data[p]), y0 = axes_pixel_y(a, r.y_data[p]);
                        visit(x0, y0);
                        if (steps == 1 || p + 1 >= n) continue;
                        const float x1 = axes_pixel_x(a, r.x_data[p + 1]), y1 = axes_pixel_y(a, r.y_data[p + 1]);
                        // Starts at 1 and stops before the far end, because the outer loop visits
                        // both end points itself. Interpolating in pixels follows the straight
                        // segment on screen.
                        for (std::size_t s = 1; s < steps; ++s) {
                            const float t = static_cast<float>(s) / static_cast<float>(steps);
                            visit(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
                        }
                    }
                }
            },
            f.plots[k].record);
    }
}

}  // namespace

// Begins with LegendRow's defaults, a solid line without a marker, and changes only what the
// record's type calls for; a contour plot keeps them as they are.
LegendRow legend_row(const plots::PlotElement& e, std::string label) {
    LegendRow row{std::move(label), e.legend_color()};
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            using namespace plots;
            if constexpr (std::is_same_v<R, ScatterPlot> || std::is_same_v<R, Scatter3Plot>) {
                row.swatch = Swatch::Marker;
                MarkerStyle m;
                m.face_color = row.color;
                m.edge_color = r.edge_color;
                m.size = r.point_size;
                m.shape = r.marker_shape;
                // A fully transparent face colour makes the marker open, and draw_marker then
                // paints only its rim.
                m.filled = row.color[3] > 0;
                row.marker = m;
            } else if constexpr (std::is_same_v<R, LinePlot> || std::is_same_v<R, StemPlot> ||
                                 std::is_same_v<R, Line3Plot> || std::is_same_v<R, ReferenceLine>) {
                row.line_style = r.line_style;
                // Copied only for those record types that have a marker member.
                if constexpr (requires { r.marker; }) row.marker = r.marker;
            } else if constexpr (std::is_same_v<R, ErrorBarPlot>) {
                // The record holds the style as a number; values above 3 become 3 before the cast.
                row.line_style = static_cast<core::LineStyle>(std::min<std::uint32_t>(r.line_style, 3));
                row.marker = r.marker;
            } else if constexpr (std::is_same_v<R, StairsPlot>) {
                row.marker = r.marker;
            } else if constexpr (!std::is_same_v<R, ContourPlot>) {
                // Every type not named above is shown as a filled box.
                row.swatch = Swatch::Patch;
            }
        },
        e.record);
    return row;
}

// Needs a.legend filled and a.cell set, but does not read a.box, so it can run before the plot box
// is known. cell_beside_legend then takes an outside legend's room from the cell, and place_legend
// turns the plan into positions once the box is set. A null style keeps LegendPlan's defaults.
LegendPlan plan_legend(const AxesLayout& a, const plots::LegendStyle* style) {
    LegendPlan p;
    if (style) {
        std::string word = lowered_word(style->location);
        const std::string suffix = "outside";
        // "southoutside" becomes "south" with outside set; a bare "outside" leaves an empty word,
        // which matches no place and clears the flag again below.
        if (word.size() >= suffix.size() && word.compare(word.size() - suffix.size(), suffix.size(), suffix) == 0) {
            p.outside = true;
            word.resize(word.size() - suffix.size());
        }
        static const char* const kWords[] = {"northeast", "northwest", "southwest", "southeast", "east",
                                             "west",      "south",     "north",     "best"};
        const auto* found = std::find(std::begin(kWords), std::end(kWords), word);
        if (found == std::end(kWords)) {
            p.outside = false;  // "none" and words of no place: the default corner
        } else {
            p.place = static_cast<int>(found - std::begin(kWords));
            // Best is a search inside the box, so "bestoutside" becomes the east side instead.
            if (p.outside && p.place == Best) p.place = East;
        }
        p.horizontal = lowered_word(style->orientation) == "horizontal";
        p.box = style->box_visible.value_or(true);
    }
    std::uint32_t lines = 1;
    for (const LegendRow& row : a.legend) {
        p.label_width = std::max(p.label_width, block_width(row_label(row), 1));
        lines = std::max<std::uint32_t>(lines, static_cast<std::uint32_t>(text_lines(row_label(row)).size()));
    }
    // All rows share the height of the label with the most lines: one two-line label makes each
    // row 30 pixels high.
    p.row_height = 10 * lines + 10;
    const std::size_t n = a.legend.size();
    if (p.horizontal) {
        // Above or below the box a horizontal legend may use the cell's width less a pad at each
        // end; beside it, a third of the cell. For an inside legend the cell's width is
        // provisional, as place_legend counts the columns again from the box.
        const bool across = p.outside && (p.place == North || p.place == South);
        const std::uint32_t room = across ? a.cell.width - std::min(a.cell.width, 2 * kPad)
                                          : p.outside ? a.cell.width / 3 : a.cell.width;
        p.columns = columns_within(p, room, n);
    }
    size_legend(p, n);
    return p;
}

// Takes at most half of the cell, so the axes keep the rest: a legend 150 wide takes 158 from a
// cell of 600, but 100 from a cell of 200. Outside corners give up width only, not height.
core::PixelRect cell_beside_legend(const core::PixelRect& cell, const LegendPlan& p) {
    if (!p.outside) return cell;
    core::PixelRect out = cell;
    const std::uint32_t across = std::min(p.width + kCellGap, cell.width / 2);
    const std::uint32_t down = std::min(p.height + kCellGap, cell.height / 2);
    if (east_side(p.place)) out.width -= across;
    // Moving the left edge by what the width loses keeps the right edge where it was.
    if (west_side(p.place)) out.x += across, out.width -= across;
    if (p.place == North) out.y += down, out.height -= down;
    if (p.place == South) out.height -= down;
    return out;
}

// Needs a.cell and a.box final. Writes the legend's rectangle and each row's swatch position,
// which draw_legend reads; the plan is taken by value, so refitting its columns here does not
// reach the caller.
void place_legend(AxesLayout& a, LegendPlan p, plots::Figure& f, std::uint64_t i) {
    const std::size_t n = a.legend.size();
    a.legend_box = p.box;
    if (!p.outside) {
        // The floor of 20 keeps the subtraction from wrapping and leaves at least 8 pixels.
        const std::uint32_t room = std::max(a.box.width, 20u) - 12;
        if (p.horizontal) p.columns = columns_within(p, room, n);
        size_legend(p, n);
        // Caps the rectangle alone; the rows below still step by the full entry width.
        p.width = std::min(p.width, room);
    }
    const std::int64_t L = a.box.x, T = a.box.y, R = L + a.box.width, B = T + a.box.height;
    if (p.outside) {
        std::int64_t x = (L + R - static_cast<std::int64_t>(p.width)) / 2;
        std::int64_t y = (T + B - static_cast<std::int64_t>(p.height)) / 2;
        // Sideways, an outside legend is set from the cell's edge, while its height follows the
        // box: level with the top or bottom for corners, centred for east and west.
        if (east_side(p.place)) x = static_cast<std::int64_t>(a.cell.x) + a.cell.width - p.width - kPad;
        if (west_side(p.place)) x = a.cell.x + kPad;
        if (p.place == NorthEast || p.place == NorthWest) y = T;
        if (p.place == SouthEast || p.place == SouthWest) y = B - p.height;
        // Leaves 6 pixels between the legend's bottom and the top of the box.
        if (p.place == North) y = T - p.height - kCellGap + 2;
        if (p.place == South) y = static_cast<std::int64_t>(a.cell.y) + a.cell.height - p.height - 2;
        a.legend_rect = {static_cast<std::uint32_t>(std::max<std::int64_t>(x, 0)),
                         static_cast<std::uint32_t>(std::max<std::int64_t>(y, 0)), p.width, p.height};
    } else if (p.place != Best) {
        a.legend_rect = inside_rect(a, p.place, p.width, p.height);
    } else {
        // The inside place over the fewest data points, the first one on ties.
        std::size_t fewest = SIZE_MAX;
        // Starting from SIZE_MAX, the first place is always taken, and the strict comparison below
        // keeps it on ties; an axes without data points therefore gets the north-east corner.
        for (int place = NorthEast; place < Best; ++place) {
            const core::PixelRect r = inside_rect(a, place, p.width, p.height);
            std::size_t count = 0;
            data_points(f, i, a, [&](float x, float y) {
                count += x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            });
            if (count < fewest) fewest = count, a.legend_rect = r;
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        const std::int64_t column = static_cast<std::int64_t>(j % p.columns), line = static_cast<std::int64_t>(j / p.columns);
        a.legend[j].x = a.legend_rect.x + 10 + column * entry_width(p);
        a.legend[j].y = a.legend_rect.y + 6 + line * p.row_height + p.row_height / 2;
    }
}

namespace {

// A marker of the legend: its shape filled with the face colour, or for an open marker its outline in
// the edge colour (the row's colour when the edge has none); strokes (+, x, *) in the edge colour.
void draw_marker(CpuSurface& s, float cx, float cy, const plots::MarkerStyle& m, const core::Rgba& row_color) {
    // Half the marker's size, held between 2.5 and 7 pixels so that tiny markers stay visible and
    // large ones fit their row: size 6 gives 3, size 40 gives 7.
    const float r = std::clamp(m.size / 2.0f, 2.5f, 7.0f);
    const bool stroke = m.shape >= 4 && m.shape <= 6;
    core::Rgba edge = m.edge_color[3] > 0 ? m.edge_color : row_color;
    const std::uint32_t face = to_packed_rgba8(m.filled && !stroke ? m.face_color : edge);
    const std::uint32_t outline = to_packed_rgba8(edge);
    // Tests the pixel's centre, hence the 0.5, in units of the radius from the marker's middle,
    // with y turned to point up.
    auto in = [&](std::int64_t x, std::int64_t y) {
        return inside_marker((static_cast<float>(x) + 0.5f - cx) / r, (cy - static_cast<float>(y) - 0.5f) / r, m.shape);
    };
    const auto x0 = static_cast<std::int64_t>(std::floor(cx - r)), x1 = static_cast<std::int64_t>(std::ceil(cx + r));
    const auto y0 = static_cast<std::int64_t>(std::floor(cy - r)), y1 = static_cast<std::int64_t>(std::ceil(cy + r));
    for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t x = x0; x <= x1; ++x) {
            if (!in(x, y)) continue;
            // A pixel of the shape with any of its four neighbours outside is rim, which gives an
            // outline one pixel wide without a separate outline shape.
            const bool rim = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
            // Strokes are painted whole in the edge colour, as they are too thin to have an
            // inside; a filled marker gets its rim in the edge colour and the rest in the face
            // colour.
            if (m.filled || stroke) s.fill_rect(x, y, x + 1, y + 1, rim && !stroke ? outline : face);
            else if (rim) s.fill_rect(x, y, x + 1, y + 1, outline);
        }
}

}  // namespace

// Relies on place_legend having set the rectangle and the rows' positions; an axes without rows
// draws nothing, not even the frame.
void draw_legend(CpuSurface& s, const AxesLayout& a) {
    if (a.legend.empty()) return;
    const core::PixelRect& r = a.legend_rect;
    const std::int64_t x0 = r.x, y0 = r.y, x1 = x0 + r.width, y1 = y0 + r.height;
    if (a.legend_box) {
        s.fill_rect(x0, y0, x1, y1, kLegendFill);
        s.fill_rect(x0, y0, x1, y0 + 1, kLegendBorder);
        s.fill_rect(x0, y1 - 1, x1, y1, kLegendBorder);
        // The side borders leave out the corner pixels already painted by the top and bottom ones,
        // so the translucent colour is not laid there twice.
        s.fill_rect(x0, y0 + 1, x0 + 1, y1 - 1, kLegendBorder);
        s.fill_rect(x1 - 1, y0 + 1, x1, y1 - 1, kLegendBorder);
    }
    for (const LegendRow& row : a.legend) {
        const std::uint32_t color = to_packed_rgba8(row.color);
        const float x = static_cast<float>(row.x), y = static_cast<float>(row.y);
        if (row.swatch == Swatch::Patch) {
            s.fill_rect(row.x, row.y - 5, row.x + kSwatch, row.y + 5, color);
        } else if (row.swatch == Swatch::Line) {
            s.draw_line({x, y, 0, color}, {x + kSwatch, y, 0, color}, 2.0f, row.line_style, false);
        }
        // On a line or box row a marker of size 0 means none; a marker-only row draws it
        // regardless, at the smallest radius, so that the row is never without a swatch.
        if (row.marker && (row.swatch == Swatch::Marker || row.marker->size > 0))
            draw_marker(s, x + kSwatch / 2.0f, y, *row.marker, row.color);
        // The label's block centred on the row's middle.
        const std::string& label = row_label(row);
        // Raising the block by half its height centres labels of one or several lines on the
        // swatch.
        draw_text_lines(s, label, row.y - static_cast<std::int64_t>(block_height(label, 1) / 2), 1, kLegendText,
                        [&](std::string_view) { return row.x + kSwatch + 6; });
    }
}

}  // namespace marvex_plot::export_
