// norm: vector norms (1, 2, p, Inf, -Inf, 0, 'fro') and matrix norms (1, 2, Inf, 'fro', 'nuc') of a
// vector or 2-D matrix. A device array is offered to the provider's norm hook first.
#include <charconv>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve::norm {

namespace {

namespace la = common::linalg;

// Computes a norm of a vector or matrix in two steps: the optional second argument is turned into
// an Order, then the norm is evaluated for it. Numeric orders go through order_from_number, and
// text that is not a keyword is parsed as a number and joins the same path. A device array goes to
// norm_device, which tries the provider and falls back to the host; other inputs become a
// HostMatrix for norm_of. The constant tables describe the builtin and are tied to norm_builtin by
// the registration at the end.
constexpr std::string_view kName = "norm";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Input vector or matrix."},
    {.name = "p", .description = "Norm order selector."},
};
constexpr ParamDoc kOutputs[] = {{.name = "n", .description = "Norm value of A.", .kind = ParamKind::Number}};
// The one-argument form reuses kInputs cut to its first entry, so A has to stay first in that
// table.
constexpr SignatureForm kForms[] = {
    {.form = "n = norm(A)", .inputs = std::span(kInputs, 1), .outputs = kOutputs},
    {.form = "n = norm(A, p)", .inputs = kInputs, .outputs = kOutputs},
};
// kSolveErrors picks rows by index, so reordering these would attach the wrong identifiers.
constexpr ErrorRow kRows[] = {
    {"MX.NORM.INVALID_ARGUMENT", "Norm-order argument is malformed or unsupported for the requested domain.",
     "norm: invalid argument", "Marvex:norm:InvalidArgument"},
    {"MX.NORM.INVALID_INPUT", "Input shape/type cannot be processed for norm evaluation.", "norm: invalid input",
     "Marvex:norm:InvalidInput"},
    {"MX.NORM.INTERNAL", "Runtime fails while computing norm or executing fallback/upload paths.",
     "norm: internal runtime failure", "Marvex:norm:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// The input identifier comes before the argument identifier, the reverse of their order in kRows.
const SolveErrors kSolveErrors{kErrors, kRows[1].identifier, kRows[0].identifier};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "norm"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 1024},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Awaiting specialized kernels; Marvex gathers to host when providers omit the optional norm hook.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Norm is a terminal reduction; fusion currently delegates to the shared CPU implementation.",
    .marks = {true, false},
};

// The defaults are the 2-norm, used when no order is given. The field p matters only with
// NormOrder::P; the named orders leave it at 0.
struct Order {
    NormOrder order = NormOrder::Two;
    double p = 0;
};

// Maps a number to a named order when it lies within a few rounding units of 0, 1 or 2, so an
// order that was computed with slight error still takes the exact formula.
qv::Result<Order, RuntimeError> order_from_number(double p) {
    // 2^-52, the spacing of doubles just above 1.
    constexpr double eps = 0x1p-52;
    if (std::isnan(p)) return qv::fail(kSolveErrors.argument("norm: norm order must be a real scalar."));
    // Has to come before the tolerance tests: with an infinite p both sides of the next comparison
    // are infinite, and it would pass as order 0.
    if (std::isinf(p)) return Order{p > 0 ? NormOrder::Inf : NormOrder::NegInf};
    const double a = std::fabs(p);
    // For example p = 1e-16 is below about 2.2e-16 and becomes order 0.
    if (a <= eps * (1 + a)) return Order{NormOrder::Zero};
    // Near 1 the margin is 3 * eps, about 6.7e-16, so 1 + 2^-52 still counts as 1.
    if (std::fabs(p - 1) <= eps * (a + 2)) return Order{NormOrder::One};
    if (std::fabs(p - 2) <= eps * (a + 3)) return Order{NormOrder::Two};
    // Everything else keeps its value, negative orders included: -1 arrives here as P with p = -1.
    return Order{NormOrder::P, p};
}

// A decimal number as a whole text: sign, digits, fraction, exponent, or inf, infinity and nan.
std::optional<double> parse_number(std::string_view text) {
    // std::from_chars does not accept a leading plus, so one is removed. A minus after it is
    // refused, or "+-3" would be read as -3.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text[0] == '-') return std::nullopt;
    }
    // The parenthesis test keeps out the "nan(...)" spelling, which std::from_chars would accept.
    if (text.empty() || text[0] == '+' || text.find('(') != std::string_view::npos) return std::nullopt;
    double x = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    // Parsing stops at the first character that does not fit, so the end must be reached: "2x" is
    // refused. A number out of range, such as "1e999", is refused too.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return x;
}

// Tries the keywords first, then a number. Values that cannot be read as text end up here as well
// and get the unsupported-argument error.
qv::Result<Order, RuntimeError> order_from_text(const Value& v) {
    const std::optional<std::string> text = common::value_to_string(v);
    if (!text) return qv::fail(kSolveErrors.argument("norm: unsupported norm order argument " + v.fmt_debug()));
    // A view into text, which must outlive it.
    const std::string_view trimmed = trim_unicode_space(*text);
    if (trimmed.empty()) return qv::fail(kSolveErrors.argument("norm: norm order string cannot be empty."));
    const std::string word = ascii_lower(trimmed);
    if (word == "fro") return Order{NormOrder::Fro};
    if (word == "nuc" || word == "nuclear") return Order{NormOrder::Nuc};
    if (word == "inf") return Order{NormOrder::Inf};
    if (word == "-inf") return Order{NormOrder::NegInf};
    const std::optional<double> p = parse_number(word);
    // Quotes the text as the user typed it, apart from the trimming, and not the lower-cased word.
    if (!p) return qv::fail(kSolveErrors.argument("norm: unrecognised norm order '" + std::string(trimmed) + "'."));
    // Sharing this path makes "2" the same as 2. "infinity" also ends up as Inf here, and "nan"
    // parses but is then refused.
    return order_from_number(*p);
}

// Reduces each scalar kind to a double, so true selects the 1-norm and false order 0. Arrays must
// hold exactly one element.
qv::Result<Order, RuntimeError> norm_order(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return order_from_number(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return order_from_number(v.as<double>());
        case Value::Kind::Bool: return order_from_number(v.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() != 1)
                return qv::fail(kSolveErrors.argument("norm: norm order must be a scalar logical value."));
            return order_from_number(v.as<LogicalArray>().data[0] ? 1.0 : 0.0);
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() != 1) return qv::fail(kSolveErrors.argument("norm: norm order must be a scalar."));
            return order_from_number(v.as<Tensor>().data[0]);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(kSolveErrors.argument("norm: norm order must be real-valued."));
        case Value::Kind::GpuTensor:
            // An order on the device is refused, not gathered.
            return qv::fail(kSolveErrors.argument("norm: norm order cannot be a GPU-resident tensor."));
        default: return order_from_text(v);
    }
}

// A device array: the provider's norm, else the host's (put back on the device when a provider
// takes it).
BuiltinResult norm_device(const GpuTensorHandle& h, Order o) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (p) {
        // A hook that fails is not an error; control falls through to the host computation.
        if (auto r = p->norm(h, o.order, o.p)) return Value(std::move(r).value());
    }
    Tensor a = QV_TRY(la::gather_handle(kName, h, la::Pending::PassThrough));
    // p can be null here, when no provider is current.
    return device_scalar(p, QV_TRY(norm_of(kSolveErrors, HostMatrix(std::move(a)), o.order, o.p)));
}

BuiltinResult norm_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    if (args.size() > 2)
        return qv::fail(kSolveErrors.argument("norm: expected a single optional norm order argument."));
    // The order is read before A is looked at, so a bad order is reported first and no device work
    // is started for it.
    const Order o = args.size() == 2 ? QV_TRY(norm_order(args[1])) : Order{};
    if (args[0].is<GpuTensorHandle>()) return norm_device(args[0].as<GpuTensorHandle>(), o);
    // Moves the argument out, so args[0] must not be read after this.
    const HostMatrix a = QV_TRY(host_matrix(kSolveErrors, std::move(args[0])));
    return Value(QV_TRY(norm_of(kSolveErrors, a, o.order, o.p)));
}

// Built during static initialisation. It keeps the addresses of the signature and spec tables,
// which therefore need static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute vector and matrix norms.",
    .category = "math/linalg/solve",
    .keywords = "norm,vector norm,matrix norm,frobenius,nuclear,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = la::trace_result_type,
    .implementation = norm_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::solve::norm
