/*
 * Turns the arguments of array-creating builtins into a shape, an element count and an output
 * template, and builds filled or identity arrays from such shapes. The scan sorts each argument
 * into keyword, size or prototype, using callbacks from the caller's rules. The fill functions
 * check element count and memory before they allocate, and the identity builder writes ones over a
 * zero fill. Helpers mostly return plain text errors, which the finishing step turns into runtime
 * errors through the caller's error maker. The type resolver at the end estimates result types
 * from argument types alone.
 */
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/logging/log_level.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::common::random_args {

using namespace marvex_builtins;

namespace {

std::string size_text(std::string_view builtin, std::span<const uint64_t> dims, std::string_view what) {
    return std::string(builtin) + ": array of size " + debug_shape(dims) + std::string(what);
}

// Gives the product of the extents, or an error naming the shape when no count can be formed.
Built<uint64_t> counted(std::string_view builtin, std::span<const uint64_t> dims) {
    auto n = tensor::element_count(dims);
    if (!n) return qv::fail(size_text(builtin, dims, " has too many elements"));
    return *n;
}

// Total installed memory, asked for once and then kept. If the system gives no answer the limit
// becomes the largest 64-bit value, so only an overflowing byte count is refused.
uint64_t physical_memory_bytes() {
    static const uint64_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || page <= 0) return UINT64_MAX;
        return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
    }();
    return bytes;
}

// n copies of `value`; zeros come from fresh zero pages, which only writes touch.
template <class T>
marvex_builtins::CowVec<T> filled_buffer(uint64_t n, T value) {
    // Compares bits rather than values: -0.0 equals 0.0 but has its sign bit set, so it must take
    // the filled path to keep its sign.
    const T zero{};
    if (std::memcmp(&value, &zero, sizeof(T)) == 0) return marvex_builtins::CowVec<T>::zeros(n);
    return marvex_builtins::CowVec<T>::filled(n, value);
}

// Puts ones on the main diagonal of each page, where a page is the first two dimensions. In a
// 2x3x2 array a page has 6 elements and the diagonal step is rows + 1 = 3, so offsets 0, 3, 6 and
// 9 are written. The rest is left as it was, so the caller must pass zeroed data.
template <class T>
void identity_into(std::span<T> data, std::span<const uint64_t> dims, T one) {
    if (dims.size() < 2) return;
    const uint64_t rows = dims[0], cols = dims[1];
    const uint64_t m = std::min(rows, cols);
    // Also keeps the page size below from being zero, which would make the division fail.
    if (m == 0) return;
    const uint64_t page = rows * cols;
    const uint64_t pages = data.size() / page;
    for (uint64_t p = 0; p < pages; ++p) {
        T* base = data.data() + p * page;
        for (uint64_t j = 0; j < m; ++j) base[j * (rows + 1)] = one;
    }
}

}  // namespace

// Has three outcomes: a shape when the value reads as a size, an empty optional when it should
// serve as a prototype, and an error otherwise. Logical arrays are prototypes without being read
// as sizes.
Built<std::optional<Shape>> size_from_args(std::string_view builtin, const Value& v) {
    if (v.is<LogicalArray>()) return std::optional<Shape>();
    bool one_device_element = false;
    if (const auto* h = v.get_if<GpuTensorHandle>()) {
        // A device array with exactly one element counts as a scalar size, so a bad value in it is
        // reported instead of making it a prototype.
        auto n = checked_element_count(h->shape);
        one_device_element = n && *n == 1;
    }
    auto dims = tensor::dimensions_from_value(v);
    if (dims) return dims;
    // A numeric array that fails the checks is a prototype, not a size.
    if (v.is<Tensor>() || (v.is<GpuTensorHandle>() && !one_device_element)) return std::optional<Shape>();
    return qv::fail(std::string(builtin) + ": " + dims.error());
}

// The shape a value lends to a new array, with scalars as 1x1. Text strings, string arrays and the
// remaining kinds give nothing, which lets callers decide how to treat them.
std::optional<Shape> non_text_prototype_shape(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool: return Shape{1, 1};
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().shape;
        case Value::Kind::Tensor: return v.as<Tensor>().shape;
        case Value::Kind::ComplexTensor: return v.as<ComplexTensor>().shape;
        case Value::Kind::CharArray: return Shape{v.as<CharArray>().rows, v.as<CharArray>().cols};
        case Value::Kind::Cell: return Shape{v.as<CellArray>().rows, v.as<CellArray>().cols};
        case Value::Kind::GpuTensor: return v.as<GpuTensorHandle>().shape;
        default: return std::nullopt;
    }
}

std::optional<Shape> prototype_dims(const Value& v) {
    // A string array counts as 1x1 here whatever its own shape.
    if (v.is<std::string>() || v.is<StringArray>()) return Shape{1, 1};
    return non_text_prototype_shape(v);
}

Built<Shape> prototype_shape(const Value& v, std::string_view builtin) {
    if (auto dims = prototype_dims(v)) return std::move(*dims);
    return qv::fail(join_text({builtin, ": unsupported prototype ", v.fmt_debug()}));
}

// An explicit "like" wins, then a class word, then a prototype found among the plain arguments,
// then the fallback. It can be called only on an rvalue because it moves the prototypes out.
OutputTemplate CreationArgs::output_template(OutputTemplate::Kind fallback) && {
    if (like) return {OutputTemplate::Kind::Like, std::move(*like)};
    if (class_word) return {*class_word, Value()};
    if (implicit_prototype) return {OutputTemplate::Kind::Like, std::move(*implicit_prototype)};
    return {fallback, Value()};
}

// Walks the arguments once, left to right, and stops at the first error. Sizes add up across
// arguments, so 2 followed by [3 4] gives 2x3x4. Prototypes supply the shape only if no size was
// seen, wherever they stand in the list.
qv::Result<CreationArgs, RuntimeError> scan_creation_args(std::span<const Value> args, const CreationRules& rules) {
    auto fail = [&](std::string message) { return qv::fail(rules.error(std::move(message))); };
    auto prototype_of = [&](const Value& v) -> qv::Result<Shape, RuntimeError> {
        if (auto dims = rules.prototype(v)) return std::move(*dims);
        std::string message = join_text({rules.prototype_prefix, "unsupported prototype ", v.fmt_debug()});
        return qv::fail((rules.prototype_error ? rules.prototype_error : rules.error)(std::move(message)));
    };
    CreationArgs out;
    Shape sizes;
    bool size_seen = false;
    std::optional<Shape> prototype_dims;
    for (size_t i = 0; i < args.size();) {
        const Value& a = args[i];
        // Keywords are tried before sizes, so a recognised word does not reach the size callback.
        if (std::optional<std::string> word = keyword_from_value(a)) {
            if (*word == "like") {
                if (out.like) return fail(std::string(rules.multiple_like));
                if (out.class_word) {
                    return fail(rules.class_conflict ? rules.class_conflict(*out.class_word)
                                                     : std::string(rules.like_after_class));
                }
                if (i + 1 >= args.size()) return fail(std::string(rules.missing_prototype));
                const Value& prototype = args[i + 1];
                // The prototype's shape is needed only while nothing else has set one. After a
                // size, as in (2, 3, "like", p), p is stored without asking for its shape, so an
                // unsupported shape raises no error here.
                if (!prototype_dims && !size_seen) prototype_dims = QV_TRY(prototype_of(prototype));
                out.like = prototype;
                i += 2;
                continue;
            }
            // The callback learns whether "like" came earlier, so it can refuse the pair in this
            // order; the branch above handles the reverse order. A later class word replaces an
            // earlier one.
            WordVerdict verdict = rules.word(rules.builtin, *word, out.like.has_value());
            if (!verdict.error.empty()) return fail(std::move(verdict.error));
            if (verdict.kind) out.class_word = verdict.kind;
            ++i;
            continue;
        }
        auto verdict = rules.size(rules.builtin, a);
        if (!verdict) return fail(std::move(verdict).error());
        if (*verdict) {
            size_seen = true;
            sizes.insert(sizes.end(), (*verdict)->begin(), (*verdict)->end());
        } else {
            // The first prototype sets both shape and template; later ones are passed over.
            if (!prototype_dims) prototype_dims = QV_TRY(prototype_of(a));
            if (!out.implicit_prototype) out.implicit_prototype = a;
        }
        ++i;
    }
    if (size_seen) {
        // A single size n means n by n. An empty size argument still counts as a size and gives
        // 0x0, not the 1x1 used when there are no sizes or prototypes.
        if (sizes.size() == 1) sizes.push_back(sizes[0]);
        if (sizes.empty()) sizes = {0, 0};
        out.dims = std::move(sizes);
    } else if (prototype_dims) {
        out.dims = std::move(*prototype_dims);
    } else {
        out.dims = {1, 1};
    }
    auto count = counted(rules.builtin, out.dims);
    if (!count) return fail(std::move(count).error());
    out.count = *count;
    return out;
}

// Returns the element count, not the byte count. The overflow test comes first, so the memory
// limit is compared only with a product that fits. A 1000x1000 array of 8-byte elements is checked
// as 8,000,000 bytes.
Built<uint64_t> checked_allocation(std::string_view builtin, std::span<const uint64_t> dims, uint64_t element_bytes) {
    const uint64_t n = QV_TRY(counted(builtin, dims));
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(n, element_bytes, &bytes) || bytes > physical_memory_bytes()) {
        return qv::fail(size_text(builtin, dims, " is too large for memory"));
    }
    return n;
}

Built<Value> filled_tensor(std::string_view builtin, Shape dims, double value, NumericDType dtype) {
    // The check uses the size of a double for every dtype, because the fill buffer holds doubles.
    const uint64_t n = QV_TRY(checked_allocation(builtin, dims, sizeof(double)));
    auto t = make_tensor_with_dtype(filled_buffer(n, value), std::move(dims), dtype);
    if (!t) return qv::fail(std::string(builtin) + ": " + t.error());
    return Value(std::move(t).value());
}

Built<Value> filled_logical(std::string_view builtin, Shape dims, bool value) {
    const uint64_t n = QV_TRY(checked_allocation(builtin, dims, 1));
    // The bytes are 0 or 1 and match the shape already; make_logical_array would pass over them again.
    LogicalArray l;
    l.data = filled_buffer<uint8_t>(n, value ? 1 : 0);
    l.shape = std::move(dims);
    return Value(std::move(l));
}

Built<Value> filled_complex(std::string_view builtin, Shape dims, std::complex<double> value) {
    const uint64_t n = QV_TRY(checked_allocation(builtin, dims, sizeof(std::complex<double>)));
    auto c = make_complex_tensor(filled_buffer(n, value), std::move(dims));
    if (!c) return qv::fail(std::string(builtin) + ": " + c.error());
    return Value(std::move(c).value());
}

// Each case fills with zeros, then writes the diagonal in place. The shape is read back from the
// new array because dims has been moved into it.
Built<Value> identity_array(std::string_view builtin, Shape dims, IdentityClass cls) {
    switch (cls) {
        case IdentityClass::Logical: {
            Value v = QV_TRY(filled_logical(builtin, std::move(dims), false));
            LogicalArray& l = v.as<LogicalArray>();
            identity_into(std::span(l.data.mut()), l.shape, uint8_t{1});
            return v;
        }
        case IdentityClass::Complex: {
            Value v = QV_TRY(filled_complex(builtin, std::move(dims), 0.0));
            ComplexTensor& c = v.as<ComplexTensor>();
            identity_into(std::span(c.data.mut()), c.shape, std::complex<double>(1.0, 0.0));
            return v;
        }
        default: {
            Value v = QV_TRY(filled_tensor(builtin, std::move(dims), 0.0));
            Tensor& t = v.as<Tensor>();
            identity_into(std::span(t.data.mut()), t.shape, 1.0);
            return v;
        }
    }
}

// The value must hold a host Tensor. A failed upload gives an empty optional and drops the
// provider's error, leaving the caller to choose what to do next.
std::optional<Value> upload_tensor(AccelProvider& provider, const Value& host) {
    const Tensor& t = host.as<Tensor>();
    auto handle = provider.upload(HostTensorView{t.data.vec(), t.shape});
    if (!handle) return std::nullopt;
    return Value(std::move(handle).value());
}

// Keeps only the message of a failed gather, so any other detail in that error is lost.
Built<Value> gathered(const Value& v) {
    auto host = gather_if_needed(v);
    if (!host) return qv::fail(std::move(host).error().message);
    return std::move(host).value();
}

// Adds up the lengths first so that the text is built with one reservation.
std::string join_text(std::initializer_list<std::string_view> parts) {
    size_t n = 0;
    for (std::string_view p : parts) n += p.size();
    std::string out;
    out.reserve(n);
    for (std::string_view p : parts) out += p;
    return out;
}

void log_fallback(LogLevel level, std::string_view target, std::initializer_list<std::string_view> parts) {
    const qv::log::Level l = level == LogLevel::Warn ? qv::log::Level::warn : qv::log::Level::debug;
    // The parts are joined only when the level is enabled, so a disabled log costs no string
    // building.
    if (qv::log::enabled(l)) qv::log::write(l, target, join_text(parts));
}

BuiltinResult finish(Built<Value> result, ErrorMaker error) {
    if (!result) return qv::fail(error(std::move(result).error()));
    return std::move(result).value();
}

// Estimates the result shape without running the call: constant arguments give exact extents,
// otherwise only a rank with unknown extents, or nothing. With two or more arguments, each is
// taken as one dimension.
SymbolicShape creation_shape(std::span<const Type> args, std::span<const ArgToken> tokens) {
    Dims constant = dims_from_args_at(tokens, 0);
    if (!constant.empty()) return Type::shape_from_dims(constant);
    std::optional<uint64_t> rank;
    if (args.size() == 1) {
        const Type& t = args[0];
        const Type::Kind k = t.kind();
        if (k == Type::Kind::Int || k == Type::Kind::Num || k == Type::Kind::Bool) {
            rank = 2;
        } else if (k == Type::Kind::Tensor || k == Type::Kind::Logical) {
            // A size vector's element count is the rank, so three elements give three unknown
            // extents. A single element means n by n, hence rank 2.
            if (auto e = type_element_count(t)) rank = *e == 1 ? 2 : *e;
        }
    } else if (args.size() >= 2) {
        rank = args.size();
    }
    if (!rank) return std::nullopt;
    return Dims(*rank, std::nullopt);
}

// No arguments means a scalar. A string anywhere may be a keyword that changes the class of the
// result, so the type is left open.
Type creation_type_resolver(std::span<const Type> args, const ResolverContext& ctx) {
    if (args.empty()) return Type::Num{};
    for (const Type& t : args) {
        if (t.kind() == Type::Kind::String) return Type::Any{};
    }
    return Type::Tensor{creation_shape(args, ctx.tokens)};
}

}  // namespace marvex_runtime::builtins::common::random_args
