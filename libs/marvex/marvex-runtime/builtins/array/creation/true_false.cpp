// true and false: logical arrays filled with one truth value, always on the host.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/size_forms.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::array::creation::true_false {

namespace {

namespace ra = common::random_args;
using Kind = ra::OutputTemplate::Kind;

// Shared by each form of both builtins, as the result is logical whatever the arguments are.
constexpr ParamDoc kOut[] = {{.name = "L", .description = "Logical output array.", .kind = ParamKind::Logical}};
// The default is the quoted word itself, the one class name that class_word accepts.
constexpr ParamDoc kTypename[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"logical\"",
     .name = "typename",
     .description = "Class override keyword (logical).",
     .kind = ParamKind::Text},
};

// The forms and error rows of one of the two builtins.
#define QV_LOGICAL_CONSTANT_RECORDS(NAME, CODE)                                                                     \
    constexpr SignatureForm k##CODE##Forms[] = {                                                                    \
        {.form = "L = " NAME "()", .outputs = kOut},                                                                \
        {.form = "L = " NAME "(n)", .inputs = kSquareSize, .outputs = kOut},                                                 \
        {.form = "L = " NAME "(size_vector)", .inputs = kSizeVector, .outputs = kOut},                              \
        {.form = "L = " NAME "(m, n, ...)", .inputs = kDimensionSizes, .outputs = kOut},                                      \
        {.form = "L = " NAME "(prototype)", .inputs = kPrototypeArgument, .outputs = kOut},                                 \
        {.form = "L = " NAME "(..., \"logical\")", .inputs = kTypename, .outputs = kOut},                           \
        {.form = "L = " NAME "(..., \"like\", prototype)", .inputs = kLikePrototype, .outputs = kOut},                       \
    };                                                                                                              \
    constexpr ErrorRow k##CODE##Rows[] = {                                                                          \
        {.code = "MX." #CODE ".LIKE_EXPECTED_PROTOTYPE",                                                            \
         .condition = "The 'like' keyword is provided without a prototype argument.",                               \
         .message = NAME ": expected prototype after 'like'"},                                                      \
        {.code = "MX." #CODE ".MULTIPLE_LIKE",                                                                      \
         .condition = "The 'like' keyword is provided multiple times.",                                             \
         .message = NAME ": multiple 'like' specifications are not supported"},                                     \
        {.code = "MX." #CODE ".UNRECOGNIZED_OPTION",                                                                \
         .condition = "A trailing option string is not supported.",                                                 \
         .message = NAME ": unrecognised option"},                                                                  \
        {.code = "MX." #CODE ".INVALID_DIMS",                                                                       \
         .condition = "Dimension arguments fail numeric/shape parsing.",                                            \
         .message = NAME ": dimension arguments must be numeric and nonnegative"},                                  \
    };                                                                                                              \
    constexpr BuiltinSignature k##CODE##Signature{.forms = k##CODE##Forms, .errors = k##CODE##Rows};                \
    constexpr BuiltinErrors k##CODE##Errors{NAME, k##CODE##Rows};

// Each use defines four constants, here kTRUEForms, kTRUERows, kTRUESignature and kTRUEErrors. The
// first argument must be a string literal because it is joined to the neighbouring literals; the
// second is a bare token, pasted into those names and turned into text for codes such as
// MX.TRUE.MULTIPLE_LIKE.
QV_LOGICAL_CONSTANT_RECORDS("true", TRUE)
QV_LOGICAL_CONSTANT_RECORDS("false", FALSE)
#undef QV_LOGICAL_CONSTANT_RECORDS

enum Row { kLikeExpectedPrototype, kMultipleLike, kUnrecognizedOption, kInvalidDims };

// The rules hold a plain error function with no room for a table, so each builtin needs its own
// function bound to its own error rows.
RuntimeError true_error(std::string message) { return kTRUEErrors.message(std::move(message)); }
RuntimeError false_error(std::string message) { return kFALSEErrors.message(std::move(message)); }

// "logical" is accepted and changes nothing; there is no other class word.
ra::WordVerdict class_word(std::string_view builtin, std::string_view word, bool) {
    // An empty verdict means the word is accepted; nothing is recorded, since the output is
    // logical anyway.
    if (word == "logical") return {};
    // The refused word is quoted in the message, as in "true: unrecognised option 'double'", so
    // the text is longer than the fixed message in the error row.
    return {.error = ra::join_text({builtin, ": unrecognised option '", word, "'"})};
}

// The rows are picked by the Row enumerators, so their order has to follow the order of the
// ErrorRow entries in the macro; moving one without the other would attach the wrong message.
// Reading the texts from the rows keeps the documented message and the raised one the same.
constexpr ra::CreationRules rules_for(std::string_view name, ra::ErrorMaker error, std::span<const ErrorRow> rows) {
    return {
        .error = error,
        .size = ra::size_from_args,
        .prototype = ra::non_text_prototype_shape,  // only a size; its refusal names no builtin
        .word = class_word,
        .builtin = name,
        .multiple_like = rows[kMultipleLike].message,
        .missing_prototype = rows[kLikeExpectedPrototype].message,
    };
}
// Built at compile time from the rows above, so it is ready before the registrations below are
// constructed.
constexpr ra::CreationRules kTrueRules = rules_for("true", true_error, kTRUERows);
constexpr ra::CreationRules kFalseRules = rules_for("false", false_error, kFALSERows);

// One element gives the Bool itself.
BuiltinResult logical_constant_array(std::span<const Value> args, const ra::CreationRules& rules, bool value) {
    // The scan does all the argument work under the builtin's rules, and a refusal returns from
    // here before an array is allocated.
    ra::CreationArgs scan = QV_TRY(ra::scan_creation_args(args, rules));
    // The test is on the element count, not on the number of arguments, so a size of 1 by 1 gives
    // a plain Bool too. A count of 0 is not caught here and goes on to become an empty array.
    if (scan.count == 1) return Value(value);
    // The dimensions are moved out, so `scan` must not be read after this. The same error function
    // is handed to finish as the scan used.
    return ra::finish(ra::filled_logical(rules.builtin, std::move(scan.dims), value), rules.error);
}

// The registry takes a function of the arguments alone, so these two wrappers fix the rules and
// the fill value. Both must name the same builtin, or errors would appear under the wrong name.
BuiltinResult true_builtin(BuiltinArgs args) { return logical_constant_array(args, kTrueRules, true); }
BuiltinResult false_builtin(BuiltinArgs args) { return logical_constant_array(args, kFalseRules, false); }

// Nothing here reads this object; it is there for what its construction does. The signature is
// passed by address, which works because the constexpr record lives as long as the program. The
// parameter type is Any, so sizes, prototypes and option words are told apart by the scan and not
// by the declared type.
const BuiltinRegistration kTrueRegistration({
    .name = "true",
    .summary = "Create logical arrays filled with `true` values.",
    .category = "array/creation",
    .keywords = "true,logical,array",
    .param_types = {Type::Any{}},
    .implementation = true_builtin,
    .signature = &kTRUESignature,
});

// The same record for the other truth value; name, implementation and signature have to change
// together.
const BuiltinRegistration kFalseRegistration({
    .name = "false",
    .summary = "Create logical arrays filled with false values.",
    .category = "array/creation",
    .keywords = "false,logical,array",
    .param_types = {Type::Any{}},
    .implementation = false_builtin,
    .signature = &kFALSESignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::true_false
