// mat2cell: an array split into a cell of blocks by one partition vector per dimension; later
// dimensions form one block each.
#include <cmath>
#include <algorithm>
#include <complex>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/cells/core/mat2cell.hpp"
#include "marvex/marvex-runtime/builtins/cells/type_resolvers/type_resolvers.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_2d.hpp"

namespace marvex_runtime::builtins::cells::core::mat2cell {

namespace {

// Cuts an array into rectangular blocks and returns them in a cell with one grid dimension per
// array dimension. mat2cell_builtin gathers its arguments, has split_input reduce the array to a
// kind, a value and its dimensions, and has partition turn each size vector into checked block
// extents. From these it derives block starts and column-major strides, then walks the grid and
// calls block_value for each block. Because partition ensures that the extents add up to the
// dimension, the blocks stay inside the array and cover it without overlap.
constexpr ParamDoc kOne[] = {
    {.name = "A", .description = "Input array to partition."},
    {.name = "dim1dist", .description = "Partition sizes for the first dimension."},
};
constexpr ParamDoc kMany[] = {
    {.name = "A", .description = "Input array to partition."},
    {.name = "dimdist", .description = "One partition vector per dimension."},
};
constexpr ParamDoc kOut[] = {{.name = "C", .description = "Cell array of extracted blocks."}};
constexpr SignatureForm kForms[] = {
    {.form = "C = mat2cell(A, dim1dist)", .inputs = kOne, .outputs = kOut},
    {.form = "C = mat2cell(A, dim1dist, dim2dist, ...)", .inputs = kMany, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "container"},
                             .name = kName,
                             .notes = "mat2cell gathers gpuArray inputs to the host until providers expose "
                                      "block-splitting hooks."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Partitioning into cells terminates fusion; blocks are produced on the host."};

// Takes ownership of the value, so that the blocks can be read from SplitInput for the whole walk.
// The kind chosen here decides which type block_value reads from the value, so the two must agree.
qv::Result<SplitInput, RuntimeError> split_input(Value v) {
    switch (v.kind()) {
        case Value::Kind::Tensor: {
            // The shape is read before the value is moved into the result; the other array cases
            // keep the same order.
            Shape d = common::normalize_shape_2d(v.as<Tensor>().shape);
            return SplitInput{Kind::Real, std::move(v), std::move(d)};
        }
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            // Scalars are wrapped in a 1x1 double tensor, so that block_value finds a Tensor
            // whenever the kind is Real. An integer scalar therefore comes back as a double.
            double x = v.is<bool>() ? (v.as<bool>() ? 1.0 : 0.0) : *v.to_f64();
            return SplitInput{Kind::Real, Value(*make_tensor({x}, {1, 1})), {1, 1}};
        }
        case Value::Kind::ComplexTensor: {
            Shape d = common::normalize_shape_2d(v.as<ComplexTensor>().shape);
            return SplitInput{Kind::Complex, std::move(v), std::move(d)};
        }
        case Value::Kind::Complex:
            return SplitInput{Kind::Complex,
                              Value(*marvex_builtins::make_complex_tensor({v.as<std::complex<double>>()}, {1, 1})), {1, 1}};
        case Value::Kind::LogicalArray: {
            Shape d = common::normalize_shape_2d(v.as<LogicalArray>().shape);
            return SplitInput{Kind::Logical, std::move(v), std::move(d)};
        }
        case Value::Kind::StringArray: {
            // A string array without a shape vector is treated as 1x1. That differs from a shape
            // containing a zero, which stays empty.
            Shape d = common::normalize_shape_2d(shape_or_scalar(v.as<StringArray>().shape));
            return SplitInput{Kind::Text, std::move(v), std::move(d)};
        }
        case Value::Kind::String:
            return SplitInput{Kind::Text, Value(*marvex_builtins::make_string_array({v.as<std::string>()}, {1, 1})), {1, 1}};
        case Value::Kind::CharArray: {
            // Char arrays have two dimensions by construction, so no normalising is needed.
            Shape d{v.as<CharArray>().rows, v.as<CharArray>().cols};
            return SplitInput{Kind::Char, std::move(v), std::move(d)};
        }
        default:
            return qv::fail(error(kInvalidInput, "mat2cell: unsupported input type " + v.fmt_debug() +
                                                     "; expected numeric, logical, string, or char arrays"));
    }
}

// The block extents along dimension d (1-based in messages) from its partition vector.
qv::Result<Shape, RuntimeError> partition(const Value& v, size_t d, uint64_t size) {
    // All accepted kinds are first copied into doubles, so that one loop can check them. For a
    // dimension of size 5, [2 3] gives extents {2, 3}, [0 5] gives an empty block and a full one,
    // and [2 2] fails with "must sum to 5 (got 4)".
    const std::string dim = std::to_string(d);
    std::vector<double> xs;
    // Stays null for scalars, which need no shape check.
    const Shape* shape = nullptr;
    if (auto* i = v.get_if<IntValue>()) xs.push_back(static_cast<double>(i->to_i64()));
    else if (auto* x = v.get_if<double>()) xs.push_back(*x);
    else if (auto* b = v.get_if<bool>()) xs.push_back(*b ? 1 : 0);
    else if (auto* l = v.get_if<LogicalArray>()) {
        for (uint8_t byte : l->data) xs.push_back(byte != 0 ? 1 : 0);
        shape = &l->shape;
    } else if (auto* t = v.get_if<Tensor>()) {
        xs.assign(t->data.begin(), t->data.end());
        shape = &t->shape;
    } else {
        return qv::fail(error(kInvalidPartition, "mat2cell: size arguments must be numeric for dimension " + dim));
    }
    // A partition has to be a vector, meaning at most one dimension of 2 or more: 1x3 and 3x1
    // pass, 2x2 does not. Empty arrays such as 1x0 pass and are judged after the loop.
    if (shape && std::count_if(shape->begin(), shape->end(), [](uint64_t e) { return e >= 2; }) > 1)
        return qv::fail(error(kInvalidPartition, "mat2cell: size arguments must be numeric for dimension " + dim));
    Shape extents;
    uint64_t sum = 0;
    for (size_t k = 0; k < xs.size(); ++k) {
        const std::string where = " (dimension " + dim + ", index " + std::to_string(k + 1) + ")";
        const double x = xs[k];
        // This must precede the rounding, since the later comparisons would let a NaN through to
        // the integer cast.
        if (!std::isfinite(x)) return qv::fail(error(kInvalidPartition, "mat2cell: size entries must be finite" + where));
        const double r = std::round(x);
        // Rounding noise up to 2^-52 is tolerated: 1 + 2^-52 counts as 1, while 2.5 rounds to 3,
        // is off by 0.5 and fails.
        if (std::abs(r - x) > 0x1p-52)
            return qv::fail(error(kInvalidPartition, "mat2cell: size entries must be integers" + where));
        if (r < 0) return qv::fail(error(kInvalidPartition, "mat2cell: size entries must be non-negative" + where));
        // Casting a double of 2^64 or more to uint64_t is undefined, so such entries saturate and
        // are left to the sum checks.
        const uint64_t e = r >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(r);
        // Tested before the addition, because a wrapped sum could match the dimension by accident.
        if (e > UINT64_MAX - sum) return qv::fail(error(kSizeExceeded, "mat2cell: partition sum exceeds platform limits"));
        sum += e;
        extents.push_back(e);
    }
    const std::string expected = "mat2cell: partition sizes for dimension " + dim + " must sum to " + std::to_string(size);
    if (!extents.empty() && sum != size)
        return qv::fail(error(kInvalidPartition, expected + " (got " + std::to_string(sum) + ")"));
    // An empty vector is valid only for a dimension of size 0, where it yields no blocks at all.
    if (extents.empty() && size != 0) return qv::fail(error(kInvalidPartition, expected));
    return extents;
}

BuiltinResult mat2cell_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() == 1) return qv::fail(error(kInvalidInput, "mat2cell: expected at least one size vector"));
    // Partition vectors may live on the GPU as well, so every argument is gathered before any is
    // read.
    for (Value& a : args) a = QV_TRY(common::host_value(std::move(a)));
    SplitInput in = QV_TRY(split_input(std::move(args[0])));
    const size_t vectors = args.size() - 1;
    Shape dims = in.dims;
    // Vectors beyond the array's dimensions act on dimensions of size 1. A 4x6 array with three
    // vectors gets dims {4, 6, 1}, so the third must sum to 1.
    if (dims.size() < vectors) dims.resize(vectors, 1);
    std::vector<Shape> parts(dims.size());
    for (size_t d = 0; d < dims.size(); ++d) {
        // args[0] is the array, so the vector for dimension d sits at d + 1, which is also the
        // 1-based number used in messages.
        if (d < vectors) parts[d] = QV_TRY(partition(args[d + 1], d + 1, dims[d]));
        else parts[d] = {dims[d]};
    }
    Shape grid;
    uint64_t cells = 1;
    for (const Shape& p : parts) {
        grid.push_back(p.size());
        // The division detects overflow before the multiplication. An empty partition is skipped
        // to avoid dividing by zero, and it then makes cells 0 for good.
        if (!p.empty() && cells > UINT64_MAX / p.size())
            return qv::fail(error(kSizeExceeded, "mat2cell: resulting cell array is too large to represent on this platform"));
        cells *= p.size();
    }
    std::vector<Value> blocks;
    // With no cells the grid still records its zero dimension. Otherwise every partition has an
    // entry, so subscript 0 is valid in all of them.
    if (cells > 0) {
        std::vector<Shape> starts(dims.size());
        for (size_t d = 0; d < dims.size(); ++d) {
            uint64_t s = 0;
            // Running sums give the starts: extents {2, 3} start at {0, 2}.
            for (uint64_t e : parts[d]) starts[d].push_back(s), s += e;
        }
        std::vector<uint64_t> stride(dims.size(), 1);
        // For dims {4, 6, 1} the strides are {1, 4, 24}. Zero dimensions count as 1 here, which
        // keeps the strides nonzero.
        for (size_t d = 1; d < dims.size(); ++d) stride[d] = stride[d - 1] * std::max<uint64_t>(dims[d - 1], 1);
        blocks.reserve(cells);
        Shape idx(dims.size(), 0);  // block subscripts, the last varying fastest
        Shape start(dims.size()), extent(dims.size());
        for (uint64_t b = 0; b < cells; ++b) {
            // For a 4x6 array split by [1 3] and [2 4], block (1, 1) has start {1, 2} and extent
            // {3, 4}.
            for (size_t d = 0; d < dims.size(); ++d) start[d] = starts[d][idx[d]], extent[d] = parts[d][idx[d]];
            blocks.push_back(QV_TRY(block_value(in, start, extent, stride)));
            // Advances the subscripts like an odometer, carrying leftwards. A 2x3 grid is visited
            // as (0,0), (0,1), (0,2), (1,0) and so on, which is the row-major order in which the
            // cell stores its elements.
            for (size_t d = dims.size(); d-- > 0;) {
                if (++idx[d] < grid[d]) break;
                idx[d] = 0;
            }
        }
    }
    auto out = make_gc_cell_value(std::move(blocks), std::move(grid));
    if (!out) return qv::fail(kErrors.message("mat2cell: " + out.error()));
    return std::move(out).value();
}

// Both parameter types are Any, so split_input and partition do the real checking at run time.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Split arrays into cell-array blocks by dimension partitions.",
    .category = "cells/core",
    .keywords = "mat2cell,cell array,partition,block",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = type_resolvers::mat2cell_type_resolver,
    .implementation = mat2cell_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::cells::core::mat2cell
