// unifrnd: uniform samples on [a, b) from the process generator, one draw each.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/stats/random/distribution.hpp"

namespace marvex_runtime::builtins::stats::random::unifrnd {

namespace {

namespace rng = common::rng;

constexpr std::string_view kName = "unifrnd";

constexpr ParamDoc kOut[] = {{.name = "r", .description = "Random sample array from uniform distribution.", .kind = ParamKind::Array}};
constexpr ParamDoc kA = {.name = "a", .description = "Lower bound parameter.", .kind = ParamKind::Number};
constexpr ParamDoc kB = {.name = "b", .description = "Upper bound parameter (must be > a).", .kind = ParamKind::Number};
constexpr ParamDoc kSz = {.name = "sz", .description = "Size scalar or size vector argument.", .kind = ParamKind::Dims};
constexpr ParamDoc kSzList = {.name = "sz", .description = "Dimension extents for output shape.", .kind = ParamKind::Dims};
constexpr ParamDoc kP[] = {kA, kB};
constexpr ParamDoc kPSz[] = {kA, kB, kSz};
constexpr ParamDoc kPSzList[] = {kA, kB, kSzList};
constexpr SignatureForm kForms[] = {
    {.form = "r = unifrnd(a, b)", .inputs = kP, .outputs = kOut},
    {.form = "r = unifrnd(a, b, sz)", .inputs = kPSz, .outputs = kOut},
    {.form = "r = unifrnd(a, b, sz1, sz2, ...)", .inputs = kPSzList, .outputs = kOut},
};
// Row indexes this table by position, so an entry added or moved here needs the same change in the
// enum.
constexpr ErrorRow kRows[] = {
    {.code = "MX.UNIFRND.LOWER_BOUND_MUST_BE_LESS_THAN_UPPER_BOUND",
     .condition = "a is greater than or equal to b.",
     .message = "unifrnd: a must be less than b",
     .identifier = "Marvex:unifrnd:LowerBoundMustBeLessThanUpperBound"},
    {.code = "MX.UNIFRND.INVALID_ARGUMENT",
     .condition = "Input parameters or size arguments are missing or malformed.",
     .message = "unifrnd: invalid argument",
     .identifier = "Marvex:unifrnd:InvalidArgument"},
    {.code = "MX.UNIFRND.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "unifrnd: internal operation failed",
     .identifier = "Marvex:unifrnd:Internal"},
};
enum Row { kRefused, kInvalidArgument, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Equal bounds are refused as well, because [a, b) would then hold no value: a = b = 2 fails, a =
// 2 with b = 3 passes.
bool refused(std::span<const double> p) { return p[0] >= p[1]; }
// The provider gets the raw bounds and the output shape, so scaling to [a, b) is its job here,
// while sample does it on the host.
marvex_builtins::DeviceResult device(marvex_builtins::AccelProvider& provider, std::span<const double> p,
                                     std::span<const uint64_t> shape) {
    return provider.random_uniform_range(p[0], p[1], shape);
}
// One generator step per element. This has to agree with sample, which calls rng_next_uniform once
// for each output value; a sampler that drew twice would need 2 * count.
uint64_t steps(uint64_t count) { return count; }
void sample(rng::RngState& s, std::span<const double> p, std::span<double> out) {
    // Maps a unit draw to the interval by scaling and then shifting: with a = 2 and b = 5 the
    // width is 3, and a draw of 0.5 gives 3.5. An empty output draws nothing and leaves the state
    // as it was.
    const double width = p[1] - p[0];
    for (double& x : out) x = rng::rng_next_uniform(s) * width + p[0];
}

// Everything specific to this distribution that sample_distribution receives. The callbacks read
// p[0] and p[1] without a size check, so they rely on the parameter count of 2 given here. The row
// fields are indexes into kRows.
const Distribution kDistribution{
    .name = kName,
    .parameters = 2,
    .too_few = "unifrnd: requires at least two arguments (a, b)",
    .refused = refused,
    .refused_row = kRefused,
    .invalid_row = kInvalidArgument,
    .internal_row = kInternal,
    .device = device,
    .steps = steps,
    .sample = sample,
};

BuiltinResult unifrnd_builtin(BuiltinArgs args) { return sample_distribution(kDistribution, kErrors, args); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate uniform random samples on interval [a, b).",
    .category = "stats/random",
    .keywords = "unifrnd,uniform,random,distribution,statistics",
    .param_types = {Type::Any{}},
    .type_resolver = [](std::span<const Type> args, const marvex_builtins::ResolverContext&) -> Type {
        // With just a and b the result is a single number. Further arguments give a size, so the
        // result may be an array and the type is left open.
        if (args.size() < 3) return Type::Num{};
        return Type::Any{};
    },
    .implementation = unifrnd_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::stats::random::unifrnd
