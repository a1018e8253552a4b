// disp: writes the display lines of one value to the console capture.
#include "marvex/marvex-builtins/display_lines.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/datetime_values.hpp"
#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"
#include "marvex/marvex-runtime/console.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::io::disp {

namespace {

// Shared by the error table, both specs and the registration, so the name cannot differ between
// them.
constexpr std::string_view kName = "disp";

constexpr ParamDoc kInputs[] = {
    {.name = "X", .description = "Value to display in the Command Window.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "ans", .description = "Empty matrix placeholder returned by sink invocation.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {{.form = "disp(X)", .inputs = kInputs, .outputs = kOutputs}};
// Registration data; the messages raised are the ones below.
constexpr ErrorRow kRows[] = {
    {.code = "MX.DISP.ARG_CONFIG",
     .condition = "Too many input arguments are passed to disp.",
     .message = "disp: too many input arguments"},
    {.code = "MX.DISP.GATHER",
     .condition = "Input value cannot be gathered onto the host for rendering.",
     .message = "disp: failed to gather value for display"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "sink"},
    .name = kName,
    .notes = "Always formats on the CPU; GPU tensors are gathered via the active provider before display.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Side-effecting sink; excluded from fusion planning."};

// Datetime and duration objects: their date or duration texts, all elements at top level and a
// summary in a struct field; a failure or no text falls back to the object's display text.
std::optional<std::string> time_object_text(const Value& v, marvex_builtins::ObjectPlace place) {
    namespace time = common::time;
    const bool top = place == marvex_builtins::ObjectPlace::TopLevel;
    // A value that is not a datetime goes to the duration formatters without another test; for
    // other objects the fallback depends on those giving a failure or no text.
    auto text = time::is_datetime(v) ? (top ? time::format_datetime_for_display(v) : time::datetime_display_text(v))
                                     : (top ? time::format_duration_for_display(v) : time::duration_display_text(v));
    // Two layers are tested: the outer result may be a failure, and a successful one may still
    // hold no text. Past this line the double dereference is valid.
    if (!text || !*text) return std::nullopt;
    return std::move(**text);
}

// Checks the count, brings device data to the host, formats the whole value into one string and
// writes it in a single call. Each failure returns before the write, so a failed disp leaves no
// partial output.
BuiltinResult disp_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 1) return qv::fail(kErrors.message("disp: too many input arguments"));
    Value v = std::move(args[0]);
    // A device array inside a container counts too: a cell such as {1, gpuhandle([2 3], 0, 7)}
    // takes this branch.
    if (value_contains_gpu(v)) {
        auto gathered = gather_if_needed(v);
        // The gather's own text replaces the fixed message of the table, as in "disp: gather: no
        // acceleration provider registered".
        if (!gathered) return qv::fail(kErrors.message("disp: " + gathered.error().message));
        v = std::move(*gathered);
    }
    // The formatter calls back into time_object_text for the date and duration texts, passing the
    // place where the object stands.
    console_write(ConsoleStream::Stdout, marvex_builtins::format_value_text(v, time_object_text));
    return empty_matrix_value();
}

// Constructed during static initialisation. It takes the addresses of the signature and the two
// specs, which are constexpr objects with static storage, so the pointers stay valid for the whole
// run.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Display values without returning output.",
    .category = "io",
    .keywords = "disp,display,print,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = disp_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::disp
