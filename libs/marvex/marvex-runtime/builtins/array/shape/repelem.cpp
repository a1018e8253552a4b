// repelem: repeats every element of an array in place, by one count or one count per element,
// along the one non-singleton dimension of a vector or along each dimension in turn.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/shape_types.hpp"
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::repelem {

namespace {

using common::GatherDim;

constexpr std::string_view kName = "repelem";

constexpr ParamDoc kA{.name = "A", .description = "Input array."};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Array with element-wise replication applied."}};
constexpr ParamDoc kIn1[] = {kA, {.name = "R", .description = "Scalar or vector replication control argument."}};
constexpr ParamDoc kIn2[] = {
    kA, {.name = "R1_RN", .description = "Per-dimension scalar/vector replication controls.", .repeating = true}};
constexpr SignatureForm kForms[] = {
    {.form = "B = repelem(A, R)", .inputs = kIn1, .outputs = kOut},
    {.form = "B = repelem(A, R1, R2, ...)", .inputs = kIn2, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.REPELEM.MISSING_FACTORS",
     .condition = "No replication arguments are provided.",
     .message = "repelem: replication factors must be specified",
     .identifier = "Marvex:repelem:MissingReplicationFactors"},
    {.code = "MX.REPELEM.INVALID_FACTORS",
     .condition = "Replication arguments are non-numeric, non-integer, or shape-incompatible.",
     .message = "repelem: invalid replication factors",
     .identifier = "Marvex:repelem:InvalidReplicationFactors"},
    {.code = "MX.REPELEM.UNSUPPORTED_INPUT",
     .condition = "Input type is unsupported for repelem.",
     .message = "repelem: unsupported input type",
     .identifier = "Marvex:repelem:UnsupportedInput"},
    {.code = "MX.REPELEM.INTERNAL",
     .condition = "Internal allocation/indexing path fails.",
     .message = "repelem: internal operation failed",
     .identifier = "Marvex:repelem:Internal"},
};
enum Row { kMissing, kInvalid, kUnsupported, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "repelem"},
                             .name = kName,
                             .notes = "repelem executes on the host today; GPU inputs are gathered before replication.",
                             .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "repelem produces a fresh array; fusion treats it as a residency boundary."};

// One replication argument: a count for every element, or one count per element.
struct Factor {
    std::optional<uint64_t> count;
    std::vector<uint64_t> counts;
};

RuntimeError error(Row row, std::string text) {
    return kErrors.message("repelem: " + std::move(text), kRows[row].identifier);
}
RuntimeError too_large() {
    return error(kInvalid, "requested output exceeds maximum size");
}

qv::Result<uint64_t, RuntimeError> parse_repelem_count(double x, size_t position) {
    const std::string at = "replication count at argument " + std::to_string(position);
    if (!std::isfinite(x)) return qv::fail(error(kInvalid, at + " must be finite"));
    const double r = std::round(x);
    if (std::fabs(r - x) > std::min(std::max(std::fabs(x), 1.0) * 2.220446049250313e-16, 1e-9)) {
        return qv::fail(error(kInvalid, at + " must be an integer"));
    }
    if (r < 0) return qv::fail(error(kInvalid, at + " must be non-negative"));
    if (r > 18446744073709551616.0) return qv::fail(error(kInvalid, at + " exceeds the maximum supported size"));
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

qv::Status<RuntimeError> require_vector_factor(const Shape& shape, size_t position) {
    if (std::ranges::count_if(shape, [](uint64_t e) { return e >= 2; }) <= 1) return qv::Ok{};
    return qv::fail(
        error(kInvalid, "replication argument " + std::to_string(position) + " must be a scalar or vector"));
}

qv::Result<Factor, RuntimeError> parse_repelem_factor(const Value& v, size_t position) {
    switch (v.kind()) {
        case Value::Kind::Int:
            return Factor{QV_TRY(parse_repelem_count(static_cast<double>(v.as<IntValue>().to_i64()), position)), {}};
        case Value::Kind::Num: return Factor{QV_TRY(parse_repelem_count(v.as<double>(), position)), {}};
        case Value::Kind::Bool: return Factor{v.as<bool>() ? 1u : 0u, {}};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.size() == 1) return Factor{l.data[0] ? 1u : 0u, {}};
            QV_CHECK(require_vector_factor(l.shape, position));
            return Factor{std::nullopt, std::vector<uint64_t>(l.data.begin(), l.data.end())};
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.size() == 1) return Factor{QV_TRY(parse_repelem_count(t.data[0], position)), {}};
            QV_CHECK(require_vector_factor(t.shape, position));
            Factor f;
            for (double x : t.data) f.counts.push_back(QV_TRY(parse_repelem_count(x, position)));
            return f;
        }
        default:
            return qv::fail(error(kInvalid, "replication argument " + std::to_string(position) +
                                                " must be numeric, got " + v.fmt_debug()));
    }
}

qv::Result<size_t, RuntimeError> choose_replication_dim(const Shape& extents) {
    std::optional<size_t> found;
    for (size_t k = 0; k < extents.size(); ++k) {
        if (extents[k] < 2) continue;
        if (found) {
            return qv::fail(error(kInvalid, "when called with a single replication count the input must be a vector"));
        }
        found = k;
    }
    if (found) return *found;
    const uint64_t product = marvex_builtins::element_count(extents);
    return extents.empty() || product == 1 || extents[0] == 1 ? size_t{1} : size_t{0};
}

// The output dimensions of one input dimension (extent e, stride) under a factor, innermost
// first, and the new extent.
qv::Result<uint64_t, RuntimeError> replication_dims(uint64_t e, const Factor& f, size_t dim, uint64_t stride,
                                                    std::vector<GatherDim>& dims) {
    if (f.count) {
        uint64_t n = 0;
        if (__builtin_mul_overflow(e, *f.count, &n)) return qv::fail(too_large());
        dims.push_back({.extent = *f.count, .stride = 0, .table = {}});
        dims.push_back({.extent = e, .stride = stride, .table = {}});
        return n;
    }
    if (f.counts.size() != e) {
        return qv::fail(error(kInvalid, "replication vector at dimension " + std::to_string(dim) + " has length " +
                                            std::to_string(f.counts.size()) + " but the input dimension has size " +
                                            std::to_string(e)));
    }
    uint64_t n = 0;
    for (uint64_t c : f.counts) {
        if (__builtin_add_overflow(n, c, &n)) return qv::fail(too_large());
    }
    if (!common::output_fits(n, sizeof(uint64_t))) return qv::fail(too_large());
    std::vector<uint64_t> map;
    map.reserve(n);
    for (uint64_t j = 0; j < e; ++j) map.insert(map.end(), f.counts[j], j);
    dims.push_back(common::mapped_dim(map, stride));
    return n;
}

// Factors per dimension of `extents`: the single one on its dimension, or one per argument.
qv::Result<std::vector<Factor>, RuntimeError> per_dimension(Shape& extents, const std::vector<Factor>& factors,
                                                            bool single) {
    const Factor one{1u, {}};
    if (single) {
        const size_t d = QV_TRY(choose_replication_dim(extents));
        std::vector<Factor> out(extents.size(), one);
        out[d] = factors[0];
        return out;
    }
    extents.resize(std::max({size_t{2}, extents.size(), factors.size()}), 1);
    std::vector<Factor> out(extents.size(), one);
    for (size_t k = 0; k < factors.size(); ++k) out[k] = factors[k];
    return out;
}

struct Repetition {
    std::vector<GatherDim> dims;
    Shape shape;
};

// The gather of an array stored column-major over `extents` (or row-major, the last dimension
// fastest), and the new extents.
qv::Result<Repetition, RuntimeError> repetition(Shape extents, const std::vector<Factor>& factors, bool single,
                                                bool row_major, size_t element_size) {
    const std::vector<Factor> f = QV_TRY(per_dimension(extents, factors, single));
    const size_t n = extents.size();
    std::vector<uint64_t> strides(n);
    uint64_t s = 1;
    for (size_t i = 0; i < n; ++i) {
        const size_t k = row_major ? n - 1 - i : i;
        strides[k] = s;
        s *= std::max<uint64_t>(extents[k], 1);
    }
    Repetition r{{}, Shape(n)};
    for (size_t i = 0; i < n; ++i) {
        const size_t k = row_major ? n - 1 - i : i;
        r.shape[k] = QV_TRY(replication_dims(extents[k], f[k], k + 1, strides[k], r.dims));
    }
    const auto count = marvex_builtins::checked_element_count(r.shape);
    if (!count || !common::output_fits(*count, element_size)) return qv::fail(too_large());
    return r;
}

// The row-major elements (char and cell) gathered by a repetition.
template <class T>
std::vector<T> repeat_row_major(const T* data, Repetition r) {
    std::vector<T> out(marvex_builtins::element_count(r.shape));
    if (!out.empty()) common::gather_elements(data, out.data(), std::move(r.dims));
    return out;
}

qv::Status<RuntimeError> check_count(const Shape& extents, uint64_t found, std::string_view what) {
    const auto expected = marvex_builtins::checked_element_count(extents);
    if (!expected) return qv::fail(too_large());
    if (*expected == found) return qv::Ok{};
    return qv::fail(error(kInternal, "internal " + std::string(what) + "shape mismatch (expected " +
                                         std::to_string(*expected) + " elements, found " + std::to_string(found) +
                                         ")"));
}

Shape padded_extents(const Shape& shape, uint64_t rows, uint64_t cols) {
    Shape e = shape.empty() ? Shape{rows, cols} : shape;
    if (e.size() == 1) e.push_back(1);
    return e;
}

template <class Record>
qv::Result<Record, RuntimeError> repelem_array(const Record& a, const std::vector<Factor>& f, bool single) {
    const Shape extents = padded_extents(a.shape, 1, 1);
    QV_CHECK(check_count(extents, a.data.size(), ""));
    Repetition r = QV_TRY(repetition(extents, f, single, false, sizeof(common::element_of<Record>)));
    auto built = common::gathered_record(a, std::move(r.dims), std::move(r.shape));
    if (!built) return qv::fail(error(kInternal, built.error()));
    if constexpr (std::is_same_v<Record, Tensor>) built->dtype = a.dtype;  // the class is kept
    return std::move(*built);
}

BuiltinResult repelem_cell_array(const CellArray& c, const std::vector<Factor>& f, bool single) {
    const Shape extents = padded_extents(c.shape, c.rows, c.cols);
    QV_CHECK(check_count(extents, c.data.size(), "cell "));
    Repetition r = QV_TRY(repetition(extents, f, single, true, sizeof(GcPtr)));
    const Shape shape = r.shape;
    const std::vector<GcPtr> handles = repeat_row_major(c.data.data(), std::move(r));
    std::vector<Value> values;
    values.reserve(handles.size());
    for (const GcPtr& h : handles) values.push_back(h ? h->clone() : empty_matrix_value());
    auto built = marvex_builtins::make_cell_array_handles(std::move(values), std::move(shape));
    if (!built) return qv::fail(error(kInternal, built.error()));
    return Value(std::move(*built));
}

BuiltinResult repelem_char_array(const CharArray& c, const std::vector<Factor>& f, bool single) {
    std::vector<Factor> two;
    if (single) {
        two = {Factor{1u, {}}, Factor{1u, {}}};
        two[QV_TRY(choose_replication_dim(Shape{c.rows, c.cols}))] = f[0];
    } else {
        for (size_t k = 2; k < f.size(); ++k) {
            if (f[k].count != uint64_t{1}) {
                return qv::fail(error(kInvalid,
                                      "char and cell arrays only support replication along the first two dimensions "
                                      "(extra factor at position " +
                                          std::to_string(k + 1) + " must be 1)"));
            }
        }
        two = {f[0], f.size() > 1 ? f[1] : Factor{1u, {}}};
    }
    uint64_t stored = 0;
    if (__builtin_mul_overflow(c.rows, c.cols, &stored)) stored = 0;
    if ((c.rows && c.cols && stored != c.data.size()) || c.data.size() < stored) {
        return qv::fail(error(kInternal, "internal shape mismatch for row-major array"));
    }
    Repetition r = QV_TRY(repetition(Shape{c.rows, c.cols}, two, false, true, sizeof(char32_t)));
    const Shape shape = r.shape;
    auto built = marvex_builtins::make_char_array(repeat_row_major(c.data.data(), std::move(r)), shape[0], shape[1]);
    if (!built) return qv::fail(error(kInternal, built.error()));
    return Value(std::move(*built));
}

template <class Record>
Record one_by_one(Record r) {
    r.shape = {1, 1};
    return r;
}

BuiltinResult repelem_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() == 1) return qv::fail(kErrors.row(kMissing));
    std::vector<Factor> factors;
    for (size_t k = 1; k < args.size(); ++k) {
        Value v = std::move(args[k]);
        if (v.is<GpuTensorHandle>()) {
            auto host = gather_value(v);
            if (!host) return qv::fail(error(kInvalid, host.error().message));
            v = std::move(*host);
        }
        factors.push_back(QV_TRY(parse_repelem_factor(v, k)));
    }
    const bool single = factors.size() == 1;
    const Value& a = args[0];
    switch (a.kind()) {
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
        case Value::Kind::CharArray: return repelem_char_array(a.as<CharArray>(), factors, single);
        case Value::Kind::Cell: return repelem_cell_array(a.as<CellArray>(), factors, single);
        case Value::Kind::GpuTensor:
            return qv::fail(error(kInvalid,
                                  "GPU tensors must be gathered before replication; expected a host residency hint "
                                  "from the planner"));
        default: return qv::fail(error(kUnsupported, "unsupported input type " + a.fmt_debug()));
    }
}

SymbolicShape repeated_shape(const Type& a, std::span<const Type> args) {
    const SymbolicShape* s = array_shape(a);
    if (!s || !*s) return std::nullopt;
    const bool usable =
        args.size() >= 3 ||
        (args.size() == 2 && (is_scalar_type(args[1]) || (array_shape(args[1]) && *array_shape(args[1]))));
    if (!usable || (args.size() == 2 && (*s)->empty())) return std::nullopt;
    const size_t n = std::max({size_t{2}, (*s)->size(), args.size() == 2 ? size_t{0} : args.size() - 1});
    Dims out(n);
    for (size_t i = 0; i < (*s)->size(); ++i) {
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
        case Type::Kind::Cell: return Type::Cell{.length = std::nullopt, .element = a.get_if<Type::Cell>()->element};
        default: return Type::Any{};
    }
}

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
