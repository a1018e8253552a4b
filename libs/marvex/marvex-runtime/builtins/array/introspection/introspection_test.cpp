// The size and shape queries by name: every value kind, selectors and their errors, output
// counts, device arrays answered from their handles, containers.Map keys for length.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::testing {
namespace {

// Calls the size and shape queries by name and compares their results with expected values. The
// tables hold argument and result texts, run through expect_queries, expect_values and
// expect_failures; cases that need several outputs, a device, a map or a type resolver are written
// out in the tests. Where only the extents matter, arrays come from sized, which fills them with
// 0. The fake provider lives in a block of its own, because the check after it needs a thread with
// no provider.
Value sized(Shape shape) {
    return filled(std::move(shape), 0);
}

// The evaluated form of a QueryRow: size is already a Value here, while expect_queries wraps the
// counts and flags before comparing.
struct Queries {
    Value size;
    double ndims, numel, length;
    bool isempty, ismatrix, isscalar, isvector;
};

// Uses EXPECT so that one wrong answer does not hide the others, with the label naming the row.
// The calls are dereferenced directly, so v must be a value that all eight queries accept.
void expect_queries(const std::string& label, const Value& v, const Queries& q) {
    EXPECT_EQ(*call("size", {v}), q.size) << label;
    EXPECT_EQ(*call("ndims", {v}), num(q.ndims)) << label;
    EXPECT_EQ(*call("numel", {v}), num(q.numel)) << label;
    EXPECT_EQ(*call("length", {v}), num(q.length)) << label;
    EXPECT_EQ(*call("isempty", {v}), Value(q.isempty)) << label;
    EXPECT_EQ(*call("ismatrix", {v}), Value(q.ismatrix)) << label;
    EXPECT_EQ(*call("isscalar", {v}), Value(q.isscalar)) << label;
    EXPECT_EQ(*call("isvector", {v}), Value(q.isvector)) << label;
}

// The queries of a value: its size row, its counts and the kind tests.
struct QueryRow {
    const char* label;
    // Both value and size are expression texts for value_of, so the expected size is itself built
    // as a row such as [2 3 1].
    const char* value;
    const char* size;
    double ndims, numel, length;
    bool isempty, ismatrix, isscalar, isvector;
};

// Trailing ones count as dimensions: 2x3x1 has ndims 3 and is no matrix, and 1x1x1 is a scalar but
// neither matrix nor vector. length is the largest extent even for empty arrays, so 0x3 answers 3
// while numel is 0. 0x1 passes as a vector because it has two dimensions and one of them is 1. A
// string is one element whatever its text, whereas a char row counts its characters.
constexpr QueryRow kEveryKind[] = {
    {"Num", "3", "[1 1]", 2, 1, 1, false, true, true, true},
    {"struct", "struct('a', 1)", "[1 1]", 2, 1, 1, false, true, true, true},
    {"string", R"("abc")", "[1 1]", 2, 1, 1, false, true, true, true},
    {"empty string", R"("")", "[1 1]", 2, 1, 1, false, true, true, true},
    {"handle", "@sin", "[1 1]", 2, 1, 1, false, true, true, true},
    {"char row", "'abc'", "[1 3]", 2, 3, 3, false, true, false, true},
    {"empty char", "reshape('', 0, 0)", "[0 0]", 2, 0, 0, true, true, false, false},
    {"2x3x1", "zeros(2, 3, 1)", "[2 3 1]", 3, 6, 3, false, false, false, false},
    {"[5]", "reshape(zeros(1, 5), 5)", "[1 5]", 2, 5, 5, false, true, false, true},
    {"0x3", "zeros(0, 3)", "[0 3]", 2, 0, 3, true, true, false, false},
    {"0x1", "zeros(0, 1)", "[0 1]", 2, 0, 1, true, true, false, true},
    {"1x1x7", "zeros(1, 1, 7)", "[1 1 7]", 3, 7, 7, false, false, false, false},
    {"1x1x1", "zeros(1, 1, 1)", "[1 1 1]", 3, 1, 1, false, false, true, false},
    {"cell 2x2", "{1, 2; 3, 4}", "[2 2]", 2, 4, 2, false, true, false, false},
    {"logical", "[true false]", "[1 2]", 2, 2, 2, false, true, false, true},
};

TEST(ShapeQueriesTest, EveryKind) {
    for (const QueryRow& r : kEveryKind) {
        expect_queries(r.label, value_of(r.value),
                       {value_of(r.size), r.ndims, r.numel, r.length, r.isempty, r.ismatrix, r.isscalar, r.isvector});
    }
}

// With selectors, numel multiplies the chosen extents: a dimension named twice counts twice (3 * 3
// = 9), and one past the last counts as 1.
constexpr ValueRow kNumelValues[] = {
    {"numel(A)", "zeros(3, 4)", "12"},
    {"numel(A, 1)", "zeros(3, 4), 1", "3"},
    {"numel(A, 2, 3)", "zeros(3, 4), 2, 3", "4"},
    {"numel(A, [1 2])", "zeros(3, 4), [1 2]", "12"},
    {"numel(A, 1, 1)", "zeros(3, 4), 1, 1", "9"},
    {"numel(A, 5)", "zeros(3, 4), 5", "1"},
};

// The row with empty argument text calls numel with nothing, and its message lacks the "numel:"
// prefix of the others.
constexpr FailureRow kNumelFailures[] = {
    {"numel(A, 'x')", "zeros(3, 4), 'x'", "numel: dimension arguments must be numeric scalars or vectors"},
    {"numel(A, 1, [])", "zeros(3, 4), 1, zeros(0, 0)", "numel: dimension vector must contain at least one element"},
    {"numel(A, 1.5)", "zeros(3, 4), 1.5", "numel: dimension must be an integer"},
    {"numel()", "", "expected at least 1 args, got 0"},
};

// Inside a vector, 2.0000004 is refused, although kSizeSelectorValues accepts the same number as a
// single selector. Logicals are refused while integer types pass, and unlike numel, size takes no
// more than one selector argument.
constexpr FailureRow kSizeSelectorFailures[] = {
    {"[2.0000004]", "zeros(2, 3), [2.0000004]", "size: dimension must be an integer"},
    {"0", "zeros(2, 3), 0", "size: dimension must be >= 1"},
    {"-1", "zeros(2, 3), -1", "size: dimension must be >= 1"},
    {"int 0", "zeros(2, 3), int32(0)", "size: dimension must be >= 1"},
    {"NaN", "zeros(2, 3), NaN", "size: dimension must be finite"},
    {"Inf", "zeros(2, 3), Inf", "size: dimension must be finite"},
    {"[1 0]", "zeros(2, 3), [1 0]", "size: dimension must be >= 1"},
    {"zeros(0,1)", "zeros(2, 3), zeros(0, 1)", "size: dimension vector must contain at least one element"},
    {"[1 2; 3 4]", "zeros(2, 3), [1 2; 3 4]", "size: dimension vector must be a vector of positive integers"},
    {"true", "zeros(2, 3), true", "size: dimension argument must be a numeric scalar or vector"},
    {"'x'", "zeros(2, 3), 'x'", "size: dimension argument must be a numeric scalar or vector"},
    {"1, 2", "zeros(2, 3), 1, 2", "size: too many input arguments"},
    {"none", "", "expected at least 1 args, got 0"},
};

// Selectors may repeat and come in any order, so [2 1 2] on 2x3 gives [3 2 3]. A column of
// selectors still answers with a row, and a one-element vector with a plain number.
constexpr ValueRow kSizeSelectorValues[] = {
    {"size(A, 3)", "zeros(2, 3), 3", "1"},
    {"size(A, int8 2)", "zeros(2, 3), int8(2)", "3"},
    {"size(A, [2 1 2])", "zeros(2, 3), [2 1 2]", "[3 2 3]"},
    {"size(A, [2])", "zeros(2, 3), [2]", "3"},
    {"size(A, [1; 2])", "zeros(2, 3), [1; 2]", "[2 3]"},
    {"size(A, 2.0000004)", "zeros(2, 3), 2.0000004", "3"},
};

TEST(ShapeQueriesTest, SelectorsAndOutputCounts) {
    const Value a = sized({2, 3});
    expect_values("size", kSizeSelectorValues);
    expect_failures("size", kSizeSelectorFailures);
    // Errors about a selector carry the builtin's name; the argument count error does not.
    EXPECT_EQ(builtin_of(call("size", {a, num(0)})), "size");
    EXPECT_EQ(builtin_of(call("size", {})), std::nullopt);

    // The last output is not folded over the remaining dimensions: two outputs of 2x3x4 are 2 and
    // 3, not 2 and 12.
    EXPECT_EQ(*call("size", {sized({2, 3, 4})}, 2), Value(OutputList{{num(2), num(3)}}));
    // Outputs past the last dimension are filled with 1.
    EXPECT_EQ(*call("size", {sized({2, 3})}, 4), Value(OutputList{{num(2), num(3), num(1), num(1)}}));
    // A request for one output gives the whole row, not an output list.
    EXPECT_EQ(*call("size", {sized({2, 3})}, 1), row({2, 3}));
    // With a selector the answer stays a single number, even when three outputs are asked for.
    EXPECT_EQ(*call("size", {sized({2, 3}), num(2)}, 3), num(3));

    const Value m = sized({3, 4});
    expect_values("numel", kNumelValues);
    expect_failures("numel", kNumelFailures);
    // These queries take exactly one argument, so none and two both fail, with messages that do
    // not name the builtin.
    for (const char* name : {"ndims", "length", "isempty", "ismatrix", "isscalar", "isvector"}) {
        EXPECT_EQ(failure_of(call(name, {})), plain("expected 1 args, got 0")) << name;
        EXPECT_EQ(failure_of(call(name, {m, m})), plain("expected 1 args, got 2")) << name;
        EXPECT_EQ(builtin_of(call(name, {m, m})), std::nullopt) << name;
    }
}

// Rows answered again share their record with earlier answers: a holder that writes its row gets
// a record of its own, and later rows keep their extents, whatever came in between.
TEST(ShapeQueriesTest, SizeRowsStayTheirOwnAfterAHolderWritesOne) {
    const Value a = sized({2, 3});
    const Value scalar = num(5);
    Value first = *call("size", {a});
    Value of_scalar = *call("size", {scalar});
    // Writing through mut() must detach first from the shared record; otherwise the later query of
    // a would answer [7 3].
    first.as<Tensor>().data.mut()[0] = 7;
    of_scalar.as<Tensor>().data.mut()[1] = 7;
    EXPECT_EQ(first, row({7, 3}));
    EXPECT_EQ(*call("size", {a}), row({2, 3}));
    EXPECT_EQ(*call("size", {scalar}), row({1, 1}));
    // Rows of two and three extents alternate, so a reused record that kept an old length or old
    // extents would show up here.
    for (const Shape& shape : {Shape{4, 5}, Shape{0, 2}, Shape{2, 3, 4}, Shape{6, 7}, Shape{3, 2}, Shape{1, 1, 2}}) {
        std::vector<double> extents(shape.begin(), shape.end());
        EXPECT_EQ(*call("size", {sized(shape)}), row(extents)) << ::testing::PrintToString(shape);
    }
    // Asked once more after all the other shapes, to show that none of them replaced this answer.
    EXPECT_EQ(*call("size", {a}), row({2, 3}));
}

TEST(ShapeQueriesTest, DeviceArraysAndMaps) {
    {
        ThreadFakeProvider fake;
        const GpuTensorHandle shaped = fake.upload(1, {std::vector<double>(20), {4, 5}}, {4, 5});
        EXPECT_EQ(*call("size", {Value(shaped)}), row({4, 5}));
        EXPECT_EQ(*call("numel", {Value(shaped)}), num(20));
        EXPECT_EQ(*call("isempty", {Value(shaped)}), Value(false));
        // An empty call list shows that the three answers came from the handle's shape without
        // asking the provider.
        EXPECT_TRUE(fake.calls.empty());
        // This handle records no shape although its data is 1x1, and the queries must still see a
        // scalar. It comes after the call list check, so provider calls are not ruled out for it.
        const GpuTensorHandle bare = fake.upload(2, {{7}, {1, 1}}, {});
        EXPECT_EQ(*call("isscalar", {Value(bare)}), Value(true));
        EXPECT_EQ(*call("size", {Value(bare)}), row({1, 1}));
    }
    // The selector 'x' would be an error of its own; the expected message shows that the attempt
    // to gather comes first.
    const GpuTensorHandle orphan{{}, 0, 5};
    EXPECT_EQ(failure_of(call("size", {Value(orphan), chars("x")})).message,
              "gather: no acceleration provider registered");

    auto map = call("containers.Map",
                    {cell_of({1, 3}, {chars("a"), chars("b"), chars("c")}), cell_of({1, 3}, {num(1), num(2), num(3)})});
    // Stops the test here on failure, since the map is dereferenced below.
    ASSERT_TRUE(map) << map.error().message;
    // length counts the map's keys, while size, numel and isempty see the handle as one 1x1
    // element.
    EXPECT_EQ(*call("length", {*map}), num(3));
    EXPECT_EQ(*call("size", {*map}), row({1, 1}));
    EXPECT_EQ(*call("numel", {*map}), num(1));
    EXPECT_EQ(*call("isempty", {*map}), Value(false));
    auto empty = call("containers.Map", {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*call("length", {*empty}), num(0));
    // Works on a copy of the handle. Once marked invalid, it no longer answers with its three keys
    // but with 1, as a plain handle does.
    HandleRef invalid = map->as<HandleRef>();
    invalid.valid = false;
    EXPECT_EQ(*call("length", {Value(invalid)}), num(1));
}

TEST(ShapeQueriesTest, ResultTypes) {
    const auto resolve = [](std::string_view name, std::vector<Type> types) {
        // Calls the resolver directly with an empty context, so the answers rest on the argument
        // types alone.
        return find_builtins(name)[0]->type_resolver(types, ResolverContext{});
    };
    const auto row_of = [](Dim n) { return Type(Type::Tensor{Dims{uint64_t{1}, n}}); };
    const Type t234 = Type::Tensor{Dims{uint64_t{2}, uint64_t{3}, uint64_t{4}}};
    EXPECT_EQ(resolve("size", {}), Type(Type::Any{}));
    // The type of the size row has one column per dimension: 2 for a number, 3 for a 2x3x4 array,
    // and no known shape when the rank is unknown.
    EXPECT_EQ(resolve("size", {Type::Num{}}), row_of(2));
    EXPECT_EQ(resolve("size", {t234}), row_of(3));
    EXPECT_EQ(resolve("size", {Type::Tensor{}}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve("size", {t234, Type::Int{}}), Type(Type::Int{}));
    // With a vector selector the length follows the number of selectors. Here that equals the
    // array's rank of 3, so the next line, with two selectors, tells the two apart.
    EXPECT_EQ(resolve("size", {t234, Type::Tensor{Dims{uint64_t{1}, uint64_t{3}}}}), row_of(3));
    EXPECT_EQ(resolve("size", {t234, Type::Tensor{Dims{uint64_t{2}, uint64_t{1}}}}), row_of(2));
    // A 2x2 selector is not a vector, so only a tensor of unknown shape is promised.
    EXPECT_EQ(resolve("size", {t234, Type::Tensor{Dims{uint64_t{2}, uint64_t{2}}}}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve("numel", {t234}), Type(Type::Int{}));
    EXPECT_EQ(resolve("length", {}), Type(Type::Any{}));
    EXPECT_EQ(resolve("isvector", {t234}), Type(Type::Bool{}));
}

}  // namespace
}  // namespace marvex_runtime::testing
