// polyval: a polynomial evaluated at every point of an array, optionally centred and scaled by mu,
// with the prediction half-widths delta from polyfit's S. Real coefficients at real points are
// evaluated in real arithmetic from the leading coefficient; anything complex in complex arithmetic.
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_device.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_kernels.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/polyval_stats.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::poly::polyval {

namespace {

constexpr std::string_view kName = "polyval";

constexpr ParamDoc kP{.name = "p", .description = "Polynomial coefficient vector."};
constexpr ParamDoc kX{.name = "x", .description = "Evaluation points."};
constexpr ParamDoc kS{.name = "S", .description = "Optional polyfit statistics structure.", .optional = true};
constexpr ParamDoc kSOrEmpty{
    .name = "S", .description = "Optional polyfit statistics structure (or []).", .optional = true};
constexpr ParamDoc kMu{
    .name = "mu", .description = "Optional centering/scaling vector [mean, std].", .optional = true};
constexpr ParamDoc kY{.name = "y", .description = "Evaluated polynomial values at x."};
constexpr ParamDoc kDelta{.name = "delta", .description = "Prediction interval values when S is supplied."};
constexpr ParamDoc kIn2[] = {kP, kX};
constexpr ParamDoc kIn3[] = {kP, kX, kS};
constexpr ParamDoc kIn4[] = {kP, kX, kSOrEmpty, kMu};
constexpr ParamDoc kOut1[] = {kY};
constexpr ParamDoc kOut2[] = {kY, kDelta};
constexpr SignatureForm kForms[] = {
    {.form = "y = polyval(p, x)", .inputs = kIn2, .outputs = kOut1},
    {.form = "y = polyval(p, x, S)", .inputs = kIn3, .outputs = kOut1},
    {.form = "y = polyval(p, x, S, mu)", .inputs = kIn4, .outputs = kOut1},
    {.form = "[y, delta] = polyval(p, x)", .inputs = kIn2, .outputs = kOut2},
    {.form = "[y, delta] = polyval(p, x, S)", .inputs = kIn3, .outputs = kOut2},
    {.form = "[y, delta] = polyval(p, x, S, mu)", .inputs = kIn4, .outputs = kOut2},
};
// Used as indices into kRows when an error picks its identifier, so the order of both must match.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.POLYVAL.INVALID_ARGUMENT", "Option arguments (S/mu/output arity) are malformed or unsupported.",
     "polyval: invalid argument", "Marvex:polyval:InvalidArgument"},
    {"MX.POLYVAL.INVALID_INPUT",
     "Polynomial coefficients or evaluation points cannot be interpreted as numeric inputs.",
     "polyval: invalid input", "Marvex:polyval:InvalidInput"},
    {"MX.POLYVAL.INTERNAL", "Runtime fails while building output tensors, deltas, or provider fallbacks.",
     "polyval: internal runtime failure", "Marvex:polyval:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "polyval"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "polyval"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses provider-level Horner kernels for real coefficients/inputs; falls back to host evaluation (with "
             "upload) for complex or prediction-interval paths.",
    .marks = {0, 0, 0, 1, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a fusion sink; real-valued workloads stay on device, while complex/delta paths gather to the "
             "host.",
    .marks = {true, true},
};

template <class T>
using Step = qv::Result<T, RuntimeError>;

RuntimeError input_error(std::string text) { return kErrors.message(std::move(text), kRows[kInvalidInput].identifier); }
// A plain failure takes polyval's name and the input identifier; a gather's passes unchanged.
RuntimeError relabel(const RuntimeError& e) { return e.identifier ? e : input_error(e.message); }

// read_numbers fills just one of the two lists: reals for a Tensor, values for the other kinds.
// complete must run before code that relies on either list. The shape is that of the source and
// later becomes the shape of the result.
struct Numbers {
    std::vector<Complex> values;
    std::vector<double> reals;  // filled when real
    Shape shape;
    bool real = true;
    bool on_device = false;
};

// The negated comparison makes a NaN imaginary part count as complex; an empty list counts as
// real.
bool all_small_imaginary(std::span<const Complex> v) {
    for (const Complex& c : v)
        if (!(std::abs(c.imag()) <= 1e-12)) return false;
    return true;
}

// Coefficients (`points` false) or points as complex values with their realness.
Step<Numbers> read_numbers(const Value& v, bool points) {
    Numbers out;
    out.shape = {1, 1};
    // Scalars share this path and keep the 1 x 1 shape set above.
    const auto one = [&](Complex c, bool real) {
        out.values = {c};
        out.real = real;
        return out;
    };
    switch (v.kind()) {
        case Value::Kind::Int: return one(Complex(static_cast<double>(v.as<IntValue>().to_i64()), 0.0), true);
        case Value::Kind::Num: return one(Complex(v.as<double>(), 0.0), true);
        case Value::Kind::Bool: return one(Complex(v.as<bool>() ? 1.0 : 0.0, 0.0), true);
        case Value::Kind::Complex: {
            const Complex c = v.as<Complex>();
            // An imaginary part of at most 1e-12 is treated as rounding noise. The value keeps it,
            // but the real list made by complete drops it.
            return one(c, std::abs(c.imag()) <= 1e-12);
        }
        case Value::Kind::LogicalArray: {
            const auto& l = v.as<LogicalArray>();
            // Only coefficients must form a vector; evaluation points may have any shape, which
            // the result then repeats.
            if (!points && extents_above_one(l.shape) > 1)
                return qv::fail(input_error("polyval: inputs must be vectors or scalars"));
            for (uint8_t b : l.data) out.values.emplace_back(b ? 1.0 : 0.0, 0.0);
            out.shape = l.shape;
            return out;
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<Tensor>();
            if (!points && extents_above_one(t.shape) > 1)
                return qv::fail(input_error("polyval: coefficients must be a scalar, row vector, or column vector"));
            // The complex list stays empty here and is built from the reals by complete.
            out.reals = t.data.vec();
            out.shape = t.shape;
            return out;
        }
        case Value::Kind::ComplexTensor: {
            const auto& t = v.as<ComplexTensor>();
            if (!points && extents_above_one(t.shape) > 1)
                return qv::fail(input_error("polyval: coefficients must be a scalar, row vector, or column vector"));
            out.values = t.data.vec();
            out.shape = t.shape;
            out.real = all_small_imaginary(out.values);
            return out;
        }
        case Value::Kind::GpuTensor: {
            // The gathered host value goes through the same switch, so device data obeys the same
            // shape and realness rules. The flag is set afterwards, because the inner call reports
            // a host value, and it later decides whether real results are uploaded.
            Value host = QV_TRY(gather_value(v));
            Numbers n = QV_TRY(read_numbers(host, points));
            n.on_device = true;
            return n;
        }
        default:
            return qv::fail(input_error(
                (points ? "polyval: X must be numeric, got " : "polyval: coefficients must be numeric, got ") +
                v.fmt_debug()));
    }
}

// Both lists filled: the complex one always, the real one when real.
void complete(Numbers& n) {
    // The branches exclude each other, since a read fills one list at most. Complex data leaves
    // reals empty, so reals may be used only when real is true.
    if (!n.reals.empty() && n.values.empty()) {
        n.values.reserve(n.reals.size());
        for (double r : n.reals) n.values.emplace_back(r, 0.0);
    } else if (n.real && n.reals.empty()) {
        n.reals.reserve(n.values.size());
        for (const Complex& c : n.values) n.reals.push_back(c.real());
    }
}

// The defaults describe the identity mapping, (z - 0) / 1.
struct Mu {
    double mean = 0.0, scale = 1.0;
};

// Uses the first two elements as mean and scale and ignores further ones. Scalars are refused by
// the default case, as two values are needed.
Step<Mu> read_mu(const Value& v) {
    std::vector<Complex> e;
    switch (v.kind()) {
        case Value::Kind::GpuTensor: return read_mu(QV_TRY(gather_value(v)));
        case Value::Kind::LogicalArray:
            for (uint8_t b : v.as<LogicalArray>().data) e.emplace_back(b ? 1.0 : 0.0, 0.0);
            break;
        case Value::Kind::Tensor:
            for (double d : v.as<Tensor>().data) e.emplace_back(d, 0.0);
            break;
        case Value::Kind::ComplexTensor: e = v.as<ComplexTensor>().data.vec(); break;
        default: return qv::fail(input_error("polyval: mu must be a numeric vector with at least two values"));
    }
    // Must come before e[0] and e[1] are read below.
    if (e.size() < 2) return qv::fail(input_error("polyval: mu must contain at least two elements"));
    if (std::abs(e[0].imag()) > 1e-12 || std::abs(e[1].imag()) > 1e-12)
        return qv::fail(input_error("polyval: mu values must be real"));
    const Mu mu{e[0].real(), e[1].real()};
    // Finiteness is tested first because a NaN scale would slip through the comparison with 1e-12
    // that follows.
    if (!std::isfinite(mu.mean) || !std::isfinite(mu.scale)) return qv::fail(input_error("polyval: mu values must be finite"));
    if (std::abs(mu.scale) <= 1e-12) return qv::fail(input_error("polyval: mu(2) must be non-zero"));
    return mu;
}

// The upload is tried before the one-element case, so a single value computed from device input
// can stay on the device. When no upload is wanted or it yields nothing, one element becomes a
// plain number and other sizes become a host tensor.
BuiltinResult real_result(std::vector<double> v, const Shape& shape, bool upload) {
    if (upload) {
        if (auto g = upload_real(v, shape)) return *g;
    }
    if (v.size() == 1) return Value(v[0]);
    auto t = make_tensor(std::move(v), shape);
    if (!t) return qv::fail(input_error("polyval: failed to build tensor: " + t.error()));
    return Value(std::move(t).value());
}

// Has no upload flag: complex results are returned on the host even when the input was on the
// device.
BuiltinResult complex_result(std::vector<Complex> v, const Shape& shape) {
    if (v.size() == 1) return Value(v[0]);
    auto t = marvex_builtins::make_complex_tensor(std::move(v), shape);
    if (!t) return qv::fail(input_error("polyval: failed to build complex tensor: " + t.error()));
    return Value(std::move(t).value());
}

// Tells whether S is a placeholder such as [] or {}, which lets a caller pass mu without
// statistics. Kinds not listed, a structure among them, count as present.
bool is_empty_value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().data.empty();
        case Value::Kind::Tensor: return v.as<Tensor>().data.empty();
        case Value::Kind::Cell: return v.as<CellArray>().data.empty();
        default: return false;
    }
}

// delta is set only when a second output was requested.
struct Outputs {
    Value y;
    std::optional<Value> delta;
};

// Reads S, p, x and mu in that order, so the first malformed one decides the error. It then tries
// the device; failing that, it applies mu on the host, parses S, evaluates the polynomial and
// finally computes delta from the same mapped points.
Step<Outputs> evaluate_polyval(const Value& p, const Value& x, std::span<const Value> options, bool delta_wanted) {
    if (options.size() >= 3)
        return qv::fail(kErrors.message("polyval: too many input arguments", kRows[kInvalidArgument].identifier));
    std::optional<Value> s;
    if (!options.empty()) {
        // A device value is gathered before the emptiness test, which recognises host kinds only.
        Value host = options[0].is<GpuTensorHandle>() ? QV_TRY(gather_value(options[0])) : options[0];
        if (!is_empty_value(host)) s = std::move(host);
    }
    Numbers c = QV_TRY(read_numbers(p, false));
    Numbers z = QV_TRY(read_numbers(x, true));
    std::optional<Mu> mu;
    if (options.size() == 2) mu = QV_TRY(read_mu(options[1]));
    const bool on_device = c.on_device || z.on_device;
    // The device call, the mapping by mu and the evaluation below index these lists directly, so
    // both operands are completed first.
    complete(c);
    complete(z);
    const bool real = c.real && z.real;
    // The device handles only real, non-empty data without statistics. A supplied S forces the
    // host path even when delta is not requested, so that its contents are still checked.
    if (on_device && !delta_wanted && !s && real && !c.values.empty() && !z.values.empty()) {
        const auto pair = mu ? std::optional(std::pair(mu->mean, mu->scale)) : std::nullopt;
        // The device gets the unmapped points together with mu. This has to happen before the loop
        // below rewrites z, or the mapping would be applied twice.
        if (auto y = device_polyval(c.reals, z.reals, z.shape, pair)) return Outputs{std::move(*y), {}};
    }
    if (mu) {
        // Division by the real scale is written as complex division, with numerator and
        // denominator both multiplied by the scale. For mean 4, scale 2 and x = 10, a is 6, d is 4
        // and the mapped point is 2 * 6 / 4 = 3.
        const double d = mu->scale * mu->scale;
        for (size_t i = 0; i < z.values.size(); ++i) {
            const double a = z.values[i].real() - mu->mean;
            z.values[i] = Complex((z.values[i].imag() * 0.0 + mu->scale * a) / d, (mu->scale * z.values[i].imag() - a * 0.0) / d);
            // Both lists must stay in step: horner_real reads the reals, while prediction_deltas
            // reads the complex values.
            if (real) z.reals[i] = z.values[i].real();
        }
    }
    const uint64_t n = c.values.size();
    std::optional<Stats> stats;
    if (s) {
        // n lets read_stats insist that R fits this coefficient vector. Its failures are
        // relabelled so that they carry polyval's identifier.
        auto parsed = read_stats(*s, n);
        if (!parsed) return qv::fail(relabel(parsed.error()));
        stats = std::move(parsed).value();
    }
    // From here on a wanted delta implies that stats is set, which the dereference further down
    // relies on.
    if (delta_wanted && !stats)
        return qv::fail(kErrors.message("polyval: S input (structure returned by polyfit) is required for delta output",
                                        kRows[kInvalidArgument].identifier));
    const uint64_t m = z.values.size();
    // Without coefficients the polynomial is zero everywhere, so the result is zeros in the shape
    // of x; without points it is empty. Delta repeats the same value.
    if (m == 0 || n == 0) {
        Value zeros = QV_TRY(real_result(std::vector<double>(m, 0.0), z.shape, on_device));
        return Outputs{zeros, delta_wanted ? std::optional<Value>(zeros) : std::nullopt};
    }
    Outputs out;
    // One complex operand is enough to send both through complex arithmetic.
    if (real) {
        std::vector<double> y;
        common::unary::reserve_output(y, m);
        horner_real(c.reals, z.reals, y);
        out.y = QV_TRY(real_result(std::move(y), z.shape, on_device));
    } else {
        std::vector<Complex> y;
        common::unary::reserve_output(y, m);
        horner_complex(c.values, z.values, y);
        if (c.real && z.real && all_small_imaginary(y)) {
            std::vector<double> re;
            re.reserve(m);
            for (const Complex& v : y) re.push_back(v.real());
            out.y = QV_TRY(real_result(std::move(re), z.shape, on_device));
        } else {
            out.y = QV_TRY(complex_result(std::move(y), z.shape));
        }
    }
    if (delta_wanted) {
        auto deltas = prediction_deltas(*stats, z.values, n);
        if (!deltas) return qv::fail(relabel(deltas.error()));
        std::vector<double> d = std::move(deltas).value();
        // Deltas are real in either case, but they are uploaded only when R was real too; with a
        // complex R they stay on the host.
        out.delta = QV_TRY(real_result(std::move(d), z.shape, on_device && stats->r_real));
    }
    return out;
}

// The requested output count decides two things: whether delta is computed, and whether the caller
// gets a bare value or a list. No count means the bare value of y; a count of 1 gives a list built
// from y alone.
BuiltinResult polyval_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    const auto count = requested_output_count();
    const bool delta_wanted = count && *count >= 2;
    Outputs out = QV_TRY(evaluate_polyval(args[0], args[1], std::span<const Value>(args).subspan(2), delta_wanted));
    if (!count) return std::move(out.y);
    std::vector<Value> list{std::move(out.y)};
    if (out.delta) list.push_back(std::move(*out.delta));
    // The list may be shorter or longer than the count, for instance when three outputs are
    // requested and two exist; make_output_list settles that or fails, and its failure is reported
    // as internal.
    auto outputs = common::make_output_list(*count, std::move(list));
    if (!outputs) return qv::fail(kErrors.message(outputs.error(), kRows[kInternal].identifier));
    return std::move(outputs).value();
}

// The type follows the second argument, the points, because the result takes their shape; the
// coefficients have no influence.
Type polyval_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() < 2 || args[1].kind() == Type::Kind::Any) return Type::Union{{Type::Num{}, Type::Tensor{}}};
    switch (args[1].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Type::Num{};
        case Type::Kind::Logical:
        case Type::Kind::Tensor: {
            const auto dims = Type::shape_dims(args[1]);
            // Missing dims can mean two things: a shape is recorded but yields no dims, which is
            // typed as a number, or no shape is known, which stays a general tensor.
            if (!dims && (args[1].get_if<Type::Tensor>() ? args[1].get_if<Type::Tensor>()->shape.has_value()
                                                          : args[1].get_if<Type::Logical>()->shape.has_value()))
                return Type::Num{};
            return dims ? Type::from_dims(*dims) : Type(Type::Tensor{});
        }
        default: return Type::Tensor{};
    }
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Evaluate polynomials at specified points.",
    .category = "math/poly",
    .keywords = "polyval,polynomial,polyfit,delta,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = polyval_type,
    .implementation = polyval_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::poly::polyval
