// isgraphics and ishandle called by name: one logical answer, never an error.
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using builtins::plotting::plot_registry;

// Both names run through one table of arguments, so the two builtins have to agree on every row.
TEST(IsGraphicsTest, AnswersForEachKindOfArgument) {
    {
        auto reg = plot_registry();
        // The rows below expect figure 1 to be live. Erasing figure 2 makes the 2.0 row false
        // whatever is already in the registry.
        reg->figure_mut(1);
        reg->figures.erase(2);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const char* name : {"isgraphics", "ishandle"}) {
        auto check = [&](std::initializer_list<Value> args, bool expected) {
            auto r = call(name, args);
            ASSERT_TRUE(r) << name;
            EXPECT_EQ(*r, Value(expected)) << name << " " << ((args.size() == 0) ? "()" : args.begin()[0].fmt_debug());
        };
        check({}, false);
        check({Value(1.0)}, true);
        // The extra string changes nothing, as the first argument alone decides.
        check({Value(1048576.0), str("ignored")}, true);
        check({Value(1048577.0)}, false);
        check({Value(2.0)}, false);
        check({Value(0.0)}, false);
        check({Value(nan)}, false);
        // An int32 zero answers true although the double zero above answers false, so the numeric
        // class counts as well as the value.
        check({Value(IntValue::i32(0))}, true);
        check({chars("1")}, false);
        check({Value(true)}, false);
        check({Value(make_tensor_2d({1, 2}, 1, 2).value())}, false);
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
