// contourf: bands between consecutive contour levels, with the level lines drawn over them.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_plots.hpp"

namespace marvex_runtime::builtins::plotting::ops::contourf {

namespace {

constexpr std::string_view kName = "contourf";

// These descriptions and the tables built from them sit at namespace scope because the signature,
// and through its address the registration, refer to them for the life of the program.
constexpr ParamDoc kZ{.name = "Z", .description = "Contour height grid.", .kind = ParamKind::Array};
constexpr ParamDoc kX{.name = "X", .description = "X axis vector/meshgrid matrix matching Z rows.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y axis vector/meshgrid matrix matching Z columns.", .kind = ParamKind::Array};
constexpr ParamDoc kV{.name = "V", .description = "Contour level count/value vector.", .kind = ParamKind::Array};
constexpr ParamDoc kProps{.name = "props", .description = "Name/value contour options.", .kind = ParamKind::Any,
                          .repeating = true};
// Each array lists the inputs of one call form in the order they are passed. Options may follow Z
// directly, without V; the parser then has to tell the two apart by whether the text is an option
// name.
constexpr ParamDoc kIn1[] = {kZ};
constexpr ParamDoc kIn2[] = {kZ, kV};
constexpr ParamDoc kIn3[] = {kZ, kProps};
constexpr ParamDoc kIn4[] = {kZ, kV, kProps};
constexpr ParamDoc kIn5[] = {kX, kY, kZ};
constexpr ParamDoc kIn6[] = {kX, kY, kZ, kV};
constexpr ParamDoc kIn7[] = {kX, kY, kZ, kV, kProps};
constexpr ParamDoc kOutputs[] = {{.name = "h", .description = "Handle to filled contour plot.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = contourf(Z)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = contourf(Z, V)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = contourf(Z, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = contourf(Z, V, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = contourf(X, Y, Z)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = contourf(X, Y, Z, V)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = contourf(X, Y, Z, V, Name, Value, ...)", .inputs = kIn7, .outputs = kOutputs},
};
// The message prefix and identifier of the first row are what callers see on bad input, and
// contour_plots_test compares both literally, so a change here has to be made there too.
constexpr ErrorRow kRows[] = {
    {"MX.CONTOURF.INVALID_ARGUMENT", "Contour input arrays, level arguments, or name/value options are invalid.",
     "contourf: invalid argument", "Marvex:contourf:InvalidArgument"},
    {"MX.CONTOURF.INTERNAL", "Internal filled-contour render preparation fails unexpectedly.",
     "contourf: internal operation failed", "Marvex:contourf:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// contourf_body does the work with the arguments moved into it. On success its result, the handle
// of the fill, becomes the return value; a failure is passed on in place of a handle.
BuiltinResult contourf_builtin(BuiltinArgs args) { return Value(QV_TRY(contourf_body(std::move(args)))); }

// Constructing this object at program start is what makes contourf callable by name; nothing else
// refers to it. The two Any parameter types do not limit the argument count, since the forms run
// from a single Z to X, Y, Z, V and options.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create filled contour plots.",
    .category = "plotting",
    .keywords = "contourf,plotting,filled,contour",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .implementation = contourf_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::contourf
