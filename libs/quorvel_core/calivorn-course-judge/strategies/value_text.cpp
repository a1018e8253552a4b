/*
 * Turns a JSON value into text in the style of MATLAB, Python or C. The work starts in write at
 * depth 0, which picks a writer by JSON type; lists and objects call back into write for their
 * members with a larger depth, and that depth is what ends the recursion. Two object forms are
 * tried before the general one: shape with data becomes nested lists, and real with imag becomes a
 * complex number. No state is kept between calls.
 */
#include "quorvel_core/calivorn-course-judge/strategies/value_text.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>

namespace calivorn_course_judge::strategies {

namespace {

// Counts list items, matrix rows and object members separately, so a 20 by 20 matrix shows ten
// rows of ten items.
constexpr std::size_t max_items = 10;
// Deeper nesting is written "…": learner values may nest without bound.
constexpr int max_depth = 8;
constexpr std::size_t max_dims = 8;

std::string number_text(double d, Language lang) {
    if (std::isnan(d)) return lang == Language::Matlab ? "NaN" : lang == Language::Python ? "nan" : "NAN";
    if (std::isinf(d)) {
        const char* inf = lang == Language::Matlab ? "Inf" : lang == Language::Python ? "inf" : "INFINITY";
        return std::string(d < 0 ? "-" : "") + inf;
    }
    // Whole values go through long long, so 3.0 gives "3" and -0.0 gives "0". The 1e15 bound also
    // keeps the cast inside the range of long long.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return fmt::format("{}", static_cast<long long>(d));
    return fmt::format("{}", d);
}

std::string number_text(const JsonValue& v, Language lang) {
    // Unsigned is asked first because is_number_integer is true for unsigned values too, and one
    // above the int64 range would come out negative. Integers stay off the double path so that
    // values beyond 2^53 keep their digits.
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    return number_text(v.get<double>(), lang);
}

std::string text_literal(const std::string& s, Language lang) {
    const char quote = lang == Language::C ? '"' : '\'';
    std::string out(1, quote);
    for (char c : s) {
        // MATLAB text doubles the quote and leaves other characters alone: it's becomes 'it''s',
        // where Python gets 'it\'s' and C gets "it's".
        if (lang == Language::Matlab) {
            out += c;
            if (c == '\'') out += '\'';
            continue;
        }
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c == quote) out += '\\';
                out += c;
        }
    }
    return out + quote;
}

bool is_scalar(const JsonValue& v) { return v.is_number() || v.is_boolean(); }

// An empty array passes as a flat row, which is how MATLAB gets "[]" for it.
bool is_flat_row(const JsonValue& v) {
    if (!v.is_array()) return false;
    for (const auto& e : v)
        if (!is_scalar(e)) return false;
    return true;
}

// Rows of a MATLAB-language matrix: an array of flat rows of one length.
bool is_matrix(const JsonValue& v) {
    if (!v.is_array() || v.empty()) return false;
    // Sizes are compared only once the row is known to be a flat array. [[1, 2], [3]] fails on
    // length and [[], []] on emptiness, so list_text writes both in braces.
    for (const auto& row : v)
        if (!is_flat_row(row) || row.size() != v.front().size() || row.empty()) return false;
    return true;
}

// Declared early because write, list_text, object_text and items call each other in a cycle.
std::string write(const JsonValue& v, Language lang, int depth);

// The items joined by `sep`, the first ten of a longer list followed by "…".
std::string items(const JsonValue& list, Language lang, std::string_view sep, int depth) {
    std::string out;
    std::size_t n = 0;
    for (const auto& e : list) {
        // The separator goes in before the cut is tested, so eleven Python items end in "10, …".
        if (n) out += sep;
        if (n == max_items) return out + "…";
        out += write(e, lang, depth + 1);
        ++n;
    }
    return out;
}

std::string list_text(const JsonValue& v, Language lang, int depth) {
    switch (lang) {
        case Language::Python: return "[" + items(v, lang, ", ", depth) + "]";
        case Language::C: return "{" + items(v, lang, ", ", depth) + "}";
        case Language::Matlab: break;
    }
    // For MATLAB, [1, 2, 3] gives [1 2 3] and [[1, 2], [3, 4]] gives [1 2; 3 4]. What is neither,
    // such as ["a", 1], is written as a cell list: {'a', 1}.
    if (is_flat_row(v)) return "[" + items(v, lang, " ", depth) + "]";
    if (is_matrix(v)) {
        std::string out = "[";
        std::size_t n = 0;
        for (const auto& row : v) {
            if (n) out += "; ";
            if (n == max_items) return out + "…]";
            out += items(row, lang, " ", depth + 1);
            ++n;
        }
        return out + "]";
    }
    return "{" + items(v, lang, ", ", depth) + "}";
}

// {"shape": [2, 3], "data": [...]} as nested rows (the last index varies fastest), or null when the data
// do not fill the shape.
JsonValue nested(const JsonValue& shape, const JsonValue& data) {
    std::vector<std::size_t> dims;
    std::size_t total = 1;
    // Tested before the entries are read; it also limits how deep level can recurse.
    if (shape.size() > max_dims) return nullptr;
    for (const auto& d : shape) {
        if (!d.is_number_unsigned() && !(d.is_number_integer() && d.get<std::int64_t>() >= 0)) return nullptr;
        dims.push_back(d.get<std::size_t>());
        total *= dims.back();
    }
    // A shape of fewer than two dimensions gives null as well, and object_text then writes the
    // object in another form.
    if (dims.size() < 2 || dims.size() > max_dims || total != data.size()) return nullptr;
    std::size_t at = 0;
    // `at` is shared by the whole recursion, so data is consumed in order: shape [2, 3] with 1 to
    // 6 gives [[1, 2, 3], [4, 5, 6]].
    std::function<JsonValue(std::size_t)> level = [&](std::size_t k) {
        JsonValue out = JsonValue::array();
        for (std::size_t i = 0; i < dims[k]; ++i) out.push_back(k + 1 == dims.size() ? data[at++] : level(k + 1));
        return out;
    };
    return level(0);
}

std::string object_text(const JsonValue& v, Language lang, int depth) {
    const auto shape = v.find("shape"), data = v.find("data");
    // The size test keeps an object with a third member from being read as an array and losing
    // that member.
    if (v.size() == 2 && shape != v.end() && data != v.end() && shape->is_array() && data->is_array()) {
        if (JsonValue rows = nested(*shape, *data); !rows.is_null()) return list_text(rows, lang, depth);
    }
    const auto re = v.find("real"), im = v.find("imag");
    if (v.size() == 2 && re != v.end() && im != v.end() && re->is_number() && im->is_number()) {
        const double a = re->get<double>(), b = im->get<double>();
        // The sign is written apart from the magnitude: real 1 with imag -2 gives 1 - 2i, (1-2j)
        // or 1 - 2*I.
        const std::string imag = number_text(std::fabs(b), lang);
        const char* sign = b < 0 ? "-" : "+";
        switch (lang) {
            case Language::Matlab: return fmt::format("{} {} {}i", number_text(a, lang), sign, imag);
            case Language::Python: return fmt::format("({}{}{}j)", number_text(a, lang), sign, imag);
            case Language::C: return fmt::format("{} {} {}*I", number_text(a, lang), sign, imag);
        }
    }
    if (lang == Language::C) return "{…}";
    std::string out = lang == Language::Python ? "{" : "struct(";
    std::size_t n = 0;
    // nlohmann::json iterates in key order, so {"b": 1, "a": 2} gives {'a': 2, 'b': 1} in Python
    // and struct('a', 2, 'b', 1) in MATLAB.
    for (auto it = v.begin(); it != v.end(); ++it, ++n) {
        if (n) out += ", ";
        if (n == max_items) {
            out += "…";
            break;
        }
        out += text_literal(it.key(), lang) + (lang == Language::Python ? ": " : ", ") + write(it.value(), lang, depth + 1);
    }
    return out + (lang == Language::Python ? "}" : ")");
}

std::string write(const JsonValue& v, Language lang, int depth) {
    // Depths 0 to 8 are written. The test comes before the type checks, so even a plain number at
    // depth 9 becomes "…".
    if (depth > max_depth) return "…";
    if (v.is_number()) return number_text(v, lang);
    if (v.is_boolean()) {
        if (lang == Language::Python) return v.get<bool>() ? "True" : "False";
        return v.get<bool>() ? "true" : "false";
    }
    if (v.is_string()) return text_literal(v.get<std::string>(), lang);
    if (v.is_array()) return list_text(v, lang, depth);
    if (v.is_object()) return object_text(v, lang, depth);
    return lang == Language::Matlab ? "[]" : lang == Language::Python ? "None" : "NULL";
}

}  // namespace

std::string value_as_written(const JsonValue& value, Language language) { return write(value, language, 0); }

}  // namespace calivorn_course_judge::strategies
