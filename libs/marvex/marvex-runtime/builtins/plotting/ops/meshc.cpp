// meshc: a wireframe mesh with the contour lines of its grid laid flat under it.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_composite.hpp"

namespace marvex_runtime::builtins::plotting::ops::meshc {

namespace {

constexpr std::string_view kName = "meshc";

// X is matched against the columns of Z and Y against its rows. For a Z of 2 rows and 3 columns,
// vector inputs would therefore be 3 X values and 2 Y values.
constexpr ParamDoc kX{.name = "X", .description = "X axis vector/meshgrid matrix matching Z columns.",
                     .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y axis vector/meshgrid matrix matching Z rows.",
                     .kind = ParamKind::Array};
constexpr ParamDoc kZ{.name = "Z", .description = "Surface height grid.", .kind = ParamKind::Array};
constexpr ParamDoc kProps{.name = "props", .description = "Name/value surface style options.", .kind = ParamKind::Any,
                          .repeating = true};
// Z comes first when it stands alone but third when axes are given, so each form needs its own
// array and not just a shorter slice of the longest one.
constexpr ParamDoc kIn1[] = {kZ};
constexpr ParamDoc kIn2[] = {kX, kY, kZ};
constexpr ParamDoc kIn3[] = {kZ, kProps};
constexpr ParamDoc kIn4[] = {kX, kY, kZ, kProps};
// A single handle is documented, that of the mesh surface; the contour overlay gets no output of
// its own.
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered mesh surface (with contour overlay).", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = meshc(Z)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = meshc(X, Y, Z)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = meshc(Z, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = meshc(X, Y, Z, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
};
// Contour construction shares the internal row with the surface, so the identifier does not tell
// which of the two steps failed.
constexpr ErrorRow kRows[] = {
    {"MX.MESHC.INVALID_ARGUMENT", "Surface/grid/axis inputs or style name/value arguments are invalid.",
     "meshc: invalid argument", "Marvex:meshc:InvalidArgument"},
    {"MX.MESHC.INTERNAL", "Internal surface/contour construction or render preparation fails unexpectedly.",
     "meshc: internal operation failed", "Marvex:meshc:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// Mesh and contour are both left to meshc_body, which consumes args; the one handle it yields
// becomes the result.
BuiltinResult meshc_builtin(BuiltinArgs args) { return Value(QV_TRY(meshc_body(std::move(args)))); }

// No GPU or fusion entry is given, so those members keep their defaults. The signature is stored
// by address and must stay a namespace-scope constant.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Render a MATLAB-compatible mesh with contour overlay.",
    .category = "plotting",
    .keywords = "meshc,plotting,mesh,contour",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = meshc_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::meshc
