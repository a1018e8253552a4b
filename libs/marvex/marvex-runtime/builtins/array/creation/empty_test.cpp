// empty by name: sizes with a zero dimension, the class word in last place, 'like', delegation.
#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

constexpr ValueRow kShapesAndClassesValues[] = {
    {"empty()", "", "zeros(0, 0)"},
    {"empty('char')", "'char'", "reshape('', 0, 0)"},
    {"empty('cell')", R"("cell")", "{}"},
    {"empty('struct')", R"("struct")", "{}"},
    {"empty(0)", "0", "zeros(0, 0)"},
    {"empty(0, 3)", "0, 3", "zeros(0, 3)"},
    {"empty([0 3])", "[0 3]", "zeros(0, 3)"},
    {"empty(2, 0, 4)", "2, 0, 4", "zeros(2, 0, 4)"},
    {"empty([])", "zeros(0, 0)", "zeros(0, 0)"},
    {"empty(0, 3, 'LOGICAL')", R"(0, 3, "LOGICAL")", "repmat(false, 0, 3)"},
    {"empty(0, 3, 'single')", R"(0, 3, "single")", "single(zeros(0, 3))"},
    {"empty(0, 3, 'char')", "0, 3, 'char'", "reshape('', 0, 3)"},
    {"empty(2, 0, 'cell')", R"(2, 0, "cell")", "reshape({}, 2, 0)"},
    {"empty(0, 3, 'double')", R"(0, 3, "double")", "zeros(0, 3)"},
    {"empty('like', zeros(0, 5))", R"("like", zeros(0, 5))", "zeros(0, 5)"},
    {"empty('like', logical 0x5)", R"("like", repmat(false, 0, 5))", "zeros(0, 5)"},
    {"empty(0, 2, 'like', zeros(3, 3))", R"(0, 2, "like", zeros(3, 3))", "zeros(0, 2)"},
    {"empty(0, 3, 'gpuArray') without a provider", R"(0, 3, "gpuArray")", "zeros(0, 3)"},
};

constexpr FailureRow kShapesAndClassesFailures[] = {
    // Errors.
    {"empty(3)", "3", "empty: at least one dimension must be zero to construct an empty array"},
    {"empty(2, 3)", "2, 3", "empty: at least one dimension must be zero to construct an empty array"},
    {"empty('like', ones(2))", R"("like", ones(2, 2))",
     "empty: at least one dimension must be zero to construct an empty array"},
    {"empty(0, 3, 1, 'char')", R"(0, 3, 1, "char")", "empty: character arrays must be 2-D (use char.empty(m, n))"},
    {"empty('double', 0)", R"("double", 0)", "empty: size inputs must be numeric scalars or size vectors"},
    {"empty(0, 'uint8')", R"(0, "uint8")", "empty: size inputs must be numeric scalars or size vectors"},
    {"empty(ones(2))", "ones(2, 2)", "empty: size inputs must be numeric scalars or size vectors"},
    {"empty(logical 0x1)", "repmat(false, 0, 1)", "empty: size inputs must be numeric scalars or size vectors"},
    {"empty(-1)", "-1", "empty: matrix dimensions must be non-negative"},
    {"empty('like')", R"("like")", "empty: expected prototype after 'like'"},
    {"empty('like', a, 'like', b)", R"("like", 0, "like", 0)", "empty: multiple 'like' prototypes are not supported"},
    {"empty('like', s)", R"("like", struct('a', 1))", "empty: unsupported prototype $(struct('a', 1))"},
};

TEST(EmptyTest, ShapesAndClasses) {
    expect_values("empty", kShapesAndClassesValues);
    expect_failures("empty", kShapesAndClassesFailures);
    EXPECT_EQ(builtin_of(call("empty", {num(3)})), "empty");
}

TEST(EmptyTest, DelegatesStringAndGpuArray) {
    EXPECT_EQ(*call("empty", {num(0), num(3), str("string")}), *call("string.empty", {num(0), num(3)}));
    EXPECT_EQ(failure_of(call("empty", {num(-1), str("STRING")})),
              (Failure{"string.empty: matrix dimensions must be non-negative", "Marvex:string.empty:InvalidSize"}));

    ThreadFakeProvider provider;
    auto device = call("empty", {num(0), num(3), str("gpuArray")});
    ASSERT_TRUE(device && device->is<GpuTensorHandle>());
    EXPECT_EQ(device->as<GpuTensorHandle>().shape, (Shape{0, 3}));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"zeros [0, 3]"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
