// fft, ifft, fft2, ifft2, fftn and ifftn by name: result kinds and shapes of every form, and their
// errors in the order of the checks.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Each row holds the builtin, its arguments and the expected value. Padding adds zeros at the end:
// [1 2] with length 4 becomes 1 2 0 0, whose second bin is 1 + 2(-i) = 1-2i. A length just below 1
// counts as 1, and 1.0000001 is accepted as DIM 1. A scalar size transforms both dimensions in
// fft2, but only the first in fftn, and an empty SIZE makes fftn run no pass at all. For
// 'symmetric', [0 4i 0 0] inverts to i, -1, -i, 1, of which the real parts 0 -1 0 1 remain.
constexpr ValueRow kFftForms[] = {
    {"fft", "[1 2 3 4]", "[10 -2+2i -2 -2-2i]"},
    {"fft", "[1; 2; 3; 4]", "[10; -2+2i; -2; -2-2i]"},
    {"fft", "5", "5+0i"},
    {"fft", "true", "1+0i"},
    {"fft", "int8(3)", "3+0i"},
    {"fft", "uint64(18446744073709551615)", "complex(9223372036854775807, 0)"},
    {"fft", "[1 2 3 4], 2", "[3+0i -1+0i]"},
    {"fft", "[1 2], 4", "[3 1-2i -1 1+2i]"},
    {"fft", "[1 2 3 4], 0", "complex(zeros(1, 0))"},
    {"fft", "[1 2 3 4], []", "[10 -2+2i -2 -2-2i]"},
    {"fft", "[1 2 3 4], int8(2)", "[3+0i -1+0i]"},
    {"fft", "[1 2 3 4], 2+0i", "[3+0i -1+0i]"},
    {"fft", "[1 2 3 4], -0", "complex(zeros(1, 0))"},
    {"fft", "[1 2 3 4], 0x1.fffffffffffffp-1", "1+0i"},
    {"fft", "[1 2; 3 4], [], 2", "complex([3 -1; 7 -1])"},
    {"fft", "[1 2; 3 4], [], true", "complex([4 6; -2 -2])"},
    {"fft", "[1 2; 3 4], 2, 1.0000001", "complex([4 6; -2 -2])"},
    {"fft", "5, 4", "complex([5; 5; 5; 5])"},
    {"fft", "zeros(0, 3), 4", "complex(zeros(4, 3))"},
    {"fft", "zeros(3, 0), 4", "complex(zeros(4, 0))"},
    {"fft", "zeros(3, 2), 0", "complex(zeros(0, 2))"},
    {"fft", "zeros(0, 5)", "complex(zeros(0, 5))"},
    {"fft", "reshape([1 2 3 4], 1, 1, 4)", "reshape([10 -2+2i -2 -2-2i], 1, 1, 4)"},
    {"fft", "[1 2 3; 4 5 6], [], 3", "complex(reshape([1 4 2 5 3 6], 2, 3, 1))"},
    {"fft", "[1 2; 3 4], 2, 3", "complex(reshape([1 3 2 4 1 3 2 4], 2, 2, 2))"},
    {"ifft", "[10 -2+2i -2 -2-2i]", "complex([1 2 3 4])"},
    {"ifft", "[10 -2+2i -2 -2-2i], 'symmetric'", "[1 2 3 4]"},
    {"ifft", "[10 -2+2i -2 -2-2i], ' SYMMETRIC '", "[1 2 3 4]"},
    {"ifft", "[10 -2+2i -2 -2-2i], \"nonsymmetric\"", "complex([1 2 3 4])"},
    {"ifft", "[10 -2+2i -2 -2-2i], [], 'nonsymmetric'", "complex([1 2 3 4])"},
    {"ifft", "[4 0 0 0], 4, 2, 'symmetric'", "[1 1 1 1]"},
    {"ifft", "[0 4i 0 0], 'symmetric'", "[0 -1 0 1]"},
    {"ifft", "4", "4+0i"},
    {"ifft", "4, 'symmetric'", "[4]"},
    {"ifft", "[1 2], 0, 'symmetric'", "zeros(1, 0)"},
    {"ifft", "[1 2], 0", "complex(zeros(1, 0))"},
    {"fft2", "5", "5+0i"},
    {"fft2", "5, 2, 3", "complex(repmat(5, 2, 3))"},
    {"fft2", "5, [2 3]", "complex(repmat(5, 2, 3))"},
    {"fft2", "5, 2", "complex(repmat(5, 2, 2))"},
    {"fft2", "5, 2+1e-20i", "complex(repmat(5, 2, 2))"},
    {"fft2", "5, [true true]", "5+0i"},
    {"fft2", "[1 2; 3 4]", "complex([10 -2; -4 0])"},
    {"fft2", "[1 2; 3 4], []", "complex([10 -2; -4 0])"},
    {"fft2", "[1 2; 3 4], [], []", "complex([10 -2; -4 0])"},
    {"fft2", "zeros(0, 0)", "complex(zeros(0, 0))"},
    {"fft2", "[1 2; 3 4], 2, 0", "complex(zeros(2, 0))"},
    {"fft2", "[1 2 3], 1, 1", "1+0i"},
    {"fft2", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "complex(reshape([10 -2 -4 0 26 -2 -4 0], 2, 2, 2))"},
    {"ifft2", "[10 -2; -4 0]", "complex([1 2; 3 4])"},
    {"ifft2", "[10 -2; -4 0], 'SYMMETRIC'", "[1 2; 3 4]"},
    {"ifft2", "[10 -2; -4 0], 2, 2, 'symmetric'", "[1 2; 3 4]"},
    {"ifft2", "[10 -2; -4 0], [2 2], 'nonsymmetric'", "complex([1 2; 3 4])"},
    {"ifft2", "7, 'symmetric'", "[7]"},
    {"fftn", "5", "5+0i"},
    {"fftn", "[1 2; 3 4], []", "complex([1 2; 3 4])"},
    {"fftn", "[1 2; 3 4], [2 1]", "complex([4; -2])"},
    {"fftn", "[1 2; 3 4], [true false]", "complex(zeros(1, 0))"},
    {"fftn", "[1 2; 3 4], 2+1e-20i", "complex([4 6; -2 -2])"},
    {"fftn", "zeros(0, 3)", "complex(zeros(0, 3))"},
    {"fftn", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "complex(reshape([36 -4 -8 0 -16 0 0 0], 2, 2, 2))"},
    {"ifftn", "[10 -2; -4 0], 'symmetric'", "[1 2; 3 4]"},
    {"ifftn", "[10 -2; -4 0], [2 2], ' nonsymmetric '", "complex([1 2; 3 4])"},
    {"ifftn", "3, 'symmetric'", "[3]"},
};

// The one-element rows pin down the result kind as well as the number. Without a flag a single
// element collapses to a complex scalar, as in 4+0i, while 'symmetric' keeps a 1-by-1 real tensor,
// written [4].
TEST(FftForms, Values) {
    expect_named_values(kFftForms);
}

// Rows with two bad arguments fix the order of the checks. For fft the length is read before the
// dimension (-1 with 'bad dim' reports the length), and the dimension before X is converted ({1},
// 4, 0 reports the dimension). For ifft the flag comes before the length, so -1 with 'abc' reports
// the flag. Calls without arguments fail before any table row is chosen, which is why those rows
// have no identifier.
constexpr FailureRow kFftErrors[] = {
    {"fft", "", "expected at least 1 args, got 0"},
    {"fft", "[1 2], 4, 2, 1", "fft: expected fft(X), fft(X, N), or fft(X, N, DIM)", "Marvex:fft:ArgCount"},
    {"fft", "[1 2], -1", "fft: invalid length argument: length parse failed", "Marvex:fft:InvalidLength"},
    {"fft", "[1 2], 2.5", "fft: invalid length argument: length parse failed", "Marvex:fft:InvalidLength"},
    {"fft", "[1 2], NaN", "fft: invalid length argument: length parse failed", "Marvex:fft:InvalidLength"},
    {"fft", "[1 2], [2 3]", "fft: invalid length argument: length parse failed", "Marvex:fft:InvalidLength"},
    {"fft", "[1 2], 'a'", "fft: invalid length argument: length parse failed", "Marvex:fft:InvalidLength"},
    {"fft", "[1 2], true", "fft: invalid length argument: length parse failed", "Marvex:fft:InvalidLength"},
    {"fft", "[1 2], 3+1i", "fft: invalid length argument: length parse failed", "Marvex:fft:InvalidLength"},
    {"fft", "[1 2], -1, 'bad dim'", "fft: invalid length argument: length parse failed", "Marvex:fft:InvalidLength"},
    {"fft", "[1 2], [], []", "fft: invalid dimension argument: expected scalar tensor, got tensor of size 0",
     "Marvex:fft:InvalidDimension"},
    {"fft", "[1 2], 4, 0", "fft: invalid dimension argument: fft: dimension must be >= 1",
     "Marvex:fft:InvalidDimension"},
    {"fft", "[1 2], 4, 1.5", "fft: invalid dimension argument: fft: dimension must be an integer",
     "Marvex:fft:InvalidDimension"},
    {"fft", "[1 2], 4, Inf", "fft: invalid dimension argument: fft: dimension must be finite",
     "Marvex:fft:InvalidDimension"},
    {"fft", "[1 2], 4, 'a'", "fft: invalid dimension argument: received $('a')", "Marvex:fft:InvalidDimension"},
    {"fft", "[1 2], 4, 2+1i", "fft: invalid dimension argument: received $(2+1i)", "Marvex:fft:InvalidDimension"},
    {"fft", "'abc'", "fft: invalid input: input conversion failed", "Marvex:fft:InvalidInput"},
    {"fft", "{1}, 4, 0", "fft: invalid dimension argument: fft: dimension must be >= 1", "Marvex:fft:InvalidDimension"},
    {"ifft", "", "expected at least 1 args, got 0"},
    {"ifft", "[1 2], 4, 2, 'symmetric', 1", "ifft: invalid argument count", "Marvex:ifft:ArgCount"},
    {"ifft", "[1 2], 'sym'", "ifft: invalid symmetry flag usage: symflag parse failed", "Marvex:ifft:InvalidSymflag"},
    {"ifft", "[1 2], 'symmetric', 4",
     "ifft: invalid symmetry flag usage: symmetry flag must appear as the final argument",
     "Marvex:ifft:InvalidSymflag"},
    {"ifft", "[1 2], 4, 1, 2",
     "ifft: invalid symmetry flag usage: expected 'symmetric' or 'nonsymmetric' as the final argument",
     "Marvex:ifft:InvalidSymflag"},
    {"ifft", "[1 2], 4, 'symmetric', 'symmetric'",
     "ifft: invalid symmetry flag usage: symmetry flag may only appear once at the end", "Marvex:ifft:InvalidSymflag"},
    {"ifft", "[1 2], -1, 'abc'", "ifft: invalid symmetry flag usage: symflag parse failed",
     "Marvex:ifft:InvalidSymflag"},
    {"ifft", "[1 2], -1, 'symmetric'", "ifft: invalid length argument: length parse failed",
     "Marvex:ifft:InvalidLength"},
    {"ifft", "[1 2], 4, 0", "ifft: invalid dimension argument: ifft: dimension must be >= 1",
     "Marvex:ifft:InvalidDimension"},
    {"ifft", "[1 2], 4, {2}, 'symmetric'", "ifft: invalid dimension argument: received $({2})",
     "Marvex:ifft:InvalidDimension"},
    {"ifft", "{1}", "ifft: invalid input: input conversion failed", "Marvex:ifft:InvalidInput"},
    {"fft2", "", "expected at least 1 args, got 0"},
    {"fft2", "[1 2], 1, 2, 3", "fft2: invalid argument count", "Marvex:fft2:ArgCount"},
    {"fft2", "[1 2], 2.5", "fft2: invalid transform length argument: length parse failed", "Marvex:fft2:InvalidLength"},
    {"fft2", "[1 2], true", "fft2: invalid transform length argument", "Marvex:fft2:InvalidLength"},
    {"fft2", "[1 2], 4+1i", "fft2: invalid transform length argument", "Marvex:fft2:InvalidLength"},
    {"fft2", "[1 2], 'abc'", "fft2: invalid transform length argument", "Marvex:fft2:InvalidLength"},
    {"fft2", "[1 2], [1+1i 2]", "fft2: invalid size vector argument", "Marvex:fft2:InvalidSizeVector"},
    {"fft2", "[1 2], [2 3 4]",
     "fft2: invalid size vector argument: size vector parse failed: fft2: size vector must contain at most two "
     "elements",
     "Marvex:fft2:InvalidSizeVector"},
    {"fft2", "[1 2], [2 2.5]",
     "fft2: invalid size vector argument: size vector parse failed: fft2: length must be an integer",
     "Marvex:fft2:InvalidSizeVector"},
    {"fft2", "[1 2], -1, 4", "fft2: invalid transform length argument: row-length parse failed",
     "Marvex:fft2:InvalidLength"},
    {"fft2", "[1 2], 4, NaN", "fft2: invalid transform length argument: column-length parse failed",
     "Marvex:fft2:InvalidLength"},
    {"fft2", "[1 2], 4, true", "fft2: invalid transform length argument: column-length parse failed",
     "Marvex:fft2:InvalidLength"},
    {"fft2", "'abc'", "fft2: invalid input: input conversion failed", "Marvex:fft2:InvalidInput"},
    {"ifft2", "[1 2], 'sym'", "ifft2: invalid symmetry flag usage: symflag parse failed",
     "Marvex:ifft2:InvalidSymflag"},
    {"ifft2", "[1 2], 'symmetric', 4",
     "ifft2: invalid symmetry flag usage: symmetry flag must appear as the final argument",
     "Marvex:ifft2:InvalidSymflag"},
    {"ifft2", "[1 2], 'nonsymmetric', 'symmetric'",
     "ifft2: invalid symmetry flag usage: symmetry flag must appear once at the end", "Marvex:ifft2:InvalidSymflag"},
    {"ifft2", "[1 2], 1, 2, 3", "ifft2: invalid argument count", "Marvex:ifft2:ArgCount"},
    {"ifft2", "[1 2], [2 3 4], 'symmetric'",
     "ifft2: invalid size vector argument: size vector parse failed: ifft2: size vector must contain at most two "
     "elements",
     "Marvex:ifft2:InvalidSizeVector"},
    {"ifft2", "struct()", "ifft2: invalid input: input conversion failed", "Marvex:ifft2:InvalidInput"},
    {"fftn", "[1 2], [2 2], 3", "fftn: invalid argument count", "Marvex:fftn:ArgCount"},
    {"fftn", "[1 2], [2 NaN]", "fftn: invalid SIZE argument: SIZE parse failed: fftn: SIZE values must be finite",
     "Marvex:fftn:InvalidSize"},
    {"fftn", "[1 2], [2 -1]", "fftn: invalid SIZE argument: SIZE parse failed: fftn: SIZE values must be non-negative",
     "Marvex:fftn:InvalidSize"},
    {"fftn", "[1 2], -0.5", "fftn: invalid SIZE argument: SIZE parse failed: fftn: SIZE values must be non-negative",
     "Marvex:fftn:InvalidSize"},
    {"fftn", "[1 2], [2 2.5]", "fftn: invalid SIZE argument: SIZE parse failed: fftn: SIZE values must be integers",
     "Marvex:fftn:InvalidSize"},
    {"fftn", "[1 2], 2+1i", "fftn: invalid SIZE argument: SIZE parse failed: fftn: SIZE must be real-valued",
     "Marvex:fftn:InvalidSize"},
    {"fftn", "[1 2], true", "fftn: invalid SIZE argument: SIZE parse failed: fftn: SIZE must be numeric",
     "Marvex:fftn:InvalidSize"},
    {"fftn", "[1 2], 'a'", "fftn: invalid SIZE argument: SIZE parse failed: fftn: SIZE must be numeric",
     "Marvex:fftn:InvalidSize"},
    {"fftn", "{1}", "fftn: invalid input: input conversion failed", "Marvex:fftn:InvalidInput"},
    {"ifftn", "[1 2], 'symmetric', [4 4]",
     "ifftn: invalid symmetry flag usage: symmetry flag must appear as the final argument",
     "Marvex:ifftn:InvalidSymflag"},
    {"ifftn", "[1 2], 'symmetric', 'symmetric'",
     "ifftn: invalid symmetry flag usage: symmetry flag must appear once at the end", "Marvex:ifftn:InvalidSymflag"},
    {"ifftn", "[1 2], [4 4], [2 2]", "ifftn: invalid argument count", "Marvex:ifftn:ArgCount"},
    {"ifftn", "[1 2], 'sym'", "ifftn: invalid symmetry flag usage: symflag parse failed",
     "Marvex:ifftn:InvalidSymflag"},
    {"ifftn", "[1 2], [1 2.5], 'symmetric'",
     "ifftn: invalid SIZE argument: SIZE parse failed: ifftn: SIZE values must be integers",
     "Marvex:ifftn:InvalidSize"},
};

// Similar mistakes differ in their text by the path that reads them. A lone true in fft2 gives the
// bare length message, while true as N adds "column-length parse failed". For fftn, -0.5 breaks
// two rules and reports the sign, so that check precedes the integer check. 'sym' is rejected
// because flags must be spelled in full, although case and surrounding blanks are ignored.
TEST(FftForms, Errors) {
    expect_named_failures(kFftErrors);
}

// The readers' own texts travel as the source of the wrapped errors.
TEST(FftForms, SourcesNameTheRule) {
    // EXPECT_FALSE doesn't stop the test, so the return line must cope with an unexpected success
    // or a missing cause. It tests r first, because error() may only be read on a failure, and
    // gives an empty string that then fails the comparison.
    const auto source = [](std::initializer_list<Value> args, std::string_view name) {
        auto r = call(name, args);
        EXPECT_FALSE(r);
        return r || !r.error().cause() ? std::string() : r.error().cause()->display();
    };
    // X is valid numeric data, so in the calls that use it the failure comes from the argument
    // after it.
    const Value x = value_of("[1 2]");
    // The wrapped message says only "length parse failed" for every bad length of fft; the rule
    // that was broken can be told only from the cause.
    EXPECT_EQ(source({x, value_of("-1")}, "fft"), "fft: length must be non-negative");
    EXPECT_EQ(source({x, value_of("2.5")}, "fft"), "fft: length must be an integer");
    // This is the next double above 3, about 4.4e-16 away, and already no integer for a length.
    // The forms table accepts a value about 1.1e-16 below 1, so the margin lies between these two.
    EXPECT_EQ(source({x, value_of("3.0000000000000004")}, "fft"), "fft: length must be an integer");
    // Infinity has its own text instead of falling under the integer rule.
    EXPECT_EQ(source({x, value_of("Inf")}, "fft"), "fft: length must be finite");
    // The same [2 3] is a valid row and column size for fft2; fft has a single length and refuses
    // more than one element.
    EXPECT_EQ(source({x, value_of("[2 3]")}, "fft"), "fft: length must be a scalar");
    // A complex scalar passes as a length only when its imaginary part is negligible: 2+0i is
    // accepted in the forms table, 3+1i is not.
    EXPECT_EQ(source({x, value_of("3+1i")}, "fft"), "fft: length must be real-valued");
    // Logicals are refused as lengths even though they are valid as X, where true transforms to
    // 1+0i.
    EXPECT_EQ(source({x, value_of("true")}, "fft"), "fft: length must be numeric");
    // The expected text is built with fmt_debug, so the test follows the debug format of character
    // arrays instead of fixing it here.
    EXPECT_EQ(source({chars("abc")}, "fft"),
              "fft: unsupported input type " + chars("abc").fmt_debug() + "; expected numeric or complex data");
    // The cause quotes the rejected option, which the outer "symflag parse failed" message leaves
    // out.
    EXPECT_EQ(source({x, str("foo")}, "ifft"), "ifft: unrecognized option 'foo'");
    // A scalar size keeps its reader's error as the cause, unlike the size vector checked below.
    EXPECT_EQ(source({x, value_of("2.5")}, "fft2"), "fft2: length must be an integer");
    // The row length is read first, so -1 fails here although the column length 4 is valid.
    EXPECT_EQ(source({x, value_of("-1"), value_of("4")}, "fft2"), "fft2: length must be non-negative");
    // Texts not wrapped: the size vector's reader error is dropped.
    auto sized = call("fft2", {x, value_of("[2 2.5]")});
    // This must be an ASSERT, since the next line reads the error and a successful result has
    // none.
    ASSERT_FALSE(sized);
    // Nothing is lost to the user: for size vectors the reader's text is part of the message
    // itself, as the [2 2.5] row of the error table shows.
    EXPECT_EQ(sized.error().cause(), nullptr);
    // 1e30 saturates to the largest count, which cannot be allocated.
    EXPECT_EQ(failure_of(call("fft", {x, value_of("1e30")})).message, "fft: internal error: transform failed");
}

// The resolvers work from argument types alone, so these cases check what can be known about a
// result before any value exists.
TEST(FftForms, ResultTypes) {
    using marvex_builtins::Dims;
    // The resolver is called directly with a default context, so no transform runs. Taking element
    // [0] relies on the name being registered.
    const auto resolve = [](std::string_view name, std::vector<Type> args) {
        return marvex_builtins::find_builtins(name)[0]->type_resolver(args, {});
    };
    // Without a length argument the transform keeps the shape. The type is a plain Tensor although
    // the values come out complex.
    EXPECT_EQ(resolve("fft", {Type::Tensor{Dims{3, 1}}}), Type(Type::Tensor{Dims{3, 1}}));
    // A shape known to hold one element resolves to a number, in line with the collapse of
    // one-element results at run time.
    EXPECT_EQ(resolve("fft", {Type::Tensor{Dims{1, 1}}}), Type(Type::Num{}));
    EXPECT_EQ(resolve("fft", {Type::Bool{}}), Type(Type::Num{}));
    // The two-dimensional resolver has a minimum rank of 2, so the single extent 4 is completed to
    // 4-by-1.
    EXPECT_EQ(resolve("fft2", {Type::Tensor{Dims{4}}}), Type(Type::Tensor{Dims{4, 1}}));
    // A length argument can change an extent, and its type doesn't tell the value, so the extent
    // becomes unknown. The parentheses matter: Dims(1) is a list of one unknown extent, while
    // Dims{1} would be a list holding the extent 1.
    EXPECT_EQ(resolve("fft", {Type::Tensor{Dims{4}}, Type::Num{}}), Type(Type::Tensor{Dims(1)}));
    // The same input gives two unknown extents here, again because of the minimum rank of 2.
    EXPECT_EQ(resolve("fft2", {Type::Tensor{Dims{4}}, Type::Num{}}), Type(Type::Tensor{Dims(2)}));
    // When even the rank of the input is unknown, the result is a tensor of unknown shape; the
    // logical element type isn't carried over.
    EXPECT_EQ(resolve("ifftn", {Type::Logical{std::nullopt}}), Type(Type::Tensor{std::nullopt}));
    // Text isn't transformable data, so the resolver falls back to Any and leaves the error to the
    // call.
    EXPECT_EQ(resolve("ifft", {Type::String{}}), Type(Type::Any{}));
    // An empty argument list must be handled without reading args[0]; the call itself reports the
    // missing argument.
    EXPECT_EQ(resolve("fft", {}), Type(Type::Any{}));
}

}  // namespace
}  // namespace marvex_runtime::testing
