/*
 * Turns a callback argument into one of three callable forms and invokes it, using user functions,
 * builtins or closures with captured values. It also tries a provider kernel for a few named
 * operations on device arrays. For the host loop it gathers and decodes the inputs, fixes one
 * element count and shape, and hands out scalars by column-major index. Results enter a collector
 * that keeps a single store and widens it when kinds mix, then becomes one array. The order
 * matters: the device attempt must precede host_inputs, which empties its argument, and into_value
 * consumes the collector.
 */
#include "marvex/marvex-runtime/builtins/acceleration/gpu/arrayfun_support.hpp"

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/cells/core/cellfun_callable.hpp"
#include "marvex/marvex-runtime/callable_identity.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::arrayfun_support {

// Rows are picked by position through the Row enumerators, so the order here must match theirs. A
// row inserted in the middle would give errors the wrong identifier without failing to compile.
const ErrorRow kRows[6] = {
    {"MX.ARRAYFUN.INVALID_INPUT", "Inputs, callable forms, or option tails violate arrayfun argument requirements.",
     "arrayfun: invalid input arguments", "Marvex:arrayfun:InvalidInput"},
    {"MX.ARRAYFUN.UNIFORM_OUTPUT_OPTION", "UniformOutput option value is not interpretable as logical true/false.",
     "arrayfun: UniformOutput must be logical true or false", "Marvex:arrayfun:UniformOutputOption"},
    {"MX.ARRAYFUN.CALLBACK_FAILED", "Callback invocation fails and no ErrorHandler recovers the element.",
     "arrayfun: callback execution failed", "Marvex:arrayfun:CallbackFailed"},
    {"MX.ARRAYFUN.UNIFORM_OUTPUT_TYPE", "UniformOutput=true callback result is not a supported scalar type.",
     "arrayfun: callback must return scalar values for UniformOutput=true", "Marvex:arrayfun:UniformOutputType"},
    {"MX.ARRAYFUN.INTERNAL", "Internal shape/index/materialization/upload path fails.", "arrayfun: internal error",
     "Marvex:arrayfun:InternalError"},
    {"MX.ARRAYFUN.UNDEFINED_FUNCTION",
     "External callable identity cannot be resolved in semantic/runtime boundaries.", "arrayfun: undefined function",
     "Marvex:UndefinedFunction"},
};
// Holds a view of kRows, not a copy.
const BuiltinErrors kErrors{"arrayfun", kRows};

// For messages more specific than the table's: the text replaces the row's message and only the
// row's identifier is used.
RuntimeError arrayfun_error(std::string text, Row r) { return kErrors.message(std::move(text), kRows[r].identifier); }

namespace {

RuntimeError invalid(std::string text) { return arrayfun_error(std::move(text), kInvalidInput); }

// Sorts a name into its callable form. A name known to callable_from_function_name becomes a
// closure without captures; of the rest, dotted names are kept apart because they are called
// through an identity and don't fall back to builtins. PlainName is the one form the device path
// accepts.
ArrayfunCallable by_name(std::string name) {
    if (auto c = cells::core::callable_from_function_name(name)) {
        // std::get throws if the variant holds another alternative, so this relies on
        // callable_from_function_name answering with a closure here.
        auto& closure = std::get<cells::core::CellfunCallable::Closure>(c->v);
        return {ArrayfunCallable::Closure{closure.function, std::move(closure.name), {}}};
    }
    if (is_dotted_name(name)) return {ArrayfunCallable::DottedName{std::move(name)}};
    return {ArrayfunCallable::PlainName{std::move(name)}};
}

}  // namespace

// Without a leading '@' the name is lower-cased, so "SIN" becomes sin, while "@MyFunc" keeps its
// case. Space is trimmed on both sides of the '@', so " @ sin " also gives sin. Text that is
// blank, or blank after the '@', is refused.
qv::Result<ArrayfunCallable, RuntimeError> arrayfun_callable_from_text(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    if (t.empty()) return qv::fail(invalid("arrayfun: expected function handle or builtin name, got empty string"));
    if (t.front() != '@') return by_name(ascii_lower(t));
    t = trim_unicode_space(t.substr(1));
    if (t.empty()) return qv::fail(invalid("arrayfun: empty function handle"));
    return by_name(std::string(t));
}

qv::Result<ArrayfunCallable, RuntimeError> arrayfun_callable_from_value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
            return qv::fail(invalid("arrayfun: expected function handle or builtin name, not a scalar value"));
        case Value::Kind::String: return arrayfun_callable_from_text(v.as<std::string>());
        case Value::Kind::FunctionHandle: return arrayfun_callable_from_text(v.as<FunctionHandle>().name);
        case Value::Kind::StringArray:
            // A string array stands for a name when it has exactly one element; other sizes end in
            // the general error below.
            if (v.as<StringArray>().data.size() == 1) return arrayfun_callable_from_text(v.as<StringArray>().data[0]);
            break;
        case Value::Kind::CharArray:
            if (v.as<CharArray>().rows != 1)
                return qv::fail(invalid("arrayfun: function name must be a character vector or string scalar"));
            return arrayfun_callable_from_text(v.as<CharArray>().row_text(0));
        // This name is used exactly as stored, with no trimming, '@' handling or lower-casing.
        case Value::Kind::ExternalFunctionHandle: return by_name(v.as<ExternalFunctionHandle>().name);
        case Value::Kind::BoundFunctionHandle: {
            const BoundFunctionHandle& h = v.as<BoundFunctionHandle>();
            return ArrayfunCallable{ArrayfunCallable::Closure{h.function, h.name, {}}};
        }
        case Value::Kind::Closure: {
            const Closure& c = v.as<Closure>();
            std::optional<uint64_t> id = c.bound_function;
            if (!id) {
                // A closure without a bound function is looked up once here, so that calls for
                // each element can go by identifier. If nothing is found the identifier stays
                // empty and the name is tried again at call time.
                if (auto found = lookup_user_function(c.function_name)) id = found->value;
            }
            return ArrayfunCallable{ArrayfunCallable::Closure{id, c.function_name, c.captures}};
        }
        default: break;
    }
    return qv::fail(invalid("arrayfun: expected function handle or builtin name, got " + v.fmt_debug()));
}

// Runs the callable once. A user function goes before a builtin of the same name, and an empty
// answer from call_user_function means the call was not taken, so the next choice or an error
// follows.
BuiltinResult invoke_arrayfun_callable(const ArrayfunCallable& f, std::span<const Value> args) {
    if (auto* plain = std::get_if<ArrayfunCallable::PlainName>(&f.v)) {
        if (lookup_user_function(plain->name)) {
            UserCall answer = call_user_function(CallableIdentity::dynamic_name(plain->name), NameForm::Plain,
                                                 {args.begin(), args.end()}, 1);
            if (answer) return std::move(*answer);
        }
        return call_builtin(plain->name, args);
    }
    if (auto* dotted = std::get_if<ArrayfunCallable::DottedName>(&f.v)) {
        auto [identity, form] = identity_from_name(dotted->name);
        UserCall answer = call_user_function(identity, form, {args.begin(), args.end()}, 1);
        if (answer) return std::move(*answer);
        // A dotted name has no builtin to fall back on, so an empty answer is final.
        return qv::fail(arrayfun_error("Undefined function for callable identity " + identity.fmt_debug(), kUndefined));
    }
    const auto& c = std::get<ArrayfunCallable::Closure>(f.v);
    // Captured values come before the element arguments: captures {10} with argument 3 call the
    // function with (10, 3). The captures are copied because the same callable serves each
    // element.
    std::vector<Value> all = c.captures;
    all.insert(all.end(), args.begin(), args.end());
    std::optional<uint64_t> id = c.bound_function;
    // An identifier is binding. If its function is unavailable the call fails, rather than running
    // something else that happens to share the name.
    if (id) {
        UserCall answer = call_user_function(CallableIdentity::bound_function(*id), NameForm::Unexamined, all, 1);
        if (answer) return std::move(*answer);
        return qv::fail(kErrors.row(kCallbackFailed, "semantic closure '" + c.function_name + "' (" +
                                                         std::to_string(*id) + ") is unavailable"));
    }
    if (auto found = lookup_user_function(c.function_name)) {
        UserCall answer = call_user_function(CallableIdentity::bound_function(found->value), NameForm::Unexamined, all, 1);
        if (answer) return std::move(*answer);
    }
    return call_builtin(c.function_name, all);
}

// --- The device path.

std::optional<Value> arrayfun_device_path(const ArrayfunCallable& f, bool eligible, std::span<const Value> inputs) {
    // An empty result is not an error but tells the caller to use the host loop. Closures, dotted
    // names, calls with UniformOutput false or a handler, more than two inputs, and any host input
    // are turned away here. There must be at least one input, since inputs[0] is read unchecked;
    // read_options ensures that.
    const auto* plain = std::get_if<ArrayfunCallable::PlainName>(&f.v);
    if (!plain || !eligible || inputs.size() > 2) return std::nullopt;
    for (const Value& v : inputs)
        if (!v.is<GpuTensorHandle>()) return std::nullopt;
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    const GpuTensorHandle& a = inputs[0].as<GpuTensorHandle>();
    // Lower-cased because names given with '@' keep their case, while the kernel names below are
    // lower case.
    const std::string name = ascii_lower(plain->name);
    // Starts as a refusal, so a name that matches no kernel below, such as tan, leaves r without a
    // value and ends in the host loop.
    marvex_builtins::DeviceResult r = marvex_builtins::AccelProvider::decline(name);
    if (inputs.size() == 1) {
        using Unary = marvex_builtins::DeviceResult (marvex_builtins::AccelProvider::*)(const GpuTensorHandle&);
        constexpr std::pair<std::string_view, Unary> kUnary[] = {
            {"sin", &marvex_builtins::AccelProvider::unary_sin}, {"cos", &marvex_builtins::AccelProvider::unary_cos}, {"abs", &marvex_builtins::AccelProvider::unary_abs},
            {"exp", &marvex_builtins::AccelProvider::unary_exp}, {"log", &marvex_builtins::AccelProvider::unary_log}, {"sqrt", &marvex_builtins::AccelProvider::unary_sqrt}};
        for (const auto& [n, hook] : kUnary)
            if (n == name) r = (p->*hook)(a);
    } else {
        const GpuTensorHandle& b = inputs[1].as<GpuTensorHandle>();
        // The kernels get arrays of equal shape only. A 1x1 array with a 2x3 one is left to the
        // host loop, which repeats the single element.
        if (a.shape != b.shape) return std::nullopt;
        if (name == "plus") r = p->elem_add(a, b);
        if (name == "minus") r = p->elem_sub(a, b);
        if (name == "times") r = p->elem_mul(a, b);
        if (name == "rdivide") r = p->elem_div(a, b);
        // Left division is right division with the operands exchanged: for a = 2 and b = 6 the
        // result is 6 / 2 = 3.
        if (name == "ldivide") r = p->elem_div(b, a);
    }
    // A kernel's failure is dropped, not reported, because the host loop can still compute the
    // result and raises its own errors if it can't.
    if (!r) return std::nullopt;
    return Value(std::move(r).value());
}

// --- Inputs.

Value ArrayfunInput::element(uint64_t i) const {
    // A one-element input supplies its single element for each index.
    if (broadcast) i = 0;
    switch (kind) {
        case Value::Kind::Tensor: return Value(holder.as<Tensor>().data[i]);
        case Value::Kind::LogicalArray: return Value(holder.as<LogicalArray>().data[i] != 0);
        case Value::Kind::ComplexTensor: return Value(holder.as<ComplexTensor>().data[i]);
        case Value::Kind::StringArray: return Value(holder.as<StringArray>().data[i]);
        case Value::Kind::CharArray: {
            const CharArray& c = holder.as<CharArray>();
            // i counts down the columns while char data is stored row by row. In a 2x3 array, i =
            // 3 is row 3 % 2 = 1 and column 3 / 2 = 1, counted from zero, so the character is at 1
            // * 3 + 1 = 4. An array with zero rows makes the count zero, so the modulo is not
            // reached.
            return Value(*marvex_builtins::make_char_array({c.data[(i % c.rows) * c.cols + i / c.rows]}, 1, 1));
        }
        // Scalars, strings included, are their own single element.
        default: return holder;
    }
}

namespace {
qv::Result<ArrayfunInput, RuntimeError> decode(Value v) {
    ArrayfunInput in{.kind = v.kind()};
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool:
        // A string is one element however long it is, so "abc" is passed whole, whereas a 1x3 char
        // array counts as three elements. Scalars set just the shape and leave count at its
        // default.
        case Value::Kind::String: in.shape = {1, 1}; break;
        case Value::Kind::Tensor: in.count = v.as<Tensor>().data.size(), in.shape = v.as<Tensor>().shape; break;
        case Value::Kind::LogicalArray:
            in.count = v.as<LogicalArray>().data.size(), in.shape = v.as<LogicalArray>().shape;
            break;
        case Value::Kind::ComplexTensor:
            in.count = v.as<ComplexTensor>().data.size(), in.shape = v.as<ComplexTensor>().shape;
            break;
        case Value::Kind::StringArray:
            in.count = v.as<StringArray>().data.size(), in.shape = v.as<StringArray>().shape;
            break;
        case Value::Kind::CharArray:
            in.count = v.as<CharArray>().rows * v.as<CharArray>().cols;
            in.shape = {v.as<CharArray>().rows, v.as<CharArray>().cols};
            break;
        default:
            return qv::fail(arrayfun_error("arrayfun: unsupported input type " + v.fmt_debug() +
                                               " (expected numeric, logical, complex, char, or string arrays)",
                                           kInvalidInput));
    }
    // An array without dimensions is treated as 1x1, so later shape comparisons and subscripts
    // have something to work with.
    if (in.shape.empty()) in.shape = {1, 1};
    // The value is moved in last, since count and shape are read from it above.
    in.holder = std::move(v);
    return in;
}

// Recovers an identifier from a bare message by cutting at the second colon: "pkg:bad: value too
// large" gives "pkg:bad" and "value too large". If nothing follows that colon, the whole text also
// serves as the message.
std::pair<std::string, std::string> split_identifier_message(std::string_view text) {
    const std::string_view s = trim_unicode_space(text);
    const size_t first = s.find(':');
    const size_t second = first == std::string_view::npos ? first : s.find(':', first + 1);
    if (second != std::string_view::npos) {
        std::string message(trim_unicode_space(s.substr(second + 1)));
        return {std::string(trim_unicode_space(s.substr(0, second))), message.empty() ? std::string(s) : message};
    }
    // With fewer than two colons, text starting with one of these prefixes is taken as an
    // identifier with an empty message. Anything else, such as "division by zero", becomes the
    // message under a general identifier.
    const std::string lower = ascii_lower(s.substr(0, 7));
    if (lower == "matlab:" || lower == "marvex:") return {std::string(s), ""};
    return {"Marvex:arrayfun:FunctionError", std::string(s)};
}

}  // namespace

// Gathers and decodes the inputs, fixing the common count and the result shape.
qv::Result<std::vector<ArrayfunInput>, RuntimeError> host_inputs(std::vector<Value>& values, uint64_t& count, Shape& shape) {
    std::vector<ArrayfunInput> inputs;
    inputs.reserve(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
        // Cells and structs are refused before gathering, so no transfer is made for a call that
        // can't succeed and the message can be specific.
        if (values[k].is<CellArray>())
            return qv::fail(arrayfun_error("arrayfun: cell inputs are not supported (use cellfun instead)", kInvalidInput));
        if (values[k].is<StructValue>())
            return qv::fail(arrayfun_error("arrayfun: struct inputs are not supported", kInvalidInput));
        Value host = QV_TRY(gather_if_needed(values[k]));
        // Releases the caller's reference to the original as soon as its host copy exists. The
        // caller's values are spent after this.
        values[k] = Value();
        ArrayfunInput in = QV_TRY(decode(std::move(host)));
        const uint64_t c = in.count;
        if (k == 0) {
            count = c;
            shape = in.shape;
        } else if (c == count) {
            // Equal counts are not enough: 2x3 and 3x2 both hold six elements and are a mismatch.
            // The shape is compared only above one element, so two empty arrays of different shape
            // pass and the first one's shape is kept.
            if (c > 1 && in.shape != shape) goto mismatch;
        } else if (c != 1 && count == 1) {
            count = c;
            shape = in.shape;
            for (ArrayfunInput& earlier : inputs) earlier.broadcast = true;
        } else if (c != 1) {
            goto mismatch;
        }
        // When all inputs have one element the flag is still set, which does no harm because index
        // 0 is the only one asked for.
        in.broadcast = c == 1;
        inputs.push_back(std::move(in));
        continue;
    mismatch:
        // The number counts input arrays from 1 and leaves out the callback, so k = 1 is reported
        // as input 2.
        return qv::fail(arrayfun_error("arrayfun: input " + std::to_string(k + 1) +
                                           " does not match the size of the first array",
                                       kInvalidInput));
    }
    if (count != 1)
        for (ArrayfunInput& in : inputs) in.broadcast = in.count == 1;
    return inputs;
}

// The handler's first argument: identifier, message, index and the subscripts of element i.
Value error_struct(const RuntimeError& e, uint64_t i, const Shape& shape) {
    // An error with an identifier keeps its message whole; only one without is split.
    auto [id, message] = e.identifier ? std::pair{*e.identifier, e.message} : split_identifier_message(e.message);
    std::vector<double> subs;
    // Peels off one subscript per dimension, the first varying fastest. For i = 4 in a 2x3 shape,
    // 4 % 2 + 1 = 1 leaves r = 2, and 2 % 3 + 1 = 3, so indices is [1 3] and index is 5. A zero
    // dimension gives 1 and is not divided by.
    uint64_t r = i;
    for (uint64_t d : shape) {
        subs.push_back(d == 0 ? 1.0 : static_cast<double>(r % d + 1));
        if (d != 0) r /= d;
    }
    if (subs.empty()) subs.push_back(1);
    StructValue s = make_struct_value();
    s.insert("identifier", Value(std::move(id)));
    s.insert("message", Value(std::move(message)));
    s.insert("index", Value(static_cast<double>(i + 1)));
    // The length is read before subs is moved in the call below, where the order in which
    // arguments are evaluated is not fixed.
    const uint64_t n = subs.size();
    s.insert("indices", Value(*make_tensor(std::move(subs), {1, n})));
    return Value(std::move(s));
}

// --- Uniform collection.

qv::Status<RuntimeError> UniformCollector::append(const Value& v) {
    // Accepts a scalar or a one-element array and adds it to the store in use, widening the store
    // first if the kinds differ. A refused value leaves the collector as it was.
    Kind k;
    double x = 0;
    std::complex<double> z;
    char32_t ch = 0;
    switch (v.kind()) {
        case Value::Kind::Bool: k = Kind::Logical, x = v.as<bool>(); break;
        case Value::Kind::Num: k = Kind::Double, x = v.as<double>(); break;
        // Integers are kept as doubles, so magnitudes above 2^53 may be rounded.
        case Value::Kind::Int: k = Kind::Double, x = static_cast<double>(v.as<IntValue>().to_i64()); break;
        case Value::Kind::Complex: k = Kind::Complex, z = v.as<std::complex<double>>(); break;
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() != 1) goto refuse;
            k = Kind::Logical, x = v.as<LogicalArray>().data[0] != 0;
            break;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() != 1) goto refuse;
            k = Kind::Double, x = v.as<Tensor>().data[0];
            break;
        case Value::Kind::ComplexTensor:
            if (v.as<ComplexTensor>().data.size() != 1) goto refuse;
            k = Kind::Complex, z = v.as<ComplexTensor>().data[0];
            break;
        case Value::Kind::CharArray:
            if (v.as<CharArray>().rows * v.as<CharArray>().cols != 1) goto refuse;
            k = Kind::Char, ch = v.as<CharArray>().data[0];
            break;
        default: goto refuse;
    }
    if (kind_ != k) {
        // Logical or char meeting another kind becomes double; anything meeting complex complex.
        Kind to = k;
        // The first value sets the kind as it is. After true, 'A' makes the store double with 1
        // and 65, and a following 2.5 is simply added; a complex value would turn all of them into
        // pairs with a zero imaginary part.
        if (kind_ == Kind::Complex || k == Kind::Complex) {
            to = Kind::Complex;
        } else if (kind_ != Kind::Empty) {
            to = Kind::Double;
        }
        // Also called when a narrower value meets a double or complex store. The target is then
        // the kind already held and the other stores are empty, so nothing is converted.
        widen(to);
    }
    // The store is chosen by kind_, while k tells where the new value was read: a character is in
    // ch, a complex number in z and the rest in x.
    switch (kind_) {
        case Kind::Logical: flags_.push_back(x != 0); break;
        case Kind::Char: chars_.push_back(ch); break;
        case Kind::Double: reals_.push_back(k == Kind::Char ? static_cast<double>(ch) : x); break;
        default:
            pairs_.push_back(k == Kind::Complex ? z : std::complex<double>(k == Kind::Char ? static_cast<double>(ch) : x, 0));
    }
    return qv::Ok{};
refuse:
    return qv::fail(kErrors.row(kUniformOutputType,
                                "callback must return scalar numeric, logical, character, or complex values for "
                                "UniformOutput=true (got " + v.fmt_debug() + ")"));
}

// Moves what has been collected into the store for the wider kind, reserving the full element
// count at once. Logical and char are reached from the empty state alone, so they have nothing to
// convert.
void UniformCollector::widen(Kind to) {
    switch (to) {
        case Kind::Logical: flags_.reserve(reserved_); break;
        case Kind::Char: chars_.reserve(reserved_); break;
        case Kind::Double:
            reals_.reserve(reserved_);
            // At most one of the narrower stores holds values, so appending them one after the
            // other keeps the order of the elements. They are cleared afterwards, or a later
            // widening would add them twice.
            for (uint8_t f : flags_) reals_.push_back(f);
            for (char32_t c : chars_) reals_.push_back(static_cast<double>(c));
            flags_ = {};
            chars_ = {};
            break;
        default:
            pairs_.reserve(reserved_);
            for (uint8_t f : flags_) pairs_.emplace_back(f, 0);
            for (char32_t c : chars_) pairs_.emplace_back(static_cast<double>(c), 0);
            for (double r : reals_) pairs_.emplace_back(r, 0);
            flags_ = {};
            chars_ = {};
            reals_ = {};
    }
    kind_ = to;
}

// Builds the array from the store in use and leaves the collector spent. The number of collected
// values has to match the shape, which holds when append succeeded once for each element.
BuiltinResult UniformCollector::into_value(const Shape& shape) && {
    // A placeholder, replaced in each branch that doesn't return early.
    Built<Value> out = qv::fail(std::string());
    switch (kind_) {
        case Kind::Logical: {
            auto l = marvex_builtins::make_logical_array(std::move(flags_), shape);
            out = l ? Built<Value>(Value(std::move(l).value())) : qv::fail(l.error());
            break;
        }
        case Kind::Complex: {
            auto c = marvex_builtins::make_complex_tensor(std::move(pairs_), shape);
            out = c ? Built<Value>(Value(std::move(c).value())) : qv::fail(c.error());
            break;
        }
        case Kind::Char: {
            if (shape.size() > 2)
                return qv::fail(kErrors.row(kUniformOutputType, "character outputs with UniformOutput=true must be 2-D"));
            const uint64_t rows = shape.empty() ? 1 : shape[0], cols = shape.size() < 2 ? 1 : shape[1];
            std::vector<char32_t> row_major(chars_.size());
            // Characters were collected down the columns, but a char array is stored by rows. For
            // a 2x3 shape, "abcdef" becomes "acebdf", which reads as rows "ace" and "bdf".
            for (uint64_t c = 0; c < cols; ++c)
                for (uint64_t r = 0; r < rows; ++r) row_major[r * cols + c] = chars_[c * rows + r];
            auto a = marvex_builtins::make_char_array(std::move(row_major), rows, cols);
            out = a ? Built<Value>(Value(std::move(a).value())) : qv::fail(a.error());
            break;
        }
        // Serves doubles and also a collector that received nothing, which gives an empty double
        // array when the shape holds zero elements.
        default: {
            auto t = make_tensor(std::move(reals_), shape);
            out = t ? Built<Value>(Value(std::move(t).value())) : qv::fail(t.error());
        }
    }
    if (!out) return qv::fail(kErrors.row(kInternal, out.error()));
    return std::move(out).value();
}

// Puts the result back on the device when an input came from there. With no device input or no
// provider, the host value is returned unchanged.
BuiltinResult reupload_uniform_result(Value v, bool any_on_device) {
    marvex_builtins::AccelProvider* p = any_on_device ? marvex_builtins::current_accel_provider() : nullptr;
    if (!p) return v;
    const bool logical = v.is<LogicalArray>();
    // Only real and logical arrays are uploaded; complex and char results stay on the host.
    if (!logical && !v.is<Tensor>()) return v;
    // The upload takes doubles, so logical data is converted first. The span passed below points
    // into t, which therefore has to outlive the call.
    const Tensor t = logical ? Tensor::from_logical(v.as<LogicalArray>()) : v.as<Tensor>();
    auto h = p->upload({std::span<const double>(t.data.data(), t.data.size()), t.shape});
    if (!h) return qv::fail(invalid("arrayfun: " + h.error().message));
    // The uploaded data is plain doubles, so the handle is marked to keep the result logical.
    if (logical) marvex_builtins::set_handle_logical(*h, true);
    return Value(std::move(h).value());
}

}  // namespace marvex_runtime::builtins::acceleration::gpu::arrayfun_support
