// nnz: counts the nonzero elements (NaN counts) of an array, over all of it or along a dimension.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::nnz {

namespace {

constexpr std::string_view kName = "nnz";

constexpr ParamDoc kDim{.name = "dim", .description = "Dimension selector.", .kind = ParamKind::Integer};
// Joins the shared parameter A with this builtin's own dim, so the wording for A stays common to
// the reductions that use docs::kA.
constexpr ParamDoc kInDim[] = {docs::kA, kDim};
constexpr ParamDoc kOutput[] = {
    {.name = "N", .description = "Count of nonzero elements.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "N = nnz(A)", .inputs = docs::kInA, .outputs = kOutput},
    {.form = "N = nnz(A, dim)", .inputs = kInDim, .outputs = kOutput},
};
// The order is fixed by the Row enum below, whose values select entries of this table. A row
// inserted or moved here needs the same change there, or errors carry the wrong identifier.
constexpr ErrorRow kRows[] = {
    {.code = "MX.NNZ.INVALID_ARGUMENT",
     .condition = "Dimension argument grammar is invalid.",
     .message = "nnz: invalid argument",
     .identifier = "Marvex:nnz:InvalidArgument"},
    {.code = "MX.NNZ.INVALID_INPUT",
     .condition = "Input type is unsupported for nnz.",
     .message = "nnz: invalid input",
     .identifier = "Marvex:nnz:InvalidInput"},
    {.code = "MX.NNZ.INTERNAL",
     .condition = "Reduction execution fails due to provider, conversion, or shape operations.",
     .message = "nnz: internal reduction failure",
     .identifier = "Marvex:nnz:Internal"},
};
// Positions in kRows: kInvalidArgument is entry 0, kInvalidInput 1 and kInternal 2.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Names of the two provider methods that nnz_device calls, with and without a dimension.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_nnz_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_nnz"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 512, .reduction_size_u32 = 256},
    .name = kName,
    .precisions = docs::kPrecisions,
    .hooks = kHooks,
    .notes = "Providers that implement reduce_nnz[_dim] keep counting on-device; the builtin downloads the "
             "MATLAB-compatible double result afterwards.",
    .marks = {0, 0, 0, 0, 2}};

// The emitter receives no precision: it writes the literals of single precision.
qv::Result<std::string, std::string> emit_nnz_fusion_kernel(std::span<const std::string> inputs) {
    // Guards inputs[0] against an empty span.
    if (inputs.empty()) return qv::fail(std::string());
    const std::string& x = inputs[0];
    // For the input v0 this gives "if (isNan(v0) || v0 != 0.0) { accumulator += 1.0; }". The
    // explicit isNan test makes NaN count without relying on how the shader compares NaN. Neither
    // isNan nor accumulator is defined in this text, so the surrounding kernel must supply both.
    return "if (isNan(" + x + ") || " + x + " != 0.0) { accumulator += 1.0; }";
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion reductions treat NaN values as nonzero, mirroring MATLAB `nnz` semantics.",
    .reduction = marvex_builtins::FusionTemplate{.precisions = docs::kPrecisions, .emitter = emit_nnz_fusion_kernel},
};

// Supplies the end of the "expected numeric, ..., got ..." message. Its one caller is the default
// branch of nnz_mask, so the kinds that can be counted do not get this far.
std::string value_kind_description(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return "integer scalar";
        case Value::Kind::Num: return "numeric scalar";
        case Value::Kind::Complex: return "complex scalar";
        case Value::Kind::Bool: return "logical scalar";
        case Value::Kind::LogicalArray: return "logical array";
        case Value::Kind::String: return "string scalar";
        case Value::Kind::StringArray: return "string array";
        case Value::Kind::CharArray: return "char array";
        case Value::Kind::Tensor: return "numeric tensor";
        case Value::Kind::ComplexTensor: return "complex tensor";
        case Value::Kind::Cell: return "cell array";
        case Value::Kind::Struct: return "struct";
        case Value::Kind::GpuTensor: return "GPU tensor";
        case Value::Kind::Object: return v.as<ObjectInstance>().class_name + " object";
        case Value::Kind::HandleObject: return "handle object (" + v.as<HandleRef>().class_name + ")";
        case Value::Kind::Listener: return "listener for " + v.as<Listener>().event_name;
        case Value::Kind::OutputList: return "output list";
        case Value::Kind::ClassRef: return "class reference";
        case Value::Kind::MException: return "exception";
        // Catches every kind without a case above. A new value kind needs its own case, or it will
        // be reported as a function handle.
        default: return "function handle";
    }
}

// Relies on IEEE comparison, where NaN != 0.0 is true and -0.0 != 0.0 is false. Compiler flags
// that assume there are no NaNs would break the rule.
bool counts(double x) { return x != 0.0; }  // NaN counts
// One nonzero or NaN part is enough: complex(0, NaN) counts and 0+0i does not.
bool counts(std::complex<double> z) { return counts(z.real()) || counts(z.imag()); }

// One 0/1 per element in column-major order, and the working shape; fails for kinds without a rule.
struct Mask {
    // Held as doubles so that the mask can become a tensor and be summed by host_fold.
    std::vector<double> bits;
    Shape shape;
};

// Keeps an ordinary shape as it is. When scalar_shaped accepts the shape, the element count
// decides: at most one element gives 1x1, and four elements give a 4x1 column.
Shape nnz_input_shape(std::span<const uint64_t> s, uint64_t n) {
    if (!scalar_shaped(s)) return Shape(s.begin(), s.end());
    return n <= 1 ? Shape{1, 1} : Shape{n, 1};
}

// The element type selects the counts overload, so real and complex tensors share this loop.
template <class Seq>
Mask mask_of(const Seq& data, const Shape& shape) {
    Mask m{std::vector<double>(data.size()), nnz_input_shape(shape, data.size())};
    for (size_t i = 0; i < data.size(); ++i) m.bits[i] = counts(data[i]) ? 1.0 : 0.0;
    return m;
}

// Reduces each supported kind to the same 0/1 mask, so that nnz_host needs only one summing path
// afterwards.
qv::Result<Mask, RuntimeError> nnz_mask(const Value& a) {
    const auto one = [](bool b) { return Mask{{b ? 1.0 : 0.0}, {1, 1}}; };
    switch (a.kind()) {
        case Value::Kind::Int: return one(a.as<IntValue>().to_i64() != 0);
        case Value::Kind::Num: return one(counts(a.as<double>()));
        case Value::Kind::Complex: return one(counts(a.as<std::complex<double>>()));
        case Value::Kind::Bool: return one(a.as<bool>());
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = a.as<LogicalArray>();
            Mask m{std::vector<double>(l.data.size()), nnz_input_shape(l.shape, l.data.size())};
            for (size_t i = 0; i < l.data.size(); ++i) m.bits[i] = l.data[i] ? 1.0 : 0.0;
            return m;
        }
        case Value::Kind::Tensor: return mask_of(a.as<Tensor>().data, a.as<Tensor>().shape);
        case Value::Kind::ComplexTensor: return mask_of(a.as<ComplexTensor>().data, a.as<ComplexTensor>().shape);
        case Value::Kind::CharArray: {  // stored row by row
            const CharArray& c = a.as<CharArray>();
            // Converts row order to the column order of the mask. In a 2x2 array the element at r
            // = 1, k = 0 is read from data[2] and written to bits[1]. Only the character with code
            // 0 is left out, so a space counts.
            Mask m{std::vector<double>(c.data.size()), Shape{c.rows, c.cols}};
            for (uint64_t r = 0; r < c.rows; ++r) {
                for (uint64_t k = 0; k < c.cols; ++k) m.bits[r + k * c.rows] = c.data[r * c.cols + k] != 0 ? 1.0 : 0.0;
            }
            return m;
        }
        // nnz_builtin gathers a device input before it calls nnz_host, so this branch reports a
        // caller that skipped that step.
        case Value::Kind::GpuTensor:
            return qv::fail(kErrors.row(kInternal, "GPU inputs are handled before host evaluation"));
        default:
            return qv::fail(kErrors.row(
                kInvalidInput, "expected numeric, logical, complex, or char array, got " + value_kind_description(a)));
    }
}

// `dim` 1-based; none: the whole count.
BuiltinResult nnz_host(const Value& a, std::optional<uint64_t> dim) {
    // The common case of a real tensor counted whole skips the mask and its allocation of one
    // double per element.
    if (!dim && a.is<Tensor>()) {  // one pass, no mask
        const Tensor& t = a.as<Tensor>();
        const double* x = t.data.data();
        const size_t len = t.data.size();
        const uint64_t n = common::simd::run_wide([&] {
            uint64_t c = 0;
            // Adds the bool directly instead of branching on it, which suits a vectorised loop.
            // The sum is an integer, so the order of additions cannot change it.
            for (size_t i = 0; i < len; ++i) c += counts(x[i]);
            return c;
        });
        return Value(static_cast<double>(n));
    }
    const Mask m = QV_TRY(nnz_mask(a));
    // Whole count for the remaining kinds, such as complex, logical and char arrays.
    if (!dim) {
        uint64_t n = 0;
        for (double b : m.bits) n += b != 0.0;
        return Value(static_cast<double>(n));
    }
    // Without this check *dim - 1 below would wrap around to a huge unsigned value.
    if (*dim == 0) return qv::fail(kErrors.row(kInvalidArgument, "dimension must be >= 1"));
    // A dimension past the rank leaves no axis to fold, so the mask itself is the answer: [1 2
    // NaN; 0 0 3] along 3 gives [1 1 1; 0 0 1].
    const std::vector<size_t> axes =
        *dim <= m.shape.size() ? std::vector<size_t>{*dim - 1} : std::vector<size_t>{};
    // Multiplies the extents that survive the reduction, to be sure the result size fits in 64
    // bits. An empty input can still ask for a huge result: 0 x 2^32 x 2^32 along dimension 1
    // holds nothing, yet its counts would need 2^64 slots.
    uint64_t slots = 1;
    for (size_t k = 0; k < m.shape.size() && !axes.empty(); ++k) {
        if (k != axes[0] && __builtin_mul_overflow(slots, m.shape[k], &slots)) {
            return qv::fail(kErrors.row(kInvalidArgument, "dimension too large"));
        }
    }
    auto mask = make_tensor(m.bits, m.shape);
    if (!mask) return qv::fail(kErrors.row(kInternal, mask.error()));
    // Summing zeros and ones along the axis is the count: the mask [1 1 1; 0 0 1] along 2 gives
    // [3; 1].
    return host_result(host_fold(*mask, axes, Fold::Sum, false));
}

// The provider's count downloaded and released; nothing when a hook is missing or fails.
qv::Result<std::optional<Value>, RuntimeError> nnz_device(const GpuTensorHandle& h, std::optional<uint64_t> dim) {
    // An empty optional means "not done here" and sends nnz_builtin to the host. Only a failure
    // after a successful hook is returned as an error.
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::optional<Value>();
    // Past the rank no hook is called. A 2x3 input with dim 3 has 2 >= 2 and is left to the host,
    // which returns the mask.
    if (dim && *dim - 1 >= h.shape.size()) return std::optional<Value>();
    // The provider takes 0-based dimensions, so the 1-based dim is lowered by one.
    auto counted = dim ? p->reduce_nnz_dim(h, *dim - 1) : p->reduce_nnz(h);
    if (!counted) return std::optional<Value>();
    // The count buffer is released before the download is checked, so it is given back on both
    // outcomes.
    auto host = p->download(*counted);
    (void)p->free(*counted);
    if (!host) return qv::fail(kErrors.row(kInternal, host.error().message));
    // A whole count is a single element; an empty download reads as 0.
    if (!dim) return std::optional<Value>(Value(host->data.empty() ? 0.0 : host->data[0]));
    auto t = make_tensor(std::move(host->data), std::move(host->shape));
    if (!t) return qv::fail(kErrors.row(kInternal, t.error()));
    return std::optional<Value>(host_result(std::move(*t)));
}

// Rewrites the errors of scalar_dimension by searching their text, so a change of wording there
// can change the messages here. "finite" is tried first and wins when a text also contains
// "integer". A text that matches no search passes through unchanged with its own prefix, which is
// how dimension 0 comes to report "nnz: invalid argument: nnz: dimension must be >= 1".
qv::Result<uint64_t, RuntimeError> read_dimension(const Value& v) {
    auto d = common::tensor::scalar_dimension(kName, v, false);
    if (!d) {
        const std::string& text = d.error();
        if (text.find("finite") != text.npos) return qv::fail(kErrors.row(kInvalidArgument, "dimension must be finite"));
        if (text.find("integer") != text.npos) {
            return qv::fail(kErrors.row(kInvalidArgument, "dimension must be an integer"));
        }
        if (text.find("non-negative") != text.npos) {
            return qv::fail(kErrors.row(kInvalidArgument, "dimension must be >= 1"));
        }
        return qv::fail(kErrors.row(kInvalidArgument, text));
    }
    // The result has two layers: an error for a bad number, and an empty optional for a value that
    // is no dimension at all, such as a string.
    if (!*d) return qv::fail(kErrors.row(kInvalidArgument, "dimension must be numeric, got " + v.fmt_debug()));
    return **d;
}

// The dimension is read before the input is examined, so a bad one fails before any provider hook
// runs or any data is gathered.
BuiltinResult nnz_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(no_input_error());
    if (args.size() > 2) return qv::fail(kErrors.row(kInvalidArgument, "too many input arguments"));
    std::optional<uint64_t> dim;
    if (args.size() == 2) dim = QV_TRY(read_dimension(args[1]));
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) {
        // A filled optional is the finished device count. Otherwise the handle is gathered and
        // counted on the host with the same dim.
        if (auto v = QV_TRY(nnz_device(*h, dim))) return std::move(*v);
        return nnz_host(Value(QV_TRY(common::gather_to_host(*h))), dim);
    }
    return nnz_host(args[0], dim);
}

// Constructing this object during static initialisation binds the name "nnz" to nnz_builtin. It
// receives pointers to the three specs, which therefore have to be static objects.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Count nonzero elements in arrays.",
    .category = "math/reduction",
    .keywords = "nnz,nonzero,count,sparsity,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = nnz_result_type,
    .implementation = nnz_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::nnz
