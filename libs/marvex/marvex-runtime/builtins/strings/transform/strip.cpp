// strip: leading and/or trailing characters (White_Space, or the caller's sets) removed from every text.
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::strip {

namespace {

constexpr std::string_view kName = "strip";

constexpr ParamDoc kStr{.name = "str", .description = "String/char/cell text input to strip."};
constexpr ParamDoc kDirection{.name = "direction",
                              .description = "Direction: left, right, or both, plus leading/trailing synonyms.",
                              .kind = ParamKind::Text};
// Used by the two-argument form, where direction may be left out; kDirection, without a default,
// serves the form with three arguments.
constexpr ParamDoc kDirectionDefault{.default_value = "\"both\"",
                                     .name = "direction",
                                     .description = "Direction: left, right, or both, plus leading/trailing synonyms.",
                                     .kind = ParamKind::Text};
constexpr ParamDoc kCharacters{.name = "stripCharacters",
                               .description = "Characters to strip (scalar or per-element text container)."};
constexpr ParamDoc kInputs1[] = {kStr};
constexpr ParamDoc kInputs2[] = {kStr, kDirectionDefault};
constexpr ParamDoc kInputs3[] = {kStr, kCharacters};
constexpr ParamDoc kInputs4[] = {kStr, kDirection, kCharacters};
constexpr ParamDoc kOutputs[] = {{.name = "out", .description = "Stripped text preserving input container kind and shape."}};
constexpr SignatureForm kForms[] = {
    {.form = "out = strip(str)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "out = strip(str, direction)", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "out = strip(str, stripCharacters)", .inputs = kInputs3, .outputs = kOutputs},
    {.form = "out = strip(str, direction, stripCharacters)", .inputs = kInputs4, .outputs = kOutputs},
};
// Indexes into kRows, so the order must match. Two names end in Row because kDirection and
// kCharacters are already taken by the parameter docs in this namespace.
enum Row : size_t { kInvalidInput, kCellElement, kDirectionRow, kCharactersRow, kSizeMismatch, kArgCount, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.STRIP.INVALID_INPUT", "Input is not a string array, character array, or cell array of text scalars.",
     "strip: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:strip:InvalidInput"},
    {"MX.STRIP.CELL_ELEMENT", "Cell array contains a non-text element or non-row char array element.",
     "strip: cell array elements must be string scalars or character vectors", "Marvex:strip:CellElement"},
    {"MX.STRIP.DIRECTION", "Direction argument is not one of left/right/both (or leading/trailing synonyms).",
     "strip: direction must be 'left', 'right', or 'both'", "Marvex:strip:InvalidDirection"},
    {"MX.STRIP.CHARACTERS", "stripCharacters argument is not a valid text container.",
     "strip: characters to remove must be a string array, character vector, or cell array of character vectors",
     "Marvex:strip:InvalidCharacters"},
    {"MX.STRIP.SIZE_MISMATCH", "Per-element stripCharacters does not match input shape/size.",
     "strip: stripCharacters must be the same size as the input when supplying multiple values",
     "Marvex:strip:SizeMismatch"},
    {"MX.STRIP.ARG_COUNT", "More than three input arguments were supplied.", "strip: too many input arguments",
     "Marvex:strip:ArgCount"},
    {"MX.STRIP.INTERNAL", "Internal output container construction failed.", "strip: internal error",
     "Marvex:strip:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the CPU; GPU-resident inputs are gathered to host memory before trimming characters.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "String transformation builtin; not eligible for fusion and always gathers GPU inputs."};

enum class Direction : uint8_t { Both, Left, Right };
using CharSet = std::u32string;

// Element count and, for string arrays and cells, the shape.
struct Extent {
    // A plain string counts as one element. Char arrays leave shape unset, so for them the count
    // alone is compared.
    uint64_t count = 1;
    std::optional<Shape> shape;
};

// Returns nothing both for values that are not text and for unknown words. The caller decides what
// that means: with two arguments the value is then tried as a character set, with three it is an
// error.
std::optional<Direction> parse_direction(const Value& v) {
    auto text = split_rules::text_element(v);
    if (!text) return std::nullopt;
    // Surrounding white space and case are ignored, so " Both " is accepted.
    const std::string word = ascii_lower(marvex_builtins::trim_white_space(*text));
    if (word == "both") return Direction::Both;
    if (word == "left" || word == "leading") return Direction::Left;
    if (word == "right" || word == "trailing") return Direction::Right;
    return std::nullopt;
}

// Sets hold whole code points, so a multi-byte character is matched and removed as a unit, not
// byte by byte.
CharSet code_points(std::string_view text) {
    const auto decoded = marvex_builtins::decode_utf8(text);
    return CharSet(decoded.begin(), decoded.end());
}

// One set for all (a single entry) or one per element.
qv::Result<std::vector<CharSet>, RuntimeError> parse_characters(const Value& v, const Extent& extent) {
    const auto refused = [](Row row) { return qv::fail(kErrors.row(row)); };
    std::vector<CharSet> sets;
    // In each container a single entry applies to every element, so the size checks concern two or
    // more entries. The result holds at least one set, which Mapper relies on when it picks an
    // index.
    switch (v.kind()) {
        case Value::Kind::String: return std::vector<CharSet>{code_points(v.as<std::string>())};
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            // An empty array becomes one empty set, which removes nothing. That differs from
            // passing no set, where white space is removed.
            if (sa.data.size() <= 1) return std::vector<CharSet>{sa.data.empty() ? CharSet() : code_points(sa.data[0])};
            // Equal counts are not enough when the input has a shape: 1-by-2 text with 2-by-1 sets
            // is refused.
            if (sa.data.size() != extent.count || (extent.shape && *extent.shape != sa.shape)) return refused(kSizeMismatch);
            for (const std::string& s : sa.data) sets.push_back(code_points(s));
            return sets;
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            if (c.rows <= 1) return std::vector<CharSet>{c.rows == 0 ? CharSet() : code_points(c.row_text(0))};
            // Char rows carry no shape of their own to compare, so here the number of rows just
            // has to equal the number of elements.
            if (c.rows != extent.count) return refused(kSizeMismatch);
            for (uint64_t r = 0; r < c.rows; ++r) sets.push_back(code_points(c.row_text(r)));
            return sets;
        }
        case Value::Kind::Cell: {
            const CellArray& cell = v.as<CellArray>();
            const size_t n = cell.data.size();
            if (n >= 2) {
                if (n != extent.count) return refused(kSizeMismatch);
                if (extent.shape) {
                    const Shape& s = *extent.shape;
                    // A one-dimensional input shape is matched by a single-column cell; with two
                    // or more dimensions the first two lengths are compared, the total having been
                    // checked above.
                    const bool fits = s.empty() || (s.size() == 1 && cell.cols == 1 && cell.rows == s[0]) ||
                                      (s.size() >= 2 && cell.rows == s[0] && cell.cols == s[1]);
                    if (!fits) return refused(kSizeMismatch);
                }
            }
            for (const auto& p : cell.data) {
                // A null handle is treated like an element that is not text.
                auto text = p.get() ? split_rules::text_element(*p) : std::nullopt;
                if (!text) return refused(kCharactersRow);
                sets.push_back(code_points(*text));
            }
            // An empty cell also gives one empty set, so that the list is never empty.
            if (sets.empty()) sets.emplace_back();
            return sets;
        }
        default: return refused(kCharactersRow);
    }
}

// Strips one text per call and is handed to transform_texts, which walks the container. It carries
// a position from call to call, so a Mapper serves a single pass over a single value and must see
// the elements in storage order.
struct Mapper final : text_transform::TextMapper {
    Direction direction = Direction::Both;
    std::optional<std::vector<CharSet>> sets;  // absent: White_Space
    // Mutable because map and skip are const in the interface yet have to advance it.
    mutable size_t next = 0;  // storage position of the element being mapped

    // An element that is passed over still uses up its position; otherwise the elements after it
    // would be stripped with the wrong sets.
    void skip() const override { ++next; }
    bool member(char32_t c, const CharSet* set) const {
        return set ? set->find(c) != CharSet::npos : marvex_builtins::is_white_space(c);
    }
    qv::Status<RuntimeError> map(std::string_view text, bool from_string, std::string& out) const override {
        // The position advances before the early return for missing text, for the same reason as
        // in skip.
        const size_t k = next++;
        // Missing strings are copied as they are written, so a set such as "<>" cannot eat into
        // the marker. Char text with the same spelling is stripped normally.
        if (from_string && text_transform::is_missing(text)) {
            out.assign(text);
            return {};
        }
        // A null pointer selects white space. A lone set is used for every element, otherwise the
        // set at this element's position.
        const CharSet* set = sets ? &(*sets)[sets->size() == 1 ? 0 : k] : nullptr;
        const auto c = marvex_builtins::decode_utf8(text);
        size_t start = 0, end = c.size();
        if (direction != Direction::Right)
            while (start < end && member(c[start], set)) ++start;
        // The bound is start, not 0, so a text made up wholly of removable characters ends as an
        // empty range. For "xxabxx" and the set "x", start stops at 2 and end at 4, leaving "ab".
        if (direction != Direction::Left)
            while (end > start && member(c[end - 1], set)) --end;
        out = marvex_builtins::encode_utf8(std::span<const char32_t>(c.data() + start, end - start));
        return {};
    }
};

Extent extent_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::StringArray: return {v.as<StringArray>().data.size(), v.as<StringArray>().shape};
        case Value::Kind::CharArray: return {v.as<CharArray>().rows, std::nullopt};
        case Value::Kind::Cell: return {v.as<CellArray>().data.size(), v.as<CellArray>().shape};
        default: return {};
    }
}

// Checks the text argument first, then settles direction and sets, and leaves the walk over the
// container to transform_texts. The order of the checks decides which error a call with several
// mistakes reports.
BuiltinResult strip_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    Value text = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    const Value::Kind kind = text.kind();
    if (kind != Value::Kind::String && kind != Value::Kind::StringArray && kind != Value::Kind::CharArray &&
        kind != Value::Kind::Cell)
        return qv::fail(kErrors.row(kInvalidInput));
    // A missing scalar is returned before the other arguments are counted or examined, so even
    // invalid ones raise no error here.
    if (kind == Value::Kind::String && text_transform::is_missing(text.as<std::string>())) return text;
    if (args.size() > 3) return qv::fail(kErrors.row(kArgCount));
    // Has to be taken now, because text is moved away in the last step.
    const Extent extent = extent_of(text);
    Mapper mapper;
    if (args.size() == 2) {
        // A direction word wins over a set of the same letters: "left" as second argument means
        // the left side. To remove the letters l, e, f and t, the caller has to use three
        // arguments.
        if (auto d = parse_direction(args[1])) mapper.direction = *d;
        else mapper.sets = QV_TRY(parse_characters(args[1], extent));
    } else if (args.size() == 3) {
        auto d = parse_direction(args[1]);
        // With three arguments the second can only be a direction, so there is no fallback to a
        // character set.
        if (!d) return qv::fail(kErrors.row(kDirectionRow));
        mapper.direction = *d;
        mapper.sets = QV_TRY(parse_characters(args[2], extent));
    }
    // Tells the shared walk which of this builtin's error rows to use for bad input, a bad cell
    // element and a failed construction.
    const text_transform::TransformFrame frame{
        .errors = kErrors, .rows = {kInvalidInput, kCellElement, kInternal}, .map_empty_rows = true};
    return text_transform::transform_texts(frame, std::move(text), mapper);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Remove leading and trailing characters from supported text containers.",
    .category = "strings/transform",
    .keywords = "strip,trim,strings,character array,text",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_transform_type_resolver,
    .implementation = strip_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::strip
