// optimset: an options struct from name/value pairs, optionally on top of an existing struct; the
// five recognised names take their canonical spelling and no value is checked.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/common.hpp"

namespace marvex_runtime::builtins::math::optim::optimset {

namespace {

constexpr std::string_view kName = "optimset";

constexpr ParamDoc kPairIn[] = {
    {.name = "name", .description = "Option field name."},
    {.name = "value", .description = "Option value."},
};
// The repeating last parameter covers the further pairs; unlike optimoptions, a second struct is
// not merged but fails as an option name.
constexpr ParamDoc kUpdateIn[] = {
    {.name = "oldopts", .description = "Existing options struct to update."},
    {.name = "name", .description = "Option field name."},
    {.name = "value", .description = "Option value(s) and additional name/value pairs.", .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "options", .description = "Options struct for optimization solvers."}};
constexpr SignatureForm kForms[] = {
    {.form = "options = optimset()", .outputs = kOutputs},
    {.form = "options = optimset(name, value, ...)", .inputs = kPairIn, .outputs = kOutputs},
    {.form = "options = optimset(oldopts, name, value, ...)", .inputs = kUpdateIn, .outputs = kOutputs},
};
// Indexes kRows, so the order of the two must match.
enum Row { kInvalidArgument, kInvalidInput };
constexpr ErrorRow kRows[] = {
    {"MX.OPTIMSET.INVALID_ARGUMENT", "Name/value argument grammar is invalid.", "optimset: invalid argument",
     "Marvex:optimset:InvalidArgument"},
    {"MX.OPTIMSET.INVALID_INPUT", "Option field names are not valid string scalars.", "optimset: invalid input",
     "Marvex:optimset:InvalidInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Values are moved into the struct as they come, which is why nothing is gathered here.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "options"},
    .name = kName,
    .notes = "Host metadata construction. GPU values used as option payloads are preserved without gathering.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Option struct construction is host metadata work and does not fuse.",
};

// With no arguments the result is an empty struct; no solver defaults are filled in. Errors end
// the call before anything is returned, so no partly built struct gets out.
BuiltinResult optimset_builtin(BuiltinArgs args) {
    StructValue out = make_struct_value();
    size_t first = 0;
    if (!args.empty()) {
        if (auto* s = args[0].get_if<StructValue>()) {
            // Takes over the caller's struct argument by moving it. Its fields are neither
            // respelled nor checked; only names from the pairs that follow go through
            // canonical_option_name.
            out = std::move(*s);
            first = 1;
        } else if (args.size() == 1) {
            return qv::fail(kErrors.row(kInvalidArgument, "expected option name/value pairs"));
        }
    }
    // Counts only what follows the optional struct: a struct and one pair leave 2 and pass, a
    // struct and a lone name leave 1 and fail. This also guarantees that args[i + 1] exists in the
    // loop.
    if ((args.size() - first) % 2 == 1) return qv::fail(kErrors.row(kInvalidArgument, "expected option name/value pairs"));
    for (size_t i = first; i < args.size(); i += 2) {
        const auto name = text_scalar(args[i]);
        if (!name)
            return qv::fail(kErrors.message("optimset: option names must be strings, got " + args[i].fmt_debug(),
                                            kRows[kInvalidInput].identifier));
        // Pairs are applied in order over the starting struct, so a repeated name keeps its last
        // value: 'tolx', 1, 'TolX', 2 leaves TolX at 2.
        out.insert(canonical_option_name(*name), std::move(args[i + 1]));
    }
    return Value(std::move(out));
}

// The registration keeps to the table pointers it is given, all of them to constants with static
// lifetime.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create or update optimization options structures.",
    .category = "math/optim",
    .keywords = "optimset,options,TolX,TolFun,MaxIter,Display",
    .param_types = {Type::Any{}},
    .implementation = optimset_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::optim::optimset
