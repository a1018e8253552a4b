// struct, fieldnames, isfield, orderfields and rmfield called by name.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/structs/core/struct_test_support.hpp"

namespace marvex_runtime::testing::structs {
namespace {

// Checks struct, fieldnames, isfield, orderfields and rmfield through call, which takes the
// builtin's name, its arguments and, for orderfields, sometimes an output count. Results are
// compared by shape, field order and field value; failures by message, identifier or both. Struct
// arrays appear as cell arrays of structs, so row and cell build them as well as plain cells. Each
// test builds its own values and reuses them over several calls.
TEST(StructBuiltin, BuildsScalarsArraysAndEmptyArrays) {
    EXPECT_TRUE(call("struct", {})->as<StructValue>().fields.empty());
    // Both accepted types are tried, and the 0-by-3 tensor shows that the input's shape is not
    // carried over.
    for (Value empty : {tensor({}, {0, 0}), tensor({}, {0, 3}), Value(make_false_logical_array({0, 0}))}) {
        auto r = call("struct", {empty});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->as<CellArray>().shape, (Shape{0, 0}));
    }
    // Unlike the single empty argument above, an empty cell value keeps its shape: 0-by-0 here and
    // 2-by-0 on the next line.
    EXPECT_EQ(call("struct", {chars("a"), cell({}, {0, 0})})->as<CellArray>().shape, (Shape{0, 0}));
    EXPECT_EQ(call("struct", {chars("a"), cell({}, {2, 0})})->as<CellArray>().shape, (Shape{2, 0}));

    // The 1-by-2 cell sets the array's shape and gives one value to each element, while the plain
    // 5 is repeated in both.
    auto arr = call("struct", {chars("a"), row({num(1), num(2)}), chars("b"), num(5)});
    ASSERT_TRUE(arr);
    ASSERT_EQ(arr->as<CellArray>().shape, (Shape{1, 2}));
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(field_order(element(*arr, k)), (std::vector<std::string>{"a", "b"}));
        // Element 0 must hold 1 and element 1 must hold 2, so the cell's order is kept.
        EXPECT_EQ(*element(*arr, k).as<StructValue>().fields.find("a"), num(k + 1.0));
        EXPECT_EQ(*element(*arr, k).as<StructValue>().fields.find("b"), num(5));
    }
    // A 1-by-1 cell gives a 1-by-1 struct array, not a scalar struct.
    EXPECT_TRUE(call("struct", {chars("a"), row({num(7)})})->is<CellArray>());
    // A repeated name keeps its first position and takes the last value.
    auto rep = call("struct", {chars("a"), num(1), chars("b"), num(2), chars("a"), num(3)});
    EXPECT_EQ(field_order(*rep), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*rep->as<StructValue>().fields.find("a"), num(3));
    // An underscore is accepted as the first character.
    EXPECT_TRUE(call("struct", {str("_a"), num(1)}));
    // A struct array as a value is distributed; wrapped in a 1-by-1 cell it is stored whole.
    Value s12 = *arr;
    // The struct array is itself a 1-by-2 cell array, so it is treated like any other cell value,
    // and element 1 receives its second struct.
    auto spread = call("struct", {chars("a"), s12});
    EXPECT_EQ(*element(*spread, 1).as<StructValue>().fields.find("a"), element(s12, 1));
    auto whole = call("struct", {chars("a"), row({s12})});
    EXPECT_EQ(*element(*whole, 0).as<StructValue>().fields.find("a"), s12);
    // Copies of a struct and of a struct array.
    EXPECT_EQ(*call("struct", {*rep}), *rep);
    // This goes through the cell branch, which builds a new array, so contents and shape must both
    // survive.
    EXPECT_EQ(*call("struct", {s12}), s12);
    // 40,000 pairs, one name twice: the names in their first order, each with its last value.
    std::vector<Value> pairs;
    for (int i = 0; i < 40000; ++i) {
        pairs.push_back(chars("name" + std::to_string(i)));
        pairs.push_back(num(i));
    }
    // Entry 7 was stored as 7 above; this last pair must replace it with -7 and add no new name.
    pairs.push_back(chars("name7"));
    pairs.push_back(num(-7));
    auto wide = call("struct", pairs);
    ASSERT_TRUE(wide);
    const std::vector<std::string> order = field_order(*wide);
    // 40,001 pairs with one repeat leave 40,000 names. The assertion also guards the indexing of
    // order below.
    ASSERT_EQ(order.size(), 40000u);
    // The repeat came last, so name7 would stand here if it had moved to the end.
    EXPECT_EQ(order[39999], "name39999");
    // ASSERT_EQ ends the test at the first wrong value instead of printing thousands.
    for (int i = 0; i < 40000; ++i) ASSERT_EQ(*wide->as<StructValue>().fields.find(order[i]), num(i == 7 ? -7 : i));
}

TEST(StructBuiltin, RefusesBadInput) {
    const Failure mismatch{"struct: cell inputs must have matching sizes", "Marvex:struct:CellSizeMismatch"};
    // A 1-by-1 cell is not stretched to fit a 1-by-2 one.
    expect_failure("scalar next to pair", "struct", {chars("a"), row({num(1), num(2)}), chars("b"), row({num(3)})},
                   mismatch);
    // Both cells hold two values, so this fails only because shapes are compared and not counts.
    expect_failure("row next to column", "struct",
                   {chars("a"), row({num(1), num(2)}), chars("b"), cell({num(3), num(4)}, {2, 1})}, mismatch);
    expect_failure("start char", "struct", {chars("1a"), num(1)},
                   "struct: field names must begin with a letter or underscore (got '1a')",
                   "Marvex:struct:FieldNameStartChar");
    expect_failure("invalid char", "struct", {chars("a-b"), num(1)},
                   "struct: invalid character in field name ('-' in 'a-b')", "Marvex:struct:FieldNameInvalidChar");
    // The message must show the whole character, which takes two bytes in UTF-8, so the name has
    // to be decoded and not scanned by byte.
    expect_failure("non-ascii", "struct", {chars("aé"), num(1)},
                   "struct: invalid character in field name ('é' in 'aé')", "Marvex:struct:FieldNameInvalidChar");
    expect_failure("empty", "struct", {chars(""), num(1)}, "struct: field names must be nonempty",
                   "Marvex:struct:FieldNameEmpty");
    // Two rows of one character each: the row count is refused before any text is read.
    expect_failure("two-row name", "struct", {Value(*make_char_array({U'a', U'b'}, 2, 1)), num(1)},
                   "struct: field names must be 1-by-N character vectors", "Marvex:struct:FieldNameCharVector");
    expect_failure("string array name", "struct", {Value(*make_string_array({"a", "b"}, {1, 2})), num(1)},
                   "struct: field names must be scalar string arrays or character vectors",
                   "Marvex:struct:FieldNameScalar");
    expect_failure("numeric name", "struct", {num(1), num(1)},
                   "struct: field names must be strings or character vectors", "Marvex:struct:FieldNameType");
    // One argument is judged as a template, not as half a pair. The end of the expected text comes
    // from fmt_debug, so the test does not fix that format.
    expect_failure(
        "single char", "struct", {chars("a")},
        "struct: expected name/value pairs, an existing struct or struct array, or [] to create an empty struct "
        "array (got " +
            chars("a").fmt_debug() + ")",
        "Marvex:struct:InvalidSingleInput");
    // The count is checked before the names and values are looked at.
    expect_failure("odd count", "struct", {chars("a"), num(1), chars("b")}, "struct: expected name/value pairs",
                   "Marvex:struct:NameValuePairs");
    // The struct in front is accepted; the number behind it is reported with its one-based
    // position, 2.
    expect_failure("cell with a number", "struct", {row({make_struct({}), num(5)})},
                   "struct: single argument cell input must contain structs (element 2 is not a struct)",
                   "Marvex:struct:StructArrayContents");
    // Only real and logical empties make the empty struct array.
    for (Value v : {Value(make_zeros_complex_tensor({0, 0})), Value(*make_char_array({}, 0, 0))})
        EXPECT_EQ(failure_of(call("struct", {v})).identifier, "Marvex:struct:InvalidSingleInput");
}

TEST(Fieldnames, ListsSortedByBytes) {
    Value s = make_struct({{"b", num(1)}, {"a", num(2)}, {"B", num(3)}});
    // Byte order puts 'B' (0x42) before 'a' (0x61) and 'b' (0x62), whatever order the fields were
    // added in.
    EXPECT_EQ(texts(*call("fieldnames", {s})), (std::vector<std::string>{"B", "a", "b"}));
    auto none = call("fieldnames", {make_struct({})});
    // No fields still gives a column, 0-by-1, and so does the empty struct array on the next line.
    EXPECT_EQ(none->as<CellArray>().shape, (Shape{0, 1}));
    EXPECT_EQ(call("fieldnames", {cell({}, {0, 0})})->as<CellArray>().shape, (Shape{0, 1}));
    // The two structs differ, {a, b} and {b, c}; the answer is the union, with b listed once.
    Value arr = row({make_struct({{"a", num(1)}, {"b", num(1)}}), make_struct({{"b", num(1)}, {"c", num(1)}})});
    EXPECT_EQ(texts(*call("fieldnames", {arr})), (std::vector<std::string>{"a", "b", "c"}));

    // A Listener is an object rather than a struct, and its property names come back in the same
    // sorted form.
    Listener l;
    EXPECT_EQ(texts(*call("fieldnames", {Value(l)})),
              (std::vector<std::string>{"callback", "enabled", "event_name", "id", "target", "valid"}));
    expect_failure("mixed cell", "fieldnames", {row({make_struct({}), num(5)})},
                   "fieldnames: expected struct array contents to be structs", "Marvex:fieldnames:StructArrayContents");
    expect_failure("number", "fieldnames", {num(5)},
                   "fieldnames: expected struct, struct array, or object (got Num(5.0))",
                   "Marvex:fieldnames:InvalidTarget");
    // The wrong argument count is refused with a general message that lacks the builtin's prefix,
    // and nullptr stands in place of an identifier.
    expect_failure("two args", "fieldnames", {s, s}, "expected 1 args, got 2", nullptr);
}

TEST(Isfield, AnswersNamesAndCollections) {
    Value s = make_struct({{"a", num(1)}, {"b", num(2)}});
    // One name gives a plain logical value, not an array.
    EXPECT_EQ(*call("isfield", {s, chars("a")}), Value(true));
    EXPECT_EQ(*call("isfield", {s, str("x")}), Value(false));
    // Each answer lands at the subscripts of its name.
    Value names = cell({chars("a"), chars("x"), chars("b"), chars("y")}, {2, 2});  // row-major: a x; b y
    // The names are stored row by row but the answers column by column. Copying the answers in
    // storage order would give 1 0 1 0 instead of the expected 1 1 0 0.
    auto tf = call("isfield", {s, names});
    ASSERT_TRUE(tf);
    EXPECT_EQ(tf->as<LogicalArray>().shape, (Shape{2, 2}));
    EXPECT_EQ(tf->as<LogicalArray>().data.vec(), (std::vector<uint8_t>{1, 1, 0, 0}));  // column-major a b x y
    // A one-element string array gives a LogicalArray, unlike the scalar string above.
    EXPECT_EQ(call("isfield", {s, Value(*make_string_array({"a"}, {1, 1}))})->as<LogicalArray>().data.vec(),
              (std::vector<uint8_t>{1}));
    // A field counts only if each struct in the array has it: a is missing from the second, b is
    // in both.
    Value arr = row({make_struct({{"a", num(1)}, {"b", num(1)}}), make_struct({{"b", num(1)}})});
    EXPECT_EQ(*call("isfield", {arr, chars("a")}), Value(false));
    EXPECT_EQ(*call("isfield", {arr, chars("b")}), Value(true));
    EXPECT_EQ(*call("isfield", {cell({}, {0, 0}), chars("b")}), Value(false));
    // A first argument that is no struct answers false instead of failing.
    EXPECT_EQ(*call("isfield", {num(5), chars("a")}), Value(false));
    const Failure type{"isfield: field names must be strings, string arrays, or cell arrays of character vectors",
                       "Marvex:isfield:FieldNameType"};
    // The names are still checked when the first argument is no struct, so this is an error and
    // not false.
    expect_failure("number names", "isfield", {num(5), num(7)}, type);
    expect_failure("no-row char", "isfield", {s, Value(*make_char_array({}, 0, 0))}, type);
    expect_failure("cell with number", "isfield", {s, row({chars("a"), num(3)})},
                   "isfield: cell array elements must be character vectors or strings (got Num(3.0))",
                   "Marvex:isfield:CellElementType");
}

TEST(Orderfields, OrdersAndReportsThePermutation) {
    Value s = make_struct({{"b", num(1)}, {"B", num(2)}, {"a", num(3)}, {"A", num(4)}});
    // The trailing 2 asks for two outputs, which come back together in an OutputList.
    auto r = call("orderfields", {s}, 2);
    ASSERT_TRUE(r);
    const auto& out = r->as<OutputList>().values;
    // Letters are ordered first without regard to case, with the capital ahead on a tie.
    // fieldnames, by contrast, sorts by bytes.
    EXPECT_EQ(field_order(out[0]), (std::vector<std::string>{"A", "a", "B", "b"}));
    // Each entry is the one-based old position of the field now in that place: A was fourth, a
    // third, B second and b first.
    EXPECT_EQ(out[1], tensor({4, 3, 2, 1}, {4, 1}));
    EXPECT_EQ(call("orderfields", {s}, 3)->as<OutputList>().values[2], num(0));
    EXPECT_TRUE(call("orderfields", {s})->is<StructValue>());  // no count recorded: S alone

    Value xy = make_struct({{"x", num(1)}, {"y", num(2)}});
    // The order may be given as positions: 2 then 1 puts y first. It goes in as a row and comes
    // back as a column.
    auto perm = call("orderfields", {xy, tensor({2, 1}, {1, 2})}, 2);
    EXPECT_EQ(field_order(perm->as<OutputList>().values[0]), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(perm->as<OutputList>().values[1], tensor({2, 1}, {2, 1}));
    // With a single field the permutation is the scalar 1 and not a 1-by-1 tensor.
    EXPECT_EQ(call("orderfields", {make_struct({{"x", num(1)}})}, 2)->as<OutputList>().values[1], num(1));
    // The trailing blank in "y " is ignored when the name is matched.
    EXPECT_EQ(field_order(*call("orderfields", {xy, row({chars("y "), chars("x")})})), (std::vector<std::string>{"y", "x"}));
    // A character matrix gives one name per row.
    EXPECT_EQ(field_order(*call("orderfields", {xy, Value(*make_char_array({U'y', U'x'}, 2, 1))})),
              (std::vector<std::string>{"y", "x"}));
    // Only the field order of the second struct counts; its zeros must not replace values.
    EXPECT_EQ(field_order(*call("orderfields", {xy, make_struct({{"y", num(0)}, {"x", num(0)}})})),
              (std::vector<std::string>{"y", "x"}));

    // The elements start in different orders, x y and y x; one order is applied to both.
    Value arr = row({xy, make_struct({{"y", num(3)}, {"x", num(4)}})});
    auto sorted = call("orderfields", {arr, row({chars("y"), chars("x")})});
    EXPECT_EQ(field_order(element(*sorted, 1)), (std::vector<std::string>{"y", "x"}));
    Value empty = cell({}, {0, 0});
    // An empty struct array has no fields to permute, so the second output is 0-by-1.
    EXPECT_EQ(call("orderfields", {empty}, 2)->as<OutputList>().values[1], tensor({}, {0, 1}));

    // These identifiers begin with "orderfields:" and have no "Marvex:" in front, unlike those of
    // the other builtins here.
    auto id = [](std::string e) { return "orderfields:" + e; };
    auto f = [&](BuiltinArgs args) { return failure_of(call("orderfields", std::move(args))).identifier; };
    EXPECT_EQ(f({xy, tensor({1, 1}, {1, 2})}), id("DuplicateIndex"));
    // Positions are one-based, so 0 is out of range.
    EXPECT_EQ(f({xy, tensor({0, 1}, {1, 2})}), id("IndexOutOfRange"));
    EXPECT_EQ(f({xy, tensor({1.5, 1}, {1, 2})}), id("IndexNotInteger"));
    EXPECT_EQ(f({xy, tensor({1, 2, 3}, {1, 3})}), id("InvalidPermutation"));
    // A list must name each field, so one name for two fields fails on length. The next line has
    // the right length but an unknown name.
    EXPECT_EQ(f({xy, row({chars("x")})}), id("FieldMismatch"));
    EXPECT_EQ(f({xy, row({chars("x"), chars("c")})}), id("UnknownField"));
    EXPECT_EQ(f({xy, row({chars("x"), chars("x")})}), id("DuplicateField"));
    EXPECT_EQ(f({xy, row({str(""), chars("x")})}), id("EmptyFieldName"));
    EXPECT_EQ(f({xy, row({chars("x"), num(5)})}), id("InvalidFieldNameList"));
    // A single name has to be wrapped in a cell; a bare string is refused as an order.
    EXPECT_EQ(f({xy, str("x")}), id("InvalidOrderArgument"));
    EXPECT_EQ(f({xy, num(1)}), id("InvalidOrderArgument"));
    // Every element is checked against the order of the first.
    EXPECT_EQ(f({row({xy, make_struct({{"x", num(1)}, {"z", num(2)}})})}), id("UnknownField"));
    // The requested order fits the first struct, so the failure has to come from the second, which
    // has no y.
    EXPECT_EQ(f({row({xy, make_struct({{"x", num(1)}, {"z", num(2)}})}), row({chars("y"), chars("x")})}),
              id("UnknownField"));
    // With an empty struct array, a name list and a struct as the order fail under different
    // identifiers.
    EXPECT_EQ(f({empty, row({chars("a")})}), id("NoFields"));
    EXPECT_EQ(f({empty, xy}), id("EmptyStructArray"));
    EXPECT_EQ(f({xy, xy, xy}), id("TooManyInputs"));
    EXPECT_EQ(failure_of(call("orderfields", {num(5)})),
              (Failure{"orderfields: first argument must be a struct or struct array (got Num(5.0))", id("InvalidInput")}));
    EXPECT_EQ(failure_of(call("orderfields", {xy, row({chars("x"), num(5)})})).message,
              "orderfields: cell array elements must be a string or character vector (cell array element 2)");
}

TEST(Rmfield, RemovesNamedFields) {
    Value s = make_struct({{"a", num(1)}, {"b", num(2)}, {"c", num(3)}});
    EXPECT_EQ(field_order(*call("rmfield", {s, chars("b")})), (std::vector<std::string>{"a", "c"}));
    // Naming a field twice is no error, although it is already gone after the first removal.
    EXPECT_EQ(field_order(*call("rmfield", {s, chars("b"), str("b")})), (std::vector<std::string>{"a", "c"}));
    // One call may mix character vectors, strings and cells of names.
    EXPECT_TRUE(call("rmfield", {s, chars("a"), row({chars("b")}), str("c")})->as<StructValue>().fields.empty());
    // With no names to remove, the first argument comes back as it was, even a number.
    EXPECT_EQ(*call("rmfield", {num(4), cell({}, {0, 0})}), num(4));
    Value arr = row({s, s});
    auto removed = call("rmfield", {arr, chars("a")});
    EXPECT_EQ(field_order(element(*removed, 1)), (std::vector<std::string>{"b", "c"}));
    // An empty struct array has no element that could lack the field, so this succeeds and keeps
    // its shape.
    EXPECT_EQ(call("rmfield", {cell({}, {0, 0}), chars("a")})->as<CellArray>().shape, (Shape{0, 0}));
    EXPECT_EQ(field_order(s), (std::vector<std::string>{"a", "b", "c"}));  // the argument is untouched

    const std::string type = "rmfield: field names must be string scalars, character vectors, or single-element string arrays";
    const std::string empty = "rmfield: field names must be nonempty character vectors or strings";
    expect_failure("case differs", "rmfield", {s, chars("A")}, "Reference to non-existent field 'A'.",
                   "Marvex:rmfield:MissingField");
    // A missing name list has its own identifier, whereas the call with no arguments below fails
    // on the general count check without one.
    expect_failure("no names", "rmfield", {s}, "rmfield: not enough input arguments", "Marvex:rmfield:NotEnoughInputs");
    expect_failure("no args", "rmfield", {}, "expected at least 1 args, got 0", nullptr);
    // A 1-by-0 character array is an empty name, but the 0-by-0 one below is the wrong type.
    expect_failure("1-by-0 char", "rmfield", {s, chars("")}, empty, "Marvex:rmfield:FieldNameEmpty");
    expect_failure("0-by-0 char", "rmfield", {s, Value(*make_char_array({}, 0, 0))}, type,
                   "Marvex:rmfield:FieldNameType");
    expect_failure("cell element", "rmfield", {s, row({chars("a"), str("")})}, empty + " (cell element 2)",
                   "Marvex:rmfield:FieldNameEmpty");
    expect_failure("number", "rmfield", {s, num(3)}, type + " (got Num(3.0))", "Marvex:rmfield:FieldNameType");
    // Both arguments are bad; the name is reported, so names are checked before the target.
    expect_failure("number first", "rmfield", {num(1), num(3)}, type + " (got Num(3.0))",
                   "Marvex:rmfield:FieldNameType");
    // The first struct has the field, but one element without it fails the call.
    expect_failure("element lacks", "rmfield", {row({s, make_struct({{"b", num(1)}})}), chars("a")},
                   "Reference to non-existent field 'a'.", "Marvex:rmfield:MissingField");
    EXPECT_EQ(failure_of(call("rmfield", {row({s, num(1)}), chars("a")})).identifier, "Marvex:rmfield:InvalidTarget");
}

}  // namespace
}  // namespace marvex_runtime::testing::structs
