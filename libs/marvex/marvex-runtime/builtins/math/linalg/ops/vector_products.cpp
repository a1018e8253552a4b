/*
 * Turns the raw arguments of a two-operand product into checked values: a dimension, real or
 * complex operand tensors, and a verdict on matching shapes. Each helper that can fail takes the
 * calling builtin's BuiltinErrors, so the name in the message and the identifier come from the
 * caller while the checks are shared. Dimension and count problems use the InvalidArgument row,
 * operand and size problems the InvalidInput row, and a complex array that cannot be built the
 * Internal row. Rows are read by position, so a table passed in must keep the enum's order.
 */
#include "marvex/marvex-runtime/builtins/math/linalg/ops/vector_products.hpp"

#include <complex>

#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::math::linalg::ops {

namespace {

std::string prefixed(const BuiltinErrors& e, std::string_view text) { return std::string(e.builtin()) + ": " + std::string(text); }

// The message is used as given, so callers add the builtin's name first or pass text that already
// carries it.
RuntimeError argument_error(const BuiltinErrors& e, std::string message) {
    return e.message(std::move(message), e.rows()[kVectorInvalidArgument].identifier);
}

RuntimeError input_error(const BuiltinErrors& e, std::string message) {
    return e.message(std::move(message), e.rows()[kVectorInvalidInput].identifier);
}

}  // namespace

RuntimeError too_many_arguments(const BuiltinErrors& e) { return argument_error(e, prefixed(e, "too many input arguments")); }

qv::Result<uint64_t, RuntimeError> vector_dimension(const BuiltinErrors& e, const Value& v) {
    const auto numeric = [&] { return argument_error(e, prefixed(e, "dimension must be numeric, got " + v.fmt_debug())); };
    // The kind is settled before the value is read, so true and [1] are refused even though both
    // could be taken for 1.
    if (!v.is<IntValue>() && !v.is<double>()) return qv::fail(numeric());
    auto dim = common::tensor::scalar_dimension(e.builtin(), v, false);
    if (!dim) return qv::fail(argument_error(e, std::move(dim).error()));
    // Two layers come back: an error brings its own text, while an empty optional is reported like
    // a wrong kind.
    if (!*dim) return qv::fail(numeric());
    return **dim;
}

bool either_complex(const Value& a, const Value& b) {
    const auto complex = [](const Value& v) { return v.is<std::complex<double>>() || v.is<ComplexTensor>(); };
    return complex(a) || complex(b);
}

qv::Result<Tensor, RuntimeError> real_operand(const BuiltinErrors& e, Value v) {
    auto t = common::tensor::value_into_tensor(e.builtin(), std::move(v));
    if (!t) return qv::fail(input_error(e, std::move(t).error()));
    return std::move(t).value();
}

qv::Result<ComplexTensor, RuntimeError> complex_operand(const BuiltinErrors& e, Value v) {
    if (v.is<ComplexTensor>()) return v.take<ComplexTensor>();
    if (v.is<std::complex<double>>()) {
        auto c = marvex_builtins::make_complex_tensor({v.as<std::complex<double>>()}, {1, 1});
        if (!c) return qv::fail(internal_error(e, c.error()));
        return std::move(c).value();
    }
    // Real and logical operands take the real path first, so an unsupported kind fails with the
    // same InvalidInput error in both conversions.
    const Tensor t = QV_TRY(real_operand(e, std::move(v)));
    std::vector<std::complex<double>> data(t.data.begin(), t.data.end());
    auto c = marvex_builtins::make_complex_tensor(std::move(data), t.shape);
    if (!c) return qv::fail(internal_error(e, c.error()));
    return std::move(c).value();
}

qv::Status<RuntimeError> same_size(const BuiltinErrors& e, const Shape& a, uint64_t count_a, const Shape& b,
                                   uint64_t count_b) {
    // Equal counts are not enough: 1-by-3 and 3-by-1 both hold three elements and still fail on
    // shape.
    if (count_a == count_b && a == b) return qv::Ok{};
    return qv::fail(input_error(e, prefixed(e, "A and B must be the same size.")));
}

RuntimeError internal_error(const BuiltinErrors& e, const std::string& message) {
    return e.message(prefixed(e, message), e.rows()[kVectorInternal].identifier);
}

}  // namespace marvex_runtime::builtins::math::linalg::ops
