// linsolve's option struct and its host solves, shared by linsolve and rcond's device path.
#pragma once

#include <span>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve {

using marvex_builtins::LinsolveOptions;

// The arguments after A and B: nothing, or one struct whose fields (any letter case) are LT, UT,
// RECT, SYM, POSDEF, TRANSA and RCOND. Every failure an InvalidArgument error.
qv::Result<LinsolveOptions, RuntimeError> parse_linsolve_options(const SolveErrors& e, std::span<const Value> rest);

// X with A X = B (A^T X = B or A^H X = B when transposed) and the reciprocal condition estimate R:
// substitution over the named triangle for LT and UT, else the least-squares solve by the singular
// value decomposition. Every failure an InvalidInput error.
template <class Record>
struct LinsolveSolution {
    Record x;
    double r = 0;
};
qv::Result<LinsolveSolution<Tensor>, RuntimeError> linsolve_real(const SolveErrors& e, const Tensor& a, const Tensor& b,
                                                                 const LinsolveOptions& options);
qv::Result<LinsolveSolution<ComplexTensor>, RuntimeError> linsolve_complex(const SolveErrors& e, const ComplexTensor& a,
                                                                           const ComplexTensor& b,
                                                                           const LinsolveOptions& options);

}  // namespace marvex_runtime::builtins::math::linalg::solve
