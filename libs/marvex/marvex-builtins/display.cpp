/*
 * Turns numbers and whole values into console text. A number goes through
 * append_number_for_display, which picks fixed, scientific, general, rational or hex text from a
 * DisplayFormat; a complex text is built from at most two such numbers. For whole values,
 * write_display gives a DisplayWriter a sink, and the writer either writes a value outright or
 * pushes it on a stack of open containers and feeds out its elements one at a time. Functions
 * without a format argument read the calling thread's setting, so set_display_format must run on
 * that same thread beforehand. The first failed sink write silences the rest of the walk.
 */
#include "marvex/marvex-builtins/display.hpp"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/number_text.hpp"

namespace marvex_builtins {

namespace {
thread_local DisplayFormat t_display_format = DisplayFormat::Short;
}

DisplayFormat display_format() { return t_display_format; }
void set_display_format(DisplayFormat format) { t_display_format = format; }

// ---------------------------------------------------------------------------------------------
// Number text

namespace {

// The bound keeps a true result within int64_t, which append_integer's cast relies on. NaN and the
// infinities fail the first comparison.
bool is_integral_below_1e15(double x) { return std::fabs(x) < 1e15 && x == std::trunc(x); }

// "2.500" becomes "2.5" and "3.000" becomes "3". The early return for text without a point is what
// keeps "100" from shrinking to "1".
void strip_fraction_zeros(std::string& s) {
    if (s.find('.') == std::string::npos) return;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
}

std::string g_text(double x, int significant) {
    if (x == 0) return "0";
    const double a = std::fabs(x);
    if (a >= 1e-4 && a < 1e6) {
        // k is the decimal exponent and d the decimals left for the wanted digits: 123.456 at five
        // digits has k = 2 and d = 2, so it is rounded to 123.46. With more integer digits than
        // asked for, d stops at 0 and the whole integer part stays.
        int k = static_cast<int>(std::floor(std::log10(a)));
        int d = std::max(significant - 1 - k, 0);
        double scale = std::pow(10.0, d);
        double rounded = std::round(x * scale) / scale;  // halves away from zero
        std::string s = f64_fixed(rounded, d);
        strip_fraction_zeros(s);
        if (s.empty() || s == "-0") return "0";
        return s;
    }
    std::string s = f64_scientific(x, significant - 1);
    // The mantissa is cut off before stripping and the exponent put back afterwards, so the zeros
    // of an exponent such as e+10 are out of reach.
    size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    strip_fraction_zeros(mantissa);
    return mantissa + s.substr(e);
}

// Computes a * b + c into out and returns true when either step leaves int64_t. If the product
// overflows, the addition is skipped and out is not written, so a caller may use out only after
// false.
bool mul_add_overflows(int64_t a, int64_t b, int64_t c, int64_t& out) {
    int64_t prod = 0;
    return __builtin_mul_overflow(a, b, &prod) || __builtin_add_overflow(prod, c, &out);
}

int64_t saturating_floor_i64(double m) {
    double f = std::floor(m);
    if (std::isnan(f)) return 0;
    // The literal rounds to 2^63 as a double, the first value int64_t can't hold, hence >= rather
    // than >. Converting an out-of-range double to an integer is undefined behaviour, so both ends
    // are caught before the cast.
    if (f >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (f <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(f);
}

// Continued-fraction approximation with denominators up to 1,000,000.
std::string rational_text(double x) {
    const double y = std::fabs(x);
    // p/q is the current convergent and pp/qq the one before it. The start values floor(y)/1 and
    // 1/0 make the first turn of the recurrence below come out right.
    int64_t p = saturating_floor_i64(y), q = 1, pp = 1, qq = 0;
    double m = y;
    // Stops at the first convergent within a relative error of 5e-7. For pi the steps are 3, 22/7,
    // 333/106 and 355/113; the last is off by about 2.7e-7, under the limit of about 1.6e-6, so
    // the text is "355/113".
    for (int step = 1; std::fabs(y - static_cast<double>(p) / static_cast<double>(q)) > 5e-7 * y; ++step) {
        double t = std::trunc(m);
        // A remainder this small means m is practically whole; going on would divide by zero or by
        // rounding noise.
        if (m - t < 1e-10) break;
        m = 1.0 / (m - t);
        int64_t a = saturating_floor_i64(m);
        int64_t p2 = 0, q2 = 0;
        // The test comes before p and q are replaced, so when a candidate overflows or its
        // denominator passes the limit, the previous convergent is the one printed.
        if (mul_add_overflows(a, p, pp, p2) || mul_add_overflows(a, q, qq, q2) || q2 > 1000000) break;
        pp = p;
        qq = q;
        p = p2;
        q = q2;
        if (step == 50) break;
    }
    std::string out = x < 0 ? "-" : "";
    out += std::to_string(p);
    if (q != 1) out += "/" + std::to_string(q);
    return out;
}

}  // namespace

std::string format_number_for_display(double x) { return format_number_for_display(x, t_display_format); }

std::string format_number_for_display(double x, DisplayFormat format) {
    std::string out;
    append_number_for_display(out, x, format);
    return out;
}

namespace {

// Fixed or scientific text of a finite x with at most 15 decimals, appended without a temporary.
void append_chars(std::string& out, double x, std::chars_format fmt, int decimals) {
    // The result's error code isn't looked at, so the buffer has to fit the longest text: a sign,
    // 309 integer digits, the point and 15 decimals make 326 characters.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, fmt, decimals);
    out.append(buf, r.ptr);
}

// x must be whole and below 1e15 in magnitude; callers test that with is_integral_below_1e15
// first.
void append_integer(std::string& out, double x) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(x));
    out.append(buf, r.ptr);
}

void append_e(std::string& out, double x, int decimals) {
    if (x == 0) {
        out += "0.";
        out.append(static_cast<size_t>(decimals), '0');
        out += "e+00";
        return;
    }
    append_chars(out, x, std::chars_format::scientific, decimals);
}

}  // namespace

void append_number_for_display(std::string& out, double x, DisplayFormat format) {
    // Handled ahead of the format choice, so Hex shows these as words too, not as bits, and the
    // helpers further down see only finite numbers.
    if (std::isnan(x)) return out.append("NaN"), void();
    if (std::isinf(x)) return out.append(x > 0 ? "Inf" : "-Inf"), void();
    // Hex comes before negative zero is folded into zero, so -0.0 still shows its sign bit as
    // 8000000000000000.
    if (format == DisplayFormat::Hex) {
        char buf[17];
        auto r = std::to_chars(buf, buf + sizeof buf, std::bit_cast<uint64_t>(x), 16);
        // to_chars drops leading zeros; this restores them so the text is 16 digits wide. For 0.0
        // it yields a single "0", and 15 more go in front.
        out.append(static_cast<size_t>(buf + 16 - r.ptr), '0');
        out.append(buf, r.ptr);
        return;
    }
    if (x == 0) x = 0.0;  // negative zero shows as 0
    switch (format) {
        case DisplayFormat::Short:
        case DisplayFormat::Long: {
            const bool is_long = format == DisplayFormat::Long;
            if (x == 0) return out.push_back('0');
            if (is_integral_below_1e15(x)) return append_integer(out, x);
            const double a = std::fabs(x);
            // Short gives 0.5 as "0.5000", while 12345.678 is past the fixed range and becomes
            // "1.2346e+04". Whole numbers have already left through append_integer, so 12345 stays
            // "12345".
            if (a >= 0.001 && a < 10000) return append_chars(out, x, std::chars_format::fixed, is_long ? 15 : 4);
            return append_e(out, x, is_long ? 14 : 4);
        }
        case DisplayFormat::ShortE: return append_e(out, x, 4);
        case DisplayFormat::LongE: return append_e(out, x, 14);
        case DisplayFormat::ShortG: out += g_text(x, 5); return;
        case DisplayFormat::LongG: out += g_text(x, 15); return;
        case DisplayFormat::Rat:
            if (x == 0) return out.push_back('0');
            if (is_integral_below_1e15(x)) return append_integer(out, x);
            out += rational_text(x);
            return;
        // Already answered above; the case is here so that the switch names every format.
        case DisplayFormat::Hex: break;
    }
}

std::string complex_text(std::complex<double> c) {
    std::string out;
    append_complex_text(out, c, t_display_format);
    return out;
}

void append_complex_text(std::string& out, std::complex<double> c, DisplayFormat format) {
    const double re = c.real(), im = c.imag();
    // Tested before the real part, so 0+0i shows as "0" and not "0i". A NaN imaginary part doesn't
    // compare equal to zero and is written out.
    if (im == 0 && !std::isnan(im)) return append_number_for_display(out, re, format);
    if (re == 0) {
        append_number_for_display(out, im, format);
        out += 'i';
        return;
    }
    append_number_for_display(out, re, format);
    // The sign is written here and the magnitude after it, so a negative part doesn't get two
    // signs: 1.5-2i gives "1.5000-2i" in Short. NaN is not below zero and takes the plus.
    out += im < 0 ? '-' : '+';
    append_number_for_display(out, std::fabs(im), format);
    out += 'i';
}

// ---------------------------------------------------------------------------------------------
// Display text

namespace {

std::string joined_extents(const Shape& shape) {
    std::string out;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i) out += 'x';
        out += std::to_string(shape[i]);
    }
    return out;
}

// Walks one value and sends its text to the sink in pieces. Frames point into the value being
// shown, so it must stay alive and unchanged until run returns.
class DisplayWriter {
public:
    explicit DisplayWriter(TextSink& sink) : sink_(sink) {}

    bool ok() const { return ok_; }

    // Once a write fails, ok_ stays false and later calls do nothing, so callers needn't check
    // after each piece. The loops test ok_ as well, to avoid building text that would be dropped.
    void w(std::string_view text) {
        if (ok_ && !text.empty()) ok_ = sink_.write(text);
    }

    // Nested cells, structs and output lists are walked with a stack of open containers.
    void run(const Value& root) {
        // For a struct with field a = 1, enter writes "struct {" and pushes a frame; step writes
        // "a: " and returns the field, which enter writes as "1"; the next step writes "}" and
        // returns nullptr, and the frame is popped. Nesting depth therefore grows open_, not the
        // call stack. The Frame reference given to step must not be kept past enter, whose
        // push_back can move the frames.
        enter(root);
        while (ok_ && !open_.empty()) {
            const Value* next = step(open_.back());
            if (next) {
                enter(*next);
            } else {
                open_.pop_back();
            }
        }
    }

private:
    struct Frame {
        const Value* v;
        uint64_t next = 0;
    };

    static bool lists_elements(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Cell: {
                const CellArray& c = v.as<CellArray>();
                // Cells that fail this get only a header from payload. step depends on it: it
                // takes k % c.cols, so cols must not be zero, and it ends at data.size().
                return c.shape.size() <= 2 && c.rows && c.cols && c.data.size() == c.rows * c.cols;
            }
            case Value::Kind::Struct:
            case Value::Kind::OutputList: return true;
            default: return false;
        }
    }

    void enter(const Value& v) {
        if (!lists_elements(v)) return v.visit([this](const auto& p) { payload(p); });
        if (auto* c = v.get_if<CellArray>()) w(fmt::format("{}x{} cell array", c->rows, c->cols));
        if (v.is<StructValue>()) w("struct {");
        if (v.is<OutputList>()) w("[");
        open_.push_back(Frame{&v});
    }

    // Writes up to the next element and returns it; nullptr once the container is closed. A null
    // cell element shows as the empty matrix, which writes nothing.
    const Value* step(Frame& f) {
        static const Value kEmpty = empty_matrix_value();
        const uint64_t k = f.next++;
        switch (f.v->kind()) {
            case Value::Kind::Cell: {
                const CellArray& c = f.v->as<CellArray>();
                // Closes the brace of the element before, whose text was written between two
                // calls. A 1x2 cell of 1 and 2 thus ends as "{1}  {2}". Cell data runs row by row,
                // so k % cols == 0 starts a new line.
                if (k) w("}");
                if (k == c.data.size()) return nullptr;
                w(k % c.cols ? "  " : "\n  ");
                w("{");
                const GcPtr& p = c.data[k];
                return p ? p.get() : &kEmpty;
            }
            case Value::Kind::Struct: {
                const FieldMap& fields = f.v->as<StructValue>().fields;
                if (k == fields.size()) {
                    w("}");
                    return nullptr;
                }
                const auto& [name, v] = *(fields.begin() + static_cast<std::ptrdiff_t>(k));
                if (k) w(", ");
                w(name);
                w(": ");
                return &v;
            }
            default: {
                const std::vector<Value>& values = f.v->as<OutputList>().values;
                if (k == values.size()) {
                    w("]");
                    return nullptr;
                }
                if (k) w(", ");
                return &values[k];
            }
        }
    }

    // Rows of a column-major 2-D array: "\n  " and the elements separated by two blanks.
    template <class Elem>
    void column_major_rows(uint64_t rows, uint64_t cols, uint64_t offset, Elem&& elem) {
        // In a 2x3 array the second row reads elements 1, 3 and 5 past offset.
        for (uint64_t i = 0; i < rows && ok_; ++i) {
            w("\n  ");
            for (uint64_t j = 0; j < cols && ok_; ++j) {
                if (j) w("  ");
                w(elem(offset + i + j * rows));
            }
        }
    }

    template <class Elem>
    void bracket_list(uint64_t n, Elem&& elem) {
        w("[");
        for (uint64_t k = 0; k < n && ok_; ++k) {
            if (k) w(" ");
            w(elem(k));
        }
        w("]");
    }

    // Pages of an array of three or more dimensions; false when the summary must be shown.
    template <class Elem>
    bool pages(const Shape& shape, uint64_t count, Elem&& elem) {
        auto n = checked_element_count(shape);
        // Refuses before anything is written, so the caller can still write a one-line summary.
        // Zero extents are turned away here too, which keeps the remainder by shape[k] below from
        // dividing by zero. Callers pass at least three extents.
        if (!n || *n == 0 || *n > 4096 || count != *n) return false;
        const uint64_t rows = shape[0], cols = shape[1];
        const auto strides = shape_strides(shape);
        uint64_t page_count = 1;
        for (size_t k = 2; k < shape.size(); ++k) page_count *= shape[k];
        for (uint64_t page = 0; page < page_count && ok_; ++page) {
            if (page) w("\n\n");
            w("(:, :");
            // Splits the page number into one subscript per outer dimension, the third running
            // fastest. With outer extents 3 and 2, page 4 gives 4 % 3 = 1, then 1 % 2 = 1,
            // labelled "(:, :, 2, 2) =".
            uint64_t rest = page, offset = 0;
            for (size_t k = 2; k < shape.size(); ++k) {
                uint64_t sub = rest % shape[k];
                rest /= shape[k];
                offset += sub * strides[k];
                w(", " + std::to_string(sub + 1));
            }
            w(") =");
            column_major_rows(rows, cols, offset, elem);
        }
        return true;
    }

    void payload(const IntValue& i) { w(std::to_string(i.to_i64())); }
    void payload(double x) { w(format_number_for_display(x)); }
    void payload(const std::complex<double>& c) { w(complex_text(c)); }
    void payload(bool b) { w(b ? "1" : "0"); }
    void payload(const std::string& s) {
        w("'");
        w(s);
        w("'");
    }

    void payload(const LogicalArray& l) {
        auto elem = [&](uint64_t k) -> std::string_view { return l.data[k] ? "1" : "0"; };
        // A single element shows bare whatever its shape, so this has to precede the shape tests.
        if (l.data.size() == 1) return w(elem(0));
        if (l.shape.empty()) return w("[]");
        if (l.shape.size() == 1) return bracket_list(l.data.size(), elem);
        if (l.shape.size() == 2) return column_major_rows(l.shape[0], l.shape[1], 0, elem);
        if (!pages(l.shape, l.data.size(), elem)) w(joined_extents(l.shape) + " logical array");
    }

    void payload(const StringArray& s) {
        auto elem = [&](uint64_t k) {
            const std::string& t = s.data[k];
            // The missing marker is written without quotes, which tells it apart from ordinary
            // text.
            if (t == kMissingString) return t;
            std::string out = "\"";
            for (char ch : t) {
                if (ch == '"') out += '\\';
                out += ch;
            }
            out += '"';
            return out;
        };
        View2d v = view_2d(s.shape);
        if (v.rows == 1 && v.cols == 1 && s.data.size() == 1) return w(elem(0));
        if (s.shape.size() <= 2) {
            w(fmt::format("{}x{} string array", v.rows, v.cols));
            if (v.rows && v.cols) column_major_rows(v.rows, v.cols, 0, elem);
            return;
        }
        w(joined_extents(s.shape) + " string array");
    }

    void payload(const CharArray& c) {
        for (uint64_t r = 0; r < c.rows && ok_; ++r) {
            w("\n  ");
            w(c.row_text(r));
        }
    }

    void payload(const Tensor& t) {
        auto elem = [&](uint64_t k) { return format_number_for_display(t.data[k]); };
        if (t.shape.size() <= 1) return bracket_list(t.data.size(), elem);
        if (t.shape.size() == 2) return column_major_rows(t.shape[0], t.shape[1], 0, elem);
        if (!pages(t.shape, t.data.size(), elem)) w("Tensor(shape=" + debug_shape(t.shape) + ")");
    }

    // Two-dimensional complex arrays go on one line, as in "[1 2i; 3 4]", unlike the real grid
    // with its line per row.
    void payload(const ComplexTensor& t) {
        auto elem = [&](uint64_t k) { return complex_text(t.data[k]); };
        if (t.shape.size() <= 1) return bracket_list(t.data.size(), elem);
        if (t.shape.size() == 2) {
            const uint64_t rows = t.shape[0], cols = t.shape[1];
            w("[");
            for (uint64_t i = 0; i < rows && ok_; ++i) {
                if (i) w("; ");
                for (uint64_t j = 0; j < cols && ok_; ++j) {
                    if (j) w(" ");
                    w(elem(i + j * rows));
                }
            }
            w("]");
            return;
        }
        if (!pages(t.shape, t.data.size(), elem)) w("ComplexTensor(shape=" + debug_shape(t.shape) + ")");
    }

    // Cells that list their elements are written by step().
    void payload(const CellArray& c) {
        if (c.shape.size() > 2) return w(joined_extents(c.shape) + " cell array");
        w(fmt::format("{}x{} cell array", c.rows, c.cols));
    }


    void payload(const GpuTensorHandle& h) {
        w(fmt::format("GpuTensor(shape={}, device={}, buffer={})", debug_shape(h.shape), h.device_id, h.buffer_id));
    }
    void payload(const ObjectInstance& o) { w(fmt::format("{}(props={})", o.class_name, o.properties.size())); }
    void payload(const HandleRef& h) {
        w(fmt::format("<handle {} @0x{:x} valid={}>", h.class_name, h.target.address(), h.valid));
    }
    void payload(const Listener& l) {
        // Stays empty when the target is null or is neither an object nor a handle. The view
        // borrows the target's own name, so it is used only within this call.
        std::string_view cls;
        if (const Value* t = l.target.get()) {
            if (auto* o = t->get_if<ObjectInstance>()) cls = o->class_name;
            if (auto* h = t->get_if<HandleRef>()) cls = h->class_name;
        }
        w(fmt::format("<listener id={} {}@0x{:x} '{}' enabled={} valid={}>", l.id, cls, l.target.address(),
                      l.event_name, l.enabled, l.valid));
    }
    void payload(const FunctionHandle& f) { w("@" + f.name); }
    void payload(const ExternalFunctionHandle& f) { w("@" + f.name); }
    void payload(const MethodFunctionHandle& f) { w("@" + f.name); }
    void payload(const BoundFunctionHandle& f) { w("@" + f.name); }
    void payload(const Closure& c) {
        w(fmt::format("<closure {} captures={}>", c.function_name, c.captures.size()));
    }
    void payload(const ClassRef& c) { w("<class " + c.name + ">"); }
    void payload(const MException& m) {
        w(fmt::format("MException(identifier='{}', message='{}')", m.identifier, m.message));
    }

    // enter opens these two kinds as containers and never sends them here, but visit compiles the
    // call for each held type, so the overloads must exist.
    void payload(const StructValue&) {}
    void payload(const OutputList&) {}

    TextSink& sink_;
    bool ok_ = true;
    std::vector<Frame> open_;
};

class StringSink final : public TextSink {
public:
    bool write(std::string_view text) override {
        out.append(text);
        return true;
    }
    std::string out;
};

}  // namespace

bool write_display(const Value& v, TextSink& sink) {
    DisplayWriter writer(sink);
    writer.run(v);
    return writer.ok();
}

std::string display_text(const Value& v) {
    StringSink sink;
    // The result can be ignored because StringSink::write returns true every time.
    write_display(v, sink);
    return std::move(sink.out);
}

}  // namespace marvex_builtins
