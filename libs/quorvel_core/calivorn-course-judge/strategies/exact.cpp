/*
 * Judges a typed answer by comparing text, with an optional fallback to comparing numbers. The
 * answer and the accepted texts pass through the same rules and the same trim, so a rule can never
 * make one side differ from the other by its form alone. Rules run in list order, each on the
 * output of the one before, and the character-level ones share one walker over UTF-8. Numbers come
 * into play when no text is equal and the question sets a tolerance. No state is kept between
 * calls.
 */
#include "quorvel_core/calivorn-course-judge/strategies/exact.hpp"

#include "common/text/utf8.hpp"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace calivorn_course_judge::strategies {
namespace {

// Calls fn(code point, byte length) for each character; ill-formed bytes come as U+FFFD of length 1.
template <class Fn>
void for_each_char(std::string_view s, Fn&& fn) {
    // An ill-formed byte reaches fn as an empty optional with its position and length 1, so a
    // caller can copy the raw byte through unchanged. The loop moves on by at least one byte
    // either way, so it ends on any input.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = qv::text::utf8_sequence_length(s, i);
        if (n == 0) {
            fn(std::optional<char32_t>{}, i, std::size_t{1});
            ++i;
            continue;
        }
        UChar32 c = 0;
        // U8_NEXT advances its index argument, so it gets a copy; the loop itself moves by n.
        std::int32_t at = static_cast<std::int32_t>(i);
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), at, static_cast<std::int32_t>(s.size()), c);
        fn(std::optional<char32_t>{static_cast<char32_t>(c)}, i, n);
        i += n;
    }
}

// U8_APPEND leaves len at 0 for a value that is no valid code point, such as a surrogate, and then
// nothing is appended.
void append_utf8(std::string& out, char32_t c) {
    char buf[4];
    std::int32_t len = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), len, 4, static_cast<UChar32>(c), error);
    (void)error;
    out.append(buf, static_cast<std::size_t>(len));
}

// Full Unicode lower-casing of the whole text (root locale, final sigma in context). Texts here are
// valid UTF-8; ill-formed bytes would become U+FFFD.
std::string lowercase(std::string_view s) {
    // In pure ASCII each byte is a whole character, so the bytes are changed in place without the
    // trip through UTF-16. Empty text takes this path too.
    if (std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        std::string out(s);
        for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t len16 = 0;
    // UTF-16 never needs more units than UTF-8 has bytes: a 3-byte character takes one unit, a
    // 4-byte one takes two. The extra unit is for the terminator.
    std::vector<UChar> src(s.size() + 1);
    u_strFromUTF8WithSub(src.data(), static_cast<std::int32_t>(src.size()), &len16, s.data(),
                         static_cast<std::int32_t>(s.size()), 0xFFFD, nullptr, &status);
    // A failure at any of the three ICU steps gives back the text as it came in, not a partly
    // converted one.
    if (U_FAILURE(status)) return std::string(s);
    // Lower-casing can lengthen text: U+0130 becomes "i" plus a combining dot, two units from one.
    std::vector<UChar> dst(static_cast<std::size_t>(len16) * 3 + 1);
    const std::int32_t lower_len = u_strToLower(dst.data(), static_cast<std::int32_t>(dst.size()), src.data(), len16,
                                                "", &status);
    if (U_FAILURE(status)) return std::string(s);
    // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units. The resize below cuts the spare room off.
    std::string out(static_cast<std::size_t>(lower_len) * 3 + 1, '\0');
    std::int32_t out_len = 0;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_len, dst.data(), lower_len, &status);
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<std::size_t>(out_len));
    return out;
}

// An empty result means the character stays as it is. Opening and closing quotes fall together
// into one ASCII quote, and the enumeration comma U+3001 is not in the table.
std::optional<char32_t> cn_punct(char32_t c) {
    switch (c) {
        case 0x2018: case 0x2019: return U'\'';
        case 0x201C: case 0x201D: return U'"';
        case 0x3002: return U'.';
        case 0x3010: return U'[';
        case 0x3011: return U']';
        case 0xFF01: return U'!';
        case 0xFF08: return U'(';
        case 0xFF09: return U')';
        case 0xFF0C: return U',';
        case 0xFF1A: return U':';
        case 0xFF1B: return U';';
        case 0xFF1F: return U'?';
        default: return std::nullopt;
    }
}

// Bytes are copied from the source wherever map gives no replacement or the byte is ill-formed, so
// text that no mapping touches comes out byte for byte the same.
template <class Map>
std::string map_chars(std::string_view s, Map&& map) {
    std::string out;
    out.reserve(s.size());
    for_each_char(s, [&](std::optional<char32_t> c, std::size_t at, std::size_t n) {
        if (c) {
            if (auto m = map(*c)) {
                append_utf8(out, *m);
                return;
            }
        }
        out.append(s.substr(at, n));
    });
    return out;
}

std::string collapse_whitespace(std::string_view s) {
    std::string out;
    bool pending_space = false;
    // Trimming first keeps a leading run from turning into a leading space.
    const std::string_view t = qv::text::trim(s);
    for_each_char(t, [&](std::optional<char32_t> c, std::size_t at, std::size_t n) {
        if (c && qv::text::is_unicode_whitespace(*c)) {
            pending_space = true;
            return;
        }
        // The space is written when the next visible character arrives, so a run of any length, as
        // in "a \t b", gives one space: "a b".
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.append(t.substr(at, n));
    });
    return out;
}

// The whole text as a decimal number: sign, digits, point, exponent, or inf/infinity/nan in any case.
std::optional<double> parse_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts a leading minus but no plus.
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars would read a second minus, so "+-3" has to be refused here. The parenthesis test
    // keeps out forms such as "nan(1)".
    if (s.empty() || s.front() == '+' || s.front() == '-' || s.find('(') != std::string_view::npos)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
    // The number must use up the whole text: "3 m" stops at the space and is refused.
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

std::string normalize_answer(std::string_view text, const std::vector<std::string>& rules) {
    std::string s(text);
    for (const auto& rule : rules) {
        if (rule == "lowercase") {
            s = lowercase(s);
        } else if (rule == "cn_to_en_punct") {
            s = map_chars(s, cn_punct);
        } else if (rule == "collapse_whitespace") {
            s = collapse_whitespace(s);
        } else if (rule == "fullwidth_to_halfwidth") {
            s = map_chars(s, [](char32_t c) -> std::optional<char32_t> {
                // Fullwidth forms lie 0xFEE0 above their ASCII partners: 0xFF21 - 0xFEE0 = 0x41,
                // "A". The ideographic space U+3000 is outside this range and stays.
                if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
                return std::nullopt;
            });
        }
    }
    return s;
}

JudgeOutcome ExactValidator::validate(const Question& question, std::string_view answer) const {
    const auto* exact = std::get_if<course_model::ValidationStrategy::Exact>(&question.validation.kind);
    if (!exact)
        return qv::fail(JudgeError(JudgeError::ValidationFailed{"ExactValidator called with non-Exact strategy"}));

    const auto& rules = exact->normalize_rules;
    // The trim follows the rules and happens even when the list is empty. Its result is copied
    // into a string before the temporary from normalize_answer is gone.
    const auto prepare = [&](std::string_view t) { return std::string(qv::text::trim(normalize_answer(t, rules))); };
    const std::string normalized = prepare(answer);
    std::vector<std::string> candidates;
    candidates.reserve(1 + exact->alternatives.size());
    candidates.push_back(prepare(exact->correct_answer));
    for (const auto& alt : exact->alternatives) candidates.push_back(prepare(alt));

    bool correct = std::find(candidates.begin(), candidates.end(), normalized) != candidates.end();
    // The bound is inclusive and one near candidate is enough: 3.14 against 3.14159 differs by
    // 0.00159, within 0.01. Candidates that are not numbers are passed over. Two equal infinities
    // differ by NaN, which fails the comparison.
    if (!correct && exact->tolerance) {
        if (const auto value = parse_number(normalized)) {
            for (const auto& c : candidates) {
                const auto expected = parse_number(c);
                if (expected && std::fabs(*value - *expected) <= *exact->tolerance) {
                    correct = true;
                    break;
                }
            }
        }
    }

    std::optional<std::string> hint;
    if (!question.hints.empty()) hint = question.hints.front().content;

    JudgeEvaluation evaluation;
    evaluation.score = correct ? "correct" : "wrong";
    // The step records the answer as typed, not its normalised form.
    evaluation.steps.push_back(
        {"text_comparison", JsonValue{{"actual", std::string(answer)}, {"passed", correct}}});
    if (!correct) {
        evaluation.error_type = "wrong_answer";
        evaluation.error_description = "答案不正确，请再试一次。";
        evaluation.suggestion = hint ? *hint : std::string("请仔细阅读题目要求，确认答案拼写和格式。");
    }
    // The first hint is handed on for right answers as well; the suggestion above is set for wrong
    // ones only.
    evaluation.next_hint = hint;

    JudgeResult result;
    result.evaluation = std::move(evaluation);
    result.is_correct = correct;
    return result;
}

}  // namespace calivorn_course_judge::strategies
