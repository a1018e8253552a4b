// deconv: polynomial long division in complex arithmetic: the quotient and, when asked, the remainder.
#include <algorithm>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::signal::deconv {

namespace {

// Divides one coefficient vector by another with long division and returns the quotient and, on
// request, the remainder. Each argument is first turned into a flat list of complex numbers with
// an orientation, and device tensors are gathered to the host for this. The division works on
// these lists alone, and each result is then packed as a scalar, a real tensor or a complex
// tensor. The numerator's orientation shapes both outputs, and a device input on either side sends
// real results back to the device. Failures are built from one table of error rows.
constexpr std::string_view kName = "deconv";

constexpr ParamDoc kIn[] = {{.name = "numerator", .description = "Numerator coefficients."},
                            {.name = "denominator", .description = "Denominator coefficients."}};
constexpr ParamDoc kQ{.name = "Q", .description = "Quotient polynomial coefficients.", .kind = ParamKind::Array};
constexpr ParamDoc kOut1[] = {kQ};
constexpr ParamDoc kOut2[] = {
    kQ, {.name = "R", .description = "Remainder polynomial coefficients.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "Q = deconv(numerator, denominator)", .inputs = kIn, .outputs = kOut1},
    {.form = "[Q, R] = deconv(numerator, denominator)", .inputs = kIn, .outputs = kOut2},
};
constexpr ErrorRow kRows[] = {
    {"MX.DECONV.INVALID_INPUT", "Numerator/denominator input value is not supported for polynomial conversion.",
     "deconv: unsupported input type", "Marvex:deconv:InvalidInput"},
    {"MX.DECONV.VECTOR_REQUIRED", "Input is not scalar/row/column vector.",
     "deconv: inputs must be scalars, row vectors, or column vectors", "Marvex:deconv:VectorRequired"},
    {"MX.DECONV.DENOMINATOR_INVALID", "Denominator is empty, all zero, or numerically singular at leading term.",
     "deconv: denominator is invalid", "Marvex:deconv:DenominatorInvalid"},
    {"MX.DECONV.GATHER_FAILED", "GPU input cannot be gathered for host fallback normalization.",
     "deconv: failed to gather GPU input", "Marvex:deconv:GatherFailed"},
    {"MX.DECONV.BUILD_COMPLEX_OUTPUT", "Complex output tensor allocation fails.",
     "deconv: failed to build complex tensor", "Marvex:deconv:BuildComplexOutput"},
    {"MX.DECONV.BUILD_OUTPUT", "Real output tensor allocation fails.", "deconv: failed to build tensor",
     "Marvex:deconv:BuildOutput"},
};
// These values are used as indexes into kRows, so both must keep the same order; a row added to
// one needs its place in the other.
enum Row { kInvalidInput, kVectorRequired, kDenominatorInvalid, kGatherFailed, kBuildComplex, kBuildOutput };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "deconv1d"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = {},
    .notes =
        "When providers lack native deconvolution kernels, Marvex gathers inputs to the host and re-uploads "
        "real-valued outputs to maintain GPU residency.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Polynomial division is not part of current fusion pipelines; metadata is present for completeness."};

using Coefficients = std::vector<Complex>;

// The default orientation lets the scalar cases fill in the values alone. from_device is true only
// for an argument that arrived as a device tensor.
struct DeconvInput {
    Coefficients values;
    VectorOrientation orientation = VectorOrientation::Scalar;
    bool from_device = false;
};

// Matrices are refused here, but an empty vector passes: an empty numerator later gives the
// quotient 0, and an empty denominator is refused by divide with its own message.
Fallible<DeconvInput> vector_input(Coefficients values, VectorOrientation o) {
    if (o == VectorOrientation::Other) return qv::fail(kErrors.row(kVectorRequired));
    return DeconvInput{std::move(values), o};
}

// Emptiness is tested first, so a 0x3 array is Empty and not Other. Extents after the second are
// not looked at: 1x1x3 counts as Scalar, and its results are laid out as a row.
VectorOrientation logical_orientation(const LogicalArray& l) {
    const Shape& s = l.shape;
    if (l.data.empty()) return VectorOrientation::Empty;
    if (s.empty()) return VectorOrientation::Other;
    const bool second_one = s.size() >= 2 && s[1] == 1;
    if (s[0] == 1) return second_one ? VectorOrientation::Scalar : VectorOrientation::Row;
    return second_one ? VectorOrientation::Column : VectorOrientation::Other;
}

// Errors leave through the Fallible result, and the scalar kinds cannot fail. The device case
// calls this method again with the gathered value, so host and device tensors pass the same shape
// checks.
Fallible<DeconvInput> deconv_input_from_value(const Value& v) {
    switch (v.kind()) {
        // A double holds integers exactly up to 2^53 in magnitude; larger ones are rounded.
        case Value::Kind::Int: return DeconvInput{{Complex(static_cast<double>(v.as<IntValue>().to_i64()))}};
        case Value::Kind::Num: return DeconvInput{{Complex(v.as<double>())}};
        case Value::Kind::Complex: return DeconvInput{{v.as<Complex>()}};
        case Value::Kind::Bool: return DeconvInput{{Complex(v.as<bool>() ? 1.0 : 0.0)}};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            Coefficients c;
            for (uint8_t b : l.data) c.emplace_back(b ? 1.0 : 0.0);
            return vector_input(std::move(c), logical_orientation(l));
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            // Real entries become complex numbers with imaginary part 0, so the division needs
            // only one version.
            return vector_input(Coefficients(t.data.begin(), t.data.end()), classify(t.data.size(), t.rows, t.cols));
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            return vector_input(t.data.vec(), classify(t.data.size(), t.rows, t.cols));
        }
        case Value::Kind::GpuTensor: {
            auto host = gather_value(v);
            if (!host) {
                RuntimeError cause = marvex_builtins::error_with_builtin_defaults(std::move(host).error(), kName);
                // The message must be read before cause is moved into the new error on the next
                // line. The caller sees deconv's own row, with the gather error attached as its
                // source.
                RuntimeError e = kErrors.row(kGatherFailed, cause.message);
                return qv::fail(error_with_source(std::move(e), std::move(cause)));
            }
            DeconvInput in = QV_TRY(deconv_input_from_value(*host));
            // The gathered value no longer shows where it came from, so the flag is set after the
            // inner call returns.
            in.from_device = true;
            return in;
        }
        default: return qv::fail(kErrors.row(kInvalidInput, v.fmt_debug()));
    }
}

// The squared magnitude is compared, so no square root is needed: the limit is a magnitude of
// 1e-12. For 1e-13 the square is 1e-26, which counts as zero. The limit is absolute and does not
// scale with the other coefficients. NaN fails the comparison and so is not negligible.
bool negligible(const Complex& z) {
    return z.imag() * z.imag() + z.real() * z.real() <= 1e-24;
}

// Without its leading negligible entries; empty when nothing is left.
Coefficients trim_negligible_leading(const Coefficients& c) {
    // Only the leading run is dropped, since those entries merely raise the apparent degree; later
    // zeros hold a place and must stay. [0 0 1 0] becomes [1 0].
    auto first = std::ranges::find_if(c, [](const Complex& z) { return !negligible(z); });
    return Coefficients(first, c.end());
}

// The same, but never empty: nothing left gives the single entry 0.
Coefficients strip_negligible_leading(const Coefficients& c) {
    // The outputs need at least one coefficient, so the zero polynomial is written as a single 0
    // and not as an empty list.
    Coefficients out = trim_negligible_leading(c);
    if (out.empty()) out.emplace_back();
    return out;
}

// The list is never empty, as divide gives at least one entry for each part.
BuiltinResult deconv_output_value(const Coefficients& c, bool column, bool reupload) {
    const uint64_t n = c.size();
    // A single value is 1x1 whether or not the numerator was a column.
    Shape shape = n == 1 ? Shape{1, 1} : column ? Shape{n, 1} : Shape{1, n};
    // Complex results return from this branch, ahead of the upload step, so they stay on the host
    // even when the inputs came from the device.
    if (keeps_imaginary(c)) {
        if (n == 1) return Value(c[0]);
        auto t = marvex_builtins::make_complex_tensor(c, std::move(shape));
        if (!t) return qv::fail(kErrors.row(kBuildComplex, t.error()));
        return Value(std::move(*t));
    }
    std::vector<double> real;
    real.reserve(n);
    for (const Complex& z : c) real.push_back(z.real());
    auto t = make_tensor(std::move(real), std::move(shape));
    if (!t) return qv::fail(kErrors.row(kBuildOutput, t.error()));
    // Uploading is optional: without a provider, or when the upload fails, control falls through
    // and the same values are returned from the host.
    if (reupload) {
        if (auto* p = marvex_builtins::current_accel_provider()) {
            if (auto h = p->upload({t->data.vec(), t->shape})) return Value(std::move(*h));
        }
    }
    // This comes after the upload, so a single value turns into a plain double only when it stays
    // on the host; on the device it remains a 1x1 tensor.
    if (n == 1) return Value(t->data[0]);
    return Value(std::move(*t));
}

struct Division {
    Coefficients q, r;
};

// The denominator is checked before the numerator is looked at, so a zero denominator is an error
// even for an empty numerator. Lengths are compared after trimming: [0 0 1 2] by [0 1] is really
// [1 2] by [1] and gives two quotient entries.
Fallible<Division> divide(const Coefficients& numerator, const Coefficients& denominator) {
    if (denominator.empty()) return qv::fail(kErrors.row(kDenominatorInvalid, "must not be empty"));
    // Trimming also makes v[0] a usable divisor, because the first entry kept is not negligible.
    const Coefficients v = trim_negligible_leading(denominator);
    if (v.empty()) {
        return qv::fail(kErrors.row(kDenominatorInvalid, "must contain at least one non-zero coefficient"));
    }
    const Coefficients u = trim_negligible_leading(numerator);
    if (u.empty()) return Division{{Complex()}, {Complex()}};
    const size_t N = u.size(), m = v.size();
    // The test also protects the size N - m + 1 below, which would wrap for a shorter numerator.
    // [1 2] by [1 2 3] gives the quotient 0 and the remainder [1 2].
    if (N < m) return Division{{Complex()}, strip_negligible_leading(numerator)};
    const Complex lead = v[0];
    // This is the squared magnitude of the leading coefficient. Since that coefficient was not
    // trimmed, a finite one gives a value above 1e-24, so the divisions by s are not divisions by
    // zero.
    const double s = lead.imag() * lead.imag() + lead.real() * lead.real();
    Coefficients q(N - m + 1), rem = u;
    // Each step removes the leading term of what is left. For [1 5 7] by [1 2], the first entry 1
    // turns rem into [0 3 7], and the second entry 3 turns it into [0 0 1]; the last entry, 1, is
    // the remainder.
    for (size_t l = 0; l + m <= N; ++l) {
        const Complex x = rem[l];
        // Complex division written out as x times the conjugate of lead, over s. For 2i by 1i the
        // real part is (0 * 0 + 2 * 1) / 1 = 2 and the imaginary part is 0.
        q[l] = {(x.real() * lead.real() + x.imag() * lead.imag()) / s,
                (x.imag() * lead.real() - x.real() * lead.imag()) / s};
        // A negligible quotient entry keeps its place in q, so later entries do not shift, but
        // nothing is subtracted for it.
        if (negligible(q[l])) continue;
        for (size_t k = 0; k < m; ++k) {
            const Complex p{q[l].real() * v[k].real() - q[l].imag() * v[k].imag(),
                            q[l].real() * v[k].imag() + q[l].imag() * v[k].real()};
            rem[l + k] = {rem[l + k].real() - p.real(), rem[l + k].imag() - p.imag()};
        }
    }
    // The first N - m + 1 entries have been used up by the steps, so m - 1 are left. With a
    // denominator of one coefficient this is empty, and stripping turns it into a single 0.
    const Coefficients tail(rem.begin() + static_cast<ptrdiff_t>(N - m + 1), rem.end());
    return Division{strip_negligible_leading(q), strip_negligible_leading(tail)};
}

BuiltinResult deconv_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    const DeconvInput num = QV_TRY(deconv_input_from_value(args[0]));
    const DeconvInput den = QV_TRY(deconv_input_from_value(args[1]));
    const bool reupload = num.from_device || den.from_device;
    // The denominator's orientation plays no part: [1 5 6] by [1; 2] still gives a row.
    const bool column = num.orientation == VectorOrientation::Column;
    const Division d = QV_TRY(divide(num.values, den.values));
    Value q = QV_TRY(deconv_output_value(d.q, column, reupload));
    // The remainder is built, and uploaded if need be, before the output count is read, so a
    // failure here ends the call even when only the quotient was wanted.
    Value r = QV_TRY(deconv_output_value(d.r, column, reupload));
    const OutputCount count = requested_output_count();
    // No count at all means a bare value is expected; a count of 0 or 1 still goes through the
    // list below.
    if (!count) return q;
    auto list = common::make_output_list(*count, std::vector<Value>{std::move(q), std::move(r)});
    if (!list) return qv::fail(kErrors.message(list.error()));
    return std::move(*list);
}

// Works from types alone, so it cannot see leading zeros, which may make the real quotient shorter
// than the length given here.
Type deconv_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() < 2) return Type::Any{};
    // Two scalars always divide into one entry, so this case needs no element counts.
    if (Type::is_scalar(args[0]) && Type::is_scalar(args[1])) return Type::Num{};
    const std::optional<uint64_t> na = common::type_element_count(args[0]);
    const std::optional<uint64_t> nb = common::type_element_count(args[1]);
    const VectorOrientation o = type_orientation(args[0]);
    // The counts are unsigned, so the comparison has to come before the subtraction. Four entries
    // by two give 4 - 2 + 1 = 3.
    const uint64_t n = na && nb ? (*na < *nb ? 0 : *na - *nb + 1) : 0;
    return vector_result_type(na && nb, n, o == VectorOrientation::Column || o == VectorOrientation::Other);
}

// Both parameters are declared as Any, so the checks on kind and shape are left to deconv_builtin.
// The signature, gpu and fusion entries are pointers, so what they point to must be constants that
// live as long as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute one-dimensional deconvolution.",
    .category = "math/signal",
    .keywords = "deconv,deconvolution,polynomial division,signal,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = deconv_result_type,
    .implementation = deconv_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::deconv
