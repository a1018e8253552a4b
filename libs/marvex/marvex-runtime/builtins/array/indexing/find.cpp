// find: the 1-based linear indices (or row and column subscripts and values) of the nonzero
// elements of an array, optionally only the first or last K of them.
#include <cmath>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::array::indexing::find {

namespace {

constexpr std::string_view kName = "find";

constexpr ParamDoc kX{.name = "X", .description = "Input array to search."};
constexpr ParamDoc kK{.name = "K", .description = "Maximum number of indices to return.", .kind = ParamKind::Number};
constexpr ParamDoc kDirection{.default_value = "\"first\"",
                              .name = "direction",
                              .description = "Direction selector: `\"first\"` or `\"last\"`.",
                              .kind = ParamKind::Text};
constexpr ParamDoc kIdx{.name = "idx", .description = "Linear indices of non-zero elements.", .kind = ParamKind::Array};
constexpr ParamDoc kRow{.name = "row", .description = "Row subscripts of non-zero elements.", .kind = ParamKind::Array};
constexpr ParamDoc kCol{
    .name = "col", .description = "Column subscripts of non-zero elements.", .kind = ParamKind::Array};
constexpr ParamDoc kV{.name = "v", .description = "Values at the reported row/column locations."};
constexpr ParamDoc kInX[] = {kX};
constexpr ParamDoc kInXK[] = {kX, kK};
constexpr ParamDoc kInAll[] = {kX, kK, kDirection};
constexpr ParamDoc kOutIdx[] = {kIdx};
constexpr ParamDoc kOutRC[] = {kRow, kCol};
constexpr ParamDoc kOutRCV[] = {kRow, kCol, kV};
constexpr SignatureForm kForms[] = {
    {.form = "idx = find(X)", .inputs = kInX, .outputs = kOutIdx},
    {.form = "idx = find(X, K)", .inputs = kInXK, .outputs = kOutIdx},
    {.form = "idx = find(X, K, direction)", .inputs = kInAll, .outputs = kOutIdx},
    {.form = "[row, col] = find(X)", .inputs = kInX, .outputs = kOutRC},
    {.form = "[row, col] = find(X, K, direction)", .inputs = kInAll, .outputs = kOutRC},
    {.form = "[row, col, v] = find(X)", .inputs = kInX, .outputs = kOutRCV},
    {.form = "[row, col, v] = find(X, K, direction)", .inputs = kInAll, .outputs = kOutRCV},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.FIND.INVALID_INPUT",
     .condition = "Input type or option arguments are not valid for find.",
     .message = "find: invalid input arguments",
     .identifier = "Marvex:find:InvalidInput"},
    {.code = "MX.FIND.PROVIDER_OUTPUT",
     .condition = "GPU provider does not return expected output buffers for requested nargout.",
     .message = "find: provider output buffer mismatch",
     .identifier = "Marvex:find:ProviderOutput"},
    {.code = "MX.FIND.INTERNAL",
     .condition = "Internal tensor conversion/materialization fails while building outputs.",
     .message = "find: internal error",
     .identifier = "Marvex:find:InternalError"},
};
enum Row { kInvalid, kProviderOutput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "find"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "find"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "The graphics-device provider executes find directly on the device; other providers fall back to the "
        "host and re-upload the results to preserve residency.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Find drives control flow and currently bypasses fusion; metadata is present for completeness only."};

RuntimeError error(Row row, std::string text) {
    return kErrors.message(std::move(text), kRows[row].identifier);
}

struct FindOptions {
    std::optional<uint64_t> limit;
    bool last = false;
};

// Absent for a token that is not text.
qv::Result<std::optional<bool>, RuntimeError> parse_find_direction(const marvex_builtins::ArgToken& t) {
    const std::string* text = t.as_text();
    if (!text) return std::optional<bool>();
    if (*text == "first") return std::optional<bool>(false);
    if (*text == "last") return std::optional<bool>(true);
    return qv::fail(error(kInvalid, "find: direction must be 'first' or 'last'"));
}

qv::Result<uint64_t, RuntimeError> parse_find_limit(const marvex_builtins::ArgToken& t) {
    const double* x = t.as_number();
    if (!x) return qv::fail(error(kInvalid, "find: second argument must be a scalar"));
    const double r = std::round(*x);
    if (!std::isfinite(*x) || std::fabs(r - *x) > 2.220446049250313e-16) {
        return qv::fail(error(kInvalid, "find: K must be a finite, non-negative integer"));
    }
    if (r < 0) return qv::fail(error(kInvalid, "find: K must be >= 0"));
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

qv::Result<FindOptions, RuntimeError> parse_options(std::span<const Value> options) {
    if (options.size() >= 3) return qv::fail(error(kInvalid, "find: too many input arguments"));
    const std::vector<marvex_builtins::ArgToken> tokens = common::args_to_option_tokens(options);
    FindOptions o;
    if (tokens.size() == 1) {
        if (auto last = QV_TRY(parse_find_direction(tokens[0]))) {
            o.last = *last;
            if (o.last) o.limit = 1;
        } else {
            o.limit = QV_TRY(parse_find_limit(tokens[0]));
        }
    } else if (tokens.size() == 2) {
        o.limit = QV_TRY(parse_find_limit(tokens[0]));
        auto last = QV_TRY(parse_find_direction(tokens[1]));
        if (!last) return qv::fail(error(kInvalid, "find: third argument must be 'first' or 'last'"));
        o.last = *last;
    }
    return o;
}

// The searched array on the host: real or complex.
struct FindInput {
    std::optional<Tensor> real;
    std::optional<ComplexTensor> complex;
    bool gathered = false;
};

struct FindResult {
    Shape shape;
    std::vector<double> indices;  // 1-based, in the order found
    std::vector<double> values;
    std::vector<std::complex<double>> complex_values;
    bool complex = false;
    bool gathered = false;
};

qv::Result<FindInput, RuntimeError> materialize_find_input(const Value& x) {
    const auto real = [](Tensor t, bool gathered = false) { return FindInput{std::move(t), std::nullopt, gathered}; };
    switch (x.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            auto t = common::tensor::value_into_tensor(kName, x);
            if (!t) return qv::fail(error(kInternal, t.error()));
            return real(std::move(*t));
        }
        case Value::Kind::Complex:
            return FindInput{std::nullopt,
                             ComplexTensor{.data = std::vector{x.as<std::complex<double>>()}, .shape = {1, 1}}};
        case Value::Kind::ComplexTensor: return FindInput{std::nullopt, x.as<ComplexTensor>()};
        case Value::Kind::CharArray: {
            const CharArray& c = x.as<CharArray>();
            std::vector<double> codes(c.data.size());
            for (uint64_t r = 0; r < c.rows; ++r) {
                for (uint64_t k = 0; k < c.cols; ++k)
                    codes[r + k * c.rows] = static_cast<double>(c.data[r * c.cols + k]);
            }
            auto t = make_tensor(std::move(codes), Shape{c.rows, c.cols});
            if (!t) return qv::fail(error(kInternal, "find: " + t.error()));
            return real(std::move(*t));
        }
        case Value::Kind::GpuTensor: return real(QV_TRY(common::gather_to_host(x.as<GpuTensorHandle>())), true);
        default:
            return qv::fail(error(kInvalid, "find: unsupported input type " + x.fmt_debug() +
                                                "; expected numeric, logical, or char data"));
    }
}

bool nonzero(double x) {
    return x != 0.0;
}  // NaN counts, -0 does not
bool nonzero(std::complex<double> z) {
    return z.real() != 0.0 || z.imag() != 0.0;
}

// Positions (1-based, as doubles) and values of the nonzero elements, in search order.
template <class T>
void scan_nonzero(std::span<const T> data, const FindOptions& o, std::vector<double>& indices, std::vector<T>& values,
                  bool want_values) {
    const uint64_t n = data.size();
    if (o.limit && *o.limit == 0) return;
    if (!o.limit) {
        // Count, then write branch-free.
        uint64_t count = 0;
        for (uint64_t i = 0; i < n; ++i) count += nonzero(data[i]);
        indices = marvex_builtins::sized_buffer<double>(count + 1);
        uint64_t k = 0;
        for (uint64_t i = 0; i < n; ++i) {
            indices[k] = static_cast<double>(i + 1);
            k += nonzero(data[i]);
        }
        indices.resize(count);
        if (want_values) {
            values.reserve(count);
            for (uint64_t i = 0; i < n; ++i) {
                if (nonzero(data[i])) values.push_back(data[i]);
            }
        }
        return;
    }
    for (uint64_t step = 0; step < n && indices.size() < *o.limit; ++step) {
        const uint64_t i = o.last ? n - 1 - step : step;
        if (!nonzero(data[i])) continue;
        indices.push_back(static_cast<double>(i + 1));
        if (want_values) values.push_back(data[i]);
    }
}

FindResult search(FindInput in, const FindOptions& o, bool want_values) {
    FindResult r;
    r.gathered = in.gathered;
    if (in.real) {
        r.shape = in.real->shape;
        scan_nonzero<double>(in.real->data.vec(), o, r.indices, r.values, want_values);
    } else {
        r.complex = true;
        r.shape = in.complex->shape;
        scan_nonzero<std::complex<double>>(in.complex->data.vec(), o, r.indices, r.complex_values, want_values);
    }
    return r;
}

BuiltinResult find_output_value(std::vector<double> data, bool gathered) {
    const uint64_t n = data.size();
    if (gathered) {
        if (auto* p = marvex_builtins::current_accel_provider()) {
            const Shape shape{n, 1};
            if (auto up = p->upload({data, shape})) return Value(std::move(*up));
        }
    }
    auto t = make_tensor(std::move(data), Shape{n, 1});
    if (!t) return qv::fail(error(kInternal, "find: " + t.error()));
    return common::tensor::tensor_result_into_value(std::move(*t));
}

uint64_t rows_of(const Shape& shape) {
    return shape.empty() || shape[0] == 0 ? 1 : shape[0];
}

BuiltinResult find_index_output(FindResult& r) {
    return find_output_value(std::move(r.indices), r.gathered);
}

BuiltinResult find_row_output(const FindResult& r) {
    const uint64_t rows = rows_of(r.shape);
    std::vector<double> out(r.indices.size());
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<double>((static_cast<uint64_t>(r.indices[k]) - 1) % rows + 1);
    return find_output_value(std::move(out), r.gathered);
}

BuiltinResult find_column_output(const FindResult& r) {
    const uint64_t rows = rows_of(r.shape);
    std::vector<double> out(r.indices.size());
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<double>((static_cast<uint64_t>(r.indices[k]) - 1) / rows + 1);
    return find_output_value(std::move(out), r.gathered);
}

BuiltinResult find_value_output(FindResult& r) {
    if (!r.complex) return find_output_value(std::move(r.values), r.gathered);
    const uint64_t n = r.complex_values.size();
    auto t = marvex_builtins::make_complex_tensor(std::move(r.complex_values), Shape{n, 1});
    if (!t) return qv::fail(error(kInternal, "find: " + t.error()));
    return common::tensor::complex_tensor_into_value(std::move(*t));
}

BuiltinResult pack(std::optional<size_t> count, std::vector<Value> outputs) {
    auto list = common::make_output_list(*count, std::move(outputs));
    if (!list) return qv::fail(error(kInternal, "find: " + list.error()));
    return std::move(*list);
}

BuiltinResult device_outputs(marvex_builtins::DeviceFindResult d, std::optional<size_t> count) {
    auto* p = marvex_builtins::current_accel_provider();
    const auto release = [p](const std::vector<GpuTensorHandle>& unused) {
        for (const GpuTensorHandle& h : unused) (void)p->free(h);
    };
    std::vector<GpuTensorHandle> spare;
    if (d.values && (!count || *count < 3)) spare.push_back(*d.values);
    if (!count || *count <= 1) {
        spare.push_back(d.rows);
        spare.push_back(d.cols);
        release(spare);
        if (!count) return Value(d.indices);
        if (*count == 0) {
            release({d.indices});
            return Value(marvex_builtins::OutputList{});
        }
        return Value(marvex_builtins::OutputList{{Value(d.indices)}});
    }
    if (*count >= 3 && !d.values) {
        release({d.indices, d.rows, d.cols});
        return qv::fail(kErrors.row(kProviderOutput));
    }
    spare.push_back(d.indices);
    release(spare);
    std::vector<Value> outs{Value(d.rows), Value(d.cols)};
    if (*count >= 3) outs.push_back(Value(*d.values));
    return pack(count, std::move(outs));
}

BuiltinResult find_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const FindOptions o = QV_TRY(parse_options(std::span<const Value>(args).subspan(1)));
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) {
        if (auto* p = marvex_builtins::current_accel_provider()) {
            if (auto d = p->find(*h, o.limit, o.last)) return device_outputs(std::move(*d), requested_output_count());
        }
    }
    FindInput in = QV_TRY(materialize_find_input(args[0]));
    const std::optional<size_t> count = requested_output_count();
    FindResult r = search(std::move(in), o, count && *count >= 3);
    if (!count) return find_index_output(r);
    if (*count == 0) return Value(marvex_builtins::OutputList{});
    if (*count == 1) return Value(marvex_builtins::OutputList{{QV_TRY(find_index_output(r))}});
    std::vector<Value> outs{QV_TRY(find_row_output(r)), QV_TRY(find_column_output(r))};
    if (*count >= 3) outs.push_back(QV_TRY(find_value_output(r)));
    return pack(count, std::move(outs));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Locate nonzero indices and values.",
    .category = "array/indexing",
    .keywords = "find,nonzero,indices,row,column,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = [](std::span<const Type>, const marvex_builtins::ResolverContext&) -> Type {
        return Type::Tensor{marvex_builtins::Dims{std::nullopt, uint64_t{1}}};
    },
    .implementation = find_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::indexing::find
