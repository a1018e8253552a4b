// clc: asks whatever shows the console to clear it, with a clear-screen entry in the capture.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::builtins::io::clc {

namespace {

// Registers a builtin that accepts no arguments, records a single console entry and returns an
// empty matrix. It erases nothing itself: the entry goes through the same recording call as other
// console output, with its own stream kind and no text.
constexpr std::string_view kName = "clc";

constexpr ParamDoc kOutputs[] = {
    {.name = "ans", .description = "Empty matrix placeholder returned by sink invocation.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {{.form = "clc()", .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {.code = "MX.CLC.ARG_COUNT",
     .condition = "One or more input arguments are passed to clc.",
     .message = "clc: expected no input arguments"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// Indexes kRows, so the enumerators must stay in the order of the rows.
enum Row : size_t { kArgCount };

BuiltinResult clc_builtin(BuiltinArgs args) {
    // Checked before recording, so a call with arguments fails without leaving a clear-screen
    // entry.
    if (!args.empty()) return qv::fail(kErrors.row(kArgCount));
    record_console_output(ConsoleStream::ClearScreen, std::string());
    return empty_matrix_value();
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Clear the visible command window or console display hosts.",
    .category = "io",
    .keywords = "clc,console,clear screen",
    .param_types = {Type::Any{}},
    .implementation = clc_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::clc
