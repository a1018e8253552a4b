/*
 * Reads sizes, element counts and dimension arguments out of runtime values, and does the same for
 * static types where their shape is known. Parsers share one pattern: refuse non-finite input,
 * round, compare with a tolerance, check the lower bound, then convert with saturation. An empty
 * optional means the value is not of a usable form, while an error means it was but held a bad
 * number. Device values are answered from the handle's shape where that suffices; otherwise they
 * are gathered and the host copy goes through the same code.
 */
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::common {

using namespace marvex_builtins;

namespace {

constexpr std::string_view kCountOverflow = "tensor::element_count: overflow computing element count";

// A non-negative whole double as a count; 2^64 and above give the largest count.
uint64_t saturating_count(double r) {
    // 2^64 is exact as a double, and casting it or anything larger to uint64_t is undefined, so
    // the bound is tested first.
    if (r >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

// An empty shape is [1, 1], a one-entry shape [n] is [1, n]; others unchanged.
Shape normalized(const Shape& shape) {
    if (shape.empty()) return {1, 1};
    if (shape.size() == 1) return {1, shape[0]};
    return shape;
}

template <class T>
uint64_t stored(const CowVec<T>& data) {
    return static_cast<uint64_t>(data.size());
}

// Turns the plain text error of the counting helper into a runtime error.
qv::Result<uint64_t, RuntimeError> count_of(const Shape& shape) {
    auto n = tensor::element_count(shape);
    if (!n) return qv::fail(new_runtime_error(n.error()));
    return *n;
}

// Shared by numeric and logical arrays; read turns one element into a double. Gives the list, an
// empty optional for a matrix, or the error of the first bad entry.
template <class Elements, class Read>
Built<std::optional<Shape>> dims_from_vector(std::span<const uint64_t> shape, const Elements& data, Read read) {
    // No elements means an empty list, which differs from the empty optional returned for a
    // matrix.
    if (data.empty()) return std::optional<Shape>(Shape{});
    // Only the first two extents decide, unless there is a single element or a shorter shape.
    const bool vector = data.size() == 1 || shape.size() < 2 || shape[0] == 1 || shape[1] == 1;
    if (!vector) return std::optional<Shape>();
    Shape out;
    out.reserve(data.size());
    for (const auto& e : data) out.push_back(QV_TRY(tensor::parse_dimension_values(read(e))));
    return std::optional<Shape>(std::move(out));
}

}  // namespace

namespace tensor {

Built<uint64_t> parse_dimension_values(double x) {
    // Comes first because NaN would pass both comparisons below.
    if (!std::isfinite(x)) return qv::fail(std::string("dimensions must be finite"));
    // Tests the value before rounding, so -0.3 is reported as negative, not as a fraction.
    if (x < 0) return qv::fail(std::string("matrix dimensions must be non-negative"));
    const double r = std::round(x);
    // The tolerance is one double epsilon: 1.0000000000000002 still counts as 1, but
    // 2.0000000000000004 is already refused.
    if (std::fabs(r - x) > 2.220446049250313e-16) return qv::fail(std::string("dimensions must be integers"));
    return saturating_count(r);
}

Built<std::optional<Shape>> dimensions_from_tensor(std::span<const double> data, std::span<const uint64_t> shape) {
    return dims_from_vector(shape, data, [](double x) { return x; });
}

// An empty list gives 1, the empty product.
Built<uint64_t> element_count(std::span<const uint64_t> dims) {
    uint64_t n = 1;
    bool overflow = false;
    for (uint64_t e : dims) {
        if (e == 0) return uint64_t{0};
        // Overflow is remembered instead of returned, because a later zero makes the true product
        // zero: [2^40, 2^40, 0] counts 0 elements and is no error.
        overflow = overflow || __builtin_mul_overflow(n, e, &n);
    }
    if (overflow) return qv::fail(std::string(kCountOverflow));
    // Compiled in only where size_t is narrower than 64 bits.
    if constexpr (sizeof(size_t) < sizeof(uint64_t)) {
        if (n > std::numeric_limits<size_t>::max()) {
            return qv::fail(std::string("tensor::element_count: overflow converting to usize"));
        }
    }
    return n;
}

// A value with no scalar reading gives an empty optional, so the caller can try another
// interpretation; a scalar that is no valid dimension is an error.
Built<std::optional<uint64_t>> scalar_dimension(std::string_view builtin, const Value& v, bool allow_zero) {
    const std::optional<double> scalar = QV_TRY(scalar_f64_from_value_async(v));
    if (!scalar) return std::optional<uint64_t>();
    const double x = *scalar;
    if (!std::isfinite(x)) return qv::fail(fmt::format("{}: dimension must be finite", builtin));
    const double r = std::round(x);
    // Looser than parse_dimension_values: 3.0000001 is taken as 3.
    if (std::fabs(r - x) > 1e-6) return qv::fail(fmt::format("{}: dimension must be an integer", builtin));
    const int least = allow_zero ? 0 : 1;
    // Compares the rounded value, so 0.9999999 passes as 1.
    if (r < least) return qv::fail(fmt::format("{}: dimension must be >= {}", builtin, least));
    return std::optional<uint64_t>(saturating_count(r));
}

// A scalar gives a list of one entry, without padding to two dimensions; kinds not listed give an
// empty optional.
Built<std::optional<Shape>> dimensions_from_value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: {
            const uint64_t d = QV_TRY(parse_dimension_values(static_cast<double>(v.as<IntValue>().to_i64())));
            return std::optional<Shape>(Shape{d});
        }
        case Value::Kind::Num: {
            const uint64_t d = QV_TRY(parse_dimension_values(v.as<double>()));
            return std::optional<Shape>(Shape{d});
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return dimensions_from_tensor(std::span<const double>(t.data.data(), t.data.size()), t.shape);
        }
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            return dims_from_vector(l.shape, l.data, [](uint8_t b) { return b ? 1.0 : 0.0; });
        }
        case Value::Kind::GpuTensor: {
            // Gathers to the host, then applies the same rules to the copy.
            auto host = gather_value(v);
            if (!host) return qv::fail("dimensions: " + host.error().message);
            return dimensions_from_value(*host);
        }
        default: return std::optional<Shape>();
    }
}

Built<std::optional<double>> scalar_f64_from_value_async(const Value& v) {
    const auto* handle = v.get_if<GpuTensorHandle>();
    if (!handle) return scalar_f64_from_value(v);
    // A known shape is checked before gathering, so a large array is refused without a transfer.
    // With an empty shape the decision is left to the gathered value.
    if (!handle->shape.empty()) {
        auto n = checked_element_count(handle->shape);
        if (!n || *n != 1) {
            return qv::fail(fmt::format("expected scalar gpuArray, got array of size {}",
                                        n.value_or(std::numeric_limits<uint64_t>::max())));
        }
    }
    auto host = gather_value(v);
    if (!host) return qv::fail("scalar: " + host.error().message);
    return scalar_f64_from_value(*host);
}

}  // namespace tensor

// Gives at least two dimensions; kinds without a case of their own count as 1 by 1.
qv::Result<Shape, RuntimeError> value_dims(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Tensor: return normalized(v.as<Tensor>().shape);
        case Value::Kind::ComplexTensor: return normalized(v.as<ComplexTensor>().shape);
        case Value::Kind::LogicalArray: return normalized(v.as<LogicalArray>().shape);
        case Value::Kind::StringArray: return normalized(v.as<StringArray>().shape);
        case Value::Kind::Cell: return normalized(v.as<CellArray>().shape);
        case Value::Kind::CharArray: return Shape{v.as<CharArray>().rows, v.as<CharArray>().cols};
        case Value::Kind::GpuTensor: {
            const GpuTensorHandle& h = v.as<GpuTensorHandle>();
            // An empty shape on a handle is not taken as a scalar; the value is gathered and its
            // own shape used.
            if (!h.shape.empty()) return normalized(h.shape);
            Value host = QV_TRY(gather_value(v));
            return value_dims(host);
        }
        default: return Shape{1, 1};
    }
}

// Host arrays other than char count their stored elements, so no product can overflow; char arrays
// and device handles multiply extents and can fail.
qv::Result<uint64_t, RuntimeError> value_numel(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Tensor: return stored(v.as<Tensor>().data);
        case Value::Kind::ComplexTensor: return stored(v.as<ComplexTensor>().data);
        case Value::Kind::LogicalArray: return stored(v.as<LogicalArray>().data);
        case Value::Kind::StringArray: return stored(v.as<StringArray>().data);
        case Value::Kind::Cell: return stored(v.as<CellArray>().data);
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            return count_of(Shape{c.rows, c.cols});
        }
        case Value::Kind::GpuTensor: {
            const GpuTensorHandle& h = v.as<GpuTensorHandle>();
            if (!h.shape.empty()) return count_of(h.shape);
            Value host = QV_TRY(gather_value(v));
            return value_numel(host);
        }
        default: return uint64_t{1};
    }
}

// Accepts an integer or a double value; other kinds, a one-element tensor included, get the last
// error.
Built<uint64_t> parse_dimension_argument(const Value& v, std::string_view builtin) {
    if (const auto* i = v.get_if<IntValue>()) {
        const int64_t d = i->to_i64();
        if (d > 0) return static_cast<uint64_t>(d);
        return qv::fail(fmt::format("{}: dimension must be >= 1", builtin));
    }
    if (const auto* x = v.get_if<double>()) {
        if (!std::isfinite(*x)) return qv::fail(fmt::format("{}: dimension must be finite", builtin));
        const double r = std::round(*x);
        // 0.4 fails here as a fraction, while 0 passes this check and fails the next one.
        if (std::fabs(r - *x) > 1e-6) return qv::fail(fmt::format("{}: dimension must be an integer", builtin));
        if (r < 1) return qv::fail(fmt::format("{}: dimension must be >= 1", builtin));
        return saturating_count(r);
    }
    return qv::fail(fmt::format("{}: dimension must be numeric, got {}", builtin, v.fmt_debug()));
}

// Gives a count only when it is certain: an unknown shape, one unknown extent or an overflowing
// product all yield nothing, even if another extent is 0.
std::optional<uint64_t> type_element_count(const Type& t) {
    const marvex_builtins::SymbolicShape* shape = nullptr;
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return 1;
        case Type::Kind::Logical: shape = &t.get_if<Type::Logical>()->shape; break;
        case Type::Kind::Tensor: shape = &t.get_if<Type::Tensor>()->shape; break;
        default: return std::nullopt;
    }
    // shape is set here, since the cases that leave it null have returned.
    if (!*shape) return std::nullopt;
    Shape dims;
    for (const marvex_builtins::Dim& d : **shape) {
        if (!d) return std::nullopt;
        dims.push_back(*d);
    }
    auto n = tensor::element_count(dims);
    if (!n) return std::nullopt;
    return *n;
}

Built<marvex_builtins::Tensor> dims_to_row_vector(std::span<const uint64_t> dims) {
    // One allocation for the elements (a vector handed over would add its own head).
    auto data = marvex_builtins::CowVec<double>::uninit(dims.size());
    double* out = data.mut_data();
    // The buffer is uninitialised, so each slot must be written before it is handed on. Doubles
    // are exact for whole numbers up to 2^53.
    for (size_t i = 0; i < dims.size(); ++i) out[i] = static_cast<double>(dims[i]);
    auto t = marvex_builtins::make_tensor(std::move(data), Shape{1, dims.size()});
    if (!t) return qv::fail("shape::dims_to_row_tensor: " + t.error());
    return t;
}

// Zero-based and first dimension fastest: index 5 in extents [2, 3] gives 5 % 2 = 1, then 2 % 3 =
// 2, so [1, 2]. What remains after the last extent is dropped, so the caller must pass an index in
// range.
Shape linear_index_to_subscripts(uint64_t index, std::span<const uint64_t> extents) {
    Shape subs;
    subs.reserve(extents.size());
    for (uint64_t e : extents) {
        // Avoids dividing by zero; the index passes on unchanged to the next extent.
        if (e == 0) {
            subs.push_back(0);
            continue;
        }
        subs.push_back(index % e);
        index /= e;
    }
    return subs;
}

// The result type is a row whose length is the first dimension read from the tokens, or an unknown
// length when that dimension is missing or not constant.
Type dims_from_size_argument(std::span<const ArgToken> tokens) {
    const marvex_builtins::Dims dims = marvex_builtins::dims_from_args_at(tokens, 0);
    if (!dims.empty() && dims[0]) return Type::Tensor{marvex_builtins::Dims{1, *dims[0]}};
    return Type::Tensor{marvex_builtins::Dims{1, std::nullopt}};
}

}  // namespace marvex_runtime::builtins::common
