/*
 * Builds, reads and prints objects that carry a tensor of serial date numbers and a Format text.
 * Building registers the class first, then stores the tensor and the format as properties; reading
 * goes back through storage_tensor, which reports a missing or mistyped property as an error. For
 * text, each serial is turned into a civil time and formatted into a StringArray, which the
 * display functions reuse. The helpers that take a class name keep no datetime-specific state, so
 * another time class can use them.
 */
#include "marvex/marvex-runtime/builtins/common/datetime_values.hpp"

#include <mutex>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_for_count.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::common::time {

using namespace marvex_builtins;

namespace {

// register_time_class binds each name to a dotted function such as "datetime.plus", so an entry
// added here becomes a method of every class registered through it.
constexpr std::string_view kMethods[] = {"subsref", "subsasgn", "plus", "minus", "eq", "ne", "lt", "le", "gt", "ge"};

// Counts code points by skipping UTF-8 continuation bytes, whose top two bits are 10. "é" is C3
// A9; A9 & C0 is 80, so the two bytes count as 1.
size_t scalar_count(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

RuntimeError datetime_error(std::string message) {
    return error_with_builtin(new_runtime_error(message), kDatetimeClass);
}

// Only Format is declared as a property; the storage property that make_time_object inserts does
// not appear in the class entry.
void register_time_class(std::string_view class_name, std::string_view default_format) {
    ClassDef def{.name = std::string(class_name)};
    def.properties.emplace("Format", PropertyDef{.name = "Format", .default_value = Value::from_str(default_format)});
    for (std::string_view m : kMethods) {
        def.methods.emplace(std::string(m), MethodDef{.name = std::string(m),
                                                      .function_name = std::string(class_name) + "." + std::string(m)});
    }
    register_class(std::move(def));
}

// Does not register the class; a caller does that first, as make_datetime_object does.
Value make_time_object(std::string_view class_name, std::string_view storage, Tensor t, std::string format) {
    ObjectInstance o = make_object_instance(std::string(class_name));
    o.properties.insert(std::string(storage), Value(std::move(t)));
    o.properties.insert("Format", Value(std::move(format)));
    return Value(std::move(o));
}

Checked<Tensor> storage_tensor(const FieldMap& properties, std::string_view storage, std::string_view class_name,
                               std::string_view what) {
    auto error = [&](std::string text) {
        return error_with_builtin(new_runtime_error(std::string(class_name) + ": " + text), class_name);
    };
    const Value* v = properties.find(storage);
    if (!v) return qv::fail(error("missing internal " + std::string(what) + " storage"));
    // One element always matches a 1-by-1 shape, so the result is dereferenced without a check.
    if (const auto* x = v->get_if<double>()) return *make_tensor({*x}, {1, 1});
    if (const auto* t = v->get_if<Tensor>()) return *t;
    return qv::fail(error("invalid internal " + std::string(what) + " storage " + v->fmt_debug()));
}

// A missing property and one that holds no text both give the fallback, so a bad Format never
// becomes an error.
std::string text_property_or(const FieldMap& properties, std::string_view name, std::string_view fallback) {
    const Value* f = properties.find(name);
    if (f) {
        if (auto text = value_as_text(*f)) return std::move(*text);
    }
    return std::string(fallback);
}

void ensure_datetime_class() {
    static std::once_flag once;
    // Concurrent first callers wait here until the registration is complete; later calls cost only
    // the flag test.
    std::call_once(once, [] { register_time_class(kDatetimeClass, kDefaultDatetimeFormat); });
}

bool is_datetime(const Value& v) {
    const auto* o = v.get_if<ObjectInstance>();
    return o && o->class_name == kDatetimeClass;
}

Value make_datetime_object(Tensor serials, std::string format) {
    ensure_datetime_class();
    return make_time_object(kDatetimeClass, "__serial", std::move(serials), std::move(format));
}

BuiltinResult make_datetime_value(std::vector<double> data, Shape shape, std::string format) {
    auto t = make_tensor(std::move(data), std::move(shape));
    if (!t) return qv::fail(datetime_error("datetime: " + t.error()));
    return make_datetime_object(std::move(t).value(), std::move(format));
}

Checked<Tensor> datetime_serials(const FieldMap& properties) {
    return storage_tensor(properties, "__serial", kDatetimeClass, "serial");
}

Checked<Tensor> require_datetime_serials(const Value& v) {
    // The class test comes first because the next line takes the value as an object without
    // asking.
    if (!is_datetime(v)) return qv::fail(datetime_error("datetime: expected a datetime value"));
    return datetime_serials(v.as<ObjectInstance>().properties);
}

Checked<calendar::CivilTime> serial_to_datetime(double serial) {
    auto t = calendar::serial_to_civil(serial);
    // The calendar's text is passed on as it is, without the "datetime: " prefix that the tensor
    // failures get.
    if (!t) return qv::fail(datetime_error(t.error()));
    return *t;
}

Checked<Tensor> datetime_value_into_tensor(Value v, std::string_view label) {
    auto t = tensor::value_into_tensor(label, std::move(v));
    if (!t) return qv::fail(datetime_error("datetime: " + t.error()));
    return std::move(t).value();
}

Checked<Tensor> numeric_operand_tensor(Value v, std::string_view label) {
    Tensor t = QV_TRY(datetime_value_into_tensor(std::move(v), label));
    const uint64_t n = t.data.size();
    Shape shape = shape_for_count(t.shape, n);
    // The data is moved out only after this test, so a tensor whose shape already agrees is
    // returned whole.
    if (shape == t.shape) return t;
    auto shaped = make_tensor(std::move(t.data), std::move(shape));
    if (!shaped) return qv::fail(datetime_error("datetime: " + shaped.error()));
    return std::move(shaped).value();
}

Checked<std::string> datetime_text_arg(const Value& v, std::string_view what) {
    if (auto text = value_as_text(v)) return std::move(*text);
    return qv::fail(datetime_error("datetime: " + std::string(what) + " must be a string scalar or character vector"));
}

std::string datetime_format_of(const FieldMap& properties) {
    return text_property_or(properties, "Format", kDefaultDatetimeFormat);
}

std::string datetime_format_of_value(const Value& v) {
    if (!is_datetime(v)) return std::string(kDefaultDatetimeFormat);
    return datetime_format_of(v.as<ObjectInstance>().properties);
}

// Three outcomes: an error, an empty optional for another kind of value, or the texts. The first
// serial that cannot be converted ends the whole conversion, so no partial array is returned.
Checked<std::optional<StringArray>> datetime_to_strings(const Value& v) {
    if (!is_datetime(v)) return std::optional<StringArray>();
    const auto& props = v.as<ObjectInstance>().properties;
    Tensor serials = QV_TRY(datetime_serials(props));
    // The pattern is rewritten once here, not once per element.
    const std::string pattern = calendar::rewrite_format_tokens(datetime_format_of(props));
    std::vector<std::string> texts;
    texts.reserve(serials.data.size());
    for (double x : serials.data) {
        auto t = calendar::serial_to_civil(x);
        if (!t) return qv::fail(datetime_error(std::move(t).error()));
        calendar::format_civil(texts.emplace_back(), *t, pattern);
    }
    // Taken before the call below, whose arguments may be evaluated in either order: texts could
    // already be moved from when its size is read.
    const uint64_t n = texts.size();
    auto out = make_string_array(std::move(texts), shape_for_count(serials.shape, n));
    if (!out) return qv::fail(datetime_error("datetime: " + out.error()));
    return std::optional<StringArray>(std::move(out).value());
}

// Works in two passes, since a column's width must be known before its first cell is padded. Cells
// are column-major: with 2 rows, row 1 of column 2 is element 1 + 2 * 2 = 5. No rows give an empty
// string.
std::string text_grid(const StringArray& texts) {
    const uint64_t rows = texts.rows;
    const uint64_t cols = texts.cols;
    std::vector<size_t> widths(cols, 0);
    for (uint64_t c = 0; c < cols; ++c)
        for (uint64_t r = 0; r < rows; ++r) widths[c] = std::max(widths[c], scalar_count(texts.data[r + c * rows]));
    std::string out;
    for (uint64_t r = 0; r < rows; ++r) {
        if (r > 0) out.push_back('\n');
        for (uint64_t c = 0; c < cols; ++c) {
            if (c > 0) out.append("  ");
            const std::string& cell = texts.data[r + c * rows];
            out.append(cell);
            // The width is the maximum over the same cells, so the unsigned difference cannot
            // wrap. The last column is padded too.
            out.append(widths[c] - scalar_count(cell), ' ');
        }
    }
    return out;
}

std::string size_summary(const Shape& shape, uint64_t count, std::string_view noun) {
    std::string out = "[";
    const Shape dims = shape_for_count(shape, count);
    for (size_t k = 0; k < dims.size(); ++k) {
        if (k > 0) out.push_back('x');
        out.append(std::to_string(dims[k]));
    }
    out.push_back(' ');
    out.append(noun);
    out.push_back(']');
    return out;
}

Checked<std::optional<std::string>> format_datetime_for_display(const Value& v) {
    auto texts = QV_TRY(datetime_to_strings(v));
    if (!texts) return std::optional<std::string>();
    // A single text skips the grid.
    if (texts->data.size() == 1) return std::optional<std::string>(texts->data[0]);
    return std::optional<std::string>(text_grid(*texts));
}

Checked<std::optional<std::string>> datetime_display_text(const Value& v) {
    if (!is_datetime(v)) return std::optional<std::string>();
    Tensor serials = QV_TRY(datetime_serials(v.as<ObjectInstance>().properties));
    // Other sizes are summarised from the stored shape alone, so no element is converted and an
    // invalid serial in an array raises no error here.
    if (serials.data.size() == 1) return format_datetime_for_display(v);
    return std::optional<std::string>(size_summary(serials.shape, serials.data.size(), "datetime"));
}

}  // namespace marvex_runtime::builtins::common::time
