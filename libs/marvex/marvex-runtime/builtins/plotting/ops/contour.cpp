// contour: the contour lines of a height grid, flat at z = 0, in the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_plots.hpp"

namespace marvex_runtime::builtins::plotting::ops::contour {

namespace {

constexpr std::string_view kName = "contour";

constexpr ParamDoc kZ{.name = "Z", .description = "Contour height grid.", .kind = ParamKind::Array};
constexpr ParamDoc kX{.name = "X", .description = "X axis vector/meshgrid matrix matching Z rows.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y axis vector/meshgrid matrix matching Z columns.", .kind = ParamKind::Array};
constexpr ParamDoc kN{.name = "N", .description = "Requested contour level count.", .kind = ParamKind::Number};
constexpr ParamDoc kV{.name = "V", .description = "Explicit contour level values.", .kind = ParamKind::Array};
// Shares the displayed name V with kV but covers both a level count and a level vector, for the
// forms in which options follow the level argument.
constexpr ParamDoc kVN{.name = "V", .description = "Contour level count/value vector.", .kind = ParamKind::Array};
// The one repeating entry stands for the whole name/value tail, however many pairs are given.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value contour options.", .kind = ParamKind::Any,
                          .repeating = true};
// One parameter list per call shape, in argument order. They are named constants so that the forms
// table below can refer to them, and a new shape needs both a list here and a row there.
constexpr ParamDoc kIn1[] = {kZ};
constexpr ParamDoc kIn2[] = {kZ, kN};
constexpr ParamDoc kIn3[] = {kZ, kV};
constexpr ParamDoc kIn4[] = {kZ, kProps};
constexpr ParamDoc kIn5[] = {kZ, kVN, kProps};
constexpr ParamDoc kIn6[] = {kX, kY, kZ};
constexpr ParamDoc kIn7[] = {kX, kY, kZ, kN};
constexpr ParamDoc kIn8[] = {kX, kY, kZ, kV};
// Serves the last two forms, which differ only in showing V or N before the options, because kVN
// describes either.
constexpr ParamDoc kIn9[] = {kX, kY, kZ, kVN, kProps};
constexpr ParamDoc kOutputs[] = {{.name = "h", .description = "Handle to contour line plot.", .kind = ParamKind::Number}};
// Without a leading X and Y, the first argument is Z. The text in form is what a reader sees,
// while inputs carries the parameter descriptions, so the two must be kept in the same order.
constexpr SignatureForm kForms[] = {
    {.form = "h = contour(Z)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = contour(Z, N)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = contour(Z, V)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = contour(Z, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = contour(Z, V, Name, Value, ...)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = contour(X, Y, Z)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = contour(X, Y, Z, N)", .inputs = kIn7, .outputs = kOutputs},
    {.form = "h = contour(X, Y, Z, V)", .inputs = kIn8, .outputs = kOutputs},
    {.form = "h = contour(X, Y, Z, V, Name, Value, ...)", .inputs = kIn9, .outputs = kOutputs},
    {.form = "h = contour(X, Y, Z, N, Name, Value, ...)", .inputs = kIn9, .outputs = kOutputs},
};
// Each row holds a code, the condition it describes, the message text and the identifier. The
// first row is for bad input, the second for failures while preparing the plot.
constexpr ErrorRow kRows[] = {
    {"MX.CONTOUR.INVALID_ARGUMENT", "Contour input arrays, level arguments, or name/value options are invalid.",
     "contour: invalid argument", "Marvex:contour:InvalidArgument"},
    {"MX.CONTOUR.INTERNAL", "Internal contour render preparation fails unexpectedly.",
     "contour: internal operation failed", "Marvex:contour:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Contour rendering terminates fusion graphs; gpuArray inputs may remain on device when shared plotting "
             "context is installed."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "contour performs I/O and stops fusion."};

// Adapts contour_body to the registered signature: its result is wrapped in a Value, and a failure
// is returned to the caller by QV_TRY before any Value is made.
BuiltinResult contour_builtin(BuiltinArgs args) { return Value(QV_TRY(contour_body(std::move(args)))); }

// Constructed during static initialization, so nothing in the code calls it by name. The
// signature, GPU and fusion tables are passed by address; being constexpr at namespace scope, they
// are initialized before this constructor runs and live until the program ends.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create contour line plots.",
    .category = "plotting",
    .keywords = "contour,plotting,isolines",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .implementation = contour_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::contour
