// cat by name: argument grammar, the kind table, 'like' prototypes, the device path and the
// static result type.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Checks cat through tables, device calls and direct type queries. Each table row holds a label,
// the argument text and the expected value or error text, and shared helpers run a whole table
// against the builtin. The device test creates a fake provider whose call log shows which path
// ran; its steps depend on their order because they share that log, the uploaded buffers and the
// injected failure. The last test evaluates nothing and asks the type resolver directly, from
// types and argument tokens.
constexpr ValueRow kDimensionsKindsAndMixingValues[] = {
    {"along 1", "1, [1 2], [3 4]", "[1 2; 3 4]"},
    {"along 2", "2, [1 2], [3 4]", "[1 2 3 4]"},
    {"along 3", "3, [1 2], [3 4]", "reshape([1 2 3 4], 1, 2, 2)"},
    {"int32 dimension", "int32(2), 1, 2", "[1 2]"},
    {"2.0000001", "2.0000001, 1, 2", "[1 2]"},
    {"scalars", "1, 1, 2", "[1; 2]"},
    {"int8 scalars", "1, int8(1), int8(2)", "[1; 2]"},
    {"logical", "1, true, false", "[true; false]"},
    {"one logical", "1, true, logical(zeros(0, 0))", "[true]"},
    {"complex", "2, 0+1i, 2", "[0+1i 2+0i]"},
    {"one complex", "2, 0+1i, zeros(0, 0)", "0+1i"},
    {"char and code point", "2, 'a', 66", "'aB'"},
    {"text prototype keeps the keyword", "2, 'ab', 'like', 'cd'", "'ablikecd'"},
    {"I like it", "2, 'I ', 'like', ' it'", "'I like it'"},
    {"string and char", R"(2, "a", 'bc')", R"(["a" "bc"])"},
    {"cells", "2, {1}, {2}", "{1, 2}"},
};

// The rows also fix which check wins when several would fail: cat(true, 5) reports the input
// count, not the class of the dimension, and a struct is reported ahead of the string and number
// mix before it. The mismatch text counts arrays only, so [1 2] is input 1 although it is the
// second argument.
constexpr FailureRow kDimensionsKindsAndMixingFailures[] = {
    {"none", "", "expected at least 1 args, got 0"},
    {"cat(1)", "1", "cat: at least two input arrays are required"},
    {"cat(1, 5)", "1, 5", "cat: at least two input arrays are required"},
    {"cat(true, ...)", "true, 5", "cat: at least two input arrays are required"},
    {"dim 0", "0, 1, 2", "cat: dimension must be >= 1"},
    {"dim -1", "-1, 1, 2", "cat: dimension must be >= 1"},
    {"dim 1.5", "1.5, 1, 2", "cat: dimension must be an integer"},
    {"dim NaN", "NaN, 1, 2", "cat: dimension must be finite"},
    {"dim true", "true, 1, 2", "cat: dimension must be numeric, got Bool(true)"},
    {"dim tensor", "[2], 1, 2", "cat: dimension must be numeric, got $([2])"},
    {"string and number", R"(2, "a", 1)", "cat: cannot mix string arrays with other classes"},
    {"char and complex", "2, 'a', 0+1i", "cat: cannot mix char arrays with other classes"},
    {"cell and number", "2, {1}, 2", "cat: cannot mix cell arrays with other classes"},
    {"cell and char", "2, {1}, 'a'", "cat: cannot mix char arrays with other classes"},
    {"struct first", R"(2, "a", 1, struct('a', 1))",
     "cat: unsupported input type for concatenation: $(struct('a', 1))"},
    {"mismatch", "1, [1 2], [3 4 5]", "cat: dimension 2 mismatch between input 1 (size 2) and input 2 (size 3)"},
    {"char along 3", "3, 'a', 'b'", "cat: char arrays only support dimensions 1 or 2"},
};

TEST(CatTest, DimensionsKindsAndMixing) {
    expect_values("cat", kDimensionsKindsAndMixingValues);
    expect_failures("cat", kDimensionsKindsAndMixingFailures);
    // An error raised for a bad dimension carries the builtin's name, while the argument count
    // error of an empty call carries none.
    EXPECT_EQ(builtin_of(call("cat", {num(0), num(1), num(2)})), "cat");
    EXPECT_EQ(builtin_of(call("cat", {})), std::nullopt);
}

// The prototype steers the class of the result: true and false with prototype 0 give the numbers 1
// and 0, and 1 and 2 with 0+1i give complex values. The keyword is also accepted in upper case and
// as a string.
constexpr ValueRow kLikePrototypesValues[] = {
    {"single prototype gives doubles", "1, 1, 2, 'like', single([0])", "[1; 2]"},
    {"LIKE", R"(1, 1, 2, "LIKE", 0)", "[1; 2]"},
    {"logical inputs, numeric prototype", "1, true, false, 'like', 0", "[1; 0]"},
    {"complex prototype", "2, 1, 2, 'like', 0+1i", "[1+0i 2+0i]"},
    {"logical prototype", "2, true, false, 'like', false", "[true false]"},
};

// Two arrays must come before the keyword. With just one, as in the first row, 'like' is taken as
// text to join, so the error is about mixing char arrays and not about the prototype.
constexpr FailureRow kLikePrototypesFailures[] = {
    {"one array before like", "1, 1, 'like', 0+1i", "cat: cannot mix char arrays with other classes"},
    {"complex tensor prototype", "1, 1, 2, 'like', [1+0i 2+0i]",
     "cat: unsupported prototype for 'like' ($([1+0i 2+0i])); provide a numeric or gpuArray prototype"},
    {"struct prototype", "1, 1, 2, 'like', struct('a', 1)",
     "cat: unsupported prototype for 'like' ($(struct('a', 1))); provide a numeric or gpuArray prototype"},
    {"numeric prototype, complex inputs", "1, 0+1i, 2, 'like', 0",
     "cat: 'like' prototype class does not match the input classes"},
    {"logical prototype, numbers", "1, 1, 2, 'like', true", "cat: 'like' logical prototypes require logical inputs"},
    {"complex prototype, cells", "1, {1}, {1}, 'like', 0+1i",
     "cat: 'like' complex prototypes require numeric or complex inputs"},
};

TEST(CatTest, LikePrototypes) {
    expect_values("cat", kLikePrototypesValues);
    expect_failures("cat", kLikePrototypesFailures);
}

TEST(CatTest, DevicePath) {
    // This handle is used before the fake provider below exists, so the join has nowhere to run.
    // Creating the provider earlier would change the expected error.
    const GpuTensorHandle orphan{{1, 1}, 0, 3};
    EXPECT_EQ(failure_of(call("cat", {num(1), Value(orphan), Value(orphan)})),
              plain("cat: no acceleration provider is registered"));
    // Called directly: by name, the call path retries errors that mention device arrays on the host.
    const BuiltinFunction& cat = *find_builtins("cat")[0];
    // The host number after the device handle is what triggers the refusal; the leading 1 is the
    // dimension and does not count as a mixed input.
    const std::vector<Value> mixed = {num(1), Value(orphan), num(1)};
    EXPECT_EQ(failure_of(cat.invoke(mixed)),
              plain("cat: cannot mix gpuArray inputs with host arrays; convert them first"));

    ThreadFakeProvider fake;
    // The second argument pairs the data with its shape, so a is the row [1 2] in buffer 1 and b
    // is the row [3 4] in buffer 2.
    const Value a = Value(fake.upload(1, {{1, 2}, {1, 2}}, {1, 2}));
    const Value b = Value(fake.upload(2, {{3, 4}, {1, 2}}, {1, 2}));
    // Without a prototype the joined array comes back to the host.
    EXPECT_EQ(*call("cat", {num(1), a, b}), tensor({2, 2}, {1, 3, 2, 4}));
    // The log names the operand buffers and then the dimension, still counted from one.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"cat #1 #2 1"}));
    // A device prototype keeps it there.
    fake.calls.clear();
    // The trailing a serves as prototype only: it is not joined, so the result has four elements
    // and the log lists two operands.
    auto kept = call("cat", {num(2), a, b, chars("like"), a});
    ASSERT_TRUE(kept && kept->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(kept->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"cat #1 #2 2"}));
    // Invoked directly for the same reason as above, since this message mentions gpuArray too.
    EXPECT_EQ(failure_of(cat.invoke(std::vector<Value>{num(2), a, b, chars("like"), Value(true)})),
              plain("cat: 'like' prototype class does not match gpuArray inputs"));
    // A failing hook: joined on the host, and uploaded again for a device prototype.
    fake.calls.clear();
    // The failure stays set for the rest of the test, so the calls below cannot get their result
    // from the provider's cat hook.
    fake.fail_on["cat"] = 0;
    EXPECT_EQ(*call("cat", {num(2), a, b}), row({1, 2, 3, 4}));
    auto up = call("cat", {num(2), a, b, chars("like"), a});
    ASSERT_TRUE(up && up->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(up->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 2, 3, 4}));
    // The hook is tried in both calls before the host join, and just the call with a device
    // prototype adds an upload, of the joined 1 by 4 row.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"cat #1 #2 2", "cat #1 #2 2", "upload [1, 4]"}));
    // Host inputs with a device prototype are uploaded.
    auto host = call("cat", {num(1), num(1), num(2), chars("like"), a});
    ASSERT_TRUE(host && host->is<GpuTensorHandle>());
    // A device scalar as the dimension.
    const Value two = Value(fake.upload(9, {{2}, {1, 1}}, {1, 1}));
    // The device value 2 selects the dimension, yet the result is a host row because both joined
    // inputs are on the host.
    EXPECT_EQ(*call("cat", {two, num(1), num(2)}), row({1, 2}));
}

TEST(CatTest, ResultType) {
    const auto resolve = [](std::vector<Type> types, std::vector<ArgToken> tokens) {
        const BuiltinFunction* f = find_builtins("cat")[0];
        return f->type_resolver(types, ResolverContext{tokens});
    };
    using D = Dims;
    const Type t23 = Type::Tensor{D{uint64_t{2}, uint64_t{3}}};
    const Type t33 = Type::Tensor{D{uint64_t{3}, uint64_t{3}}};
    // A dimension and one array are too few for a join, so the type stays unknown.
    EXPECT_EQ(resolve({Type::Num{}, t23}, {ArgToken::number(1)}), Type(Type::Any{}));
    EXPECT_EQ(resolve({Type::Num{}, t23, t23}, {ArgToken::number(1)}), Type(Type::Tensor{D{uint64_t{4}, uint64_t{3}}}));
    // Extents add along the joined dimension, 2 + 3 = 5, while the matching 3 is kept.
    EXPECT_EQ(resolve({Type::Num{}, t23, t33}, {ArgToken::number(1)}), Type(Type::Tensor{D{uint64_t{5}, uint64_t{3}}}));
    EXPECT_EQ(resolve({Type::Num{}, Type::Num{}, Type::Num{}}, {ArgToken::number(3)}),
              Type(Type::Tensor{D{uint64_t{1}, uint64_t{1}, uint64_t{2}}}));
    EXPECT_EQ(resolve({Type::Num{}, Type::Bool{}, Type::Bool{}}, {ArgToken::number(2)}),
              Type(Type::Logical{D{uint64_t{1}, uint64_t{2}}}));
    // The row counts 2 and 3 disagree, which leaves that extent unknown without an error, while
    // the columns still add up to 6.
    EXPECT_EQ(resolve({Type::Num{}, t23, t33}, {ArgToken::number(2)}),
              Type(Type::Tensor{D{std::nullopt, uint64_t{6}}}));
    // Without a constant dimension the class is still known but the shape is not.
    EXPECT_EQ(resolve({Type::Num{}, t23, t23}, {ArgToken::other()}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve({Type::Num{}, Type::String{}, Type::String{}}, {}), Type(Type::String{}));
    // A cell with no known element type does not contradict one that has it, so the known type
    // survives.
    EXPECT_EQ(resolve({Type::Num{}, Type::cell_of(Type::Num{}), Type::Cell{}}, {}), Type::cell_of(Type::Num{}));
    EXPECT_EQ(resolve({Type::Num{}, Type::Cell{}, Type::Cell{}}, {}), Type(Type::Cell{}));
}

}  // namespace
}  // namespace marvex_runtime::testing
