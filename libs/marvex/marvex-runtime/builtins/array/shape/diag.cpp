// diag: a matrix with a vector on its k-th diagonal, or the k-th diagonal of a matrix as a column;
// size overrides, "vector", output classes and 'like' prototypes.
#include <algorithm>
#include <cmath>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::shape::diag {

namespace {

constexpr std::string_view kName = "diag";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array}};
constexpr ParamDoc kAK[] = {{.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
                            {.name = "k", .description = "Diagonal offset index.", .kind = ParamKind::Integer}};
constexpr ParamDoc kASz[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.name = "sz", .description = "Output matrix size override as [m n] or scalar n.", .kind = ParamKind::Dims}};
constexpr ParamDoc kAKSz[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.name = "k", .description = "Diagonal offset index.", .kind = ParamKind::Integer},
    {.name = "sz", .description = "Output matrix size override as [m n] or scalar n.", .kind = ParamKind::Dims}};
constexpr ParamDoc kAVector[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.default_value = "\"vector\"",
     .name = "option",
     .description = "Vector extraction option ('vector').",
     .kind = ParamKind::OptionName}};
constexpr ParamDoc kAClass[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.name = "class", .description = "Output class override ('logical' or 'double').", .kind = ParamKind::Text}};
constexpr ParamDoc kALike[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.default_value = "\"like\"",
     .name = "like",
     .description = "Literal option name ('like').",
     .kind = ParamKind::OptionName},
    {.name = "prototype",
     .description = "Prototype value controlling output class/residency.",
     .kind = ParamKind::Prototype}};
constexpr ParamDoc kAArgs[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.name = "args",
     .description = "Optional offset/size/options parsed by diag argument grammar.",
     .kind = ParamKind::Any,
     .repeating = true}};
constexpr ParamDoc kOut[] = {{.name = "B",
                              .description = "Diagonal matrix or diagonal vector extracted from the input.",
                              .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "B = diag(A)", .inputs = kA, .outputs = kOut},
    {.form = "B = diag(A, k)", .inputs = kAK, .outputs = kOut},
    {.form = "B = diag(A, sz)", .inputs = kASz, .outputs = kOut},
    {.form = "B = diag(A, k, sz)", .inputs = kAKSz, .outputs = kOut},
    {.form = "B = diag(A, \"vector\")", .inputs = kAVector, .outputs = kOut},
    {.form = "B = diag(A, class)", .inputs = kAClass, .outputs = kOut},
    {.form = "B = diag(A, \"like\", prototype)", .inputs = kALike, .outputs = kOut},
    {.form = "B = diag(A, args...)", .inputs = kAArgs, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.DIAG.INVALID_INPUT", "Input type, option grammar, size override, or output conversion is invalid.",
     "diag: invalid input argument", "Marvex:diag:InvalidInput"},
    {"MX.DIAG.INVALID_OFFSET", "Diagonal offset is not a finite integer scalar.", "diag: invalid diagonal offset",
     "Marvex:diag:InvalidOffset"},
};
enum Row { kInvalidInput, kInvalidOffset };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "diag"},
    .name = kName,
    .notes = "diag executes on the host and gathers GPU inputs first.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "diag is a host-only shape helper."};

RuntimeError diag_error(Row row, std::string message) {
    return kErrors.message(std::move(message), kRows[row].identifier);
}
RuntimeError invalid(std::string message) {
    return diag_error(kInvalidInput, std::move(message));
}

template <class T>
qv::Result<T, RuntimeError> built(Built<T> b) {
    if (!b) return qv::fail(invalid("diag: " + b.error()));
    return std::move(b).value();
}

enum class OutputClass { Default, Logical, Double, Like };

struct DiagOptions {
    std::optional<std::pair<uint64_t, uint64_t>> size;
    OutputClass output = OutputClass::Default;
    Value prototype;
    int64_t offset = 0;
    bool vector = false;
};

qv::Result<int64_t, RuntimeError> offset_from_number(double x) {
    if (!std::isfinite(x)) return qv::fail(diag_error(kInvalidOffset, "diag: diagonal offset must be finite"));
    const double r = std::round(x);
    if (std::fabs(r - x) > 2.220446049250313e-16)
        return qv::fail(diag_error(kInvalidOffset, "diag: diagonal offset must be an integer"));
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

// The offset of a host scalar; nothing for values that are not one.
std::optional<qv::Result<int64_t, RuntimeError>> parse_diag_offset(const Value& v) {
    if (const auto* i = v.get_if<IntValue>()) return qv::Result<int64_t, RuntimeError>(i->to_i64());
    if (const bool* b = v.get_if<bool>()) return qv::Result<int64_t, RuntimeError>(int64_t{*b});
    if (const auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1)
        return qv::Result<int64_t, RuntimeError>(int64_t{l->data[0] != 0});
    if (const double* x = v.get_if<double>()) return offset_from_number(*x);
    if (const auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return offset_from_number(t->data[0]);
    return std::nullopt;
}

qv::Result<DiagOptions, RuntimeError> parse_options(std::span<const Value> args) {
    DiagOptions o;
    std::optional<OutputClass> word;
    bool have_offset = false, have_prototype = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const Value& v = args[i];
        if (auto text = common::keyword_from_value(v)) {
            if (*text == "like") {
                if (word) return qv::fail(invalid("diag: cannot combine 'like' with class overrides"));
                if (have_prototype) return qv::fail(invalid("diag: duplicate 'like' option"));
                if (i + 1 >= args.size()) return qv::fail(invalid("diag: expected prototype after 'like'"));
                o.prototype = args[++i];
                have_prototype = true;
            } else if (*text == "vector") {
                if (o.vector) return qv::fail(invalid("diag: duplicate 'vector' option"));
                o.vector = true;
            } else if (*text == "double" || *text == "logical") {
                if (have_prototype) return qv::fail(invalid("diag: cannot combine 'like' with '" + *text + "'"));
                word = *text == "double" ? OutputClass::Double : OutputClass::Logical;
            } else {
                return qv::fail(invalid("diag: unrecognised option '" + *text + "'"));
            }
            continue;
        }
        if (!have_offset) {
            const Value host = QV_TRY(gather_if_needed(v));
            if (auto k = parse_diag_offset(host)) {
                o.offset = QV_TRY(std::move(*k));
                have_offset = true;
                continue;
            }
        }
        if (o.size) return qv::fail(invalid("diag: unrecognised argument " + v.fmt_debug()));
        auto dims = common::tensor::dimensions_from_value(v);
        if (!dims) return qv::fail(invalid("diag: " + dims.error()));
        if (!*dims) return qv::fail(invalid("diag: unrecognised argument " + v.fmt_debug()));
        const Shape& d = **dims;
        if (d.size() == 1) {
            o.size = {d[0], d[0]};
        } else if (d.size() == 2) {
            o.size = {d[0], d[1]};
        } else {
            return qv::fail(invalid("diag: size vector must contain one or two elements"));
        }
    }
    o.output = have_prototype ? OutputClass::Like : word.value_or(OutputClass::Default);
    return o;
}

// ----- Building in the input's own kind

// One of the four array kinds as positions: element (r, c) of an R-by-C array.
template <class T>
struct Grid {
    std::span<const T> data;
    uint64_t rows, cols;
    bool row_major;
    uint64_t at(uint64_t r, uint64_t c) const { return row_major ? r * cols + c : r + c * rows; }
};

template <class T>
struct BuiltGrid {
    std::vector<T> data;
    uint64_t rows, cols;
};

template <class T>
qv::Result<BuiltGrid<T>, RuntimeError> build_grid(const Grid<T>& g, const DiagOptions& o, T fill) {
    const uint64_t numel = g.data.size();
    const bool is_vector = g.rows == 1 || g.cols == 1;
    // An empty vector (0-by-1, 1-by-0) has length 0, not max(R, C) = 1.
    const uint64_t n = is_vector ? (numel == 0 ? 0 : std::max(g.rows, g.cols)) : 0;
    if (o.vector) {
        if (!is_vector) return qv::fail(invalid("diag: 'vector' requires a vector input"));
        if (o.size || o.offset != 0)
            return qv::fail(invalid("diag: 'vector' cannot be combined with offsets or size overrides"));
        std::vector<T> out(g.data.begin(), g.data.begin() + std::min(numel, n));
        return BuiltGrid<T>{std::move(out), n, 1};
    }
    const uint64_t magnitude =
        o.offset < 0 ? uint64_t(0) - static_cast<uint64_t>(o.offset) : static_cast<uint64_t>(o.offset);
    const uint64_t r0 = o.offset < 0 ? magnitude : 0, c0 = o.offset > 0 ? magnitude : 0;
    if (is_vector) {
        uint64_t rows = 0, cols = 0, total = 0;
        if (o.size) {
            std::tie(rows, cols) = *o.size;
        } else if (__builtin_add_overflow(n, magnitude, &rows)) {
            return qv::fail(invalid("diag: result dimensions exceed supported limits"));
        } else {
            cols = rows;
        }
        if (__builtin_mul_overflow(rows, cols, &total))
            return qv::fail(invalid("diag: result dimensions exceed supported limits"));
        std::vector<T> out(total, fill);
        const Grid<T> dst{{}, rows, cols, g.row_major};
        if (r0 < rows && c0 < cols) {
            const uint64_t count = std::min({n, numel, rows - r0, cols - c0});
            for (uint64_t i = 0; i < count; ++i) out[dst.at(r0 + i, c0 + i)] = g.data[i];
        }
        return BuiltGrid<T>{std::move(out), rows, cols};
    }
    if (o.size) return qv::fail(invalid("diag: size overrides require vector inputs"));
    std::vector<T> out;
    if (r0 < g.rows && c0 < g.cols) {
        const uint64_t count = std::min(g.rows - r0, g.cols - c0);
        out.reserve(count);
        for (uint64_t i = 0; i < count; ++i) out.push_back(g.data[g.at(r0 + i, c0 + i)]);
    }
    const uint64_t count = out.size();
    return BuiltGrid<T>{std::move(out), count, 1};
}

qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> diag_input_dims(const Shape& s) {
    for (size_t d = 2; d < s.size(); ++d) {
        if (s[d] != 1) return qv::fail(invalid("diag: only vectors and matrices are supported"));
    }
    return std::pair<uint64_t, uint64_t>{s.empty() ? 1 : s[0], s.size() < 2 ? 1 : s[1]};
}

template <class Record, class T, class Make>
BuiltinResult build_column_major(const Record& rec, const DiagOptions& o, Make make) {
    const auto [rows, cols] = QV_TRY(diag_input_dims(rec.shape));
    BuiltGrid<T> b = QV_TRY(build_grid<T>({{rec.data.data(), rec.data.size()}, rows, cols, false}, o, T{}));
    return Value(QV_TRY(built(make(std::move(b.data), Shape{b.rows, b.cols}))));
}

BuiltinResult build_in_kind(const Value& a, const DiagOptions& o) {
    switch (a.kind()) {
        case Value::Kind::Tensor:
            return build_column_major<Tensor, double>(a.as<Tensor>(), o, marvex_builtins::make_tensor);
        case Value::Kind::LogicalArray:
            return build_column_major<LogicalArray, uint8_t>(a.as<LogicalArray>(), o,
                                                             marvex_builtins::make_logical_array);
        case Value::Kind::ComplexTensor:
            return build_column_major<ComplexTensor, std::complex<double>>(a.as<ComplexTensor>(), o,
                                                                           marvex_builtins::make_complex_tensor);
        default: {
            const CharArray& c = a.as<CharArray>();
            BuiltGrid<char32_t> b =
                QV_TRY(build_grid<char32_t>({{c.data.data(), c.data.size()}, c.rows, c.cols, true}, o, U' '));
            return Value(QV_TRY(built(marvex_builtins::make_char_array(std::move(b.data), b.rows, b.cols))));
        }
    }
}

// ----- Output classes

// The built array's elements in column-major order through `f`, with its rows and columns.
template <class T, class F>
std::pair<std::vector<T>, Shape> converted(const Value& v, F f) {
    std::vector<T> out;
    if (const auto* c = v.get_if<CharArray>()) {
        out.resize(c->data.size());
        for (uint64_t r = 0; r < c->rows; ++r) {
            for (uint64_t j = 0; j < c->cols; ++j) out[r + j * c->rows] = f(c->data[r * c->cols + j]);
        }
        return {std::move(out), Shape{c->rows, c->cols}};
    }
    const auto each = [&](const auto& rec) {
        out.reserve(rec.data.size());
        for (const auto& x : rec.data) out.push_back(f(x));
        return std::pair{std::move(out), rec.shape};
    };
    if (const auto* t = v.get_if<Tensor>()) return each(*t);
    if (const auto* l = v.get_if<LogicalArray>()) return each(*l);
    return each(v.as<ComplexTensor>());
}

struct Nonzero {
    uint8_t operator()(double x) const { return x != 0; }
    uint8_t operator()(uint8_t x) const { return x != 0; }
    uint8_t operator()(char32_t x) const { return x != 0; }
    uint8_t operator()(std::complex<double> x) const { return x.real() != 0 || x.imag() != 0; }
};
struct Real {
    double operator()(double x) const { return x; }
    double operator()(uint8_t x) const { return x; }
    double operator()(char32_t x) const { return static_cast<double>(x); }
    double operator()(std::complex<double> x) const { return x.real(); }
};

qv::Result<LogicalArray, RuntimeError> diag_output_logical(const Value& v) {
    auto [data, shape] = converted<uint8_t>(v, Nonzero{});
    return built(marvex_builtins::make_logical_array(std::move(data), std::move(shape)));
}
qv::Result<Tensor, RuntimeError> diag_output_double(const Value& v) {
    if (v.is<Tensor>()) return v.as<Tensor>();
    if (v.is<ComplexTensor>()) return qv::fail(invalid("diag: cannot convert complex output to 'double'"));
    auto [data, shape] = converted<double>(v, Real{});
    return built(marvex_builtins::make_tensor(std::move(data), std::move(shape)));
}
qv::Result<ComplexTensor, RuntimeError> diag_output_complex(const Value& v) {
    if (v.is<ComplexTensor>()) return v.as<ComplexTensor>();
    auto [data, shape] =
        converted<std::complex<double>>(v, [](auto x) { return std::complex<double>(Real{}(x), 0.0); });
    return built(marvex_builtins::make_complex_tensor(std::move(data), std::move(shape)));
}

qv::Result<Tensor, RuntimeError> diag_output_numeric_class(Tensor t, NumericDType dtype) {
    if (t.dtype == dtype) return t;
    std::vector<double> data = std::move(t.data).take();
    const auto clamp_round = [](double x, double hi) { return std::isnan(x) ? x : std::clamp(std::round(x), 0.0, hi); };
    for (double& x : data) {
        if (dtype == NumericDType::F32) x = static_cast<double>(static_cast<float>(x));
        if (dtype == NumericDType::U8) x = clamp_round(x, 255.0);
        if (dtype == NumericDType::U16) x = clamp_round(x, 65535.0);
    }
    return built(marvex_builtins::make_tensor_with_dtype(std::move(data), std::move(t.shape), dtype));
}

BuiltinResult device_output(const Value& b, const GpuTensorHandle& p) {
    marvex_builtins::AccelProvider* provider = marvex_builtins::accel_provider_for_device(p.device_id);
    if (!provider) provider = marvex_builtins::current_accel_provider();
    if (!provider) return qv::fail(invalid("diag: no acceleration provider registered for 'like' gpuArray prototype"));
    const bool logical = marvex_builtins::handle_is_logical(p);
    if (!logical && b.is<ComplexTensor>())
        return qv::fail(invalid("diag: complex outputs are not supported for gpuArray 'like' prototypes"));
    const marvex_builtins::ProviderPrecision precision =
        marvex_builtins::handle_precision(p).value_or(provider->precision());
    Tensor host =
        logical ? Tensor::from_logical(QV_TRY(diag_output_logical(b)))
                : QV_TRY(diag_output_numeric_class(
                      QV_TRY(diag_output_double(b)),
                      precision == marvex_builtins::ProviderPrecision::F32 ? NumericDType::F32 : NumericDType::F64));
    auto up = provider->upload({{host.data.data(), host.data.size()}, host.shape});
    if (!up) return qv::fail(invalid("diag: " + up.error().message));
    marvex_builtins::set_handle_precision(*up, precision);
    marvex_builtins::set_handle_logical(*up, logical);
    return Value(std::move(up).value());
}

BuiltinResult diag_output(Value b, const DiagOptions& o) {
    switch (o.output) {
        case OutputClass::Default: return b;
        case OutputClass::Logical: return Value(QV_TRY(diag_output_logical(b)));
        case OutputClass::Double: return Value(QV_TRY(diag_output_double(b)));
        case OutputClass::Like: break;
    }
    if (const auto* h = o.prototype.get_if<GpuTensorHandle>()) return device_output(b, *h);
    const Value p = QV_TRY(gather_if_needed(o.prototype));
    switch (p.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return Value(QV_TRY(diag_output_double(b)));
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return Value(QV_TRY(diag_output_logical(b)));
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return Value(QV_TRY(diag_output_complex(b)));
        case Value::Kind::Tensor:
            return Value(QV_TRY(diag_output_numeric_class(QV_TRY(diag_output_double(b)), p.as<Tensor>().dtype)));
        default:
            return qv::fail(invalid("diag: unsupported 'like' prototype " + p.fmt_debug() +
                                    "; expected numeric, logical, complex, or gpuArray"));
    }
}

BuiltinResult diag_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const DiagOptions o = QV_TRY(parse_options(std::span<const Value>(args).subspan(1)));
    Value a = QV_TRY(gather_if_needed(args[0]));
    switch (a.kind()) {
        case Value::Kind::Int:
            a = Value(make_tensor({static_cast<double>(a.as<IntValue>().to_i64())}, {1, 1}).value());
            break;
        case Value::Kind::Num: a = Value(make_tensor({a.as<double>()}, {1, 1}).value()); break;
        case Value::Kind::Bool: a = Value(marvex_builtins::make_logical_array({a.as<bool>()}, {1, 1}).value()); break;
        case Value::Kind::Complex:
            a = Value(marvex_builtins::make_complex_tensor({a.as<std::complex<double>>()}, {1, 1}).value());
            break;
        case Value::Kind::Tensor:
        case Value::Kind::LogicalArray:
        case Value::Kind::ComplexTensor:
        case Value::Kind::CharArray: break;
        default: return qv::fail(invalid("diag: unsupported input " + a.fmt_debug()));
    }
    return diag_output(QV_TRY(build_in_kind(a, o)), o);
}

// ----- Type resolver

using marvex_builtins::ArgToken;
using marvex_builtins::Dim;
using marvex_builtins::Dims;

std::optional<std::pair<uint64_t, uint64_t>> size_token(const ArgToken& t) {
    const auto* list = t.as_list();
    if (!list || list->empty() || list->size() > 2) return std::nullopt;
    std::vector<uint64_t> v;
    for (const ArgToken& x : *list) {
        const double* d = x.as_number();
        if (!d || !std::isfinite(*d)) return std::nullopt;
        const double r = std::round(*d);
        if (r < 0 || std::fabs(r - *d) > 1e-9) return std::nullopt;
        v.push_back(r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(r));
    }
    return std::pair{v[0], v.back()};
}

std::optional<int64_t> offset_token(const ArgToken& t) {
    if (const bool* b = t.as_bool()) return int64_t{*b};
    const double* d = t.as_number();
    if (!d) return std::nullopt;
    auto k = offset_from_number(*d);
    if (!k) return std::nullopt;
    return *k;
}

Type diag_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    const Type& a = args[0];
    Dim length;
    if (a.kind() == Type::Kind::Int || a.kind() == Type::Kind::Num || a.kind() == Type::Kind::Bool) {
        length = 1;
    } else if (const auto shape = a.kind() == Type::Kind::Tensor    ? a.get_if<Type::Tensor>()->shape
                                  : a.kind() == Type::Kind::Logical ? a.get_if<Type::Logical>()->shape
                                                                    : marvex_builtins::SymbolicShape();
               shape && !shape->empty()) {
        const Dims& s = *shape;
        if (s.size() == 1) {
            length = s[0];
        } else if (s[0] && s[1]) {
            if (*s[0] == 1)
                length = s[1];
            else if (*s[1] == 1)
                length = s[0];
        }
    }
    const auto token = [&](size_t pos) -> const ArgToken* {
        return pos - 1 < ctx.tokens.size() ? &ctx.tokens[pos - 1] : nullptr;
    };
    const auto text_at = [&](size_t pos) {
        const ArgToken* t = token(pos);
        return t && t->as_text() ? std::optional<std::string>(ascii_lower(*t->as_text())) : std::nullopt;
    };
    const bool vector = text_at(2) == "vector" || text_at(3) == "vector";
    std::optional<std::pair<uint64_t, uint64_t>> size;
    for (size_t pos : {2, 3}) {
        if (!size && token(pos)) size = size_token(*token(pos));
    }
    int64_t k = 0;
    for (size_t pos : {3, 2}) {
        if (token(pos)) {
            if (auto o = offset_token(*token(pos))) k = *o;
        }
    }
    bool logical = a.kind() == Type::Kind::Bool || a.kind() == Type::Kind::Logical;
    for (const ArgToken& t : ctx.tokens) {
        if (!t.as_text()) continue;
        const std::string w = ascii_lower(*t.as_text());
        if (w == "double") logical = false;
        if (w == "logical") logical = true;
    }
    marvex_builtins::SymbolicShape shape;
    if (vector) {
        if (length) shape = Dims{length, uint64_t{1}};
    } else if (size) {
        shape = Dims{size->first, size->second};
    } else if (length) {
        const uint64_t magnitude = k < 0 ? uint64_t(0) - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
        uint64_t n = 0;
        if (!__builtin_add_overflow(*length, magnitude, &n)) shape = Dims{n, n};
    }
    if (logical) return Type::Logical{shape};
    return Type::Tensor{shape};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create diagonal matrices or extract diagonals.",
    .category = "array/shape",
    .keywords = "diag,diagonal,matrix",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = diag_type,
    .implementation = diag_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::diag
