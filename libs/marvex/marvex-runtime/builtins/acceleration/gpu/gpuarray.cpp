// gpuArray: uploads a host value to the acceleration provider, or recasts a device value, with
// optional size arguments, class words and a 'like' prototype; records the precision and logical
// marks of every new buffer.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/acceleration/gpu/gpuarray_support.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::gpuarray {

namespace {

using marvex_builtins::AccelProvider;
using marvex_builtins::ProviderPrecision;
using namespace gpuarray_support;

constexpr std::string_view kName = "gpuArray";

constexpr ParamDoc kOut[] = {
    {.name = "G", .description = "GPU-resident handle containing uploaded/converted data."}};
constexpr ParamDoc kX[] = {{.name = "X", .description = "Input value to upload or recast on GPU."}};
constexpr ParamDoc kXDims[] = {
    {.name = "X", .description = "Input value to upload or recast on GPU."},
    {.name = "dim",
     .description = "Reshape dimensions (scalar dims or a single size vector tensor).",
     .kind = ParamKind::Dims,
     .repeating = true},
};
constexpr ParamDoc kXClass[] = {
    {.name = "X", .description = "Input value to upload or recast on GPU."},
    {.default_value = "double",
     .name = "dtype",
     .description = "Class tag such as `single`, `int32`, `uint8`, `logical`, or `double`.",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kXLike[] = {
    {.name = "X", .description = "Input value to upload or recast on GPU."},
    {.name = "like", .description = "Literal keyword `\"like\"`.", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Prototype value whose class drives output conversion.",
     .kind = ParamKind::Prototype},
};
constexpr ParamDoc kXDimsOptions[] = {
    {.name = "X", .description = "Input value to upload or recast on GPU."},
    {.name = "dim",
     .description = "Reshape dimensions (scalar dims or a single size vector tensor).",
     .kind = ParamKind::Dims,
     .repeating = true},
    {.name = "option",
     .description = "Class tags and/or `\"like\", prototype` qualifiers.",
     .kind = ParamKind::OptionName,
     .repeating = true},
};
// These forms only describe the calls; the arguments are read by read_sizes and read_options,
// which take class words and 'like' in either order.
constexpr SignatureForm kForms[] = {
    {.form = "G = gpuArray(X)", .inputs = kX, .outputs = kOut},
    {.form = "G = gpuArray(X, dim, ...)", .inputs = kXDims, .outputs = kOut},
    {.form = "G = gpuArray(X, dtype)", .inputs = kXClass, .outputs = kOut},
    {.form = "G = gpuArray(X, \"like\", prototype)", .inputs = kXLike, .outputs = kOut},
    {.form = "G = gpuArray(X, dim, ..., option, ...)", .inputs = kXDimsOptions, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "upload"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "upload"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Invokes the provider `upload` hook, reuploading gpuArray inputs when dtype conversion is requested. "
             "Handles class strings, size vectors, and `'like'` prototypes.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a residency boundary; fusion graphs never cross explicit host\xE2\x86\x94" "device transfers.",
};

// Class codes: double, single, logical, then the integer classes in IntClass order.
std::string sizes_text(const Sizes& s) { return marvex_builtins::debug_shape(s); }

// An empty list gives 1 and a zero extent gives 0.
uint64_t product(std::span<const uint64_t> dims) {
    uint64_t n = 1;
    for (uint64_t d : dims) n *= d;
    return n;
}

// The count check of a reshape, made before any transfer.
qv::Status<RuntimeError> check_reshape(const Options& o, std::span<const uint64_t> shape) {
    // Without sizes there is nothing to check, and an empty size vector counts as no sizes. An
    // empty shape also passes, since its product would be 1 whatever the buffer holds. Six
    // elements pass with sizes 2, 3 and fail with size 4.
    if (o.sizes.empty() || shape.empty() || product(shape) == product(o.sizes)) return qv::Ok{};
    return qv::fail(error(kReshape, "gpuArray: cannot reshape gpuArray of " + std::to_string(product(shape)) +
                                        " elements into size " + sizes_text(o.sizes)));
}

// The logical mark is looked at before the precision, and a handle with no recorded precision
// counts as double. An integer class is never returned, so a request for one makes recast convert
// into a new buffer each time.
TargetClass class_of_handle(const GpuTensorHandle& h) {
    if (marvex_builtins::handle_is_logical(h)) return {Target::Logical};
    if (marvex_builtins::handle_precision(h) == ProviderPrecision::F32) return {Target::Single};
    return {};
}

// Converts and uploads a host tensor into a new buffer with its marks.
BuiltinResult upload(AccelProvider& p, Tensor t, TargetClass c, const Options& o,
                     std::optional<ProviderPrecision> input_precision) {
    std::vector<double> data = std::move(t.data).take();
    // Conversion and count check both come before the provider is called, so a failure in either
    // leaves no new buffer. When both would fail, the conversion error is the one reported.
    QV_CHECK(convert(data, c));
    QV_CHECK(check_reshape(o, t.shape));
    // The buffer is uploaded under the tensor's own shape; requested sizes change only the handle.
    // Six numbers with sizes 2, 3 go up as 1-by-6 and come back as a 2-by-3 handle over the same
    // element order.
    auto h = p.upload({data, t.shape});
    if (!h) return qv::fail(error(kProviderIo, "gpuArray: " + h.error().message));
    GpuTensorHandle handle = std::move(h).value();
    if (!o.sizes.empty()) handle.shape = o.sizes;
    // Logical and integer results keep the precision of a device input, or take the provider's for
    // a host input. The two lines below override that: single records F32 whatever the provider
    // uses, and double goes back to the provider's precision, so a single input recast to double
    // does not stay marked single.
    ProviderPrecision precision = input_precision.value_or(p.precision());
    if (c.kind == Target::Single) precision = ProviderPrecision::F32;
    if (c.kind == Target::Double) precision = p.precision();
    marvex_builtins::set_handle_precision(handle, precision);
    // The mark is written for false as well as true, so a logical input recast to double ends up
    // explicitly not logical.
    marvex_builtins::set_handle_logical(handle, c.kind == Target::Logical);
    return Value(std::move(handle));
}

// A device input: the same handle when the class stays, else a converted copy in a new buffer.
// The input's buffer is never released: other values may still hold it.
BuiltinResult recast(const GpuTensorHandle& g, std::optional<TargetClass> requested, const Options& o) {
    // This path needs no provider and moves no data. The returned handle names the same buffer as
    // the input, so a reshape here gives a second view of the same numbers.
    if (!requested || *requested == class_of_handle(g)) {
        QV_CHECK(check_reshape(o, g.shape));
        GpuTensorHandle same = g;
        if (!o.sizes.empty()) same.shape = o.sizes;
        return Value(std::move(same));
    }
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return qv::fail(error(kNoProvider));
    // Checked before the download so that a wrong element count costs no transfer; upload checks
    // again on the gathered tensor.
    QV_CHECK(check_reshape(o, g.shape));
    auto host = common::gather_to_host(g);
    // The gather message is passed on as it stands, without the "gpuArray: " prefix that upload
    // puts before its provider errors.
    if (!host) return qv::fail(error(kProviderIo, host.error().message));
    // The input's recorded precision travels along because the host tensor does not carry it, and
    // upload needs it for logical and integer targets.
    return upload(*p, std::move(host).value(), *requested, o, marvex_builtins::handle_precision(g));
}

BuiltinResult gpuarray_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    Options o;
    // Sizes come first and options start where they stop. Both are read in full before a provider
    // is looked for, so a bad argument is reported even when none is registered.
    const size_t first_option = QV_TRY(read_sizes(args, o));
    QV_CHECK(read_options(args, first_option, o));
    std::optional<TargetClass> requested = o.cls;
    // A class word beats the prototype, which is then not examined at all: 'single', 'like', {} is
    // accepted although a cell prototype alone would fail.
    if (!requested && o.prototype) requested = QV_TRY(prototype_class(*o.prototype));
    const Value& x = args[0];
    // The request stays optional here, since for a device input no request means keeping the class
    // it has.
    if (auto* g = x.get_if<GpuTensorHandle>()) return recast(*g, requested, o);
    // Without a request, logical host values stay logical and everything else becomes double,
    // integers included: int8(-3) is stored as -3 with no integer class.
    TargetClass c = requested.value_or(x.is<bool>() || x.is<LogicalArray>() ? TargetClass{Target::Logical}
                                                                             : TargetClass{});
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return qv::fail(error(kNoProvider));
    // The host value is turned into a tensor only after the provider check, so an unsupported
    // input such as 1+2i reports the missing provider first.
    return upload(*p, QV_TRY(host_tensor(x)), c, o, std::nullopt);
}

// Scalars become 1-by-1 arrays because the result is a handle with a shape, and array types keep
// the shape known for them. The get_if results are dereferenced unchecked because the kind has
// just been matched.
Type gpuarray_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& t = args[0];
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num: return Type::Tensor{Type::scalar_shape()};
        case Type::Kind::Bool: return Type::Logical{Type::scalar_shape()};
        case Type::Kind::Logical: return Type::Logical{t.get_if<Type::Logical>()->shape};
        case Type::Kind::Tensor: return Type::Tensor{t.get_if<Type::Tensor>()->shape};
        case Type::Kind::Cell:
        case Type::Kind::Any: return Type::Any{};
        default: return Type::Tensor{};
    }
}

// The signature and spec pointers stay valid because they refer to constants of static lifetime in
// this file.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Move data to the GPU as gpuArray values.",
    .category = "acceleration/gpu",
    .keywords = "gpuArray,gpu,accelerate,upload,dtype,like",
    .example = "G = gpuArray([1 2 3], 'single');",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = gpuarray_type,
    .implementation = gpuarray_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::acceleration::gpu::gpuarray
