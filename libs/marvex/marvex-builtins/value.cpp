#include "marvex/marvex-builtins/value.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {

// ---------------------------------------------------------------------------------------------
// Heap cells

namespace {

class OwnCells {
public:
    static void destroy(GcBox* box) noexcept {
        if (box->owner) {
            box->owner->reclaim(box);
        } else {
            delete box;
        }
    }
};

}  // namespace

namespace detail {

// Destroying a value can release further cells; they are queued and freed by the outermost call
// so that long chains of cells do not recurse.
void release_box(GcBox* box) noexcept {
    thread_local std::vector<GcBox*> pending;
    thread_local bool draining = false;
    pending.push_back(box);
    if (draining) return;
    draining = true;
    while (!pending.empty()) {
        GcBox* b = pending.back();
        pending.pop_back();
        OwnCells::destroy(b);
    }
    draining = false;
}

}  // namespace detail

GcPtr make_heap_cell(Value value) { return GcPtr(new GcBox(std::move(value))); }

// ---------------------------------------------------------------------------------------------
// Scalars

int64_t IntValue::to_i64() const {
    return std::visit(
        [](auto v) -> int64_t {
            using T = decltype(v);
            if constexpr (std::is_same_v<T, uint64_t>) {
                return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                           ? std::numeric_limits<int64_t>::max()
                           : static_cast<int64_t>(v);
            } else {
                return static_cast<int64_t>(v);
            }
        },
        v_);
}

std::string_view int_class_name(IntClass c) {
    static constexpr std::string_view names[] = {"I8", "I16", "I32", "I64", "U8", "U16", "U32", "U64"};
    return names[static_cast<size_t>(c)];
}

std::string_view dtype_name(NumericDType d) {
    static constexpr std::string_view names[] = {"F64", "F32", "U8", "U16"};
    return names[static_cast<size_t>(d)];
}

// ---------------------------------------------------------------------------------------------
// Value's special members

static_assert(std::is_nothrow_move_constructible_v<Value::Variant> && std::is_nothrow_move_assignable_v<Value::Variant>);

Value::Value() : v_(0.0) {}

template <class T>
Value::Value(T&& payload)
    requires is_payload<std::remove_cvref_t<T>>
    : v_(std::forward<T>(payload)) {}

// Every way a payload is handed over: moved, as a (const) lvalue, or as a const rvalue.
#define MARVEX_VALUE_FROM(P)          \
    template Value::Value(P&&);       \
    template Value::Value(P&);        \
    template Value::Value(const P&);  \
    template Value::Value(const P&&);
MARVEX_VALUE_FROM(IntValue)
MARVEX_VALUE_FROM(double)
MARVEX_VALUE_FROM(std::complex<double>)
MARVEX_VALUE_FROM(bool)
MARVEX_VALUE_FROM(LogicalArray)
MARVEX_VALUE_FROM(std::string)
MARVEX_VALUE_FROM(StringArray)
MARVEX_VALUE_FROM(CharArray)
MARVEX_VALUE_FROM(Tensor)
MARVEX_VALUE_FROM(ComplexTensor)
MARVEX_VALUE_FROM(CellArray)
MARVEX_VALUE_FROM(StructValue)
MARVEX_VALUE_FROM(GpuTensorHandle)
MARVEX_VALUE_FROM(ObjectInstance)
MARVEX_VALUE_FROM(HandleRef)
MARVEX_VALUE_FROM(Listener)
MARVEX_VALUE_FROM(OutputList)
MARVEX_VALUE_FROM(FunctionHandle)
MARVEX_VALUE_FROM(ExternalFunctionHandle)
MARVEX_VALUE_FROM(MethodFunctionHandle)
MARVEX_VALUE_FROM(BoundFunctionHandle)
MARVEX_VALUE_FROM(Closure)
MARVEX_VALUE_FROM(ClassRef)
MARVEX_VALUE_FROM(MException)
#undef MARVEX_VALUE_FROM
static_assert(std::variant_size_v<Value::Variant> == 24, "one MARVEX_VALUE_FROM line per payload");

Value::Value(Value&& o) noexcept = default;
Value& Value::operator=(Value&& o) noexcept = default;

std::string_view kind_name(Value::Kind k) {
    static constexpr std::string_view names[] = {
        "Int",         "Num",         "Complex",      "Bool",         "LogicalArray",
        "String",      "StringArray", "CharArray",    "Tensor",       "ComplexTensor",
        "Cell",        "Struct",      "GpuTensor",    "Object",       "HandleObject",
        "Listener",    "OutputList",  "FunctionHandle", "ExternalFunctionHandle", "MethodFunctionHandle",
        "BoundFunctionHandle", "Closure", "ClassRef", "MException"};
    return names[static_cast<size_t>(k)];
}

std::string CharArray::row_text(uint64_t r) const {
    std::string out;
    for (uint64_t c = 0; c < cols; ++c) append_utf8(out, data[r * cols + c]);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Builders

namespace {

template <class T>
std::string length_mismatch(std::string_view record, size_t len, const Shape& shape, uint64_t count) {
    return fmt::format("{} data length {} doesn't match shape {} ({} elements)", record, len, debug_shape(shape), count);
}

template <class Rec, class T>
Built<Rec> build_shaped(std::string_view record, std::vector<T> data, Shape shape) {
    // A product that passes 64 bits can never equal a data length, so the wrapped count only
    // fills the message.
    const uint64_t count = element_count(shape);
    const bool overflow = !checked_element_count(shape).has_value();
    if (overflow || data.size() != count) return qv::fail(length_mismatch<T>(record, data.size(), shape, count));
    Rec rec;
    rec.data = std::move(data);
    if constexpr (requires { rec.rows; }) {
        View2d v = view_2d(shape);
        rec.rows = v.rows;
        rec.cols = v.cols;
    }
    rec.shape = std::move(shape);
    return rec;
}

// Element count for the "never fails" builders: an unrepresentable shape is memory exhaustion.
size_t alloc_count(const Shape& shape) {
    auto n = checked_element_count(shape);
    if (!n || *n > std::numeric_limits<size_t>::max() / 16) throw std::bad_alloc();
    return static_cast<size_t>(*n);
}

}  // namespace

Built<Tensor> make_tensor(std::vector<double> data, Shape shape) {
    return build_shaped<Tensor>("Tensor", std::move(data), std::move(shape));
}

Built<Tensor> make_tensor_with_dtype(std::vector<double> data, Shape shape, NumericDType dtype) {
    auto t = make_tensor(std::move(data), std::move(shape));
    if (t) t->dtype = dtype;
    return t;
}

Built<Tensor> make_tensor_2d(std::vector<double> data, uint64_t rows, uint64_t cols) {
    return make_tensor(std::move(data), Shape{rows, cols});
}

Tensor make_zeros_tensor(Shape shape) {
    size_t n = alloc_count(shape);
    return std::move(make_tensor(std::vector<double>(n, 0.0), std::move(shape))).value();
}

Built<ComplexTensor> make_complex_tensor(std::vector<std::complex<double>> data, Shape shape) {
    return build_shaped<ComplexTensor>("ComplexTensor", std::move(data), std::move(shape));
}

Built<ComplexTensor> make_complex_tensor_2d(std::vector<std::complex<double>> data, uint64_t rows, uint64_t cols) {
    return make_complex_tensor(std::move(data), Shape{rows, cols});
}

ComplexTensor make_zeros_complex_tensor(Shape shape) {
    size_t n = alloc_count(shape);
    return std::move(make_complex_tensor(std::vector<std::complex<double>>(n), std::move(shape))).value();
}

Built<LogicalArray> make_logical_array(std::vector<uint8_t> data, Shape shape) {
    for (auto& b : data) b = b != 0 ? 1 : 0;
    return build_shaped<LogicalArray>("LogicalArray", std::move(data), std::move(shape));
}

LogicalArray make_false_logical_array(Shape shape) {
    size_t n = alloc_count(shape);
    return std::move(make_logical_array(std::vector<uint8_t>(n, 0), std::move(shape))).value();
}

Built<CharArray> make_char_array(std::vector<char32_t> data, uint64_t rows, uint64_t cols) {
    uint64_t count = 0;
    if (__builtin_mul_overflow(rows, cols, &count) || data.size() != count) {
        return qv::fail(fmt::format("Char data length {} doesn't match dimensions {}x{}", data.size(), rows, cols));
    }
    CharArray c;
    c.data = std::move(data);
    c.rows = rows;
    c.cols = cols;
    return c;
}

CharArray make_char_row(std::string_view text) {
    std::vector<char32_t> chars = decode_utf8(text);
    CharArray c;
    c.rows = 1;
    c.cols = chars.size();
    c.data = std::move(chars);
    return c;
}

Built<StringArray> make_string_array(std::vector<std::string> data, Shape shape) {
    return build_shaped<StringArray>("StringArray", std::move(data), std::move(shape));
}

namespace {
// Cells count 0 elements for an empty shape.
Built<uint64_t> cell_count(const Shape& shape) {
    if (shape.empty()) return uint64_t{0};
    auto n = checked_element_count(shape);
    if (!n) return qv::fail(std::string("Cell data shape exceeds platform limits"));
    return *n;
}
}  // namespace

Built<CellArray> make_cell_array(std::vector<GcPtr> handles, Shape shape) {
    uint64_t count = QV_TRY(cell_count(shape));
    if (handles.size() != count) {
        return qv::fail(fmt::format("Cell data length {} doesn't match shape {} ({} elements)", handles.size(),
                                    debug_shape(shape), count));
    }
    CellArray c;
    View2d v = view_2d(shape);
    c.rows = v.rows;
    c.cols = v.cols;
    c.data = std::move(handles);
    c.shape = std::move(shape);
    return c;
}

Built<CellArray> make_cell_array_2d(std::vector<GcPtr> handles, uint64_t rows, uint64_t cols) {
    return make_cell_array(std::move(handles), Shape{rows, cols});
}

Built<CellArray> make_cell_array_handles(std::vector<Value> values, Shape shape) {
    uint64_t count = QV_TRY(cell_count(shape));
    if (values.size() != count) {
        return qv::fail(fmt::format("Cell data length {} doesn't match shape {} ({} elements)", values.size(),
                                    debug_shape(shape), count));
    }
    std::vector<GcPtr> handles;
    handles.reserve(values.size());
    for (auto& v : values) handles.push_back(make_heap_cell(std::move(v)));
    return make_cell_array(std::move(handles), std::move(shape));
}

Built<CellArray> make_cell_array_handles_2d(std::vector<Value> values, uint64_t rows, uint64_t cols) {
    return make_cell_array_handles(std::move(values), Shape{rows, cols});
}

StructValue make_struct_value() { return StructValue{}; }

ObjectInstance make_object_instance(std::string class_name) {
    ObjectInstance o;
    o.class_name = std::move(class_name);
    return o;
}

Value empty_matrix_value() { return Value(make_zeros_tensor(Shape{0, 0})); }

// ---------------------------------------------------------------------------------------------
// Access and update

Built<Value> CellArray::get(uint64_t row, uint64_t col) const {
    if (row >= rows || col >= cols) {
        return qv::fail(fmt::format("Cell index ({}, {}) out of bounds for {}x{} cell array", row, col, rows, cols));
    }
    const GcPtr& h = data[row * cols + col];
    if (!h) return empty_matrix_value();
    return h->clone();
}

const Value* FieldMap::find(std::string_view name) const {
    for (const auto& [k, v] : entries_) {
        if (k == name) return &v;
    }
    return nullptr;
}

Value* FieldMap::find(std::string_view name) {
    for (auto& [k, v] : entries_) {
        if (k == name) return &v;
    }
    return nullptr;
}

std::optional<Value> FieldMap::insert(std::string name, Value value) {
    if (Value* existing = find(name)) return std::exchange(*existing, std::move(value));
    entries_.emplace_back(std::move(name), std::move(value));
    return std::nullopt;
}

std::optional<Value> FieldMap::remove(std::string_view name) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == name) {
            Value v = std::move(it->second);
            entries_.erase(it);
            return v;
        }
    }
    return std::nullopt;
}

std::optional<Value> StructValue::insert(std::string_view name, Value value) {
    return fields.insert(std::string(name), std::move(value));
}

// ---------------------------------------------------------------------------------------------
// Copy, destruction and equality of nested values
//
// Struct fields, object properties, output-list items and closure captures are held inline, so a
// value can nest to any depth; these walks keep their own stack instead of recursing.

namespace {

bool holds_inline_values(const Value::Variant& v) {
    switch (static_cast<Value::Kind>(v.index())) {
        case Value::Kind::Struct:
        case Value::Kind::Object:
        case Value::Kind::OutputList:
        case Value::Kind::Closure: return true;
        default: return false;
    }
}

}  // namespace

struct ValueWalk {
    // The values held inline by v, in storage order.
    template <class Var, class F>
    static void each_inline(Var& v, F&& f) {
        switch (static_cast<Value::Kind>(v.index())) {
            case Value::Kind::Struct:
                for (auto& e : std::get<StructValue>(v).fields.entries_) f(e.second);
                break;
            case Value::Kind::Object:
                for (auto& e : std::get<ObjectInstance>(v).properties.entries_) f(e.second);
                break;
            case Value::Kind::OutputList:
                for (auto& x : std::get<OutputList>(v).values) f(x);
                break;
            case Value::Kind::Closure:
                for (auto& x : std::get<Closure>(v).captures) f(x);
                break;
            default: break;
        }
    }

    // The names of a field map with placeholder values; the values are filled in afterwards.
    static FieldMap shell(const FieldMap& from) {
        FieldMap out;
        auto& e = out.entries_;
        e.reserve(from.size());
        for (const auto& [name, v] : from) e.emplace_back(name, Value());
        return out;
    }

    static void copy(Value& dst, const Value& src) {
        if (!holds_inline_values(src.v_)) {
            dst.v_ = src.v_;
            return;
        }
        std::vector<std::pair<Value*, const Value*>> work{{&dst, &src}};
        while (!work.empty()) {
            auto [d, s] = work.back();
            work.pop_back();
            switch (s->kind()) {
                case Value::Kind::Struct: d->v_ = StructValue{shell(s->as<StructValue>().fields)}; break;
                case Value::Kind::Object: {
                    const ObjectInstance& o = s->as<ObjectInstance>();
                    d->v_ = ObjectInstance{o.class_name, shell(o.properties)};
                    break;
                }
                case Value::Kind::OutputList:
                    d->v_ = OutputList{std::vector<Value>(s->as<OutputList>().values.size())};
                    break;
                case Value::Kind::Closure: {
                    const Closure& c = s->as<Closure>();
                    d->v_ = Closure{c.function_name, c.bound_function, std::vector<Value>(c.captures.size())};
                    break;
                }
                default: d->v_ = s->v_; continue;
            }
            // Pair the placeholders with their sources; the containers are not resized any more.
            std::vector<Value*> placeholders;
            each_inline(d->v_, [&](Value& x) { placeholders.push_back(&x); });
            size_t k = 0;
            each_inline(s->v_, [&](const Value& x) { work.emplace_back(placeholders[k++], &x); });
        }
    }

    // Moves nested containers out of v into a list and destroys them one at a time, so that no
    // destructor runs more than one level deep.
    static void dismantle(Value& v) {
        auto has_nested = [](Value::Variant& x) {
            bool nested = false;
            each_inline(x, [&](const Value& c) { nested = nested || holds_inline_values(c.v_); });
            return nested;
        };
        if (!has_nested(v.v_)) return;
        std::vector<Value> work;
        auto take = [&](Value::Variant& x) {
            each_inline(x, [&](Value& c) {
                if (holds_inline_values(c.v_)) work.push_back(std::move(c));
            });
        };
        take(v.v_);
        while (!work.empty()) {
            Value x = std::move(work.back());
            work.pop_back();
            take(x.v_);
        }
    }
};

Value::Value(const Value& other) : v_(0.0) { ValueWalk::copy(*this, other); }

Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
}

Value::~Value() {
    if (holds_inline_values(v_)) ValueWalk::dismantle(*this);
}

namespace {

// Pairs of values still to compare; a record comparison checks its own fields and queues the
// values it holds.
class EqualWalk {
public:
    bool run() {
        while (!pending_.empty()) {
            auto [a, b] = pending_.back();
            pending_.pop_back();
            if (!value(*a, *b)) return false;
        }
        return true;
    }

    bool value(const Value& a, const Value& b) {
        if (a.kind() != b.kind()) return false;
        switch (a.kind()) {
            case Value::Kind::Cell: return cells(a.as<CellArray>(), b.as<CellArray>());
            case Value::Kind::Struct: return fields(a.as<StructValue>().fields, b.as<StructValue>().fields);
            case Value::Kind::Object: return objects(a.as<ObjectInstance>(), b.as<ObjectInstance>());
            case Value::Kind::Listener: return listeners(a.as<Listener>(), b.as<Listener>());
            case Value::Kind::OutputList: return lists(a.as<OutputList>().values, b.as<OutputList>().values);
            case Value::Kind::Closure: return closures(a.as<Closure>(), b.as<Closure>());
            default: return a.variant() == b.variant();  // kinds that hold no values
        }
    }

    // Handles inside cells and listeners compare by the values they refer to.
    bool handles(const GcPtr& a, const GcPtr& b) {
        if (!a || !b) return !a && !b;
        pending_.emplace_back(a.get(), b.get());
        return true;
    }

    bool cells(const CellArray& a, const CellArray& b) {
        if (a.data.size() != b.data.size() || a.shape != b.shape || a.rows != b.rows || a.cols != b.cols) return false;
        for (size_t i = 0; i < a.data.size(); ++i) {
            if (!handles(a.data[i], b.data[i])) return false;
        }
        return true;
    }

    // Same names, equal values; the order of the names is not compared.
    bool fields(const FieldMap& a, const FieldMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [k, v] : a) {
            const Value* other = b.find(k);
            if (!other) return false;
            pending_.emplace_back(&v, other);
        }
        return true;
    }

    bool objects(const ObjectInstance& a, const ObjectInstance& b) {
        return a.class_name == b.class_name && fields(a.properties, b.properties);
    }

    bool listeners(const Listener& a, const Listener& b) {
        return a.id == b.id && a.enabled == b.enabled && a.valid == b.valid && a.event_name == b.event_name &&
               handles(a.target, b.target) && handles(a.callback, b.callback);
    }

    bool lists(const std::vector<Value>& a, const std::vector<Value>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) pending_.emplace_back(&a[i], &b[i]);
        return true;
    }

    bool closures(const Closure& a, const Closure& b) {
        return a.function_name == b.function_name && a.bound_function == b.bound_function &&
               lists(a.captures, b.captures);
    }

private:
    std::vector<std::pair<const Value*, const Value*>> pending_;
};

template <class Rec>
bool records_equal(const Rec& a, const Rec& b, bool (EqualWalk::*compare)(const Rec&, const Rec&)) {
    EqualWalk w;
    return (w.*compare)(a, b) && w.run();
}

}  // namespace

bool operator==(const Tensor& a, const Tensor& b) {
    return a.data.vec() == b.data.vec() && a.shape == b.shape && a.rows == b.rows && a.cols == b.cols &&
           a.dtype == b.dtype;
}

bool operator==(const ComplexTensor& a, const ComplexTensor& b) {
    return a.data.vec() == b.data.vec() && a.shape == b.shape && a.rows == b.rows && a.cols == b.cols;
}

bool operator==(const LogicalArray& a, const LogicalArray& b) {
    return (a.data.shares_buffer_with(b.data) || a.data.vec() == b.data.vec()) && a.shape == b.shape;
}

bool operator==(const CharArray& a, const CharArray& b) {
    return (a.data.shares_buffer_with(b.data) || a.data.vec() == b.data.vec()) && a.rows == b.rows &&
           a.cols == b.cols;
}

bool operator==(const StringArray& a, const StringArray& b) {
    return (a.data.shares_buffer_with(b.data) || a.data.vec() == b.data.vec()) && a.shape == b.shape &&
           a.rows == b.rows && a.cols == b.cols;
}

bool operator==(const CellArray& a, const CellArray& b) { return records_equal(a, b, &EqualWalk::cells); }

bool operator==(const StructValue& a, const StructValue& b) {
    EqualWalk w;
    return w.fields(a.fields, b.fields) && w.run();
}

bool operator==(const ObjectInstance& a, const ObjectInstance& b) { return records_equal(a, b, &EqualWalk::objects); }

bool operator==(const HandleRef& a, const HandleRef& b) { return a.target.same_target(b.target); }

bool operator==(const Listener& a, const Listener& b) { return records_equal(a, b, &EqualWalk::listeners); }

bool operator==(const OutputList& a, const OutputList& b) {
    EqualWalk w;
    return w.lists(a.values, b.values) && w.run();
}

bool operator==(const Closure& a, const Closure& b) { return records_equal(a, b, &EqualWalk::closures); }

bool operator==(const Value& a, const Value& b) {
    EqualWalk w;
    return w.value(a, b) && w.run();
}

// ---------------------------------------------------------------------------------------------
// Conversions

Built<double> Value::to_f64() const {
    if (auto* i = get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* n = get_if<double>()) return *n;
    return qv::fail(fmt::format("cannot convert {} to f64", fmt_debug()));
}

Built<Tensor> Tensor::try_from_value(const Value& v) {
    if (auto* t = v.get_if<Tensor>()) return *t;
    return qv::fail(fmt::format("cannot convert {} to Tensor", v.fmt_debug()));
}

Tensor Tensor::from_logical(const LogicalArray& l) {
    std::vector<double> data;
    data.reserve(l.data.size());
    for (uint8_t b : l.data) data.push_back(b != 0 ? 1.0 : 0.0);
    Tensor t;
    View2d v = view_2d(l.shape);
    t.rows = v.rows;
    t.cols = v.cols;
    t.shape = l.shape;
    t.data = std::move(data);
    return t;
}

Built<std::string> value_to_scalar_string(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return std::to_string(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return f64_plain_shortest(v.as<double>());
        case Value::Kind::Bool: return std::string(v.as<bool>() ? "true" : "false");
        case Value::Kind::String: return v.as<std::string>();
        case Value::Kind::StringArray: {
            const auto& sa = v.as<StringArray>();
            if (sa.data.size() == 1) return sa.data[0];
            return qv::fail(std::string("cannot convert string array to scalar string"));
        }
        case Value::Kind::CharArray: {
            const auto& ca = v.as<CharArray>();
            if (ca.rows == 1) return ca.row_text(0);
            return qv::fail(std::string("cannot convert multi-row char array to scalar string"));
        }
        default: return qv::fail(fmt::format("cannot convert {} to String", v.fmt_debug()));
    }
}

// ---------------------------------------------------------------------------------------------
// Debug text

std::string debug_f64(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    std::string sign = std::signbit(x) ? "-" : "";
    if (x == 0) return sign + "0.0";
    const double a = std::fabs(x);
    if (a >= 1e-4 && a < 1e16) {
        std::string s = f64_plain_shortest(x);
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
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
    void run(const Value& root) {
        enter(root);
        while (!open_.empty()) {
            Frame& f = open_.back();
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
            enter(*next);
        }
    }

    std::string out;

private:
    // A container being written: its next child, and the cell whose text is open in it.
    struct Frame {
        const Value* v;
        size_t next = 0;
        const GcBox* handle = nullptr;
    };
    // The k-th child of a container: a value held inline or a handle; the text before it is written.
    struct Child {
        const Value* inline_value = nullptr;
        const GcPtr* handle = nullptr;
    };

    void str(std::string_view s) { out += debug_str(s); }
    void shape(const Shape& s) { out += debug_shape(s); }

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
            default: std::visit([this](const auto& p) { payload(p); }, v.variant());
        }
    }

    // Writes up to the next child that needs its own text and returns it; nullptr once the
    // container is closed.
    const Value* step(Frame& f) {
        const Value& v = *f.v;
        if (f.next == 0) open_text(v);
        for (;;) {
            Child c;
            if (!child(v, f.next, c)) {
                close_text(v);
                return nullptr;
            }
            ++f.next;
            if (c.inline_value) return c.inline_value;
            const GcPtr& p = *c.handle;
            if (!p) {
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
                out += c.bound_function ? fmt::format("Some({})", *c.bound_function) : "None";
                out += ", captures: [";
                break;
            }
            default: break;
        }
    }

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
                if (k >= 1) return false;
                c.handle = &v.as<HandleRef>().target;
                return true;
            case Value::Kind::Listener: {
                const Listener& l = v.as<Listener>();
                if (k >= 2) return false;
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
    std::unordered_set<const GcBox*> on_path;
};

}  // namespace

std::string debug_str(std::string_view text) {
    std::string out = "\"";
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
    return std::move(w.out);
}

}  // namespace marvex_builtins
