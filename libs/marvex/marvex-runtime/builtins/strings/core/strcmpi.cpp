// strcmpi: elementwise equality of two text arguments after full Unicode lower-casing.
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/text_compare.hpp"

namespace marvex_runtime::builtins::strings::core::strcmpi {

namespace {

// Compares two text arguments without regard to case and returns a logical result, with size
// expansion between them. Both operands are brought to the host and planned together, then the
// texts held by the plan are lowered in place, and only then compared byte for byte. That order
// matters: the predicate itself knows nothing of case and relies on the plan having been rewritten
// first.
constexpr std::string_view kName = "strcmpi";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "First text input (string/char/cell/string array)."},
    {.name = "B", .description = "Second text input (string/char/cell/string array)."},
};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical comparison result."}};
constexpr SignatureForm kForms[] = {{.form = "tf = strcmpi(A, B)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.STRCMPI.INVALID_INPUT", "At least one input is not a supported text container.",
     "strcmpi: text inputs must be string/char/cell/string-array values", "Marvex:strcmpi:InvalidInput"},
    {"MX.STRCMPI.SHAPE_MISMATCH", "Inputs are not broadcast-compatible for elementwise comparison.",
     "strcmpi: input sizes are not broadcast-compatible", "Marvex:strcmpi:ShapeMismatch"},
    {"MX.STRCMPI.INTERNAL", "Internal logical result assembly failed.", "strcmpi: internal error",
     "Marvex:strcmpi:InternalError"},
};
// Positions in kRows for invalid input, shape mismatch and internal failure, in that order; they
// must move with the rows.
constexpr text_compare::CompareRows kCompareRows{0, 1, 2};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-compare"},
    .name = kName,
    .notes = "Runs entirely on the CPU; GPU operands are gathered before comparison.",
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Produces logical host results; not eligible for GPU fusion."};

// Each present text is lowered once, in one walk: ASCII letters in place until a non-ASCII byte,
// then the full mapping of the whole text (an ASCII prefix already lowered maps the same).
void lower_all(std::vector<text_compare::Text>& texts) {
    for (text_compare::Text& t : texts) {
        // An absent text has nothing to lower and stays absent, which the predicate later treats
        // as unequal.
        if (!t) continue;
        char* c = t->data();
        char* const end = c + t->size();
        for (; c != end; ++c) {
            const auto b = static_cast<unsigned char>(*c);
            // A byte of 0x80 or more belongs to a multi-byte UTF-8 character, which cannot be
            // lowered byte by byte, so the fast loop stops here.
            if (b >= 0x80) break;
            *c = static_cast<char>(b + (static_cast<unsigned>(b - 'A') < 26u ? 32 : 0));
        }
        // The mapping can change the byte length, so its result replaces the whole string instead
        // of being written through the pointer. For "ABé" the loop leaves "abé" and stops at the
        // first byte of é, and the full text is then mapped. Pure ASCII text ends with c == end
        // and skips this.
        if (c != end) *t = marvex_builtins::unicode_full_lower(*t);
    }
}

BuiltinResult strcmpi_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    Value a = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    Value b = QV_TRY(strings::common::host_argument(kName, std::move(args[1])));
    auto plan = QV_TRY(text_compare::plan_comparison(kErrors, kCompareRows, std::move(a), std::move(b)));
    // With a count of zero there is no pair to compare, so lowering texts that one side may still
    // hold would be wasted work.
    if (plan.count != 0) {
        lower_all(plan.a.texts);
        lower_all(plan.b.texts);
    }
    // Both sides are lowered by now, so plain equality is enough. Lowering inside the predicate
    // would repeat the work for a text that expansion pairs with many others.
    return text_compare::compare_texts(
        kErrors, kCompareRows, plan,
        [](const text_compare::Text& x, const text_compare::Text& y) { return x && y && *x == *y; });
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compare text inputs for case-insensitive equality.",
    .category = "strings/core",
    .keywords = "strcmpi,string compare,text equality",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_compare_result_type,
    .implementation = strcmpi_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::strcmpi
