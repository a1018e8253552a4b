// Shared pieces of colon, linspace and logspace.
#include "marvex/marvex-runtime/builtins/array/creation/sequence_rows.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::array::creation {

namespace {

// This is 2^-52, the gap between 1 and the next double.
constexpr double kEps = 2.220446049250313e-16;
// 2^64 is a power of two and so exact as a double, but it is one more than a uint64_t can hold.
constexpr double kTwoTo64 = 1.8446744073709552e19;

qv::Failure<RuntimeError> fail(const BuiltinErrors& errors, std::string_view text) {
    return qv::fail(errors.message(std::string(text)));
}
// Puts the builtin's name in front, as in "linspace: expected scalar input".
std::string named(const BuiltinErrors& errors, std::string_view rest) {
    return std::string(errors.builtin()) + ": " + std::string(rest);
}

}  // namespace

// Empty data are refused like data with several elements. Host tensors and gathered device tensors
// both come through here, so they share one message.
qv::Result<EndpointScalar, RuntimeError> scalar_from_tensor_data(const BuiltinErrors& errors,
                                                                 std::span<const double> data) {
    if (data.size() != 1) return fail(errors, named(errors, "expected scalar input"));
    return EndpointScalar{.re = data[0]};
}

// Reduces each accepted kind to one or two doubles. A complex argument sets `im` even when its
// imaginary part is 0, so callers can tell a complex endpoint from a real one by the presence of
// `im`, not by its value.
qv::Result<EndpointScalar, RuntimeError> parse_scalar(const BuiltinErrors& errors, const Value& v) {
    switch (v.kind()) {
        // Integers pass through int64_t and then double, so magnitudes above 2^53 may be rounded.
        case Value::Kind::Int: return EndpointScalar{.re = static_cast<double>(v.as<IntValue>().to_i64())};
        case Value::Kind::Num: return EndpointScalar{.re = v.as<double>()};
        case Value::Kind::Complex: {
            const std::complex<double> z = v.as<std::complex<double>>();
            return EndpointScalar{.re = z.real(), .im = z.imag()};
        }
        case Value::Kind::Bool: return EndpointScalar{.re = v.as<bool>() ? 1.0 : 0.0};
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return scalar_from_tensor_data(errors, {t.data.data(), t.data.size()});
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& c = v.as<ComplexTensor>();
            if (c.data.size() != 1) return fail(errors, named(errors, "expected scalar input"));
            return EndpointScalar{.re = c.data[0].real(), .im = c.data[0].imag()};
        }
        case Value::Kind::GpuTensor: {
            // A failed gather returns from here with its own error, before the element count is
            // looked at.
            const Tensor t = QV_TRY(common::gather_to_host(v.as<GpuTensorHandle>()));
            EndpointScalar s = QV_TRY(scalar_from_tensor_data(errors, {t.data.data(), t.data.size()}));
            // No other kind sets this flag, so it tells the caller that the endpoint was held on
            // the device.
            s.on_device = true;
            return s;
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
            return fail(errors, named(errors, "endpoints must be numeric scalars; received a string-like value"));
        default: return fail(errors, named(errors, "endpoints must be numeric scalars; received " + v.fmt_debug()));
    }
}

qv::Result<uint64_t, RuntimeError> count_from_scalar(const BuiltinErrors& errors, const CountMessages& m, double x) {
    // This test has to come first: comparisons with NaN are false, so a NaN would pass the rules
    // below and reach the integer cast, which is undefined for it.
    if (!std::isfinite(x)) return fail(errors, m.not_finite);
    const double r = std::round(x);
    // The tolerance matters only for small values: 1 + 2^-52 counts as 1, but from 2 upwards
    // neighbouring doubles are at least 2^-51 apart, so just exact integers pass. 2.5 rounds to 3,
    // differs by 0.5 and is refused.
    if (std::fabs(r - x) > kEps) return fail(errors, m.not_integer);
    // A tiny negative such as -1e-17 rounds to -0, which is not below 0, and so counts as zero.
    if (r < 0) return fail(errors, m.negative);
    if (r > kTwoTo64) return fail(errors, m.too_large);
    // Exactly 2^64 passes the rule above but does not fit the result type, so it becomes
    // UINT64_MAX instead of an undefined cast.
    return r >= kTwoTo64 ? UINT64_MAX : static_cast<uint64_t>(r);
}

qv::Result<uint64_t, RuntimeError> point_count(const BuiltinErrors& errors, const CountMessages& m, const Value* v,
                                               uint64_t fallback) {
    // A null pointer stands for an absent argument and is not an error.
    if (!v) return fallback;
    switch (v->kind()) {
        case Value::Kind::Int: {
            // Integers skip count_from_scalar, so large counts are not rounded through a double;
            // the sign is the one rule left to check.
            const int64_t i = v->as<IntValue>().to_i64();
            if (i < 0) return fail(errors, m.negative);
            return static_cast<uint64_t>(i);
        }
        case Value::Kind::Num: return count_from_scalar(errors, m, v->as<double>());
        case Value::Kind::Bool: return v->as<bool>() ? 1 : 0;
        case Value::Kind::Tensor: {
            const Tensor& t = v->as<Tensor>();
            if (t.data.size() != 1) return fail(errors, m.not_scalar);
            return count_from_scalar(errors, m, t.data[0]);
        }
        case Value::Kind::GpuTensor: {
            const Tensor t = QV_TRY(common::gather_to_host(v->as<GpuTensorHandle>()));
            if (t.data.size() != 1) return fail(errors, m.not_scalar);
            return count_from_scalar(errors, m, t.data[0]);
        }
        default: return fail(errors, std::string(m.other_kind) + v->fmt_debug());
    }
}

// Each point is one rounded product and one rounded sum: never fused into a multiply-add.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")

namespace {

// out[i] = (first + i) * step + start for i below m; the whole-number counters are exact below
// 2^53, so each element still comes from its own index.
void fill_linear(double* out, uint64_t first, uint64_t m, double start, double step) {
    const double f = static_cast<double>(first);
    // Four counters let one pass of the loop compute four neighbouring elements.
    double k[4] = {f, f + 1, f + 2, f + 3};
    uint64_t i = 0;
    for (; i + 4 <= m; i += 4) {
        for (int j = 0; j < 4; ++j) out[i + j] = k[j] * step + start;
        // Adding 4 to whole-number counters is exact, so no rounding error builds up along the row
        // as it would if `step` itself were added repeatedly.
        for (int j = 0; j < 4; ++j) k[j] += 4.0;
    }
    // Takes the last zero to three elements. For m = 6 the loop above writes indices 0 to 3 and
    // this one 4 and 5, by the same formula.
    for (; i < m; ++i) out[i] = static_cast<double>(first + i) * step + start;
}

}  // namespace

qv::Result<std::vector<double>, RuntimeError> linear_row(const BuiltinErrors& errors, uint64_t n, double start,
                                                         double step) {
    const uint64_t dims[] = {1, n};
    // The guard runs before the reserve, so an oversized `n` comes back as an error and not as a
    // failed allocation.
    auto checked = common::random_args::checked_allocation(errors.builtin(), dims, sizeof(double));
    if (!checked) return fail(errors, checked.error());
    std::vector<double> x;
    // Reserving all of `n` keeps the appends below from moving the buffer, so the advice that
    // follows applies to the memory that is really filled.
    x.reserve(n);
    marvex_builtins::advise_huge_pages(x.data(), n * sizeof(double));
    // Built in cache-sized blocks and appended, so the row's memory is written once.
    constexpr uint64_t kBlock = 1024;
    double block[kBlock];
    // For n = 2500 the blocks hold 1024, 1024 and 452 elements. `first` is the index in the whole
    // row, so the values do not depend on where the blocks begin.
    for (uint64_t first = 0; first < n; first += kBlock) {
        const uint64_t m = std::min(kBlock, n - first);
        fill_linear(block, first, m, start, step);
        x.insert(x.end(), block, block + m);
    }
    return x;
}

qv::Result<std::vector<double>, RuntimeError> linspace_real(const BuiltinErrors& errors, double start, double stop,
                                                            uint64_t n) {
    // Small counts are split off because n - 1 would be a zero divisor for one point and wrap
    // around for none. A single point is `stop`, not `start`.
    if (n < 2) {
        std::vector<double> x = QV_TRY(linear_row(errors, 0, start, 0.0));
        if (n == 1) x.push_back(stop);
        return x;
    }
    const double step = (stop - start) / static_cast<double>(n - 1);
    std::vector<double> x = QV_TRY(linear_row(errors, n, start, step));
    // (n - 1) * step + start can miss `stop` by rounding, so the last point is set outright.
    x[n - 1] = stop;
    return x;
}

qv::Result<std::vector<std::complex<double>>, RuntimeError> linspace_complex(const BuiltinErrors& errors,
                                                                             const EndpointScalar& start,
                                                                             const EndpointScalar& stop, uint64_t n,
                                                                             bool pin_first) {
    const uint64_t dims[] = {1, n};
    auto checked = common::random_args::checked_allocation(errors.builtin(), dims, sizeof(std::complex<double>));
    if (!checked) return fail(errors, checked.error());
    // For n of 2 or more the loop below writes each element, and a single element is set by the
    // next check.
    std::vector<std::complex<double>> z = marvex_builtins::sized_buffer<std::complex<double>>(n);
    const std::complex<double> last(stop.re, stop.imag());
    if (n == 1) z[0] = last;
    if (n < 2) return z;
    const double d = static_cast<double>(n - 1);
    const double step_re = (stop.re - start.re) / d;
    const double step_im = (stop.imag() - start.imag()) / d;
    for (uint64_t k = 0; k < n; ++k) {
        const double kd = static_cast<double>(k);
        z[k] = {kd * step_re + start.re, kd * step_im + start.imag()};
    }
    // At k = 0 the formula is 0 * step + start, which gives NaN for an infinite step and can turn
    // a start of -0 into +0; pinning keeps the given value.
    if (pin_first) z[0] = {start.re, start.imag()};
    z[n - 1] = last;
    return z;
}

#pragma GCC pop_options

// The row is only borrowed, so a caller that gets nothing back still has its data and can build
// the host tensor with row_tensor.
std::optional<Value> upload_row(std::span<const double> data) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    const uint64_t shape[] = {1, data.size()};
    auto h = p->upload(marvex_builtins::HostTensorView{data, shape});
    if (!h) return std::nullopt;
    return Value(std::move(h).value());
}

qv::Result<Value, RuntimeError> row_tensor(const BuiltinErrors& errors, std::vector<double> data) {
    // The size is read before the move, since the vector's length cannot be relied on afterwards.
    const uint64_t n = data.size();
    auto t = make_tensor(std::move(data), Shape{1, n});
    if (!t) return fail(errors, named(errors, t.error()));
    return Value(std::move(t).value());
}

}  // namespace marvex_runtime::builtins::array::creation
