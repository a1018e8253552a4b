// factorial: n! of non-negative integer elements from a table of 0! to 170! built once; NaN for
// other elements, +Inf above 170; the 'like' option places the result.
#include <array>
#include <cmath>
#include <limits>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::factorial {

namespace {

namespace unary = common::unary;
using unary::Complex;

// The values index kRows through kErrors.row, so both lists must keep the same order.
enum Row : size_t { kInvalidArgument, kInvalidInput, kGpuUnsupported, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.FACTORIAL.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "factorial: invalid argument",
     "Marvex:factorial:InvalidArgument"},
    {"MX.FACTORIAL.INVALID_INPUT", "Input value or prototype cannot be converted to supported real numeric form.",
     "factorial: invalid input", "Marvex:factorial:InvalidInput"},
    {"MX.FACTORIAL.GPU_UNSUPPORTED", "GPU output via \"like\" is requested but no compatible provider is active.",
     "factorial: gpu output not supported", "Marvex:factorial:GpuUnsupported"},
    {"MX.FACTORIAL.INTERNAL", "Internal gather/provider/tensor construction failed.", "factorial: internal error",
     "Marvex:factorial:Internal"},
};

constexpr unary::UnaryText kText{
    .name = "factorial",
    .summary = "Compute element-wise factorial values.",
    .keywords = "factorial,n!,permutation,gpu",
    .form = "Y = factorial(X)",
    .like_form = "Y = factorial(X, \"like\", prototype)",
    .input = "Real numeric input.",
    .output = "Elementwise factorial result.",
    .rows = kRows,
    .hook = "unary_factorial",
    .gpu_notes =
        "Providers may implement unary_factorial; otherwise the runtime gathers to host and mirrors MATLAB "
        "overflow/NaN behaviour.",
    .fusion_notes =
        "Factorial is evaluated as a scalar helper; fusion currently bypasses it and executes the "
        "standalone host or provider kernel.",
    .fusion_flag = true,
};
using Records = unary::UnaryRecords<kText>;
constexpr const BuiltinErrors& kErrors = Records::errors;

// 170! is about 7.26e306 and still fits a double; 171!, about 1.24e309, does not.
constexpr size_t kLargest = 170;

// Running products, one rounding each (they differ from the correctly rounded factorials from 28!).
const std::array<double, kLargest + 1>& factorial_table() {
    // A function-local static is filled on the first call, and the language makes that
    // initialisation run once even when threads race to it.
    static const std::array<double, kLargest + 1> table = [] {
        std::array<double, kLargest + 1> t{};
        t[0] = 1.0;
        // Each entry needs the one before it, so k must rise from 1: t[5] is t[4] * 5 = 24 * 5 =
        // 120.
        for (size_t k = 1; k <= kLargest; ++k) t[k] = t[k - 1] * static_cast<double>(k);
        return t;
    }();
    return table;
}

double factorial_real(double x) {
    // NaN has to leave first: it fails every later comparison and would reach the conversion to
    // size_t, which is undefined for NaN.
    if (std::isnan(x)) return x;
    if (x == 0) return 1.0;
    if (x == std::numeric_limits<double>::infinity()) return x;
    // Negative values, -Inf included, stop here, so the table index below cannot be negative. -0
    // has already returned 1 through the test for zero.
    if (x < 0) return std::numeric_limits<double>::quiet_NaN();
    const double r = std::round(x);
    // Accepts values within about one rounding error of an integer. 3 + 4.4e-16 is inside the
    // tolerance 3 * 2.2e-16 = 6.7e-16 and gives 6, while 2.5 is 0.5 away from 3 and gives NaN.
    // This precedes the range test, so 200.5 is NaN and not Inf.
    if (std::fabs(x - r) > std::fmax(std::fabs(x), 1.0) * 2.220446049250313e-16) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (r > static_cast<double>(kLargest)) return std::numeric_limits<double>::infinity();
    // r is now an integer from 0 to 170, which is exactly the index range of the table.
    return factorial_table()[static_cast<size_t>(r)];
}

// Shared by the scalar and the array rule below, so both refuse complex input with the same row
// and text.
BuiltinResult refuse_complex(const BuiltinErrors& e) {
    return qv::fail(e.row(kInvalidInput, "complex inputs are not supported; use gamma(z + 1) instead"));
}

constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_factorial,
    .real = unary::real_map<factorial_real>,
    .complex_scalar = [](const BuiltinErrors& e, Complex) { return refuse_complex(e); },
    .complex_array = [](const BuiltinErrors& e, ComplexTensor) { return refuse_complex(e); },
    .chars = unary::CharRule::Refuse,
    .text_detail = "expected numeric or logical input",
    .gather = unary::GatherFailure::Defaults,
};

RuntimeError gather_error(RuntimeError e) {
    return marvex_builtins::error_with_builtin_defaults(std::move(e), "factorial");
}

BuiltinResult factorial_to_device(Value r) {
    unary::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        return qv::fail(
            kErrors.row(kGpuUnsupported, "GPU output requested via 'like' but no acceleration provider is active"));
    }
    // The upload takes a tensor, so a scalar is wrapped as a 1x1 array first.
    if (r.is<double>()) r = Value(*make_tensor({r.as<double>()}, Shape{1, 1}));
    // Other kinds pass through unchanged, including a result that the provider hook already left
    // on a device.
    if (!r.is<Tensor>()) return r;
    auto up = unary::upload_tensor(*p, r.as<Tensor>());
    if (!up) return qv::fail(kErrors.row(kInternal, "failed to upload GPU result: " + up.error().message));
    return Value(std::move(up).value());
}

// The prototype decides only where the result lives.
BuiltinResult apply_prototype(Value r, Value prototype, bool gathered = false) {
    switch (prototype.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: return unary::host_result(kErrors, std::move(r));
        case Value::Kind::GpuTensor: return factorial_to_device(std::move(r));
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(
                kErrors.row(kInvalidInput, "complex prototypes for 'like' are not supported; results are always real"));
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
            return qv::fail(kErrors.row(kInvalidInput, "prototype must be numeric or a gpuArray"));
        // Other prototype kinds are gathered once, merely to learn what kind they turn into; their
        // values are not used. The gathered flag ends the recursion, since a kind still unknown
        // after that is an error.
        default: {
            if (gathered) return qv::fail(kErrors.row(kInvalidInput, "prototype must be numeric or a gpuArray"));
            auto host = gather_value(prototype);
            if (!host) return qv::fail(gather_error(std::move(host).error()));
            return apply_prototype(std::move(r), std::move(host).value(), true);
        }
    }
}

BuiltinResult factorial_builtin(BuiltinArgs args) {
    // This check also guards subspan(1) and args[0] below, which need at least one argument.
    if (args.empty()) return qv::fail(common::binary::at_least_error(1, 0));
    constexpr std::string_view kUnrecognised = "unrecognised option; only 'like' is supported";
    // Options are parsed before any element is computed, so a malformed one fails without doing
    // the work. The kind of a valid prototype is judged only afterwards, in apply_prototype.
    std::optional<Value> prototype = QV_TRY(
        unary::parse_like(kErrors, kInvalidArgument, {kUnrecognised, kUnrecognised}, std::span(args).subspan(1)));
    Value& x = args[0];
    // Char arrays are turned away before the shared evaluation, which puts them under the
    // kInvalidInput row.
    if (x.is<CharArray>()) return qv::fail(kErrors.row(kInvalidInput, "expected numeric or logical input"));
    Value r = QV_TRY(unary::unary_value(kErrors, kRules, std::move(x)));
    // Without a prototype the result stays wherever unary_value produced it, host or device.
    if (!prototype) return r;
    return apply_prototype(std::move(r), std::move(*prototype));
}

const unary::UnaryRegistration kRegistration(Records{}, factorial_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::factorial
