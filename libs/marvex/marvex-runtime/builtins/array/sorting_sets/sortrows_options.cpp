// sortrows' options: the column list, the direction and the ComparisonMethod and MissingPlacement
// words.
#include <cmath>
#include <optional>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sortrows.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::sortrows {

namespace {

// Maps a signed one-based column to a zero-based index and a direction: with c = 3, k = -2 gives
// index 1, descending.
qv::Result<SortRowsColumn, RuntimeError> parse_sortrows_column_index(int64_t k, uint64_t c) {
    // Zero names no column and cannot carry a direction.
    if (k == 0) return qv::fail(raised("sortrows: column indices must be non-zero", kColumnIndex));
    if (c == 0) return qv::fail(raised("sortrows: column index exceeds matrix with 0 columns", kColumnIndex));
    // Negating in unsigned arithmetic keeps the lowest int64 value well defined: its magnitude
    // comes out as 9223372036854775808, which the range check then reports.
    const uint64_t magnitude = k < 0 ? uint64_t(0) - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
    if (magnitude > c)
        return qv::fail(raised("sortrows: column index " + std::to_string(magnitude) + " exceeds matrix with " +
                                   std::to_string(c) + " columns",
                               kColumnIndex));
    return SortRowsColumn{magnitude - 1, k < 0};
}

// Checks a floating-point column and passes it on as an integer, so that all column forms share
// one range check.
qv::Result<SortRowsColumn, RuntimeError> column_from_number(double t, uint64_t c) {
    // Must come first: NaN would pass the rounding test below, since comparisons with it are
    // false, and has no integer value.
    if (!std::isfinite(t)) return qv::fail(raised("sortrows: column indices must be finite", kColumnIndex));
    const double r = std::round(t);
    // The tolerance is the double epsilon. It matters only for magnitudes below 2; from there on
    // neighbouring doubles lie further apart, so nothing but exact integers pass.
    if (std::fabs(r - t) > 2.220446049250313e-16)
        return qv::fail(raised("sortrows: column indices must be integers", kColumnIndex));
    // Converting a double outside the int64 range is undefined, so values from 2^63 up or -2^63
    // down are clamped first. The range check then sees the clamped value.
    const int64_t k = r >= 9.2233720368547758e18    ? INT64_MAX
                      : r <= -9.2233720368547758e18 ? INT64_MIN
                                                    : static_cast<int64_t>(r);
    return parse_sortrows_column_index(k, c);
}

// The column list from an Int, a Num or a real vector; absent for other kinds.
qv::Result<std::optional<std::vector<SortRowsColumn>>, RuntimeError> column_list(const Value& v, uint64_t c) {
    std::vector<SortRowsColumn> list;
    if (const auto* i = v.get_if<IntValue>()) {
        list.push_back(QV_TRY(parse_sortrows_column_index(i->to_i64(), c)));
    } else if (const auto* x = v.get_if<double>()) {
        list.push_back(QV_TRY(column_from_number(*x, c)));
    } else if (const auto* t = v.get_if<Tensor>()) {
        // One of two dimensions must be 1. Thus zeros(1, 0) is an empty list, while [] with its 0
        // by 0 shape is refused.
        if (t->shape.size() > 2 || (t->shape.size() == 2 && t->shape[0] != 1 && t->shape[1] != 1))
            return qv::fail(raised("sortrows: column specification must be a vector", kInvalidArgument));
        // One bad entry fails the whole list; repeated columns are kept and do no more than
        // compare equal again.
        for (double e : t->data) list.push_back(QV_TRY(column_from_number(e, c)));
    } else {
        // Not an error: the caller goes on to read the argument as a word.
        return std::optional<std::vector<SortRowsColumn>>();
    }
    // Present even when the list is empty, which keeps "no columns listed" distinct from "no list
    // given".
    return std::optional(std::move(list));
}

// Reads the value after an option name and maps it to a code through word. The index i is the
// caller's loop counter and ends on the value, so the loop does not read the value again as an
// argument.
template <class Code>
qv::Result<Code, RuntimeError> option_value(std::span<const Value> args, size_t& i, std::string_view option,
                                            Row unknown, std::optional<Code> (*word)(std::string_view)) {
    const std::string name(option);
    if (i + 1 >= args.size())
        return qv::fail(raised("sortrows: expected a value for '" + name + "'", kInvalidArgument));
    // A number can pass as text here: the value 1 becomes '1' and fails as an unsupported word,
    // whereas a cell has no text and fails as an invalid argument.
    const std::optional<std::string> text = common::value_to_string(args[++i]);
    if (!text) return qv::fail(raised("sortrows: '" + name + "' expects a string value", kInvalidArgument));
    // Trimming and lower-casing let ' Descend ' or 'ABS' match; error messages therefore show the
    // normalised word.
    const std::string tok = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text));
    if (auto code = word(tok)) return *code;
    return qv::fail(raised("sortrows: unsupported " + name + " '" + tok + "'", unknown));
}

}  // namespace

qv::Result<SortRowsOptions, RuntimeError> parse_sortrows_options(std::span<const Value> args, uint64_t c) {
    SortRowsOptions o;
    std::optional<std::vector<SortRowsColumn>> columns;
    // 0 means ascending, 1 descending and 2 that no direction word was seen.
    uint8_t override_direction = 2;
    for (size_t i = 0; i < args.size(); ++i) {
        // Until a list is found, each argument is first tried as one, so the list may also follow
        // the words. Afterwards a number is read as text: in "1, 2" the 2 is reported as an
        // unexpected argument.
        if (!columns) {
            columns = QV_TRY(column_list(args[i], c));
            if (columns) continue;
        }
        const std::optional<std::string> text = common::value_to_string(args[i]);
        if (!text) return qv::fail(raised("sortrows: invalid argument " + args[i].fmt_debug(), kInvalidArgument));
        const std::string tok = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text));
        // A later direction word replaces an earlier one.
        if (tok == "ascend" || tok == "ascending")
            override_direction = 0;
        else if (tok == "descend" || tok == "descending")
            override_direction = 1;
        else if (tok == "comparisonmethod")
            o.method =
                QV_TRY(option_value<Method>(args, i, "ComparisonMethod", kMethodUnknown, ordering::method_from_word));
        else if (tok == "missingplacement")
            o.placement = QV_TRY(
                option_value<Placement>(args, i, "MissingPlacement", kPlacementUnknown, ordering::placement_from_word));
        else
            return qv::fail(raised("sortrows: unexpected argument '" + tok + "'", kInvalidArgument));
    }
    if (columns) {
        o.columns = std::move(*columns);
    } else {
        // With no list given, every column is a key, ascending from left to right. A list that was
        // given but is empty does not come here and stays empty.
        for (uint64_t j = 0; j < c; ++j) o.columns.push_back({j, false});
    }
    // Applied after the loop so that the word wins over the signs wherever it stands: [1 -2] with
    // "ascend" sorts both columns upward.
    if (override_direction != 2) {
        for (SortRowsColumn& e : o.columns) e.descending = override_direction == 1;
    }
    return o;
}

}  // namespace marvex_runtime::builtins::array::sorting_sets::sortrows
