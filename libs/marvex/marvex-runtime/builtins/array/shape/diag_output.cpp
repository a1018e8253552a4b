// diag's output classes: logical, double, complex, a numeric class or a device array like a prototype.
#include <algorithm>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/diag.hpp"

namespace marvex_runtime::builtins::array::shape::diag {

namespace {

// The built array's elements in column-major order through `f`, with its rows and columns.
template <class T, class F>
std::pair<std::vector<T>, Shape> converted(const Value& v, F f) {
    // T has to be named by the caller, since it can't be deduced from f; f needs an overload for
    // the element type of each of the four kinds.
    std::vector<T> out;
    if (const auto* c = v.get_if<CharArray>()) {
        out.resize(c->data.size());
        for (uint64_t r = 0; r < c->rows; ++r) {
            // Characters are stored by rows, so they are transposed in memory: in a 2-by-3 array,
            // element (1, 0) moves from index 3 to index 1.
            for (uint64_t j = 0; j < c->cols; ++j) out[r + j * c->rows] = f(c->data[r * c->cols + j]);
        }
        return {std::move(out), Shape{c->rows, c->cols}};
    }
    // These kinds are already in column-major order, so the elements are converted in sequence and
    // the shape is carried over.
    const auto each = [&](const auto& rec) {
        out.reserve(rec.data.size());
        for (const auto& x : rec.data) out.push_back(f(x));
        return std::pair{std::move(out), rec.shape};
    };
    if (const auto* t = v.get_if<Tensor>()) return each(*t);
    if (const auto* l = v.get_if<LogicalArray>()) return each(*l);
    // The last kind is assumed rather than tested, so v must be one of the four kinds that
    // build_in_kind returns.
    return each(v.as<ComplexTensor>());
}

// NaN compares unequal to 0 and so becomes 1, as does a blank, whose code is 32. A complex number
// counts when either part is nonzero.
struct Nonzero {
    uint8_t operator()(double x) const { return x != 0; }
    uint8_t operator()(uint8_t x) const { return x != 0; }
    uint8_t operator()(char32_t x) const { return x != 0; }
    uint8_t operator()(std::complex<double> x) const { return x.real() != 0 || x.imag() != 0; }
};
// Characters become their code points, so the blanks that fill a char diagonal turn into 32 and
// not 0.
struct Real {
    double operator()(double x) const { return x; }
    double operator()(uint8_t x) const { return x; }
    double operator()(char32_t x) const { return static_cast<double>(x); }
    // Needed so that converted compiles for every kind. Both callers deal with complex arrays
    // before converting, so no imaginary part is dropped here.
    double operator()(std::complex<double> x) const { return x.real(); }
};

qv::Result<LogicalArray, RuntimeError> diag_output_logical(const Value& v) {
    auto [data, shape] = converted<uint8_t>(v, Nonzero{});
    return built(marvex_builtins::make_logical_array(std::move(data), std::move(shape)));
}
qv::Result<Tensor, RuntimeError> diag_output_double(const Value& v) {
    // A Tensor is returned whole, with whatever dtype it has; diag_output_numeric_class changes
    // the dtype when a prototype asks for it.
    if (v.is<Tensor>()) return v.as<Tensor>();
    // The kind decides, not the values: a complex array is refused even if its imaginary parts are
    // all 0.
    if (v.is<ComplexTensor>()) return qv::fail(invalid("diag: cannot convert complex output to 'double'"));
    auto [data, shape] = converted<double>(v, Real{});
    return built(marvex_builtins::make_tensor(std::move(data), std::move(shape)));
}
qv::Result<ComplexTensor, RuntimeError> diag_output_complex(const Value& v) {
    if (v.is<ComplexTensor>()) return v.as<ComplexTensor>();
    // The lambda is generic because converted calls it with each element type; real values get an
    // imaginary part of 0.
    auto [data, shape] =
        converted<std::complex<double>>(v, [](auto x) { return std::complex<double>(Real{}(x), 0.0); });
    return built(marvex_builtins::make_complex_tensor(std::move(data), std::move(shape)));
}

// Values stay stored as doubles whatever the dtype, so narrowing means rounding each one to what
// the class can hold. For F64 no branch applies and only the dtype changes.
qv::Result<Tensor, RuntimeError> diag_output_numeric_class(Tensor t, NumericDType dtype) {
    if (t.dtype == dtype) return t;
    std::vector<double> data = std::move(t.data).take();
    // Rounds halves away from zero and then saturates: for 255, 300 becomes 255, -2 becomes 0 and
    // 2.5 becomes 3. NaN is passed through.
    const auto clamp_round = [](double x, double hi) { return std::isnan(x) ? x : std::clamp(std::round(x), 0.0, hi); };
    for (double& x : data) {
        // The round trip through float drops the extra digits: 1.1 becomes 1.100000023841858.
        if (dtype == NumericDType::F32) x = static_cast<double>(static_cast<float>(x));
        if (dtype == NumericDType::U8) x = clamp_round(x, 255.0);
        if (dtype == NumericDType::U16) x = clamp_round(x, 65535.0);
    }
    return built(marvex_builtins::make_tensor_with_dtype(std::move(data), std::move(t.shape), dtype));
}

// Converts on the host first and then uploads, so the device receives values already in the
// prototype's class.
BuiltinResult device_output(const Value& b, const GpuTensorHandle& p) {
    // The provider of the prototype's own device is preferred; the current one is a fallback for a
    // device without one.
    marvex_builtins::AccelProvider* provider = marvex_builtins::accel_provider_for_device(p.device_id);
    if (!provider) provider = marvex_builtins::current_accel_provider();
    if (!provider) return qv::fail(invalid("diag: no acceleration provider registered for 'like' gpuArray prototype"));
    // A logical prototype accepts complex input, because the nonzero test is defined for it; a
    // numeric one would have to drop the imaginary part, so it refuses.
    const bool logical = marvex_builtins::handle_is_logical(p);
    if (!logical && b.is<ComplexTensor>())
        return qv::fail(invalid("diag: complex outputs are not supported for gpuArray 'like' prototypes"));
    // A precision recorded on the prototype wins over the provider's default.
    const marvex_builtins::ProviderPrecision precision =
        marvex_builtins::handle_precision(p).value_or(provider->precision());
    // The logical mark takes priority over precision: the values become 0 or 1 and are not rounded
    // to a numeric class.
    Tensor host =
        logical ? Tensor::from_logical(QV_TRY(diag_output_logical(b)))
                : QV_TRY(diag_output_numeric_class(
                      QV_TRY(diag_output_double(b)),
                      precision == marvex_builtins::ProviderPrecision::F32 ? NumericDType::F32 : NumericDType::F64));
    // The upload gets a view of host's buffer and shape, so host must outlive the call.
    auto up = provider->upload({{host.data.data(), host.data.size()}, host.shape});
    if (!up) return qv::fail(invalid("diag: " + up.error().message));
    // The marks belong to the new handle and can be set only once the upload has returned it.
    marvex_builtins::set_handle_precision(*up, precision);
    marvex_builtins::set_handle_logical(*up, logical);
    return Value(std::move(up).value());
}

}  // namespace

BuiltinResult diag_output(Value b, const DiagOptions& o) {
    switch (o.output) {
        case OutputClass::Default: return b;
        case OutputClass::Logical: return Value(QV_TRY(diag_output_logical(b)));
        case OutputClass::Double: return Value(QV_TRY(diag_output_double(b)));
        case OutputClass::Like: break;
    }
    // Tested before gathering, since a gathered prototype would no longer show which device the
    // result belongs on.
    if (const auto* h = o.prototype.get_if<GpuTensorHandle>()) return device_output(b, *h);
    const Value p = QV_TRY(gather_if_needed(o.prototype));
    switch (p.kind()) {
        // Scalar prototypes give plain double whatever their integer class: with uint8(1), 300 and
        // 2.5 stay as they are. Text prototypes do the same.
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return Value(QV_TRY(diag_output_double(b)));
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return Value(QV_TRY(diag_output_logical(b)));
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return Value(QV_TRY(diag_output_complex(b)));
        // An array prototype does pass on its dtype, so uint8([0]) turns 300 into 255.
        case Value::Kind::Tensor:
            return Value(QV_TRY(diag_output_numeric_class(QV_TRY(diag_output_double(b)), p.as<Tensor>().dtype)));
        default:
            return qv::fail(invalid("diag: unsupported 'like' prototype " + p.fmt_debug() +
                                    "; expected numeric, logical, complex, or gpuArray"));
    }
}

}  // namespace marvex_runtime::builtins::array::shape::diag
