// The named constants of the constant registry.
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::constants {

namespace {

using marvex_builtins::StaticRegistration;
using marvex_builtins::submit_builtin_constant;

// Defines the named constants as namespace-scope objects, each given a callback that submits one
// value under one name. Spellings that differ in case, such as inf and Inf, are separate entries
// and need their own object.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

const StaticRegistration kInfLower([] { submit_builtin_constant({Value(kInf), "inf"}); });
const StaticRegistration kInfUpper([] { submit_builtin_constant({Value(kInf), "Inf"}); });
const StaticRegistration kNanLower([] { submit_builtin_constant({Value(kNan), "nan"}); });
const StaticRegistration kNanUpper([] { submit_builtin_constant({Value(kNan), "NaN"}); });
// The imaginary unit, real part 0 and imaginary part 1, is submitted once for i and again for j.
const StaticRegistration kI([] { submit_builtin_constant({Value::complex(0.0, 1.0), "i"}); });
const StaticRegistration kJ([] { submit_builtin_constant({Value::complex(0.0, 1.0), "j"}); });
const StaticRegistration kPi([] { submit_builtin_constant({Value(3.141592653589793), "pi"}); });
// 2^-52 is the gap between 1.0 and the next larger double, about 2.22e-16.
const StaticRegistration kEps([] { submit_builtin_constant({Value(0x1p-52), "eps"}); });
const StaticRegistration kSqrt2([] { submit_builtin_constant({Value(1.4142135623730951), "sqrt2"}); });
const StaticRegistration kTrue([] { submit_builtin_constant({Value(true), "true"}); });
const StaticRegistration kFalse([] { submit_builtin_constant({Value(false), "false"}); });

}  // namespace

}  // namespace marvex_runtime::builtins::constants
