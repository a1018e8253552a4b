// The table helpers of the test values: lists, counts, extents, expected failures and the row runners.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <complex>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {

// Splits at each semicolon and trims the parts; "a; ;b" gives a, an empty text and b. Quotes have
// no meaning here, so a semicolon inside them splits too.
std::vector<std::string> texts_of(std::string_view text) {
    std::vector<std::string> out;
    const auto trimmed = [](std::string_view t) {
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        return std::string(t);
    };
    // Without this check blank text would come back as one empty entry instead of none.
    if (trimmed(text).empty()) return out;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        out.push_back(trimmed(text.substr(start, end == std::string_view::npos ? text.size() - start : end - start)));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// For "a=2; b=3" the map holds a as 2 and b as 3; a name given twice keeps its last count.
std::map<std::string, int> counts_of(std::string_view text) {
    std::map<std::string, int> out;
    for (const std::string& entry : texts_of(text)) {
        const size_t eq = entry.find('=');
        int n = 0;
        // from_chars skips no blanks, so "a= 2" is reported as malformed; the entries after it are
        // still read.
        if (eq == std::string::npos ||
            std::from_chars(entry.data() + eq + 1, entry.data() + entry.size(), n).ec != std::errc()) {
            ADD_FAILURE() << "expected name=count: " << entry;
            continue;
        }
        out[entry.substr(0, eq)] = n;
    }
    return out;
}

Shape dims_of(std::string_view literal) {
    // Integer extents are read exactly, beyond the doubles' integers too.
    Shape shape;
    if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']') {
        std::string_view rest = literal.substr(1, literal.size() - 2);
        // Whole numbers are read straight from the digits, so [2 3] is finished here. In [1e3 2]
        // the digit 1 is followed by e, which clears exact and sends the whole literal to
        // value_of, giving 1000 and 2.
        bool exact = true;
        while (exact) {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == ',')) rest.remove_prefix(1);
            if (rest.empty()) return shape;
            uint64_t d = 0;
            const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), d);
            exact = ec == std::errc() && (end == rest.data() + rest.size() || *end == ' ' || *end == ',');
            if (exact) shape.push_back(d);
            rest.remove_prefix(static_cast<size_t>(end - rest.data()));
        }
        // Extents collected before the failing one must go, since value_of reads the literal again
        // from its start.
        shape.clear();
    }
    const Value v = value_of(literal);
    if (v.is<Tensor>()) {
        for (double d : v.as<Tensor>().data) shape.push_back(static_cast<uint64_t>(d));
    } else {
        ADD_FAILURE() << "expected a row of dimensions: " << literal;
    }
    return shape;
}

// Replaces each $(literal) with the debug text of its value, so an expected message can mention a
// value without spelling out how it prints.
std::string message_of(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = text.find("$(", i);
        if (at == std::string_view::npos) break;
        out.append(text.substr(i, at - i));
        // The literal runs to the parenthesis that closes "$(", outside quotes.
        size_t j = at + 2;
        // Nested calls raise the depth: in $(zeros(2)) it goes 1, 2, 1, 0. Parentheses in quotes
        // are passed over, and a doubled quote closes and reopens the text at once, which leaves
        // the count right.
        int depth = 1;
        char quote = 0;
        for (; j < text.size() && depth > 0; ++j) {
            const char c = text[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
        }
        if (depth != 0) {
            ADD_FAILURE() << "unclosed $( in message: " << text;
            // The text comes back as given, without the replacements made so far.
            return std::string(text);
        }
        // j stands one past the closing parenthesis; for $(5) at the start, at is 0 and j is 4, so
        // the literal is the one character at 2.
        out += value_of(text.substr(at + 2, j - 1 - (at + 2))).fmt_debug();
        i = j;
    }
    out.append(text.substr(i));
    return out;
}

// A null pointer means that no identifier is expected, which differs from expecting an empty one.
std::optional<std::string> identifier_of(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

Failure failure_from(const FailureText& f) {
    return {message_of(f.message), identifier_of(f.identifier)};
}

// A matrix gives its elements in storage order, so [1 2; 3 4] yields 1, 3, 2, 4.
std::vector<double> numbers_of(std::string_view literal) {
    const Value v = value_of(literal);
    if (v.is<double>()) return {v.as<double>()};
    if (v.is<Tensor>()) return v.as<Tensor>().data.vec();
    ADD_FAILURE() << "expected numbers: " << literal;
    return {};
}

namespace {

// Runs the first builtin found under the name itself instead of going through call; an unknown
// name comes back as an error result, for the row's check to judge.
BuiltinResult invoke_direct(std::string_view name, BuiltinArgs args) {
    const auto found = find_builtins(name);
    if (found.empty()) return qv::fail(new_runtime_error("no builtin " + std::string(name)));
    return found.front()->invoke(args);
}

void expect_value(const BuiltinResult& r, const ValueRow& row, std::string_view where) {
    // The result may be dereferenced only after this check. ADD_FAILURE does not stop the test, so
    // the caller's loop goes on to its other rows.
    if (!r) {
        ADD_FAILURE() << where << " failed: " << r.error().message;
        return;
    }
    const Value expected = value_of(row.expected);
    EXPECT_TRUE(*r == expected) << where << " gave " << r->fmt_debug() << ", expected " << expected.fmt_debug();
}

void expect_failure(const BuiltinResult& r, const FailureRow& row, std::string_view where) {
    EXPECT_EQ(failure_of(r), (Failure{message_of(row.message), identifier_of(row.identifier)})) << where;
}

std::string named(const char* name, const char* args) {
    return std::string(name) + "(" + args + ")";
}

}  // namespace

void expect_values(std::string_view builtin, std::span<const ValueRow> rows) {
    for (const ValueRow& row : rows) expect_value(call(builtin, values_of(row.args)), row, row.label);
}

void expect_failures(std::string_view builtin, std::span<const FailureRow> rows) {
    for (const FailureRow& row : rows) expect_failure(call(builtin, values_of(row.args)), row, row.label);
}

// Here the label is the builtin to call, whereas in expect_values one builtin serves the whole
// table and the label just describes the row.
void expect_named_values(std::span<const ValueRow> rows) {
    for (const ValueRow& row : rows) {
        expect_value(call(row.label, values_of(row.args)), row, named(row.label, row.args));
    }
}

void expect_named_failures(std::span<const FailureRow> rows) {
    for (const FailureRow& row : rows) {
        expect_failure(call(row.label, values_of(row.args)), row, named(row.label, row.args));
    }
}

void expect_direct_values(std::span<const ValueRow> rows) {
    for (const ValueRow& row : rows) {
        expect_value(invoke_direct(row.label, values_of(row.args)), row, named(row.label, row.args));
    }
}

void expect_direct_failures(std::span<const FailureRow> rows) {
    for (const FailureRow& row : rows) {
        expect_failure(invoke_direct(row.label, values_of(row.args)), row, named(row.label, row.args));
    }
}

namespace {

// Comparing bits tells 0.0 from -0.0, which == would not; NaNs match each other whatever their
// payload, which == would refuse.
bool same_double(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}
bool same_complex(std::complex<double> a, std::complex<double> b) {
    return same_double(a.real(), b.real()) && same_double(a.imag(), b.imag());
}
template <class T, class Same>
bool same_elements(const T& a, const T& b, Same same) {
    // Equal counts also keep b.data[i] in range in the loop.
    if (a.shape != b.shape || a.data.size() != b.data.size()) return false;
    for (size_t i = 0; i < a.data.size(); ++i) {
        if (!same(a.data[i], b.data[i])) return false;
    }
    return true;
}

}  // namespace

bool same_bits(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::Num: return same_double(a.as<double>(), b.as<double>());
        case Value::Kind::Complex: return same_complex(a.as<std::complex<double>>(), b.as<std::complex<double>>());
        case Value::Kind::Tensor:
            // The element type counts too, so arrays with equal numbers but different dtypes are
            // not the same.
            return a.as<Tensor>().dtype == b.as<Tensor>().dtype &&
                   same_elements(a.as<Tensor>(), b.as<Tensor>(), same_double);
        case Value::Kind::ComplexTensor:
            return same_elements(a.as<ComplexTensor>(), b.as<ComplexTensor>(), same_complex);
        default: return a == b;
    }
}

void expect_named_exact(std::span<const ValueRow> rows) {
    for (const ValueRow& row : rows) {
        const BuiltinResult r = call(row.label, values_of(row.args));
        const std::string where = named(row.label, row.args);
        if (!r) {
            ADD_FAILURE() << where << " failed: " << r.error().message;
            continue;
        }
        const Value expected = value_of(row.expected);
        EXPECT_TRUE(same_bits(*r, expected))
            << where << " gave " << r->fmt_debug() << ", expected " << expected.fmt_debug();
    }
}

namespace {

bool close_double(double a, double b, double tolerance) {
    // NaN and infinity are settled before the tolerance: with b infinite the bound below would be
    // infinite too and accept a finite a.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    // The margin scales with b, but its factor does not fall below 1: at tolerance 1e-6 it is 2e-4
    // for b = 200 and 1e-6 for b = 0.5.
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
}

bool close_complex(std::complex<double> a, std::complex<double> b, double tolerance) {
    return close_double(a.real(), b.real(), tolerance) && close_double(a.imag(), b.imag(), tolerance);
}

template <class Record, class Close>
bool close_elements(const Record& a, const Record& b, Close close) {
    if (a.shape != b.shape || a.data.size() != b.data.size()) return false;
    for (size_t i = 0; i < a.data.size(); ++i) {
        if (!close(a.data[i], b.data[i])) return false;
    }
    return true;
}

}  // namespace

// The kinds must match first, so a real result is not close to a complex one with a zero imaginary
// part. Tensor dtypes are not compared, and kinds without a branch here need plain equality.
bool close_values(const Value& a, const Value& b, double tolerance) {
    if (a.kind() != b.kind()) return false;
    const auto real = [tolerance](double x, double y) { return close_double(x, y, tolerance); };
    const auto complex = [tolerance](std::complex<double> x, std::complex<double> y) {
        return close_complex(x, y, tolerance);
    };
    switch (a.kind()) {
        case Value::Kind::Num: return real(a.as<double>(), b.as<double>());
        case Value::Kind::Complex: return complex(a.as<std::complex<double>>(), b.as<std::complex<double>>());
        case Value::Kind::Tensor: return close_elements(a.as<Tensor>(), b.as<Tensor>(), real);
        case Value::Kind::ComplexTensor: return close_elements(a.as<ComplexTensor>(), b.as<ComplexTensor>(), complex);
        default: return a == b;
    }
}

void expect_named_close(std::span<const ValueRow> rows, double tolerance) {
    for (const ValueRow& row : rows) {
        const BuiltinResult r = call(row.label, values_of(row.args));
        const std::string where = named(row.label, row.args);
        if (!r) {
            ADD_FAILURE() << where << " failed: " << r.error().message;
            continue;
        }
        const Value expected = value_of(row.expected);
        // The result goes first and the expected value second, as close_double scales the margin
        // by its second argument.
        EXPECT_TRUE(close_values(*r, expected, tolerance))
            << where << " gave " << r->fmt_debug() << ", expected " << expected.fmt_debug();
    }
}

}  // namespace marvex_runtime::testing
