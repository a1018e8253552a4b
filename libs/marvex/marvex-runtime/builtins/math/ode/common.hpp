// The one body of ode23, ode45 and ode15s: argument and option reading, the right-hand-side
// evaluation, the adaptive step driver with its embedded Runge-Kutta pairs and the backward-Euler
// scheme, and the T/Y outputs.
#pragma once

#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::ode {

enum class OdeMethod { DormandPrince = 0, BogackiShampine = 1, BackwardEuler = 2 };

// Rows of every ODE builtin's error table, in this order.
enum OdeErrorRow { kOdeInvalidArgument = 0, kOdeInvalidInput = 1, kOdeInternal = 2 };

// The whole call of an ODE builtin; `errors` names the builtin and holds its three rows.
BuiltinResult run_ode_builtin(const BuiltinErrors& errors, OdeMethod method, BuiltinArgs args);

}  // namespace marvex_runtime::builtins::math::ode
