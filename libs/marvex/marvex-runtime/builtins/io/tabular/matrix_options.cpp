// readmatrix's option values and output kinds.
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

namespace marvex_runtime::builtins::io::tabular {

namespace {

constexpr BuiltinErrors kErrors{"readmatrix"};

template <class T>
using R = qv::Result<T, RuntimeError>;

RuntimeError matrix_error(std::string_view detail) { return kErrors.message("readmatrix: " + std::string(detail)); }

// Both zeros compare equal to 0, so -0.0 also gives "0" and no sign can slip into the word.
std::string missing_number_word(double x) { return x == 0 ? "0" : marvex_builtins::f64_plain_shortest(x); }

// Unsigned 64-bit values are printed directly, because those above 9223372036854775807 do not fit
// the signed type used for the rest.
std::string missing_int_word(const IntValue& i) {
    if (const auto* u = std::get_if<uint64_t>(&i.variant())) return std::to_string(*u);
    return std::to_string(i.to_i64());
}

}  // namespace

// Tests the array size first, so an array with several strings gets its own message instead of the
// general one.
R<std::string> matrix_option_text(const Value& v, std::string_view option) {
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() != 1)
        return qv::fail(matrix_error(std::string(option) + " must be a scalar string array"));
    if (auto t = common::value_as_text(v)) return std::move(*t);
    return qv::fail(matrix_error("expected " + std::string(option) + " as a string scalar or character vector"));
}

// Counts characters, not bytes, so a three-byte euro sign is accepted. Escapes are not translated
// here: a backslash followed by t is two characters and is refused.
R<std::string> matrix_separator(const Value& v, std::string_view option) {
    std::string t = QV_TRY(matrix_option_text(v, option));
    if (marvex_builtins::utf8_char_count(t) != 1) return qv::fail(matrix_error(std::string(option) + " must be a single character"));
    if (t == "\n" || t == "\r") return qv::fail(matrix_error(std::string(option) + " cannot be a newline character"));
    return t;
}

R<uint64_t> matrix_header_lines(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) {
        // The sign is tested for signed kinds only, as an unsigned value cannot be negative.
        if (i->is_signed() && i->to_i64() < 0) return qv::fail(matrix_error("NumHeaderLines must be a non-negative integer"));
        return static_cast<uint64_t>(i->to_i64());
    }
    const double* d = v.get_if<double>();
    if (!d) return qv::fail(matrix_error("NumHeaderLines must be provided as a numeric scalar"));
    if (!std::isfinite(*d)) return qv::fail(matrix_error("NumHeaderLines must be a finite non-negative integer"));
    if (*d < 0) return qv::fail(matrix_error("NumHeaderLines must be a non-negative integer"));
    const double r = std::round(*d);
    // 2.5 rounds to 3, differs by 0.5 and is refused. Whole values from 2^64 up pass and are
    // capped below, where the cast would be undefined.
    if (std::fabs(r - *d) > 2.220446049250313e-16) return qv::fail(matrix_error("NumHeaderLines must be an integer value"));
    return r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Appends to out and keeps what is there, which lets the cell branch call it once per entry. A
// cell holding "NA" and -1 adds "NA" and "-1", and nested cells are flattened in order. On
// failure, words from earlier entries remain in out, so the caller must not use it then.
R<bool> matrix_missing_words(const Value& v, std::vector<std::string>& out) {
    if (auto* s = v.get_if<std::string>()) {
        out.push_back(*s);
    } else if (auto* a = v.get_if<StringArray>()) {
        out.insert(out.end(), a->data.begin(), a->data.end());
    } else if (auto* c = v.get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(matrix_error("TreatAsMissing values must be strings or numeric scalars"));
        out.push_back(c->row_text(0));
    } else if (auto* i = v.get_if<IntValue>()) {
        out.push_back(missing_int_word(*i));
    } else if (auto* d = v.get_if<double>()) {
        out.push_back(missing_number_word(*d));
    } else if (auto* t = v.get_if<Tensor>()) {
        if (t->data.size() != 1) return qv::fail(matrix_error("TreatAsMissing entries must be scalar values"));
        out.push_back(missing_number_word(t->data[0]));
    } else if (auto* cell = v.get_if<CellArray>()) {
        for (const auto& p : cell->data) {
            // A null entry is replaced by an empty matrix value, so it takes the normal path
            // instead of being dereferenced.
            Value e = p.is_null() ? empty_matrix_value() : *p;
            QV_TRY(matrix_missing_words(QV_TRY(gather_kept(kErrors, e)), out));
        }
    } else {
        return qv::fail(matrix_error("TreatAsMissing values must be strings or numeric scalars"));
    }
    return true;
}

// Fractions are welcome here, unlike in the header line count, but NaN and infinities are refused.
R<double> matrix_empty_value(const Value& v) {
    std::optional<double> x;
    if (auto* d = v.get_if<double>()) x = *d;
    else if (auto* i = v.get_if<IntValue>()) x = static_cast<double>(i->to_i64());
    else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) x = t->data[0];
    if (!x) return qv::fail(matrix_error("EmptyValue must be a numeric scalar"));
    if (!std::isfinite(*x)) return qv::fail(matrix_error("EmptyValue must be a finite numeric scalar"));
    return *x;
}

R<RangeSpec> matrix_range(const Value& v) {
    // Starts out as the general failure, which stands if no branch below replaces it.
    qv::Result<RangeSpec, std::string> r = qv::fail(std::string("Range must be provided as a string or numeric vector"));
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() != 1)
        r = qv::fail(std::string("Range string array inputs must be scalar"));
    else if (auto* c = v.get_if<CharArray>(); c && c->rows != 1)
        ;
    else if (auto t = common::value_as_text(v))
        r = parse_range_text(*t, true);
    else if (auto* t = v.get_if<Tensor>())
        r = parse_range_numbers(t->data.vec(), true);
    if (!r) return qv::fail(matrix_error(r.error()));
    return *r;
}

// Takes m by value and moves it only in the final return, so the device branch can lend its data
// out and still fall back to it.
BuiltinResult matrix_output(Matrix m, MatrixOutput kind) {
    if (kind == MatrixOutput::Logical) {
        std::vector<uint8_t> bits;
        bits.reserve(m.data.size());
        // Nonzero becomes 1, NaN included. The element order is unchanged, so the same rows and
        // columns still describe the result.
        for (double x : m.data) bits.push_back(x != 0);
        auto l = marvex_builtins::make_logical_array(std::move(bits), {m.rows, m.cols});
        if (!l) return qv::fail(matrix_error(l.error()));
        return Value(std::move(l).value());
    }
    // With no provider, or when the upload fails, control falls through and the caller gets an
    // ordinary host matrix instead of an error.
    if (kind == MatrixOutput::Device)
        if (auto* provider = marvex_builtins::current_accel_provider()) {
            const uint64_t shape[2] = {m.rows, m.cols};
            if (auto h = provider->upload({m.data, shape})) return Value(std::move(h).value());
        }
    return matrix_value(kErrors, std::move(m));
}

}  // namespace marvex_runtime::builtins::io::tabular
