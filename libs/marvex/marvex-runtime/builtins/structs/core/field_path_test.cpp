// getfield and setfield called by name: paths, selectors, the position rule, struct arrays,
// listeners and exceptions, objects and handles of classes registered here.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/struct_test_support.hpp"

namespace marvex_runtime::testing::structs {
namespace {

// A failed call is recorded without stopping the test, and a default Value is returned so that the
// comparisons after it can still run.
Value get(std::initializer_list<Value> args) {
    auto r = call("getfield", args);
    EXPECT_TRUE(r) << failure_of(r);
    return r ? *r : Value();
}
// Same contract as get: the failure is reported here, with its message, and the caller goes on
// with a default Value.
Value set(std::initializer_list<Value> args) {
    auto r = call("setfield", args);
    EXPECT_TRUE(r) << failure_of(r);
    return r ? *r : Value();
}

// The prefix is applied once per call, so expectations for doubly wrapped errors nest two calls.
std::string internal(std::string detail) { return "setfield: internal error: " + detail; }
const char* const kInternalId = "Marvex:setfield:InternalError";

TEST(Getfield, ReadsNestedPathsAndSelectors) {
    Value inner = make_struct({{"c", num(7)}});
    // The tensor's data is in column-major order: the columns of m are (1, 2), (3, 4) and (5, 6).
    Value s = make_struct({{"a", num(5)}, {"b", make_struct({{"x", inner}})}, {"m", tensor({1, 2, 3, 4, 5, 6}, {2, 3})}});
    EXPECT_EQ(get({s, chars("a")}), num(5));
    EXPECT_EQ(get({s, str("b"), chars("x"), chars("c")}), num(7));
    // An index vector gives a result of its own shape, not of the shape of m: 1-by-3 here, and a
    // 2-by-1 column in the next check.
    EXPECT_EQ(get({s, chars("m"), row({tensor({1, 4, 6}, {1, 3})})}), tensor({1, 4, 6}, {1, 3}));
    EXPECT_EQ(get({s, chars("m"), row({tensor({1, 2}, {2, 1})})}), tensor({1, 2}, {2, 1}));
    EXPECT_EQ(get({s, chars("m"), row({str("end")})}), num(6));
    // With two positions `end` stands for the last row, so (end, 1) is (2, 1), the second element
    // in column-major order.
    EXPECT_EQ(get({s, chars("m"), row({str("end"), num(1)})}), num(2));
    // A plain number accepts position 1 as if it were an array of one element.
    EXPECT_EQ(get({s, chars("a"), row({num(1)})}), num(5));
    EXPECT_EQ(get({make_struct({{"t", chars("abc")}}), chars("t"), row({num(2)})}), chars("b"));
    // The rows are "ab" and "cd", given row by row. Position 2 counts down the first column and
    // gives "c", while (1, 2) gives "b", so a read that used the storage order would fail here.
    Value ab_cd = Value(*make_char_array({U'a', U'b', U'c', U'd'}, 2, 2));
    EXPECT_EQ(get({make_struct({{"t", ab_cd}}), chars("t"), row({num(2)})}), chars("c"));
    EXPECT_EQ(get({make_struct({{"t", ab_cd}}), chars("t"), row({num(1), num(2)})}), chars("b"));
    Value logical = Value(*make_logical_array({1, 0, 1}, {1, 3}));
    EXPECT_EQ(get({make_struct({{"l", logical}}), chars("l"), row({num(2)})}), Value(false));
    // Indexing a cell gives the content of the element, not a cell around it.
    EXPECT_EQ(get({make_struct({{"c", row({num(1), str("two")})}}), chars("c"), row({num(2)})}), str("two"));

    Value arr = row({make_struct({{"name", str("x")}}), make_struct({{"name", str("y")}}), make_struct({{"name", str("z")}})});
    // A struct array read without a selector gives the field of its first element.
    EXPECT_EQ(get({arr, chars("name")}), str("x"));
    EXPECT_EQ(get({arr, row({num(2)}), chars("name")}), str("y"));
    EXPECT_EQ(get({arr, row({str("end")}), chars("name")}), str("z"));
    // Text positions are trimmed before they are parsed, and `end` is recognised in any letter
    // case.
    EXPECT_EQ(get({arr, row({chars(" 2 ")}), chars("name")}), str("y"));
    EXPECT_EQ(get({arr, row({chars("END")}), chars("name")}), str("z"));

    Listener l;
    l.id = 9;
    l.event_name = "Changed";
    // The listener answers to "Id" as well as to "event_name", although the two are spelled in
    // different styles; the refusal test shows that "eventname" is not accepted.
    EXPECT_EQ(get({Value(l), chars("Id")}), Value(IntValue::u64(9)));
    EXPECT_EQ(get({Value(l), chars("event_name")}), str("Changed"));
    MException e{"A:b", "boom", {"f", "g"}};
    EXPECT_EQ(get({Value(e), chars("message")}), str("boom"));
    // The two stack entries come back as a column, hence the 2-by-1 shape.
    EXPECT_EQ(get({Value(e), chars("stack")}).as<CellArray>().shape, (Shape{2, 1}));
}

TEST(Getfield, RefusesBadPathsAndReceivers) {
    Value s = make_struct({{"a", num(5)}, {"m", tensor({1, 2, 3, 4, 5, 6}, {2, 3})}, {"e", tensor({}, {0, 0})}});
    const std::string non_struct = "Struct contents reference from a non-struct array object.";
    const char* const invalid = "Marvex:getfield:InvalidIndex";
    // The null identifier stands for an error that is expected without one: the argument count is
    // refused before getfield's own errors come in.
    expect_failure("no args", "getfield", {}, "expected at least 1 args, got 0", nullptr);
    expect_failure("no path", "getfield", {s}, "getfield: expected at least one field name",
                   "Marvex:getfield:NotEnoughInputs");
    expect_failure("selector only", "getfield", {s, row({num(1)})}, "getfield: expected field name after indices",
                   "Marvex:getfield:FieldExpected");
    // Field names are compared with their case, so "A" does not find "a".
    expect_failure("case", "getfield", {s, chars("A")}, "Reference to non-existent field 'A'.",
                   "Marvex:getfield:MissingField");
    expect_failure("below number", "getfield", {s, chars("a"), chars("b")}, non_struct,
                   "Marvex:getfield:NonStructReference");
    // A single struct is not a struct array, so even a leading {1} is refused.
    expect_failure("scalar struct selector", "getfield", {s, row({num(1)}), chars("a")}, non_struct,
                   "Marvex:getfield:NonStructReference");
    // One number among the structs is enough for the cell not to count as a struct array.
    expect_failure("mixed cell", "getfield", {row({make_struct({{"a", num(1)}}), num(2)}), chars("a")}, non_struct,
                   "Marvex:getfield:NonStructReference");
    // A cell without elements does count as a struct array, but there is no first element to read,
    // so it has a message of its own.
    expect_failure("empty struct array", "getfield", {cell({}, {1, 0}), chars("a")},
                   "Struct contents reference from an empty struct array.", "Marvex:getfield:NonStructReference");
    expect_failure("string array name", "getfield", {s, Value(*make_string_array({"a", "b"}, {1, 2}))},
                   "getfield: field names must be scalar string arrays or character vectors",
                   "Marvex:getfield:FieldNameType");
    // The first cell becomes the selector of "a"; the second stands where a name is due.
    expect_failure("two cells", "getfield", {s, chars("a"), row({num(1)}), row({num(2)})},
                   "getfield: expected field name, got " + row({num(2)}).fmt_debug(), "Marvex:getfield:FieldNameType");
    // Zero is refused in three forms: a number is wrapped as an invalid element, a number inside a
    // vector gives the bare reason, and text gets just the "getfield: " prefix.
    expect_failure("zero", "getfield", {s, chars("m"), row({num(0)})},
                   "getfield: invalid index element (index must be >= 1)", invalid);
    expect_failure("zero in vector", "getfield", {s, chars("m"), row({tensor({0, 1}, {1, 2})})}, "index must be >= 1",
                   invalid);
    expect_failure("text zero", "getfield", {s, chars("m"), row({chars("0")})}, "getfield: index must be >= 1",
                   invalid);
    // A minus sign is not a digit to the text parser, so "-1" is an invalid element and not a
    // position below 1.
    expect_failure("text negative", "getfield", {s, chars("m"), row({chars("-1")})},
                   "getfield: invalid index element '-1'", invalid);
    expect_failure("fraction", "getfield", {s, chars("m"), row({num(2.5)})},
                   "getfield: invalid index element (index must be an integer)", invalid);
    expect_failure("nan", "getfield", {s, chars("m"), row({num(NAN)})},
                   "getfield: invalid index element (index must be a finite number)", invalid);
    // A logical is not converted to a number: true is refused, not read as position 1.
    expect_failure("logical", "getfield", {s, chars("m"), row({Value(true)})},
                   "getfield: invalid index element (expected positive integer index, got Bool(true))", invalid);
    expect_failure("colon", "getfield", {s, chars("m"), row({chars(":")})},
                   "getfield: ':' indexing is not currently supported", invalid);
    expect_failure("empty text", "getfield", {s, chars("m"), row({chars("")})},
                   "getfield: index elements must not be empty", invalid);
    // The empty cell passes the parser and is refused when the selector is applied, hence the
    // different identifier.
    expect_failure("empty selector", "getfield", {s, chars("m"), cell({}, {0, 0})},
                   "getfield: index cell must contain at least one element", "Marvex:getfield:IndexSelectorType");
    // Both numbers are valid positions by themselves; 7 fails only against the six elements of m.
    expect_failure("vector out", "getfield", {s, chars("m"), row({tensor({1, 7}, {1, 2})})},
                   "Index exceeds the number of array elements.", "Marvex:getfield:IndexOutOfBounds");
    expect_failure("three with end", "getfield", {s, chars("m"), row({num(1), num(2), chars("end")})},
                   "getfield: indexing with more than two indices is not supported yet", "Marvex:getfield:IndexShape");
    // A plain number with two positions gives one of two errors, depending on whether one of them
    // is `end`. Both are pinned because callers can see the messages and identifiers.
    expect_failure("scalar two", "getfield", {s, chars("a"), row({num(1), num(1)})},
                   "getfield: Slicing only supported on tensors", "Marvex:SliceNonTensor");
    expect_failure("scalar end two", "getfield", {s, chars("a"), row({num(1), chars("end")})},
                   "getfield: indexing with more than one dimension is not supported for scalars",
                   "Marvex:getfield:IndexShape");
    // In an empty array `end` resolves to 0, which is not a position, and the message carries that
    // count.
    expect_failure("end of empty", "getfield", {s, chars("e"), row({chars("end")})},
                   "Index exceeds the number of array elements (0).", "Marvex:getfield:IndexOutOfBounds");
    Listener l;
    EXPECT_EQ(failure_of(call("getfield", {Value(l), chars("eventname")})),
              (Failure{"getfield: unknown field 'eventname' on listener object", "Marvex:getfield:MissingField"}));
    EXPECT_EQ(failure_of(call("getfield", {Value(MException{}), chars("Message")})).message,
              "Reference to non-existent field 'Message'.");
}

TEST(Setfield, WritesAlongPathsWithValueSemantics) {
    Value s = make_struct({{"a", num(1)}, {"b", num(2)}});
    // A new field goes to the end of the field order, while replacing an existing one leaves the
    // order as it was.
    EXPECT_EQ(field_order(set({s, chars("c"), num(3)})), (std::vector<std::string>{"a", "b", "c"}));
    Value replaced = set({s, chars("a"), num(9)});
    EXPECT_EQ(field_order(replaced), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(get({replaced, chars("a")}), num(9));
    EXPECT_EQ(get({s, chars("a")}), num(1));  // the argument is untouched
    // Missing fields on the way down are created as structs, so three names can be written into an
    // empty struct.
    Value deep = set({make_struct({}), chars("a"), chars("b"), chars("c"), num(1)});
    EXPECT_EQ(get({deep, chars("a"), chars("b"), chars("c")}), num(1));
    // A nested struct that other values share is written in a copy of its own at every level.
    const Value inner = make_struct({{"c", num(1)}, {"d", num(2)}});
    const Value outer = make_struct({{"b", inner}});
    const Value nested = make_struct({{"a", outer}});
    Value rewritten = set({nested, chars("a"), chars("b"), chars("c"), num(5)});
    EXPECT_EQ(get({rewritten, chars("a"), chars("b"), chars("c")}), num(5));
    // The sibling "d" must survive the rewrite of "c", in its old place.
    EXPECT_EQ(field_order(get({rewritten, chars("a"), chars("b")})), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(get({nested, chars("a"), chars("b"), chars("c")}), num(1));
    EXPECT_EQ(get({outer, chars("b"), chars("c")}), num(1));
    EXPECT_EQ(get({inner, chars("c")}), num(1));

    Value arr = row({make_struct({{"a", num(0)}}), make_struct({{"a", num(0)}}), make_struct({{"a", num(0)}})});
    // A write without a selector goes to the first element alone; the second still reads 0.
    Value first = set({arr, chars("a"), num(1)});
    EXPECT_EQ(get({first, row({num(1)}), chars("a")}), num(1));
    EXPECT_EQ(get({first, row({num(2)}), chars("a")}), num(0));
    // Here `end` resolves to 3, the size of the array, so an existing element is replaced and none
    // is added.
    EXPECT_EQ(get({set({arr, row({chars("end")}), chars("a"), num(4)}), row({num(3)}), chars("a")}), num(4));
    // Untouched elements stay shared with the input.
    Value third = set({arr, row({num(3)}), chars("a"), num(1)});
    // This compares the pointers, not the values: a write that copied all the elements would still
    // pass a plain equality check.
    EXPECT_TRUE(third.as<CellArray>().data[0].same_target(arr.as<CellArray>().data[0]));
    // The element that was written belongs to the result; the input still has its 0.
    EXPECT_EQ(get({arr, row({num(3)}), chars("a")}), num(0));

    Value c = make_struct({{"c", row({num(1), num(2)})}});
    EXPECT_EQ(get({set({c, chars("c"), row({num(2)}), num(5)}), chars("c"), row({num(2)})}), num(5));
    Value cs = make_struct({{"c", row({make_struct({{"x", num(1)}}), make_struct({{"x", num(2)}})})}});
    // A selector may stand in the middle of a path: the second struct in the cell is taken out,
    // changed at "x" and put back.
    EXPECT_EQ(get({set({cs, chars("c"), row({num(2)}), chars("x"), num(8)}), chars("c"), row({num(2)}), chars("x")}), num(8));
    Value chars_field = make_struct({{"t", chars("abc")}});
    EXPECT_EQ(get({set({chars_field, chars("t"), row({num(2)}), chars("x")}), chars("t")}), chars("axc"));
    // A number written into text becomes its digit, the character "5", and not the character with
    // code 5.
    EXPECT_EQ(get({set({chars_field, chars("t"), row({num(2)}), num(5)}), chars("t")}), chars("a5c"));
    Value strings = make_struct({{"s", Value(*make_string_array({"x", "y"}, {1, 2}))}});
    EXPECT_EQ(get({set({strings, chars("s"), row({num(2)}), num(5)}), chars("s"), row({num(2)})}), str("5"));
    Value logical = make_struct({{"l", Value(*make_logical_array({0, 0}, {1, 2}))}});
    // NaN counts as true when it is written into a logical array.
    EXPECT_EQ(get({set({logical, chars("l"), row({num(2)}), num(NAN)}), chars("l"), row({num(2)})}), Value(true));
    Value real = make_struct({{"m", tensor({0, 0, 0, 0, 0, 0}, {2, 3})}});
    // In a 2-by-3 array (2, 3) is linear position (3 - 1) * 2 + 2 = 6, which is where the logical
    // is read back, as the number 1.
    EXPECT_EQ(get({set({real, chars("m"), row({num(2), num(3)}), Value(true)}), chars("m"), row({num(6)})}), num(1));
    EXPECT_EQ(get({set({real, chars("m"), row({num(1)}), Value(IntValue::i8(-3))}), chars("m"), row({num(1)})}), num(-3));
}

// Paths of up to four names are held without a list of their own; longer ones spill into one. Every
// step is kept in order across the spill, selectors included.
TEST(Setfield, PathsAroundTheInlineStepCountKeepEveryStep) {
    // Seven names, as many as the deepest path below needs.
    const char* const names[] = {"a", "b", "c", "d", "e", "f", "g"};
    // Four steps just fill the inline slots, the fifth is the one that spills, and seven go on
    // adding to the heap list after the spill.
    for (size_t depth : {4u, 5u, 7u}) {
        SCOPED_TRACE(depth);
        std::vector<Value> path;
        for (size_t k = 0; k < depth; ++k) path.push_back(chars(names[k]));
        // The start value has an unrelated field "z", so the structs for the names are all made by
        // the write.
        std::vector<Value> set_args{make_struct({{"z", num(0)}})};
        set_args.insert(set_args.end(), path.begin(), path.end());
        // The depth itself is the value written, which tells the three rounds apart.
        set_args.push_back(num(static_cast<double>(depth)));
        auto written = call("setfield", set_args);
        // A failure has to end the test here, because the result is dereferenced next.
        ASSERT_TRUE(written) << failure_of(written);
        std::vector<Value> get_args{*written};
        get_args.insert(get_args.end(), path.begin(), path.end());
        auto leaf = call("getfield", get_args);
        ASSERT_TRUE(leaf) << failure_of(leaf);
        EXPECT_EQ(*leaf, num(static_cast<double>(depth)));
        // One name short reads the struct that holds the last name, and nothing else.
        get_args.pop_back();
        auto holder = call("getfield", get_args);
        ASSERT_TRUE(holder) << failure_of(holder);
        // A lost or doubled step would show here as another field name or as an extra field.
        EXPECT_EQ(field_order(*holder), (std::vector<std::string>{names[depth - 1]}));
    }
    // A selector on the sixth step, past the spill.
    Value cells = make_struct({{"f", row({num(1), make_struct({{"g", num(2)}})})}});
    // The first five names are the path and `cells` is the value, so "f" is reached below "e".
    Value deep = set({make_struct({}), chars("a"), chars("b"), chars("c"), chars("d"), chars("e"), cells});
    EXPECT_EQ(get({deep, chars("a"), chars("b"), chars("c"), chars("d"), chars("e"), chars("f"), row({num(2)}), chars("g")}),
              num(2));
    // The write takes the same seven steps as the read above, so the selector has to come through
    // the move to the heap on this side too.
    Value updated = set({deep, chars("a"), chars("b"), chars("c"), chars("d"), chars("e"), chars("f"), row({num(2)}),
                         chars("g"), num(9)});
    EXPECT_EQ(get({updated, chars("a"), chars("b"), chars("c"), chars("d"), chars("e"), chars("f"), row({num(2)}),
                   chars("g")}),
              num(9));
    // The path ends in a selector here, so the element itself is read, with no name after it.
    EXPECT_EQ(get({deep, chars("a"), chars("b"), chars("c"), chars("d"), chars("e"), chars("f"), row({num(1)})}), num(1));
}

// A device array written along a path is found by the device check of the call path, whichever
// level it lands on; the levels the write passes keep what they know about the rest.
TEST(Setfield, DeviceArraysWrittenAlongAPathAreFound) {
    const Value device(GpuTensorHandle{{1}, 0, 1});
    // The struct is free of device arrays at first, so a true answer further down can only come
    // from the write.
    Value s = make_struct({{"x", num(1)}, {"l1", make_struct({{"l2", make_struct({{"l3", num(1)}})}})}});
    EXPECT_FALSE(value_contains_gpu(s));
    // A plain number written three levels down must not make the check report a device array.
    EXPECT_FALSE(value_contains_gpu(set({s, chars("l1"), chars("l2"), chars("l3"), num(2)})));
    // The last path runs past the inline steps into fields it makes.
    const std::vector<std::vector<const char*>> paths = {{"x"}, {"l1", "l2"}, {"l1", "l2", "l3"}, {"l1", "l2", "m", "n", "o"}};
    // The levels differ on purpose: a top field, a struct replaced as a whole, a leaf, and fields
    // that do not exist yet.
    for (const auto& path : paths) {
        SCOPED_TRACE(path.size());
        std::vector<Value> args{s};
        for (const char* name : path) args.push_back(chars(name));
        args.push_back(device);
        auto written = call("setfield", args);
        ASSERT_TRUE(written) << failure_of(written);
        EXPECT_TRUE(value_contains_gpu(*written));
        // Written over again with a number, the device array is gone but the check still looks.
        args[0] = *written;
        // The same argument list is used again, with the earlier result as the struct and a number
        // in the place of the device array.
        args.back() = num(0);
        auto cleared = call("setfield", args);
        ASSERT_TRUE(cleared) << failure_of(cleared);
        EXPECT_FALSE(value_contains_gpu(*cleared));
    }
    // None of the writes above may have reached the struct they all started from.
    EXPECT_FALSE(value_contains_gpu(s));
}

TEST(Setfield, PositionRuleRoundTripsForEveryKind) {
    // Every 2-by-3 kind: position k is written and read back at k, and reads as (r, c) of the
    // column-major order.
    const Value v = num(1);
    // written: what reading back gives
    auto check = [&](std::string_view label, const Value& field, const Value& written) {
        // The loop visits all six positions, because a mix-up of row and column order leaves
        // positions 1 and 6 in place and shows only between them.
        for (double k = 1; k <= 6; ++k) {
            // Position k is turned into row and column for two rows: k = 4 gives r = fmod(3, 2) +
            // 1 = 2 and c = floor(3 / 2) + 1 = 2.
            const double r = std::fmod(k - 1, 2) + 1, c = std::floor((k - 1) / 2) + 1;
            // Each round writes into a new struct around the untouched field, so an earlier write
            // cannot make a later read succeed.
            Value s = set({make_struct({{"f", field}}), chars("f"), row({num(k)}), v});
            EXPECT_EQ(get({s, chars("f"), row({num(k)})}), written) << label << " k=" << k;
            EXPECT_EQ(get({s, chars("f"), row({num(r), num(c)})}), written) << label << " k=" << k;
            // The other direction: written by row and column, read by the linear position.
            Value t = set({make_struct({{"f", field}}), chars("f"), row({num(r), num(c)}), v});
            EXPECT_EQ(get({t, chars("f"), row({num(k)})}), written) << label << " (r, c) for k=" << k;
        }
    };
    // The same number 1 is written into every kind; the last argument is what that kind makes of
    // it, such as 1+0i, true or the text "1".
    check("real", tensor({0, 0, 0, 0, 0, 0}, {2, 3}), num(1));
    check("complex", Value(make_zeros_complex_tensor({2, 3})), Value(std::complex<double>(1, 0)));
    check("logical", Value(make_false_logical_array({2, 3})), Value(true));
    check("string", Value(*make_string_array({"", "", "", "", "", ""}, {2, 3})), str("1"));
    check("char", Value(*make_char_array({U'-', U'-', U'-', U'-', U'-', U'-'}, 2, 3)), chars("1"));
    // A cell keeps the value as it is, with no conversion.
    check("cell", cell({num(0), num(0), num(0), num(0), num(0), num(0)}, {2, 3}), num(1));
    // Struct arrays go through the leading selector and not through a field's selector, so they
    // get their own loop.
    Value arr = cell({make_struct({{"a", num(0)}}), make_struct({{"a", num(0)}}), make_struct({{"a", num(0)}}),
                      make_struct({{"a", num(0)}}), make_struct({{"a", num(0)}}), make_struct({{"a", num(0)}})},
                     {2, 3});
    for (double k = 1; k <= 6; ++k) {
        const double r = std::fmod(k - 1, 2) + 1, c = std::floor((k - 1) / 2) + 1;
        // The value written is the position itself; the other elements stay 0, so a write that
        // lands elsewhere reads back as 0.
        Value s = set({arr, row({num(k)}), chars("a"), num(k)});
        EXPECT_EQ(get({s, row({num(k)}), chars("a")}), num(k)) << "struct array k=" << k;
        EXPECT_EQ(get({s, row({num(r), num(c)}), chars("a")}), num(k)) << "struct array k=" << k;
    }
}

TEST(Setfield, ConvertsIntoTheTensorsClass) {
    // Integer classes clamp to their range (300 to 255, -4 to 0), round to the nearest integer
    // with 2.5 going up to 3, and take NaN as 0. F32 keeps the nearest single-precision value, and
    // F64 keeps the number unchanged.
    const struct {
        NumericDType dtype;
        double written;
        double read;
    } cases[] = {
        {NumericDType::U8, 300, 255}, {NumericDType::U8, -4, 0},       {NumericDType::U8, 2.5, 3},
        {NumericDType::U8, NAN, 0},   {NumericDType::U16, 70000, 65535}, {NumericDType::U16, 1.4, 1},
        {NumericDType::F32, 0.1, static_cast<double>(0.1f)},            {NumericDType::F64, 0.1, 0.1},
    };
    for (const auto& c : cases) {
        // The array starts as two zeros of the class under test, and the write goes to the second.
        Value field = Value(*marvex_builtins::make_tensor_with_dtype({0, 0}, {1, 2}, c.dtype));
        Value s = set({make_struct({{"m", field}}), chars("m"), row({num(2)}), num(c.written)});
        // The result is held in a local because the Tensor reference below points into it.
        const Value got = get({s, chars("m")});
        const Tensor& t = got.as<Tensor>();
        // The write must convert the number to the array's class, not change the class to hold the
        // number.
        EXPECT_EQ(t.dtype, c.dtype);
        // Position 2 of the path is index 1 of the data.
        EXPECT_EQ(t.data[1], c.read) << dtype_name(c.dtype) << " " << c.written;
    }
}

TEST(Setfield, RefusesBadInputAndLeavesItUnchanged) {
    Value s = make_struct({{"a", num(5)}, {"e", tensor({}, {0, 0})}, {"t", chars("abc")}, {"m", tensor({1, 2}, {1, 2})}});
    // Kept for the comparison at the end, after all the refused calls.
    const Value before = s;
    Value arr = row({make_struct({{"a", num(0)}}), make_struct({{"a", num(0)}}), make_struct({{"a", num(0)}})});
    // One argument after the struct cannot be both a name and a value, so the call is refused for
    // its count.
    expect_failure("no path", "setfield", {s, chars("a")},
                   internal("setfield: expected at least one field name and a value"), kInternalId);
    // The last argument is the value, which leaves a path made of a selector alone.
    expect_failure("selector only", "setfield", {s, row({num(1)}), num(5)},
                   internal("setfield: expected field name arguments"), kInternalId);
    expect_failure("two cells", "setfield", {s, chars("a"), row({num(1)}), row({num(2)}), num(5)},
                   internal("setfield: expected field name, got " + row({num(2)}).fmt_debug()), kInternalId);
    expect_failure("below number", "setfield", {s, chars("a"), chars("b"), num(1)},
                   internal("Struct contents assignment to a Num(5.0) object is not supported."), kInternalId);
    // An empty matrix is not turned into a struct on the way down, although a missing field is.
    expect_failure(
        "below empty", "setfield", {s, chars("e"), chars("b"), num(1)},
        internal("Struct contents assignment to a " + tensor({}, {0, 0}).fmt_debug() + " object is not supported."),
        kInternalId);
    // Position 4 of three elements is an error: a write does not make the array grow.
    expect_failure("past end", "setfield", {arr, row({num(4)}), chars("a"), num(1)},
                   internal("Index exceeds the number of array elements."), kInternalId);
    // With no elements there is no first one to write to, so the default that other struct arrays
    // get does not apply.
    expect_failure("empty struct array", "setfield", {cell({}, {0, 0}), chars("a"), num(1)},
                   internal("setfield: struct array is empty; supply indices in a cell array"), kInternalId);
    // Without a selector the cell is refused as a whole. In the next case {1} first picks the
    // number 1.0, and the error is then about that element.
    expect_failure("numbers cell", "setfield", {row({num(1), num(2)}), chars("a"), num(1)},
                   internal("setfield unsupported on this value for field 'a': " + row({num(1), num(2)}).fmt_debug()),
                   kInternalId);
    expect_failure("numbers cell led", "setfield", {row({num(1), num(2)}), row({num(1)}), chars("a"), num(1)},
                   internal("Struct contents assignment to a Num(1.0) object is not supported."), kInternalId);
    expect_failure("text zero", "setfield", {s, chars("m"), row({chars("0")}), num(1)},
                   internal("setfield: index must be >= 1"), kInternalId);
    // The message quotes the text after trimming: "2a", without the spaces around it.
    expect_failure("text bad", "setfield", {s, chars("m"), row({chars(" 2a ")}), num(1)},
                   internal("setfield: invalid index element '2a'"), kInternalId);
    // Errors about a numeric element are wrapped twice, hence the nested call; the two text errors
    // above are wrapped once.
    expect_failure("fraction", "setfield", {s, chars("m"), row({num(1.5)}), num(1)},
                   internal("setfield: invalid index element (" + internal("index must be an integer") + ")"),
                   kInternalId);
    // Index vectors can be read but not written: the same two-element tensor is a valid element
    // for getfield.
    expect_failure(
        "vector", "setfield", {s, chars("m"), row({tensor({1, 2}, {1, 2})}), num(1)},
        internal("setfield: invalid index element (" +
                 internal("expected positive integer index, got " + tensor({1, 2}, {1, 2}).fmt_debug()) + ")"),
        kInternalId);
    // The parser lets an empty cell through, so this error comes from the step that applies the
    // selector.
    expect_failure("empty leading", "setfield", {arr, cell({}, {0, 0}), chars("a"), num(1)},
                   internal("setfield: index cell must contain at least one element"), kInternalId);
    // As in getfield, a single struct does not accept {1} as an array of one element would.
    expect_failure(
        "scalar struct selector", "setfield",
        {make_struct({{"f", make_struct({})}}), chars("f"), row({num(1)}), num(1)},
        internal("Struct contents assignment to a " + make_struct({}).fmt_debug() + " object is not supported."),
        kInternalId);
    // One position takes one character; a longer text is not spread over the positions after it.
    expect_failure("two chars", "setfield", {s, chars("t"), row({num(2)}), chars("xy")},
                   internal("setfield: char array assignments require single characters"), kInternalId);
    // An element of a numeric array has no fields, so a path must end at the selector.
    expect_failure("deeper than array", "setfield", {s, chars("m"), row({num(1)}), chars("x"), num(1)},
                   internal("setfield: cannot traverse deeper fields after indexing into a numeric tensor"),
                   kInternalId);
    expect_failure(
        "array into real", "setfield", {s, chars("m"), row({num(1)}), tensor({1, 2}, {1, 2})},
        internal("setfield: cannot assign " + tensor({1, 2}, {1, 2}).fmt_debug() + " into a numeric tensor element"),
        kInternalId);
    expect_failure("out of range", "setfield", {s, chars("m"), row({num(7)}), num(1)},
                   internal("Index exceeds the number of array elements."), kInternalId);
    expect_failure("listener", "setfield", {Value(Listener{}), chars("a"), num(1)},
                   internal("setfield: listeners do not support direct field assignment"), kInternalId);
    // A selector on a missing field has nothing to index, so no field is created. This error comes
    // out plain, without the internal prefix and without an identifier.
    EXPECT_EQ(failure_of(call("setfield", {s, chars("x"), row({num(2)}), num(7)})),
              (Failure{"Reference to non-existent field 'x'.", std::nullopt}));
    EXPECT_EQ(failure_of(call("setfield", {})), (Failure{"expected at least 1 args, got 0", std::nullopt}));
    EXPECT_EQ(s, before);
}

// ---------------------------------------------------------------------------------------------
// Objects and handles of a class registered here, with accessors registered as builtins.

Value object(std::initializer_list<std::pair<std::string, Value>> props) {
    // The entries go straight into the instance and pass no class rule, so a test can hold a
    // static property or a name the class does not declare.
    ObjectInstance o = make_object_instance("Gauge");
    for (const auto& [name, v] : props) o.properties.insert(name, v);
    return Value(std::move(o));
}

// The value is computed from "raw": 4 reads as 8. With no "raw" entry it gives -1, so a getter
// that ran without its data is still told from one that did not run.
BuiltinResult get_d(BuiltinArgs args) {
    const Value* raw = args[0].as<ObjectInstance>().properties.find("raw");
    return Value(raw ? raw->as<double>() * 2 : -1.0);
}
// The setter stores under "raw", not under "d", and must hand back the object, since its result
// replaces the one that was passed in.
BuiltinResult set_d(BuiltinArgs args) {
    args[0].as<ObjectInstance>().properties.insert("raw", args[1]);
    return std::move(args[0]);
}
// An accessor that exists but fails inside with an undefined function: the failure is its own.
BuiltinResult get_broken(BuiltinArgs) { return call_builtin("no_such_function_here", {}); }
// A setter that succeeds but returns a number, which is how the check on the returned object is
// reached.
BuiltinResult set_broken(BuiltinArgs) { return Value(3.0); }

// Accessors are found by name, "get." or "set." followed by the property. Nothing is registered
// for "e", which leaves its backing entry, or for "u", which gets a user function in one test.
const BuiltinRegistration kGetD({.name = "get.d", .implementation = get_d});
const BuiltinRegistration kSetD({.name = "set.d", .implementation = set_d});
const BuiltinRegistration kGetBroken({.name = "get.broken", .implementation = get_broken});
const BuiltinRegistration kSetBroken({.name = "set.broken", .implementation = set_broken});

// The suite's classes are a value class with an ancestor, whose properties cover the access rules
// one by one, and a handle class.
class ObjectFields : public ::testing::Test {
protected:
    // This runs once, before the first test of the suite, so the tests share these classes and
    // should not register changed ones under the same names.
    static void SetUpTestSuite() {
        auto prop = [](std::string name) {
            PropertyDef p;
            p.name = std::move(name);
            return p;
        };
        ClassDef base = class_def("GaugeBase", std::nullopt);
        base.properties.emplace("inherited", prop("inherited"));
        register_class(base);
        ClassDef gauge = class_def("Gauge", "GaugeBase");
        // The names are declared here first and the flags are then set on the entries, one
        // property for each rule.
        for (std::string n : {"value", "limit", "secret", "locked", "d", "e", "broken", "u"}) gauge.properties.emplace(n, prop(n));
        gauge.properties["limit"].is_static = true;
        gauge.properties["secret"].get_access = Access::Private;
        gauge.properties["locked"].set_access = Access::Private;
        // The four dependent properties differ in their accessors: "d" has working ones, "e" has
        // none, those of "broken" misbehave, and "u" waits for a user function.
        for (std::string n : {"d", "e", "broken", "u"}) gauge.properties[n].is_dependent = true;
        register_class(gauge);
        register_class(class_def("Box", "handle"));
    }
};

TEST_F(ObjectFields, ReadsPropertiesByTheClassRules) {
    // Neither "raw", "e_backing" nor "extra" is declared in the class; they exist as entries of
    // the instance.
    Value o = object({{"value", num(1)}, {"limit", num(2)}, {"raw", num(4)}, {"e_backing", num(6)}, {"extra", num(8)}});
    EXPECT_EQ(get({o, chars("value")}), num(1));
    // The getter runs and doubles "raw", 4 * 2 = 8.
    EXPECT_EQ(get({o, chars("d")}), num(8));
    // With no getter for "e", the value comes from the entry named "e_backing".
    EXPECT_EQ(get({o, chars("e")}), num(6));
    EXPECT_EQ(get({o, chars("extra")}), num(8));
    {
        // A getter that is a user function.
        UserFunctions user({{"get.u", 7}}, [](uint64_t, std::span<const Value>, size_t) { return BuiltinResult(num(42)); });
        // The handler ignores the function number and its arguments, so 42 shows that the user
        // function was called.
        EXPECT_EQ(get({o, chars("u")}), num(42));
    }
    // The instance does hold an entry for "limit", yet the class rule is applied before the entry
    // is looked at.
    expect_failure("limit", "getfield", {o, chars("limit")},
                   "You cannot access the static property 'limit' through an instance of class 'Gauge'.",
                   "Marvex:getfield:ObjectProperty");
    expect_failure("secret", "getfield", {o, chars("secret")}, "You cannot get the 'secret' property of 'Gauge' class.",
                   "Marvex:PropertyPrivateAccess");
    // A name unknown to both the class and the instance is undefined. In the next case the
    // ancestor declares the name but the instance has no value for it, and the message differs.
    expect_failure("nothing", "getfield", {o, chars("nothing")}, "Undefined property 'nothing' for class Gauge",
                   "Marvex:getfield:ObjectProperty");
    expect_failure("inherited", "getfield", {o, chars("inherited")},
                   "No public property 'inherited' for class 'Gauge'.", "Marvex:getfield:ObjectProperty");
    // The getter exists and fails inside. Its error must come out as it is, and not be taken to
    // mean that there is no getter.
    expect_failure("broken", "getfield", {o, chars("broken")}, "Undefined function: no_such_function_here",
                   "Marvex:UndefinedFunction");
    // Without a getter and without a backing entry, a dependent property has nothing to read.
    EXPECT_EQ(failure_of(call("getfield", {object({}), chars("e")})).message, "No public property 'e' for class 'Gauge'.");
    // The class's non-static properties, its ancestors' and the instance's own entries.
    EXPECT_EQ(texts(*call("fieldnames", {object({{"extra", num(8)}})})),
              (std::vector<std::string>{"broken", "d", "e", "extra", "inherited", "locked", "secret", "u", "value"}));
}

TEST_F(ObjectFields, WritesPropertiesByTheClassRules) {
    Value o = object({{"value", num(1)}, {"p", make_struct({{"a", num(0)}})}});
    EXPECT_EQ(get({set({o, chars("value"), num(5)}), chars("value")}), num(5));
    // A name the class does not declare is accepted and becomes an entry of the instance.
    EXPECT_EQ(get({set({o, chars("fresh"), num(5)}), chars("fresh")}), num(5));
    // Writing "d" goes through its setter, so the 5 is found under "raw".
    EXPECT_EQ(get({set({o, chars("d"), num(5)}), chars("raw")}), num(5));
    Value backed = set({o, chars("e"), num(7)});
    EXPECT_EQ(get({backed, chars("e_backing")}), num(7));
    // The value must be held in the backing entry alone; an entry named "e" would be a second copy
    // of it.
    EXPECT_FALSE(backed.as<ObjectInstance>().properties.contains("e"));
    // A deeper write reads the property, changes the struct it holds and stores that struct back
    // into the object.
    EXPECT_EQ(get({set({o, chars("p"), chars("a"), num(5)}), chars("p"), chars("a")}), num(5));
    EXPECT_TRUE(call("setfield", {o, chars("secret"), num(1)}));  // private to get only
    expect_failure("Property 'limit' is static; use classref('Gauge').limit", "setfield", {o, chars("limit"), num(5)},
                   "Property 'limit' is static; use classref('Gauge').limit", "Marvex:PropertyStaticAccess");
    // Reading and writing have separate access rules: "locked" refuses the direct write that
    // "secret" allowed above.
    expect_failure("Property 'locked' is private", "setfield", {o, chars("locked"), num(5)},
                   "Property 'locked' is private", "Marvex:PropertyPrivateAccess");
    // A write below a property has to read it first, so the rule for reading refuses here although
    // a direct write to "secret" succeeds.
    expect_failure("You cannot get the 'secret' property of 'Gauge' class.", "setfield",
                   {o, chars("secret"), chars("a"), num(5)}, "You cannot get the 'secret' property of 'Gauge' class.",
                   "Marvex:PropertyPrivateAccess");
    // The setter returned 3, and storing that would have put a number in the place of the object.
    expect_failure(internal("Dependent property setter for 'broken' must return the updated object"), "setfield",
                   {o, chars("broken"), num(5)},
                   internal("Dependent property setter for 'broken' must return the updated object"), kInternalId);
    // The longer path calls the getter before any setter, so the failure seen is the getter's.
    expect_failure("Undefined function: no_such_function_here", "setfield", {o, chars("broken"), chars("a"), num(5)},
                   "Undefined function: no_such_function_here", "Marvex:UndefinedFunction");
    // Unlike "fresh" above, a missing property is not created when more names follow it: there is
    // no value to go down into.
    expect_failure(internal("Undefined property 'q' for class Gauge"), "setfield", {o, chars("q"), chars("a"), num(5)},
                   internal("Undefined property 'q' for class Gauge"), kInternalId);
    expect_failure(internal("setfield: indexing into object properties is not currently supported"), "setfield",
                   {o, chars("p"), row({num(1)}), num(5)},
                   internal("setfield: indexing into object properties is not currently supported"), kInternalId);
    // The writes above gave new objects; the one passed in still has its first value.
    EXPECT_EQ(get({o, chars("value")}), num(1));
}

TEST_F(ObjectFields, HandlesWriteTheirTargetInPlace) {
    HandleRef h{.class_name = "Box", .target = make_heap_cell(make_struct({{"x", num(0)}})), .valid = true};
    // Two values made from the same handle, so both refer to one target.
    const Value h1(h), h2(h);
    Value out = set({h1, chars("x"), num(5)});
    // The handle comes back as the result, equal to the one passed in, because the write changes
    // the target and not the handle.
    EXPECT_EQ(out, h1);
    // The write through h1 is seen through h2; with value semantics this would still read 0.
    EXPECT_EQ(get({h2, chars("x")}), num(5));
    EXPECT_EQ(failure_of(call("getfield", {h2, chars("y")})).message, "Reference to non-existent field 'y'.");
    EXPECT_EQ(texts(*call("fieldnames", {h2})), (std::vector<std::string>{"x"}));

    // The flag belongs to this copy of the handle. h1 and h2 were made before it was cleared and
    // stay valid, which the last check relies on.
    h.valid = false;
    EXPECT_EQ(failure_of(call("getfield", {Value(h), chars("x")})),
              (Failure{"Invalid or deleted handle object 'Box'.", "Marvex:getfield:InvalidHandle"}));
    EXPECT_EQ(failure_of(call("setfield", {Value(h), chars("x"), num(1)})),
              (Failure{internal("Invalid or deleted handle object 'Box'."), kInternalId}));
    // The refused write must not have reached the shared target, which still holds 5 and not 1.
    EXPECT_EQ(get({h2, chars("x")}), num(5));
}

}  // namespace
}  // namespace marvex_runtime::testing::structs
