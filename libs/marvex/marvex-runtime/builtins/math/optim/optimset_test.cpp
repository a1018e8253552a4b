// optimset by name: pairs on top of an optional struct, canonical names, and the solvers reading
// what it builds.
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Names match in any letter case, and the known ones are stored in canonical spelling, so
// "MAXITER" becomes MaxIter. The unknown Foo is kept as written. Fields of a leading struct are
// not respelled: struct('tolx', 1) with 'TolX', 5 ends up with two fields.
TEST(Optimset, BuildsStructs) {
    const ValueRow rows[] = {
        {"optimset", "", "struct()"},
        {"optimset", "'tolx', 1e-8, 'Foo', 3", "struct('TolX', 1e-8, 'Foo', 3)"},
        {"optimset", "\"MAXITER\", 2, ['display'], 42, [\"maxFunEvals\"], 'x', 'TOLFUN', 1",
         "struct('MaxIter', 2, 'Display', 42, 'MaxFunEvals', 'x', 'TolFun', 1)"},
        {"optimset", "struct('TolX', 1, 'A', 2), 'TOLX', 5", "struct('TolX', 5, 'A', 2)"},
        {"optimset", "struct('tolx', 1), 'TolX', 5", "struct('tolx', 1, 'TolX', 5)"},
        {"optimset", "struct('A', 2)", "struct('A', 2)"},
    };
    expect_named_values(rows);
    // Field order is kept: the replaced TolX stays first.
    const Value s = *call("optimset", values_of("struct('TolX', 1, 'A', 2), 'tolx', 5"));
    // The pair is spelled 'tolx', so the name must be made canonical before the lookup for it to
    // replace TolX instead of adding a field.
    EXPECT_EQ(s.as<StructValue>().fields.begin()->first, "TolX");
    // A solver reads what it builds.
    EXPECT_NEAR(*(*call("fzero", {value_of("@sin"), Value(3.0), *call("optimset", values_of("'TolX', 1e-14"))})).to_f64(),
                3.141592653589793, 1e-13);
}

// The leading struct is set aside before pairs are counted, so struct('A', 1), 'TolX' leaves one
// unpaired name. A 1 x 2 string array is refused as a name, whereas the 1 x 1 ["maxFunEvals"]
// above is accepted.
TEST(Optimset, Failures) {
    const FailureRow rows[] = {
        {"lone name", "'TolX'", "optimset: invalid argument: expected option name/value pairs",
         "Marvex:optimset:InvalidArgument"},
        {"struct and lone name", "struct('A', 1), 'TolX'", "optimset: invalid argument: expected option name/value pairs",
         "Marvex:optimset:InvalidArgument"},
        {"name not text", "5, 1", "optimset: option names must be strings, got $(5)", "Marvex:optimset:InvalidInput"},
        {"second name not text", "'TolX', 1, {1}, 2", "optimset: option names must be strings, got $({1})",
         "Marvex:optimset:InvalidInput"},
        {"string array name", "[\"a\" \"b\"], 2", "optimset: option names must be strings, got $([\"a\" \"b\"])",
         "Marvex:optimset:InvalidInput"},
    };
    expect_failures("optimset", rows);
}

}  // namespace
}  // namespace marvex_runtime::testing
