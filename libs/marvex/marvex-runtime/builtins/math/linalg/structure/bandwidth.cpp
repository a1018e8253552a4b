// bandwidth: how far the nonzero entries of a matrix reach below and above the diagonal.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/structure/structure.hpp"
#include "common/logging/log.hpp"

namespace marvex_runtime::builtins::math::linalg::structure::bandwidth {

namespace {

namespace la = common::linalg;

constexpr std::string_view kName = "bandwidth";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::linalg::structure::bandwidth";

constexpr ParamDoc kA{.name = "A", .description = "Input matrix."};
constexpr ParamDoc kIn1[] = {kA};
constexpr ParamDoc kIn2[] = {kA, {.name = "selector", .description = "Selector string: \"lower\" or \"upper\"."}};
constexpr ParamDoc kOut1[] = {{.name = "bw", .description = "Two-element row vector [lower upper] bandwidth."}};
constexpr ParamDoc kOut2[] = {{.name = "b", .description = "Selected lower or upper bandwidth scalar."}};
constexpr SignatureForm kForms[] = {
    {.form = "bw = bandwidth(A)", .inputs = kIn1, .outputs = kOut1},
    {.form = "b = bandwidth(A, selector)", .inputs = kIn2, .outputs = kOut2},
};
// Rows are picked by number through kErrors.row, and the shared structure helpers do the same with
// whichever table they are handed. Keep the argument, input, internal order the same as in the
// sibling builtins when adding a row.
constexpr ErrorRow kRows[] = {
    {"MX.BANDWIDTH.INVALID_ARGUMENT", "Selector argument is invalid or argument count exceeds supported forms.",
     "bandwidth: invalid argument", "Marvex:bandwidth:InvalidArgument"},
    {"MX.BANDWIDTH.INVALID_INPUT", "Input type/shape cannot be processed as a numeric or logical 2-D matrix.",
     "bandwidth: invalid input", "Marvex:bandwidth:InvalidInput"},
    {"MX.BANDWIDTH.INTERNAL", "Runtime fails while constructing intermediate tensors or values.",
     "bandwidth: internal runtime failure", "Marvex:bandwidth:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "bandwidth"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "structure_analysis"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Device providers compute the bandwidth on the device when available; runtimes gather to the host as a "
             "fallback when a provider lacks the hook.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Structure query that returns a small host tensor; fusion treats it as a metadata operation.",
};

// Both is the result of leaving the selector out, and it is the one case that returns a
// two-element tensor; Lower and Upper each return a scalar.
enum class Selector { Both, Lower, Upper };

// Receives the arguments after A. An empty list means Both, and more than one option is rejected
// before its text is read.
qv::Result<Selector, RuntimeError> selector_of(std::span<const Value> options) {
    if (options.empty()) return Selector::Both;
    if (options.size() > 1) return qv::fail(kErrors.row(kInvalidArgument, "too many input arguments"));
    auto text = value_to_scalar_string(options[0]);
    if (!text) return qv::fail(kErrors.row(kInvalidArgument, "selector must be a character vector or string scalar"));
    // Spaces are trimmed and only ASCII letters are folded, so " Upper " matches "upper". The
    // error for an unknown word quotes this folded form, not the caller's spelling.
    std::string word(trim_unicode_space(*text));
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (word == "lower") return Selector::Lower;
    if (word == "upper") return Selector::Upper;
    return qv::fail(kErrors.row(kInvalidArgument, "unrecognized selector '" + word + "'; expected 'lower' or 'upper'"));
}

// Turns the empty optional from matrix_dims into an INVALID_INPUT error. Shape {5} counts as 1x5
// and {3,4,1} as 3x4, while {3,4,2} fails.
qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> dims_of(const Shape& shape) {
    auto d = matrix_dims(shape);
    if (!d) return qv::fail(kErrors.row(kInvalidInput, "input must be a 2-D matrix"));
    return *d;
}

// Checks the shape on the handle first, so a device array that is not 2-D fails without a provider
// call or a transfer. After that it asks the provider, and only if there is none or it fails does
// it gather the data and scan it on the host.
qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> device_bandwidth(const GpuTensorHandle& h) {
    const auto [rows, cols] = QV_TRY(dims_of(h.shape));
    // An empty matrix has no entries to measure, so the answer is known here without touching the
    // device.
    if (rows == 0 || cols == 0) return std::pair<uint64_t, uint64_t>{0, 0};
    if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
        auto pair = p->bandwidth(h);
        if (pair) return std::pair<uint64_t, uint64_t>{pair->lower, pair->upper};
        // A provider error is not passed to the caller. It is logged at debug level and control
        // drops to the host path below.
        qv::log::debug(kTarget, "bandwidth: provider bandwidth fallback: {}", pair.error().message);
    }
    // A failed gather does end the call, as no other path is left. The scan uses the rows and cols
    // read from the handle, not the shape of the gathered tensor.
    const Tensor t = QV_TRY(common::gather_to_host(h));
    return host_bandwidth(StructureOperand(t), rows, cols);
}

BuiltinResult bandwidth_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    // The selector is parsed before A is looked at, so a bad selector is reported ahead of a bad
    // matrix and before any device work starts.
    const Selector s = QV_TRY(selector_of(std::span(args).subspan(1)));
    std::pair<uint64_t, uint64_t> bw;
    if (args[0].is<GpuTensorHandle>()) {
        bw = QV_TRY(device_bandwidth(args[0].as<GpuTensorHandle>()));
    } else {
        const StructureOperand m =
            QV_TRY(structure_operand(kErrors, args[0], "expected numeric or logical values"));
        // The reference points into m, which holds either a real or a complex tensor, so m has to
        // stay alive and unchanged while shape is in use.
        const Shape& shape =
            std::holds_alternative<Tensor>(m) ? std::get<Tensor>(m).shape : std::get<ComplexTensor>(m).shape;
        const auto [rows, cols] = QV_TRY(dims_of(shape));
        bw = host_bandwidth(m, rows, cols);
    }
    // Both widths have been computed by now and the selector merely picks one. For a 3x3 matrix
    // whose sole nonzero is at row 2, column 0 (counting from 0), bw is {2, 0}: "lower" gives 2,
    // "upper" gives 0, and no selector gives [2 0].
    if (s == Selector::Lower) return Value(static_cast<double>(bw.first));
    if (s == Selector::Upper) return Value(static_cast<double>(bw.second));
    auto t = make_tensor({static_cast<double>(bw.first), static_cast<double>(bw.second)}, {1, 2});
    if (!t) return qv::fail(kErrors.row(kInternal, t.error()));
    return Value(std::move(t).value());
}

// Built during static initialisation. The signature, GPU and fusion descriptions are handed over
// by address, so they must remain objects with static storage. bandwidth_result_type has to agree
// with the implementation: a scalar when a selector is given, otherwise a 1x2 tensor.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute matrix lower and upper bandwidth.",
    .category = "math/linalg/structure",
    .keywords = "bandwidth,lower bandwidth,upper bandwidth,structure,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = bandwidth_result_type,
    .implementation = bandwidth_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::structure::bandwidth
