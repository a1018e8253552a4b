// repmat, repelem, reshape, permute, ipermute, squeeze and circshift by name: the forms of their
// tables, their errors in order of checks, and their device paths with the fake provider.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/array/shape/reshape_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::shape {
namespace {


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

// The same as rows of literal text.
struct AnswerRow {
    const char* name;
    const char* builtin;
    const char* args;
    const char* expected;
};

void expect_rows(std::span<const AnswerRow> rows) {
    for (const AnswerRow& c : rows) {
        auto r = call(c.builtin, values_of(c.args));
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, value_of(c.expected)) << c.name << ": got " << r->fmt_debug();
    }
}

struct RefusalRow {
    const char* name;
    const char* builtin;
    const char* args;
    const char* message;
    const char* identifier = nullptr;
};

void expect_refusals(std::span<const RefusalRow> rows) {
    for (const RefusalRow& c : rows) {
        auto r = call(c.builtin, values_of(c.args));
        const std::string message = message_of(c.message);
        EXPECT_EQ(failure_of(r), (Failure{message, identifier_of(c.identifier)})) << c.name;
        if (!r && message.rfind("expected ", 0) != 0) {
            EXPECT_EQ(r.error().context.builtin, c.builtin) << c.name;
        }
    }
}

// The builtin's own answer, without the call path's host retry of device arguments.
BuiltinResult direct(std::string_view name, BuiltinArgs args) {
    return marvex_builtins::find_builtins(name)[0]->invoke(args);
}

constexpr AnswerRow kRepmatForms[] = {
    {"factor 2", "repmat", "[1 2; 3 4], 2", "[1 2 1 2; 3 4 3 4; 1 2 1 2; 3 4 3 4]"},
    {"matrix factor read column-major", "repmat", "1, [2 3; 4 5]", "ones(2, 4, 3, 5)"},
    {"single factor multiplies every dimension", "repmat", "ones(2, 2, 2), 2", "ones(4, 4, 4)"},
    {"trailing factor", "repmat", "[1 2; 3 4], 1, 1, 3", "reshape([1 3 2 4 1 3 2 4 1 3 2 4], 2, 2, 3)"},
    {"scalar factor 1 stays a number", "repmat", "5, 1", "5"},
    {"scalar tiled", "repmat", "5, 2", "[5 5; 5 5]"},
    {"complex scalar", "repmat", "1+2i, 1", "1+2i"},
    {"1x1 complex tensor stays", "repmat", "[1+2i], 1", "[1+2i]"},
    {"factor 0", "repmat", "[1 2; 3 4], 0", "[]"},
    {"0 and 3", "repmat", "[1 2; 3 4], 0, 3", "zeros(0, 6)"},
    {"logical scalar", "repmat", "true, 1", "[true]"},
    {"string scalar", "repmat", R"("a", 2)", R"(["a" "a"; "a" "a"])"},
    {"char", "repmat", "'ab', 2, 3", "['ababab'; 'ababab']"},
    {"char trailing 0 ignored", "repmat", "'ab', 1, 1, 0", "'ab'"},
    {"single gives double", "repmat", "single([1 2]), 1", "[1 2]"},
    {"int8 gives double", "repmat", "int8(3), 2", "[3 3; 3 3]"},
};

TEST(Repmat, Forms) {
    const Value m = tensor({1, 3, 2, 4}, {2, 2});  // [1 2; 3 4]
    expect_answers({
        {"vector equals scalars", "repmat", {m, row({2, 3})}, *call("repmat", {m, Value(2.0), Value(3.0)})},
    });
    expect_rows(kRepmatForms);
    auto cells = call("repmat", {cell_row({Value(1.0), chars("x")}), Value(2.0)});
    ASSERT_TRUE(cells);
    const CellArray& c = cells->as<CellArray>();
    ASSERT_EQ(shape_of(*cells), (Shape{2, 4}));
    EXPECT_EQ(*c.data[5], chars("x"));
    EXPECT_FALSE(c.data[0].same_target(c.data[2]));  // independent copies
}

constexpr RefusalRow kRepmatErrors[] = {
    {"no argument", "repmat", "", "expected at least 1 args, got 0"},
    {"no factors", "repmat", "[1 3; 2 4]", "repmat: replication factors must be specified",
     "Marvex:repmat:MissingReplicationFactors"},
    {"negative", "repmat", "[1 3; 2 4], -1", "repmat: replication factors must be non-negative integers",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"fraction", "repmat", "[1 3; 2 4], 2.5", "repmat: replication factor 1 must be an integer",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"NaN in vector", "repmat", "[1 3; 2 4], [2 NaN]", "repmat: replication factor 2 must be finite",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"NaN as second scalar", "repmat", "[1 3; 2 4], 2, NaN", "repmat: replication factor 2 must be finite",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"array among scalars", "repmat", "[1 3; 2 4], [2 3], 4", "repmat: size arguments must be scalars",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"empty vector", "repmat", "[1 3; 2 4], []", "repmat: replication vector must contain at least one element",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"overflow", "repmat", "1, 4294967296, 4294967296", "repmat: requested output exceeds maximum size",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"too large for memory", "repmat", "1, 4294967296, 4294967295", "repmat: requested output exceeds maximum size",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"above 2^64", "repmat", "[1 3; 2 4], 1, 1e20", "repmat: replication factor 2 exceeds the maximum supported size",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"text factor", "repmat", R"([1 3; 2 4], "a", 2)",
     R"(repmat: unsupported input type String("a"); expected numeric or logical values)",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"char beyond two dims", "repmat", "'ab', 1, 1, 2",
     "repmat: Marvex currently supports at most two dimensions for char and cell arrays",
     "Marvex:repmat:InvalidReplicationFactors"},
    {"struct", "repmat", "struct(), 2", "repmat: unsupported input type $(struct())", "Marvex:repmat:UnsupportedInput"},
    {"factors first", "repmat", "struct(), NaN", "repmat: replication factor 1 must be finite",
     "Marvex:repmat:InvalidReplicationFactors"},
};

TEST(Repmat, Errors) {
    expect_failures({
        {"device without provider",
         "repmat",
         {Value(GpuTensorHandle{{2, 2}, 0, 7}), Value(2.0)},
         {"repmat: no acceleration provider is registered", "Marvex:repmat:Internal"}},
    });
    expect_refusals(kRepmatErrors);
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

constexpr AnswerRow kRepelemForms[] = {
    {"row", "repelem", "[1 2 3], 2", "[1 1 2 2 3 3]"},
    {"column", "repelem", "[1; 2], 2", "[1; 1; 2; 2]"},
    {"scalar", "repelem", "5, 3", "[5 5 5]"},
    {"scalar once", "repelem", "7, 1", "7"},
    {"count list", "repelem", "[1 2 3], [1 0 2]", "[1 3 3]"},
    {"logical list", "repelem", "[1 2 3], [true false true]", "[1 3]"},
    {"per dimension", "repelem", "[1 2; 3 4], [1 2], 1", "[1 2; 3 4; 3 4]"},
    {"pages", "repelem", "[1 2; 3 4], 1, 1, 2", "reshape([1 3 2 4 1 3 2 4], 2, 2, 2)"},
    {"trailing 1 kept", "repelem", "[1 2; 3 4], 1, 1, 1", "reshape([1 3 2 4], 2, 2, 1)"},
    {"1x0", "repelem", "zeros(1, 0), 3", "zeros(1, 0)"},
    {"0x1", "repelem", "zeros(0, 1), 3", "zeros(0, 1)"},
    {"count 0", "repelem", "[1 2 3], 0", "zeros(1, 0)"},
    {"next double above 3", "repelem", "1, 3.0000000000000004", "[1 1 1]"},
    {"int8 count", "repelem", "1, int8(3)", "[1 1 1]"},
    {"int8 input", "repelem", "int8(3), 2", "[3 3]"},
    {"single kept", "repelem", "single([1 2]), 2", "single([1 1 2 2])"},
    {"logical", "repelem", "true, 2", "[true true]"},
    {"complex", "repelem", "1+2i, 2", "[1+2i 1+2i]"},
    {"complex once", "repelem", "1+2i, 1", "1+2i"},
    {"char", "repelem", "'ab', 2, 3", "['aaabbb'; 'aaabbb']"},
    {"char list", "repelem", "'ab', [1 2]", "'abb'"},
    {"char extra 1", "repelem", "'ab', 1, 1, 1", "'ab'"},
    {"strings by column", "repelem", R"(["a" "c"; "b" "d"], 1, 2)", R"(["a" "a" "c" "c"; "b" "b" "d" "d"])"},
    {"cells row-major", "repelem", R"({"a", "b"; "c", "d"}, 1, 2)", R"({"a", "a", "b", "b"; "c", "c", "d", "d"})"},
};

TEST(Repelem, Forms) {
    expect_rows(kRepelemForms);
    auto big = call("repelem", {tensor({1, 3, 2, 4}, {2, 2}), Value(2.0), Value(3.0)});
    ASSERT_TRUE(big);
    EXPECT_EQ(shape_of(*big), (Shape{4, 6}));
    for (uint64_t L : {0u, 1u, 4u, 5u, 8u, 9u}) EXPECT_EQ(big->as<Tensor>().data[L], 1.0);
}

constexpr RefusalRow kRepelemErrors[] = {
    {"no argument", "repelem", "", "expected at least 1 args, got 0"},
    {"no factors", "repelem", "[1 2 3]", "repelem: replication factors must be specified",
     "Marvex:repelem:MissingReplicationFactors"},
    {"list length", "repelem", "[1 2 3], [1 2]",
     "repelem: replication vector at dimension 2 has length 2 but the input dimension has size 3",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"matrix single count", "repelem", "[1 3; 2 4], 2",
     "repelem: when called with a single replication count the input must be a vector",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"fraction", "repelem", "1, 2.5", "repelem: replication count at argument 1 must be an integer",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"near but not integral", "repelem", "1, 3.000000000001",
     "repelem: replication count at argument 1 must be an integer", "Marvex:repelem:InvalidReplicationFactors"},
    {"negative", "repelem", "1, -1", "repelem: replication count at argument 1 must be non-negative",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"NaN", "repelem", "1, NaN", "repelem: replication count at argument 1 must be finite",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"Inf second", "repelem", "1, 2, Inf", "repelem: replication count at argument 2 must be finite",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"huge", "repelem", "1, 1e30", "repelem: replication count at argument 1 exceeds the maximum supported size",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"text", "repelem", R"([1 2 3], "a")", R"(repelem: replication argument 1 must be numeric, got String("a"))",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"matrix factor", "repelem", "[1 2 3], [1 1; 1 1]", "repelem: replication argument 1 must be a scalar or vector",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"char third", "repelem", "'ab', 1, 1, 2",
     "repelem: char and cell arrays only support replication along the first two dimensions (extra factor at position "
     "3 must be 1)",
     "Marvex:repelem:InvalidReplicationFactors"},
    {"struct", "repelem", "struct(), 2", "repelem: unsupported input type $(struct())",
     "Marvex:repelem:UnsupportedInput"},
    {"too large", "repelem", "1, 4294967296, 4294967295", "repelem: requested output exceeds maximum size",
     "Marvex:repelem:InvalidReplicationFactors"},
};

TEST(Repelem, Errors) {
    const std::string inv = "Marvex:repelem:InvalidReplicationFactors";
    expect_refusals(kRepelemErrors);
    EXPECT_EQ(failure_of(direct("repelem", {Value(GpuTensorHandle{{1, 2}, 0, 1}), Value(2.0)})),
              (Failure{"repelem: GPU tensors must be gathered before replication; expected a host residency hint "
                       "from the planner",
                       inv}));
    ThreadFakeProvider p;
    const GpuTensorHandle count = p.upload(1, {{2}, {1, 1}}, {1, 1});
    EXPECT_EQ(*call("repelem", {row({1, 2}), Value(count)}), row({1, 1, 2, 2}));
}

constexpr AnswerRow kReshapeForms[] = {
    {"3x2 keeps order", "reshape", "[1 3 5; 2 4 6], [3 2]", "[1 4; 2 5; 3 6]"},
    {"one entry", "reshape", "[1 3 5; 2 4 6], 6", "reshape([1 2 3 4 5 6], 6)"},
    {"trailing ones kept", "reshape", "[1 3 5; 2 4 6], [1 6 1]", "reshape([1 2 3 4 5 6], 1, 6, 1)"},
    {"placeholder", "reshape", "[1 3 5; 2 4 6], [], 2", "[1 4; 2 5; 3 6]"},
    {"placeholder with 0", "reshape", "[], 0, []", "[]"},
    {"size array read as six", "reshape", "1, ones(1, 3, 2)", "reshape([1], 1, 1, 1, 1, 1, 1)"},
    {"scalar unchanged", "reshape", "5, [1 1]", "5"},
    {"scalar to 1x1x1", "reshape", "5, [1 1 1]", "reshape([5], 1, 1, 1)"},
    {"bool to 1x1x1", "reshape", "true, [1 1 1]", "reshape([true], 1, 1, 1)"},
    {"int to double", "reshape", "int8(4), [1 1 1]", "reshape([4], 1, 1, 1)"},
    {"zero leading", "reshape", "[], 0, 4294967296, 4294967296, 4294967296",
     "zeros(0, 4294967296, 4294967296, 4294967296)"},
    // Char and cell arrays keep the column-major order: rows abc/def are a d b e c f.
    {"char column-major", "reshape", "['abc'; 'def'], [3 2]", "['ae'; 'dc'; 'bf']"},
    {"char column", "reshape", "['ab'; 'cd'], 4", "['a'; 'c'; 'b'; 'd']"},
    {"cell column-major", "reshape", "{1, 3; 2, 4}, [1 4]", "{1, 2, 3, 4}"},
};

TEST(Reshape, Forms) {
    const Value a = tensor({1, 2, 3, 4, 5, 6}, {2, 3});
    StructValue s;
    expect_rows(kReshapeForms);
    // The buffer is handed over, not copied.
    auto r = call("reshape", {a, row({3, 2})});
    EXPECT_TRUE(r->as<Tensor>().data.shares_buffer_with(a.as<Tensor>().data));
    (void)s;
}

constexpr RefusalRow kReshapeErrors[] = {
    {"no argument", "reshape", "", "expected at least 1 args, got 0"},
    {"size missing", "reshape", "[1 3 5; 2 4 6]", "reshape: size information missing"},
    {"placeholder mismatch", "reshape", "[1 3 5; 2 4 6], [], 4",
     "reshape: product of dimensions (4) must equal numel(A) (6)"},
    {"two placeholders", "reshape", "[1 3 5; 2 4 6], [], []", "reshape: can only specify a single [] dimension"},
    {"zero with placeholder", "reshape", "[1 3 5; 2 4 6], 0, []",
     "reshape: product of dimensions (0) must equal numel(A) (6)"},
    {"empty vector", "reshape", "[1 3 5; 2 4 6], []", "reshape: size vector must contain at least one element"},
    {"matrix sizes", "reshape", "[1 3 5; 2 4 6], [1 3; 2 1]", "reshape: size vector must be a row or column vector"},
    {"fraction in vector", "reshape", "[1 3 5; 2 4 6], [2.5 2]", "reshape: dimensions must be integers"},
    {"fraction separate", "reshape", "[1 3 5; 2 4 6], 2.5, 2", "reshape: reshape: dimension must be an integer"},
    {"negative separate", "reshape", "[1 3 5; 2 4 6], -1, 2", "reshape: reshape: dimension must be >= 0"},
    {"string vector", "reshape", R"([1 3 5; 2 4 6], "a")", R"(reshape: size vector must be numeric, got String("a"))"},
    {"array separate", "reshape", "[1 3 5; 2 4 6], [1 2], 3", "reshape: size arguments must be scalars"},
    {"text separate", "reshape", R"([1 3 5; 2 4 6], "a", 3)",
     R"(reshape: size arguments must be numeric scalars, got String("a"))"},
    {"scalar count", "reshape", "5, [2 1]", "reshape: product of dimensions (2) must equal numel(A) (1)"},
    {"overflow", "reshape", "[1 3 5; 2 4 6], 4294967296, 4294967296, 4294967296",
     "reshape: product of dimensions exceeds usize range"},
    {"char three sizes", "reshape", "['abc'; 'def'], [3 2 1]",
     "reshape: char arrays currently support at most two dimensions"},
    {"struct count", "reshape", "struct(), [2 1]", "reshape: product of dimensions (2) must equal numel(A) (1)"},
    {"struct", "reshape", "struct(), [1 1]",
     "reshape: unsupported input type $(struct()); expected numeric, logical, char, string, cell, or gpu array"},
};

TEST(Reshape, Errors) {
    expect_refusals(kReshapeErrors);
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

constexpr AnswerRow kPermuteForms[] = {
    {"transpose", "permute", "[1 3 5; 2 4 6], [2 1]", "[1 2; 3 4; 5 6]"},
    {"identity gains a 1", "permute", "[1 3 5; 2 4 6], [1 2 3]", "reshape([1 2 3 4 5 6], 2, 3, 1)"},
    {"3 1 2", "permute", "[1 3 5; 2 4 6], [3 1 2]", "reshape([1 2 3 4 5 6], 1, 2, 3)"},
    {"empty", "permute", "zeros(0, 3), [2 1]", "zeros(3, 0)"},
    {"scalar", "permute", "5, [2 1]", "5"},
    {"bool gives number", "permute", "true, [2 1]", "1"},
    {"int gives number", "permute", "int8(3), [2 1]", "3"},
    {"one-element complex stays", "permute", "[1+1i], [2 1]", "[1+1i]"},
    {"one-element logical stays", "permute", "[true], [2 1]", "[true]"},
    {"char transpose", "permute", "['abc'; 'def'], [2 1]", "['ad'; 'be'; 'cf']"},
    {"char unchanged", "permute", "['abc'; 'def'], [1 2]", "['abc'; 'def']"},
    {"char row to column", "permute", "'abcd', [2 1]", "['a'; 'b'; 'c'; 'd']"},
    {"ipermute inverts", "ipermute", "reshape([1 2 3 4 5 6], 1, 2, 3), [3 1 2]", "reshape([1 2 3 4 5 6], 2, 3, 1)"},
};

TEST(Permute, Forms) {
    expect_rows(kPermuteForms);
    const Value cube = reference_array(Kind::Real, {2, 3, 4});
    EXPECT_EQ(*call("ipermute", {cube, row({2, 3, 1})}), *call("permute", {cube, row({3, 1, 2})}));
}

constexpr RefusalRow kPermuteErrors[] = {
    {"count", "permute", "[1 3; 2 4]", "expected 2 args, got 1"},
    {"duplicate", "permute", "[1 3; 2 4], [1 1]", "permute: duplicate dimension index 1"},
    {"range", "permute", "[1 3; 2 4], [1 3]", "permute: order indices must lie between 1 and 2, got 3"},
    {"below 1", "permute", "[1 3; 2 4], [0 1]", "permute: order indices must be >= 1"},
    {"fraction before range", "permute", "[1 3; 2 4], [5 1.5]", "permute: order indices must be integers"},
    {"NaN", "permute", "[1 3; 2 4], [NaN 1]", "permute: order indices must be finite"},
    {"1x0", "permute", "[1 3; 2 4], zeros(1, 0)", "permute: order must contain at least one dimension"},
    {"0x0", "permute", "[1 3; 2 4], []", "permute: order must be a row or column vector"},
    {"matrix", "permute", "[1 3; 2 4], [1 2; 2 1]", "permute: order must be a row or column vector"},
    {"logical duplicate", "permute", "[1 3; 2 4], [true true]", "permute: duplicate dimension index 1"},
    {"short order", "permute", "5, 1", "permute: order length (1) must be at least ndims(A) (2)"},
    {"ipermute name", "ipermute", "[1 3; 2 4], 1", "ipermute: order length (1) must be at least ndims(A) (2)"},
    {"char 3-D", "permute", "'ab', [2 1 3]", "permute: character arrays only support 2-D permutations"},
    {"text order", "permute", "[1 3; 2 4], 'ab'", "permute: order vector must be numeric"},
    {"cell", "permute", "{1}, [2 1]",
     "permute: unsupported input type $({1}); expected numeric, logical, complex, string, or gpuArray values"},
    {"order first", "permute", "struct(), [1 1]", "permute: duplicate dimension index 1"},
};

TEST(Permute, Errors) {
    const Value a = tensor({1, 2, 3, 4}, {2, 2});
    const auto plain = [](std::string m) { return Failure{std::move(m), std::nullopt}; };
    expect_failures({
        {"device order",
         "permute",
         {a, Value(GpuTensorHandle{{1, 2}, 0, 1})},
         plain("permute: order vector must be specified on the host (numeric or logical array)")},
    });
    expect_refusals(kPermuteErrors);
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

constexpr AnswerRow kSqueezeForms[] = {
    {"1x1x5", "squeeze", "reshape([1 2 3 4 5], 1, 1, 5)", "[1; 2; 3; 4; 5]"},
    {"row kept", "squeeze", "[1 2]", "[1 2]"},
    {"5x1x1", "squeeze", "reshape([1 2 3 4 5], 5, 1, 1)", "[1; 2; 3; 4; 5]"},
    {"1x1x1", "squeeze", "reshape([1], 1, 1, 1)", "[1]"},
    {"1x1x0", "squeeze", "zeros(1, 1, 0)", "zeros(0, 1)"},
    {"1x0x3", "squeeze", "zeros(1, 0, 3)", "zeros(0, 3)"},
    {"2x1x3", "squeeze", "reshape([1 2 3 4 5 6], 2, 1, 3)", "[1 3 5; 2 4 6]"},
    {"single rebuilt as double", "squeeze", "single(reshape([1 2 3 4], 1, 1, 4))", "[1; 2; 3; 4]"},
    {"single unchanged keeps class", "squeeze", "single([1 2])", "single([1 2])"},
    {"logical", "squeeze", "reshape([true false true], 1, 1, 3)", "[true; false; true]"},
    {"strings", "squeeze", R"(reshape(["a" "b" "c" "d" "e" "f"], 1, 2, 1, 3))", R"(["a" "c" "e"; "b" "d" "f"])"},
    {"char", "squeeze", "'ab'", "'ab'"},
    {"scalar", "squeeze", "3", "3"},
};

constexpr RefusalRow kSqueezeErrors[] = {
    {"function handle", "squeeze", "@sin",
     "squeeze: unsupported input type function handle; expected numeric, logical, string, char, cell, or gpu array"},
    {"none", "squeeze", "", "expected 1 args, got 0"},
    {"two", "squeeze", "1, 2", "expected 1 args, got 2"},
};

TEST(Squeeze, Forms) {
    expect_rows(kSqueezeForms);
    expect_refusals(kSqueezeErrors);
    EXPECT_EQ(*call("squeeze", {Value(GpuTensorHandle{{1, 1, 8}, 2, 5})}), Value(GpuTensorHandle{{8, 1}, 2, 5}));
}

constexpr AnswerRow kCircshiftForms[] = {
    {"row along 1 unchanged", "circshift", "[1 2 3 4], 1", "[1 2 3 4]"},
    {"row along 2", "circshift", "[1 2 3 4], 1, 2", "[4 1 2 3]"},
    {"row back", "circshift", "[1 2 3 4], -1, 2", "[2 3 4 1]"},
    {"column", "circshift", "[1; 2; 3; 4], 1", "[4; 1; 2; 3]"},
    {"by 5", "circshift", "[1; 2; 3; 4], 5", "[4; 1; 2; 3]"},
    {"by -5", "circshift", "[1; 2; 3; 4], -5", "[2; 3; 4; 1]"},
    {"dim 3 no move keeps shape", "circshift", "[1 4 7 10; 2 5 8 11; 3 6 9 12], 1, 3",
     "[1 4 7 10; 2 5 8 11; 3 6 9 12]"},
    {"dims 1 3 pads", "circshift", "[1 4 7 10; 2 5 8 11; 3 6 9 12], [0 1], [1 3]", "[1 4 7 10; 2 5 8 11; 3 6 9 12]"},
    {"huge dim moves nothing", "circshift", "[1 4 7 10; 2 5 8 11; 3 6 9 12], 1, 1e18",
     "[1 4 7 10; 2 5 8 11; 3 6 9 12]"},
    {"true shifts by 1", "circshift", "[1; 2; 3], true", "[3; 1; 2]"},
    {"2x3x0 shift nothing", "circshift", "[1; 2; 3], zeros(2, 3, 0)", "[1; 2; 3]"},
    {"logical dim mask", "circshift", "[1 2 3], 1, [false true]", "[3 1 2]"},
    {"string scalar unchanged", "circshift", R"("ab", 1)", R"("ab")"},
    {"int gives double", "circshift", "int32(4), 1", "4"},
    {"1x1 tensor gives number", "circshift", "[2], 1", "2"},
    {"1x1 complex tensor stays", "circshift", "[1+1i], 1", "[1+1i]"},
    {"complex scalar", "circshift", "1+1i, 1", "1+1i"},
    {"char", "circshift", "['abc'; 'def'], [1 1]", "['fde'; 'cab']"},
    {"char dim 3 zero", "circshift", "['abc'; 'def'], 0, 3", "['abc'; 'def']"},
    {"single gives double", "circshift", "single([1; 2]), 1", "[2; 1]"},
};

TEST(Circshift, Forms) {
    const Value m = reference_array(Kind::Real, {3, 4});
    expect_answers({
        {"dims swapped", "circshift", {m, row({2, 1}), row({2, 1})}, *call("circshift", {m, row({1, 2})})},
    });
    expect_rows(kCircshiftForms);
    auto padded = call("circshift", {m, row({1, 1}), row({1, 3})});
    EXPECT_EQ(shape_of(*padded), (Shape{3, 4, 1}));
    EXPECT_EQ(shape_of(*call("circshift", {m, row({1, 2, 3})})), (Shape{3, 4, 1}));
}

constexpr RefusalRow kCircshiftErrors[] = {
    {"one argument", "circshift", "[1 3; 2 4]", "expected at least 2 args, got 1"},
    {"four", "circshift", "[1 3; 2 4], 1, 1, 1", "circshift: too many input arguments",
     "Marvex:circshift:TooManyInputs"},
    {"length", "circshift", "[1 3; 2 4], [1 2], 1", "circshift: shift and dimension vectors must have the same length",
     "Marvex:circshift:InvalidDimensions"},
    {"unique", "circshift", "[1 3; 2 4], [1 2], [1 1]", "circshift: dimension indices must be unique",
     "Marvex:circshift:InvalidDimensions"},
    {"scalar fraction", "circshift", "[1 3; 2 4], 1.5", "circshift: shifts must be integers",
     "Marvex:circshift:InvalidShift"},
    {"vector fraction", "circshift", "[1 3; 2 4], [1.5 2]", "circshift: shift values must be integers",
     "Marvex:circshift:InvalidShift"},
    {"scalar NaN", "circshift", "[1 3; 2 4], NaN", "circshift: shift values must be finite numbers",
     "Marvex:circshift:InvalidShift"},
    {"vector NaN", "circshift", "[1 3; 2 4], [1 NaN]", "circshift: shift values must be finite",
     "Marvex:circshift:InvalidShift"},
    {"huge shift", "circshift", "[1 3; 2 4], 1e19", "circshift: shift magnitude is too large",
     "Marvex:circshift:InvalidShift"},
    {"matrix shift", "circshift", "[1 3; 2 4], [1 3; 2 4]", "circshift: shifts must be specified as a scalar or vector",
     "Marvex:circshift:InvalidShift"},
    {"dim 0", "circshift", "[1 3; 2 4], 1, 0", "circshift: dimensions must be >= 1",
     "Marvex:circshift:InvalidDimensions"},
    {"dim false", "circshift", "[1 3; 2 4], 1, false", "circshift: dimension indices must be >= 1",
     "Marvex:circshift:InvalidDimensions"},
    {"dim Inf", "circshift", "[1 3; 2 4], 1, Inf", "circshift: dimensions must be finite integers",
     "Marvex:circshift:InvalidDimensions"},
    {"dim fraction", "circshift", "[1 3; 2 4], 1, 1.5", "circshift: dimensions must be integers",
     "Marvex:circshift:InvalidDimensions"},
    {"dim text", "circshift", "[1 3; 2 4], 1, 'a'", "circshift: dimension indices must be numeric",
     "Marvex:circshift:InvalidDimensions"},
    {"all-false mask needs empty K", "circshift", "[1 3; 2 4], 1, [false false]",
     "circshift: shift and dimension vectors must have the same length", "Marvex:circshift:InvalidDimensions"},
    {"char dim 3", "circshift", "'ab', 1, 3", "circshift: character arrays only support dimensions 1 and 2",
     "Marvex:circshift:InvalidDimensions"},
    {"cell", "circshift", "{1}, 1", "circshift: cell arrays are not yet supported",
     "Marvex:circshift:UnsupportedInput"},
    {"struct", "circshift", "struct(), 1", "circshift: unsupported input type", "Marvex:circshift:UnsupportedInput"},
    {"shift checked first", "circshift", "{1}, 1.5", "circshift: shifts must be integers",
     "Marvex:circshift:InvalidShift"},
};

TEST(Circshift, Errors) {
    const std::string shift = "Marvex:circshift:InvalidShift", dims = "Marvex:circshift:InvalidDimensions";
    const Value m = tensor({1, 2, 3, 4}, {2, 2});
    expect_failures({
        {"device shift",
         "circshift",
         {m, Value(GpuTensorHandle{{1, 1}, 0, 1})},
         {"circshift: shift vector must reside on the host", shift}},
    });
    expect_refusals(kCircshiftErrors);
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
