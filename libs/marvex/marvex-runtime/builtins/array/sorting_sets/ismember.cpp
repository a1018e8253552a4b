// ismember: for every element (or row) of A, whether B holds it and the position of its first
// occurrence in B.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_frame.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::ismember {

namespace {

using namespace sort_docs;

// Registers the builtin that tests each element or row of one array for membership in another.
// ismember_builtin parses the options and then picks one of three routes: the provider's hook for
// two GPU arrays, a download followed by host evaluation, or host evaluation alone. Each route
// ends in the same IsMemberEvaluation of flags and positions, so the packing at the end does not
// depend on where the work was done. ismember_provider_outputs brings the hook's raw buffers into
// that form, and ismember_result_type predicts the type of the flags from the first argument.
constexpr std::string_view kName = "ismember";

constexpr ParamDoc kA = {.name = "A", .description = "Values or rows to query."};
constexpr ParamDoc kB = {.name = "B", .description = "Reference set of values or rows."};
constexpr ParamDoc kIn[] = {kA, kB};
constexpr ParamDoc kInOptions[] = {
    kA, kB, {.name = "option", .description = "Option tokens: 'rows'.", .kind = ParamKind::Text}};
constexpr ParamDoc kTf = {.name = "tf", .description = "Membership mask over A.", .kind = ParamKind::Logical};
constexpr ParamDoc kLoc = {.name = "loc",
                           .description = "First-match indices into B for each element/row in A (0 when absent).",
                           .kind = ParamKind::Array};
constexpr ParamDoc kOut1[] = {kTf};
constexpr ParamDoc kOut2[] = {kTf, kLoc};
constexpr SignatureForm kForms[] = {
    {.form = "tf = ismember(A, B)", .inputs = kIn, .outputs = kOut1},
    {.form = "tf = ismember(A, B, option...)", .inputs = kInOptions, .outputs = kOut1},
    {.form = "[tf, loc] = ismember(A, B)", .inputs = kIn, .outputs = kOut2},
    {.form = "[tf, loc] = ismember(A, B, option...)", .inputs = kInOptions, .outputs = kOut2},
};
// There is no row for conflicting order words as in intersect, because the options here are parsed
// with SetWords::RowsOnly.
constexpr ErrorRow kRows[] = {
    {.code = "MX.ISMEMBER.LEGACY_OPTION_UNSUPPORTED",
     .condition = "Legacy compatibility options are requested.",
     .message = "ismember: the 'legacy' behaviour is not supported",
     .identifier = "Marvex:ismember:LegacyOptionUnsupported"},
    {.code = "MX.ISMEMBER.UNKNOWN_OPTION",
     .condition = "An unsupported option token is provided.",
     .message = "ismember: unrecognised option",
     .identifier = "Marvex:ismember:UnknownOption"},
    {.code = "MX.ISMEMBER.ROWS_COLUMN_MISMATCH",
     .condition = "'rows' mode is used and column counts differ.",
     .message = "ismember: inputs must have the same number of columns when using 'rows'",
     .identifier = "Marvex:ismember:RowsColumnMismatch"},
    {.code = "MX.ISMEMBER.INVALID_ARGUMENT",
     .condition = "Option arguments are not string-like where required.",
     .message = "ismember: expected string option arguments",
     .identifier = "Marvex:ismember:InvalidArgument"},
    {.code = "MX.ISMEMBER.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "ismember: internal operation failed",
     .identifier = "Marvex:ismember:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "ismember"}};
// The spec is written out field by field instead of through gpu_spec, with a Custom operation kind
// labelled by the builtin's name.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may supply dedicated membership kernels; until then Marvex gathers GPU tensors to host memory.",
    .marks = {0, 2, 0, 2, 0},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "`ismember` materialises logical outputs and terminates fusion chains; upstream tensors are gathered when "
        "necessary.",
};

// The provider's flags and positions, each with its shape.
MemberResult ismember_provider_outputs(marvex_builtins::ProviderIsMemberResult r) {
    // Buffers and shape are moved out of the provider's result, so r must not be read for them
    // again. If either array cannot be built, its error text is prefixed with "ismember: " and
    // reported under the Internal row.
    auto tf = marvex_builtins::make_logical_array(std::move(r.flags), std::move(r.flags_shape));
    if (!tf) return qv::fail(set_error(kErrors, "Internal", "ismember: " + tf.error()));
    auto loc = make_tensor(std::move(r.positions.data), std::move(r.positions.shape));
    if (!loc) return qv::fail(set_error(kErrors, "Internal", "ismember: " + loc.error()));
    return IsMemberEvaluation{std::move(tf).value(), std::move(loc).value()};
}

// tf as a Bool when it holds one flag.
Value ismember_tf_value(LogicalArray tf) {
    // An empty mask has size 0 and stays an array, as does one with two or more flags. For
    // ismember(5, [4 5]) the mask is the single flag 1, which becomes the Bool true.
    if (tf.data.size() == 1) return Value(tf.data[0] != 0);
    return Value(std::move(tf));
}

BuiltinResult ismember_builtin(BuiltinArgs args) {
    // The later reads of args[0], args[1] and subspan(2) depend on this check.
    if (args.size() < 2) return qv::fail(too_few_arguments(2, args.size()));
    const SetOptions o = QV_TRY(parse_set_options(std::span(args).subspan(2), SetWords::RowsOnly, kErrors));
    Value a = std::move(args[0]), b = std::move(args[1]);
    // ha and hb point into a and b. They stay usable until the operands are moved in one of the
    // branches below, and after that nothing reads them.
    const auto* ha = a.get_if<GpuTensorHandle>();
    const auto* hb = b.get_if<GpuTensorHandle>();
    // Two device arrays go to the provider's hook; its refusal is dropped and both are downloaded.
    marvex_builtins::AccelProvider* p = ha && hb ? marvex_builtins::current_accel_provider() : nullptr;
    // Starting from a failed result lets the missing-provider case and the refused call share one
    // test below. The text "no provider" does not reach the caller, since host.error() is not
    // read.
    marvex_builtins::IsMemberResult host = qv::fail(marvex_builtins::AccelError{"no provider"});
    if (p) host = p->ismember(*ha, *hb, {o.rows});
    IsMemberEvaluation e;
    // This can hold only if both operands were GPU handles and the hook succeeded, so it is tested
    // before the broader condition that follows.
    if (host) {
        // Once the hook has answered, a result that cannot be decoded is an error. There is no
        // second attempt through the host.
        e = QV_TRY(ismember_provider_outputs(std::move(host).value()));
    } else if (ha || hb) {
        // Reached with one GPU handle, or with two when there is no provider or the hook failed.
        // The operands are still intact here, because the hook was given the handles and not the
        // moved values.
        e = QV_TRY(evaluate_ismember(QV_TRY(gathered_pair(std::move(a), std::move(b), kErrors)), o.rows, kErrors));
    } else {
        // Neither operand is on a device here. A conversion failure is reported under the Internal
        // word, where intersect names an unsupported input type.
        e = QV_TRY(evaluate_ismember(QV_TRY(set_pair(std::move(a), std::move(b), kErrors, false, "Internal")), o.rows,
                                     kErrors));
    }
    // The flags come first and the positions second, matching [tf, loc]. Shrinking to a Bool
    // applies to the flags and not to the positions.
    return pack_set_outputs(ismember_tf_value(std::move(e.tf)), {std::move(e.loc)}, kErrors);
}

// Only the first argument's type counts: real and logical arrays give a logical array of their
// shape, other known types a logical scalar.
Type ismember_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& a = args[0];
    // The shape is copied as it stands, so an unknown shape stays unknown. A real 2-by-3 array
    // resolves to a logical 2-by-3 array, whatever the size of B.
    if (const auto* t = a.get_if<Type::Tensor>()) return Type::Logical{t->shape};
    if (const auto* l = a.get_if<Type::Logical>()) return Type::Logical{l->shape};
    // Any needs its own test. Without it an argument of unknown type would fall through to Bool,
    // though it could turn out to be an array at run time.
    if (a.get_if<Type::Any>()) return Type::Any{};
    return Type::Bool{};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Identify array elements or rows that appear in another array while returning first-match indices.",
    .category = "array/sorting_sets",
    .keywords = "ismember,membership,set,rows,indices,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = ismember_result_type,
    .implementation = ismember_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .marks = kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::ismember
