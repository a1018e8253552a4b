// Element ordering of the sorting and set builtins: three-way comparisons of real, complex and text
// elements, missing elements, directions and the placement of missing elements.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <string_view>

namespace marvex_runtime::builtins::array::sorting_sets::ordering {

enum class Outcome : int8_t { Less = -1, Equal = 0, Greater = 1 };
// The ComparisonMethod option: 0 "auto", 1 "real", 2 "abs" (also "magnitude").
enum class Method : uint8_t { Auto = 0, Real = 1, Abs = 2 };
// The MissingPlacement option: 0 "auto", 1 "first", 2 "last".
enum class Placement : uint8_t { Auto = 0, First = 1, Last = 2 };

using Complex = std::complex<double>;

// The option words, compared whole after trimming and lowering.
inline std::optional<Method> method_from_word(std::string_view w) {
    if (w == "auto") return Method::Auto;
    if (w == "real") return Method::Real;
    if (w == "abs" || w == "magnitude") return Method::Abs;
    return std::nullopt;
}
inline std::optional<Placement> placement_from_word(std::string_view w) {
    if (w == "auto") return Placement::Auto;
    if (w == "first") return Placement::First;
    if (w == "last") return Placement::Last;
    return std::nullopt;
}

inline bool is_missing(double x) { return std::isnan(x); }
inline bool is_missing(const Complex& z) { return std::isnan(z.real()) || std::isnan(z.imag()); }

inline Outcome flip(Outcome o) { return static_cast<Outcome>(-static_cast<int8_t>(o)); }
inline Outcome directed(Outcome o, bool descending) { return descending ? flip(o) : o; }

// a < b Less, a > b Greater, anything else Equal (so -0 equals +0).
inline Outcome compare_numbers(double a, double b) {
    if (a < b) return Outcome::Less;
    if (a > b) return Outcome::Greater;
    return Outcome::Equal;
}

// The value steps of the ascending rules, for elements that are not missing.
inline Outcome real_values(double a, double b) { return compare_numbers(a, b); }
inline Outcome magnitude_values(double a, double b) {
    const Outcome m = compare_numbers(std::fabs(a), std::fabs(b));
    return m != Outcome::Equal ? m : compare_numbers(a, b);
}
inline Outcome real_part_values(const Complex& a, const Complex& b) {
    const Outcome r = compare_numbers(a.real(), b.real());
    return r != Outcome::Equal ? r : compare_numbers(a.imag(), b.imag());
}
inline Outcome complex_values(const Complex& a, const Complex& b) {
    const Outcome m = compare_numbers(std::hypot(a.real(), a.imag()), std::hypot(b.real(), b.imag()));
    return m != Outcome::Equal ? m : real_part_values(a, b);
}

// The value step chosen by the comparison method: magnitude order for real data under "abs";
// real-part order for complex data under "real", complex order otherwise.
inline Outcome method_values(double a, double b, Method m) {
    return m == Method::Abs ? magnitude_values(a, b) : real_values(a, b);
}
inline Outcome method_values(const Complex& a, const Complex& b, Method m) {
    return m == Method::Real ? real_part_values(a, b) : complex_values(a, b);
}

// The missing step of an ascending rule: missing elements after every value, Equal among themselves.
// Absent (Equal with `decided` false) when neither element is missing.
template <class T>
inline bool missing_step(const T& a, const T& b, bool missing_last, Outcome& out) {
    const bool ma = is_missing(a), mb = is_missing(b);
    if (!ma && !mb) return false;
    if (ma && mb) out = Outcome::Equal;
    else out = (ma == missing_last) ? Outcome::Greater : Outcome::Less;
    return true;
}

// The full rule of the sort builtins: the ascending rule (missing last) with Less and Greater
// exchanged at every step for the descending direction.
template <class T>
inline Outcome compare_elements(const T& a, const T& b, Method m, bool descending) {
    Outcome o;
    if (!missing_step(a, b, true, o)) o = method_values(a, b, m);
    return directed(o, descending);
}

// Rows and neighbours with a MissingPlacement: "auto" places missing elements as the direction
// does; "first" and "last" place them so whatever the direction.
inline bool missing_last(Placement p, bool descending) {
    return p == Placement::Auto ? !descending : p == Placement::Last;
}
template <class T>
inline Outcome compare_placed(const T& a, const T& b, Method m, bool descending, Placement p) {
    Outcome o;
    if (missing_step(a, b, missing_last(p, descending), o)) return o;
    return directed(method_values(a, b, m), descending);
}

// Texts by code point, which is their UTF-8 bytes as unsigned bytes; a prefix first.
inline Outcome text_order(std::string_view a, std::string_view b) {
    const int c = a.compare(b);  // char_traits<char>::compare orders as unsigned char
    return c < 0 ? Outcome::Less : c > 0 ? Outcome::Greater : Outcome::Equal;
}

// Character rows of one array by code point over their common length.
inline Outcome char_row_order(std::u32string_view a, std::u32string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? Outcome::Less : Outcome::Greater;
    }
    return Outcome::Equal;
}

}  // namespace marvex_runtime::builtins::array::sorting_sets::ordering
