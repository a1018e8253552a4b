// normrnd: normal samples of mean mu and deviation sigma from the process generator's pairs.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/stats/random/distribution.hpp"

namespace marvex_runtime::builtins::stats::random::normrnd {

namespace {

namespace rng = common::rng;

constexpr std::string_view kName = "normrnd";

constexpr ParamDoc kOut[] = {{.name = "r", .description = "Random sample array from normal distribution.", .kind = ParamKind::Array}};
constexpr ParamDoc kMu = {.name = "mu", .description = "Mean parameter.", .kind = ParamKind::Number};
constexpr ParamDoc kSigma = {.name = "sigma", .description = "Standard deviation parameter (must be >= 0).", .kind = ParamKind::Number};
constexpr ParamDoc kSz = {.name = "sz", .description = "Size scalar or size vector argument.", .kind = ParamKind::Dims};
constexpr ParamDoc kSzList = {.name = "sz", .description = "Dimension extents for output shape.", .kind = ParamKind::Dims};
constexpr ParamDoc kP[] = {kMu, kSigma};
constexpr ParamDoc kPSz[] = {kMu, kSigma, kSz};
constexpr ParamDoc kPSzList[] = {kMu, kSigma, kSzList};
constexpr SignatureForm kForms[] = {
    {.form = "r = normrnd(mu, sigma)", .inputs = kP, .outputs = kOut},
    {.form = "r = normrnd(mu, sigma, sz)", .inputs = kPSz, .outputs = kOut},
    {.form = "r = normrnd(mu, sigma, sz1, sz2, ...)", .inputs = kPSzList, .outputs = kOut},
};
// Error rows are looked up by position, so a new row has to be added at the same place in Row.
constexpr ErrorRow kRows[] = {
    {.code = "MX.NORMRND.SIGMA_MUST_BE_NONNEGATIVE",
     .condition = "sigma is negative.",
     .message = "normrnd: sigma must be non-negative",
     .identifier = "Marvex:normrnd:SigmaMustBeNonnegative"},
    {.code = "MX.NORMRND.INVALID_ARGUMENT",
     .condition = "Input parameters or size arguments are missing or malformed.",
     .message = "normrnd: invalid argument",
     .identifier = "Marvex:normrnd:InvalidArgument"},
    {.code = "MX.NORMRND.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "normrnd: internal operation failed",
     .identifier = "Marvex:normrnd:Internal"},
};
// The enumerators are indices into kRows; kRefused selects the complete row for a negative sigma,
// while the other two lend just their identifier to a message built on the spot.
enum Row { kRefused, kInvalidArgument, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Zero is allowed and makes each sample equal to a finite mu. NaN compares false, so it is not
// refused and spreads into the samples.
bool refused(std::span<const double> p) { return p[1] < 0; }
marvex_builtins::DeviceResult device(marvex_builtins::AccelProvider& provider, std::span<const double> p,
                                     std::span<const uint64_t> shape) {
    return provider.random_normal_scaled(p[0], p[1], shape);
}
// Pairs: an odd count still takes the last pair's two steps.
uint64_t steps(uint64_t count) { return count == ~0ULL ? count - 1 : (count + 1) & ~1ULL; }
// Normals are made two at a time, and each is scaled by sigma and then shifted by mu. For three
// samples the loop runs at i = 0 and i = 2, using two pairs and so four generator steps, which is
// what steps(3) returns. The two functions must keep agreeing, or the provider path would leave
// the generator elsewhere than the host path.
void sample(rng::RngState& s, std::span<const double> p, std::span<double> out) {
    for (size_t i = 0; i < out.size(); i += 2) {
        const auto [z0, z1] = rng::next_normal_pair(s);
        out[i] = z0 * p[1] + p[0];
        // For an odd count the last pair's second value is dropped, not kept for the next call, so
        // each call starts on a fresh pair.
        if (i + 1 < out.size()) out[i + 1] = z1 * p[1] + p[0];
    }
}

// Two parameters are read before sizes begin, so normrnd(0, 1, 3) has the single extent 3 and
// yields 3 by 3. The functions index p[0] and p[1] without a check and depend on this count.
const Distribution kDistribution{
    .name = kName,
    .parameters = 2,
    .too_few = "normrnd: requires at least two arguments (mu, sigma)",
    .refused = refused,
    .refused_row = kRefused,
    .invalid_row = kInvalidArgument,
    .internal_row = kInternal,
    .device = device,
    .steps = steps,
    .sample = sample,
};

BuiltinResult normrnd_builtin(BuiltinArgs args) { return sample_distribution(kDistribution, kErrors, args); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Normally-distributed random numbers with mean mu and standard deviation sigma.",
    .category = "stats/random",
    .keywords = "normrnd,normal,gaussian,random,distribution,statistics",
    .param_types = {Type::Any{}},
    .type_resolver = [](std::span<const Type> args, const marvex_builtins::ResolverContext&) -> Type {
        // Two arguments leave no size, and host sampling then gives a plain number. From the third
        // argument on, the result may be a scalar or an array, so the resolver answers Any.
        if (args.size() < 3) return Type::Num{};
        return Type::Any{};
    },
    .implementation = normrnd_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::stats::random::normrnd
