// subplot: selects an axes of a subplot grid, creating the grid.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

namespace marvex_runtime::builtins::plotting::ops::subplot {

namespace {

// The same name labels the registration and, through kErrors, the errors this builtin raises.
constexpr std::string_view kName = "subplot";

constexpr ParamDoc kInputs0[] = {
    {.name = "rows", .description = "Number of subplot rows.", .kind = ParamKind::Number},
    {.name = "cols", .description = "Number of subplot columns.", .kind = ParamKind::Number},
    {.name = "position", .description = "1-based subplot position in row-major order.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOutputs0[] = {
    {.name = "ax", .description = "Encoded handle for the selected subplot axes.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "ax = subplot(rows, cols, position)", .inputs = kInputs0, .outputs = kOutputs0},
};
// Row order matters: kInvalid and kOutOfRange below are positions in this table, so a row inserted
// ahead of them would make failures report the wrong entry.
constexpr ErrorRow kRows[] = {
    {"MX.SUBPLOT.INVALID_ARGUMENT", "Rows/cols/position are unsupported, non-scalar, non-finite, or non-positive.", "subplot: invalid argument", "Marvex:subplot:InvalidArgument"},
    {"MX.SUBPLOT.INDEX_OUT_OF_RANGE", "Position is outside the configured subplot grid.", "subplot: subplot index is out of range for the grid", "Marvex:subplot:IndexOutOfRange"},
    {"MX.SUBPLOT.INTERNAL", "Internal subplot state operation fails.", "subplot: internal operation failed", "Marvex:subplot:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr std::size_t kInvalid = 0;
constexpr std::size_t kOutOfRange = 1;
// Axes handles carry the index in 20 bits: a larger grid would answer handles naming other figures.
constexpr std::uint64_t kMaxCells = 1ull << 20;

// A finite scalar rounding (half away from zero) to at least 1.
std::optional<std::uint64_t> grid_number(const Value& v) {
    double x;
    // Integers go through double and lose low bits above 2^53, far beyond kMaxCells, so no grid
    // that can be accepted is affected.
    if (auto* i = v.get_if<IntValue>()) x = static_cast<double>(i->to_i64());
    else if (auto* b = v.get_if<bool>()) x = *b ? 1.0 : 0.0;
    else if (auto* d = v.get_if<double>()) x = *d;
    else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) x = t->data[0];
    else return std::nullopt;
    if (!std::isfinite(x)) return std::nullopt;
    // Rounding comes before the range test, so 0.5 becomes 1 and is accepted while 0.4 becomes 0
    // and is refused, as is a false bool.
    const double r = std::round(x);
    // The literal is not representable as a double and becomes 2^64, so whatever passes fits in
    // uint64_t; converting a larger double would be undefined behaviour.
    if (r < 1 || r >= 18446744073709551615.0) return std::nullopt;
    return static_cast<std::uint64_t>(r);
}

BuiltinResult subplot_builtin(BuiltinArgs args) {
    // The count is settled first because the loop reads args[0] to args[2] unconditionally.
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    std::uint64_t n[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto v = grid_number(args[i]);
        if (!v) return qv::fail(kErrors.row(kInvalid));
        n[i] = *v;
    }
    // Dividing avoids the overflow that n[0] * n[1] could hit, and n[1] is at least 1 here. With 3
    // columns the quotient is 349525, so 349525 rows pass and 349526 are refused.
    if (n[0] > kMaxCells / n[1]) return qv::fail(kErrors.row(kInvalid));
    // The position is at least 1, so the subtraction cannot wrap. In a 2 by 3 grid position 6
    // gives 5, which is below 6, and position 7 is out of range.
    if (n[2] - 1 >= n[0] * n[1]) return qv::fail(kErrors.row(kOutOfRange));
    // The grid is selected with a zero-based index, and only then is the current axes handle read,
    // so the number returned names the axes just selected.
    select_subplot_grid(n[0], n[1], n[2] - 1);
    const CurrentAxes c = current_axes_handle();
    return Value(axes_handle_number(c.figure, c.axes));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Select or create an axes at a subplot grid location.",
    .category = "plotting",
    .keywords = "subplot,axes,plotting",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Num{},
    .implementation = subplot_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::subplot
