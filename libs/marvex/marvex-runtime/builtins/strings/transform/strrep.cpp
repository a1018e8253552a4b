// strrep: every non-overlapping occurrence of one old text replaced by one new text.
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::strrep {

namespace {

// Replaces each non-overlapping match of one text by another, across strings, char arrays and
// cells. The builtin brings its three arguments to the host, reads the two pattern texts and fills
// a Mapper with them. It then hands the first argument and the mapper to the shared
// transform_texts. The mapper offers two routes: map() works on UTF-8 bytes, and map_chars() works
// directly on the characters of a row. When the character route can't be sure of giving the same
// result, it answers Unhandled.
constexpr std::string_view kName = "strrep";

constexpr ParamDoc kInputs[] = {
    {.name = "str", .description = "Input text (string/char/cell)."},
    {.name = "old", .description = "Pattern text scalar (string or char row)."},
    {.name = "new", .description = "Replacement text scalar matching old's data type family."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "newStr", .description = "Text with pattern occurrences replaced, preserving input container kind."}};
constexpr SignatureForm kForms[] = {{.form = "newStr = strrep(str, old, new)", .inputs = kInputs, .outputs = kOutputs}};
// These values index kRows, so the two lists must keep the same order. A row inserted in only one
// of them would make errors carry the wrong message and identifier.
enum Row : size_t { kInvalidInput, kPatternType, kPatternMismatch, kCellElement, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.STRREP.INVALID_INPUT", "First argument is not a string array, char array, or cell array of text scalars.",
     "strrep: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:strrep:InvalidInput"},
    {"MX.STRREP.PATTERN_TYPE", "old/new arguments are not string scalars or character vectors.",
     "strrep: old and new must be string scalars or character vectors", "Marvex:strrep:PatternType"},
    {"MX.STRREP.PATTERN_MISMATCH", "old and new are different text data families (string vs char).",
     "strrep: old and new must be the same data type", "Marvex:strrep:PatternMismatch"},
    {"MX.STRREP.CELL_ELEMENT", "Cell input contains non-text elements or non-row char arrays.",
     "strrep: cell array elements must be string scalars or character vectors", "Marvex:strrep:CellElement"},
    {"MX.STRREP.INTERNAL", "Internal output container construction failed.", "strrep: internal error",
     "Marvex:strrep:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the CPU; GPU-resident inputs are gathered before replacements are applied.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "String transformation builtin; marked as a sink so fusion skips GPU residency."};

// One of the old and new arguments, reduced to its text and its data family.
struct Pattern {
    std::string text;
    // True for char arrays. A string and a one-element string array both count as the string
    // family.
    bool is_char = false;
};

// Reads old or new as a single text. The result is empty for a string array without exactly one
// element, for a char array of several rows and for every other kind; the caller turns that into
// the PatternType error.
std::optional<Pattern> pattern_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::String: return Pattern{v.as<std::string>(), false};
        case Value::Kind::StringArray:
            if (v.as<StringArray>().data.size() != 1) return std::nullopt;
            return Pattern{v.as<StringArray>().data[0], false};
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            if (c.rows > 1) return std::nullopt;
            // A char array without rows is accepted as an empty text and still belongs to the char
            // family.
            return Pattern{c.rows == 0 ? std::string() : c.row_text(0), true};
        }
        default: return std::nullopt;
    }
}

struct Mapper final : text_transform::TextMapper {
    // Views into the Pattern objects held by strrep_builtin, which must outlive the mapper.
    std::string_view old_text, new_text;
    // The two texts as characters, when both are valid UTF-8.
    std::vector<char32_t> old_chars, new_chars;
    // While this is false, map_chars() declines every row, so the contents of the two character
    // lists don't matter then.
    bool chars = false;
    bool old_has_replacement = false;  // U+FFFD among the old characters
    qv::Status<RuntimeError> map(std::string_view text, bool from_string, std::string& out) const override {
        // A missing string is copied through unchanged, even if old would match its text. The
        // check is skipped for text that didn't come from a string.
        if (from_string && text_transform::is_missing(text)) {
            out.assign(text);
            return {};
        }
        return text_transform::replace_all_checked(text, old_text, new_text, out, from_string, kName,
                                                   *kRows[kInternal].identifier);
    }
    // Whether the most a row of n characters can grow to (every possible match replaced, each
    // character four UTF-8 bytes) passes the size guard.
    bool fits_when_grown(uint64_t n) const {
        // An upper bound on the matches. An empty old text is counted once at each of the n + 1
        // positions. Otherwise, for n = 10, 2 old characters and 5 new ones, this gives 6 matches,
        // 30 added characters, 40 in total and 160 bytes.
        const uint64_t matches = old_chars.empty() ? n + 1 : n / old_chars.size() + 1;
        uint64_t added = 0, chars_out = 0, bytes = 0;
        // A count that overflows 64 bits is reported as not fitting.
        if (__builtin_mul_overflow(matches, uint64_t{new_chars.size()}, &added) ||
            __builtin_add_overflow(n, added, &chars_out) || __builtin_mul_overflow(chars_out, uint64_t{4}, &bytes))
            return false;
        // True means the bound is within the guard, so the exact result must be as well.
        return static_cast<bool>(strings::common::check_text_size(kName, bytes, true, *kRows[kInternal].identifier));
    }
    // A character that is no scalar value reads as U+FFFD in the UTF-8: it can match only an old text
    // holding U+FFFD, and a row holding one that changes is left to the UTF-8.
    Mapped map_chars(std::span<const char32_t> row, std::vector<char32_t>& out) const override {
        if (!chars) return Mapped::Unhandled;
        // A row that may grow past the size guard is left to map(), which counts it exactly.
        if (new_chars.size() > old_chars.size() && !fits_when_grown(row.size())) return Mapped::Unhandled;
        // With U+FFFD among the old characters, a row character that is no scalar value could
        // match in the UTF-8 but not here, so the two routes might differ.
        if (old_has_replacement && !strings::common::all_scalar_values(row)) return Mapped::Unhandled;
        text_transform::replace_all_chars(row, old_chars, new_chars, out);
        // Compared by content, so replacing a text by itself also counts as unchanged. This comes
        // before the scalar check below, so an untouched row is kept even if it holds characters
        // that are no scalar values.
        if (std::equal(out.begin(), out.end(), row.begin(), row.end())) return Mapped::Unchanged;
        // With old_has_replacement set, the row has already passed the scalar check above and
        // needn't be scanned again.
        return old_has_replacement || strings::common::all_scalar_values(row) ? Mapped::Changed : Mapped::Unhandled;
    }
};

BuiltinResult strrep_builtin(BuiltinArgs args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    // This must come before any kind is inspected, because pattern_of() and the transform read the
    // values stored back into args.
    for (Value& v : args) v = QV_TRY(strings::common::host_argument(kName, std::move(v)));
    const auto old_pattern = pattern_of(args[1]);
    if (!old_pattern) return qv::fail(kErrors.row(kPatternType));
    const auto new_pattern = pattern_of(args[2]);
    if (!new_pattern) return qv::fail(kErrors.row(kPatternType));
    // Old and new must share a family, so a string old with a char new fails even when both texts
    // are valid.
    if (old_pattern->is_char != new_pattern->is_char) return qv::fail(kErrors.row(kPatternMismatch));
    Mapper mapper;
    // The mapper only borrows these texts. Both patterns are locals of this function and stay
    // alive until transform_texts returns.
    mapper.old_text = old_pattern->text;
    mapper.new_text = new_pattern->text;
    mapper.chars = strings::common::decode_valid_utf8(mapper.old_text, mapper.old_chars) &&
                   strings::common::decode_valid_utf8(mapper.new_text, mapper.new_chars);
    mapper.old_has_replacement =
        std::find(mapper.old_chars.begin(), mapper.old_chars.end(), U'\uFFFD') != mapper.old_chars.end();
    // Tells the shared transform which rows of this builtin's error table to use, so its failures
    // carry strrep's own messages.
    const text_transform::TransformFrame frame{.errors = kErrors,
                                               .rows = {kInvalidInput, kCellElement, kInternal},
                                               .cells = text_transform::CellElements::AnyText};
    return text_transform::transform_texts(frame, std::move(args[0]), mapper);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Replace non-overlapping substring occurrences in text inputs.",
    .category = "strings/transform",
    .keywords = "strrep,replace,strings,character array,text",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_transform_type_resolver,
    .implementation = strrep_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::strrep
