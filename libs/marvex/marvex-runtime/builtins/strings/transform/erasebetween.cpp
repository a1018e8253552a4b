// eraseBetween: the text between two markers or two positions deleted from every text.
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/between.hpp"

namespace marvex_runtime::builtins::strings::transform::erasebetween {

namespace {

// Deletes the part of a text that lies between two boundaries, given as marker texts or as
// character positions. The builtin only hands its arguments to the shared run_between, together
// with the error table and two callbacks, one for each kind of boundary. Each callback handles one
// text and builds a new string from the piece before the deleted part and the piece after it. When
// there is nothing to delete, both return the text as it came.
constexpr std::string_view kName = "eraseBetween";

// The three positional parameters are described once and copied into the input lists of both call
// forms, so an edit here changes both.
constexpr ParamDoc kStr{.name = "str", .description = "Input text scalar/array/cell."};
constexpr ParamDoc kStart{.name = "start", .description = "Start boundary marker text or positive integer position(s)."};
constexpr ParamDoc kEnd{.name = "end", .description = "End boundary marker text or positive integer position(s)."};
constexpr ParamDoc kInputs1[] = {kStr, kStart, kEnd};
constexpr ParamDoc kInputs2[] = {kStr, kStart, kEnd,
                                 {.name = "Name", .description = "Option name (`Boundaries`).", .kind = ParamKind::Text},
                                 {.name = "Value", .description = "Option value and additional Name/Value pairs."}};
constexpr ParamDoc kOutputs[] = {{.name = "newText", .description = "Text with between-boundary content erased, preserving text container semantics."}};
constexpr SignatureForm kForms[] = {
    {.form = "newText = eraseBetween(str, start, end)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "newText = eraseBetween(str, start, end, Name, Value, ...)", .inputs = kInputs2, .outputs = kOutputs},
};
// No code here picks a row by name; the table goes to run_between through kErrors. extractBetween
// passes its own table with the same failures in the same order, so a row added, moved or dropped
// must be changed in both and checked against run_between.
constexpr ErrorRow kRows[] = {
    {"MX.ERASE_BETWEEN.INVALID_INPUT", "First argument is not a string array, character array, or cell array of text scalars.",
     "eraseBetween: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:eraseBetween:InvalidInput"},
    {"MX.ERASE_BETWEEN.BOUNDARY_TYPE",
     "Start/end boundaries are mixed text/numeric domains or use unsupported boundary types.",
     "eraseBetween: start and end arguments must both be text or both be numeric positions",
     "Marvex:eraseBetween:BoundaryType"},
    {"MX.ERASE_BETWEEN.POSITION_TYPE", "Numeric boundary positions are not positive finite integers.",
     "eraseBetween: position arguments must be positive integers", "Marvex:eraseBetween:PositionType"},
    {"MX.ERASE_BETWEEN.NAME_VALUE_PAIR", "Name/value options are not supplied in complete pairs.",
     "eraseBetween: name-value arguments must appear in pairs", "Marvex:eraseBetween:NameValuePair"},
    {"MX.ERASE_BETWEEN.OPTION_NAME", "An option name other than `Boundaries` was supplied.",
     "eraseBetween: unrecognized parameter name", "Marvex:eraseBetween:OptionName"},
    {"MX.ERASE_BETWEEN.OPTION_VALUE", "`Boundaries` option value is not `inclusive` or `exclusive`.",
     "eraseBetween: 'Boundaries' must be either 'inclusive' or 'exclusive'", "Marvex:eraseBetween:OptionValue"},
    {"MX.ERASE_BETWEEN.CELL_ELEMENT", "Cell text input/boundary contains non-text values or non-row char arrays.",
     "eraseBetween: cell array elements must be string scalars or character vectors", "Marvex:eraseBetween:CellElement"},
    {"MX.ERASE_BETWEEN.SIZE_MISMATCH", "Text/boundary inputs are not broadcast-compatible for erase semantics.",
     "eraseBetween: boundary sizes must be compatible with the text input", "Marvex:eraseBetween:SizeMismatch"},
    {"MX.ERASE_BETWEEN.INTERNAL", "Internal output construction failed.", "eraseBetween: internal error",
     "Marvex:eraseBetween:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Runs on the CPU; GPU-resident inputs are gathered before deletion and outputs remain on the host.",
    .marks = {0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Pure string manipulation builtin; excluded from fusion plans and gathers GPU inputs immediately."};

std::string erasebetween_text(std::string_view text, std::string_view start, std::string_view end, bool inclusive) {
    const auto span = between::find_markers(text, start, end);
    // Without a marker pair there is no range, and the text is kept whole.
    if (!span) return std::string(text);
    // The inclusive form cuts from the start of the first marker to just past the second, the
    // exclusive form only what lies between them. For "a[b]c" with markers "[" and "]", the
    // offsets are start 1, after_start 2, end 3 and after_end 4, which gives "ac" inclusive and
    // "a[]c" exclusive.
    std::string out(text.substr(0, inclusive ? span->start : span->after_start));
    out += text.substr(inclusive ? span->after_end : span->end);
    return out;
}

// Characters p..m (inclusive) or p+1..m-1 (exclusive) deleted, m the end clipped to the text.
std::string erasebetween_positions(std::string_view text, uint64_t p, uint64_t q, bool inclusive) {
    // Positions count UTF-8 characters, not bytes, so the limit has to be the character count;
    // text.size() would be too large for non-ASCII text.
    const uint64_t n = marvex_builtins::utf8_char_count(text);
    // A start past the last character selects nothing. The check also bounds p by n, so p + 1
    // below cannot overflow. The code relies on p being at least 1, since first - 1 would wrap for
    // an inclusive p of 0.
    if (p > n) return std::string(text);
    const uint64_t m = std::min(q, n);
    uint64_t first = 0, last = 0;  // 1-based, inclusive
    if (inclusive) {
        // As p is at most n here, this happens only when the end position lies before the start.
        if (m < p) return std::string(text);
        first = p, last = m;
    } else {
        // The exclusive form needs at least one character strictly between the ends: p 2 and m 3
        // leave none, p 2 and m 4 leave character 3. Returning here also keeps m - 1 from falling
        // below first.
        if (p + 1 >= m) return std::string(text);
        first = p + 1, last = m - 1;
    }
    // The first first - 1 characters are kept, then everything after character last, with
    // char_offset turning character counts into byte offsets. In "abcdef" with positions 2 and 4,
    // inclusive keeps "a" and "ef", exclusive keeps "ab" and "def".
    std::string out(text.substr(0, between::char_offset(text, first - 1)));
    out += text.substr(between::char_offset(text, last));
    return out;
}

BuiltinResult erasebetween_builtin(BuiltinArgs args) {
    // Both callbacks take the text, the two boundaries and the inclusive flag in the same order,
    // differing only in the boundary type.
    static constexpr between::BetweenOps kOps{erasebetween_text, erasebetween_positions, true};
    return between::run_between(kErrors, kOps, std::move(args));
}

// The object is built during static initialisation and stores addresses of the specs above; those
// are namespace-scope constants, so the pointers stay valid for the whole run.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Delete text between boundary markers.",
    .category = "strings/transform",
    .keywords = "eraseBetween,delete,boundaries,strings",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_transform_type_resolver,
    .implementation = erasebetween_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::erasebetween
