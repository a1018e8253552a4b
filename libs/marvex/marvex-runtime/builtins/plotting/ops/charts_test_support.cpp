#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

UnchangedFigure::UnchangedFigure() {
    place_test_line();
    revision_ = revision_of(1);
    elements_ = figure_copy(1).plots.size();
}

void UnchangedFigure::expect(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                             std::string_view message, const char* identifier) const {
    expect_failure(label, name, args, message, identifier);
    EXPECT_EQ(revision_of(1), revision_) << label;
    EXPECT_EQ(figure_copy(1).plots.size(), elements_) << label;
}

Value column(std::vector<double> values) {
    const std::uint64_t n = values.size();
    return Value(make_tensor_2d(std::move(values), n, 1).value());
}

Value matrix_of(std::vector<double> col_major, std::uint64_t rows, std::uint64_t cols) {
    return Value(make_tensor_2d(std::move(col_major), rows, cols).value());
}

}  // namespace marvex_runtime::testing::plot_ops
