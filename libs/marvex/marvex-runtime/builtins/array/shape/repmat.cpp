// repmat: tiles an array a whole number of times along each dimension (N-D for column-major
// kinds, two dimensions for char and cell arrays); device arrays go to the provider's tiling hook.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/repmat.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/shape_types.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::repmat {

namespace {

// Tiling starts by turning the arguments after A into a list of whole-number factors: a lone
// argument is read as a vector by vector_factors, several are read one scalar each by
// scalar_factors. repmat_builtin then switches on the kind of A and passes the list to the
// matching tiling; a host scalar is first wrapped as a 1x1 record so that it takes the same path
// as an array. The type resolver repeats the shape arithmetic on symbolic dimensions, using
// constant factors where the call has them, so a change to how factors are matched to dimensions
// must be made in both places.
constexpr ParamDoc kA{.name = "A", .description = "Input array to replicate."};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Replicated array tiled by requested replication factors."}};
constexpr ParamDoc kIn1[] = {kA, {.name = "r", .description = "Replication vector or scalar factor."}};
constexpr ParamDoc kIn2[] = {
    kA,
    {.name = "m", .description = "Row replication factor.", .kind = ParamKind::Number},
    {.name = "n", .description = "Column replication factor.", .kind = ParamKind::Number},
};
constexpr ParamDoc kIn3[] = {kA,
                             {.name = "dims",
                              .description = "Per-dimension replication factors.",
                              .kind = ParamKind::Number,
                              .repeating = true}};
// The second and third forms share one path at run time: two or more factor arguments go through
// scalar_factors, and only a lone argument is read as a vector.
constexpr SignatureForm kForms[] = {
    {.form = "B = repmat(A, r)", .inputs = kIn1, .outputs = kOut},
    {.form = "B = repmat(A, m, n)", .inputs = kIn2, .outputs = kOut},
    {.form = "B = repmat(A, d1, d2, ...)", .inputs = kIn3, .outputs = kOut},
};
// The error rows come from repmat.hpp because the raising code uses them too: error() takes its
// identifier from the same table.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "repmat"}};
// The hook listed here is the one repmat_device calls first; the gather and upload named in the
// notes are its fallback.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "tile"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Falls back to gather + upload when providers lack a native tiling implementation.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Produces a fresh tensor handle; fusion treats repmat as a sink."};

// Turns one double into a factor; `number` counts from 1 and serves only the messages.
qv::Result<uint64_t, RuntimeError> parse_replication_factor(double x, size_t number) {
    const std::string which = "replication factor " + std::to_string(number);
    if (!std::isfinite(x)) return qv::fail(invalid(which + " must be finite"));
    const double b = std::round(x);
    // The slack is one machine epsilon relative to x, at least that of 1.0 and at most 1e-9. So
    // 3.0000000000000004 passes as 3 (off by about 4.4e-16, allowed about 6.7e-16), while 2.5
    // rounds to 3, is off by 0.5 and fails.
    const double tolerance = std::min(std::max(std::fabs(x), 1.0) * 2.220446049250313e-16, 1e-9);
    if (std::fabs(b - x) > tolerance) return qv::fail(invalid(which + " must be an integer"));
    // The sign is tested after rounding, so a tiny negative such as -1e-17 becomes zero and is
    // accepted as factor 0.
    if (b < 0) return qv::fail(invalid("replication factors must be non-negative integers"));
    if (b > 18446744073709551616.0) return qv::fail(invalid(which + " exceeds the maximum supported size"));
    // Exactly 2^64 passes the test above but does not fit in uint64_t, and converting it would be
    // undefined, so it saturates to UINT64_MAX. The size checks in the tilings then decide whether
    // such an output can exist.
    return b >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(b);
}

// Reads a lone factor argument in two attempts: the shared dimension reader first, then a
// conversion to a tensor whose elements are parsed one by one. The result has at least one entry,
// which two_d_factors relies on when it reads f[0].
qv::Result<Factors, RuntimeError> vector_factors(const Value& v) {
    const auto empty = [] { return invalid("replication vector must contain at least one element"); };
    // Empty host arrays are caught before the shared reader so that they get this message rather
    // than whatever the reader reports.
    if ((v.is<Tensor>() && v.as<Tensor>().data.empty()) ||
        (v.is<LogicalArray>() && v.as<LogicalArray>().data.empty())) {
        return qv::fail(empty());
    }
    auto dims = common::tensor::dimensions_from_value(v);
    if (dims && *dims) {
        if ((*dims)->empty()) return qv::fail(empty());
        return std::move(**dims);
    }
    // A device vector gets no second attempt: the reader's error, or the lack of a result, ends
    // the call here.
    if (v.is<GpuTensorHandle>()) {
        if (!dims) return qv::fail(invalid(dims.error()));
        return qv::fail(invalid("replication vector must be a row or column vector"));
    }
    // For host values the reader's own error is dropped on purpose of this retry, which reports
    // the position of the offending factor. Elements are taken in storage order, so [2 -1] fails
    // on its second element.
    auto t = common::tensor::value_into_tensor(kName, v);
    if (!t) return qv::fail(error(kInvalid, t.error()));
    if (t->data.empty()) return qv::fail(empty());
    Factors out;
    for (size_t k = 0; k < t->data.size(); ++k) out.push_back(QV_TRY(parse_replication_factor(t->data[k], k + 1)));
    return out;
}

// Reads one factor from each argument and stops at the first bad one; the order of the arguments
// is the order of the dimensions.
qv::Result<Factors, RuntimeError> scalar_factors(std::span<const Value> args) {
    Factors out;
    for (size_t k = 0; k < args.size(); ++k) {
        const Value& v = args[k];
        // The element count is checked up front, so an empty array is refused here as well: repmat
        // has no [] placeholder, unlike reshape.
        if ((v.is<Tensor>() && v.as<Tensor>().data.size() != 1) ||
            (v.is<LogicalArray>() && v.as<LogicalArray>().data.size() != 1)) {
            return qv::fail(invalid("size arguments must be scalars"));
        }
        auto x = common::tensor::scalar_f64_from_value_async(v);
        if (!x) return qv::fail(invalid(x.error()));
        // A successful read without a number means that the value is not numeric. The tensor
        // conversion is tried only for its more specific error text; even if it succeeds, the call
        // fails.
        if (!*x) {
            auto t = common::tensor::value_into_tensor(kName, v);
            return qv::fail(error(kInvalid, t ? std::string("repmat: unsupported input type") : t.error()));
        }
        out.push_back(QV_TRY(parse_replication_factor(**x, k + 1)));
    }
    return out;
}

BuiltinResult repmat_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() == 1) return qv::fail(kErrors.row(kMissing));
    // From here on the factors are numbered without A, so rest[0] is replication factor 1.
    const std::span<const Value> rest = std::span<const Value>(args).subspan(1);
    const Factors f = QV_TRY(rest.size() == 1 ? vector_factors(rest[0]) : scalar_factors(rest));
    const Value& a = args[0];
    // Gives a one-element record an explicit 1x1 shape. With the single factor 3, a scalar then
    // tiles to 3x3, as one factor applies to both dimensions.
    const auto one_by_one = [](auto record) {
        record.shape = {1, 1};
        return record;
    };
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Tensor: {
            auto t = common::tensor::value_into_tensor(kName, a);
            // The factors are already valid at this point, so a failed conversion of A is reported
            // under the internal row, not the invalid-factors row.
            if (!t) return qv::fail(error(kInternal, t.error()));
            return common::tensor::tensor_result_into_value(repmat_array(*t, f));
        }
        case Value::Kind::Complex:
            return common::tensor::complex_tensor_into_value(
                repmat_array(one_by_one(ComplexTensor{.data = std::vector{a.as<std::complex<double>>()}}), f));
        case Value::Kind::ComplexTensor: return Value(QV_TRY(repmat_array(a.as<ComplexTensor>(), f)));
        case Value::Kind::Bool:
            return Value(QV_TRY(repmat_array(one_by_one(LogicalArray{.data = std::vector<uint8_t>{a.as<bool>()}}), f)));
        case Value::Kind::LogicalArray: return Value(QV_TRY(repmat_array(a.as<LogicalArray>(), f)));
        case Value::Kind::String:
            return Value(QV_TRY(repmat_array(one_by_one(StringArray{.data = std::vector{a.as<std::string>()}}), f)));
        case Value::Kind::StringArray: return Value(QV_TRY(repmat_array(a.as<StringArray>(), f)));
        // Char and cell arrays have separate tilings because their storage is row-major, whereas
        // repmat_array assumes column-major data.
        case Value::Kind::CharArray: return repmat_char(a.as<CharArray>(), f);
        case Value::Kind::Cell: return repmat_cell(a.as<CellArray>(), f);
        case Value::Kind::GpuTensor: return repmat_device(a.as<GpuTensorHandle>(), f);
        default: return qv::fail(error(kUnsupported, "repmat: unsupported input type " + a.fmt_debug()));
    }
}

// The number of factors a call gives when none is a constant.
std::optional<size_t> factor_count(std::span<const Type> args) {
    // Here args still includes A, so repmat(A, m, n) has three types and two factors.
    if (args.size() >= 3) return args.size() - 1;
    if (args.size() == 2) {
        if (is_scalar_type(args[1])) return 1;
        if (array_shape(args[1])) {
            // A single array argument gives as many factors as it has elements, which is known
            // only when its type fixes the element count.
            if (auto n = common::type_element_count(args[1])) return static_cast<size_t>(*n);
        }
    }
    return std::nullopt;
}

// Infers the result's dimensions, each either a known extent or absent. Nothing is inferred when
// the shape of A is itself unknown.
SymbolicShape tiled_shape(const Type& a, std::span<const Type> args, const marvex_builtins::Dims& factors) {
    const SymbolicShape* s = array_shape(a);
    if (!s || !*s) return std::nullopt;
    const Dims& shape = **s;
    // With constant factors the rank follows the same rule as column_major_tiling. For a 2x3
    // array, factors 2, 1, 4 give 4x3x4, and the single factor 2 gives 4x6.
    if (!factors.empty()) {
        const size_t n =
            std::max(shape.size(), factors.size() == 1 ? std::max<size_t>(factors.size(), 2) : factors.size());
        Dims out(n);
        for (size_t i = 0; i < n; ++i) {
            const marvex_builtins::Dim d = i < shape.size() ? shape[i] : uint64_t{1};
            const marvex_builtins::Dim f =
                factors.size() == 1 ? factors[0] : (i < factors.size() ? factors[i] : uint64_t{1});
            uint64_t product = 0;
            // A dimension stays unknown when its extent or factor is unknown, or when the product
            // overflows; inference does not raise an error, as the run-time checks do that.
            if (d && f && !__builtin_mul_overflow(*d, *f, &product)) out[i] = product;
        }
        return out;
    }
    // Without constants only the rank can be worked out, from the number of factors. The result
    // stays unknown if that number is unknown, if one factor meets a shape with no dimensions, or
    // if the list would be longer than kMaxListedDims.
    const auto count = factor_count(args);
    if (!count || (*count == 1 && shape.empty()) || *count > kMaxListedDims) return std::nullopt;
    const size_t n = *count == 1 ? std::max<size_t>(shape.size(), 2) : std::max(*count, shape.size());
    Dims out(n);
    for (size_t i = 0; i < shape.size(); ++i) {
        // Zero times any factor is zero, so this extent is known even though the factor is not: a
        // 0x3 array tiled by unknown m and n is 0 by unknown.
        if (shape[i] == uint64_t{0}) out[i] = uint64_t{0};
    }
    return out;
}

Type repmat_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    // Position 1 skips A, so only the factor arguments are searched for constants.
    const marvex_builtins::Dims factors = marvex_builtins::dims_from_args_at(ctx.tokens, 1);
    const Type& a = args[0];
    switch (a.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num: return Type::Tensor{};
        case Type::Kind::Bool: return Type::Logical{};
        case Type::Kind::Logical: return Type::Logical{tiled_shape(a, args, factors)};
        case Type::Kind::Tensor: return Type::Tensor{tiled_shape(a, args, factors)};
        // Tiling repeats the cells, so the element type carries over, but the number of cells
        // changes and the length is dropped.
        case Type::Kind::Cell: return Type::Cell{.length = std::nullopt, .element = a.get_if<Type::Cell>()->element};
        default: return Type::Any{};
    }
}

// The resolver and the implementation must agree on the kinds of A. A kind that repmat_builtin
// accepts but repmat_type does not name, such as a char array, is inferred as Any.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Replicate arrays by tiling an input across one or more dimensions.",
    .category = "array/shape",
    .keywords = "repmat,tile,replicate,array,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = repmat_type,
    .implementation = repmat_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::repmat
