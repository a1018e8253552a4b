// optimoptions by name: solver defaults, accepted options and their checks, and merging structs.
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// The struct expected when fzero is named and nothing is overridden. TolFun is absent because it
// belongs to fsolve's defaults alone.
constexpr const char* kFzeroDefaults = "struct('Solver', \"fzero\", 'TolX', 1e-6, 'MaxIter', 400, 'MaxFunEvals', 500, "
                                       "'Display', \"off\")";

// Covers the path where a solver name comes first, followed by name/value pairs.
TEST(Optimoptions, DefaultsAndOptions) {
    // The expected values are in stored form: int32(7) becomes 7, [true] becomes 1, ' ITER '
    // becomes "iter", and 'tolfun' replaces the default under its canonical name. The rows without
    // overrides pin each number in solver_defaults for fzero and fminbnd, so a changed default
    // shows up here.
    const ValueRow rows[] = {
        {"optimoptions", "'fzero'", kFzeroDefaults},
        {"optimoptions", "\" FZero \"", kFzeroDefaults},
        {"optimoptions", "'fminbnd'",
         "struct('Solver', \"fminbnd\", 'TolX', 1e-4, 'MaxIter', 500, 'MaxFunEvals', 500, 'Display', \"notify\")"},
        {"optimoptions", "'fsolve', 'tolfun', 1e-3",
         "struct('Solver', \"fsolve\", 'TolX', 1e-6, 'TolFun', 1e-3, 'MaxIter', 400, 'MaxFunEvals', 40000, "
         "'Display', \"off\")"},
        {"optimoptions", "'fzero', 'MaxIter', int32(7), 'TolX', [true], 'display', ' ITER '",
         "struct('Solver', \"fzero\", 'TolX', 1, 'MaxIter', 7, 'MaxFunEvals', 500, 'Display', \"iter\")"},
        {"optimoptions", "'fminbnd', 'Display', 'NOTIFY', 'MaxFunEvals', [3]",
         "struct('Solver', \"fminbnd\", 'TolX', 1e-4, 'MaxIter', 500, 'MaxFunEvals', 3, 'Display', \"notify\")"},
    };
    expect_named_values(rows);
}

// The rows differ in whether the first argument is a struct or a solver name, since that decides
// if a later struct may change the solver.
TEST(Optimoptions, MergingStructs) {
    // In the last row the 1e-6 comes later in the call, yet 1e-3 survives: 1e-6 is fzero's own
    // default, so the merge takes it as not set. The 9 in the row before is no default of fminbnd
    // and is therefore applied.
    const ValueRow rows[] = {
        // No solver: only the fields given.
        {"optimoptions", "struct('TolX', 1e-8)", "struct('TolX', 1e-8)"},
        // A later struct naming fzero carries TolX over; TolFun is dropped.
        {"optimoptions", "struct('TolX', 1e-8, 'TolFun', 1), struct('Solver', 'fzero')",
         "struct('Solver', \"fzero\", 'TolX', 1e-8, 'MaxIter', 400, 'MaxFunEvals', 500, 'Display', \"off\")"},
        // Values that repeat the solver's defaults are skipped.
        {"optimoptions",
         "struct('Solver', \"fzero\", 'TolX', 1e-9, 'MaxIter', 400, 'MaxFunEvals', 500, 'Display', \"off\"), "
         "struct('Solver', \"fzero\", 'TolX', 1e-6, 'MaxIter', 400, 'MaxFunEvals', 500, 'Display', \"off\")",
         "struct('Solver', \"fzero\", 'TolX', 1e-9, 'MaxIter', 400, 'MaxFunEvals', 500, 'Display', \"off\")"},
        // Another solver resets to its defaults.
        {"optimoptions", "struct('Solver', 'fzero', 'TolX', 1e-9), struct('Solver', 'fminbnd')",
         "struct('Solver', \"fminbnd\", 'TolX', 1e-4, 'MaxIter', 500, 'MaxFunEvals', 500, 'Display', \"notify\")"},
        // After a solver name, a struct's Solver is not read and the solver stays.
        {"optimoptions", "'fzero', struct('Solver', 'fminbnd', 'MaxIter', 9)",
         "struct('Solver', \"fzero\", 'TolX', 1e-6, 'MaxIter', 9, 'MaxFunEvals', 500, 'Display', \"off\")"},
        {"optimoptions", "'fzero', 'TolX', 1e-3, struct('TolX', 1e-6, 'Solver', 'fzero')",
         "struct('Solver', \"fzero\", 'TolX', 1e-3, 'MaxIter', 400, 'MaxFunEvals', 500, 'Display', \"off\")"},
    };
    expect_named_values(rows);
    // What it builds drives the solver.
    const Value opts = *call("optimoptions", values_of("'fzero', 'TolX', 1e-14"));
    // The root of sin near 3 is pi. The bound of 1e-13 lies far below the default TolX of 1e-6,
    // which would not promise such accuracy, so the struct's 1e-14 has to reach fzero.
    EXPECT_NEAR(*(*call("fzero", {value_of("@sin"), Value(3.0), opts})).to_f64(), 3.141592653589793, 1e-13);
}

// Each row gives a label, the arguments, the full message and the identifier, so rewording a
// message in optimoptions.cpp means changing it here too.
TEST(Optimoptions, Failures) {
    // Shared by the rows in which the option is known but its value is refused.
    constexpr const char* kValue = "Marvex:optimoptions:InvalidOptionValue";
    // Some rows pin the order of the checks: -1 is whole but fails as not positive, and NaN is
    // reported as not finite. Others pin the spelling in messages: 'maxiter' is reported as
    // MaxIter once recognised, whereas an unsupported name such as 'Foo' is quoted as typed. The
    // scalar true is refused here although [true] is accepted above.
    const FailureRow rows[] = {
        {"no arguments", "", "optimoptions: expected a solver name or options struct",
         "Marvex:optimoptions:InvalidArgument"},
        {"unknown solver", "'fmincon'", "optimoptions: unsupported solver 'fmincon'", "Marvex:optimoptions:InvalidSolver"},
        {"solver number", "5", "optimoptions: solver must be a character vector or string scalar",
         "Marvex:optimoptions:InvalidSolver"},
        {"struct solver", "struct('solver', 3)", "optimoptions: solver must be a character vector or string scalar",
         "Marvex:optimoptions:InvalidSolver"},
        {"TolFun for fzero", "'fzero', 'TolFun', 1e-3", "optimoptions: option 'TolFun' is not supported for fzero",
         "Marvex:optimoptions:UnknownOption"},
        {"Solver as option", "'fzero', 'Solver', 'fsolve'", "optimoptions: option 'Solver' is not supported for fzero",
         "Marvex:optimoptions:UnknownOption"},
        {"unknown for none", "struct('Foo', 1)", "optimoptions: option 'Foo' is not supported for optimization solvers",
         "Marvex:optimoptions:UnknownOption"},
        {"name not text", "'fzero', 3, 1", "optimoptions: option names must be character vectors or string scalars",
         "Marvex:optimoptions:InvalidOptionName"},
        {"missing value", "'fzero', 'TolX'", "optimoptions: missing value for option 'TolX'",
         "Marvex:optimoptions:MissingOptionValue"},
        {"fractional", "'fzero', 'MaxIter', 10.5", "optimoptions: option MaxIter must be an integer scalar", kValue},
        {"zero", "'fzero', 'maxiter', 0", "optimoptions: option MaxIter must be a finite positive scalar", kValue},
        {"negative", "'fzero', 'MaxIter', -1", "optimoptions: option MaxIter must be a finite positive scalar", kValue},
        {"too large", "'fzero', 'MaxIter', 1e20", "optimoptions: option MaxIter is too large", kValue},
        {"logical scalar", "'fzero', 'TolX', true", "optimoptions: option TolX must be a numeric scalar, got $(true)",
         kValue},
        {"NaN", "'fzero', 'TolX', NaN", "optimoptions: option TolX must be finite", kValue},
        {"Display number", "'fzero', 'Display', 1", "optimoptions: Display must be a character vector or string scalar",
         kValue},
        {"Display notify", "'fsolve', 'Display', 'NOTIFY'", "optimoptions: unsupported Display 'notify' for fsolve",
         kValue},
    };
    expect_failures("optimoptions", rows);
}

}  // namespace
}  // namespace marvex_runtime::testing
