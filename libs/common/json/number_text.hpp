// Decimal texts of 64-bit floating-point numbers.
#pragma once

#include <string>

namespace qv::json {

// Shortest text that reads back as the same number, in the JSON writers' form: "1.0", "0.5",
// "1e16", "1.5e-7" (positional from 1e-5 up to below 1e16, else with an exponent).
// Not-finite values give "null".
void append_f64(std::string& out, double value);
std::string format_f64(double value);

// Shortest digits written out positionally with at least one decimal ("2.0", "0.0000001"),
// as the reader's error messages show floating-point numbers.
std::string format_f64_positional(double value);

// Shortest digits written out positionally without exponent, and without a fraction part on whole
// values ("1", "0.5", "0.0000001", "10000000000000000"); "NaN", "inf" and "-inf" when not finite.
void append_f64_plain(std::string& out, double value);
std::string format_f64_plain(double value);

}  // namespace qv::json
