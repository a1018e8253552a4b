// pagefun: a matrix operator (mtimes) applied to every page of N-dimensional arrays, page dimensions
// broadcast; one provider request when every input is on the device, else mtimes by name per page.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/acceleration/gpu/page_batch.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::pagefun {

namespace {

using marvex_builtins::AccelProvider;
using namespace page_batch;

// Applies mtimes to each pair of pages of two inputs. pagefun_builtin checks the selector, moves
// the remaining arguments into a vector and offers them to device_path, which asks the provider
// for a single batched product. An empty optional from device_path means "not done here" and sends
// both values on to pagefun_host_path, while a shape failure found there ends the call. Both paths
// take their shape rules and error rows from page_batch.
constexpr std::string_view kName = "pagefun";
constexpr std::string_view kTarget = "marvex_runtime::builtins::acceleration::gpu::pagefun";

constexpr ParamDoc kOut[] = {{.name = "Y", .description = "Result of applying the operator page-by-page."}};
constexpr ParamDoc kAB[] = {
    {.name = "func", .description = "Operator/function handle (currently `@mtimes`)."},
    {.name = "A", .description = "First paged input array.", .kind = ParamKind::Array},
    {.name = "B", .description = "Second paged input array.", .kind = ParamKind::Array},
};
constexpr ParamDoc kMany[] = {
    {.name = "func", .description = "Operator/function handle."},
    {.name = "A1", .description = "First paged input array.", .kind = ParamKind::Array},
    {.name = "An", .description = "Additional paged input arrays.", .kind = ParamKind::Array, .repeating = true},
};
constexpr SignatureForm kForms[] = {
    {.form = "Y = pagefun(func, A, B)", .inputs = kAB, .outputs = kOut},
    {.form = "Y = pagefun(func, A1, An...)", .inputs = kMany, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "pagefun"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "pagefun"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "WebGPU provider accelerates batched @mtimes; runtimes gather to host when no provider hook is "
             "available.",
    .marks = {0, 0, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a fusion barrier because pagefun can invoke arbitrary MATLAB operators.",
};

// Reduces each accepted selector kind to its text and compares that with the one supported
// operator. Nothing but success is returned, because the operator needs no passing on. For example
// " @@MTimes " is trimmed to "@@MTimes", loses both @ signs and matches after lowering.
qv::Status<RuntimeError> resolve_selector(const Value& f) {
    std::string text;
    switch (f.kind()) {
        case Value::Kind::String: text = f.as<std::string>(); break;
        case Value::Kind::FunctionHandle: text = f.as<FunctionHandle>().name; break;
        case Value::Kind::ExternalFunctionHandle: text = f.as<ExternalFunctionHandle>().name; break;
        case Value::Kind::BoundFunctionHandle: text = f.as<BoundFunctionHandle>().name; break;
        // The size test comes before data[0] is read, so an empty string array fails here too.
        case Value::Kind::StringArray:
            if (f.as<StringArray>().data.size() != 1)
                return qv::fail(kErrors.row(kInvalidCallable, "function string array must contain exactly one element"));
            text = f.as<StringArray>().data[0];
            break;
        case Value::Kind::CharArray:
            // A char array with no rows is also refused, which guarantees that row 0 exists below.
            if (f.as<CharArray>().rows != 1)
                return qv::fail(
                    kErrors.row(kInvalidCallable, "function char array must be a single row character vector"));
            text = f.as<CharArray>().row_text(0);
            break;
        default:
            return qv::fail(kErrors.row(kInvalidCallable, "unsupported function handle type " +
                                                              std::string(value_kind_name(f.kind()))));
    }
    // Both views point into text, which must outlive them. Trimming comes before the @ signs are
    // dropped, so "@ mtimes" keeps its inner space and is refused. The error quotes the trimmed
    // text with its @ signs.
    const std::string_view trimmed = trim_unicode_space(text);
    std::string_view bare = trimmed;
    while (!bare.empty() && bare.front() == '@') bare.remove_prefix(1);
    if (ascii_lower(bare) == "mtimes") return qv::Ok{};
    return qv::fail(kErrors.row(kUnsupportedOperation, "unsupported function '" + std::string(trimmed) +
                                                           "'; currently only @mtimes is implemented"));
}

// The provider's batch; nothing when every input is not on the device or the provider declines.
qv::Result<std::optional<Value>, RuntimeError> device_path(const Value& a, const Value& b) {
    // Each pointer is null when that input is not a device handle; the provider is looked up only
    // when both are set.
    const auto* ha = a.get_if<GpuTensorHandle>();
    const auto* hb = b.get_if<GpuTensorHandle>();
    AccelProvider* p = ha && hb ? marvex_builtins::current_accel_provider() : nullptr;
    if (!p) return std::optional<Value>();
    // Normalized shapes have at least two entries, so the reads of index 0 and 1 below are in
    // bounds even for [] or [n].
    const Dims sa = normalize_matrix_shape(ha->shape), sb = normalize_matrix_shape(hb->shape);
    // Inner sizes are compared before page sizes, so a pair of device inputs wrong in both ways
    // gets the inner-size error.
    if (sa[1] != sb[0]) return qv::fail(inner_mismatch(sa, sb));
    const Dims pa = page_dims_of(sa), pb = page_dims_of(sb);
    // The result can have more page dimensions than either input: pages [5] against [1, 2] give
    // [5, 2].
    Dims pages = QV_TRY(broadcast_pages(pa, pb));
    marvex_builtins::PagefunRequest request{.inputs = {*ha, *hb}, .output_shape = {sa[0], sb[1]}};
    // Matrix extents come first, then the page extents. A 2x1x2 array times a 1x2 matrix gives [2,
    // 2] followed by [2], so [2, 2, 2].
    request.output_shape.insert(request.output_shape.end(), pages.begin(), pages.end());
    // Both page lists are brought to the rank of the broadcast result so that they line up by
    // position. This has to happen before pages is moved away on the next statement.
    request.input_page_dims = {padded(pa, pages.size()), padded(pb, pages.size())};
    request.page_dims = std::move(pages);
    // A provider error does not reach the caller. It is logged at debug level and turned into the
    // empty optional that selects the host path.
    auto h = p->pagefun(request);
    if (h) return std::optional<Value>(Value(std::move(h).value()));
    common::random_args::log_fallback(common::random_args::LogLevel::Debug, kTarget,
                                      {"pagefun: provider hook unavailable, falling back to host: ", h.error().message});
    return std::optional<Value>();
}

BuiltinResult pagefun_builtin(BuiltinArgs args) {
    // This failure is a plain runtime error, not one of pagefun's own rows, so it carries none of
    // their identifiers.
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    // The selector is judged before the inputs are counted: ('plus', 1) reports an unsupported
    // operation, not a wrong number of arrays.
    QV_CHECK(resolve_selector(args[0]));
    // The array arguments are moved out of args, so from here on they may be read only through
    // inputs.
    std::vector<Value> inputs(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
    if (inputs.size() != 2) return qv::fail(kErrors.row(kInvalidArity));
    // device_path takes the inputs by const reference and leaves them whole, which the host path
    // relies on when no device result comes back.
    if (auto device = QV_TRY(device_path(inputs[0], inputs[1]))) return std::move(*device);
    return pagefun_host_path(inputs);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Apply matrix operators page-by-page across higher-dimensional arrays.",
    .category = "acceleration/gpu",
    .keywords = "pagefun,gpuArray,mtimes,pages,batch",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = pagefun_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::acceleration::gpu::pagefun
