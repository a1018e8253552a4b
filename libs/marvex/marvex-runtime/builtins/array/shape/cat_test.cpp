// cat by name: argument grammar, the kind table, 'like' prototypes, the device path and the
// static result type.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

TEST(CatTest, DimensionsKindsAndMixing) {
    const Value s = a_struct();
    expect_calls(
        "cat",
        {
            {"along 1", {num(1), row({1, 2}), row({3, 4})}, tensor({2, 2}, {1, 3, 2, 4})},
            {"along 2", {num(2), row({1, 2}), row({3, 4})}, row({1, 2, 3, 4})},
            {"along 3", {num(3), row({1, 2}), row({3, 4})}, tensor({1, 2, 2}, {1, 2, 3, 4})},
            {"int32 dimension", {Value(IntValue::i32(2)), num(1), num(2)}, row({1, 2})},
            {"2.0000001", {num(2.0000001), num(1), num(2)}, row({1, 2})},
            {"scalars", {num(1), num(1), num(2)}, column({1, 2})},
            {"int8 scalars", {num(1), Value(IntValue::i8(1)), Value(IntValue::i8(2))}, column({1, 2})},
            {"logical", {num(1), Value(true), Value(false)}, logical({2, 1}, {1, 0})},
            {"one logical", {num(1), Value(true), logical({0, 0}, {})}, logical({1, 1}, {1})},
            {"complex", {num(2), Value::complex(0, 1), num(2)}, complex_tensor({1, 2}, {{0, 1}, {2, 0}})},
            {"one complex", {num(2), Value::complex(0, 1), filled({0, 0}, 0)}, Value::complex(0, 1)},
            {"char and code point", {num(2), chars("a"), num(66)}, chars("aB")},
            {"text prototype keeps the keyword", {num(2), chars("ab"), chars("like"), chars("cd")}, chars("ablikecd")},
            {"I like it", {num(2), chars("I "), chars("like"), chars(" it")}, chars("I like it")},
            {"string and char", {num(2), str("a"), chars("bc")}, strings({1, 2}, {"a", "bc"})},
            {"cells",
             {num(2), cell_of({1, 1}, {num(1)}), cell_of({1, 1}, {num(2)})},
             cell_of({1, 2}, {num(1), num(2)})},
            {"none", {}, plain("expected at least 1 args, got 0")},
            {"cat(1)", {num(1)}, plain("cat: at least two input arrays are required")},
            {"cat(1, 5)", {num(1), num(5)}, plain("cat: at least two input arrays are required")},
            {"cat(true, ...)", {Value(true), num(5)}, plain("cat: at least two input arrays are required")},
            {"dim 0", {num(0), num(1), num(2)}, plain("cat: dimension must be >= 1")},
            {"dim -1", {num(-1), num(1), num(2)}, plain("cat: dimension must be >= 1")},
            {"dim 1.5", {num(1.5), num(1), num(2)}, plain("cat: dimension must be an integer")},
            {"dim NaN", {num(std::nan("")), num(1), num(2)}, plain("cat: dimension must be finite")},
            {"dim true", {Value(true), num(1), num(2)}, plain("cat: dimension must be numeric, got Bool(true)")},
            {"dim tensor",
             {row({2}), num(1), num(2)},
             plain("cat: dimension must be numeric, got " + row({2}).fmt_debug())},
            {"string and number",
             {num(2), str("a"), num(1)},
             plain("cat: cannot mix string arrays with other classes")},
            {"char and complex",
             {num(2), chars("a"), Value::complex(0, 1)},
             plain("cat: cannot mix char arrays with other classes")},
            {"cell and number",
             {num(2), cell_of({1, 1}, {num(1)}), num(2)},
             plain("cat: cannot mix cell arrays with other classes")},
            {"cell and char",
             {num(2), cell_of({1, 1}, {num(1)}), chars("a")},
             plain("cat: cannot mix char arrays with other classes")},
            {"struct first",
             {num(2), str("a"), num(1), s},
             plain("cat: unsupported input type for concatenation: " + s.fmt_debug())},
            {"mismatch",
             {num(1), row({1, 2}), row({3, 4, 5})},
             plain("cat: dimension 2 mismatch between input 1 (size 2) and input 2 (size 3)")},
            {"char along 3",
             {num(3), chars("a"), chars("b")},
             plain("cat: char arrays only support dimensions 1 or 2")},
        });
    EXPECT_EQ(builtin_of(call("cat", {num(0), num(1), num(2)})), "cat");
    EXPECT_EQ(builtin_of(call("cat", {})), std::nullopt);
}

TEST(CatTest, LikePrototypes) {
    const Value s = a_struct();
    const Value single0 = tensor({1, 1}, {0}, NumericDType::F32);
    expect_calls(
        "cat",
        {
            {"single prototype gives doubles", {num(1), num(1), num(2), chars("like"), single0}, column({1, 2})},
            {"LIKE", {num(1), num(1), num(2), str("LIKE"), num(0)}, column({1, 2})},
            {"logical inputs, numeric prototype",
             {num(1), Value(true), Value(false), chars("like"), num(0)},
             column({1, 0})},
            {"complex prototype",
             {num(2), num(1), num(2), chars("like"), Value::complex(0, 1)},
             complex_tensor({1, 2}, {{1, 0}, {2, 0}})},
            {"logical prototype",
             {num(2), Value(true), Value(false), chars("like"), Value(false)},
             logical({1, 2}, {1, 0})},
            {"one array before like",
             {num(1), num(1), chars("like"), Value::complex(0, 1)},
             plain("cat: cannot mix char arrays with other classes")},
            {"complex tensor prototype",
             {num(1), num(1), num(2), chars("like"), complex_tensor({1, 2}, {{1, 0}, {2, 0}})},
             plain("cat: unsupported prototype for 'like' (" + complex_tensor({1, 2}, {{1, 0}, {2, 0}}).fmt_debug() +
                   "); provide a numeric or gpuArray prototype")},
            {"struct prototype",
             {num(1), num(1), num(2), chars("like"), s},
             plain("cat: unsupported prototype for 'like' (" + s.fmt_debug() +
                   "); provide a numeric or gpuArray prototype")},
            {"numeric prototype, complex inputs",
             {num(1), Value::complex(0, 1), num(2), chars("like"), num(0)},
             plain("cat: 'like' prototype class does not match the input classes")},
            {"logical prototype, numbers",
             {num(1), num(1), num(2), chars("like"), Value(true)},
             plain("cat: 'like' logical prototypes require logical inputs")},
            {"complex prototype, cells",
             {num(1), cell_of({1, 1}, {num(1)}), cell_of({1, 1}, {num(1)}), chars("like"), Value::complex(0, 1)},
             plain("cat: 'like' complex prototypes require numeric or complex inputs")},
        });
}

TEST(CatTest, DevicePath) {
    const GpuTensorHandle orphan{{1, 1}, 0, 3};
    EXPECT_EQ(failure_of(call("cat", {num(1), Value(orphan), Value(orphan)})),
              plain("cat: no acceleration provider is registered"));
    // Called directly: by name, the call path retries errors that mention device arrays on the host.
    const BuiltinFunction& cat = *find_builtins("cat")[0];
    const std::vector<Value> mixed = {num(1), Value(orphan), num(1)};
    EXPECT_EQ(failure_of(cat.invoke(mixed)),
              plain("cat: cannot mix gpuArray inputs with host arrays; convert them first"));

    ThreadFakeProvider fake;
    const Value a = Value(fake.upload(1, {{1, 2}, {1, 2}}, {1, 2}));
    const Value b = Value(fake.upload(2, {{3, 4}, {1, 2}}, {1, 2}));
    // Without a prototype the joined array comes back to the host.
    EXPECT_EQ(*call("cat", {num(1), a, b}), tensor({2, 2}, {1, 3, 2, 4}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"cat #1 #2 1"}));
    // A device prototype keeps it there.
    fake.calls.clear();
    auto kept = call("cat", {num(2), a, b, chars("like"), a});
    ASSERT_TRUE(kept && kept->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(kept->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"cat #1 #2 2"}));
    EXPECT_EQ(failure_of(cat.invoke(std::vector<Value>{num(2), a, b, chars("like"), Value(true)})),
              plain("cat: 'like' prototype class does not match gpuArray inputs"));
    // A failing hook: joined on the host, and uploaded again for a device prototype.
    fake.calls.clear();
    fake.fail_on["cat"] = 0;
    EXPECT_EQ(*call("cat", {num(2), a, b}), row({1, 2, 3, 4}));
    auto up = call("cat", {num(2), a, b, chars("like"), a});
    ASSERT_TRUE(up && up->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(up->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"cat #1 #2 2", "cat #1 #2 2", "upload [1, 4]"}));
    // Host inputs with a device prototype are uploaded.
    auto host = call("cat", {num(1), num(1), num(2), chars("like"), a});
    ASSERT_TRUE(host && host->is<GpuTensorHandle>());
    // A device scalar as the dimension.
    const Value two = Value(fake.upload(9, {{2}, {1, 1}}, {1, 1}));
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
    EXPECT_EQ(resolve({Type::Num{}, t23}, {ArgToken::number(1)}), Type(Type::Any{}));
    EXPECT_EQ(resolve({Type::Num{}, t23, t23}, {ArgToken::number(1)}), Type(Type::Tensor{D{uint64_t{4}, uint64_t{3}}}));
    EXPECT_EQ(resolve({Type::Num{}, t23, t33}, {ArgToken::number(1)}), Type(Type::Tensor{D{uint64_t{5}, uint64_t{3}}}));
    EXPECT_EQ(resolve({Type::Num{}, Type::Num{}, Type::Num{}}, {ArgToken::number(3)}),
              Type(Type::Tensor{D{uint64_t{1}, uint64_t{1}, uint64_t{2}}}));
    EXPECT_EQ(resolve({Type::Num{}, Type::Bool{}, Type::Bool{}}, {ArgToken::number(2)}),
              Type(Type::Logical{D{uint64_t{1}, uint64_t{2}}}));
    EXPECT_EQ(resolve({Type::Num{}, t23, t33}, {ArgToken::number(2)}),
              Type(Type::Tensor{D{std::nullopt, uint64_t{6}}}));
    EXPECT_EQ(resolve({Type::Num{}, t23, t23}, {ArgToken::other()}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve({Type::Num{}, Type::String{}, Type::String{}}, {}), Type(Type::String{}));
    EXPECT_EQ(resolve({Type::Num{}, Type::cell_of(Type::Num{}), Type::Cell{}}, {}), Type::cell_of(Type::Num{}));
    EXPECT_EQ(resolve({Type::Num{}, Type::Cell{}, Type::Cell{}}, {}), Type(Type::Cell{}));
}

}  // namespace
}  // namespace marvex_runtime::testing
