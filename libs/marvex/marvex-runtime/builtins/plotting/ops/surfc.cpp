// surfc: a shaded surface with the contour lines of its grid laid flat under it.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_composite.hpp"

namespace marvex_runtime::builtins::plotting::ops::surfc {

namespace {

constexpr std::string_view kName = "surfc";

constexpr ParamDoc kX{.name = "X", .description = "X axis vector/meshgrid matrix matching Z columns.",
                     .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y axis vector/meshgrid matrix matching Z rows.",
                     .kind = ParamKind::Array};
constexpr ParamDoc kZ{.name = "Z", .description = "Surface height grid.", .kind = ParamKind::Array};
// One repeating entry stands for the whole run of names and values.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value surface style options.", .kind = ParamKind::Any,
                          .repeating = true};
constexpr ParamDoc kIn1[] = {kZ};
constexpr ParamDoc kIn2[] = {kX, kY, kZ};
constexpr ParamDoc kIn3[] = {kZ, kProps};
constexpr ParamDoc kIn4[] = {kX, kY, kZ, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered surface plot (with contour overlay).", .kind = ParamKind::Number}};
// The forms refer to the arrays above, which therefore need static storage and must be declared
// first.
constexpr SignatureForm kForms[] = {
    {.form = "h = surfc(Z)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = surfc(X, Y, Z)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = surfc(Z, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = surfc(X, Y, Z, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
};
// Each row holds a code, the condition it stands for, the message and the identifier, in that
// order.
constexpr ErrorRow kRows[] = {
    {"MX.SURFC.INVALID_ARGUMENT", "Surface/grid/axis inputs or style name/value arguments are invalid.",
     "surfc: invalid argument", "Marvex:surfc:InvalidArgument"},
    {"MX.SURFC.INTERNAL", "Internal surface/contour construction or render preparation fails unexpectedly.",
     "surfc: internal operation failed", "Marvex:surfc:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The work happens in surfc_body. QV_TRY returns its error from here at once, so a Value is built
// only from a handle that was really created.
BuiltinResult surfc_builtin(BuiltinArgs args) { return Value(QV_TRY(surfc_body(std::move(args)))); }

// The constructor of this namespace-scope object registers the builtin during static
// initialisation, so nothing in this code has to call it. It gets the address of kSignature, which
// stays valid because that constant has static storage. The declared parameter type accepts
// anything, which leaves the checking of arguments to the implementation.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create composite surface plots with projected contour overlays.",
    .category = "plotting",
    .keywords = "surfc,plotting,surface,contour",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = surfc_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::surfc
