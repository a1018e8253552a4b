// repelem: repeats every element of an array in place, by one count or one count per element,
// along the one non-singleton dimension of a vector or along each dimension in turn.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/repelem.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/shape_types.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::repelem {

namespace {

constexpr ParamDoc kA{.name = "A", .description = "Input array."};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Array with element-wise replication applied."}};
constexpr ParamDoc kIn1[] = {kA, {.name = "R", .description = "Scalar or vector replication control argument."}};
constexpr ParamDoc kIn2[] = {
    kA, {.name = "R1_RN", .description = "Per-dimension scalar/vector replication controls.", .repeating = true}};
constexpr SignatureForm kForms[] = {
    {.form = "B = repelem(A, R)", .inputs = kIn1, .outputs = kOut},
    {.form = "B = repelem(A, R1, R2, ...)", .inputs = kIn2, .outputs = kOut},
};
// The documented errors are the same kRows table that kErrors raises from, so a changed row alters
// both.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "repelem"},
                             .name = kName,
                             .notes = "repelem executes on the host today; GPU inputs are gathered before replication.",
                             .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "repelem produces a fresh array; fusion treats it as a residency boundary."};

// Turns one number into a repetition count. `position` counts the arguments after A from 1 and
// serves only the message.
qv::Result<uint64_t, RuntimeError> parse_repelem_count(double x, size_t position) {
    const std::string at = "replication count at argument " + std::to_string(position);
    // This has to come first: NaN fails every comparison below and would reach the integer cast,
    // which is undefined for it.
    if (!std::isfinite(x)) return qv::fail(error(kInvalid, at + " must be finite"));
    const double r = std::round(x);
    // Allows for rounding noise in proportion to the size of x, capped at 1e-9. For x near 3 the
    // limit is about 6.7e-16, so 3.0000000000000004 counts as 3 while 2.5 is refused.
    if (std::fabs(r - x) > std::min(std::max(std::fabs(x), 1.0) * 2.220446049250313e-16, 1e-9)) {
        return qv::fail(error(kInvalid, at + " must be an integer"));
    }
    // Tested on the rounded value, so a tiny negative such as -1e-17 becomes zero and is accepted.
    if (r < 0) return qv::fail(error(kInvalid, at + " must be non-negative"));
    if (r > 18446744073709551616.0) return qv::fail(error(kInvalid, at + " exceeds the maximum supported size"));
    // A double equal to 2^64 passes the check above but does not fit in uint64_t, so it is set to
    // the largest count instead of being cast.
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// At most one extent may be 2 or more: {1, 4, 1} passes and {2, 2} does not. Empty shapes such as
// {0, 3} pass too and yield an empty list of counts.
qv::Status<RuntimeError> require_vector_factor(const Shape& shape, size_t position) {
    if (std::ranges::count_if(shape, [](uint64_t e) { return e >= 2; }) <= 1) return qv::Ok{};
    return qv::fail(
        error(kInvalid, "replication argument " + std::to_string(position) + " must be a scalar or vector"));
}

// One element in any form becomes `count`, which fits a dimension of any extent; anything else
// becomes `counts`, which the kernel later requires to match the extent exactly.
qv::Result<Factor, RuntimeError> parse_repelem_factor(const Value& v, size_t position) {
    switch (v.kind()) {
        case Value::Kind::Int:
            return Factor{QV_TRY(parse_repelem_count(static_cast<double>(v.as<IntValue>().to_i64()), position)), {}};
        case Value::Kind::Num: return Factor{QV_TRY(parse_repelem_count(v.as<double>(), position)), {}};
        case Value::Kind::Bool: return Factor{v.as<bool>() ? 1u : 0u, {}};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            // Decided before the shape is looked at, so a one-element array acts as a scalar and
            // not as a list of length one.
            if (l.data.size() == 1) return Factor{l.data[0] ? 1u : 0u, {}};
            QV_CHECK(require_vector_factor(l.shape, position));
            // Each logical entry is a count of its own, so [1 0 1] keeps the first and third
            // elements and drops the second.
            return Factor{std::nullopt, std::vector<uint64_t>(l.data.begin(), l.data.end())};
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.size() == 1) return Factor{QV_TRY(parse_repelem_count(t.data[0], position)), {}};
            QV_CHECK(require_vector_factor(t.shape, position));
            Factor f;
            // The first bad entry ends the parse, and its message names the argument, not the
            // entry.
            for (double x : t.data) f.counts.push_back(QV_TRY(parse_repelem_count(x, position)));
            return f;
        }
        default:
            return qv::fail(error(kInvalid, "replication argument " + std::to_string(position) +
                                                " must be numeric, got " + v.fmt_debug()));
    }
}

// Gives a one-element record the shape 1x1, so that scalars take the same path as arrays.
template <class Record>
Record one_by_one(Record r) {
    r.shape = {1, 1};
    return r;
}

BuiltinResult repelem_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() == 1) return qv::fail(kErrors.row(kMissing));
    std::vector<Factor> factors;
    // k is both the index into args and the position reported in errors. All factors are parsed
    // before the kind of A is examined, so a bad factor is reported ahead of an unsupported input.
    for (size_t k = 1; k < args.size(); ++k) {
        // Only the factors are moved out; args[0] has to stay intact because `a` refers to it
        // below.
        Value v = std::move(args[k]);
        if (v.is<GpuTensorHandle>()) {
            auto host = gather_value(v);
            if (!host) return qv::fail(error(kInvalid, host.error().message));
            v = std::move(*host);
        }
        factors.push_back(QV_TRY(parse_repelem_factor(v, k)));
    }
    // The number of factors changes their meaning: one goes to the single non-singleton dimension,
    // while two or more go to dimensions 1, 2, ... in turn. A 2x3 input is therefore refused with
    // the factor 2 alone but accepted with 2 and 1.
    const bool single = factors.size() == 1;
    const Value& a = args[0];
    switch (a.kind()) {
        // Real scalars are turned into a Tensor first and share its path; a failure of that
        // conversion is reported as internal.
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Tensor: {
            auto t = common::tensor::value_into_tensor(kName, a);
            if (!t) return qv::fail(error(kInternal, t.error()));
            return common::tensor::tensor_result_into_value(repelem_array(*t, factors, single));
        }
        case Value::Kind::Complex:
            return common::tensor::complex_tensor_into_value(repelem_array(
                one_by_one(ComplexTensor{.data = std::vector{a.as<std::complex<double>>()}}), factors, single));
        case Value::Kind::ComplexTensor:
            return common::tensor::complex_tensor_into_value(repelem_array(a.as<ComplexTensor>(), factors, single));
        case Value::Kind::Bool:
            return Value(QV_TRY(
                repelem_array(one_by_one(LogicalArray{.data = std::vector<uint8_t>{a.as<bool>()}}), factors, single)));
        case Value::Kind::LogicalArray: return Value(QV_TRY(repelem_array(a.as<LogicalArray>(), factors, single)));
        case Value::Kind::String:
            return Value(QV_TRY(
                repelem_array(one_by_one(StringArray{.data = std::vector{a.as<std::string>()}}), factors, single)));
        case Value::Kind::StringArray: return Value(QV_TRY(repelem_array(a.as<StringArray>(), factors, single)));
        // Char and cell arrays store their elements row by row, so they have functions of their
        // own instead of the column-major repelem_array.
        case Value::Kind::CharArray: return repelem_char_array(a.as<CharArray>(), factors, single);
        case Value::Kind::Cell: return repelem_cell_array(a.as<CellArray>(), factors, single);
        case Value::Kind::GpuTensor:
            return qv::fail(error(kInvalid,
                                  "GPU tensors must be gathered before replication; expected a host residency hint "
                                  "from the planner"));
        default: return qv::fail(error(kUnsupported, "unsupported input type " + a.fmt_debug()));
    }
}

// What the types reveal about the result shape: its rank, and which extents are certainly zero. It
// returns nullopt when even the rank cannot be told.
SymbolicShape repeated_shape(const Type& a, std::span<const Type> args) {
    const SymbolicShape* s = array_shape(a);
    if (!s || !*s) return std::nullopt;
    // Two or more factors settle the rank by their number. A lone factor has to be a scalar type
    // or have a known shape, and A alone is never enough.
    const bool usable =
        args.size() >= 3 ||
        (args.size() == 2 && (is_scalar_type(args[1]) || (array_shape(args[1]) && *array_shape(args[1]))));
    if (!usable || (args.size() == 2 && (*s)->empty())) return std::nullopt;
    // The same rank rule as the kernel's: at least 2, at least that of A, and at least the number
    // of factors when there are several. A 2-D array with three factors has rank 3.
    const size_t n = std::max({size_t{2}, (*s)->size(), args.size() == 2 ? size_t{0} : args.size() - 1});
    Dims out(n);
    for (size_t i = 0; i < (*s)->size(); ++i) {
        // Counts are values and not part of the types, so other extents stay unknown; a zero
        // extent remains zero whatever the factor.
        if ((**s)[i] == uint64_t{0}) out[i] = uint64_t{0};
    }
    return out;
}

Type repelem_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& a = args[0];
    switch (a.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num: return Type::Tensor{};
        case Type::Kind::Bool: return Type::Logical{};
        case Type::Kind::Logical: return Type::Logical{repeated_shape(a, args)};
        case Type::Kind::Tensor: return Type::Tensor{repeated_shape(a, args)};
        case Type::Kind::String: return Type::cell_of(Type::String{});
        // Repeating cells leaves the element type as it is, but the length depends on the counts
        // and is dropped.
        case Type::Kind::Cell: return Type::Cell{.length = std::nullopt, .element = a.get_if<Type::Cell>()->element};
        default: return Type::Any{};
    }
}

// The signature, gpu and fusion entries are addresses; they stay valid because those tables are
// constants with static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Replicate each element of an array along one or more dimensions.",
    .category = "array/shape",
    .keywords = "repelem,replicate,kron,tile,array",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = repelem_type,
    .implementation = repelem_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::repelem
