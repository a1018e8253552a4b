/*
 * Works out how two shapes stretch against each other and which source element an output element
 * reads. The shape rules and the offset lookup all see dimensions through Aligned, so padding and
 * the row reading of one-entry shapes agree between them. broadcast_shapes stores strides for a
 * later walk, while the named route keeps only the output shape and recovers coordinates by
 * division for each offset. scalar_from_value is independent of this and pulls a single real
 * number out of a value.
 */
#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace marvex_runtime::builtins::common {

using namespace marvex_builtins;

namespace {

// A shape seen against another: aligned at the first dimension, lengths past its end are 1, and
// a one-entry shape [n] against a longer one is the row [1, n].
class Aligned {
public:
    // The row reading depends on the other shape's rank: [3] against [2 3] has lengths 1 and 3,
    // but against [3] or [] it keeps rank 1. Only views are held, so both shapes must outlive the
    // object.
    Aligned(std::span<const uint64_t> shape, std::span<const uint64_t> other)
        : shape_(shape), row_(shape.size() == 1 && other.size() > 1) {}

    size_t rank() const { return row_ ? 2 : shape_.size(); }
    uint64_t length(size_t d) const {
        if (row_) return d == 1 ? shape_[0] : 1;
        return d < shape_.size() ? shape_[d] : 1;
    }
    // The own dimension that aligned dimension d stands for, if any.
    std::optional<size_t> own_dimension(size_t d) const {
        // The row's second dimension maps back to the source's only one; padded dimensions have no
        // counterpart and so no stride.
        if (row_) return d == 1 ? std::optional<size_t>(0) : std::nullopt;
        return d < shape_.size() ? std::optional<size_t>(d) : std::nullopt;
    }

private:
    std::span<const uint64_t> shape_;
    bool row_;
};

uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

}  // namespace

// One pass builds lengths, strides and count together. For [2 1 3] against [1 4] the output is [2
// 4 3], A's strides are 1, 0, 2, B's are 0, 1, 0, and the total is 24.
Built<BroadcastPlan> broadcast_shapes(std::span<const uint64_t> a, std::span<const uint64_t> b) {
    const Aligned pa(a, b);
    const Aligned pb(b, a);
    const size_t n = std::max(pa.rank(), pb.rank());
    BroadcastPlan plan;
    plan.output_shape.resize(n);
    plan.strides_a.resize(n);
    plan.strides_b.resize(n);
    uint64_t base_a = 1;
    uint64_t base_b = 1;
    bool empty = false;
    bool overflow = false;
    uint64_t total = 1;
    for (size_t d = 0; d < n; ++d) {
        const uint64_t la = pa.length(d);
        const uint64_t lb = pb.length(d);
        uint64_t out = 0;
        // A length of 0 against 1 gives 0 here, whereas 0 against 2 matches no branch and is a
        // mismatch.
        if (la == lb || lb == 1) {
            out = la;
        } else if (la == 1) {
            out = lb;
        } else {
            return qv::fail(
                fmt::format("broadcast: non-singleton dimension mismatch (dimension {}: {} vs {})", d + 1, la, lb));
        }
        plan.output_shape[d] = out;
        // Stride 0 keeps the offset in place, which is what repeats a single element along the
        // dimension.
        plan.strides_a[d] = la > 1 ? base_a : 0;
        plan.strides_b[d] = lb > 1 ? base_b : 0;
        // Counting 0 as 1 keeps a zero length from wiping out the strides of later dimensions.
        base_a = saturating_mul(base_a, std::max<uint64_t>(la, 1));
        base_b = saturating_mul(base_b, std::max<uint64_t>(lb, 1));
        empty = empty || out == 0;
        overflow = overflow || __builtin_mul_overflow(total, out, &total);
    }
    // Emptiness is tested before overflow: [2^40 1 0] against [1 2^40 0] overflows at the second
    // dimension, yet the final 0 makes it a valid plan of no elements.
    if (empty) {
        plan.total = 0;
    } else if (overflow) {
        return qv::fail(
            fmt::format("broadcast: element count of the output shape {} overflows", debug_shape(plan.output_shape)));
    } else {
        plan.total = total;
    }
    return plan;
}

std::vector<uint64_t> broadcast_base_strides(std::span<const uint64_t> shape) {
    std::vector<uint64_t> strides(shape.size());
    uint64_t s = 1;
    for (size_t d = 0; d < shape.size(); ++d) {
        // The stride is the product of the earlier lengths, so [2 3 4] gives 1, 2, 6. Length-1
        // dimensions keep a non-zero stride, unlike in a plan, and broadcast_source_offset must
        // skip them itself.
        strides[d] = s;
        s = saturating_mul(s, std::max<uint64_t>(shape[d], 1));
    }
    return strides;
}

Built<Shape> broadcast_shape_named(std::string_view builtin, std::span<const uint64_t> a, std::span<const uint64_t> b) {
    const Aligned pa(a, b);
    const Aligned pb(b, a);
    const size_t n = std::max(pa.rank(), pb.rank());
    Shape out(n);
    for (size_t d = 0; d < n; ++d) {
        const uint64_t la = pa.length(d);
        const uint64_t lb = pb.length(d);
        if (la == lb || lb == 1) {
            out[d] = la;
        } else if (la == 1) {
            out[d] = lb;
        } else if (la != 0 && lb != 0) {
            return qv::fail(fmt::format("{}: size mismatch between inputs (dimension {} has lengths {} and {})",
                                        builtin, d + 1, la, lb));
        } else {
            // The lengths differ, neither is 1 and one of them is 0, so the output is empty along
            // this dimension.
            out[d] = 0;
        }
    }
    return out;
}

uint64_t broadcast_source_offset(uint64_t index, std::span<const uint64_t> output_shape,
                                 std::span<const uint64_t> source_shape, std::span<const uint64_t> source_strides) {
    if (output_shape.empty() || source_shape.empty()) return 0;
    const Aligned out(output_shape, source_shape);
    const Aligned src(source_shape, output_shape);
    uint64_t offset = 0;
    for (size_t d = 0; d < out.rank(); ++d) {
        const uint64_t len = out.length(d);
        uint64_t c = 0;
        if (len != 0) {
            // Peels off one coordinate, first dimension fastest: index 5 in [2 3] gives 1, then 2.
            // The division must come before the skip below, or later dimensions would get wrong
            // coordinates.
            c = index % len;
            index /= len;
        }
        const std::optional<size_t> own = src.own_dimension(d);
        if (!own || src.length(d) == 1 || *own >= source_strides.size()) continue;
        offset += c * source_strides[*own];
    }
    return offset;
}

std::optional<double> scalar_from_value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.size() != 1) return std::nullopt;
            return l.data[0] != 0 ? 1.0 : 0.0;
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            // The dimensions decide, not the data: a 1-by-1 array with no stored character still
            // counts and reads as 0.
            if (c.rows != 1 || c.cols != 1) return std::nullopt;
            return c.data.empty() ? 0.0 : static_cast<double>(c.data[0]);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            // The element count alone decides, so a one-element tensor of any rank qualifies.
            if (t.data.size() != 1) return std::nullopt;
            return t.data[0];
        }
        default: return std::nullopt;
    }
}

}  // namespace marvex_runtime::builtins::common
