// cat: joins arrays along a dimension; the concatenation kind follows the inputs' classes, a
// trailing "like", prototype pair sets the output class or residency.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/cat.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/concat.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/lowercase_tokens.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::cat {

namespace {

constexpr std::string_view kName = "cat";

constexpr ParamDoc kInputs[] = {
    {.name = "dim", .description = "Concatenation dimension (1-based).", .kind = ParamKind::Dims},
    {.name = "A1", .description = "First input array.", .kind = ParamKind::Array},
    {.name = "A2", .description = "Second input array.", .kind = ParamKind::Array},
    {.name = "An", .description = "Additional input arrays.", .kind = ParamKind::Array, .repeating = true},
};
constexpr ParamDoc kLikeInputs[] = {
    {.name = "dim", .description = "Concatenation dimension (1-based).", .kind = ParamKind::Dims},
    {.name = "A1", .description = "First input array.", .kind = ParamKind::Array},
    {.name = "A2", .description = "Second input array.", .kind = ParamKind::Array},
    {.name = "An", .description = "Additional input arrays.", .kind = ParamKind::Array, .repeating = true},
    {.default_value = "\"like\"",
     .name = "name",
     .description = "Name-value key ('like').",
     .kind = ParamKind::OptionName},
    {.name = "prototype", .description = "Prototype that sets output class/device.", .kind = ParamKind::Prototype},
};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Concatenated output array.", .kind = ParamKind::Array}};
// The second form differs only in its trailing pair, which take_like removes before the arrays are
// counted by residency or sorted by class.
constexpr SignatureForm kForms[] = {
    {.form = "B = cat(dim, A1, A2, An...)", .inputs = kInputs, .outputs = kOut},
    {.form = "B = cat(dim, A1, A2, An..., \"like\", prototype)", .inputs = kLikeInputs, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.CAT.TOO_FEW_INPUTS", "Fewer than two input arrays are supplied after dim.",
     "cat: at least two input arrays are required", "Marvex:cat:TooFewInputs"},
    {"MX.CAT.INVALID_DIMENSION", "dim is non-numeric, non-integer, or less than one.",
     "cat: dimension must be numeric and >= 1", "Marvex:cat:InvalidDimension"},
    {"MX.CAT.MIXED_RESIDENCY", "gpuArray and host inputs are mixed in one cat call.",
     "cat: cannot mix gpuArray inputs with host arrays; convert them first", "Marvex:cat:MixedResidency"},
    {"MX.CAT.TYPE_MISMATCH", "Inputs are from incompatible classes for concatenation.",
     "cat: incompatible input classes for concatenation", "Marvex:cat:TypeMismatch"},
    {"MX.CAT.INVALID_LIKE", "The 'like' name-value form is malformed or uses an unsupported prototype.",
     "cat: invalid 'like' prototype", "Marvex:cat:InvalidLikePrototype"},
};
// The enumerators are positions in kRows, and their order has to match the first three rows. The
// type and prototype errors have no enumerator, as the code below writes more exact text for them.
enum Row { kTooFew, kInvalidDimension, kMixedResidency };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "cat"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "cat"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Falls back to gather + upload when providers lack a native concatenation kernel.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Concatenation is a sink and terminates fusion pipelines."};

// Raised errors carry the builtin's name and no identifier.
RuntimeError cat_error(std::string text) {
    return kErrors.message(std::move(text));
}

// Each kind leads to one joining function in cat_builtin. Device inputs have no kind here, since
// they go to device_cat before a kind is chosen.
enum class CatKind { Numeric, Logical, Complex, Char, String, Cell };
enum class LikeClass { Numeric, Logical, Complex };
// What a recognised prototype asks for: the class of the result, and whether it should end on the
// device. take_like sets device only for a GpuTensor prototype, always together with the Numeric
// class.
struct CatLike {
    LikeClass output;
    bool device;
};

// Gathers which classes occur in one pass, then decides by precedence; mixtures that cannot be
// joined are rejected along the way. The order of the inputs does not affect the kind.
qv::Result<CatKind, RuntimeError> select_cat_kind(std::span<const Value> inputs) {
    bool strings = false, chars = false, cells = false, complex = false, numeric = false, all_logical = true;
    for (const Value& v : inputs) {
        switch (v.kind()) {
            case Value::Kind::String:
            case Value::Kind::StringArray: strings = true; break;
            case Value::Kind::CharArray: chars = true; break;
            case Value::Kind::Cell: cells = true; break;
            case Value::Kind::Complex:
            // Complex sets both flags, so the tests below that reject numeric inputs beside
            // strings or cells catch complex ones too.
            case Value::Kind::ComplexTensor: complex = numeric = true; break;
            case Value::Kind::Int:
            case Value::Kind::Num:
            case Value::Kind::Tensor: numeric = true; break;
            case Value::Kind::Bool:
            // The continue skips the line that clears all_logical. Logical values still count as
            // numeric, so a logical beside a string or a cell is refused, and a logical beside a
            // double gives Numeric.
            case Value::Kind::LogicalArray: numeric = true; continue;
            case Value::Kind::GpuTensor: break;
            default: return qv::fail(cat_error("cat: unsupported input type for concatenation: " + v.fmt_debug()));
        }
        all_logical = false;
    }
    // Char arrays are missing from this test on purpose of the outcome: strings beside chars pass
    // and the result is String.
    if (strings && (cells || complex || numeric))
        return qv::fail(cat_error("cat: cannot mix string arrays with other classes"));
    if (strings) return CatKind::String;
    // Numeric inputs are not refused here, so chars joined with doubles or logicals reach the Char
    // kind below.
    if (chars && (cells || complex)) return qv::fail(cat_error("cat: cannot mix char arrays with other classes"));
    if (cells && (chars || numeric)) return qv::fail(cat_error("cat: cannot mix cell arrays with other classes"));
    if (cells) return CatKind::Cell;
    if (chars) return CatKind::Char;
    // Must precede the numeric results, as one complex input makes the whole result complex.
    if (complex) return CatKind::Complex;
    if (all_logical) return CatKind::Logical;
    return CatKind::Numeric;
}

// The trailing "like", prototype pair, removed from the inputs when it is recognised.
qv::Result<std::optional<CatLike>, RuntimeError> take_like(std::vector<Value>& inputs) {
    const size_t n = inputs.size();
    // Here inputs no longer holds dim, so the key sits second from the end. Without the key
    // nothing is removed and all the values are data.
    if (n < 3 || common::keyword_from_value(inputs[n - 2]) != "like") return std::optional<CatLike>();
    const Value& p = inputs.back();
    // A text or cell value after the word means that the word is itself data: cat(1, "a", "like",
    // "b") joins three strings.
    switch (p.kind()) {
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
        case Value::Kind::Cell: return std::optional<CatLike>();
        default: break;
    }
    // Two arrays must remain once the pair is gone. With only one array before the key, the pair
    // is left in the inputs and treated as data.
    if (n < 4) return std::optional<CatLike>();
    CatLike like;
    switch (p.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Tensor: like = {LikeClass::Numeric, false}; break;
        case Value::Kind::GpuTensor: like = {LikeClass::Numeric, true}; break;
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: like = {LikeClass::Logical, false}; break;
        case Value::Kind::Complex: like = {LikeClass::Complex, false}; break;
        default:
            return qv::fail(cat_error("cat: unsupported prototype for 'like' (" + p.fmt_debug() +
                                      "); provide a numeric or gpuArray prototype"));
    }
    // Drops the key and the prototype and leaves at least two arrays. p refers to the last
    // element, so it must not be used after this line.
    inputs.resize(n - 2);
    return std::optional<CatLike>(like);
}

// Combines the kind found from the inputs with the class of the prototype. A prototype can widen
// logical to numeric, or either of them to complex, but it never narrows: numeric inputs with a
// logical prototype are an error.
qv::Result<CatKind, RuntimeError> like_kind(CatKind kind, LikeClass like) {
    const bool textual = kind == CatKind::Char || kind == CatKind::String || kind == CatKind::Cell;
    switch (like) {
        case LikeClass::Numeric:
            if (kind != CatKind::Numeric && kind != CatKind::Logical)
                return qv::fail(cat_error("cat: 'like' prototype class does not match the input classes"));
            return CatKind::Numeric;
        case LikeClass::Logical:
            if (kind != CatKind::Logical)
                return qv::fail(cat_error("cat: 'like' logical prototypes require logical inputs"));
            return CatKind::Logical;
        case LikeClass::Complex:
            if (textual) return qv::fail(cat_error("cat: 'like' complex prototypes require numeric or complex inputs"));
            return CatKind::Complex;
    }
    return kind;
}

// Every input on the device: the provider's cat, else the downloaded inputs joined on the host.
BuiltinResult device_cat(uint64_t dim, std::span<const Value> inputs, std::optional<CatLike> like) {
    // Device inputs are joined as real numeric data, so a logical or complex prototype is refused
    // before the provider is asked.
    if (like && like->output != LikeClass::Numeric)
        return qv::fail(cat_error("cat: 'like' prototype class does not match gpuArray inputs"));
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    if (!provider) return qv::fail(cat_error("cat: no acceleration provider is registered"));
    // Only a device prototype keeps the result on the device; with a host prototype, or with none,
    // it is brought back to the host.
    const bool device = like && like->device;
    std::vector<GpuTensorHandle> handles;
    handles.reserve(inputs.size());
    // The caller has checked that each input is a device tensor, which this cast relies on.
    for (const Value& v : inputs) handles.push_back(v.as<GpuTensorHandle>());
    // The provider takes the 1-based dimension, while concat_nd below takes it counted from 0. A
    // failure here is not reported; it leads to the host path.
    if (auto joined = provider->cat(handles, dim)) {
        if (device) return Value(std::move(joined).value());
        return common::tensor::tensor_result_into_value(common::gather_to_host(*joined));
    }
    std::vector<Tensor> hosts;
    hosts.reserve(handles.size());
    for (const GpuTensorHandle& h : handles) hosts.push_back(QV_TRY(common::gather_to_host(h)));
    std::vector<ConcatPart<double>> parts;
    parts.reserve(hosts.size());
    // The parts hold pointers into the data of hosts, so hosts must stay alive and unchanged until
    // concat_nd has returned. That is why the downloads finish in a loop of their own first.
    for (const Tensor& t : hosts) parts.push_back({t.shape, {t.data.data(), t.data.size()}});
    Concatenated<double> out = QV_TRY(concat_nd<double>(dim - 1, parts));
    auto t = marvex_builtins::make_tensor(std::move(out.data), std::move(out.shape));
    if (!t) return qv::fail(cat_error("cat: " + t.error()));
    if (device) {
        // If the upload fails, control falls through and the joined tensor is returned as a host
        // value. The upload reads from t, so t may be moved out only afterwards.
        if (auto up = provider->upload({{t->data.data(), t->data.size()}, t->shape}))
            return Value(std::move(up).value());
    }
    return common::tensor::tensor_result_into_value(std::move(t).value());
}

// Reads the dimension, strips the prototype pair, settles whether the data is on the device or the
// host, and only then picks a kind. Each step relies on the ones before it.
BuiltinResult cat_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Counts the dimension and two arrays. Only the message of the row is used, so the error
    // carries no identifier.
    if (args.size() < 3) return qv::fail(cat_error(std::string(kRows[kTooFew].message)));
    const Value& d = args[0];
    if (!d.is<IntValue>() && !d.is<double>() && !d.is<GpuTensorHandle>())
        return qv::fail(cat_error("cat: dimension must be numeric, got " + d.fmt_debug()));
    auto read = common::tensor::scalar_dimension(kName, d, false);
    if (!read) return qv::fail(cat_error(read.error()));
    // Falls back to the first dimension when the reader yields no value. The host calls below pass
    // dim - 1, so dim must be at least 1: 0 would wrap around to the largest uint64_t.
    const uint64_t dim = read->value_or(1);
    // Moves the arrays out of args, so nothing after index 0 may be read from args past this line.
    std::vector<Value> inputs(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
    const std::optional<CatLike> like = QV_TRY(take_like(inputs));

    size_t on_device = 0;
    // Counted after take_like, so the prototype does not take part: two host arrays with a device
    // prototype are not a mixture, and they reach cat_numeric with its device flag set.
    for (const Value& v : inputs) on_device += v.is<GpuTensorHandle>();
    if (on_device > 0 && on_device < inputs.size())
        return qv::fail(cat_error(std::string(kRows[kMixedResidency].message)));
    if (on_device > 0) return device_cat(dim, inputs, like);

    CatKind kind = QV_TRY(select_cat_kind(inputs));
    // Can replace the kind, for example Logical by Numeric, and so changes which function joins
    // the inputs.
    if (like) kind = QV_TRY(like_kind(kind, like->output));
    switch (kind) {
        // The only host kind that receives the device flag, because a device prototype has the
        // Numeric class and like_kind turns that into CatKind::Numeric or an error.
        case CatKind::Numeric: return cat_numeric(dim - 1, std::move(inputs), like && like->device);
        case CatKind::Logical: return cat_logical(dim - 1, std::move(inputs));
        case CatKind::Complex: return cat_complex(dim - 1, std::move(inputs));
        case CatKind::Char: return cat_char(dim - 1, std::move(inputs));
        case CatKind::String: return cat_string(dim - 1, std::move(inputs));
        case CatKind::Cell: return cat_cell(dim - 1, std::move(inputs));
    }
    return qv::fail(cat_error("cat: unsupported input"));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Concatenate arrays along a chosen dimension.",
    .category = "array/shape",
    .keywords = "cat,concatenate,array,dimension,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = cat_result_type,
    .implementation = cat_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::cat
