/*
 * Parses the options of the text search builtins and runs their searches over broadcast or
 * element-wise text inputs. A search brings its arguments to the host, reads the options, collects
 * views of the texts and patterns, and then builds its output. The prefix, suffix and substring
 * tests first try to read a cell's elements in place; when that path declines, the general path
 * collects views and reports the errors. The position search pairs texts with patterns by
 * broadcasting and turns byte offsets into character positions. Results are gathered in
 * column-major order, while cells store their elements by row, so the code converts between the
 * two.
 */
#include "marvex/marvex-runtime/builtins/strings/search/text_utils.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_views.hpp"

namespace marvex_runtime::builtins::strings::search::text_utils {

namespace {

using strings::common::TextViews;

std::string with_name(std::string_view name, std::string_view text) {
    std::string out(name);
    out += ": ";
    out += text;
    return out;
}

// Only the first argument is folded, so lower_word must already be lowercase. "IgnoreCase" equals
// "ignorecase"; bytes outside A to Z are compared as they stand.
bool equals_ascii_folded(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

// The length test comes first because memcmp reads p.size() bytes from both sides. An empty p
// passes for any t.
bool has_prefix(std::string_view t, std::string_view p) {
    return t.size() >= p.size() && std::memcmp(t.data(), p.data(), p.size()) == 0;
}
// The comparison starts where the last p.size() bytes begin: for 5 bytes of text and 2 of pattern,
// at offset 3. The length test keeps that subtraction from wrapping.
bool has_suffix(std::string_view t, std::string_view p) {
    return t.size() >= p.size() && std::memcmp(t.data() + (t.size() - p.size()), p.data(), p.size()) == 0;
}
bool has_substring(std::string_view t, std::string_view p) {
    return strings::common::find_bytes(t, p) != std::string_view::npos;
}

// Every present text replaced by its lowercase, held in the record's own storage.
void lower_views(TextViews& v) {
    for (size_t i = 0; i < v.size(); ++i) {
        if (v.is_missing(i)) continue;
        // The view set on the next line points into the stored string, so the container behind
        // owned must keep earlier strings in place as it grows.
        v.owned->push_back(strings::common::lowercase_text(v.texts[i]));
        v.texts[i] = v.owned->back();
    }
}

template <class Test>
void flag_texts(const TextViews& texts, std::span<const std::string_view> patterns, uint8_t* flags, Test test) {
    // Only ones are written: the caller must pass zeroed flags, one per text, and a missing text
    // keeps its 0. The first passing pattern ends the inner loop, so the order of patterns cannot
    // change the result.
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts.is_missing(i)) continue;
        const std::string_view t = texts.texts[i];
        for (std::string_view p : patterns) {
            if (test(t, p)) {
                flags[i] = 1;
                break;
            }
        }
    }
}

// The patterns as characters, for the tests on char rows; none when one is not valid UTF-8.
std::optional<std::vector<std::u32string>> pattern_chars(std::span<const std::string_view> patterns) {
    // The result keeps the order and count of the patterns; chars is a decoding buffer reused
    // between them.
    std::vector<std::u32string> out;
    out.reserve(patterns.size());
    std::vector<char32_t> chars;
    for (std::string_view p : patterns) {
        if (!strings::common::decode_valid_utf8(p, chars)) return std::nullopt;
        out.emplace_back(chars.begin(), chars.end());
    }
    return out;
}

bool chars_pass(PatternTest test, std::span<const char32_t> t, std::u32string_view p) {
    // Besides rejecting short texts, this keeps t.size() - p.size() below from wrapping around.
    if (t.size() < p.size()) return false;
    const std::u32string_view text(t.data(), t.size());
    switch (test) {
        case PatternTest::Prefix: return text.starts_with(p);
        case PatternTest::Suffix: return text.ends_with(p);
        case PatternTest::Substring: break;
    }
    // Needs a non-empty p, which search_cell_in_place ensures by declining empty patterns. With 5
    // characters of text and 2 of pattern, last is 3 and the starts 0 to 3 are tried. Checking the
    // first character spares most full comparisons.
    const char32_t first = p[0];
    for (size_t i = 0, last = t.size() - p.size(); i <= last; ++i)
        if (t[i] == first && text.compare(i, p.size(), p) == 0) return true;
    return false;
}

bool bytes_pass(PatternTest test, std::string_view t, std::string_view p) {
    switch (test) {
        case PatternTest::Prefix: return has_prefix(t, p);
        case PatternTest::Suffix: return has_suffix(t, p);
        case PatternTest::Substring: break;
    }
    return has_substring(t, p);
}

// The flags of a cell's texts read where they stand: char rows tested on their characters, strings on
// their UTF-8. A character that is no scalar value, U+FFFD in the UTF-8, can match only a pattern
// holding U+FFFD: with such a pattern, rows holding one are tested on their UTF-8. Patterns are
// present and not empty. Answers false at the first element that is not a text scalar, with the
// flags unspecified.
bool flag_cell(const CellArray& cell, PatternTest test, std::span<const std::string_view> patterns,
               const std::vector<std::u32string>& chars, uint8_t* flags) {
    const bool replacement = std::any_of(chars.begin(), chars.end(),
                                         [](const std::u32string& p) { return p.find(U'\uFFFD') != p.npos; });
    std::string encoded;
    for (uint64_t r = 0; r < cell.rows; ++r) {
        for (uint64_t c = 0; c < cell.cols; ++c) {
            // Cells are stored by row but the flags are written by column: in a 2x3 cell the
            // element at row 1, column 0 is read from index 3 and its flag goes to index 1.
            const Value* v = cell.data[r * cell.cols + c].get();
            // An answer of false is not an error for the user: the caller drops the flags and
            // takes the general path, which decides what to report.
            if (v == nullptr) return false;
            uint8_t flag = 0;
            // Stays null for char rows, which set the flag inside their own case; string elements
            // are tested after the switch.
            const std::string* text = nullptr;
            switch (v->kind()) {
                case Value::Kind::String: text = &v->as<std::string>(); break;
                case Value::Kind::StringArray: {
                    const StringArray& sa = v->as<StringArray>();
                    if (sa.data.size() != 1) return false;
                    text = &sa.data[0];
                    break;
                }
                case Value::Kind::CharArray: {
                    const CharArray& ch = v->as<CharArray>();
                    if (ch.rows > 1) return false;
                    // A char array with no rows may still have a column count, so its length is
                    // forced to 0 rather than taken from cols. Such a row matches nothing, because
                    // the patterns are not empty.
                    const std::span<const char32_t> row(ch.data.data(), ch.rows == 0 ? 0 : ch.cols);
                    if (!replacement || strings::common::all_scalar_values(row)) {
                        for (const std::u32string& p : chars) {
                            if (chars_pass(test, row, p)) {
                                flag = 1;
                                break;
                            }
                        }
                    } else {
                        encoded = marvex_builtins::encode_utf8(row);
                        for (std::string_view p : patterns) {
                            if (bytes_pass(test, encoded, p)) {
                                flag = 1;
                                break;
                            }
                        }
                    }
                    break;
                }
                default: return false;
            }
            // The missing check applies to string elements alone; a missing one keeps flag 0
            // whatever the patterns are.
            if (text && !strings::common::is_missing_text(*text)) {
                for (std::string_view p : patterns) {
                    if (bytes_pass(test, *text, p)) {
                        flag = 1;
                        break;
                    }
                }
            }
            flags[r + c * cell.rows] = flag;
        }
    }
    return true;
}

}  // namespace

// Tries the numeric and logical kinds first and leaves the rest to the text conversion, so the
// number 2 is true while the text "2" fails as an invalid value. Failures carry the builtin's name
// in front but no identifier; callers add that.
qv::Result<bool, std::string> parse_flag_value(std::string_view name, const Value& value, const FlagMessages& messages) {
    switch (value.kind()) {
        case Value::Kind::Int: return value.as<IntValue>().to_i64() != 0;
        case Value::Kind::Bool: return value.as<bool>();
        case Value::Kind::LogicalArray: {
            const auto& data = value.as<LogicalArray>().data;
            // Both an empty array and one with several elements fail here, which makes data[0]
            // below valid.
            if (data.size() != 1)
                return qv::fail(with_name(name, "option values must be scalar logicals (received " +
                                                    std::to_string(data.size()) + " elements)"));
            return data[0] != 0;
        }
        case Value::Kind::Num:
        case Value::Kind::Tensor: {
            double x = 0;
            if (value.kind() == Value::Kind::Num) {
                x = value.as<double>();
            } else {
                const auto& data = value.as<Tensor>().data;
                if (data.size() != 1)
                    return qv::fail(with_name(name, "option values must be scalar numeric values (received " +
                                                        std::to_string(data.size()) + " elements)"));
                x = data[0];
            }
            // NaN compares unequal to zero, so without this check it would be read as true. Past
            // it, 0.5 counts as true and -0.0 as false.
            if (!std::isfinite(x)) return qv::fail(with_name(name, messages.non_finite));
            return x != 0;
        }
        default: break;
    }
    auto text = builtins::common::value_to_string(value);
    if (!text) return qv::fail(with_name(name, messages.not_logical));
    // Surrounding white space and ASCII case are dropped before the comparison, so " ON " becomes
    // "on" and gives true. The error below quotes the trimmed, lowercased word, not the original
    // text.
    const std::string word = ascii_lower(marvex_builtins::trim_white_space(*text));
    if (word == "true" || word == "on" || word == "1") return true;
    if (word == "false" || word == "off" || word == "0") return false;
    return qv::fail(with_name(name, "invalid value '" + word + "' for '" + std::string(messages.option_label) +
                                        "'; expected true or false"));
}

qv::Result<bool, std::string> parse_ignore_case_value(std::string_view name, const Value& value) {
    static constexpr FlagMessages kMessages{
        .non_finite = "invalid numeric value for 'IgnoreCase'; expected a finite scalar",
        .not_logical = "option values must be logical scalars",
        .option_label = "IgnoreCase",
    };
    return parse_flag_value(name, value, kMessages);
}

qv::Result<bool, std::string> parse_ignore_case(std::string_view name, std::span<const Value> options) {
    // Without options the search is case-sensitive.
    if (options.empty()) return false;
    if (options.size() == 1) {
        auto text = builtins::common::value_to_string(options[0]);
        // A lone argument is taken as a positional flag. If it is the option's own name, the value
        // was left out; this message says so instead of rejecting the name as an invalid flag
        // value.
        if (text && equals_ascii_folded(*text, "ignorecase"))
            return qv::fail(with_name(name, "expected a value after 'IgnoreCase'; provide true or false"));
        return parse_ignore_case_value(name, options[0]);
    }
    // A single argument was handled above, so an odd count here means three or more.
    if (options.size() % 2 != 0)
        return qv::fail(with_name(name, "expected name-value pairs after the pattern argument (e.g., 'IgnoreCase', true)"));
    // Repeated pairs are allowed and the last one wins, but an invalid earlier value still fails
    // the whole call.
    bool flag = false;
    for (size_t i = 0; i < options.size(); i += 2) {
        auto option = builtins::common::value_to_string(options[i]);
        if (!option) return qv::fail(with_name(name, "option names must be text scalars"));
        if (!equals_ascii_folded(*option, "ignorecase"))
            return qv::fail(with_name(name, "unknown option '" + *option + "'; supported option is 'IgnoreCase'"));
        flag = QV_TRY(parse_ignore_case_value(name, options[i + 1]));
    }
    return flag;
}

namespace {

// A cell of texts searched where its elements stand, without views of them: for case-sensitive
// tests of a cell whose elements are all text scalars, with patterns that are text, present, not
// empty and valid UTF-8. Nothing for every other call, which collects views.
std::optional<BuiltinResult> search_cell_in_place(const PatternSearch& search, const Value& text_arg,
                                                  const Value& pattern_arg, bool ignore_case) {
    const CellArray* cell = text_arg.get_if<CellArray>();
    // The in-place tests compare characters exactly, with no lowercasing, so calls that ignore
    // case go to the general path.
    if (cell == nullptr || ignore_case) return std::nullopt;
    const std::string_view name = search.errors.builtin();
    // The pattern argument is read through a const reference and left intact, because the caller
    // collects it again if this path declines. A pattern that cannot be collected also declines,
    // so the general path reports the error.
    auto patterns = strings::common::collect_text_views(name, pattern_arg, "pattern");
    if (!patterns || patterns->size() == 0) return std::nullopt;
    std::vector<std::string_view> present;
    for (size_t j = 0; j < patterns->size(); ++j) {
        // Empty patterns are declined because chars_pass reads p[0]; the general path has its own
        // rule for them.
        if (patterns->texts[j].empty()) return std::nullopt;
        if (!patterns->is_missing(j)) present.push_back(patterns->texts[j]);
    }
    const auto chars = pattern_chars(present);
    if (!chars) return std::nullopt;
    // Zeroed and sized for the whole cell. If all patterns are missing, present is empty and the
    // flags stay 0, though flag_cell still checks that each element is a text scalar.
    std::vector<uint8_t> flags(cell->rows * cell->cols, 0);
    if (!flag_cell(*cell, search.test, present, *chars, flags.data())) return std::nullopt;
    auto out = strings::common::logical_output_value(name, std::move(flags), {cell->rows, cell->cols});
    if (!out) return qv::fail(error_with_identifier(std::move(out).error(), *search.errors.rows()[kInternal].identifier));
    return out;
}

}  // namespace

BuiltinResult run_pattern_search(const PatternSearch& search, BuiltinArgs args) {
    const BuiltinErrors& errors = search.errors;
    const std::string_view name = errors.builtin();
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    Value text_arg = QV_TRY(strings::common::host_argument(name, std::move(args[0])));
    Value pattern_arg = QV_TRY(strings::common::host_argument(name, std::move(args[1])));
    std::span<Value> options(args.begin() + 2, args.end());
    // The span refers to the storage of args, so each gathered value replaces the original there
    // and parse_ignore_case reads the host version.
    if (search.gather_options)
        for (Value& v : options) v = QV_TRY(strings::common::host_argument(name, std::move(v)));
    auto ignore_case = parse_ignore_case(name, options);
    if (!ignore_case) return qv::fail(errors.message(ignore_case.error(), errors.rows()[kInvalidOption].identifier));
    const auto invalid_input = [&](RuntimeError e) {
        return qv::fail(error_with_identifier(std::move(e), *errors.rows()[kInvalidInput].identifier));
    };
    // Must run before the two arguments are moved into the view collection below. It borrows them,
    // so they are still whole when it returns nothing.
    if (auto fast = search_cell_in_place(search, text_arg, pattern_arg, *ignore_case)) return std::move(*fast);
    auto texts = strings::common::collect_text_views(name, std::move(text_arg), "first argument");
    if (!texts) return invalid_input(std::move(texts).error());
    auto patterns = strings::common::collect_text_views(name, std::move(pattern_arg), "pattern");
    if (!patterns) return invalid_input(std::move(patterns).error());

    const size_t count = texts->size();
    // Both sides are lowered with the same function, so the byte tests can stay case-sensitive.
    // With no texts there is nothing to compare and the work is skipped.
    if (*ignore_case && count != 0) {
        lower_views(*texts);
        lower_views(*patterns);
    }
    // Missing patterns never match; an empty pattern passes every present text.
    std::vector<std::string_view> present;
    bool empty_pattern = false;
    for (size_t j = 0; j < patterns->size(); ++j) {
        if (patterns->is_missing(j)) continue;
        if (patterns->texts[j].empty()) empty_pattern = true;
        present.push_back(patterns->texts[j]);
    }
    std::vector<uint8_t> flags(count, 0);
    // One empty pattern settles each present text, so no test runs. Without any present pattern
    // the other branch finds nothing and the flags stay 0.
    if (empty_pattern) {
        for (size_t i = 0; i < count; ++i) flags[i] = texts->is_missing(i) ? 0 : 1;
    } else {
        switch (search.test) {
            case PatternTest::Prefix: flag_texts(*texts, present, flags.data(), has_prefix); break;
            case PatternTest::Suffix: flag_texts(*texts, present, flags.data(), has_suffix); break;
            case PatternTest::Substring: flag_texts(*texts, present, flags.data(), has_substring); break;
        }
    }
    // There is one flag per text in the order of the views, so the output takes the shape of the
    // texts; the number of patterns has no effect on it.
    auto out = strings::common::logical_output_value(name, std::move(flags), texts->shape);
    if (!out) return qv::fail(error_with_identifier(std::move(out).error(), *errors.rows()[kInternal].identifier));
    return out;
}

namespace {

qv::Result<bool, std::string> parse_force_cell_output(std::span<const Value> options) {
    static constexpr std::string_view kName = "strfind";
    static constexpr FlagMessages kMessages{
        .non_finite = "option values must be finite numeric scalars",
        .not_logical = "option values must be logical or numeric scalars",
        .option_label = "ForceCellOutput",
    };
    // There is no positional form as with IgnoreCase: a lone value after the pattern fails here as
    // an incomplete pair.
    if (options.size() % 2 != 0)
        return qv::fail(std::string("strfind: expected name-value pairs after the pattern (e.g., 'ForceCellOutput', true)"));
    // Output is not forced by default. With repeated pairs the last value wins, provided each one
    // parses.
    bool flag = false;
    for (size_t i = 0; i < options.size(); i += 2) {
        auto option = builtins::common::value_to_string(options[i]);
        if (!option) return qv::fail(std::string("strfind: option names must be text scalars"));
        if (!equals_ascii_folded(*option, "forcecelloutput"))
            return qv::fail("strfind: unknown option '" + *option + "'; supported option is 'ForceCellOutput'");
        flag = QV_TRY(parse_flag_value(kName, options[i + 1], kMessages));
    }
    return flag;
}

// UTF-8 continuation bytes have 10 as their top two bits. For the two bytes C3 A9 of one
// character, C3 masks to C0 and counts, while A9 masks to 80 and does not.
bool is_lead_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

size_t count_chars(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += is_lead_byte(c) ? 1 : 0;
    return n;
}

// Byte search, positions reported in characters by counting lead bytes since the last match.
std::vector<double> match_positions(std::string_view t, std::string_view p) {
    std::vector<double> out;
    // An empty pattern matches before each character and after the last: "abc" gives 1, 2, 3, 4,
    // and an empty text gives 1.
    if (p.empty()) {
        const size_t n = count_chars(t) + 1;
        out.reserve(n);
        for (size_t i = 1; i <= n; ++i) out.push_back(static_cast<double>(i));
        return out;
    }
    // from is the byte where the next search starts, and chars is the number of characters before
    // byte counted_to. For bytes C3 A9 61 61 and pattern "a", the first hit is at byte 2 with one
    // character before it, giving position 2; the next at byte 3 adds one and gives 3. Each
    // stretch is counted once, so the counting stays linear in the text length.
    size_t from = 0, counted_to = 0, chars = 0;
    while (from + p.size() <= t.size()) {
        const size_t at = strings::common::find_bytes(t, p, from);
        if (at == std::string_view::npos) break;
        chars += count_chars(t.substr(counted_to, at - counted_to));
        counted_to = at;
        out.push_back(static_cast<double>(chars + 1));
        // Moving on by one byte instead of the pattern's length keeps overlapping matches: "aa" in
        // "aaa" gives 1 and 2.
        from = at + 1;
    }
    return out;
}

}  // namespace

BuiltinResult run_strfind(const BuiltinErrors& errors, BuiltinArgs args) {
    const std::string_view name = errors.builtin();
    const auto id = [&](SearchRow row) { return *errors.rows()[row].identifier; };
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    Value text_arg = QV_TRY(strings::common::host_argument(name, std::move(args[0])));
    Value pattern_arg = QV_TRY(strings::common::host_argument(name, std::move(args[1])));
    // The first two entries of args have been moved from, and subspan(2) leaves them out. Options
    // are parsed before the texts are collected, so a bad option is reported ahead of an
    // unsupported text container.
    auto force_cell = parse_force_cell_output(std::span<const Value>(args).subspan(2));
    if (!force_cell) return qv::fail(errors.message(force_cell.error(), id(kInvalidOption)));
    auto texts = strings::common::collect_text_views(name, std::move(text_arg), "first argument");
    if (!texts) return qv::fail(error_with_identifier(std::move(texts).error(), id(kInvalidInput)));
    auto patterns = strings::common::collect_text_views(name, std::move(pattern_arg), "pattern");
    if (!patterns) return qv::fail(error_with_identifier(std::move(patterns).error(), id(kInvalidInput)));
    auto shape = builtins::common::broadcast_shape_named(name, texts->shape, patterns->shape);
    if (!shape) return qv::fail(errors.message(shape.error(), id(kShapeMismatch)));
    const uint64_t count = marvex_builtins::element_count(*shape);

    std::vector<Value> lists;
    lists.reserve(count);
    if (count != 0) {
        auto plan = builtins::common::broadcast_shapes(texts->shape, patterns->shape);
        if (!plan) return qv::fail(errors.message(std::string(name) + ": " + plan.error(), id(kShapeMismatch)));
        builtins::common::BroadcastWalk walk(*plan);
        while (auto step = builtins::common::broadcast_walk_next(walk)) {
            // Stays empty when either side is missing, so that pair yields a 1x0 row just like a
            // pair without a match, and the list count still equals the number of pairs.
            std::vector<double> positions;
            if (!texts->is_missing(step->offset_a) && !patterns->is_missing(step->offset_b))
                positions = match_positions(texts->texts[step->offset_a], patterns->texts[step->offset_b]);
            // The length is taken before positions is moved into the tensor; reading it afterwards
            // would not give a reliable value.
            const uint64_t n = positions.size();
            auto row = make_tensor(std::move(positions), {1, n});
            if (!row) return qv::fail(errors.message(std::string(name) + ": " + row.error(), id(kInternal)));
            lists.emplace_back(std::move(row).value());
        }
    }
    // A bare row is returned for a single pair when neither side came from a cell and no cell was
    // asked for: "abcabc" with "bc" gives [2 5]. With ForceCellOutput true the same row comes back
    // inside a 1x1 cell.
    if (!*force_cell && !texts->from_cell && !patterns->from_cell && count == 1) return std::move(lists[0]);
    // The cell has two dimensions, so those after the first are folded into the columns: a 2x3x4
    // shape becomes 2 rows and 12 columns.
    const uint64_t rows = shape->empty() ? 1 : (*shape)[0];
    uint64_t cols = 1;
    for (size_t d = 1; d < shape->size(); ++d) cols *= (*shape)[d];
    // Guards the indexing below, where r + c * rows runs up to rows * cols - 1.
    if (rows * cols != lists.size())
        return qv::fail(errors.message("strfind: internal size mismatch while constructing cell output", id(kInternal)));
    // Column-major lists into the row-major cell.
    std::vector<Value> cells;
    // For 2 rows and 3 columns the lists are taken in the order 0, 2, 4, 1, 3, 5. Each index
    // occurs once, so moving the lists out is fine.
    cells.reserve(lists.size());
    for (uint64_t r = 0; r < rows; ++r)
        for (uint64_t c = 0; c < cols; ++c) cells.push_back(std::move(lists[r + c * rows]));
    auto cell = marvex_builtins::make_cell_array_handles_2d(std::move(cells), rows, cols);
    if (!cell) return qv::fail(errors.message(std::string(name) + ": " + cell.error(), id(kInternal)));
    return Value(std::move(cell).value());
}

}  // namespace marvex_runtime::builtins::strings::search::text_utils
