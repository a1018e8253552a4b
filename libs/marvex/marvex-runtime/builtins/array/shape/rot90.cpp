// rot90: quarter turns in the plane of the first two dimensions, every page on its own.
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/matrix_ops.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/rot90.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::rot90 {

namespace {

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
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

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

// The provider's flips and permutations, else the host turn uploaded again.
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

BuiltinResult rot90_builtin(BuiltinArgs args) {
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
            return common::tensor::tensor_result_into_value(rotate_tensor(a.take<Tensor>(), u));
        case Value::Kind::Complex: return std::move(a);
        case Value::Kind::ComplexTensor: return Value(QV_TRY(rotate_complex(a.take<ComplexTensor>(), u)));
        case Value::Kind::LogicalArray: return Value(QV_TRY(rotate_logical(std::move(a.as<LogicalArray>()), u)));
        case Value::Kind::StringArray: return Value(QV_TRY(rotate_strings(a.take<StringArray>(), u)));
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
