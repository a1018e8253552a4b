// cat's complex and string kinds, joined by concat_nd.
#include <complex>

#include "marvex/marvex-runtime/builtins/array/shape/concat.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/concat_internal.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::CellArray;
using marvex_builtins::CharArray;
using marvex_builtins::ComplexTensor;
using marvex_builtins::GpuTensorHandle;
using marvex_builtins::IntValue;
using marvex_builtins::LogicalArray;
using marvex_builtins::StringArray;
using marvex_builtins::Tensor;

namespace {

// Brings one input to a complex array. A complex scalar becomes 1-by-1; real kinds go through
// numeric_record first, and building the complex vector from doubles sets each imaginary part to
// zero.
qv::Result<ComplexTensor, RuntimeError> complex_record(Value v) {
    if (const auto* c = v.get_if<std::complex<double>>())
        return built(marvex_builtins::make_complex_tensor({*c}, {1, 1}));
    if (v.is<ComplexTensor>()) return v.take<ComplexTensor>();
    Tensor t = QV_TRY(numeric_record(std::move(v)));
    std::vector<std::complex<double>> data(t.data.begin(), t.data.end());
    return built(marvex_builtins::make_complex_tensor(std::move(data), t.shape));
}

// A char matrix becomes a column with one string per row, so two rows give a 2-by-1 array. With no
// rows it is 0-by-1, which concat_nd treats as a skippable empty. Whatever reaches the last line
// is taken as a StringArray without a check, so callers must pass text kinds only.
qv::Result<StringArray, RuntimeError> string_record(Value v) {
    if (auto* s = v.get_if<std::string>()) return built(marvex_builtins::make_string_array({std::move(*s)}, {1, 1}));
    if (const auto* c = v.get_if<CharArray>()) {
        std::vector<std::string> rows;
        rows.reserve(c->rows);
        for (uint64_t r = 0; r < c->rows; ++r) rows.push_back(c->row_text(r));
        return built(marvex_builtins::make_string_array(std::move(rows), {c->rows, 1}));
    }
    return v.take<StringArray>();
}

}  // namespace

BuiltinResult cat_complex(uint64_t dim, std::vector<Value> inputs) {
    // The extra parentheses keep the comma between the template arguments from splitting the macro
    // argument.
    auto joined = QV_TRY((join_records<ComplexTensor, std::complex<double>>(dim, inputs, complex_record)));
    ComplexTensor t =
        QV_TRY(built(marvex_builtins::make_complex_tensor(std::move(joined.data), std::move(joined.shape))));
    // The element count decides, not the shape, and the value stays complex even if its imaginary
    // part is zero.
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

BuiltinResult cat_string(uint64_t dim, std::vector<Value> inputs) {
    auto joined = QV_TRY((join_records<StringArray, std::string>(dim, inputs, string_record)));
    return Value(QV_TRY(built(marvex_builtins::make_string_array(std::move(joined.data), std::move(joined.shape)))));
}

}  // namespace marvex_runtime::builtins::array::shape
