// isgraphics and ishandle called by name: one logical answer, never an error.
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using builtins::plotting::plot_registry;

TEST(IsGraphicsTest, AnswersForEachKindOfArgument) {
    {
        auto reg = plot_registry();
        reg->figure_mut(1);
        reg->figures.erase(2);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<Value> args;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{Value(1.0)}, true},
        {{Value(1048576.0), str("ignored")}, true},
        {{Value(1048577.0)}, false},
        {{Value(2.0)}, false},
        {{Value(0.0)}, false},
        {{Value(nan)}, false},
        {{Value(IntValue::i32(0))}, true},
        {{chars("1")}, false},
        {{Value(true)}, false},
        {{Value(make_tensor_2d({1, 2}, 1, 2).value())}, false},
    };
    for (const char* name : {"isgraphics", "ishandle"}) {
        for (const Case& c : cases) {
            auto r = call(name, c.args);
            ASSERT_TRUE(r) << name;
            EXPECT_EQ(*r, Value(c.expected)) << name << " " << (c.args.empty() ? "()" : c.args[0].fmt_debug());
        }
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
