// trace: the sum of the main diagonal, from +0.0 in increasing index (rectangular matrices too).
#include <algorithm>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/vector_kernels.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::trace {

namespace {

namespace la = common::linalg;

// Also the name under which gather and conversion failures of this builtin are raised, since
// device_trace and trace_builtin pass it on.
constexpr std::string_view kName = "trace";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input matrix-like value."}};
constexpr ParamDoc kOutputs[] = {{.name = "t", .description = "Diagonal-sum trace result.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "t = trace(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.TRACE.INVALID_INPUT", "Input is unsupported or not matrix-shaped.", "trace: input must be 2-D",
     "Marvex:trace:InvalidInput"},
    {"MX.TRACE.INTERNAL", "Runtime cannot materialize or transport trace results.", "trace: internal runtime failure",
     "Marvex:trace:Internal"},
};
// The enumerators are positions in kRows, so a row inserted or moved there needs the same change
// here; otherwise errors go out under the wrong identifier.
enum Row { kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// These are the hooks device_trace calls, in that order. A hook added or dropped there belongs in
// this list too.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.name = "diag_extract"},
    {.kind = marvex_builtins::ProviderHookKind::Reduction, .name = "reduce_sum"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 256, .reduction_size_u32 = 256},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses provider diagonal extraction followed by a sum reduction when available; otherwise gathers once, "
             "computes on the host, and uploads a 1×1 scalar back to the device.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Trace is treated as a scalar reduction boundary; fusion wrappers stop at trace so producers/consumers "
             "can fuse independently.",
    .marks = {true, false},
};

// Trailing dimensions of 1 are accepted: {3, 3, 1} passes, while {2, 2, 2} fails at k = 2. Shapes
// with fewer than two entries pass as well, and rows_of and cols_of fill in what they lack.
qv::Status<RuntimeError> trace_require_2d(const Shape& shape) {
    for (size_t k = 2; k < shape.size(); ++k) {
        if (shape[k] != 1) return qv::fail(kErrors.row(kInvalidInput));
    }
    return qv::Ok{};
}

// A missing dimension counts as 1, so {} reads as 1-by-1 and {5} as 5-by-1.
uint64_t rows_of(const Shape& s) { return s.empty() ? 1 : s[0]; }
uint64_t cols_of(const Shape& s) { return s.size() < 2 ? 1 : s[1]; }

double trace_real_diagonal_sum(const Tensor& t) {
    // Storage is column-major, so diagonal element i lies at i + i * rows, a stride of rows + 1.
    // For a 2-by-3 matrix count is 2 and the stride 3, which reads offsets 0 and 3.
    const uint64_t rows = rows_of(t.shape), count = std::min(rows, cols_of(t.shape));
    return la::strided_sum(t.data.data(), count, rows + 1);
}

// With a provider the sum goes to the device as a 1-by-1 array (the number when the upload fails).
Value trace_scalar_result(double x) {
    if (marvex_builtins::current_accel_provider()) {
        if (auto h = la::upload_result(make_tensor({x}, {1, 1}).value())) return Value(*h);
    }
    return Value(x);
}

// The shape in the handle is checked first, so a bad rank is refused before any device work. Then
// the provider hooks are tried, and if either one fails the whole array is gathered and summed on
// the host.
BuiltinResult device_trace(const GpuTensorHandle& h) {
    QV_CHECK(trace_require_2d(h.shape));
    // An empty diagonal, as in a 0-by-3 array, is answered with 0 without running a hook or a
    // gather.
    if (std::min(rows_of(h.shape), cols_of(h.shape)) == 0) return trace_scalar_result(0.0);
    if (marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider()) {
        if (auto diagonal = provider->diag_extract(h, 0)) {
            // The extracted diagonal is a temporary buffer owned by this function. It is freed
            // before the sum is looked at, so it is released whether or not the reduction
            // succeeded.
            auto sum = provider->reduce_sum(*diagonal);
            (void)provider->free(*diagonal);
            if (sum) return Value(std::move(sum).value());
        }
    }
    // The fallback gathers the original handle, not the diagonal, which may already be freed by
    // now.
    const Tensor t = QV_TRY(la::gather_handle(kName, h, la::Pending::PassThrough));
    return trace_scalar_result(trace_real_diagonal_sum(t));
}

// Character arrays are stored row by row: diagonal element i is at i * (columns + 1).
double char_diagonal_sum(const CharArray& c) {
    double s = 0.0;
    const uint64_t count = std::min(c.rows, c.cols);
    for (uint64_t i = 0; i < count; ++i) {
        // For ['ab'; 'cd'] the positions are 0 and 3, so the codes 97 and 100 add up to 197. The
        // test below leaves out positions beyond the stored data.
        const uint64_t at = i * (c.cols + 1);
        if (at < c.data.size()) s = s + static_cast<double>(c.data[at]);
    }
    return s;
}

BuiltinResult trace_builtin(BuiltinArgs args) {
    // The count has to be checked before args[0] is touched.
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    Value& a = args[0];
    switch (a.kind()) {
        // A complex scalar is its own trace.
        case Value::Kind::Complex: return a;
        case Value::Kind::CharArray: return Value(char_diagonal_sum(a.as<CharArray>()));
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = a.as<ComplexTensor>();
            QV_CHECK(trace_require_2d(t.shape));
            return Value(la::strided_sum(t.data.data(), std::min(t.rows, t.cols), t.rows + 1));
        }
        case Value::Kind::GpuTensor: return device_trace(a.as<GpuTensorHandle>());
        default: {
            // Conversion moves the value out of the argument, so a must not be read afterwards.
            // Its failure is reported with the message of the conversion but the invalid-input
            // identifier of trace. The rank can be checked only after this, when there is a shape.
            auto t = common::tensor::value_into_tensor(kName, std::move(a));
            if (!t) return qv::fail(kErrors.message(t.error(), kRows[kInvalidInput].identifier));
            QV_CHECK(trace_require_2d(t->shape));
            return Value(trace_real_diagonal_sum(*t));
        }
    }
}

// The signature and both specs are passed by address, so they must stay namespace-scope objects.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Sum main-diagonal elements of matrix and matrix-like inputs.",
    .category = "math/linalg/ops",
    .keywords = "trace,matrix trace,diagonal sum,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = la::trace_result_type,
    .implementation = trace_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::ops::trace
