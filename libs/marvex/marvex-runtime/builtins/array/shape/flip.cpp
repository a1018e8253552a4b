// flip: reverses an array along a dimension, a list of dimensions or a direction word; by default
// along its first dimension whose extent is at least 2.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/flip_ops.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::flip {

namespace {

constexpr std::string_view kName = "flip";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input array/value to reverse.", .kind = ParamKind::Any}};
constexpr ParamDoc kADim[] = {
    {.name = "A", .description = "Input array/value to reverse.", .kind = ParamKind::Any},
    {.name = "dim_or_direction",
     .description = "Dimension index/vector or direction keyword ('horizontal', 'vertical', 'both').",
     .kind = ParamKind::Dims},
};
constexpr ParamDoc kOut[] = {
    {.name = "B", .description = "Input array with selected dimensions reversed.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "B = flip(A)", .inputs = kA, .outputs = kOut},
    {.form = "B = flip(A, dim_or_direction)", .inputs = kADim, .outputs = kOut},
};
// The messages here are used when an error is raised by row; errors raised with their own text
// take at most the identifier.
constexpr ErrorRow kRows[] = {
    {"MX.FLIP.TOO_MANY_INPUTS", "More than one optional argument is provided after A.",
     "flip: too many input arguments", "Marvex:flip:TooManyInputs"},
    {"MX.FLIP.INVALID_INPUT", "Input type, dimension argument, or direction token is invalid.",
     "flip: invalid input argument", "Marvex:flip:InvalidInput"},
    {"MX.FLIP.UNSUPPORTED_INPUT", "Input type is unsupported for flip.", "flip: unsupported input type",
     "Marvex:flip:UnsupportedInput"},
};
// These values index kRows, so both must keep the same order; a row inserted in only one of them
// would attach wrong messages and identifiers.
enum Row { kTooMany, kInvalid, kUnsupported };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "flip"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "flip"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may implement flip directly; the runtime falls back to gather→flip→upload when the hook is "
        "missing.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Flip is a data-reordering boundary; fusion planner treats it as a residency-preserving barrier.",
};

// Names no row, so the identifier is left to the default of kErrors; the cell case below passes
// one explicitly.
RuntimeError flip_error(std::string text) {
    return kErrors.message(std::move(text));
}

// Gives one-based dimensions. Words are compared exactly, so any change of case must happen before
// the call, and no match is reported as nullopt so that read_dims can name the word.
std::optional<std::vector<uint64_t>> direction_dims(std::string_view word) {
    if (word == "ud" || word == "updown" || word == "up-down" || word == "down-up" || word == "vertical")
        return std::vector<uint64_t>{1};
    if (word == "lr" || word == "leftright" || word == "left-right" || word == "right-left" || word == "horizontal" ||
        word == "righthoriz")
        return std::vector<uint64_t>{2};
    if (word == "both") return std::vector<uint64_t>{1, 2};
    return std::nullopt;
}

// Reads the values in storage order and keeps repeated dimensions; an empty tensor yields an empty
// list.
qv::Result<std::vector<uint64_t>, RuntimeError> dims_from_tensor(const Tensor& t) {
    int above_one = 0;
    // At most one extent may exceed 1: 1-by-3 and 1-by-1-by-4 pass, 2-by-2 does not.
    for (uint64_t e : t.shape) above_one += e > 1;
    if (above_one > 1) return qv::fail(flip_error("flip: dimension vector must be a row or column vector"));
    std::vector<uint64_t> dims;
    dims.reserve(t.data.size());
    for (double x : t.data) {
        if (!std::isfinite(x)) return qv::fail(flip_error("flip: dimension indices must be finite"));
        const double r = std::round(x);
        // The bound is the gap between 1 and the next double, so that neighbour still reads as 1
        // while 1.5 fails. From 2 upwards doubles lie further apart, so only exact integers pass.
        if (std::fabs(r - x) > 2.220446049250313e-16)
            return qv::fail(flip_error("flip: dimension indices must be integers"));
        if (r < 1) return qv::fail(flip_error("flip: dimension indices must be >= 1"));
        // Converting a double of 2^64 or more to uint64_t is undefined, so such values saturate.
        // Infinities, NaN and values below 1 were rejected above.
        dims.push_back(r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(r));
    }
    return dims;
}

qv::Result<std::vector<uint64_t>, RuntimeError> read_dims(const Value& d) {
    // Text is tried as a direction word first; the char and string array cases below are reached
    // only by values that don't yield a single word.
    if (auto word = common::keyword_from_value(d)) {
        if (auto dims = direction_dims(*word)) return *dims;
        return qv::fail(flip_error("flip: unknown direction '" + *word + "'"));
    }
    switch (d.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            auto k = common::parse_dimension_argument(d, kName);
            if (!k) return qv::fail(flip_error(k.error()));
            return std::vector<uint64_t>{*k};
        }
        case Value::Kind::Tensor: return dims_from_tensor(d.as<Tensor>());
        // True names dimension 1, while a false element becomes 0 and fails the >= 1 check.
        case Value::Kind::LogicalArray: return dims_from_tensor(Tensor::from_logical(d.as<LogicalArray>()));
        case Value::Kind::CharArray: return qv::fail(flip_error("flip: unknown direction string"));
        case Value::Kind::StringArray: return qv::fail(flip_error("flip: dimension vector must be numeric"));
        // A dimension list on the device is refused and not gathered.
        case Value::Kind::GpuTensor:
            return qv::fail(flip_error("flip: dimension argument must be specified on the host (numeric or string)"));
        default: return qv::fail(flip_error("flip: dimension vector must be numeric or a direction string"));
    }
}

// The first dimension whose extent is at least 2, else 1.
std::vector<uint64_t> default_dims(std::span<const uint64_t> extents) {
    for (size_t k = 0; k < extents.size(); ++k) {
        // Positions are zero-based and dimensions one-based: extents 1-by-3 stop at k = 1 and give
        // dimension 2.
        if (extents[k] >= 2) return {k + 1};
    }
    // Reached when no extent is 2 or more, as for a scalar or a 0-by-0 array.
    return {1};
}

// The span points either into a's own shape or into scratch, for kinds that hold no shape vector,
// so both must outlive its use.
std::span<const uint64_t> extents_of(const Value& a, Shape& scratch) {
    switch (a.kind()) {
        case Value::Kind::Tensor: return a.as<Tensor>().shape;
        case Value::Kind::ComplexTensor: return a.as<ComplexTensor>().shape;
        case Value::Kind::LogicalArray: return a.as<LogicalArray>().shape;
        case Value::Kind::StringArray: return a.as<StringArray>().shape;
        case Value::Kind::GpuTensor: return a.as<GpuTensorHandle>().shape;
        case Value::Kind::CharArray: scratch = {a.as<CharArray>().rows, a.as<CharArray>().cols}; return scratch;
        default: scratch = {1, 1}; return scratch;
    }
}

// Settles the dimensions first and then dispatches on the kind of A. A bad dimension argument is
// therefore reported even when A itself is unsupported.
BuiltinResult flip_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooMany));
    // A reference, because the cases below move the array out of it; its extents have to be read
    // before that.
    Value& a = args[0];
    std::vector<uint64_t> dims;
    if (args.size() == 2) {
        dims = QV_TRY(read_dims(args[1]));
    } else {
        // Only needs to last until default_dims returns, which hands back a vector of its own.
        Shape scratch;
        dims = default_dims(extents_of(a, scratch));
    }
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            // Scalars take the same path as arrays, as a tensor, and so share its handling of
            // dims.
            auto t = common::tensor::value_into_tensor(kName, std::move(a));
            if (!t) return qv::fail(flip_error(t.error()));
            return common::tensor::tensor_result_into_value(flip_tensor(kName, std::move(t).value(), dims));
        }
        case Value::Kind::Complex: {
            // A complex scalar is wrapped as a 1-by-1 array so that it can use the array routine.
            auto t = marvex_builtins::make_complex_tensor({a.as<std::complex<double>>()}, {1, 1});
            if (!t) return qv::fail(flip_error("flip: " + t.error()));
            return common::tensor::complex_tensor_into_value(flip_complex_tensor(kName, std::move(t).value(), dims));
        }
        case Value::Kind::Tensor:
            return common::tensor::tensor_result_into_value(flip_tensor(kName, a.take<Tensor>(), dims));
        case Value::Kind::ComplexTensor:
            return Value(QV_TRY(flip_complex_tensor(kName, a.take<ComplexTensor>(), dims)));
        case Value::Kind::LogicalArray:
            return Value(QV_TRY(flip_logical_array(kName, std::move(a.as<LogicalArray>()), dims)));
        case Value::Kind::StringArray:
            return Value(QV_TRY(flip_string_array(kName, a.take<StringArray>(), dims)));
        case Value::Kind::CharArray: return Value(QV_TRY(flip_char_array(kName, std::move(a.as<CharArray>()), dims)));
        // A single string has no elements to reorder and is returned whole, but its dimension
        // argument has already been checked.
        case Value::Kind::String: return std::move(a);
        case Value::Kind::GpuTensor: return flip_gpu_tensor(kName, std::move(a.as<GpuTensorHandle>()), dims);
        case Value::Kind::Cell:
            // Has its own text but shares the identifier of other unsupported kinds, so callers
            // matching on the identifier treat both alike.
            return qv::fail(kErrors.message("flip: cell arrays are not yet supported", kRows[kUnsupported].identifier));
        default: return qv::fail(kErrors.row(kUnsupported));
    }
}

// Constructed during static initialisation. It holds pointers to the tables above, which stay
// valid because they have static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Reverse element order along dimensions.",
    .category = "array/shape",
    .keywords = "flip,reverse,dimension,gpu,horizontal,vertical",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = flip_type,
    .implementation = flip_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::flip
