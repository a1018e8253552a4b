// diag by name: building and extraction with offsets and sizes, "vector", empty vectors, the
// argument grammar, output classes, 'like' prototypes and device prototypes.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// An r-by-c double matrix of zeros with values at the given (row, col) positions.
Value placed(uint64_t r, uint64_t c, std::vector<std::tuple<uint64_t, uint64_t, double>> at) {
    // Positions are zero-based and stored by columns: in a 2-by-2 matrix, (0, 1) goes to index 2.
    std::vector<double> data(r * c, 0.0);
    for (auto [i, j, x] : at) data[i + j * r] = x;
    return tensor({r, c}, std::move(data));
}

// For the tests that build their arguments in C++ instead of taking them from a failure table.
Failure input_error(std::string message) {
    return with_id(std::move(message), "Marvex:diag:InvalidInput");
}

// Each row holds a label, the arguments and the expected value. An offset widens the square by its
// magnitude: three elements at -1 need side 3+1 = 4 and land on (1, 0), (2, 1) and (3, 2). A lone
// scalar is an offset, so [1 2], 4 gives 6-by-6, while [2 5] is a size that cuts off the third
// element. Offsets within rounding error of an integer are accepted, as 1e-17 and the next double
// above 1 show. A huge offset on a matrix selects an empty diagonal and succeeds.
constexpr ValueRow kBuildAndExtractValues[] = {
    {"row", "[1 2 3]", "[1 0 0; 0 2 0; 0 0 3]"},
    {"column", "[1; 2; 3]", "[1 0 0; 0 2 0; 0 0 3]"},
    {"k 1", "[1 2 3], 1", "[0 1 0 0; 0 0 2 0; 0 0 0 3; 0 0 0 0]"},
    {"k -1", "[1 2 3], -1", "[0 0 0 0; 1 0 0 0; 0 2 0 0; 0 0 3 0]"},
    {"extract", "[1 4 7; 2 5 8; 3 6 9]", "[1; 5; 9]"},
    {"extract k 2", "[1 4 7; 2 5 8; 3 6 9], 2", "[7]"},
    {"extract k 3", "[1 4 7; 2 5 8; 3 6 9], 3", "zeros(0, 1)"},
    {"extract k -3", "[1 4 7; 2 5 8; 3 6 9], -3", "zeros(0, 1)"},
    {"2x4 k 1", "[1 3 5 7; 2 4 6 8], 1", "[3; 6]"},
    {"2x4 k -1", "[1 3 5 7; 2 4 6 8], -1", "[2]"},
    {"scalar", "5", "[5]"},
    {"scalar k 2", "5, 2", "[0 0 5; 0 0 0; 0 0 0]"},
    {"int8", "int8(5)", "[5]"},
    {"single stays numbers, class double", "single([1 2])", "[1 0; 0 2]"},
    {"true", "true", "[true]"},
    {"complex", "1+2i", "[1+2i]"},
    {"0x0", "zeros(0, 0), 2", "zeros(0, 1)"},
    {"size [2 5]", "[1 2 3], [2 5]", "[1 0 0 0 0; 0 2 0 0 0]"},
    {"[1 2], 4 is an offset", "[1 2], 4",
     "[0 0 0 0 1 0; 0 0 0 0 0 2; 0 0 0 0 0 0; 0 0 0 0 0 0; 0 0 0 0 0 0; 0 0 0 0 0 0]"},
    {"[1 2], 1, 4", "[1 2], 1, 4", "[0 1 0 0; 0 0 2 0; 0 0 0 0; 0 0 0 0]"},
    {"[1 2], [3 3], 1", "[1 2], [3 3], 1", "[0 1 0; 0 0 2; 0 0 0]"},
    {"2x3x1", "reshape([1 2 3 4 5 6], 2, 3, 1)", "[1; 4]"},
    {"chars", "'ab'", "['a '; ' b']"},
    {"char extraction", "['ab'; 'cd']", "['a'; 'd']"},
    {"offset 1e-17", "[1 2 3], 1e-17", "[1 0 0; 0 2 0; 0 0 3]"},
    {"next double above 1", "[1 2 3], 1.0000000000000002", "[0 1 0 0; 0 0 2 0; 0 0 0 3; 0 0 0 0]"},
    {"VECTOR", R"([1 2 3], "VECTOR")", "[1; 2; 3]"},
    {"0, vector", "[1 2 3], 0, 'vector'", "[1; 2; 3]"},
    {"huge offset, matrix", "[1 4 7; 2 5 8; 3 6 9], int64(9223372036854775807)", "zeros(0, 1)"},
};

// Bad offsets have an identifier of their own, InvalidOffset, and the missing-argument row expects
// none. The 3e-16 row is the counterpart of the accepted 1e-17 and pins the tolerance from above.
// With the huge offset on a vector, 3 + 9223372036854775807 still fits in 64 unsigned bits, so it
// is the product of the two sides that overflows. The 1e7 by 1e7 size multiplies to 10^14, which
// does fit, so that row reaches the allocation check instead.
constexpr FailureRow kBuildAndExtractFailures[] = {
    {"none", "", "expected at least 1 args, got 0"},
    {"1, 2, 3", "[1 2 3], 1, 2, 3", "diag: unrecognised argument Num(3.0)", "Marvex:diag:InvalidInput"},
    {"[1 2 3]", "[1 2 3], [1 2 3]", "diag: size vector must contain one or two elements", "Marvex:diag:InvalidInput"},
    {"[]", "[1 2 3], zeros(0, 0)", "diag: size vector must contain one or two elements", "Marvex:diag:InvalidInput"},
    {"2x2 size", "[1 2 3], repmat(2, 2, 2)", "diag: unrecognised argument $(repmat(2, 2, 2))",
     "Marvex:diag:InvalidInput"},
    {"negative size", "[1 2 3], [-1 2]", "diag: matrix dimensions must be non-negative", "Marvex:diag:InvalidInput"},
    {"1.5", "[1 2 3], 1.5", "diag: diagonal offset must be an integer", "Marvex:diag:InvalidOffset"},
    {"NaN", "[1 2 3], NaN", "diag: diagonal offset must be finite", "Marvex:diag:InvalidOffset"},
    {"3e-16", "[1 2 3], 3e-16", "diag: diagonal offset must be an integer", "Marvex:diag:InvalidOffset"},
    {"1, vector", "[1 2 3], 1, 'vector'", "diag: 'vector' cannot be combined with offsets or size overrides",
     "Marvex:diag:InvalidInput"},
    {"size, vector", "[1 2 3], [3 3], 'vector'", "diag: 'vector' cannot be combined with offsets or size overrides",
     "Marvex:diag:InvalidInput"},
    {"matrix vector", "[1 4 7; 2 5 8; 3 6 9], 'vector'", "diag: 'vector' requires a vector input",
     "Marvex:diag:InvalidInput"},
    {"vector twice", "[1 2 3], 'vector', 'vector'", "diag: duplicate 'vector' option", "Marvex:diag:InvalidInput"},
    {"gpuArray word", "[1 2 3], 'gpuArray'", "diag: unrecognised option 'gpuarray'", "Marvex:diag:InvalidInput"},
    {"single word", "[1 2 3], 'single'", "diag: unrecognised option 'single'", "Marvex:diag:InvalidInput"},
    {"empty word", "[1 2 3], ''", "diag: unrecognised option ''", "Marvex:diag:InvalidInput"},
    {"3-D", "reshape([1 2 3 4 5 6 7 8 9 10 11 12], 2, 3, 2)", "diag: only vectors and matrices are supported",
     "Marvex:diag:InvalidInput"},
    {"matrix with size", "[1 4 7; 2 5 8; 3 6 9], [3 3]", "diag: size overrides require vector inputs",
     "Marvex:diag:InvalidInput"},
    {"string", R"("a")", R"(diag: unsupported input String("a"))", "Marvex:diag:InvalidInput"},
    {"struct", "struct('a', 1)", "diag: unsupported input $(struct('a', 1))", "Marvex:diag:InvalidInput"},
    {"huge offset, vector", "[1 2 3], int64(9223372036854775807)", "diag: result dimensions exceed supported limits",
     "Marvex:diag:InvalidInput"},
    {"like twice", "[1 2 3], 'like', 1, 'like', 1", "diag: duplicate 'like' option", "Marvex:diag:InvalidInput"},
    {"logical then like", "[1 2 3], 'logical', 'like', 1", "diag: cannot combine 'like' with class overrides",
     "Marvex:diag:InvalidInput"},
    {"like then double", "[1 2 3], 'like', 1, 'double'", "diag: cannot combine 'like' with 'double'",
     "Marvex:diag:InvalidInput"},
    {"like then logical", "[1 2 3], 'like', 1, 'logical'", "diag: cannot combine 'like' with 'logical'",
     "Marvex:diag:InvalidInput"},
    {"like last", "[1 2 3], 'like'", "diag: expected prototype after 'like'", "Marvex:diag:InvalidInput"},
    // The result's size is checked before anything is allocated.
    {"long vector", "repmat(1, 1, 1000000)", "diag: array of size [1000000, 1000000] is too large for memory",
     "Marvex:diag:InvalidInput"},
    {"size override", "[1 2 3], [1e7 1e7]", "diag: array of size [10000000, 10000000] is too large for memory",
     "Marvex:diag:InvalidInput"},
};

TEST(DiagTest, BuildAndExtract) {
    expect_values("diag", kBuildAndExtractValues);
    expect_failures("diag", kBuildAndExtractFailures);
    // Built in C++ instead of as a table row; it shows that the char path, with its own element
    // size and blank fill, goes through the same allocation check.
    const Value long_row(marvex_builtins::make_char_row(std::string(1000000, 'a')));
    EXPECT_EQ(failure_of(call("diag", {long_row})),
              (Failure{"diag: array of size [1000000, 1000000] is too large for memory", "Marvex:diag:InvalidInput"}));
    // Two rows of 10^6 characters give 10^12 columns. The shared size check words the message, but
    // each builtin adds its own name and identifier.
    EXPECT_EQ(failure_of(call("kron", {long_row, long_row})),
              (Failure{"kron: array of size [1, 1000000000000] is too large for memory", "Marvex:kron:Internal"}));
}

// The char row checks the fill as well as the size: length 0 with offset 1 gives side 0+1 = 1, and
// that single cell is a blank. The logical row checks that an empty result keeps its class.
constexpr ValueRow kEmptyVectorsHaveLengthZeroValues[] = {
    {"diag", "reshape('', 1, 0), 1", "' '"},
    {"diag", "logical(zeros(0, 1)), 'vector'", "logical(zeros(0, 1))"},
};

TEST(DiagTest, EmptyVectorsHaveLengthZero) {
    // Both orientations must behave alike, although the larger extent of each is 1.
    for (const Value& e : {filled({0, 1}, 0), filled({1, 0}, 0)}) {
        // Taking max(R, C) as the length would give 1-by-1 here.
        EXPECT_EQ(*call("diag", {e}), filled({0, 0}, 0));
        // The offset alone sets the side, 0+2 = 2, and there is nothing to place, so only the zero
        // fill remains.
        EXPECT_EQ(*call("diag", {e, num(2)}), filled({2, 2}, 0));
        // A negative offset adds its magnitude, so the side is 0+1 = 1.
        EXPECT_EQ(*call("diag", {e, num(-1)}), filled({1, 1}, 0));
        // The result is a column even for the 1-by-0 input.
        EXPECT_EQ(*call("diag", {e, chars("vector")}), filled({0, 1}, 0));
    }
    // Rows of this table start with the builtin's name instead of a label, hence the different
    // helper.
    expect_named_values(kEmptyVectorsHaveLengthZeroValues);
}

// The class is applied after the diagonal is built, which is why the blanks around 'ab' show up as
// 32 in double and as true in logical. Of 'double' and 'logical' the later word wins. The two
// uint8 prototypes differ on purpose: the array uint8([0]) rounds and saturates, the scalar
// uint8(1) leaves the values as double. The word after 'like' is consumed as the prototype, so
// 'vector' there is plain text and the result is still a square.
constexpr ValueRow kOutputClassesAndPrototypesValues[] = {
    {"logical", "[1 2], 'logical'", "[true false; false true]"},
    {"NaN is true", "[1 NaN], 'logical'", "[true false; false true]"},
    {"double of logical", "[true false], 'double'", "[1 0; 0 0]"},
    {"double", "[1 2], 'double'", "[1 0; 0 2]"},
    {"double then logical", "[1 2], 'double', 'logical'", "[true false; false true]"},
    {"complex to logical", "[1+2i 3+0i], 'logical'", "[true false; false true]"},
    {"chars to double", "'ab', 1, 'double'", "[32 97 32; 32 32 98; 32 32 32]"},
    {"chars to logical", "'ab', 1, 'logical'", "[true true true; true true true; true true true]"},
    {"single prototype", "[1.1 2], 'like', single([0])", "single([1.100000023841858 0; 0 2])"},
    {"uint8 prototype", "[300 -2 2.5], 'like', uint8([0])", "uint8([255 0 0; 0 0 0; 0 0 3])"},
    {"int prototype", "[300 -2 2.5], 'like', uint8(1)", "[300 0 0; 0 -2 0; 0 0 2.5]"},
    {"logical prototype", "[1 2], 'like', true", "[true false; false true]"},
    {"complex prototype", "[1 2], 'like', 0+1i", "[1+0i 0+0i; 0+0i 2+0i]"},
    {"text prototype", R"([1 2], 'like', "abc")", "[1 0; 0 2]"},
    {"'vector' as prototype", "[1 2], 'like', 'vector'", "[1 0; 0 2]"},
};

// The complex row fails on the array's kind. The cell row shows that an unsupported prototype is
// printed inside the message.
constexpr FailureRow kOutputClassesAndPrototypesFailures[] = {
    {"complex to double", "[1+2i 3+0i], 'double'", "diag: cannot convert complex output to 'double'",
     "Marvex:diag:InvalidInput"},
    {"cell prototype", "[1 2], 'like', {1}",
     "diag: unsupported 'like' prototype $({1}); expected numeric, logical, complex, or gpuArray",
     "Marvex:diag:InvalidInput"},
};

TEST(DiagTest, OutputClassesAndPrototypes) {
    expect_values("diag", kOutputClassesAndPrototypesValues);
    expect_failures("diag", kOutputClassesAndPrototypesFailures);
}

TEST(DiagTest, DevicePrototypes) {
    // A handle with no provider behind it. This case has to run before the fake provider below
    // exists, otherwise the fallback to the current provider would find one.
    const GpuTensorHandle orphan{{1, 1}, 7, 3};
    // Called directly: by name, the call path retries errors that mention device arrays on the host.
    EXPECT_EQ(failure_of(invoke_direct("diag", {row({1, 2}), chars("like"), Value(orphan)})),
              input_error("diag: no acceleration provider registered for 'like' gpuArray prototype"));
    ThreadFakeProvider fake;
    // device_output falls back to the provider's precision when the prototype records none, so
    // this setting makes single precision the expected result.
    fake.native_precision = ProviderPrecision::F32;
    const GpuTensorHandle p = fake.upload(1, {{0}, {1, 1}}, {1, 1});
    auto r = call("diag", {row({1.1, 2}), chars("like"), Value(p)});
    // Stops the test here on failure, since the lines below read the result as a handle.
    ASSERT_TRUE(r && r->is<GpuTensorHandle>()) << failure_of(r);
    // The buffer is in column-major order, and 1.1 must have passed through float on the host
    // before the upload.
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data,
              (std::vector<double>{double(float(1.1)), 0, 0, 2}));
    // The marks are checked apart from the data, because they are set on the handle after the
    // upload.
    EXPECT_EQ(handle_precision(r->as<GpuTensorHandle>()), ProviderPrecision::F32);
    EXPECT_FALSE(handle_is_logical(r->as<GpuTensorHandle>()));
    // Changes the mark of the same prototype handle, so the next call takes the logical branch
    // despite the F32 precision.
    set_handle_logical(p, true);
    auto l = call("diag", {row({3, 0}), chars("like"), Value(p)});
    ASSERT_TRUE(l && l->is<GpuTensorHandle>());
    // The value 3 becomes 1, and the 0 on the diagonal stays 0.
    EXPECT_EQ(fake.buffers.at(l->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0, 0, 0}));
    EXPECT_TRUE(handle_is_logical(l->as<GpuTensorHandle>()));
    // Must be cleared before the next check: with a logical prototype, complex input would be
    // converted to 0 and 1 instead of refused.
    set_handle_logical(p, false);
    EXPECT_EQ(failure_of(invoke_direct("diag", {Value::complex(1, 1), chars("like"), Value(p)})),
              input_error("diag: complex outputs are not supported for gpuArray 'like' prototypes"));
    // The provider's own error text is expected back with only the "diag: " prefix added.
    fake.fail_on["upload"] = 0;
    EXPECT_EQ(failure_of(call("diag", {row({1, 2}), chars("like"), Value(p)})), input_error("diag: upload failed"));
    // A device input is gathered first.
    const GpuTensorHandle a = fake.upload(2, {{1, 2}, {1, 2}}, {1, 2});
    // Without 'like' the result is an ordinary host matrix, even though the input was on the
    // device.
    EXPECT_EQ(*call("diag", {Value(a)}), placed(2, 2, {{0, 0, 1}, {1, 1, 2}}));
}

// Checks the type worked out from argument types and literal tokens alone, without running diag;
// the shapes must agree with what the builtin returns.
TEST(DiagTest, ResultType) {
    // Types and tokens are parallel lists: the type gives an argument's class and shape, the token
    // its literal value where one is known.
    const auto resolve = [](std::vector<Type> types, std::vector<ArgToken> tokens) {
        return find_builtins("diag")[0]->type_resolver(types, ResolverContext{tokens});
    };
    const Type r3 = Type::Tensor{Dims{uint64_t{1}, uint64_t{3}}};
    const auto square = [](uint64_t n) { return Type(Type::Tensor{Dims{n, n}}); };
    // With no arguments there is nothing to infer from, so the type is left open.
    EXPECT_EQ(resolve({}, {}), Type(Type::Any{}));
    EXPECT_EQ(resolve({r3}, {ArgToken::other()}), square(3));
    // Offset -2 on three elements gives side 3+2 = 5; the sign does not affect the size.
    EXPECT_EQ(resolve({r3, Type::Num{}}, {ArgToken::other(), ArgToken::number(-2)}), square(5));
    // The second argument's type has no known shape, so the 2-by-4 result comes from the literal
    // list alone.
    EXPECT_EQ(
        resolve({r3, Type::Tensor{}}, {ArgToken::other(), ArgToken::list({ArgToken::number(2), ArgToken::number(4)})}),
        Type(Type::Tensor{Dims{uint64_t{2}, uint64_t{4}}}));
    // The word turns the 1-by-3 row into a 3-by-1 column type.
    EXPECT_EQ(resolve({r3, Type::String{}}, {ArgToken::other(), ArgToken::text("vector")}),
              Type(Type::Tensor{Dims{uint64_t{3}, uint64_t{1}}}));
    // A scalar bool is treated as a 1-by-1 logical array and keeps its class.
    EXPECT_EQ(resolve({Type::Bool{}}, {ArgToken::boolean(true)}), Type(Type::Logical{Dims{uint64_t{1}, uint64_t{1}}}));
    // The class word changes the element type but not the 3-by-3 shape.
    EXPECT_EQ(resolve({r3, Type::String{}}, {ArgToken::other(), ArgToken::text("logical")}),
              Type(Type::Logical{Dims{uint64_t{3}, uint64_t{3}}}));
    // For a matrix input the resolver states only the class and leaves the dimensions open.
    EXPECT_EQ(resolve({Type::Tensor{Dims{uint64_t{3}, uint64_t{3}}}}, {ArgToken::other()}), Type(Type::Tensor{}));
}

}  // namespace
}  // namespace marvex_runtime::testing
