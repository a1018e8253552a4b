// scatterplot: complex-baseband samples as a constellation diagram.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"

namespace marvex_runtime::builtins::plotting::ops::scatterplot {

namespace {

// The GPU spec, the fusion spec and the registration all take this constant. The form strings, the
// error rows and the notes spell the name out again as literals, so a rename has to touch those
// too.
constexpr std::string_view kName = "scatterplot";

constexpr ParamDoc kX{.name = "x",
                      .description = "Complex-baseband samples. Real inputs are plotted with zero imaginary part.",
                      .kind = ParamKind::Array};
// Same parameter as kX without the remark on real inputs. Only the one-argument form uses the long
// text, and the other four share this one.
constexpr ParamDoc kXShort{.name = "x", .description = "Complex-baseband samples.", .kind = ParamKind::Array};
constexpr ParamDoc kN{.name = "n", .description = "Positive decimation factor; every n-th sample is plotted.",
                      .kind = ParamKind::Number};
// Stands in for kN in the four- and five-argument forms. Both entries carry the name "n", so a
// change to the documented meaning belongs in both.
constexpr ParamDoc kNShort{.name = "n", .description = "Positive decimation factor.", .kind = ParamKind::Number};
constexpr ParamDoc kOffset{.name = "offset", .description = "Zero-based sample offset before decimation.",
                           .kind = ParamKind::Number};
constexpr ParamDoc kMarker{.name = "marker", .description = "Marker LineSpec forwarded to scatter.",
                           .kind = ParamKind::LineSpec};
constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
// Each array extends the previous one by a single trailing argument. To document marker, for
// example, a form must also list n and offset before it. The order inside an array has to match
// the order in its form string below, since nothing checks the two against each other.
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kXShort, kN};
constexpr ParamDoc kIn3[] = {kXShort, kN, kOffset};
constexpr ParamDoc kIn4[] = {kXShort, kNShort, kOffset, kMarker};
constexpr ParamDoc kIn5[] = {kXShort, kNShort, kOffset, kMarker, kAx};
constexpr ParamDoc kOutputs[] = {{.name = "h",
                                  .description = "Figure/graphics handle returned by the underlying scatter plot.",
                                  .kind = ParamKind::Number}};
// The input arrays differ in length, so a form refers to its array rather than holding it. That
// works because the arrays are constexpr objects at namespace scope and live as long as the
// program.
constexpr SignatureForm kForms[] = {
    {.form = "h = scatterplot(x)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = scatterplot(x, n)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = scatterplot(x, n, offset)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = scatterplot(x, n, offset, marker)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = scatterplot(x, n, offset, marker, ax)", .inputs = kIn5, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.SCATTERPLOT.INVALID_ARGUMENT",
     "The input samples, decimation factor, offset, marker, or axes handle is invalid.",
     "scatterplot: invalid argument", "Marvex:scatterplot:InvalidArgument"},
    {"MX.SCATTERPLOT.PLOT_FAILED", "The underlying scatter plot cannot be rendered.",
     "scatterplot: plot operation failed", "Marvex:scatterplot:PlotFailed"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "scatterplot forwards GPU-resident real/imag buffers to scatter for zero-copy plotting when no "
             "decimation is requested; decimated or unsupported inputs gather once."};
// The kind is set explicitly here, so the struct's own default does not apply.
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "scatterplot is a rendering sink and terminates fusion graphs."};

// All argument handling is left to scatterplot_body, which takes over the arguments by move, so
// args must not be read afterwards. The handle it yields is wrapped in a Value, in line with the
// Num return type registered below.
BuiltinResult scatterplot_builtin(BuiltinArgs args) {
    return Value(QV_TRY(scatterplot_body(std::move(args))));
}

// Constructing this object at static initialization is what announces the builtin. It has internal
// linkage, so no other translation unit can name it, and a static-library link that drops this
// object file would drop the builtin with it. The signature and the specs are passed by address
// and must therefore keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Plot complex samples as 2-D constellation points.",
    .category = "communications/plotting",
    .keywords = "scatterplot,constellation,communications,scatter,plotting,gpu",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = scatterplot_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::scatterplot
