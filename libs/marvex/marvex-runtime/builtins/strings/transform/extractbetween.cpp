// extractBetween: the text between two markers or two positions of every text.
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/between.hpp"

namespace marvex_runtime::builtins::strings::transform::extractbetween {

namespace {

// Returns the part of a text that lies between two boundaries, given as marker texts or as
// character positions. Argument handling is left to the shared run_between, which receives the
// error table and one callback for each kind of boundary. A callback sees a single text, works out
// the range and copies that range into a new string. An empty range, or one that cannot be found,
// yields an empty string, where eraseBetween would give back its input.
constexpr std::string_view kName = "extractBetween";

constexpr ParamDoc kStr{.name = "str", .description = "Input text scalar/array/cell."};
constexpr ParamDoc kStart{.name = "start", .description = "Start boundary marker text or positive integer position(s)."};
constexpr ParamDoc kEnd{.name = "end", .description = "End boundary marker text or positive integer position(s)."};
constexpr ParamDoc kInputs1[] = {kStr, kStart, kEnd};
constexpr ParamDoc kInputs2[] = {kStr, kStart, kEnd,
                                 {.name = "Name", .description = "Option name (`Boundaries`).", .kind = ParamKind::Text},
                                 {.name = "Value", .description = "Option value and additional Name/Value pairs."}};
constexpr ParamDoc kOutputs[] = {{.name = "newText", .description = "Extracted text preserving scalar/array/cell text container semantics."}};
constexpr SignatureForm kForms[] = {
    {.form = "newText = extractBetween(str, start, end)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "newText = extractBetween(str, start, end, Name, Value, ...)", .inputs = kInputs2, .outputs = kOutputs},
};
// The table reaches run_between through kErrors and no row is named here. Its order of failures
// matches the table of eraseBetween, which uses the same driver, so the two should change
// together.
constexpr ErrorRow kRows[] = {
    {"MX.EXTRACT_BETWEEN.INVALID_INPUT", "First argument is not a string array, character array, or cell array of text scalars.",
     "extractBetween: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:extractBetween:InvalidInput"},
    {"MX.EXTRACT_BETWEEN.BOUNDARY_TYPE",
     "Start/end boundaries are mixed text/numeric domains or use unsupported boundary types.",
     "extractBetween: start and end arguments must both be text or both be numeric positions",
     "Marvex:extractBetween:BoundaryType"},
    {"MX.EXTRACT_BETWEEN.POSITION_TYPE", "Numeric boundary positions are not positive finite integers.",
     "extractBetween: position arguments must be positive integers", "Marvex:extractBetween:PositionType"},
    {"MX.EXTRACT_BETWEEN.NAME_VALUE_PAIR", "Name/value options are not supplied in complete pairs.",
     "extractBetween: name-value arguments must appear in pairs", "Marvex:extractBetween:NameValuePair"},
    {"MX.EXTRACT_BETWEEN.OPTION_NAME", "An option name other than `Boundaries` was supplied.",
     "extractBetween: unrecognized parameter name", "Marvex:extractBetween:OptionName"},
    {"MX.EXTRACT_BETWEEN.OPTION_VALUE", "`Boundaries` option value is not `inclusive` or `exclusive`.",
     "extractBetween: 'Boundaries' must be either 'inclusive' or 'exclusive'", "Marvex:extractBetween:OptionValue"},
    {"MX.EXTRACT_BETWEEN.CELL_ELEMENT", "Cell text input/boundary contains non-text values or non-row char arrays.",
     "extractBetween: cell array elements must be string scalars or character vectors", "Marvex:extractBetween:CellElement"},
    {"MX.EXTRACT_BETWEEN.SIZE_MISMATCH", "Text/boundary inputs are not broadcast-compatible for extraction.",
     "extractBetween: boundary sizes must be compatible with the text input", "Marvex:extractBetween:SizeMismatch"},
    {"MX.EXTRACT_BETWEEN.INTERNAL", "Internal output construction failed.", "extractBetween: internal error",
     "Marvex:extractBetween:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Runs on the CPU; GPU-resident inputs are gathered before extraction and outputs are returned on the host.",
    .marks = {0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Pure string manipulation builtin; excluded from fusion plans and gathers GPU inputs immediately."};

std::string extractbetween_text(std::string_view text, std::string_view start, std::string_view end, bool inclusive) {
    const auto span = between::find_markers(text, start, end);
    // Markers that are not found give an empty result, so the caller of this function cannot tell
    // that from two adjacent markers in the exclusive form.
    if (!span) return {};
    // substr takes a length, so each end offset has the start subtracted. For "a[b]c" with markers
    // "[" and "]", the inclusive range is offset 1, length 3, giving "[b]"; the exclusive range is
    // offset 2, length 1, giving "b".
    if (inclusive) return std::string(text.substr(span->start, span->after_end - span->start));
    return std::string(text.substr(span->after_start, span->end - span->after_start));
}

// Characters p..m (inclusive) or p+1..m-1 (exclusive), m the end clipped to the text.
std::string extractbetween_positions(std::string_view text, uint64_t p, uint64_t q, bool inclusive) {
    // The count is in characters, the unit of p and q, so that the clipping below compares like
    // with like. "héllo" has 5 characters but 6 bytes.
    const uint64_t n = marvex_builtins::utf8_char_count(text);
    // Beyond refusing a start after the text, this keeps p + 1 from overflowing further down. A p
    // of 0 is not handled: the inclusive branch would make first - 1 wrap.
    if (p > n) return {};
    // An end beyond the text is pulled back to the last character, so positions 3 and 99 on
    // "abcde" inclusive give "cde". In the exclusive form the clipped end itself is left out,
    // which gives "d".
    const uint64_t m = std::min(q, n);
    uint64_t first = 0, last = 0;
    if (inclusive) {
        // The end lies before the start, so no character is in range.
        if (m < p) return {};
        first = p, last = m;
    } else {
        // Nothing lies strictly between equal or neighbouring positions, and an end before the
        // start is caught by the same test.
        if (p + 1 >= m) return {};
        first = p + 1, last = m - 1;
    }
    // first and last are 1-based and inclusive, so the bytes run from the offset after first - 1
    // characters to the offset after last characters. For position 2 to 2 in "héllo", inclusive,
    // that is offset 1 to 3, the two bytes of the second character, so a multi-byte character is
    // not split.
    const size_t from = between::char_offset(text, first - 1);
    return std::string(text.substr(from, between::char_offset(text, last) - from));
}

BuiltinResult extractbetween_builtin(BuiltinArgs args) {
    // The order of the callbacks is text markers first, positions second, as in eraseBetween; the
    // final flag is the one value where the two builtins differ in kind.
    static constexpr between::BetweenOps kOps{extractbetween_text, extractbetween_positions, false};
    return between::run_between(kErrors, kOps, std::move(args));
}

// Nothing in this file calls the builtin directly; it is reached through this object, constructed
// at static initialisation, which keeps pointers to the constants above.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Extract substrings between boundary markers.",
    .category = "strings/transform",
    .keywords = "extractBetween,substring,boundaries,strings",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_transform_type_resolver,
    .implementation = extractbetween_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::extractbetween
