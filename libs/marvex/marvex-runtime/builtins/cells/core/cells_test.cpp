// cell, cellstr, cell2mat and mat2cell called by name, with their type resolvers.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/cells/core/cells_test_support.hpp"
#include "marvex/marvex-runtime/builtins/cells/type_resolvers/type_resolvers.hpp"

namespace marvex_runtime::testing::cells {
namespace {

// Calls each builtin with small inputs and compares the result, or the exact message and
// identifier of a refusal. Cells list their elements row by row, while tensors and string arrays
// list theirs column by column, so input and expected literals for the same grid often differ in
// order. shape_of serves the tests that care about a cell's extents alone; it reports a failed
// call and returns an empty shape instead of reading a missing result. The last test checks the
// type resolvers directly, without running a builtin.
Shape shape_of(const BuiltinResult& r) {
    EXPECT_TRUE(r) << failure_of(r);
    return r ? r->as<CellArray>().shape : Shape{};
}

TEST(CellBuiltin, SizesAndFillValues) {
    EXPECT_EQ(shape_of(call("cell", {})), (Shape{0, 0}));
    EXPECT_EQ(shape_of(call("cell", {num(0)})), (Shape{0, 0}));
    // One scalar gives a square cell, while several scalars, or one vector, give an extent for
    // each dimension.
    EXPECT_EQ(shape_of(call("cell", {num(3)})), (Shape{3, 3}));
    EXPECT_EQ(shape_of(call("cell", {num(0), num(4)})), (Shape{0, 4}));
    EXPECT_EQ(shape_of(call("cell", {num(2), num(3), num(4)})), (Shape{2, 3, 4}));
    EXPECT_EQ(shape_of(call("cell", {tensor({2, 3}, {1, 2})})), (Shape{2, 3}));
    // A one-element size vector is square, as the scalar is.
    EXPECT_EQ(shape_of(call("cell", {tensor({3}, {1, 1})})), (Shape{3, 3}));
    EXPECT_EQ(shape_of(call("cell", {tensor({}, {0, 0})})), (Shape{0, 0}));
    // 1 + 2^-52 is the next double after 1 and still counts as the integer 1. Twice that distance
    // is refused, as the "near fraction" case in the next test shows.
    EXPECT_EQ(shape_of(call("cell", {num(1 + 0x1p-52)})), (Shape{1, 1}));
    EXPECT_EQ(shape_of(call("cell", {Value(true)})), (Shape{1, 1}));
    auto c = call("cell", {num(2), num(1)});
    // Without a prototype the elements are filled with the empty matrix.
    EXPECT_EQ(element(*c, 1), empty_matrix_value());

    auto like_chars = call("cell", {num(2), chars("LIKE"), chars("abc")});
    EXPECT_EQ(shape_of(like_chars), (Shape{2, 2}));
    // The prototype decides the kind of the fill, not its content: 'abc' gives 0-by-0 char arrays.
    // Element 3 is the last of the 2-by-2 cell, so the fill reaches the end.
    EXPECT_EQ(element(*like_chars, 3), char_matrix(U"", 0, 0));
    const auto like_string = call("cell", {num(1), chars("like"), str("x")});
    EXPECT_EQ(element(*like_string, 0), str(""));
    const auto like_logical = call("cell", {num(1), chars("like"), Value(true)});
    EXPECT_EQ(element(*like_logical, 0), logical({}, {0, 0}));
    const auto like_cell = call("cell", {num(1), chars("like"), row({})});
    EXPECT_EQ(element(*like_cell, 0).as<CellArray>().shape, (Shape{0, 0}));
    // With no size given, the prototype's own shape becomes the size of the cell.
    EXPECT_EQ(shape_of(call("cell", {chars("like"), tensor({0, 0, 0, 0, 0, 0}, {2, 3})})), (Shape{2, 3}));
    const auto like_number = call("cell", {chars("like"), num(5)});
    EXPECT_EQ(element(*like_number, 0), empty_matrix_value());
}

TEST(CellBuiltin, Refusals) {
    const std::string input = "Marvex:cell:InvalidInput", size = "Marvex:cell:InvalidSize";
    expect_failure("no prototype", "cell", {chars("like")}, "cell: expected prototype after 'like'", input);
    expect_failure("two likes", "cell", {num(2), chars("like"), num(1), chars("like"), num(2)},
                   "cell: multiple 'like' specifications are not supported", input);
    expect_failure("option", "cell", {num(2), chars("Foo")}, "cell: unrecognised option 'foo'", input);
    // Both arguments are bad, and the option is the one reported: options are checked before
    // sizes.
    expect_failure("option before size", "cell", {num(-1), chars("foo")}, "cell: unrecognised option 'foo'", input);
    expect_failure("struct prototype", "cell", {chars("like"), Value(make_struct_value())},
                   "cell: unsupported prototype " + Value(make_struct_value()).fmt_debug(), input);
    expect_failure("cell size", "cell", {row({num(1)})},
                   "cell: size arguments must be numeric scalars or vectors, got " + row({num(1)}).fmt_debug(), input);
    expect_failure("matrix size", "cell", {tensor({1, 2, 3, 4}, {2, 2})}, "cell: size vector must be 1-D", size);
    // A vector is accepted as the sole size argument; next to another size, each one must be a
    // scalar.
    expect_failure("vector among dims", "cell", {tensor({2, 3}, {1, 2}), num(4)}, "cell: size inputs must be scalar",
                   size);
    expect_failure("fraction", "cell", {num(2.5)}, "cell: size inputs must be integers", size);
    expect_failure("near fraction", "cell", {num(1 + 0x1p-51)}, "cell: size inputs must be integers", size);
    expect_failure("negative", "cell", {num(-1)}, "cell: size inputs must be non-negative integers", size);
    expect_failure("negative int", "cell", {Value(IntValue::i8(-1))}, "cell: size inputs must be non-negative integers",
                   size);
    expect_failure("nan", "cell", {num(NAN)}, "cell: size inputs must be finite", size);
    expect_failure("inf", "cell", {num(INFINITY)}, "cell: size inputs must be finite", size);
    // Above 2^53 doubles are two apart, so 2^53 + 2 is the first one past the limit.
    expect_failure("huge", "cell", {num(0x1p53 + 2)}, "cell: size inputs larger than 2^53 are not supported", size);
    // A single size is squared: 1e10 asks for 1e20 elements, more than a 64-bit count can hold.
    expect_failure("overflow", "cell", {num(1e10)}, "cell: requested size exceeds platform limits", size);
    // 1e5 squared is 1e10 elements, which a 64-bit count can hold, so this size gets past the
    // overflow check and is refused for memory.
    expect_failure("too many", "cell", {num(1e5)}, "cell: requested size exceeds available memory", size);
}

TEST(CellstrBuiltin, ConvertsTextContainers) {
    auto rows = call("cellstr", {char_matrix(U"ab cde", 2, 3)});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->as<CellArray>().shape, (Shape{2, 1}));
    // The matrix holds the rows "ab " and "cde"; the blank that pads the first row is dropped.
    EXPECT_EQ(element(*rows, 0), chars("ab"));
    const auto blanks = call("cellstr", {chars("   ")});
    // A row of blanks becomes 1-by-0 text, not 0-by-0.
    EXPECT_EQ(element(*blanks, 0), char_matrix(U"", 1, 0));
    const auto tab = call("cellstr", {chars("a\t")});
    // Trailing spaces are stripped from char rows, but a tab is kept.
    EXPECT_EQ(element(*tab, 0), chars("a\t"));
    const auto trailing_blanks = call("cellstr", {str("ab  ")});
    // A string has no padding to remove, so its trailing blanks stay; the same holds for char rows
    // that already sit in a cell, checked further down.
    EXPECT_EQ(element(*trailing_blanks, 0), chars("ab  "));
    // Strings keep their positions: column-major strings, row-major cell.
    auto grid = call("cellstr", {strings({"a", "b", "c", "d", "e", "f"}, {2, 3})});
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->as<CellArray>().shape, (Shape{2, 3}));
    EXPECT_EQ(element(*grid, 1), chars("c"));  // row 1, column 2
    EXPECT_EQ(element(*grid, 3), chars("b"));  // row 2, column 1
    auto mixed = call("cellstr", {row({chars("ab  "), str("b"), char_matrix(U"", 0, 0)})});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(element(*mixed, 0), chars("ab  "));
    EXPECT_EQ(element(*mixed, 1), chars("b"));
    EXPECT_EQ(shape_of(call("cellstr", {cell({}, {0, 3})})), (Shape{0, 3}));

    const Failure contents{"cellstr: cell array elements must be character vectors or string scalars",
                           "Marvex:cellstr:InvalidContents"};
    const Failure input{"cellstr: input must be a character array, string array, or cell array of character vectors",
                        "Marvex:cellstr:InvalidInput"};
    // Bad elements inside a cell give InvalidContents, while an argument of the wrong kind gives
    // InvalidInput, so the two failures are kept apart.
    expect_failure("number", "cellstr", {row({num(1)})}, contents);
    expect_failure("nested", "cellstr", {row({row({chars("a")})})}, contents);
    expect_failure("two rows", "cellstr", {row({char_matrix(U"ab", 2, 1)})}, contents);
    expect_failure("string pair", "cellstr", {row({strings({"a", "b"}, {1, 2})})}, contents);
    // Text without characters is accepted as 0-by-0, as in the mixed cell above, but not as
    // 0-by-3.
    expect_failure("0 by 3", "cellstr", {row({char_matrix(U"", 0, 3)})}, contents);
    // A handle gets a message that prints the element, unlike the other refused contents, though
    // the identifier is the same.
    expect_failure("handle", "cellstr", {row({Value(FunctionHandle{"sin"})})},
                   "cellstr: unsupported cell element FunctionHandle(\"sin\")", "Marvex:cellstr:InvalidContents");
    expect_failure("scalar", "cellstr", {num(5)}, input);
    expect_failure("bool", "cellstr", {Value(true)}, input);
    expect_failure("none", "cellstr", {}, "expected 1 args, got 0", nullptr);
    expect_failure("two", "cellstr", {chars("a"), chars("b")}, "expected 1 args, got 2", nullptr);
}

TEST(Cell2matBuiltin, AssemblesBlocks) {
    EXPECT_EQ(*call("cell2mat", {cell({}, {0, 0})}), tensor({}, {0, 0}));
    // A cell without elements gives a 0-by-0 double whatever its own shape. In the next case there
    // are elements, and the 0-by-3 blocks keep their width.
    EXPECT_EQ(*call("cell2mat", {cell({}, {0, 3})}), tensor({}, {0, 0}));
    EXPECT_EQ(*call("cell2mat", {cell({tensor({}, {0, 3}), tensor({}, {0, 3})}, {2, 1})}), tensor({}, {0, 3}));
    EXPECT_EQ(*call("cell2mat", {cell({num(1), num(2), num(3), num(4)}, {2, 2})}), tensor({1, 3, 2, 4}, {2, 2}));
    // Integers and doubles count as one numeric kind, and the joined result is double.
    EXPECT_EQ(*call("cell2mat", {row({Value(IntValue::i32(5)), num(2)})}), tensor({5, 2}, {1, 2}));
    // The blocks [1 2], 3, [4 5] and 6 form [1 2 3; 4 5 6], which reads 1, 4, 2, 5, 3, 6 down the
    // columns.
    EXPECT_EQ(*call("cell2mat", {cell({tensor({1, 2}, {1, 2}), num(3), tensor({4, 5}, {1, 2}), num(6)}, {2, 2})}),
              tensor({1, 4, 2, 5, 3, 6}, {2, 3}));
    EXPECT_EQ(*call("cell2mat", {row({chars("ab"), chars("c")})}), chars("abc"));
    EXPECT_EQ(*call("cell2mat", {cell({chars("ab"), chars("cd")}, {2, 1})}), char_matrix(U"abcd", 2, 2));
    EXPECT_EQ(*call("cell2mat", {row({Value(true), Value(false)})}), logical({1, 0}, {1, 2}));
    EXPECT_EQ(*call("cell2mat", {row({Value::complex(1, 2), Value::complex(0, 3)})}),
              Value(*marvex_builtins::make_complex_tensor({{1, 2}, {0, 3}}, {1, 2})));
    // Higher dimensions: a 1-by-1-by-2 cell of 2-by-2 blocks, a 1-by-2 cell of 2-by-2-by-3 blocks.
    std::vector<double> ones(4, 1), twos(4, 2);
    auto stacked = call("cell2mat", {cell({tensor(ones, {2, 2}), tensor(twos, {2, 2})}, {1, 1, 2})});
    ASSERT_TRUE(stacked) << failure_of(stacked);
    EXPECT_EQ(stacked->as<Tensor>().shape, (Shape{2, 2, 2}));
    // Each page holds 2 * 2 = 4 values, so position 4 is the first value of the second block.
    EXPECT_EQ(stacked->as<Tensor>().data[4], 2);
    std::vector<double> a(12), b(12);
    // The two blocks have no value in common, so a misplaced element shows which block it came
    // from.
    for (int k = 0; k < 12; ++k) a[k] = k, b[k] = 100 + k;
    auto wide = call("cell2mat", {row({tensor(a, {2, 2, 3}), tensor(b, {2, 2, 3})})});
    ASSERT_TRUE(wide) << failure_of(wide);
    EXPECT_EQ(wide->as<Tensor>().shape, (Shape{2, 4, 3}));
    // A page of the result has 2 * 4 = 8 values, and column 3 starts 4 into it. In b, page 2
    // starts at 2 * 2 = 4, which holds 104.
    EXPECT_EQ(wide->as<Tensor>().data[8 + 4], 104);  // page 2, column 3 is b's page 2, column 1
    // A zero extent takes no part; later blocks decide.
    EXPECT_EQ(*call("cell2mat", {row({tensor({}, {0, 0}), tensor({1, 3, 2, 4}, {2, 2})})}), tensor({1, 3, 2, 4}, {2, 2}));
    // The 0-by-3 block sets no height but still adds its width: 2 rows and 3 + 2 = 5 columns.
    EXPECT_EQ(call("cell2mat", {row({tensor({}, {0, 3}), tensor({1, 1, 1, 1}, {2, 2})})})->as<Tensor>().shape, (Shape{2, 5}));

    const std::string contents = "Marvex:cell2mat:InvalidContents";
    const Failure blocks{"cell2mat: all cells in the same row and column must agree on block sizes", contents};
    const Failure kinds{"cell2mat: all cell contents must share the same fundamental type", contents};
    expect_failure("rows differ", "cell2mat", {row({tensor({1, 2}, {1, 2}), tensor({3, 4}, {2, 1})})}, blocks);
    expect_failure("char rows differ", "cell2mat", {cell({chars("ab"), chars("c")}, {2, 1})}, blocks);
    // The same two blocks in the other order are accepted above. Once a block has set a height of
    // 2, a later height of 0 is a mismatch.
    expect_failure("zero after extent", "cell2mat", {row({tensor({1, 3, 2, 4}, {2, 2}), tensor({}, {0, 0})})}, blocks);
    // Kinds are not widened here: unlike cellfun's uniform output, logical with double, or complex
    // with real, is an error.
    expect_failure("bool and number", "cell2mat", {row({Value(true), num(1)})}, kinds);
    expect_failure("complex and real", "cell2mat", {row({Value::complex(1, 2), num(3)})}, kinds);
    // An empty block still has a kind, so an empty double cannot be joined with text.
    expect_failure("empty double and char", "cell2mat", {row({tensor({}, {0, 0}), chars("a")})}, kinds);
    // The blocks agree in rows and columns and differ in pages, 3 against 4, which has its own
    // message.
    expect_failure("trailing", "cell2mat",
                   {row({tensor(std::vector<double>(12), {2, 2, 3}), tensor(std::vector<double>(16), {2, 2, 4})})},
                   "cell2mat: higher-dimensional extents must match across all cells", contents);
    expect_failure("char pages", "cell2mat", {cell({chars("a"), chars("b")}, {1, 1, 2})},
                   "cell2mat: character cell contents must form a 2-D character array", contents);
    expect_failure("string", "cell2mat", {row({str("a")})},
                   "cell2mat: string inputs are not supported; convert to char arrays first", contents);
    expect_failure("nested", "cell2mat", {row({row({num(1)})})}, "cell2mat: nested cell arrays are not supported",
                   contents);
    expect_failure("struct", "cell2mat", {row({Value(make_struct_value())})},
                   "cell2mat: unsupported cell element type: " + Value(make_struct_value()).fmt_debug(), contents);
    expect_failure("not a cell", "cell2mat", {num(1)}, "cell2mat: expected a cell array input, got Num(1.0)",
                   "Marvex:cell2mat:InvalidInput");
    expect_failure("two args", "cell2mat", {row({}), num(1)}, "expected 1 args, got 2", nullptr);
}

TEST(Mat2cellBuiltin, SplitsIntoBlocks) {
    const Value a = tensor({1, 4, 2, 5, 3, 6}, {2, 3});  // [1 2 3; 4 5 6]
    // The rows split as 1 + 1 and the columns as 2 + 1, giving a 2-by-2 cell whose blocks are
    // listed row by row.
    auto c = call("mat2cell", {a, tensor({1, 1}, {1, 2}), tensor({2, 1}, {1, 2})});
    ASSERT_TRUE(c) << failure_of(c);
    EXPECT_EQ(c->as<CellArray>().shape, (Shape{2, 2}));
    EXPECT_EQ(element(*c, 0), tensor({1, 2}, {1, 2}));
    EXPECT_EQ(element(*c, 1), num(3));
    EXPECT_EQ(element(*c, 2), tensor({4, 5}, {1, 2}));
    EXPECT_EQ(element(*c, 3), num(6));
    // A dimension without a size vector stays whole, so each block keeps all three columns.
    auto rows = call("mat2cell", {a, tensor({1, 1}, {1, 2})});
    EXPECT_EQ(shape_of(rows), (Shape{2, 1}));
    EXPECT_EQ(element(*rows, 1), tensor({4, 5, 6}, {1, 3}));
    const auto whole = call("mat2cell", {a, num(2)});
    EXPECT_EQ(element(*whole, 0), a);
    auto padded = call("mat2cell", {a, tensor({1, 1}, {1, 2}), tensor({2, 1}, {1, 2}), num(1)});
    // A size vector for a third dimension of extent 1 is allowed, and the trailing 1 then shows in
    // the shape of the cell and of each block.
    EXPECT_EQ(shape_of(padded), (Shape{2, 2, 1}));
    EXPECT_EQ(element(*padded, 0).as<Tensor>().shape, (Shape{1, 2, 1}));
    auto zero_block = call("mat2cell", {a, tensor({2, 0}, {1, 2}), num(3)});
    // A size of 0 is a valid part and yields an empty block that keeps its three columns.
    EXPECT_EQ(element(*zero_block, 1), tensor({}, {0, 3}));
    // An empty size vector sums to 0, so it fits a dimension of extent 0 and produces no blocks
    // along it. The "empty vector" case below fails because the extent there is 2.
    EXPECT_EQ(shape_of(call("mat2cell", {tensor({}, {0, 3}), tensor({}, {0, 0}), num(3)})), (Shape{0, 1}));
    EXPECT_EQ(shape_of(call("mat2cell", {tensor({}, {0, 3}), tensor({}, {0, 0}), tensor({1, 2}, {1, 2})})), (Shape{0, 2}));
    EXPECT_EQ(shape_of(call("mat2cell", {a, logical({1, 1}, {1, 2})})), (Shape{2, 1}));

    auto text = call("mat2cell", {chars("abcd"), num(1), tensor({3, 1}, {1, 2})});
    EXPECT_EQ(element(*text, 0), chars("abc"));
    EXPECT_EQ(element(*text, 1), chars("d"));
    auto bits = call("mat2cell", {logical({1, 0}, {1, 2}), num(1), tensor({1, 1}, {1, 2})});
    // A block of one logical element comes back as a logical scalar, not as a 1-by-1 array.
    EXPECT_EQ(element(*bits, 0), Value(true));
    const auto logical_scalar = call("mat2cell", {Value(true), num(1)});
    // A logical scalar as input is returned as the number 1, unlike the logical array just above.
    EXPECT_EQ(element(*logical_scalar, 0), num(1));
    const auto complex_scalar = call("mat2cell", {Value::complex(1, 2), num(1)});
    EXPECT_EQ(element(*complex_scalar, 0), Value::complex(1, 2));
    auto s = call("mat2cell", {strings({"a", "b", "c"}, {1, 3}), num(1), tensor({2, 1}, {1, 2})});
    EXPECT_EQ(element(*s, 0), strings({"a", "b"}, {1, 2}));
    // A block with one string is a string scalar, while a larger one stays a string array.
    EXPECT_EQ(element(*s, 1), str("c"));

    const std::string partition = "Marvex:mat2cell:InvalidPartition";
    expect_failure("none", "mat2cell", {}, "expected at least 1 args, got 0", nullptr);
    expect_failure("no vector", "mat2cell", {a}, "mat2cell: expected at least one size vector",
                   "Marvex:mat2cell:InvalidInput");
    expect_failure("sum", "mat2cell", {a, tensor({1, 2}, {1, 2})},
                   "mat2cell: partition sizes for dimension 1 must sum to 2 (got 3)", partition);
    // A matrix has extent 1 in its third dimension, so the sizes given for it must sum to 1.
    expect_failure("padded sum", "mat2cell", {a, tensor({1, 1}, {1, 2}), tensor({2, 1}, {1, 2}), num(2)},
                   "mat2cell: partition sizes for dimension 3 must sum to 1 (got 2)", partition);
    expect_failure("fraction", "mat2cell", {a, tensor({1, 1}, {1, 2}), tensor({1.5, 1.5}, {1, 2})},
                   "mat2cell: size entries must be integers (dimension 2, index 1)", partition);
    // -1 + 3 equals the 2 rows, so the sum alone would pass; each entry is checked by itself, and
    // the message gives its one-based index.
    expect_failure("negative", "mat2cell", {a, tensor({-1, 3}, {1, 2})},
                   "mat2cell: size entries must be non-negative (dimension 1, index 1)", partition);
    expect_failure("nan", "mat2cell", {a, tensor({NAN, 2}, {1, 2})},
                   "mat2cell: size entries must be finite (dimension 1, index 1)", partition);
    expect_failure("empty vector", "mat2cell", {a, tensor({}, {0, 0}), num(3)},
                   "mat2cell: partition sizes for dimension 1 must sum to 2", partition);
    expect_failure("matrix", "mat2cell", {a, tensor({1, 1, 0, 0}, {2, 2})},
                   "mat2cell: size arguments must be numeric for dimension 1", partition);
    expect_failure("text", "mat2cell", {a, chars("a")}, "mat2cell: size arguments must be numeric for dimension 1",
                   partition);
    // 1 + 0 matches the third extent of 1, but text may not be split beyond its columns even when
    // the sizes add up.
    expect_failure("char pages", "mat2cell", {chars("ab"), num(1), num(2), tensor({1, 0}, {1, 2})},
                   "mat2cell: character arrays cannot be partitioned along higher dimensions", partition);
    expect_failure("cell", "mat2cell", {row({}), num(0)},
                   "mat2cell: unsupported input type " + row({}).fmt_debug() +
                       "; expected numeric, logical, string, or char arrays",
                   "Marvex:mat2cell:InvalidInput");
}

TEST(CellTypeResolvers, UnionsAndResultTypes) {
    using namespace builtins::cells::type_resolvers;
    const marvex_builtins::ResolverContext ctx{};
    std::vector<Type> list;
    push_distinct_type(list, Type::Num{});
    push_distinct_type(list, Type::Union{{Type::Num{}, Type::Bool{}, Type::Union{{Type::String{}}}}});
    // Unions are flattened at any depth, repeats are dropped, and the types stay in the order they
    // were first seen.
    EXPECT_EQ(list, (std::vector<Type>{Type::Num{}, Type::Bool{}, Type::String{}}));
    // A list with one type gives that type itself; an empty list gives a union without members.
    EXPECT_EQ(union_or_single({Type::Num{}}), Type(Type::Num{}));
    EXPECT_EQ(union_or_single({}), Type(Type::Union{}));

    const Type cell_of_num = Type::cell_of(Type::Num{});
    // The resolver receives a span over a single named Type, so that variable has to live until
    // the call ends.
    EXPECT_EQ(cell2mat_type_resolver(std::span(&cell_of_num, 1), ctx), Type(Type::Tensor{}));
    const Type mixed = Type::cell_of(Type::Union{{Type::Int{}, Type::Bool{}}});
    // Integers join into a tensor and logicals into a logical array, so a cell that may hold
    // either resolves to the union of both.
    EXPECT_EQ(cell2mat_type_resolver(std::span(&mixed, 1), ctx), Type(Type::Union{{Type::Tensor{}, Type::Logical{}}}));
    const Type any_member = Type::cell_of(Type::Union{{Type::Num{}, Type::Struct{}}});
    // One member that cannot be joined, here the struct, makes the whole answer unknown, even
    // though numbers are possible too.
    EXPECT_EQ(cell2mat_type_resolver(std::span(&any_member, 1), ctx), Type(Type::Any{}));
    EXPECT_EQ(cell2mat_type_resolver({}, ctx), Type(Type::Any{}));

    const Type logical_arg = Type::Logical{};
    // The blocks of a logical array may be scalars or arrays, which agrees with the one-element
    // block seen in the mat2cell test.
    EXPECT_EQ(mat2cell_type_resolver(std::span(&logical_arg, 1), ctx),
              Type::cell_of(Type::Union{{Type::Bool{}, Type::Logical{}}}));
    const Type text_cell = Type::cell_of(Type::String{});
    EXPECT_EQ(mat2cell_type_resolver(std::span(&text_cell, 1), ctx),
              Type::cell_of(Type::Union{{Type::String{}, Type::cell_of(Type::String{})}}));
    const Type other = Type::Struct{};
    // A type without a rule still resolves to a cell, with nothing said about its elements.
    EXPECT_EQ(mat2cell_type_resolver(std::span(&other, 1), ctx), Type(Type::Cell{}));
}

}  // namespace
}  // namespace marvex_runtime::testing::cells
