// exprnd: exponential samples of mean mu from the process generator, one draw each.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/stats/random/distribution.hpp"

namespace marvex_runtime::builtins::stats::random::exprnd {

namespace {

namespace rng = common::rng;

constexpr std::string_view kName = "exprnd";

constexpr ParamDoc kOut[] = {{.name = "r", .description = "Random sample array from exponential distribution.", .kind = ParamKind::Array}};
constexpr ParamDoc kMu = {.name = "mu", .description = "Exponential mean parameter (must be > 0).", .kind = ParamKind::Number};
constexpr ParamDoc kSz = {.name = "sz", .description = "Size scalar or size vector argument.", .kind = ParamKind::Dims};
constexpr ParamDoc kSzList = {.name = "sz", .description = "Dimension extents for output shape.", .kind = ParamKind::Dims};
constexpr ParamDoc kP[] = {kMu};
constexpr ParamDoc kPSz[] = {kMu, kSz};
constexpr ParamDoc kPSzList[] = {kMu, kSzList};
constexpr SignatureForm kForms[] = {
    {.form = "r = exprnd(mu)", .inputs = kP, .outputs = kOut},
    {.form = "r = exprnd(mu, sz)", .inputs = kPSz, .outputs = kOut},
    {.form = "r = exprnd(mu, sz1, sz2, ...)", .inputs = kPSzList, .outputs = kOut},
};
// The rows are found by position, so their order must match the Row enumerators below.
constexpr ErrorRow kRows[] = {
    {.code = "MX.EXPRND.MU_MUST_BE_POSITIVE",
     .condition = "mu is zero or negative.",
     .message = "exprnd: mu must be greater than zero",
     .identifier = "Marvex:exprnd:MuMustBePositive"},
    {.code = "MX.EXPRND.INVALID_ARGUMENT",
     .condition = "Input parameters or size arguments are missing or malformed.",
     .message = "exprnd: invalid argument",
     .identifier = "Marvex:exprnd:InvalidArgument"},
    {.code = "MX.EXPRND.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "exprnd: internal operation failed",
     .identifier = "Marvex:exprnd:Internal"},
};
// These values index kRows, and kDistribution hands them to sample_distribution. A row inserted in
// one place and not the other would make errors carry the wrong identifier.
enum Row { kRefused, kInvalidArgument, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// NaN compares false and is let through, which makes the samples NaN.
bool refused(std::span<const double> p) { return p[0] <= 0; }
marvex_builtins::DeviceResult device(marvex_builtins::AccelProvider& provider, std::span<const double> p,
                                     std::span<const uint64_t> shape) {
    return provider.random_exponential(p[0], shape);
}
// This must equal the number of uniforms that sample draws for the same count. It is how the
// provider path moves the host generator, and a mismatch would make later numbers depend on which
// path ran.
uint64_t steps(uint64_t count) { return count; }
// A draw of 0 gives mu times -log of the smallest normal double instead of infinity.
void sample(rng::RngState& s, std::span<const double> p, std::span<double> out) {
    // Inverse transform: with mu = 2 a draw of 0.5 gives -2 * log(0.5), about 1.386. The floor on
    // the draw caps a sample at roughly 708.4 times mu.
    for (double& x : out) x = -p[0] * std::log(std::max(rng::rng_next_uniform(s), 2.2250738585072014e-308));
}

// With one parameter, each argument after mu is read as a size. The parameter check, step count
// and sampler belong together and are to be changed together.
const Distribution kDistribution{
    .name = kName,
    .parameters = 1,
    .too_few = "exprnd: requires at least one argument (mu)",
    .refused = refused,
    .refused_row = kRefused,
    .invalid_row = kInvalidArgument,
    .internal_row = kInternal,
    .device = device,
    .steps = steps,
    .sample = sample,
};

BuiltinResult exprnd_builtin(BuiltinArgs args) { return sample_distribution(kDistribution, kErrors, args); }

// The registration keeps to static objects such as kSignature, whose addresses stay valid for the
// life of the process.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate exponentially distributed random samples with mean `mu`.",
    .category = "stats/random",
    .keywords = "exprnd,exponential,random,distribution,statistics",
    .param_types = {Type::Any{}},
    .type_resolver = [](std::span<const Type> args, const marvex_builtins::ResolverContext&) -> Type {
        // With mu alone the shape is 1 by 1, which host sampling returns as a plain number. Size
        // arguments may lead to a scalar or an array, and their values are not known from types,
        // so nothing narrower than Any is promised.
        if (args.size() < 2) return Type::Num{};
        return Type::Any{};
    },
    .implementation = exprnd_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::stats::random::exprnd
