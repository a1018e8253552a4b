// repmat, repelem, reshape, permute, ipermute, squeeze and circshift by name: the forms of their
// tables, their errors in order of checks, and their device paths with the fake provider.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/array/shape/reshape_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::shape {
namespace {

const double kNaN = std::nan("");
const double kInf = HUGE_VAL;

struct Answer {
    std::string name;
    std::string builtin;
    std::vector<Value> args;
    Value expected;
};

void expect_answers(const std::vector<Answer>& cases) {
    for (const Answer& c : cases) {
        auto r = call(c.builtin, c.args);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, c.expected) << c.name << ": got " << r->fmt_debug();
    }
}

struct Refusal {
    std::string name;
    std::string builtin;
    std::vector<Value> args;
    Failure expected;
};

void expect_failures(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        auto r = call(c.builtin, c.args);
        EXPECT_EQ(failure_of(r), c.expected) << c.name;
        if (!r && c.expected.message.rfind("expected ", 0) != 0) {
            EXPECT_EQ(r.error().context.builtin, c.builtin) << c.name;
        }
    }
}

// The builtin's own answer, without the call path's host retry of device arguments.
BuiltinResult direct(std::string_view name, std::vector<Value> args) {
    return marvex_builtins::find_builtins(name)[0]->invoke(args);
}

Value strings(std::vector<std::string> d, Shape s) {
    return Value(*make_string_array(std::move(d), std::move(s)));
}
Value ctensor(std::vector<C> d, Shape s) {
    return Value(*make_complex_tensor(std::move(d), std::move(s)));
}
Value i8(int8_t v) {
    return Value(IntValue::i8(v));
}
Value empty() {
    return tensor({}, {0, 0});
}
Value single_tensor(std::vector<double> d, Shape s) {
    return Value(*make_tensor_with_dtype(std::move(d), std::move(s), NumericDType::F32));
}

TEST(Repmat, Forms) {
    const Value m = tensor({1, 3, 2, 4}, {2, 2});  // [1 2; 3 4]
    expect_answers({
        {"factor 2", "repmat", {m, Value(2.0)}, tensor({1, 3, 1, 3, 2, 4, 2, 4, 1, 3, 1, 3, 2, 4, 2, 4}, {4, 4})},
        {"vector equals scalars", "repmat", {m, row({2, 3})}, *call("repmat", {m, Value(2.0), Value(3.0)})},
        {"matrix factor read column-major",
         "repmat",
         {Value(1.0), tensor({2, 4, 3, 5}, {2, 2})},
         tensor(std::vector<double>(120, 1.0), {2, 4, 3, 5})},
        {"single factor multiplies every dimension",
         "repmat",
         {tensor(std::vector<double>(8, 1), {2, 2, 2}), Value(2.0)},
         tensor(std::vector<double>(64, 1), {4, 4, 4})},
        {"trailing factor",
         "repmat",
         {m, Value(1.0), Value(1.0), Value(3.0)},
         tensor({1, 3, 2, 4, 1, 3, 2, 4, 1, 3, 2, 4}, {2, 2, 3})},
        {"scalar factor 1 stays a number", "repmat", {Value(5.0), Value(1.0)}, Value(5.0)},
        {"scalar tiled", "repmat", {Value(5.0), Value(2.0)}, tensor({5, 5, 5, 5}, {2, 2})},
        {"complex scalar", "repmat", {Value::complex(1, 2), Value(1.0)}, Value::complex(1, 2)},
        {"1x1 complex tensor stays", "repmat", {ctensor({C(1, 2)}, {1, 1}), Value(1.0)}, ctensor({C(1, 2)}, {1, 1})},
        {"factor 0", "repmat", {m, Value(0.0)}, tensor({}, {0, 0})},
        {"0 and 3", "repmat", {m, Value(0.0), Value(3.0)}, tensor({}, {0, 6})},
        {"logical scalar", "repmat", {Value(true), Value(1.0)}, logical({1}, {1, 1})},
        {"string scalar", "repmat", {str("a"), Value(2.0)}, strings({"a", "a", "a", "a"}, {2, 2})},
        {"char", "repmat", {chars("ab"), Value(2.0), Value(3.0)}, char_matrix({"ababab", "ababab"})},
        {"char trailing 0 ignored", "repmat", {chars("ab"), Value(1.0), Value(1.0), Value(0.0)}, chars("ab")},
        {"single gives double", "repmat", {single_tensor({1, 2}, {1, 2}), Value(1.0)}, row({1, 2})},
        {"int8 gives double", "repmat", {i8(3), Value(2.0)}, tensor({3, 3, 3, 3}, {2, 2})},
    });
    auto cells = call("repmat", {cell_row({Value(1.0), chars("x")}), Value(2.0)});
    ASSERT_TRUE(cells);
    const CellArray& c = cells->as<CellArray>();
    ASSERT_EQ(shape_of(*cells), (Shape{2, 4}));
    EXPECT_EQ(*c.data[5], chars("x"));
    EXPECT_FALSE(c.data[0].same_target(c.data[2]));  // independent copies
}

TEST(Repmat, Errors) {
    const std::string inv = "Marvex:repmat:InvalidReplicationFactors";
    const Value m = tensor({1, 2, 3, 4}, {2, 2});
    StructValue s;
    expect_failures({
        {"no argument", "repmat", {}, {"expected at least 1 args, got 0", std::nullopt}},
        {"no factors",
         "repmat",
         {m},
         {"repmat: replication factors must be specified", "Marvex:repmat:MissingReplicationFactors"}},
        {"negative", "repmat", {m, Value(-1.0)}, {"repmat: replication factors must be non-negative integers", inv}},
        {"fraction", "repmat", {m, Value(2.5)}, {"repmat: replication factor 1 must be an integer", inv}},
        {"NaN in vector", "repmat", {m, row({2, kNaN})}, {"repmat: replication factor 2 must be finite", inv}},
        {"NaN as second scalar",
         "repmat",
         {m, Value(2.0), Value(kNaN)},
         {"repmat: replication factor 2 must be finite", inv}},
        {"array among scalars",
         "repmat",
         {m, row({2, 3}), Value(4.0)},
         {"repmat: size arguments must be scalars", inv}},
        {"empty vector", "repmat", {m, empty()}, {"repmat: replication vector must contain at least one element", inv}},
        {"overflow",
         "repmat",
         {Value(1.0), Value(4294967296.0), Value(4294967296.0)},
         {"repmat: requested output exceeds maximum size", inv}},
        {"too large for memory",
         "repmat",
         {Value(1.0), Value(4294967296.0), Value(4294967295.0)},
         {"repmat: requested output exceeds maximum size", inv}},
        {"above 2^64",
         "repmat",
         {m, Value(1.0), Value(1e20)},
         {"repmat: replication factor 2 exceeds the maximum supported size", inv}},
        {"text factor",
         "repmat",
         {m, str("a"), Value(2.0)},
         {"repmat: unsupported input type String(\"a\"); expected numeric or logical values", inv}},
        {"char beyond two dims",
         "repmat",
         {chars("ab"), Value(1.0), Value(1.0), Value(2.0)},
         {"repmat: Marvex currently supports at most two dimensions for char and cell arrays", inv}},
        {"struct",
         "repmat",
         {Value(s), Value(2.0)},
         {"repmat: unsupported input type " + Value(s).fmt_debug(), "Marvex:repmat:UnsupportedInput"}},
        {"factors first", "repmat", {Value(s), Value(kNaN)}, {"repmat: replication factor 1 must be finite", inv}},
        {"device without provider",
         "repmat",
         {Value(GpuTensorHandle{{2, 2}, 0, 7}), Value(2.0)},
         {"repmat: no acceleration provider is registered", "Marvex:repmat:Internal"}},
    });
}

TEST(Repmat, DevicePaths) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2});
    auto tiled = call("repmat", {Value(h), Value(2.0)});
    ASSERT_TRUE(tiled && tiled->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"repmat #1 [2]"}));

    p.calls.clear();
    p.fail_on["repmat"] = 0;
    auto fallback = call("repmat", {Value(h), Value(1.0), Value(2.0)});
    ASSERT_TRUE(fallback && fallback->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"repmat #1 [1, 2]", "upload [2, 4]"}));
    EXPECT_EQ(p.buffers.at(fallback->as<GpuTensorHandle>().buffer_id).data,
              (std::vector<double>{1, 2, 3, 4, 1, 2, 3, 4}));

    p.fail_on["upload"] = 0;
    const GpuTensorHandle one = p.upload(2, {{7}, {1, 1}}, {1, 1});
    EXPECT_EQ(*call("repmat", {Value(one), Value(1.0)}), Value(7.0));
}

TEST(Repelem, Forms) {
    const Value m = tensor({1, 3, 2, 4}, {2, 2});
    const Value abcd = Value(*make_cell_array_handles_2d({str("a"), str("b"), str("c"), str("d")}, 2, 2));
    expect_answers({
        {"row", "repelem", {row({1, 2, 3}), Value(2.0)}, row({1, 1, 2, 2, 3, 3})},
        {"column", "repelem", {col({1, 2}), Value(2.0)}, col({1, 1, 2, 2})},
        {"scalar", "repelem", {Value(5.0), Value(3.0)}, row({5, 5, 5})},
        {"scalar once", "repelem", {Value(7.0), Value(1.0)}, Value(7.0)},
        {"count list", "repelem", {row({1, 2, 3}), row({1, 0, 2})}, row({1, 3, 3})},
        {"logical list", "repelem", {row({1, 2, 3}), logical({1, 0, 1}, {1, 3})}, row({1, 3})},
        {"per dimension", "repelem", {m, row({1, 2}), Value(1.0)}, tensor({1, 3, 3, 2, 4, 4}, {3, 2})},
        {"pages", "repelem", {m, Value(1.0), Value(1.0), Value(2.0)}, tensor({1, 3, 2, 4, 1, 3, 2, 4}, {2, 2, 2})},
        {"trailing 1 kept", "repelem", {m, Value(1.0), Value(1.0), Value(1.0)}, tensor({1, 3, 2, 4}, {2, 2, 1})},
        {"1x0", "repelem", {tensor({}, {1, 0}), Value(3.0)}, tensor({}, {1, 0})},
        {"0x1", "repelem", {tensor({}, {0, 1}), Value(3.0)}, tensor({}, {0, 1})},
        {"count 0", "repelem", {row({1, 2, 3}), Value(0.0)}, tensor({}, {1, 0})},
        {"next double above 3", "repelem", {Value(1.0), Value(3 + 4.440892098500626e-16)}, row({1, 1, 1})},
        {"int8 count", "repelem", {Value(1.0), i8(3)}, row({1, 1, 1})},
        {"int8 input", "repelem", {i8(3), Value(2.0)}, row({3, 3})},
        {"single kept", "repelem", {single_tensor({1, 2}, {1, 2}), Value(2.0)}, single_tensor({1, 1, 2, 2}, {1, 4})},
        {"logical", "repelem", {Value(true), Value(2.0)}, logical({1, 1}, {1, 2})},
        {"complex", "repelem", {Value::complex(1, 2), Value(2.0)}, ctensor({C(1, 2), C(1, 2)}, {1, 2})},
        {"complex once", "repelem", {Value::complex(1, 2), Value(1.0)}, Value::complex(1, 2)},
        {"char", "repelem", {chars("ab"), Value(2.0), Value(3.0)}, char_matrix({"aaabbb", "aaabbb"})},
        {"char list", "repelem", {chars("ab"), row({1, 2})}, chars("abb")},
        {"char extra 1", "repelem", {chars("ab"), Value(1.0), Value(1.0), Value(1.0)}, chars("ab")},
        {"strings by column",
         "repelem",
         {strings({"a", "b", "c", "d"}, {2, 2}), Value(1.0), Value(2.0)},
         strings({"a", "b", "a", "b", "c", "d", "c", "d"}, {2, 4})},
        {"cells row-major",
         "repelem",
         {abcd, Value(1.0), Value(2.0)},
         Value(*make_cell_array_handles(
             {str("a"), str("a"), str("b"), str("b"), str("c"), str("c"), str("d"), str("d")}, {2, 4}))},
    });
    auto big = call("repelem", {tensor({1, 3, 2, 4}, {2, 2}), Value(2.0), Value(3.0)});
    ASSERT_TRUE(big);
    EXPECT_EQ(shape_of(*big), (Shape{4, 6}));
    for (uint64_t L : {0u, 1u, 4u, 5u, 8u, 9u}) EXPECT_EQ(big->as<Tensor>().data[L], 1.0);
}

TEST(Repelem, Errors) {
    const std::string inv = "Marvex:repelem:InvalidReplicationFactors";
    StructValue s;
    expect_failures({
        {"no argument", "repelem", {}, {"expected at least 1 args, got 0", std::nullopt}},
        {"no factors",
         "repelem",
         {row({1, 2, 3})},
         {"repelem: replication factors must be specified", "Marvex:repelem:MissingReplicationFactors"}},
        {"list length",
         "repelem",
         {row({1, 2, 3}), row({1, 2})},
         {"repelem: replication vector at dimension 2 has length 2 but the input dimension has size 3", inv}},
        {"matrix single count",
         "repelem",
         {tensor({1, 2, 3, 4}, {2, 2}), Value(2.0)},
         {"repelem: when called with a single replication count the input must be a vector", inv}},
        {"fraction",
         "repelem",
         {Value(1.0), Value(2.5)},
         {"repelem: replication count at argument 1 must be an integer", inv}},
        {"near but not integral",
         "repelem",
         {Value(1.0), Value(3 + 1e-12)},
         {"repelem: replication count at argument 1 must be an integer", inv}},
        {"negative",
         "repelem",
         {Value(1.0), Value(-1.0)},
         {"repelem: replication count at argument 1 must be non-negative", inv}},
        {"NaN", "repelem", {Value(1.0), Value(kNaN)}, {"repelem: replication count at argument 1 must be finite", inv}},
        {"Inf second",
         "repelem",
         {Value(1.0), Value(2.0), Value(kInf)},
         {"repelem: replication count at argument 2 must be finite", inv}},
        {"huge",
         "repelem",
         {Value(1.0), Value(1e30)},
         {"repelem: replication count at argument 1 exceeds the maximum supported size", inv}},
        {"text",
         "repelem",
         {row({1, 2, 3}), str("a")},
         {"repelem: replication argument 1 must be numeric, got String(\"a\")", inv}},
        {"matrix factor",
         "repelem",
         {row({1, 2, 3}), tensor({1, 1, 1, 1}, {2, 2})},
         {"repelem: replication argument 1 must be a scalar or vector", inv}},
        {"char third",
         "repelem",
         {chars("ab"), Value(1.0), Value(1.0), Value(2.0)},
         {"repelem: char and cell arrays only support replication along the first two dimensions (extra factor at "
          "position 3 must be 1)",
          inv}},
        {"struct",
         "repelem",
         {Value(s), Value(2.0)},
         {"repelem: unsupported input type " + Value(s).fmt_debug(), "Marvex:repelem:UnsupportedInput"}},
        {"too large",
         "repelem",
         {Value(1.0), Value(4294967296.0), Value(4294967295.0)},
         {"repelem: requested output exceeds maximum size", inv}},
    });
    EXPECT_EQ(failure_of(direct("repelem", {Value(GpuTensorHandle{{1, 2}, 0, 1}), Value(2.0)})),
              (Failure{"repelem: GPU tensors must be gathered before replication; expected a host residency hint "
                       "from the planner",
                       inv}));
    ThreadFakeProvider p;
    const GpuTensorHandle count = p.upload(1, {{2}, {1, 1}}, {1, 1});
    EXPECT_EQ(*call("repelem", {row({1, 2}), Value(count)}), row({1, 1, 2, 2}));
}

TEST(Reshape, Forms) {
    const Value a = tensor({1, 2, 3, 4, 5, 6}, {2, 3});
    StructValue s;
    expect_answers({
        {"3x2 keeps order", "reshape", {a, row({3, 2})}, tensor({1, 2, 3, 4, 5, 6}, {3, 2})},
        {"one entry", "reshape", {a, Value(6.0)}, tensor({1, 2, 3, 4, 5, 6}, {6})},
        {"trailing ones kept", "reshape", {a, row({1, 6, 1})}, tensor({1, 2, 3, 4, 5, 6}, {1, 6, 1})},
        {"placeholder", "reshape", {a, empty(), Value(2.0)}, tensor({1, 2, 3, 4, 5, 6}, {3, 2})},
        {"placeholder with 0", "reshape", {empty(), Value(0.0), empty()}, tensor({}, {0, 0})},
        {"size array read as six",
         "reshape",
         {Value(1.0), tensor({1, 1, 1, 1, 1, 1}, {1, 3, 2})},
         tensor({1}, {1, 1, 1, 1, 1, 1})},
        {"scalar unchanged", "reshape", {Value(5.0), row({1, 1})}, Value(5.0)},
        {"scalar to 1x1x1", "reshape", {Value(5.0), row({1, 1, 1})}, tensor({5}, {1, 1, 1})},
        {"bool to 1x1x1", "reshape", {Value(true), row({1, 1, 1})}, logical({1}, {1, 1, 1})},
        {"int to double", "reshape", {i8(4), row({1, 1, 1})}, tensor({4}, {1, 1, 1})},
        {"zero leading",
         "reshape",
         {empty(), Value(0.0), Value(4294967296.0), Value(4294967296.0), Value(4294967296.0)},
         tensor({}, {0, 4294967296, 4294967296, 4294967296})},
        // Char and cell arrays keep the column-major order: rows abc/def are a d b e c f.
        {"char column-major", "reshape", {char_matrix({"abc", "def"}), row({3, 2})}, char_matrix({"ae", "dc", "bf"})},
        {"char column", "reshape", {char_matrix({"ab", "cd"}), Value(4.0)}, char_matrix({"a", "c", "b", "d"})},
        {"cell column-major",
         "reshape",
         {Value(*make_cell_array_handles_2d({Value(1.0), Value(3.0), Value(2.0), Value(4.0)}, 2, 2)), row({1, 4})},
         Value(*make_cell_array_handles_2d({Value(1.0), Value(2.0), Value(3.0), Value(4.0)}, 1, 4))},
    });
    // The buffer is handed over, not copied.
    auto r = call("reshape", {a, row({3, 2})});
    EXPECT_TRUE(r->as<Tensor>().data.shares_buffer_with(a.as<Tensor>().data));
    (void)s;
}

TEST(Reshape, Errors) {
    const Value a = tensor({1, 2, 3, 4, 5, 6}, {2, 3});
    StructValue s;
    const auto plain = [](std::string m) { return Failure{std::move(m), std::nullopt}; };
    expect_failures({
        {"no argument", "reshape", {}, plain("expected at least 1 args, got 0")},
        {"size missing", "reshape", {a}, plain("reshape: size information missing")},
        {"placeholder mismatch",
         "reshape",
         {a, empty(), Value(4.0)},
         plain("reshape: product of dimensions (4) must equal numel(A) (6)")},
        {"two placeholders",
         "reshape",
         {a, empty(), empty()},
         plain("reshape: can only specify a single [] dimension")},
        {"zero with placeholder",
         "reshape",
         {a, Value(0.0), empty()},
         plain("reshape: product of dimensions (0) must equal numel(A) (6)")},
        {"empty vector", "reshape", {a, empty()}, plain("reshape: size vector must contain at least one element")},
        {"matrix sizes",
         "reshape",
         {a, tensor({1, 2, 3, 1}, {2, 2})},
         plain("reshape: size vector must be a row or column vector")},
        {"fraction in vector", "reshape", {a, row({2.5, 2})}, plain("reshape: dimensions must be integers")},
        {"fraction separate",
         "reshape",
         {a, Value(2.5), Value(2.0)},
         plain("reshape: reshape: dimension must be an integer")},
        {"negative separate",
         "reshape",
         {a, Value(-1.0), Value(2.0)},
         plain("reshape: reshape: dimension must be >= 0")},
        {"string vector", "reshape", {a, str("a")}, plain("reshape: size vector must be numeric, got String(\"a\")")},
        {"array separate", "reshape", {a, row({1, 2}), Value(3.0)}, plain("reshape: size arguments must be scalars")},
        {"text separate",
         "reshape",
         {a, str("a"), Value(3.0)},
         plain("reshape: size arguments must be numeric scalars, got String(\"a\")")},
        {"scalar count",
         "reshape",
         {Value(5.0), row({2, 1})},
         plain("reshape: product of dimensions (2) must equal numel(A) (1)")},
        {"overflow",
         "reshape",
         {a, Value(4294967296.0), Value(4294967296.0), Value(4294967296.0)},
         plain("reshape: product of dimensions exceeds usize range")},
        {"char three sizes",
         "reshape",
         {char_matrix({"abc", "def"}), row({3, 2, 1})},
         plain("reshape: char arrays currently support at most two dimensions")},
        {"struct count",
         "reshape",
         {Value(s), row({2, 1})},
         plain("reshape: product of dimensions (2) must equal numel(A) (1)")},
        {"struct",
         "reshape",
         {Value(s), row({1, 1})},
         plain("reshape: unsupported input type " + Value(s).fmt_debug() +
               "; expected numeric, logical, char, string, cell, or gpu array")},
    });
}

TEST(Reshape, DeviceHandles) {
    EXPECT_EQ(failure_of(direct(
                  "reshape", {tensor({1, 2, 3, 4, 5, 6}, {2, 3}), Value(GpuTensorHandle{{1, 3}, 0, 9}), Value(2.0)})),
              (Failure{"reshape: expected scalar gpuArray, got array of size 3", std::nullopt}));
    const GpuTensorHandle h{{2, 3}, 4, 11};
    EXPECT_EQ(*call("reshape", {Value(h), row({3, 2})}), Value(GpuTensorHandle{{3, 2}, 4, 11}));
    ThreadFakeProvider p;
    const GpuTensorHandle d = p.upload(1, {{1, 2, 3, 4, 5, 6}, {2, 3}}, {2, 3});
    auto r = call("reshape", {Value(d), Value(6.0), Value(1.0)});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"reshape #1 [6, 1]"}));
    p.fail_on["reshape"] = 0;
    EXPECT_EQ(failure_of(call("reshape", {Value(d), Value(6.0), Value(1.0)})),
              (Failure{"reshape: reshape failed", std::nullopt}));
}

TEST(Permute, Forms) {
    const Value a = tensor({1, 2, 3, 4, 5, 6}, {2, 3});
    expect_answers({
        {"transpose", "permute", {a, row({2, 1})}, tensor({1, 3, 5, 2, 4, 6}, {3, 2})},
        {"identity gains a 1", "permute", {a, row({1, 2, 3})}, tensor({1, 2, 3, 4, 5, 6}, {2, 3, 1})},
        {"3 1 2", "permute", {a, row({3, 1, 2})}, tensor({1, 2, 3, 4, 5, 6}, {1, 2, 3})},
        {"empty", "permute", {tensor({}, {0, 3}), row({2, 1})}, tensor({}, {3, 0})},
        {"scalar", "permute", {Value(5.0), row({2, 1})}, Value(5.0)},
        {"bool gives number", "permute", {Value(true), row({2, 1})}, Value(1.0)},
        {"int gives number", "permute", {i8(3), row({2, 1})}, Value(3.0)},
        {"one-element complex stays", "permute", {ctensor({C(1, 1)}, {1, 1}), row({2, 1})}, ctensor({C(1, 1)}, {1, 1})},
        {"one-element logical stays", "permute", {logical({1}, {1, 1}), row({2, 1})}, logical({1}, {1, 1})},
        {"char transpose", "permute", {char_matrix({"abc", "def"}), row({2, 1})}, char_matrix({"ad", "be", "cf"})},
        {"char unchanged", "permute", {char_matrix({"abc", "def"}), row({1, 2})}, char_matrix({"abc", "def"})},
        {"char row to column", "permute", {chars("abcd"), row({2, 1})}, char_matrix({"a", "b", "c", "d"})},
        {"ipermute inverts",
         "ipermute",
         {tensor({1, 2, 3, 4, 5, 6}, {1, 2, 3}), row({3, 1, 2})},
         tensor({1, 2, 3, 4, 5, 6}, {2, 3, 1})},
    });
    const Value cube = reference_array(Kind::Real, {2, 3, 4});
    EXPECT_EQ(*call("ipermute", {cube, row({2, 3, 1})}), *call("permute", {cube, row({3, 1, 2})}));
}

TEST(Permute, Errors) {
    const Value a = tensor({1, 2, 3, 4}, {2, 2});
    const auto plain = [](std::string m) { return Failure{std::move(m), std::nullopt}; };
    StructValue s;
    expect_failures({
        {"count", "permute", {a}, plain("expected 2 args, got 1")},
        {"duplicate", "permute", {a, row({1, 1})}, plain("permute: duplicate dimension index 1")},
        {"range", "permute", {a, row({1, 3})}, plain("permute: order indices must lie between 1 and 2, got 3")},
        {"below 1", "permute", {a, row({0, 1})}, plain("permute: order indices must be >= 1")},
        {"fraction before range", "permute", {a, row({5, 1.5})}, plain("permute: order indices must be integers")},
        {"NaN", "permute", {a, row({kNaN, 1})}, plain("permute: order indices must be finite")},
        {"1x0", "permute", {a, tensor({}, {1, 0})}, plain("permute: order must contain at least one dimension")},
        {"0x0", "permute", {a, empty()}, plain("permute: order must be a row or column vector")},
        {"matrix",
         "permute",
         {a, tensor({1, 2, 2, 1}, {2, 2})},
         plain("permute: order must be a row or column vector")},
        {"logical duplicate", "permute", {a, logical({1, 1}, {1, 2})}, plain("permute: duplicate dimension index 1")},
        {"short order",
         "permute",
         {Value(5.0), Value(1.0)},
         plain("permute: order length (1) must be at least ndims(A) (2)")},
        {"ipermute name",
         "ipermute",
         {a, Value(1.0)},
         plain("ipermute: order length (1) must be at least ndims(A) (2)")},
        {"char 3-D",
         "permute",
         {chars("ab"), row({2, 1, 3})},
         plain("permute: character arrays only support 2-D permutations")},
        {"text order", "permute", {a, chars("ab")}, plain("permute: order vector must be numeric")},
        {"device order",
         "permute",
         {a, Value(GpuTensorHandle{{1, 2}, 0, 1})},
         plain("permute: order vector must be specified on the host (numeric or logical array)")},
        {"cell",
         "permute",
         {cell_row({Value(1.0)}), row({2, 1})},
         plain("permute: unsupported input type " + cell_row({Value(1.0)}).fmt_debug() +
               "; expected numeric, logical, complex, string, or gpuArray values")},
        {"order first", "permute", {Value(s), row({1, 1})}, plain("permute: duplicate dimension index 1")},
    });
}

TEST(Permute, DevicePaths) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{1, 2, 3, 4, 5, 6}, {2, 3}}, {2, 3});
    auto moved = call("permute", {Value(h), row({2, 1})});
    ASSERT_TRUE(moved && moved->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"permute #1 1,0"}));
    p.calls.clear();
    p.fail_on["permute"] = 0;
    auto fallback = call("permute", {Value(h), row({2, 1})});
    ASSERT_TRUE(fallback && fallback->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"permute #1 1,0", "upload [3, 2]"}));
    EXPECT_EQ(p.buffers.at(fallback->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 3, 5, 2, 4, 6}));
}

TEST(Squeeze, Forms) {
    const Value fn = Value(FunctionHandle{"sin"});
    expect_answers({
        {"1x1x5", "squeeze", {tensor({1, 2, 3, 4, 5}, {1, 1, 5})}, tensor({1, 2, 3, 4, 5}, {5, 1})},
        {"row kept", "squeeze", {row({1, 2})}, row({1, 2})},
        {"5x1x1", "squeeze", {tensor({1, 2, 3, 4, 5}, {5, 1, 1})}, tensor({1, 2, 3, 4, 5}, {5, 1})},
        {"1x1x1", "squeeze", {tensor({1}, {1, 1, 1})}, tensor({1}, {1, 1})},
        {"1x1x0", "squeeze", {tensor({}, {1, 1, 0})}, tensor({}, {0, 1})},
        {"1x0x3", "squeeze", {tensor({}, {1, 0, 3})}, tensor({}, {0, 3})},
        {"2x1x3", "squeeze", {tensor({1, 2, 3, 4, 5, 6}, {2, 1, 3})}, tensor({1, 2, 3, 4, 5, 6}, {2, 3})},
        {"single rebuilt as double", "squeeze", {single_tensor({1, 2, 3, 4}, {1, 1, 4})}, tensor({1, 2, 3, 4}, {4, 1})},
        {"single unchanged keeps class", "squeeze", {single_tensor({1, 2}, {1, 2})}, single_tensor({1, 2}, {1, 2})},
        {"logical", "squeeze", {logical({1, 0, 1}, {1, 1, 3})}, logical({1, 0, 1}, {3, 1})},
        {"strings",
         "squeeze",
         {strings({"a", "b", "c", "d", "e", "f"}, {1, 2, 1, 3})},
         strings({"a", "b", "c", "d", "e", "f"}, {2, 3})},
        {"char", "squeeze", {chars("ab")}, chars("ab")},
        {"scalar", "squeeze", {Value(3.0)}, Value(3.0)},
    });
    expect_failures({
        {"function handle",
         "squeeze",
         {fn},
         {"squeeze: unsupported input type function handle; expected numeric, logical, string, char, cell, or gpu "
          "array",
          std::nullopt}},
        {"none", "squeeze", {}, {"expected 1 args, got 0", std::nullopt}},
        {"two", "squeeze", {Value(1.0), Value(2.0)}, {"expected 1 args, got 2", std::nullopt}},
    });
    EXPECT_EQ(*call("squeeze", {Value(GpuTensorHandle{{1, 1, 8}, 2, 5})}), Value(GpuTensorHandle{{8, 1}, 2, 5}));
}

TEST(Circshift, Forms) {
    const Value m = reference_array(Kind::Real, {3, 4});
    expect_answers({
        {"row along 1 unchanged", "circshift", {row({1, 2, 3, 4}), Value(1.0)}, row({1, 2, 3, 4})},
        {"row along 2", "circshift", {row({1, 2, 3, 4}), Value(1.0), Value(2.0)}, row({4, 1, 2, 3})},
        {"row back", "circshift", {row({1, 2, 3, 4}), Value(-1.0), Value(2.0)}, row({2, 3, 4, 1})},
        {"column", "circshift", {col({1, 2, 3, 4}), Value(1.0)}, col({4, 1, 2, 3})},
        {"by 5", "circshift", {col({1, 2, 3, 4}), Value(5.0)}, col({4, 1, 2, 3})},
        {"by -5", "circshift", {col({1, 2, 3, 4}), Value(-5.0)}, col({2, 3, 4, 1})},
        {"dims swapped", "circshift", {m, row({2, 1}), row({2, 1})}, *call("circshift", {m, row({1, 2})})},
        {"dim 3 no move keeps shape", "circshift", {m, Value(1.0), Value(3.0)}, m},
        {"dims 1 3 pads", "circshift", {m, row({0, 1}), row({1, 3})}, m},
        {"huge dim moves nothing", "circshift", {m, Value(1.0), Value(1e18)}, m},
        {"true shifts by 1", "circshift", {col({1, 2, 3}), Value(true)}, col({3, 1, 2})},
        {"2x3x0 shift nothing", "circshift", {col({1, 2, 3}), tensor({}, {2, 3, 0})}, col({1, 2, 3})},
        {"logical dim mask", "circshift", {row({1, 2, 3}), Value(1.0), logical({0, 1}, {1, 2})}, row({3, 1, 2})},
        {"string scalar unchanged", "circshift", {str("ab"), Value(1.0)}, str("ab")},
        {"int gives double", "circshift", {Value(IntValue::i32(4)), Value(1.0)}, Value(4.0)},
        {"1x1 tensor gives number", "circshift", {tensor({2}, {1, 1}), Value(1.0)}, Value(2.0)},
        {"1x1 complex tensor stays", "circshift", {ctensor({C(1, 1)}, {1, 1}), Value(1.0)}, ctensor({C(1, 1)}, {1, 1})},
        {"complex scalar", "circshift", {Value::complex(1, 1), Value(1.0)}, Value::complex(1, 1)},
        {"char", "circshift", {char_matrix({"abc", "def"}), row({1, 1})}, char_matrix({"fde", "cab"})},
        {"char dim 3 zero",
         "circshift",
         {char_matrix({"abc", "def"}), Value(0.0), Value(3.0)},
         char_matrix({"abc", "def"})},
        {"single gives double", "circshift", {single_tensor({1, 2}, {2, 1}), Value(1.0)}, col({2, 1})},
    });
    auto padded = call("circshift", {m, row({1, 1}), row({1, 3})});
    EXPECT_EQ(shape_of(*padded), (Shape{3, 4, 1}));
    EXPECT_EQ(shape_of(*call("circshift", {m, row({1, 2, 3})})), (Shape{3, 4, 1}));
}

TEST(Circshift, Errors) {
    const std::string shift = "Marvex:circshift:InvalidShift", dims = "Marvex:circshift:InvalidDimensions";
    const Value m = tensor({1, 2, 3, 4}, {2, 2});
    StructValue s;
    expect_failures({
        {"one argument", "circshift", {m}, {"expected at least 2 args, got 1", std::nullopt}},
        {"four",
         "circshift",
         {m, Value(1.0), Value(1.0), Value(1.0)},
         {"circshift: too many input arguments", "Marvex:circshift:TooManyInputs"}},
        {"length",
         "circshift",
         {m, row({1, 2}), Value(1.0)},
         {"circshift: shift and dimension vectors must have the same length", dims}},
        {"unique", "circshift", {m, row({1, 2}), row({1, 1})}, {"circshift: dimension indices must be unique", dims}},
        {"scalar fraction", "circshift", {m, Value(1.5)}, {"circshift: shifts must be integers", shift}},
        {"vector fraction", "circshift", {m, row({1.5, 2})}, {"circshift: shift values must be integers", shift}},
        {"scalar NaN", "circshift", {m, Value(kNaN)}, {"circshift: shift values must be finite numbers", shift}},
        {"vector NaN", "circshift", {m, row({1, kNaN})}, {"circshift: shift values must be finite", shift}},
        {"huge shift", "circshift", {m, Value(1e19)}, {"circshift: shift magnitude is too large", shift}},
        {"matrix shift", "circshift", {m, m}, {"circshift: shifts must be specified as a scalar or vector", shift}},
        {"dim 0", "circshift", {m, Value(1.0), Value(0.0)}, {"circshift: dimensions must be >= 1", dims}},
        {"dim false", "circshift", {m, Value(1.0), Value(false)}, {"circshift: dimension indices must be >= 1", dims}},
        {"dim Inf", "circshift", {m, Value(1.0), Value(kInf)}, {"circshift: dimensions must be finite integers", dims}},
        {"dim fraction", "circshift", {m, Value(1.0), Value(1.5)}, {"circshift: dimensions must be integers", dims}},
        {"dim text", "circshift", {m, Value(1.0), chars("a")}, {"circshift: dimension indices must be numeric", dims}},
        {"all-false mask needs empty K",
         "circshift",
         {m, Value(1.0), logical({0, 0}, {1, 2})},
         {"circshift: shift and dimension vectors must have the same length", dims}},
        {"char dim 3",
         "circshift",
         {chars("ab"), Value(1.0), Value(3.0)},
         {"circshift: character arrays only support dimensions 1 and 2", dims}},
        {"cell",
         "circshift",
         {cell_row({Value(1.0)}), Value(1.0)},
         {"circshift: cell arrays are not yet supported", "Marvex:circshift:UnsupportedInput"}},
        {"struct",
         "circshift",
         {Value(s), Value(1.0)},
         {"circshift: unsupported input type", "Marvex:circshift:UnsupportedInput"}},
        {"shift checked first",
         "circshift",
         {cell_row({Value(1.0)}), Value(1.5)},
         {"circshift: shifts must be integers", shift}},
        {"device shift",
         "circshift",
         {m, Value(GpuTensorHandle{{1, 1}, 0, 1})},
         {"circshift: shift vector must reside on the host", shift}},
    });
}

TEST(Circshift, DevicePaths) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{1, 2, 3, 4}, {4, 1}}, {4, 1});
    EXPECT_EQ(*call("circshift", {Value(h), Value(4.0)}), Value(h));  // nothing moves
    EXPECT_TRUE(p.calls.empty());
    auto shifted = call("circshift", {Value(h), Value(-5.0)});
    ASSERT_TRUE(shifted && shifted->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"circshift #1 -5,0"}));
    EXPECT_EQ(p.buffers.at(shifted->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 3, 4, 1}));
    p.calls.clear();
    auto padded = call("circshift", {Value(h), row({1, 1}), row({1, 3})});
    ASSERT_TRUE(padded);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"reshape #1 [4, 1, 1]", "circshift #1001 1,0,1"}));
    p.calls.clear();
    p.fail_on["circshift"] = 0;
    auto fallback = call("circshift", {Value(h), Value(1.0)});
    ASSERT_TRUE(fallback && fallback->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"circshift #1 1,0", "upload [4, 1]"}));
    EXPECT_EQ(p.buffers.at(fallback->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{4, 1, 2, 3}));
}

TEST(ShapeTypes, Resolvers) {
    using marvex_builtins::ArgToken;
    using marvex_builtins::Dims;
    const auto resolve = [](std::string_view name, std::vector<Type> args, std::vector<ArgToken> tokens = {}) {
        const auto* f = marvex_builtins::find_builtins(name)[0];
        return f->type_resolver(args, {tokens});
    };
    const Type t23 = Type::Tensor{Dims{2, 3}};
    const ArgToken two = ArgToken::number(2), three = ArgToken::number(3);
    EXPECT_EQ(resolve("repmat", {t23, Type::Num{}, Type::Num{}}, {ArgToken::other(), two, three}),
              Type(Type::Tensor{Dims{4, 9}}));
    EXPECT_EQ(resolve("repmat", {t23, Type::Num{}}, {ArgToken::other(), two}), Type(Type::Tensor{Dims{4, 6}}));
    EXPECT_EQ(resolve("repmat", {t23, Type::Num{}}), Type(Type::Tensor{Dims{std::nullopt, std::nullopt}}));
    EXPECT_EQ(resolve("reshape", {t23, Type::Num{}, Type::Num{}}, {ArgToken::other(), two, three}),
              Type(Type::Tensor{Dims{2, 3}}));
    EXPECT_EQ(resolve("reshape", {t23, Type::Num{}}, {ArgToken::other(), ArgToken::number(4)}),
              Type(Type::Tensor{Dims{4, 4}}));
    EXPECT_EQ(resolve("reshape", {Type::String{}, Type::Num{}}), Type(Type::Any{}));
    EXPECT_EQ(resolve("permute", {t23, Type::Tensor{}},
                      {ArgToken::other(), ArgToken::list({two, ArgToken::number(1), three})}),
              Type(Type::Tensor{Dims(3, std::nullopt)}));
    EXPECT_EQ(resolve("permute", {Type::Num{}, Type::Tensor{}}), Type(Type::Num{}));
    EXPECT_EQ(resolve("squeeze", {Type::Tensor{Dims{1, std::nullopt, 1}}}), Type(Type::Tensor{Dims{std::nullopt, 1}}));
    EXPECT_EQ(resolve("squeeze", {Type::Tensor{Dims{1, 1, 1}}}), Type(Type::Tensor{Dims{1, 1}}));
    EXPECT_EQ(resolve("repelem", {Type::Tensor{Dims{0, std::nullopt}}, Type::Num{}}),
              Type(Type::Tensor{Dims{0, std::nullopt}}));
    EXPECT_EQ(resolve("repelem", {t23, Type::Num{}, Type::Num{}, Type::Num{}}),
              Type(Type::Tensor{Dims(3, std::nullopt)}));
    EXPECT_EQ(resolve("repelem", {Type::String{}, Type::Num{}}), Type(Type::cell_of(Type::String{})));
    EXPECT_EQ(resolve("circshift", {Type::Num{}}), Type(Type::Tensor{}));
}

}  // namespace
}  // namespace marvex_runtime::testing::shape
