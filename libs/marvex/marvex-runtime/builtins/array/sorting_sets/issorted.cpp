// issorted: whether every slice along a dimension, or the rows of a matrix, are already in order.
#include <optional>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/issorted.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::issorted {

namespace {

// Answers whether data is already ordered, without sorting it. issorted_builtin first has convert
// turn the input into one of three domains (real, complex or text), then has parse_options read
// the remaining arguments into an Options value. It fills in a default dimension and lets
// std::visit choose the matching test_sorted overload, which does the comparing. Errors are built
// from the table in issorted.hpp, either as a whole row or through raised with a more exact text.
constexpr ParamDoc kA{.name = "A", .description = "Input array."};
constexpr ParamDoc kArg1{.name = "arg1", .description = "Dimension selector or direction token (including 'rows')."};
constexpr ParamDoc kArg2{.name = "arg2", .description = "Direction token or additional mode selector."};
constexpr ParamDoc kArg{.name = "arg", .description = "Optional dimension/direction/rows arguments."};
constexpr ParamDoc kPlacement{.default_value = "\"auto\"",
                              .name = "placement",
                              .description = "Missing placement policy: 'auto', 'first', or 'last'.",
                              .kind = ParamKind::Text};
constexpr ParamDoc kInA[] = {kA};
constexpr ParamDoc kIn1[] = {kA, kArg1};
constexpr ParamDoc kIn2[] = {kA, kArg1, kArg2};
constexpr ParamDoc kInMethod[] = {kA, kArg, sort_docs::kMethodName, sort_docs::kMethod};
constexpr ParamDoc kInPlacement[] = {kA, kArg, sort_docs::kPlacementName, kPlacement};
constexpr ParamDoc kOut[] = {
    {.name = "tf",
     .description = "True when data is already sorted by requested criteria.",
     .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "tf = issorted(A)", .inputs = kInA, .outputs = kOut},
    {.form = "tf = issorted(A, arg1)", .inputs = kIn1, .outputs = kOut},
    {.form = "tf = issorted(A, arg1, arg2)", .inputs = kIn2, .outputs = kOut},
    {.form = "tf = issorted(A, ..., \"ComparisonMethod\", method)", .inputs = kInMethod, .outputs = kOut},
    {.form = "tf = issorted(A, ..., \"MissingPlacement\", placement)", .inputs = kInPlacement, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The empty hook list declares no provider kernel for this builtin; convert downloads device
// arrays instead.
constexpr GpuOpSpec kGpuSpec = sort_docs::gpu_spec(
    "predicate", kName, {}, "GPU inputs gather to the host until providers implement dedicated predicate kernels.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Predicate builtin evaluated outside fusion; planner prevents kernel generation.",
};

// Keeps the row's identifier but replaces its general message with text that names the offending
// argument. The enum value serves directly as the index into kRows.
RuntimeError raised(std::string text, Row row) {
    return kErrors.message(std::move(text), kRows[row].identifier);
}

// Trimming and lower-casing let " Rows " match "rows". A value that is not text gives nullopt,
// which parse_options uses to tell words from dimensions.
std::optional<std::string> option_token(const Value& v) {
    auto text = common::value_to_string(v);
    if (!text) return std::nullopt;
    return marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text));
}

// Reads the value after an option name and turns it into a code through the word function. i is a
// reference and moves onto the value, so the caller's loop continues after the pair: with the name
// at 0 and its value at 1, the next argument read is 2.
template <class Code>
qv::Result<Code, RuntimeError> option_value(std::span<const Value> args, size_t& i, std::string_view option,
                                            std::optional<Code> (*word)(std::string_view)) {
    const std::string name(option);
    // Checked before i is advanced, so args[++i] below stays in range when the name is the last
    // argument.
    if (i + 1 >= args.size())
        return qv::fail(raised("issorted: expected a value for '" + name + "'", kInvalidArgument));
    const std::optional<std::string> tok = option_token(args[++i]);
    if (!tok) return qv::fail(raised("issorted: '" + name + "' expects a string value", kInvalidArgument));
    if (auto code = word(*tok)) return *code;
    // The message shows the word after trimming and lower-casing, not as the caller typed it.
    return qv::fail(raised("issorted: unsupported " + name + " '" + *tok + "'", kInvalidArgument));
}

qv::Result<Options, RuntimeError> parse_options(std::span<const Value> args) {
    // The index of a word is the code kept in Options::direction and decoded by candidates() in
    // the kernel, so both orders must change together. "strictascend" has index 3, which
    // candidates() maps to the single strict ascending test.
    static constexpr std::string_view kDirections[] = {"ascend",       "descend",       "monotonic",
                                                       "strictascend", "strictdescend", "strictmonotonic"};
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        // For an argument that is not text, tok is empty and compares unequal to each word below,
        // so a number passes straight to the dimension test.
        const std::optional<std::string> tok = option_token(args[i]);
        if (tok == "rows") {
            if (o.rows) return qv::fail(raised("issorted: 'rows' specified more than once", kInvalidArgument));
            // This catches a dimension followed by 'rows'. In the opposite order the dimension
            // test below is skipped and the number is reported as an unrecognised argument.
            if (o.dimension)
                return qv::fail(raised("issorted: cannot combine 'rows' with a dimension argument", kInvalidArgument));
            o.rows = true;
            continue;
        }
        if (tok == "comparisonmethod") {
            // A repeated option is not refused; the later value overwrites the earlier one. The
            // same holds for the placement.
            o.method = QV_TRY(option_value<Method>(args, i, "ComparisonMethod", ordering::method_from_word));
            continue;
        }
        if (tok == "missingplacement") {
            o.placement = QV_TRY(option_value<Placement>(args, i, "MissingPlacement", ordering::placement_from_word));
            continue;
        }
        bool direction = false;
        for (uint8_t d = 0; tok && d < 6; ++d) {
            if (*tok != kDirections[d]) continue;
            // Any second direction word is an error, even the same one again, as in "ascend",
            // "ascend".
            if (o.direction != 255) return qv::fail(kErrors.row(kDuplicateDirection));
            o.direction = d;
            direction = true;
        }
        if (direction) continue;
        // Accepted once and not together with 'rows'. A value that does not parse as a dimension
        // falls to the error below, and the parser's own error is dropped.
        if (!o.rows && !o.dimension) {
            if (auto d = common::parse_dimension_argument(args[i], kName)) {
                o.dimension = *d;
                continue;
            }
        }
        return qv::fail(raised("issorted: unrecognised argument " + args[i].fmt_debug(), kInvalidArgument));
    }
    // 255 is replaced only after the loop. Starting at 0 would make an explicit first "ascend"
    // look like a duplicate.
    if (o.direction == 255) o.direction = 0;
    return o;
}

// The converted input: real, complex or text.
using Domain = std::variant<Tensor, ComplexTensor, StringArray>;

// Brings each accepted type into one of the three domains, moving array storage where the type
// already fits. The order tests then need to know nothing of scalars, flags, characters or device
// handles.
qv::Result<Domain, RuntimeError> convert(Value a) {
    auto internal = [](std::string m) { return raised("issorted: " + std::move(m), kInternal); };
    if (auto* t = a.get_if<Tensor>()) return Domain(std::move(*t));
    if (const auto* l = a.get_if<LogicalArray>()) return Domain(Tensor::from_logical(*l));
    if (a.is<IntValue>() || a.is<double>() || a.is<bool>()) {
        auto t = common::tensor::value_into_tensor(kName, std::move(a));
        if (!t) return qv::fail(raised(t.error(), kInternal));
        return Domain(std::move(t).value());
    }
    if (const auto* ch = a.get_if<CharArray>()) {
        std::vector<double> data(ch->data.size());
        for (uint64_t i = 0; i < ch->rows; ++i) {
            // Characters are stored row by row and tensors column by column, so the index is
            // transposed. In a 2-by-3 array the character at i=0, j=1 is read from position 1 and
            // written to position 0 + 2*1 = 2.
            for (uint64_t j = 0; j < ch->cols; ++j) data[i + ch->rows * j] = ch->data[i * ch->cols + j];
        }
        auto t = make_tensor(std::move(data), {ch->rows, ch->cols});
        if (!t) return qv::fail(internal(t.error()));
        return Domain(std::move(t).value());
    }
    // A failed download returns from convert with the gather error unchanged.
    if (const auto* h = a.get_if<GpuTensorHandle>()) return Domain(QV_TRY(common::gather_to_host(*h)));
    if (const auto* z = a.get_if<ordering::Complex>()) {
        auto c = marvex_builtins::make_complex_tensor({*z}, {1, 1});
        if (!c) return qv::fail(internal(c.error()));
        return Domain(std::move(c).value());
    }
    if (auto* c = a.get_if<ComplexTensor>()) return Domain(std::move(*c));
    // A string is one text element, unlike a char array, which is compared character by character.
    // The string "ba" is therefore sorted, while the char row 'ba' gives 98 before 97 and is not
    // ascending.
    if (const auto* s = a.get_if<std::string>()) {
        auto sa = marvex_builtins::make_string_array({*s}, {1, 1});
        if (!sa) return qv::fail(internal(sa.error()));
        return Domain(std::move(sa).value());
    }
    if (auto* sa = a.get_if<StringArray>()) return Domain(std::move(*sa));
    return qv::fail(raised("issorted: unsupported input type " + a.fmt_debug() +
                               "; expected numeric, logical, complex, char, or string arrays",
                           kInvalidInput));
}

BuiltinResult issorted_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(no_input_error());
    // Conversion runs before option parsing, so if both the input and an option are bad, the input
    // error is the one reported.
    Domain a = QV_TRY(convert(std::move(args[0])));
    Options o = QV_TRY(parse_options(std::span<const Value>(args).subspan(1)));
    return std::visit(
        [&](const auto& arr) -> BuiltinResult {
            // Empty data counts as sorted before the remaining checks, so an empty 3-D array with
            // 'rows' gives true and no error. The options have been parsed by then, so an invalid
            // word still fails.
            if (arr.data.empty()) return Value(true);
            const bool text = std::is_same_v<std::decay_t<decltype(arr)>, StringArray>;
            // Writing the method out as the automatic one is accepted for text, because the test
            // looks at the value and not at whether the option was given.
            if (text && o.method != Method::Auto) return qv::fail(kErrors.row(kStringMethod));
            // first_non_singleton counts from 0 and the option from 1, hence the + 1: a 1-by-5 row
            // has index 1 and is tested along dimension 2. In 'rows' mode the value is set as well
            // but not used.
            if (!o.dimension) o.dimension = first_non_singleton(arr.shape) + 1;
            if (!text && std::is_same_v<std::decay_t<decltype(arr)>, Tensor>) {
                // A tensor without dimensions is one element, and shape[0] must not be read for
                // it. A single row is sorted by definition.
                if (arr.shape.empty()) return o.rows ? BuiltinResult(Value(true)) : test_sorted(arr, o, 1, 1);
                // A one-dimensional shape is treated as a single column.
                return test_sorted(arr, o, arr.shape[0], arr.shape.size() >= 2 ? arr.shape[1] : 1);
            }
            return test_sorted(arr, o, arr.rows, arr.cols);
        },
        a);
}

// The answer is one flag whatever the arguments are, so neither they nor the context are looked
// at.
Type issorted_result_type(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Bool{};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Determine whether an array is already sorted.",
    .category = "array/sorting_sets",
    .keywords = "issorted,sorted,monotonic,rows",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = issorted_result_type,
    .implementation = issorted_builtin,
    .signature = &kSignature,
    .marks = sort_docs::kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::issorted
