// pad: every text filled to a common length on the left, the right or both sides.
#include <cmath>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::pad {

namespace {

// Pads texts with a fill character up to a given length or, without one, up to the longest text in
// the input. The options are read first, because their meaning depends on how many there are and
// on whether the first is a number. The text is then fetched to the host, the target length is
// settled, and a given length is checked against memory. Finally a Mapper carrying target, side
// and fill is handed to the shared transform_texts, which walks the container and calls it for the
// texts. The tables describe the call forms and errors for the registration at the end.
constexpr std::string_view kName = "pad";

constexpr ParamDoc kStr{.name = "str", .description = "Input text (string/char/cell)."};
constexpr ParamDoc kLen{.name = "len", .description = "Target length (non-negative integer).", .kind = ParamKind::Integer};
constexpr ParamDoc kDirection{.default_value = "\"right\"",
                              .name = "direction",
                              .description = "Padding direction (`\"left\"|\"right\"|\"both\"`).",
                              .kind = ParamKind::Text};
constexpr ParamDoc kFill{.default_value = "\" \"",
                         .name = "padCharacter",
                         .description = "Single-character padding value.",
                         .kind = ParamKind::Text};
constexpr ParamDoc kInputs1[] = {kStr};
constexpr ParamDoc kInputs2[] = {kStr, kLen};
constexpr ParamDoc kInputs3[] = {kStr, kDirection};
constexpr ParamDoc kInputs4[] = {kStr, kFill};
constexpr ParamDoc kInputs5[] = {kStr, kLen, kDirection};
constexpr ParamDoc kInputs6[] = {kStr, kLen, kFill};
constexpr ParamDoc kInputs7[] = {kStr, kDirection, kFill};
constexpr ParamDoc kInputs8[] = {kStr, kLen, kDirection, kFill};
constexpr ParamDoc kOutputs[] = {{.name = "out", .description = "Padded text preserving input container kind and shape."}};
// Three forms take two arguments, so the second may be a length, a direction or a fill.
// read_options tells them apart by trying them in that order.
constexpr SignatureForm kForms[] = {
    {.form = "out = pad(str)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "out = pad(str, len)", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "out = pad(str, direction)", .inputs = kInputs3, .outputs = kOutputs},
    {.form = "out = pad(str, padCharacter)", .inputs = kInputs4, .outputs = kOutputs},
    {.form = "out = pad(str, len, direction)", .inputs = kInputs5, .outputs = kOutputs},
    {.form = "out = pad(str, len, padCharacter)", .inputs = kInputs6, .outputs = kOutputs},
    {.form = "out = pad(str, direction, padCharacter)", .inputs = kInputs7, .outputs = kOutputs},
    {.form = "out = pad(str, len, direction, padCharacter)", .inputs = kInputs8, .outputs = kOutputs},
};
// The values index kRows, so both lists must keep the same order. The direction entry has a longer
// name because kDirection is already the parameter description in this namespace.
enum Row : size_t { kInvalidInput, kLength, kDirectionRow, kPadChar, kCellElement, kArgumentConfig, kArgCount, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.PAD.INVALID_INPUT", "First argument is not a string array, char array, or cell array of text scalars.",
     "pad: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:pad:InvalidInput"},
    {"MX.PAD.LENGTH", "Length argument is not a non-negative integer scalar.",
     "pad: target length must be a non-negative integer scalar", "Marvex:pad:Length"},
    {"MX.PAD.DIRECTION", "Direction argument is not one of left/right/both.",
     "pad: direction must be 'left', 'right', or 'both'", "Marvex:pad:Direction"},
    {"MX.PAD.PAD_CHAR", "Padding character is not a single-character string/char scalar.",
     "pad: padding character must be a string scalar or character vector containing one character",
     "Marvex:pad:PadChar"},
    {"MX.PAD.CELL_ELEMENT", "Cell arrays contain non-text elements or non-row char arrays.",
     "pad: cell array elements must be string scalars or character vectors", "Marvex:pad:CellElement"},
    {"MX.PAD.ARGUMENT_CONFIG", "Second/third arguments cannot be interpreted as valid pad argument combinations.",
     "pad: unable to interpret input arguments", "Marvex:pad:ArgumentConfig"},
    {"MX.PAD.ARG_COUNT", "More than four total arguments are supplied.", "pad: too many input arguments",
     "Marvex:pad:ArgCount"},
    {"MX.PAD.INTERNAL", "Internal output container construction failed.", "pad: internal error",
     "Marvex:pad:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the CPU; GPU-resident inputs are gathered before padding.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "String transformation builtin; always gathers inputs and is not eligible for fusion."};

// Names the side that receives the fill, so Left puts it before the text and pushes the text to
// the right.
enum class Direction : uint8_t { Left, Right, Both };

// The initial values are what a bare pad(str) uses. An empty length means that the target comes
// from the longest text, which is different from a length of 0.
struct Options {
    std::optional<uint64_t> length;
    Direction direction = Direction::Right;
    std::string fill = " ";
};

// There are three outcomes: a length, an empty optional when the value is no number, and a failure
// when it is a number that cannot be a length. The empty optional lets read_options go on to try
// the value as a direction or a fill.
qv::Result<std::optional<uint64_t>, RuntimeError> parse_length(const Value& v) {
    if (v.kind() == Value::Kind::Int) {
        const int64_t n = v.as<IntValue>().to_i64();
        if (n < 0) return qv::fail(kErrors.row(kLength));
        return std::optional<uint64_t>(static_cast<uint64_t>(n));
    }
    if (v.kind() != Value::Kind::Num) return std::optional<uint64_t>();
    const double x = v.as<double>();
    // Testing for finite values first keeps NaN and infinity away from the comparisons below it.
    // The small tolerance lets 1e-20 through as 0, -0.0 passes because it is not less than 0, and
    // 2.5 fails.
    if (!std::isfinite(x) || x < 0 || std::abs(x - std::trunc(x)) > 2.220446049250313e-16)
        return qv::fail(kErrors.row(kLength));
    const double t = std::trunc(x);
    // The constant is 2 to the power 64, the first value that does not fit. Casting such a double
    // would be undefined behaviour, so it is clamped to UINT64_MAX and left to the memory check.
    return std::optional<uint64_t>(t >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(t));
}

// White space around the word and its ASCII case are ignored, so " Both " works. An empty result
// means no direction was recognised, and the caller chooses the error.
std::optional<Direction> parse_direction(const Value& v) {
    auto text = split_rules::text_element(v);
    if (!text) return std::nullopt;
    const std::string word = ascii_lower(marvex_builtins::trim_white_space(*text));
    if (word == "left") return Direction::Left;
    if (word == "right") return Direction::Right;
    if (word == "both") return Direction::Both;
    return std::nullopt;
}

// Counts characters and not bytes, so a two-byte é is accepted, while e followed by a combining
// accent counts as two and is refused. The text is not trimmed, because a single space is a valid
// fill.
std::optional<std::string> parse_fill(const Value& v) {
    auto text = split_rules::text_element(v);
    if (!text || marvex_builtins::utf8_char_count(*text) != 1) return std::nullopt;
    return text;
}

// Interprets what follows the text argument. One or two options may leave out the length, but
// three must be length, direction and fill in that order. The caller has already limited the count
// to three.
qv::Result<Options, RuntimeError> read_options(std::span<const Value> o) {
    Options out;
    const auto fail = [](Row row) { return qv::fail(kErrors.row(row)); };
    if (o.empty()) return out;
    // Runs on the first option whatever the count, so a number such as 2.5 or -1 fails as a length
    // before the other options are looked at.
    out.length = QV_TRY(parse_length(o[0]));
    if (o.size() == 1) {
        if (out.length) return out;
        // The direction words have at least four letters and a fill has exactly one character, so
        // no text can be both. Text that is neither is reported as a bad padding character.
        if (auto d = parse_direction(o[0])) {
            out.direction = *d;
            return out;
        }
        auto fill = parse_fill(o[0]);
        if (!fill) return fail(kPadChar);
        out.fill = std::move(*fill);
        return out;
    }
    if (o.size() == 2) {
        // After a length, the second option may be a direction or a fill. If it is neither, as in
        // pad("x", 3, "xy"), the direction error is reported.
        if (out.length) {
            if (auto d = parse_direction(o[1])) {
                out.direction = *d;
                return out;
            }
            auto fill = parse_fill(o[1]);
            if (!fill) return fail(kDirectionRow);
            out.fill = std::move(*fill);
            return out;
        }
        // Without a length, two options can only be direction and then fill. An unknown first word
        // gives the general argument error, and a bad second one the padding character error.
        auto d = parse_direction(o[0]);
        if (!d) return fail(kArgumentConfig);
        out.direction = *d;
        auto fill = parse_fill(o[1]);
        if (!fill) return fail(kPadChar);
        out.fill = std::move(*fill);
        return out;
    }
    // With three options the first must be numeric, so the text "3" is refused as a length.
    if (!out.length) return fail(kLength);
    auto d = parse_direction(o[1]);
    if (!d) return fail(kDirectionRow);
    out.direction = *d;
    auto fill = parse_fill(o[2]);
    if (!fill) return fail(kPadChar);
    out.fill = std::move(*fill);
    return out;
}

// The longest text that takes part (missing strings do not).
uint64_t longest(const Value& v) {
    // Stays 0 when no text takes part. The Mapper then finds that each text already reaches the
    // target and copies it.
    uint64_t most = 0;
    const auto take = [&](std::string_view t, bool from_string) {
        if (!(from_string && text_transform::is_missing(t)))
            most = std::max<uint64_t>(most, marvex_builtins::utf8_char_count(t));
    };
    switch (v.kind()) {
        case Value::Kind::String: take(v.as<std::string>(), true); break;
        case Value::Kind::StringArray:
            for (const std::string& s : v.as<StringArray>().data) take(s, true);
            break;
        // The rows of a char array share one width, so the column count is the longest length
        // without a look at the rows.
        case Value::Kind::CharArray: most = v.as<CharArray>().cols; break;
        case Value::Kind::Cell:
            for (const auto& p : v.as<CellArray>().data) {
                // An empty handle has no value to measure.
                if (p.get() == nullptr) continue;
                if (p->kind() == Value::Kind::CharArray) {
                    // A char array with several rows is no valid cell element. It is not measured
                    // here, and transform_texts reports it later.
                    if (p->as<CharArray>().rows == 1) most = std::max<uint64_t>(most, p->as<CharArray>().cols);
                } else if (auto text = split_rules::text_element(*p)) {
                    // Passing true makes a missing string in a cell count as missing, as it does
                    // in a string array.
                    take(*text, true);
                }
            }
            break;
        default: break;
    }
    return most;
}

// Whether some text of `v` takes part, so that a target length longer than it is written out.
bool has_text(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::String: return !text_transform::is_missing(v.as<std::string>());
        case Value::Kind::StringArray:
            for (const std::string& s : v.as<StringArray>().data)
                if (!text_transform::is_missing(s)) return true;
            return false;
        // Without rows there is nothing to write, so a huge length is harmless and a 0x2 input can
        // come back as it is.
        case Value::Kind::CharArray: return v.as<CharArray>().rows > 0;
        case Value::Kind::Cell: return !v.as<CellArray>().data.empty();
        default: return false;
    }
}

// Pads one text at a time. The target counts characters, and fill holds one character that may
// take several bytes. The fields must be set before transform_texts calls map.
struct Mapper final : text_transform::TextMapper {
    uint64_t target = 0;
    Direction direction = Direction::Right;
    std::string fill;
    qv::Status<RuntimeError> map(std::string_view text, bool from_string, std::string& out) const override {
        out.clear();
        const uint64_t count = marvex_builtins::utf8_char_count(text);
        // The missing test applies to strings only: the char text <missing> has nine characters
        // and gets one space for a target of 10. Returning when count reaches target also keeps
        // the unsigned subtraction below from wrapping.
        if ((from_string && text_transform::is_missing(text)) || count >= target) {
            out.assign(text);
            return {};
        }
        const uint64_t n = target - count;
        // For both sides the division rounds down, so an odd character goes to the right. Padding
        // abc to 6 has n = 3, which puts 1 before and 2 after.
        const uint64_t before = direction == Direction::Left ? n : direction == Direction::Both ? n / 2 : 0;
        // The reservation is in bytes, while n counts characters. Padding the four bytes of añb
        // with two é needs 4 + 2 * 2 = 8.
        out.reserve(text.size() + n * fill.size());
        for (uint64_t i = 0; i < before; ++i) out += fill;
        out += text;
        for (uint64_t i = before; i < n; ++i) out += fill;
        return {};
    }
};

BuiltinResult pad_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 4) return qv::fail(kErrors.row(kArgCount));
    // Options are read before the text is checked, so pad(5, "xy") reports the padding character
    // and not the number given as text.
    const Options options = QV_TRY(read_options(std::span<const Value>(args).subspan(1)));
    Value text = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    Mapper mapper;
    // Without a given length the target is the longest text already present, so the check below is
    // needed only for a length from the caller.
    mapper.target = options.length ? *options.length : longest(text);
    // A padded text of the target length must fit in memory (each character at most four bytes).
    if (options.length && has_text(text)) {
        // Describes one padded text as a 1-by-target row, which is also the size named in the
        // failure message.
        const uint64_t size[] = {1, mapper.target};
        auto fits = builtins::common::random_args::checked_allocation(kName, size, std::max<uint64_t>(options.fill.size(), 4));
        // Keeps the message of the size check but reports it under the identifier for a bad
        // length.
        if (!fits) return qv::fail(kErrors.message(std::move(fits.error()), kRows[kLength].identifier));
    }
    mapper.direction = options.direction;
    mapper.fill = options.fill;
    // Rows without columns must reach the Mapper too, otherwise a 3x0 char array could not grow to
    // 3x2. The width setting keeps a char result at least as wide as its input.
    const text_transform::TransformFrame frame{.errors = kErrors,
                                               .rows = {kInvalidInput, kCellElement, kInternal},
                                               .width = text_transform::CharWidth::AtLeastInput,
                                               .map_empty_rows = true};
    return text_transform::transform_texts(frame, std::move(text), mapper);
}

// Both listed types accept anything, so the checks on kinds and combinations are left to
// pad_builtin. The signature, GPU and fusion entries are pointers to constants that live as long
// as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Pad text values to target lengths with configurable direction and fill characters.",
    .category = "strings/transform",
    .keywords = "pad,align,strings,character array",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_transform_type_resolver,
    .implementation = pad_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::pad
