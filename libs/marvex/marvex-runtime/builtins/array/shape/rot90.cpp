// rot90: quarter turns in the plane of the first two dimensions, every page on its own.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/matrix_ops.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::rot90 {

namespace {

constexpr std::string_view kName = "rot90";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input matrix or N-D array.", .kind = ParamKind::Any}};
constexpr ParamDoc kAK[] = {
    {.name = "A", .description = "Input matrix or N-D array.", .kind = ParamKind::Any},
    {.name = "k_or_direction",
     .description = "Rotation count K or direction string ('clockwise'/'counterclockwise').",
     .kind = ParamKind::Any},
};
constexpr ParamDoc kOut[] = {{.name = "B",
                              .description = "Array rotated by multiples of 90 degrees around dimensions 1 and 2.",
                              .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {
    {.form = "B = rot90(A)", .inputs = kA, .outputs = kOut},
    {.form = "B = rot90(A, k_or_direction)", .inputs = kAK, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.ROT90.TOO_MANY_INPUTS", "More than one optional rotation argument is provided.",
     "rot90: too many input arguments", "Marvex:rot90:TooManyInputs"},
    {"MX.ROT90.INVALID_ROTATION", "Rotation count/direction argument is invalid.", "rot90: invalid rotation argument",
     "Marvex:rot90:InvalidRotation"},
    {"MX.ROT90.UNSUPPORTED_INPUT", "Input value type is unsupported.", "rot90: unsupported input type",
     "Marvex:rot90:UnsupportedInput"},
    {"MX.ROT90.INTERNAL", "Internal rotation or provider fallback path fails.", "rot90: internal operation failed",
     "Marvex:rot90:Internal"},
};
enum Row { kTooMany, kInvalidRotation, kUnsupported, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "permute"}, {.name = "flip"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "rot90"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Preferred implementation composes provider permute + flip hooks; providers may offer a dedicated rot90 "
        "fast path.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Rotations only reorder data; fusion planner treats rot90 as a residency-preserving boundary.",
};

RuntimeError rot_error(Row row, std::string text) {
    return kErrors.message(std::move(text), kRows[row].identifier);
}

qv::Result<int64_t, RuntimeError> checked_count(double x) {
    if (!std::isfinite(x)) return qv::fail(rot_error(kInvalidRotation, "rot90: K must be finite"));
    const double r = std::round(x);
    if (std::fabs(r - x) > 2.220446049250313e-16)
        return qv::fail(rot_error(kInvalidRotation, "rot90: K must be an integer"));
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

qv::Result<int64_t, RuntimeError> rotation_count(const Value& k) {
    if (auto text = common::value_as_text(k)) {
        const std::string word = ascii_lower(trim_unicode_space(*text));
        if (word == "cw" || word == "clockwise") return int64_t{-1};
        if (word == "ccw" || word == "acw" || word == "anticlockwise" || word == "counterclockwise") return int64_t{1};
        return qv::fail(rot_error(kInvalidRotation, "rot90: unknown rotation direction '" + word + "'"));
    }
    switch (k.kind()) {
        case Value::Kind::Int: return k.as<IntValue>().to_i64();
        case Value::Kind::Num: return checked_count(k.as<double>());
        case Value::Kind::Bool: return int64_t{k.as<bool>() ? 1 : 0};
        case Value::Kind::Tensor:
            if (k.as<Tensor>().data.size() == 1) return checked_count(k.as<Tensor>().data[0]);
            return qv::fail(rot_error(kInvalidRotation, "rot90: K must be a scalar integer"));
        case Value::Kind::LogicalArray:
            if (k.as<LogicalArray>().data.size() == 1) return int64_t{k.as<LogicalArray>().data[0] != 0 ? 1 : 0};
            return qv::fail(rot_error(kInvalidRotation, "rot90: K must be a scalar integer"));
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(rot_error(kInvalidRotation, "rot90: K must be an integer"));
        case Value::Kind::StringArray:
            return qv::fail(rot_error(kInvalidRotation, "rot90: rotation direction must be a scalar string"));
        case Value::Kind::CharArray:
            return qv::fail(rot_error(kInvalidRotation, "rot90: unknown rotation direction string"));
        case Value::Kind::GpuTensor:
            return qv::fail(rot_error(
                kInvalidRotation, "rot90: rotation count must be specified on the host (numeric or direction string)"));
        default:
            return qv::fail(rot_error(kInvalidRotation, "rot90: rotation count must be numeric or a direction string"));
    }
}

// Every page turned by u quarter turns; pages of R-by-C become C-by-R for odd u. Odd turns walk
// 64-by-64 tiles so that both the strided reads and the writes stay in cache.
template <class T>
std::vector<T> rotated(std::span<const T> in, uint64_t R, uint64_t C, uint64_t pages, unsigned u) {
    std::vector<T> out = marvex_builtins::sized_buffer<T>(in.size());
    const uint64_t page = R * C;
    constexpr uint64_t kTile = 64;
    for (uint64_t p = 0; p < pages; ++p) {
        const T* src = in.data() + p * page;
        T* dst = out.data() + p * page;
        if (u == 2) {
            std::reverse_copy(src, src + page, dst);
            continue;
        }
        for (uint64_t c0 = 0; c0 < C; c0 += kTile) {
            const uint64_t c1 = std::min(C, c0 + kTile);
            for (uint64_t r0 = 0; r0 < R; r0 += kTile) {
                const uint64_t r1 = std::min(R, r0 + kTile);
                for (uint64_t r = r0; r < r1; ++r) {
                    // u = 1: (r, c) goes to (C-1-c, r); u = 3: to (c, R-1-r). Output pages are C rows high.
                    if (u == 1) {
                        T* col = dst + r * C + (C - 1);
                        for (uint64_t c = c0; c < c1; ++c) *(col - c) = src[r + c * R];
                    } else {
                        T* col = dst + (R - 1 - r) * C;
                        for (uint64_t c = c0; c < c1; ++c) col[c] = src[r + c * R];
                    }
                }
            }
        }
    }
    return out;
}

// The normalised shape of an N-D record, its first two extents exchanged for odd turns, and its
// turned elements; turn 0 hands the record back untouched.
template <class Record, class T, class Build>
qv::Result<Record, RuntimeError> rotate_record(Record rec, unsigned u, Build build) {
    if (u == 0) return rec;
    Shape shape = rec.shape;
    if (shape.empty()) shape = {1, 1};
    if (shape.size() == 1) shape.push_back(1);
    const auto count = marvex_builtins::checked_element_count(shape);
    if (!count || *count != rec.data.size())
        return qv::fail(rot_error(kInternal, "rot90: data length does not match shape product"));
    const uint64_t R = shape[0], C = shape[1];
    uint64_t pages = 1;
    for (size_t d = 2; d < shape.size(); ++d) pages *= shape[d];
    std::vector<T> data = rotated<T>({rec.data.data(), rec.data.size()}, R, C, pages, u);
    if (u % 2) std::swap(shape[0], shape[1]);
    auto built = build(std::move(data), std::move(shape));
    if (!built) return qv::fail(rot_error(kInternal, "rot90: " + built.error()));
    return std::move(built).value();
}

qv::Result<Tensor, RuntimeError> rotate_tensor(Tensor t, unsigned u) {
    return rotate_record<Tensor, double>(std::move(t), u, marvex_builtins::make_tensor);
}

qv::Result<CharArray, RuntimeError> rotate_chars(CharArray c, unsigned u) {
    if (u == 0) return c;
    const uint64_t R = c.rows, C = c.cols;
    const uint64_t out_cols = u % 2 ? R : C;
    std::vector<char32_t> out(c.data.size(), U'\0');
    for (uint64_t r = 0; r < R; ++r) {
        for (uint64_t col = 0; col < C; ++col) {
            uint64_t i = r, j = col;
            if (u == 1) i = C - 1 - col, j = r;
            if (u == 2) i = R - 1 - r, j = C - 1 - col;
            if (u == 3) i = col, j = R - 1 - r;
            out[i * out_cols + j] = c.data[r * C + col];
        }
    }
    auto built = marvex_builtins::make_char_array(std::move(out), u % 2 ? C : R, out_cols);
    if (!built) return qv::fail(rot_error(kInternal, "rot90: " + built.error()));
    return std::move(built).value();
}

BuiltinResult device_rotation(const GpuTensorHandle& h, unsigned u) {
    if (u == 0) return Value(h);
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    if (provider && h.shape.size() >= 2) {
        if (u == 2) {
            const size_t axes[] = {0, 1};
            if (auto r = provider->flip(h, axes)) return Value(std::move(r).value());
        } else {
            std::vector<size_t> order(h.shape.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::swap(order[0], order[1]);
            if (auto t = provider->permute(h, order)) {
                const size_t axis[] = {u == 1 ? size_t{0} : size_t{1}};
                auto r = provider->flip(*t, axis);
                (void)provider->free(*t);
                if (r) return Value(std::move(r).value());
            }
        }
    }
    Tensor host = QV_TRY(rotate_tensor(QV_TRY(common::gather_to_host(h)), u));
    provider = marvex_builtins::current_accel_provider();
    if (!provider) return common::tensor::tensor_result_into_value(std::move(host));
    auto up = provider->upload({{host.data.data(), host.data.size()}, host.shape});
    if (!up) return qv::fail(rot_error(kInternal, "rot90: " + up.error().message));
    return Value(std::move(up).value());
}

BuiltinResult rot90_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooMany));
    const int64_t k = args.size() == 2 ? QV_TRY(rotation_count(args[1])) : 1;
    const auto u = static_cast<unsigned>(static_cast<uint64_t>(k) & 3);
    Value& a = args[0];
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            auto t = common::tensor::value_into_tensor(kName, std::move(a));
            if (!t) return qv::fail(rot_error(kInternal, t.error()));
            return common::tensor::tensor_result_into_value(rotate_tensor(std::move(t).value(), u));
        }
        case Value::Kind::Tensor:
            return common::tensor::tensor_result_into_value(rotate_tensor(std::move(a.as<Tensor>()), u));
        case Value::Kind::Complex: return std::move(a);
        case Value::Kind::ComplexTensor:
            return Value(QV_TRY((rotate_record<ComplexTensor, std::complex<double>>(
                std::move(a.as<ComplexTensor>()), u, marvex_builtins::make_complex_tensor))));
        case Value::Kind::LogicalArray:
            return Value(QV_TRY((rotate_record<LogicalArray, uint8_t>(std::move(a.as<LogicalArray>()), u,
                                                                      marvex_builtins::make_logical_array))));
        case Value::Kind::StringArray:
            return Value(QV_TRY((rotate_record<StringArray, std::string>(std::move(a.as<StringArray>()), u,
                                                                         marvex_builtins::make_string_array))));
        case Value::Kind::CharArray: return Value(QV_TRY(rotate_chars(std::move(a.as<CharArray>()), u)));
        case Value::Kind::String: return std::move(a);
        case Value::Kind::GpuTensor: return device_rotation(a.as<GpuTensorHandle>(), u);
        case Value::Kind::Cell: return qv::fail(rot_error(kUnsupported, "rot90: cell arrays are not yet supported"));
        default: return qv::fail(kErrors.row(kUnsupported));
    }
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Rotate matrices and N-D arrays in 90-degree increments.",
    .category = "array/shape",
    .keywords = "rot90,rotate,90 degrees,matrix,gpu,clockwise,counterclockwise",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = matrix_op_result_type,
    .implementation = rot90_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::rot90
