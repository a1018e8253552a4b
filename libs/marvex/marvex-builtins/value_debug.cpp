// The debug text of values.
#include "marvex/marvex-builtins/value.hpp"

#include <fmt/format.h>

#include <cmath>
#include <unordered_set>

#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {

// ---------------------------------------------------------------------------------------------
// Debug text

std::string debug_f64(double x) {
    // NaN is answered before the sign bit is read, so a NaN with that bit set prints without a
    // minus.
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // signbit also sees the sign of negative zero, which x < 0 would miss, so -0.0 prints as
    // "-0.0".
    std::string sign = std::signbit(x) ? "-" : "";
    if (x == 0) return sign + "0.0";
    const double a = std::fabs(x);
    // Magnitudes from 1e-4 up to, but not including, 1e16 are written without an exponent; 1e16
    // itself takes the exponent form below.
    if (a >= 1e-4 && a < 1e16) {
        std::string s = f64_plain_shortest(x);
        // A whole number gets ".0" so that it still reads as floating point: "3" becomes "3.0".
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // The first digit goes before the point and the rest after it: digits "15" with exponent -7
    // give "1.5e-7", while the single digit "1" with exponent 16 gives "1e16" with no point.
    ShortestDigits d = shortest_digits(x);
    std::string out = sign;
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.exponent);
    return out;
}

namespace {

// Appends one code point so that it stays readable inside the given quote. Only that quote gets a
// backslash: an apostrophe is escaped in a character but left as it is in a string, and a double
// quote the other way round.
void append_escaped(std::string& out, char32_t c, char32_t quote) {
    switch (c) {
        case U'\\': out += "\\\\"; return;
        case U'\n': out += "\\n"; return;
        case U'\r': out += "\\r"; return;
        case U'\t': out += "\\t"; return;
        case U'\0': out += "\\0"; return;
        default: break;
    }
    if (c == quote) {
        out += '\\';
        append_utf8(out, c);
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
        out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
        append_utf8(out, c);
    }
}

std::string debug_char(char32_t c) {
    std::string out = "'";
    append_escaped(out, c, U'\'');
    out += '\'';
    return out;
}

// Writes the brackets and separators only; item has to append its own text to the same out. An
// empty list gives "[]".
template <class List, class Fn>
void append_list(std::string& out, const List& items, Fn&& item) {
    out += '[';
    bool first = true;
    for (const auto& x : items) {
        if (!first) out += ", ";
        first = false;
        item(x);
    }
    out += ']';
}

// Writes the debug text of a value; nested values are walked with a stack of open containers.
class DebugWriter {
public:
    // Each turn advances the innermost open container by one child. A container child is pushed
    // and worked on next, while any other child is already complete when enter() returns. The
    // values are held by pointer, so root must stay alive and unchanged during the walk.
    void run(const Value& root) {
        enter(root);
        while (!open_.empty()) {
            Frame& f = open_.back();
            // The child behind a handle is finished once its parent is on top again, whether it
            // was a plain payload or a container since popped. Only then can its bracket be
            // closed. Taking the cell off the path lets a cell shared by two siblings print in
            // full both times.
            if (f.handle) {
                out += ')';
                on_path.erase(f.handle);
                f.handle = nullptr;
            }
            const Value* next = step(f);
            if (!next) {
                open_.pop_back();
                continue;
            }
            // enter() may push onto open_ and move the frames, so f must not be used after this
            // call.
            enter(*next);
        }
    }

    std::string out;

private:
    // A container being written: its next child, and the cell whose text is open in it.
    struct Frame {
        // Not owned; it points into the value tree being written.
        const Value* v;
        size_t next = 0;
        // Set while the child behind this cell is being written, and null for children held
        // inline.
        const GcBox* handle = nullptr;
    };
    // The k-th child of a container: a value held inline or a handle; the text before it is written.
    struct Child {
        const Value* inline_value = nullptr;
        const GcPtr* handle = nullptr;
    };

    void str(std::string_view s) { out += debug_str(s); }
    void shape(const Shape& s) { out += debug_shape(s); }

    // Writes the kind name and, for kinds without children, the whole payload. Containers are only
    // pushed here; their opening text comes from the first step(). A kind that holds values has to
    // be in this list, because the catch-all payload overload writes nothing after the name.
    void enter(const Value& v) {
        out += kind_name(v.kind());
        switch (v.kind()) {
            case Value::Kind::Cell:
            case Value::Kind::Struct:
            case Value::Kind::Object:
            case Value::Kind::HandleObject:
            case Value::Kind::Listener:
            case Value::Kind::OutputList:
            case Value::Kind::Closure: open_.push_back(Frame{&v}); break;
            default: v.visit([this](const auto& p) { payload(p); });
        }
    }

    // Writes up to the next child that needs its own text and returns it; nullptr once the
    // container is closed.
    const Value* step(Frame& f) {
        const Value& v = *f.v;
        // next is zero only on the first call for a frame, so the opening text is written once,
        // for an empty container too.
        if (f.next == 0) open_text(v);
        for (;;) {
            Child c;
            if (!child(v, f.next, c)) {
                close_text(v);
                return nullptr;
            }
            // Advanced before any return, so that the next call asks for the following child and
            // does not repeat the opening text.
            ++f.next;
            if (c.inline_value) return c.inline_value;
            const GcPtr& p = *c.handle;
            // Null handles and cycles are complete texts in themselves, so the loop goes on to the
            // next child without returning. A cell holding 1.0 and a null handle gives
            // "Cell(CellArray { data: [GcPtr(Num(1.0)), GcPtr(null)], shape: [1, 2], rows: 1,
            // cols: 2 })".
            if (!p) {
                // A failed insert means the cell is already open further up the path. Following it
                // again would not end.
                out += "GcPtr(null)";
            } else if (!on_path.insert(p.box()).second) {
                out += "GcPtr(<cycle>)";  // a cell reachable from itself prints once
            } else {
                out += "GcPtr(";
                f.handle = p.box();
                return p.get();
            }
        }
    }

    void open_text(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Cell: out += "(CellArray { data: ["; break;
            case Value::Kind::Struct: out += "(StructValue { fields: {"; break;
            case Value::Kind::Object:
                out += "(ObjectInstance { class_name: ";
                str(v.as<ObjectInstance>().class_name);
                out += ", properties: {";
                break;
            case Value::Kind::HandleObject:
                out += "(HandleRef { class_name: ";
                str(v.as<HandleRef>().class_name);
                out += ", target: ";
                break;
            case Value::Kind::Listener: out += fmt::format("(Listener {{ id: {}, target: ", v.as<Listener>().id); break;
            case Value::Kind::OutputList: out += "(["; break;
            case Value::Kind::Closure: {
                const Closure& c = v.as<Closure>();
                out += "(Closure { function_name: ";
                str(c.function_name);
                out += ", bound_function: ";
                // An absent function prints as None, a present one in the form Some(9).
                out += c.bound_function ? fmt::format("Some({})", *c.bound_function) : "None";
                out += ", captures: [";
                break;
            }
            default: break;
        }
    }

    // Writes the separator, the quoted name and the colon, and leaves the value to the walk.
    // Entries appear in the map's own order.
    bool field_child(const FieldMap& m, size_t k, Child& c) {
        if (k >= m.size()) return false;
        const auto& [name, value] = *(m.begin() + static_cast<std::ptrdiff_t>(k));
        if (k) out += ", ";
        str(name);
        out += ": ";
        c.inline_value = &value;
        return true;
    }

    bool list_child(const std::vector<Value>& values, size_t k, Child& c) {
        if (k >= values.size()) return false;
        if (k) out += ", ";
        c.inline_value = &values[k];
        return true;
    }

    // Finds child k and writes the text in front of it; returns false past the last one. Because
    // it writes as it looks, step() must ask for each k once and in rising order.
    bool child(const Value& v, size_t k, Child& c) {
        switch (v.kind()) {
            case Value::Kind::Cell: {
                const CellArray& cell = v.as<CellArray>();
                if (k >= cell.data.size()) return false;
                if (k) out += ", ";
                c.handle = &cell.data[k];
                return true;
            }
            case Value::Kind::Struct: return field_child(v.as<StructValue>().fields, k, c);
            case Value::Kind::Object: return field_child(v.as<ObjectInstance>().properties, k, c);
            case Value::Kind::HandleObject:
                // A handle object has a single child, its target.
                if (k >= 1) return false;
                c.handle = &v.as<HandleRef>().target;
                return true;
            case Value::Kind::Listener: {
                const Listener& l = v.as<Listener>();
                if (k >= 2) return false;
                // The event name lies between the two handles in the text, so it is written as the
                // lead-in to the second one.
                if (k == 1) {
                    out += ", event_name: ";
                    str(l.event_name);
                    out += ", callback: ";
                }
                c.handle = k == 0 ? &l.target : &l.callback;
                return true;
            }
            case Value::Kind::OutputList: return list_child(v.as<OutputList>().values, k, c);
            case Value::Kind::Closure: return list_child(v.as<Closure>().captures, k, c);
            default: return false;
        }
    }

    // Writes what follows the last child, closing the brackets that open_text() left open.
    void close_text(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Cell: {
                const CellArray& c = v.as<CellArray>();
                out += "], shape: ";
                shape(c.shape);
                out += fmt::format(", rows: {}, cols: {} }})", c.rows, c.cols);
                break;
            }
            case Value::Kind::Struct:
            case Value::Kind::Object: out += "} })"; break;
            case Value::Kind::HandleObject: out += v.as<HandleRef>().valid ? ", valid: true })" : ", valid: false })"; break;
            case Value::Kind::Listener: {
                const Listener& l = v.as<Listener>();
                out += fmt::format(", enabled: {}, valid: {} }})", l.enabled, l.valid);
                break;
            }
            case Value::Kind::OutputList: out += "])"; break;
            case Value::Kind::Closure: out += "] })"; break;
            default: break;
        }
    }

    // The class name sits inside the kind's brackets with the number in brackets of its own, hence
    // the two closing ones.
    void payload(const IntValue& i) {
        out += '(';
        out += int_class_name(i.int_class());
        out += '(';
        out += std::visit([](auto x) { return std::to_string(x); }, i.variant());
        out += "))";
    }
    void payload(double x) { out += "(" + debug_f64(x) + ")"; }
    void payload(const std::complex<double>& c) { out += "(" + debug_f64(c.real()) + ", " + debug_f64(c.imag()) + ")"; }
    void payload(bool b) { out += b ? "(true)" : "(false)"; }
    void payload(const std::string& s) {
        out += '(';
        str(s);
        out += ')';
    }
    void payload(const LogicalArray& l) {
        out += "(LogicalArray { data: ";
        // to_string prints the byte as a number; appended directly it would be taken as a
        // character.
        append_list(out, l.data, [this](uint8_t b) { out += std::to_string(b); });
        out += ", shape: ";
        shape(l.shape);
        out += " })";
    }
    void payload(const StringArray& s) {
        out += "(StringArray { data: ";
        append_list(out, s.data, [this](const std::string& t) { str(t); });
        out += ", shape: ";
        shape(s.shape);
        out += fmt::format(", rows: {}, cols: {} }})", s.rows, s.cols);
    }
    void payload(const CharArray& c) {
        out += "(CharArray { data: ";
        append_list(out, c.data, [this](char32_t ch) { out += debug_char(ch); });
        out += fmt::format(", rows: {}, cols: {} }})", c.rows, c.cols);
    }
    void payload(const Tensor& t) {
        out += "(Tensor { data: ";
        append_list(out, t.data, [this](double x) { out += debug_f64(x); });
        out += ", shape: ";
        shape(t.shape);
        out += fmt::format(", rows: {}, cols: {}, dtype: {} }})", t.rows, t.cols, dtype_name(t.dtype));
    }
    void payload(const ComplexTensor& t) {
        out += "(ComplexTensor { data: ";
        append_list(out, t.data, [this](const std::complex<double>& c) {
            out += "(" + debug_f64(c.real()) + ", " + debug_f64(c.imag()) + ")";
        });
        out += ", shape: ";
        shape(t.shape);
        out += fmt::format(", rows: {}, cols: {} }})", t.rows, t.cols);
    }
    void payload(const GpuTensorHandle& h) {
        out += "(GpuTensorHandle { shape: ";
        shape(h.shape);
        out += fmt::format(", device_id: {}, buffer_id: {} }})", h.device_id, h.buffer_id);
    }
    void payload(const FunctionHandle& f) { payload(f.name); }
    void payload(const ExternalFunctionHandle& f) { payload(f.name); }
    void payload(const MethodFunctionHandle& f) { payload(f.name); }
    // Unlike the other named handles, this one is written with braces directly after the kind
    // name, without round brackets.
    void payload(const BoundFunctionHandle& f) {
        out += " { name: ";
        str(f.name);
        out += fmt::format(", function: {} }}", f.function);
    }
    void payload(const ClassRef& c) { payload(c.name); }
    void payload(const MException& m) {
        out += "(MException { identifier: ";
        str(m.identifier);
        out += ", message: ";
        str(m.message);
        out += ", stack: ";
        append_list(out, m.stack, [this](const std::string& s) { str(s); });
        out += " })";
    }

    // Containers are written by step(); visit only needs the overloads.
    template <class Container>
    void payload(const Container&) {}

    std::vector<Frame> open_;
    // The cells whose text is open now, not all those seen; step() adds them and run() removes
    // them.
    std::unordered_set<const GcBox*> on_path;
};

}  // namespace

std::string debug_str(std::string_view text) {
    std::string out = "\"";
    // Escaping works on decoded code points, so a character of several bytes is judged as a whole.
    for (char32_t c : decode_utf8(text)) append_escaped(out, c, U'"');
    out += '"';
    return out;
}

std::string debug_shape(std::span<const uint64_t> shape) {
    std::string out;
    append_list(out, shape, [&out](uint64_t e) { out += std::to_string(e); });
    return out;
}

std::string Value::fmt_debug() const {
    DebugWriter w;
    w.run(*this);
    // A member of a local object is not moved implicitly on return, so without the move the text
    // would be copied.
    return std::move(w.out);
}

}  // namespace marvex_builtins
