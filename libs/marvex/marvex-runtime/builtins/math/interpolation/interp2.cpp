// interp2: bilinear or nearest-sample interpolation of gridded data at query pairs, with NaN, a fill
// value or extrapolation outside the grid.
#include <fmt/format.h>

#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_shape.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/interp_types.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/pp.hpp"

namespace marvex_runtime::builtins::math::interpolation::interp2 {

namespace {

// Besides naming the builtin, this goes to the shared pp readers and parsers, which put it at the
// front of their messages, as in "interp2: X must be a vector".
constexpr std::string_view kName = "interp2";

constexpr ParamDoc kX{.name = "X", .description = "Grid X axis vector or mesh."};
constexpr ParamDoc kY{.name = "Y", .description = "Grid Y axis vector or mesh."};
constexpr ParamDoc kZ{.name = "Z", .description = "Grid sample matrix."};
constexpr ParamDoc kXq{.name = "Xq", .description = "Query X coordinates."};
constexpr ParamDoc kYq{.name = "Yq", .description = "Query Y coordinates."};
constexpr ParamDoc kMethod{.default_value = "\"linear\"",
                           .name = "method",
                           .description = "Interpolation method: \"linear\" or \"nearest\".",
                           .kind = ParamKind::Text,
                           .optional = true};
constexpr ParamDoc kExtrap{.default_value = "NaN",
                           .name = "extrap",
                           .description = "Extrapolation mode: \"extrap\" or scalar fill value.",
                           .optional = true};
constexpr ParamDoc kOutputs[] = {
    {.name = "Vq", .description = "Interpolated values over a 2-D grid.", .kind = ParamKind::Array}};
constexpr ParamDoc kGrid[] = {kZ, kXq, kYq};
constexpr ParamDoc kFull[] = {kX, kY, kZ, kXq, kYq};
constexpr ParamDoc kGridMethod[] = {kZ, kXq, kYq, kMethod};
constexpr ParamDoc kFullMethod[] = {kX, kY, kZ, kXq, kYq, kMethod};
constexpr ParamDoc kGridExtrap[] = {kZ, kXq, kYq, kExtrap};
constexpr ParamDoc kFullExtrap[] = {kX, kY, kZ, kXq, kYq, kExtrap};
constexpr ParamDoc kGridBoth[] = {kZ, kXq, kYq, kMethod, kExtrap};
constexpr ParamDoc kFullBoth[] = {kX, kY, kZ, kXq, kYq, kMethod, kExtrap};
constexpr SignatureForm kForms[] = {
    {.form = "Vq = interp2(Z, Xq, Yq)", .inputs = kGrid, .outputs = kOutputs},
    {.form = "Vq = interp2(X, Y, Z, Xq, Yq)", .inputs = kFull, .outputs = kOutputs},
    {.form = "Vq = interp2(Z, Xq, Yq, method)", .inputs = kGridMethod, .outputs = kOutputs},
    {.form = "Vq = interp2(X, Y, Z, Xq, Yq, method)", .inputs = kFullMethod, .outputs = kOutputs},
    {.form = "Vq = interp2(Z, Xq, Yq, extrap)", .inputs = kGridExtrap, .outputs = kOutputs},
    {.form = "Vq = interp2(X, Y, Z, Xq, Yq, extrap)", .inputs = kFullExtrap, .outputs = kOutputs},
    {.form = "Vq = interp2(Z, Xq, Yq, method, extrap)", .inputs = kGridBoth, .outputs = kOutputs},
    {.form = "Vq = interp2(X, Y, Z, Xq, Yq, method, extrap)", .inputs = kFullBoth, .outputs = kOutputs},
};
// These values index kRows, both through kErrors.row and directly for an identifier, so the two
// lists must keep the same order.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.INTERP2.INVALID_ARGUMENT",
     "Argument count, method/extrapolation options, or axis/query compatibility is invalid.",
     "interp2: invalid argument", "Marvex:interp2:InvalidArgument"},
    {"MX.INTERP2.INVALID_INPUT", "Grid or query values cannot be converted to numeric interpolation domains.",
     "interp2: invalid input", "Marvex:interp2:InvalidInput"},
    {"MX.INTERP2.INTERNAL", "Interpolation output construction fails due to internal tensor assembly paths.",
     "interp2: internal interpolation failure", "Marvex:interp2:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "interpolation-2d"},
    .name = kName,
    .precisions = kBothPrecisions,
    .notes = "Initial implementation gathers GPU inputs to the CPU reference path. Bilinear and nearest kernels "
             "are good future provider candidates.",
    .marks = {0, 0, 0, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "interp2 is currently a runtime sink.",
    .marks = {true, false},
};

template <class T>
using Step = pp::Step<T>;

// Gives errors the InvalidArgument row's identifier and its text with the detail after it, as in
// "interp2: invalid argument: Y axis must be finite".
RuntimeError invalid_argument(std::string_view detail) { return kErrors.row(kInvalidArgument, std::string(detail)); }

// Brings Z to the host and turns it into a tensor. A value that cannot be converted, such as a
// cell, is InvalidInput; a numeric one of the wrong shape is InvalidArgument.
Step<Tensor> read_grid_values(const Value& z) {
    Value host = QV_TRY(gather_if_needed(z));
    auto t = common::tensor::value_into_tensor(kName, std::move(host));
    if (!t) return qv::fail(kErrors.row(kInvalidInput, t.error()));
    if (t->shape.size() > 2) return qv::fail(invalid_argument("Z must be a 2-D matrix"));
    // Linear interpolation works on a cell with two rows and two columns, so a 1-by-5 Z is refused
    // here, before an axis or a query is read.
    if (t->rows < 2 || t->cols < 2) return qv::fail(invalid_argument("Z must have at least two rows and two columns"));
    return std::move(t).value();
}

// C values for the X axis (one per column), R for the Y axis; a mesh of Z's size gives its first
// row (X) or column (Y).
Step<std::vector<double>> read_grid_axis(const Value& v, bool is_x, uint64_t r, uint64_t c) {
    const std::string_view label = is_x ? "X" : "Y";
    Value host = QV_TRY(gather_if_needed(v));
    // host is passed without a move because the vector reader below may still need it.
    auto t = common::tensor::value_into_tensor(kName, host);
    if (!t) {
        // The vector reader gets the first chance to report the bad axis; its error is returned if
        // it fails, and the conversion's own message only if it does not.
        QV_TRY(pp::read_vector_argument(host, kName, label));
        return qv::fail(new_runtime_error(fmt::format("{}: {}", kName, t.error())));
    }
    const auto d = t->data.vec();
    // A vector may lie either way, but its length must be Z's column count for X and its row count
    // for Y: a 2-by-3 Z needs three X values and two Y values.
    if (common::is_vector_shape(t->shape)) {
        if (d.size() != (is_x ? c : r)) return qv::fail(invalid_argument("axis vector length must match Z dimensions"));
        return d;
    }
    // Data is stored column by column, so the first row is every r-th element and the first column
    // is the first r. The X mesh [10 20; 10 20] is held as 10 10 20 20, and with r = 2 elements 0
    // and 2 give the axis 10 20.
    if (t->rows == r && t->cols == c) {
        std::vector<double> axis;
        if (is_x) {
            for (uint64_t j = 0; j < c; ++j) axis.push_back(d[j * r]);
        } else {
            axis.assign(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(r));
        }
        return axis;
    }
    // What is neither a vector nor a mesh of Z's size goes to the shared reader, which words the
    // failure: ones(3) beside a 2-by-2 Z gives "X must be a vector".
    pp::VectorArgument a = QV_TRY(pp::read_vector_argument(host, kName, label));
    return a.values.vec();
}

// Guards what grid_value relies on: sorted points to search, and neighbours that differ, so that
// the cell widths it divides by are never zero.
qv::Result<void, RuntimeError> validate_axis(std::span<const double> a, std::string_view label) {
    if (a.size() < 2) return qv::fail(invalid_argument(fmt::format("{} axis must contain at least two points", label)));
    // This runs before the order check, since a NaN would fail that comparison too and be reported
    // as an axis that does not increase.
    for (double v : a)
        if (!std::isfinite(v)) return qv::fail(invalid_argument(fmt::format("{} axis must be finite", label)));
    // The negated less-than refuses equal neighbours as well as falling ones, so [1 1] fails.
    for (size_t i = 0; i + 1 < a.size(); ++i)
        if (!(a[i] < a[i + 1]))
            return qv::fail(invalid_argument(fmt::format("{} axis must be strictly increasing", label)));
    return {};
}

// x and y have equal length, entry k of both making one query; shape is the shape the result will
// take.
struct QueryPairs {
    std::vector<double> x, y;
    Shape shape;
};

// Matches the queries element by element and does not build a mesh from two vectors. A scalar on
// one side is repeated to the other's length: Xq = 1 with Yq = [1 2; 2 1] gives four pairs in a
// 2-by-2 result.
Step<QueryPairs> pair_query_points(const pp::QueryPoints& qx, const pp::QueryPoints& qy) {
    const auto& xs = qx.values.vec();
    const auto& ys = qy.values.vec();
    if (xs.size() == 1 && ys.size() == 1) return QueryPairs{xs, ys, {1, 1}};
    if (xs.size() == 1) return QueryPairs{std::vector<double>(ys.size(), xs[0]), ys, qy.shape};
    if (ys.size() == 1) return QueryPairs{xs, std::vector<double>(xs.size(), ys[0]), qx.shape};
    // Equal counts are not enough: a row of three with a column of three is refused, because the
    // result's shape would be ambiguous.
    if (xs.size() == ys.size() && qx.shape == qy.shape) return QueryPairs{xs, ys, qx.shape};
    return qv::fail(invalid_argument("Xq and Yq must be scalar or matching-size arrays"));
}

// These defaults hold when no option is given; grid_value then answers NaN outside the grid.
struct Options {
    pp::InterpMethod method = pp::InterpMethod::Linear;
    pp::Extrapolation mode;
};

// Sorts options by what they are and not by position. Each is offered to the extrapolation parser
// first and, if that does not claim it, to the method parser; a later option of a kind replaces an
// earlier one.
qv::Result<Options, RuntimeError> read_options(std::span<const Value> args) {
    Options o;
    for (const Value& v : args) {
        if (auto ex = QV_TRY(pp::parse_extrapolation_argument(v, kName))) {
            o.mode = *ex;
        } else if (auto m = QV_TRY(pp::parse_interp_method(v, kName))) {
            // The method parser is shared with other builtins and also knows the cubic methods,
            // which have no two-dimensional form here.
            if (*m == pp::InterpMethod::Spline || *m == pp::InterpMethod::Pchip)
                return qv::fail(invalid_argument("only linear and nearest methods are supported"));
            o.method = *m;
        } else {
            // Reached by values neither parser claims, such as a cell. The message is written out
            // whole, without the row's "invalid argument" text, but keeps that row's identifier.
            return qv::fail(kErrors.message("interp2: unsupported interpolation option", kRows[kInvalidArgument].identifier));
        }
    }
    return o;
}

// Evaluates one query. x selects among columns and y among rows, so element (i, j) of Z is d[i + j
// * r].
double grid_value(const Tensor& z, std::span<const double> xa, std::span<const double> ya, double x, double y,
                  const Options& o) {
    const bool extrapolate = o.mode.mode == pp::Extrapolation::Mode::Extrapolate;
    const double outside = o.mode.mode == pp::Extrapolation::Mode::Fill ? o.mode.fill : std::nan("");
    // A NaN or infinite coordinate gives NaN whatever the options are, even with a fill value or
    // extrapolation; the test has to come before the searches and divisions.
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nan("");
    const uint64_t r = z.rows;
    const double* d = z.data.data();
    if (o.method == pp::InterpMethod::Nearest) {
        // The index is empty for a point outside the axis unless extrapolating, when the edge
        // sample is used: x = 3 on the axis 1 2 takes the second column.
        const auto j = pp::nearest_index(xa, x, extrapolate);
        const auto i = pp::nearest_index(ya, y, extrapolate);
        return i && j ? d[*i + *j * r] : outside;
    }
    // p is the column on the left of the cell and q its upper row. When extrapolating, the edge
    // cell is used for points beyond it.
    const auto p = pp::locate_piece(xa, x, extrapolate);
    const auto q = pp::locate_piece(ya, y, extrapolate);
    if (!p || !q) return outside;
    // tx and ty are the position within the cell, from 0 to 1 inside it and beyond that range when
    // extrapolating. For Z = [1 2; 3 4] at x = 3, y = 1, tx is 2 and ty 0, so the weights are -1
    // on 1 and 2 on 2, giving 3.
    const double tx = (x - xa[*p]) / (xa[*p + 1] - xa[*p]);
    const double ty = (y - ya[*q]) / (ya[*q + 1] - ya[*q]);
    // In these names the first digit is the step along x (column) and the second the step along y
    // (row).
    const double z00 = d[*q + *p * r], z10 = d[*q + (*p + 1) * r];
    const double z01 = d[*q + 1 + *p * r], z11 = d[*q + 1 + (*p + 1) * r];
    const double w00 = (1.0 - tx) * (1.0 - ty), w10 = (1.0 - ty) * tx, w01 = (1.0 - tx) * ty, w11 = ty * tx;
    // Floating-point addition is not associative, so regrouping this sum can change the last bits
    // of a result.
    double s = w10 * z10 + w00 * z00;
    s = w01 * z01 + s;
    return w11 * z11 + s;
}

// grid_value uses positions found in x and y as column and row numbers of z, so x must match its
// columns and y its rows.
struct Grid {
    Tensor z;
    std::vector<double> x, y;
};

Step<Grid> read_grid(std::span<const Value> args, bool full) {
    Grid g;
    // Z is read first because the axes are checked against its dimensions; a bad Z is therefore
    // reported before a bad axis.
    g.z = QV_TRY(read_grid_values(args[full ? 2 : 0]));
    if (full) {
        g.x = QV_TRY(read_grid_axis(args[0], true, g.z.rows, g.z.cols));
        g.y = QV_TRY(read_grid_axis(args[1], false, g.z.rows, g.z.cols));
        QV_TRY(validate_axis(g.x, "X"));
        QV_TRY(validate_axis(g.y, "Y"));
    } else {
        // Without axes the samples sit at 1, 2, 3 and so on, which are finite and increasing
        // already and need no check.
        for (uint64_t j = 1; j <= g.z.cols; ++j) g.x.push_back(static_cast<double>(j));
        for (uint64_t i = 1; i <= g.z.rows; ++i) g.y.push_back(static_cast<double>(i));
    }
    return g;
}

BuiltinResult interp2_host(std::span<const Value> args) {
    // Five arguments are either X, Y, Z, Xq, Yq or Z, Xq, Yq, method, extrap; a keyword in fourth
    // place marks the second. Fewer than five cannot hold the axes.
    const bool full = args.size() >= 5 && !common::keyword_from_value(args[3]).has_value();
    const Grid g = QV_TRY(read_grid(args, full));
    const size_t first = full ? 3 : 1;
    const pp::QueryPoints qx = QV_TRY(pp::read_query_points(args[first], kName));
    const pp::QueryPoints qy = QV_TRY(pp::read_query_points(args[first + 1], kName));
    QueryPairs pairs = QV_TRY(pair_query_points(qx, qy));
    // Everything after Yq is an option; the span may be empty, which leaves the defaults.
    const Options o = QV_TRY(read_options(args.subspan(first + 2)));
    std::vector<double> out;
    out.reserve(pairs.x.size());
    for (size_t k = 0; k < pairs.x.size(); ++k) out.push_back(grid_value(g.z, g.x, g.y, pairs.x[k], pairs.y[k], o));
    // A single pair gives a plain number. No pairs at all still go on to make_tensor, so empty
    // queries give an empty tensor of their shape.
    if (out.size() == 1) return Value(out[0]);
    auto t = make_tensor(std::move(out), std::move(pairs.shape));
    if (!t) return qv::fail(kErrors.message(fmt::format("{}: {}", kName, t.error()), kRows[kInternal].identifier));
    return Value(std::move(t).value());
}

BuiltinResult interp2_builtin(BuiltinArgs args) {
    // interp2_host indexes the first three arguments without a check, so shorter calls must stop
    // here.
    if (args.size() < 3) return qv::fail(invalid_argument("expected Z, Xq, and Yq or X, Y, Z, Xq, and Yq"));
    auto v = interp2_host(args);
    // Errors from the shared helpers may come without an identifier and get InvalidInput's; those
    // that already carry one pass through unchanged.
    if (!v && !v.error().identifier) return qv::fail(pp::relabel(kErrors, v.error(), *kRows[kInvalidInput].identifier));
    return v;
}

// The specs are passed by address; they are constants at namespace scope, ready before this object
// is built and alive as long as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Interpolate two-dimensional gridded data.",
    .category = "math/interpolation",
    .keywords = "interp2,interpolation,bilinear,nearest,grid,meshgrid",
    .param_types = {Type::Any{}},
    .type_resolver = interp2_result_type,
    .implementation = interp2_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::interpolation::interp2
