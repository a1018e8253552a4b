/*
 * Computes the upper or lower triangle of a value for two builtins that differ only in the
 * Triangle they pass. triangle_value checks the argument count, reads the diagonal offset, then
 * picks a path by the kind of the first argument. Host values become a record that masked checks
 * against its shape and clears, in place when the buffer is unshared and in a copy otherwise.
 * Device handles go to the provider's own operation first and fall back to gathering, masking and
 * uploading. One Errors object per call carries the builtin's name and error rows through every
 * step.
 */
#include "marvex/marvex-runtime/builtins/array/shape/triangle.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape {

namespace {

// Indexes into Triangle::rows, so the order here must match the order of the kRows tables that
// tril and triu pass in.
enum Row { kTooMany, kInvalidOffset, kUnsupported, kInternal };

// Holds the Triangle by reference, so that must outlive the call. The member order matters: table
// and prefix are initialised from t.
struct Errors {
    const Triangle& t;
    BuiltinErrors table{t.name, t.rows};
    std::string prefix = std::string(t.name) + ": ";
    // Pairs a specific text with the identifier of a table row, so callers can match the
    // identifier while the wording varies.
    RuntimeError of(Row row, std::string text) const { return table.message(std::move(text), t.rows[row].identifier); }
};

qv::Result<int64_t, RuntimeError> offset_from_number(const Errors& e, double x) {
    if (!std::isfinite(x)) return qv::fail(e.of(kInvalidOffset, e.prefix + "diagonal offset must be finite"));
    const double r = std::round(x);
    // The tolerance is one double step above 1: 1e-17 is read as 0, while 1.5 rounds to 2, is off
    // by 0.5 and is refused.
    if (std::fabs(r - x) > 2.220446049250313e-16)
        return qv::fail(e.of(kInvalidOffset, e.prefix + "diagonal offset must be an integer"));
    // Casting a double outside the int64 range is undefined, so such offsets saturate. The bound
    // is 2^63 because INT64_MAX has no exact double; -2^63 itself fits and takes the cast below.
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

// Accepts an integer, double or logical scalar, or a real tensor of one element. Logical arrays
// and chars are refused even with a single element.
qv::Result<int64_t, RuntimeError> parse_diagonal_offset(const Errors& e, const Value& v) {
    if (const auto* i = v.get_if<IntValue>()) return i->to_i64();
    if (const double* x = v.get_if<double>()) return offset_from_number(e, *x);
    if (const bool* b = v.get_if<bool>()) return int64_t{*b ? 1 : 0};
    if (const auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return offset_from_number(e, t->data[0]);
    return qv::fail(
        e.of(kInvalidOffset, e.prefix + "diagonal offset must be a scalar numeric value, got " + v.fmt_debug()));
}

// Rows, columns and pages of a stored shape: [n] is n-by-1, no extents 1-by-1.
template <class Record>
qv::Result<Record, RuntimeError> masked(const Errors& e, Record rec, int64_t k) {
    if (rec.data.empty()) return rec;
    const Shape& s = rec.shape;
    const uint64_t rows = s.empty() ? 1 : s[0];
    const uint64_t cols = s.size() < 2 ? 1 : s[1];
    uint64_t pages = 1;
    for (size_t d = 2; d < s.size(); ++d) pages *= s[d];
    if (rows * cols == 0 || pages == 0) return rec;
    uint64_t total = 0;
    if (__builtin_mul_overflow(rows, cols, &total) || __builtin_mul_overflow(total, pages, &total))
        return qv::fail(e.of(kInternal, e.prefix + "dimension product overflow"));
    // The masks index the buffer from rows, cols and pages without checking, so their product must
    // equal the stored element count.
    if (total != rec.data.size()) return qv::fail(e.of(kInternal, e.prefix + "tensor data length mismatch"));
    using T = typename std::remove_cvref_t<decltype(rec.data.vec())>::value_type;
    // Other holders of a shared buffer must not see the zeros, so the result goes into a fresh
    // one. Only data is replaced on either path; the shape and the other fields of the record
    // stay.
    if (!rec.data.unique()) {
        rec.data = masked_copy<T>({rec.data.data(), rec.data.size()}, rows, cols, pages, k, e.t.lower);
        return rec;
    }
    mask_pages<T>(rec.data.mut(), rows, cols, pages, k, e.t.lower);
    return rec;
}

BuiltinResult device_triangle(const Errors& e, const GpuTensorHandle& h, int64_t k) {
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    if (provider) {
        auto hooked = e.t.lower ? provider->tril(h, k) : provider->triu(h, k);
        // A failed hook is not reported: its error is dropped and the host path below takes over.
        if (hooked) return Value(std::move(hooked).value());
    }
    // Without a provider this is the first step tried, and a gather error is passed on as it is,
    // without the builtin's prefix.
    Tensor host = QV_TRY(masked(e, QV_TRY(common::gather_to_host(h)), k));
    if (!provider) return common::tensor::tensor_result_into_value(std::move(host));
    auto up = provider->upload({{host.data.data(), host.data.size()}, host.shape});
    if (!up) return qv::fail(e.of(kInternal, e.prefix + "failed to upload fallback result: " + up.error().message));
    return Value(std::move(up).value());
}

}  // namespace

BuiltinResult triangle_value(const Triangle& t, BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const Errors e{t};
    if (args.size() > 2) return qv::fail(e.table.row(kTooMany));
    int64_t k = 0;
    if (args.size() == 2) {
        auto host = gather_if_needed(args[1]);
        if (!host) return qv::fail(e.of(kInternal, e.prefix + host.error().message));
        // The offset is read before the kind of the first argument is looked at, so tril({1}, 2.5)
        // reports the offset and not the cell.
        k = QV_TRY(parse_diagonal_offset(e, *host));
    }
    Value& a = args[0];
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            // A real scalar is masked as a 1-by-1 tensor: tril(5, -1) needs 0 <= -1 to keep its
            // element, so it gives 0.
            auto tensor = common::tensor::value_into_tensor(t.name, std::move(a));
            if (!tensor) return qv::fail(e.of(kInternal, tensor.error()));
            return common::tensor::tensor_result_into_value(masked(e, std::move(tensor).value(), k));
        }
        case Value::Kind::Complex: {
            auto c = marvex_builtins::make_complex_tensor({a.as<std::complex<double>>()}, {1, 1});
            if (!c) return qv::fail(e.of(kInternal, e.prefix + c.error()));
            return common::tensor::complex_tensor_into_value(masked(e, std::move(c).value(), k));
        }
        case Value::Kind::Tensor:
            return common::tensor::tensor_result_into_value(masked(e, a.take<Tensor>(), k));
        case Value::Kind::ComplexTensor: return Value(QV_TRY(masked(e, a.take<ComplexTensor>(), k)));
        case Value::Kind::LogicalArray: return Value(QV_TRY(masked(e, std::move(a.as<LogicalArray>()), k)));
        case Value::Kind::CharArray: {
            const CharArray& c = a.as<CharArray>();
            std::vector<double> codes(c.data.size());
            for (uint64_t i = 0; i < c.rows; ++i) {
                // Chars are stored row by row and tensors column by column. In ['abc'; 'def'] the
                // 'd' at i = 1, j = 0 moves from index 3 to index 1. The result holds character
                // codes, not chars.
                for (uint64_t j = 0; j < c.cols; ++j)
                    codes[i + j * c.rows] = static_cast<double>(c.data[i * c.cols + j]);
            }
            auto tensor = marvex_builtins::make_tensor(std::move(codes), {c.rows, c.cols});
            if (!tensor) return qv::fail(e.of(kInternal, e.prefix + tensor.error()));
            return common::tensor::tensor_result_into_value(masked(e, std::move(tensor).value(), k));
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
            return qv::fail(e.of(kUnsupported, e.prefix + "string arrays are not supported"));
        case Value::Kind::Cell: return qv::fail(e.of(kUnsupported, e.prefix + "cell arrays are not supported"));
        case Value::Kind::GpuTensor: return device_triangle(e, a.as<GpuTensorHandle>(), k);
        default: return qv::fail(e.table.row(kUnsupported));
    }
}

}  // namespace marvex_runtime::builtins::array::shape
