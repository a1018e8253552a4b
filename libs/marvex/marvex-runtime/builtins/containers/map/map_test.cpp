// The containers.Map builtins called by name: construction, keyed reads and writes, properties,
// keys/values/isKey/remove, handle semantics, refusals that leave the map unchanged and the record's
// lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "marvex/marvex-runtime/builtins/containers/map/map_test_support.hpp"
#include "marvex/marvex-runtime/builtins/introspection/object_indexing.hpp"

namespace marvex_runtime::testing {
namespace {

using namespace map_tests;

TEST(ContainersMap, ConstructsInInsertionOrderWithPropertiesAndHandleSemantics) {
    // The keys are deliberately out of alphabetical order: a map that sorted them would list a, b,
    // c and fail the next check.
    Value m = make_map({row({chars("b"), chars("a"), chars("c")}), row({num(2), num(1), num(3)})});
    EXPECT_EQ(key_texts(m), (std::vector<std::string>{"b", "a", "c"}));
    auto values = call("containers.Map.values", {m});
    ASSERT_TRUE(values);
    EXPECT_EQ(values->as<CellArray>().shape, (Shape{1, 3}));
    EXPECT_EQ(*values->as<CellArray>().data[0], num(2));
    EXPECT_EQ(count(m), 3);
    // Property names are matched in any case. With no options given, the key type is char and the
    // value type any.
    EXPECT_EQ(*prop(m, "KEYTYPE"), chars("char"));
    EXPECT_EQ(*prop(m, "valuetype"), chars("any"));
    EXPECT_EQ(map_key_count(m), std::optional<size_t>(3));

    // A copy of the handle sees changes made through the other; replacing keeps the key's place.
    Value copy = m;
    ASSERT_TRUE(put(copy, chars("a"), num(10)));
    // The key is a string scalar, yet it joins the same map of char keys and is listed with them
    // as text.
    ASSERT_TRUE(put(copy, str("d"), num(4)));
    EXPECT_EQ(*get(m, str("a")), num(10));
    EXPECT_EQ(key_texts(m), (std::vector<std::string>{"b", "a", "c", "d"}));
    // The result of an assignment is the handle that came in.
    EXPECT_EQ(*put(m, chars("e"), num(5)), m);

    // Empty maps, options in any case, the key type not inferred from numeric keys.
    Value empty = make_map({});
    EXPECT_EQ(count(empty), 0);
    // The cell is 1-by-0, not 0-by-0, so the answer stays a row even with no entries.
    EXPECT_EQ(call("containers.Map.keys", {empty})->as<CellArray>().shape, (Shape{1, 0}));
    Value dbl = make_map({chars("KEYTYPE"), chars("Double"), chars("ValueType"), chars("any")});
    // The option was given as 'Double'; the property answers the type's lower-case name.
    EXPECT_EQ(*prop(dbl, "KeyType"), chars("double"));
    // Without a KeyType option the map has char keys, so numeric keys are refused instead of
    // turning it into a double map.
    EXPECT_EQ(failure_of(call("containers.Map", {row({num(1), num(2)}), row({num(3), num(4)})})),
              invalid("keys must be text scalars"));
    Value numeric = make_map({row({num(1), num(2)}), row({num(3), num(4)}), chars("KeyType"), chars("double")});
    // The int8 key 2 is normalised to the map's double key type before the look-up, so it finds
    // the entry made with the double 2.
    EXPECT_EQ(*get(numeric, IntValue::i8(2)), num(4));
    // Char matrices split into rows, trailing blanks kept; numeric vectors into elements.
    Value rows = make_map({Value(*marvex_builtins::make_char_array({U'a', U'b', U' ', U'c', U'd', U'e'}, 2, 3)),
                           tensor({1, 2}, {1, 2})});
    EXPECT_EQ(key_texts(rows), (std::vector<std::string>{"ab ", "cde"}));
    // The uint64 class keeps its full range; the int64 class saturates 2^63.
    Value u = make_map({chars("KeyType"), chars("uint64")});
    // Neither key is exact as a double: they would round to 2^64 and 2^63. Both have to go in as
    // integers to keep their values.
    ASSERT_TRUE(put(u, Value(IntValue::u64(UINT64_MAX)), num(1)));
    ASSERT_TRUE(put(u, Value(IntValue::u64(INT64_MAX)), num(2)));
    EXPECT_EQ(count(u), 2);
    Value s = make_map({chars("KeyType"), chars("int64")});
    // The double 2^63 is one more than INT64_MAX, and the key that is kept is INT64_MAX itself.
    ASSERT_TRUE(put(s, num(0x1p63), num(1)));
    EXPECT_EQ(*call("containers.Map.keys", {s})->as<CellArray>().data[0], Value(IntValue::i64(INT64_MAX)));
}

TEST(ContainersMap, KeyRulesByKeyType) {
    Value text = make_map({});
    ASSERT_TRUE(put(text, str("abc"), num(1)));
    EXPECT_EQ(*get(text, chars("abc")), num(1));
    // A one-element string array counts as a text scalar, so it names the same entry as the char
    // row.
    EXPECT_EQ(*get(text, Value(*marvex_builtins::make_string_array({"abc"}, {1, 1}))), num(1));
    EXPECT_EQ(failure_of(get(text, chars("ABC"))), kMissing);
    EXPECT_EQ(key_texts(text), (std::vector<std::string>{"abc"}));  // kept as a char row

    Value d = make_map({chars("KeyType"), chars("double")});
    // Negative zero and zero are the same key. Comparing the bits of the doubles would tell them
    // apart and lose the entry.
    ASSERT_TRUE(put(d, num(-0.0), num(7)));
    EXPECT_EQ(*get(d, num(0)), num(7));
    // Under a double key type, false is the key 0 and true is the key 1, so logical and numeric
    // keys share entries.
    EXPECT_EQ(*get(d, Value(false)), num(7));
    ASSERT_TRUE(put(d, Value(true), num(8)));
    EXPECT_EQ(*get(d, num(1)), num(8));
    // A 1-by-1 tensor is accepted as a numeric scalar and finds the entry stored under true.
    EXPECT_EQ(*get(d, tensor({1}, {1, 1})), num(8));

    // Each case gets a fresh map, so no earlier key can affect it. Assignment and isKey must
    // refuse with the same detail: a key of the wrong kind is an error for isKey too, not simply
    // false. The zero count shows that the refused assignment stored nothing.
    auto refuse = [](const char* type, const Value& key, std::string_view detail) {
        Value m = make_map({chars("KeyType"), chars(type)});
        EXPECT_EQ(failure_of(put(m, key, num(1))), invalid(detail)) << type;
        EXPECT_EQ(failure_of(call("containers.Map.isKey", {m, key})), invalid(detail)) << type;
        EXPECT_EQ(count(m), 0);
    };
    refuse("char", num(5), "keys must be text scalars");
    refuse("double", num(NAN), "keys must be finite numeric scalars");
    refuse("double", chars("a"), "keys must be numeric scalars");
    refuse("int32", num(3.5), "integer keys must be whole numbers");
    // 2147483648 is 2^31, one more than the largest int32. It is refused with the same detail as a
    // fraction, not saturated.
    refuse("int32", num(2147483648.0), "integer keys must be whole numbers");
    refuse("int32", chars("a"), "integer keys must be whole numbers");
    // The uint64 value 2^63 does not fit int64 and is refused, while the double 2^63 saturates to
    // INT64_MAX.
    refuse("int64", Value(IntValue::u64(uint64_t{1} << 63)), "integer keys must be whole numbers");
    refuse("uint32", num(-1), "unsigned keys must be non-negative integers");
    refuse("logical", chars("a"), "logical keys must be logical scalars");
    Value i32 = make_map({chars("KeyType"), chars("int32")});
    // The double 3.0 is a whole number, so it is accepted, and the kept key takes the map's own
    // class: keys(M) answers int32 3.
    ASSERT_TRUE(put(i32, num(3.0), num(1)));
    EXPECT_EQ(*call("containers.Map.keys", {i32})->as<CellArray>().data[0], Value(IntValue::i32(3)));
    Value un = make_map({chars("KeyType"), chars("uint32")});
    // Negative zero does not count as negative, so an unsigned key type takes it where -1 is
    // refused.
    EXPECT_TRUE(put(un, num(-0.0), num(1)));
    Value lg = make_map({chars("KeyType"), chars("logical")});
    // Both 2 and NaN are true as logical keys, so the value stored under the one is found under
    // the other.
    ASSERT_TRUE(put(lg, num(2), num(1)));
    EXPECT_EQ(*get(lg, num(NAN)), num(1));
}

// Text keys read straight from a short ASCII char row and those that take the general rule (long,
// non-ASCII, empty, string scalars) name the same entries whichever way they are given.
TEST(ContainersMap, TextKeysOfEveryFormFindTheSameEntries) {
    // 65 characters is one more than kShortTextKey, and the row of 64 in the list below is the
    // longest that still fits, so the two lie on either side of the limit.
    const std::string long_key(65, 'x');
    const std::vector<std::string> keys{"k1", std::string(64, 'y'), long_key, "caf\u00e9", ""};
    Value m = make_map({});
    // The value is the key's index, so a look-up that lands on the wrong entry shows up as a wrong
    // number.
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(put(m, chars(keys[i]), num(i))) << keys[i];
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(*get(m, chars(keys[i])), num(i)) << keys[i];
        EXPECT_EQ(*get(m, str(keys[i])), num(i)) << keys[i];
    }
    // Dropping one character leaves 64, a short key that must not match the long key it is part
    // of. In the same way "caf" must not match the longer non-ASCII key.
    EXPECT_EQ(failure_of(get(m, chars(long_key.substr(1)))), kMissing);
    EXPECT_EQ(failure_of(get(m, chars("caf"))), kMissing);
    for (size_t i = 0; i < keys.size(); ++i) {
        // Removal alternates between string scalars at odd indices and char rows at even ones. The
        // second removal, by char row, must find nothing, which shows that the two forms named one
        // entry and not two.
        ASSERT_TRUE(call("containers.Map.remove", {m, i % 2 ? str(keys[i]) : chars(keys[i])})) << keys[i];
        EXPECT_EQ(failure_of(call("containers.Map.remove", {m, chars(keys[i])})), kMissing) << keys[i];
    }
    EXPECT_EQ(count(m), 0);
}

TEST(ContainersMap, ValueRulesAndUniformValues) {
    Value d = make_map({chars("ValueType"), chars("double")});
    // A double map converts what it stores: true is read back as 1 and int8 5 as the double 5.
    // Text has no such conversion and is refused.
    ASSERT_TRUE(put(d, chars("t"), Value(true)));
    ASSERT_TRUE(put(d, chars("i"), Value(IntValue::i8(5))));
    EXPECT_EQ(*get(d, chars("t")), num(1));
    EXPECT_EQ(*get(d, chars("i")), num(5));
    EXPECT_EQ(failure_of(put(d, chars("a"), chars("a"))),
              invalid("values must be numeric when ValueType is 'double' or 'single'"));
    Value l = make_map({chars("ValueType"), chars("logical")});
    // Conversion to logical works element by element and keeps the shape: 1, 0, 2 becomes true,
    // false, true in a 1-by-3 array.
    ASSERT_TRUE(put(l, chars("v"), tensor({1, 0, 2}, {1, 3})));
    EXPECT_EQ(*get(l, chars("v")), Value(*marvex_builtins::make_logical_array({1, 0, 1}, {1, 3})));

    // The option accepts a number as well as a logical value; 1 switches the check on.
    Value u = make_map({chars("UniformValues"), num(1)});
    ASSERT_TRUE(put(u, chars("a"), num(1)));
    // Only the class has to match, not the size, so a 1-by-3 double may join a scalar double.
    ASSERT_TRUE(put(u, chars("b"), tensor({1, 2, 3}, {1, 3})));
    EXPECT_EQ(failure_of(put(u, chars("c"), chars("x"))),
              invalid("UniformValues=true requires all values to share the same MATLAB class."));
    // Emptying the map lets any class in again.
    ASSERT_TRUE(call("containers.Map.remove", {u, row({chars("a"), chars("b")})}));
    EXPECT_TRUE(put(u, chars("c"), chars("x")));
    // Integer values of different widths share one class for this check: int32 is accepted after
    // int8.
    Value ints = make_map({chars("UniformValues"), Value(true)});
    ASSERT_TRUE(put(ints, chars("a"), Value(IntValue::i8(1))));
    EXPECT_TRUE(put(ints, chars("b"), Value(IntValue::i32(2))));
}

TEST(ContainersMap, OneKeyStoresTheWholeValueAndSeveralKeysSplitIt) {
    Value m = make_map({});
    // With one key, the number of elements in the value does not matter: all three numbers are
    // stored as one 1-by-3 value.
    ASSERT_TRUE(put(m, chars("row"), tensor({1, 2, 3}, {1, 3})));
    EXPECT_EQ(*get(m, chars("row")), tensor({1, 2, 3}, {1, 3}));
    // A cell under a single key is stored as a cell too. It is split among keys only when the key
    // argument is itself a set of keys.
    ASSERT_TRUE(put(m, chars("cell"), row({num(1), num(2)})));
    EXPECT_EQ(get(m, chars("cell"))->as<CellArray>().data.size(), 2u);
    ASSERT_TRUE(put(m, chars("matrix"), tensor({1, 2, 3, 4}, {2, 2})));
    EXPECT_EQ(get(m, chars("matrix"))->as<Tensor>().shape, (Shape{2, 2}));

    // The nesting matters. The outer cell built in the calls below is the list of index arguments
    // and holds one argument, this inner cell, which is the set of two keys. Putting both keys
    // straight into the outer cell would make two arguments, which subsref refuses.
    Value keys = row({chars("x"), chars("y")});
    ASSERT_TRUE(call("containers.Map.subsasgn", {m, str("()"), row({keys}), tensor({5, 6}, {1, 2})}));
    // Reading with a key set answers a cell in the shape of that set, here 1-by-2, with each value
    // at its key's position.
    auto both = call("containers.Map.subsref", {m, str("()"), row({keys})});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->as<CellArray>().shape, (Shape{1, 2}));
    EXPECT_EQ(*both->as<CellArray>().data[1], num(6));
    // The same key twice keeps the later value.
    ASSERT_TRUE(call("containers.Map.subsasgn", {m, str("()"), row({row({chars("z"), chars("z")})}), tensor({1, 2}, {1, 2})}));
    EXPECT_EQ(*get(m, chars("z")), num(2));
}

TEST(ContainersMap, RefusalsLeaveTheMapUnchanged) {
    // The double value type is what allows an assignment to fail on its value while its keys are
    // good.
    Value m = make_map({row({chars("a"), chars("b")}), row({num(1), num(2)}), chars("ValueType"), chars("double")});
    const std::vector<std::string> before{"a", "b"};
    // Checks the keys, their order and the value under "a", the existing key that the refused
    // calls below try to overwrite or remove.
    auto unchanged = [&] {
        EXPECT_EQ(key_texts(m), before);
        EXPECT_EQ(*get(m, chars("a")), num(1));
    };
    // The second pair fails the value rule: nothing is stored.
    EXPECT_EQ(failure_of(call("containers.Map.subsasgn",
                              {m, str("()"), row({row({chars("a"), chars("c")})}), row({num(9), chars("x")})})),
              invalid("values must be numeric when ValueType is 'double' or 'single'"));
    unchanged();
    // A single value is not spread over several keys; the counts have to match.
    EXPECT_EQ(failure_of(call("containers.Map.subsasgn", {m, str("()"), row({row({chars("c"), chars("d")})}), num(1)})),
              invalid("assignment with 2 keys requires 2 values (got 1)"));
    // The one index argument is an empty key set, so the call asks for zero keys while 1 still
    // counts as one value.
    EXPECT_EQ(failure_of(call("containers.Map.subsasgn", {m, str("()"), row({row({})}), num(1)})),
              invalid("assignment with 0 keys requires 0 values (got 1)"));
    // A missing key, also one given twice, removes nothing.
    EXPECT_EQ(failure_of(call("containers.Map.remove", {m, row({chars("a"), chars("zz")})})), kMissing);
    EXPECT_EQ(failure_of(call("containers.Map.remove", {m, row({chars("a"), chars("a")})})), kMissing);
    unchanged();
    // Reading a set with one missing key fails as a whole; the value found for "a" is not
    // answered.
    EXPECT_EQ(failure_of(get(m, row({chars("a"), chars("zz")}))), kMissing);

    expect_failure("", "containers.Map.subsref", {m, str("{}"), row({chars("a")})},
                   invalid("curly-brace indexing is not supported."));
    expect_failure("", "containers.Map.subsref", {m, str("x"), row({chars("a")})},
                   invalid("unsupported indexing kind 'x'"));
    // The error shows the property name in lower case, since the name is folded before it is
    // matched.
    expect_failure("", "containers.Map.subsref", {m, str("."), chars("Foo")}, invalid("no such property 'foo'"));
    expect_failure("", "containers.Map.subsref", {m, str("."), num(1)}, invalid("property name must be text"));
    expect_failure("", "containers.Map.subsref", {m, str("()"), num(1)},
                   invalid("expected key arguments in a cell array, got Num(1.0)"));
    expect_failure("", "containers.Map.subsref", {m, str("()"), row({})},
                   invalid("indexing requires at least one key"));
    expect_failure("", "containers.Map.subsref", {m, str("()"), row({chars("a"), chars("b")})},
                   invalid("indexing expects a single key argument"));
    expect_failure("", "containers.Map.subsref", {num(1), str("()"), row({chars("a")})},
                   invalid("subsref expects a containers.Map handle, got Num(1.0)"));
    EXPECT_EQ(failure_of(call("containers.Map.subsasgn", {m, str("."), chars("Count"), num(3)})),
              invalid("property assignments are not supported."));
    EXPECT_EQ(failure_of(call("containers.Map.subsasgn", {m, str("{}"), row({chars("a")}), num(3)})),
              invalid("curly-brace assignment is not supported."));
    EXPECT_EQ(failure_of(call("containers.Map.keys", {num(1)})), invalid("expected a containers.Map handle"));
    // Errors about the number of arguments carry no identifier, unlike those the map rules raise.
    EXPECT_EQ(failure_of(call("containers.Map.values", {m, row({chars("a")})})), (Failure{"expected 1 args, got 2", std::nullopt}));
    EXPECT_EQ(failure_of(call("containers.Map.isKey", {m})), (Failure{"expected 2 args, got 1", std::nullopt}));
    unchanged();
}

TEST(ContainersMap, ConstructorRefusals) {
    // The size is taken before any constructor runs and compared after the refusals: a refused
    // constructor must not leave a record behind, even when it fails only once its keys and values
    // have been read.
    const size_t records = builtins::common::map_registry_size();
    auto refused = [](std::initializer_list<Value> args, std::string_view detail) {
        EXPECT_EQ(failure_of(call("containers.Map", args)), invalid(detail)) << detail;
    };
    refused({num(5)}, "constructor requires both keys and values when either is provided.");
    // A text first argument is read as an option name and not as a key, so "a" followed by 1 is an
    // unknown option, not a map with one entry.
    refused({chars("a"), num(1)}, "unrecognised option 'a'");
    refused({chars("KeyType")}, "missing value for option 'keytype'");
    // The missing value is noticed before the name is looked up, so even an unknown option alone
    // is reported this way.
    refused({chars("Bogus")}, "missing value for option 'bogus'");
    refused({chars("KeyType"), chars("int16")},
            "unsupported KeyType 'int16'. Valid types: char, string, double, int32, uint32, int64, uint64, logical.");
    refused({chars("ValueType"), num(1)}, "expected a ValueType string");
    refused({chars("UniformValues"), tensor({1, 0}, {1, 2})}, "UniformValues must be logical");
    refused({chars("ComparisonMethod"), chars("strcmpi")}, "only ComparisonMethod='strcmp' is supported.");
    // The constructor refuses a repeated key, while an assignment with a repeated key keeps the
    // later value.
    refused({row({chars("a"), chars("a")}), row({num(1), num(2)})}, "Duplicate key name was provided.");
    refused({row({chars("a"), chars("b")}), row({num(1)})}, "number of keys (2) must match number of values (1)");
    refused({tensor({1, 2, 3, 4}, {2, 2}), row({num(1), num(2), num(3), num(4)}), chars("KeyType"), chars("double")},
            "numeric keys must be scalar or vector shaped");
    // A 0-by-0 array is not vector shaped and is refused even with no values to match, while the
    // 1-by-0 array in the last check of this test makes an empty map.
    refused({tensor({}, {0, 0}), row({}), chars("KeyType"), chars("double")},
            "numeric keys must be scalar or vector shaped");
    refused({Value(*marvex_builtins::make_logical_array({1, 0}, {1, 2})), row({num(1), num(2)})},
            "logical arrays can only be used with KeyType='logical'");
    refused({row({row({chars("a")})}), row({num(1)})}, "nested cell arrays are not supported for keys");
    EXPECT_EQ(builtins::common::map_registry_size(), records);
    // The option's value is matched in any case: 'STRCMP' passes, while 'strcmpi' above is a
    // different method and is refused.
    EXPECT_TRUE(call("containers.Map", {chars("ComparisonMethod"), chars("STRCMP"), chars("KeyType"), chars("single")}));
    EXPECT_TRUE(call("containers.Map", {tensor({}, {1, 0}), row({}), chars("KeyType"), chars("double")}));
}

TEST(ContainersMap, IsKeyShapesAndObjectIndexing) {
    Value m = make_map({row({chars("a")}), row({num(1)})});
    EXPECT_EQ(*call("containers.Map.isKey", {m, chars("a")}), Value(true));
    // A cell with one key answers a plain logical scalar, like the key by itself. Two keys give a
    // 1-by-2 logical array, and an empty cell gives a 1-by-0 one.
    EXPECT_EQ(*call("containers.Map.isKey", {m, row({chars("a")})}), Value(true));
    EXPECT_EQ(*call("containers.Map.isKey", {m, row({chars("a"), chars("zz")})}),
              Value(*marvex_builtins::make_logical_array({1, 0}, {1, 2})));
    EXPECT_EQ(*call("containers.Map.isKey", {m, row({})}), Value(*marvex_builtins::make_logical_array({}, {1, 0})));
    Value d = make_map({chars("KeyType"), chars("double")});
    ASSERT_TRUE(put(d, num(2), num(20)));
    ASSERT_TRUE(put(d, num(3), num(30)));
    // Column-major keys give answers and values at the keys' own positions.
    EXPECT_EQ(*call("containers.Map.isKey", {d, tensor({1, 2, 3, 4}, {2, 2})}),
              Value(*marvex_builtins::make_logical_array({0, 1, 1, 0}, {2, 2})));
    // A read fails on any missing key, so key 1 has to be there before the grid is read.
    ASSERT_TRUE(put(d, num(1), num(10)));
    auto grid = get(d, tensor({1, 2, 3, 1}, {2, 2}));  // [1 3; 2 1]
    ASSERT_TRUE(grid);
    const CellArray& g = grid->as<CellArray>();
    // The keys are stored by columns but the cell's elements by rows, so the values have to change
    // places: keys 1, 2, 3, 1 come out as 10, 30, 20, 10. Copying them in key order would put 20
    // in the second place. Key 1 stands in the grid twice, which a read allows.
    EXPECT_EQ(*g.data[0], num(10));
    EXPECT_EQ(*g.data[1], num(30));  // row 1, column 2
    EXPECT_EQ(*g.data[2], num(20));

    // Through the object-indexing dispatch of handle objects.
    auto read = builtins::introspection::object_subsref(m, "()", row({chars("a")}));
    ASSERT_TRUE(read) << failure_of(read);
    EXPECT_EQ(*read, num(1));
}

TEST(ContainersMap, HandleChecksAndRecordLifetime) {
    Value m = make_map({});
    HandleRef h = m.as<HandleRef>();
    HandleRef lower = h;
    // The class name is compared exactly, case included, although option and property names are
    // not.
    lower.class_name = "containers.map";
    EXPECT_EQ(failure_of(call("containers.Map.keys", {Value(lower)})),
              invalid("expected handle of class 'containers.Map', got 'containers.map'"));
    HandleRef dead = h;
    // Only this copy of the handle is marked invalid; m and its record stay usable for the checks
    // below.
    dead.valid = false;
    EXPECT_EQ(failure_of(call("containers.Map.keys", {Value(dead)})), invalid("handle is invalid"));
    // map_key_count has no error to give: a handle that leads to no map answers nothing.
    EXPECT_EQ(map_key_count(Value(dead)), std::nullopt);

    // Builds a handle by hand around a given identifier. Its class name and valid flag are
    // correct, so the call passes those checks and fails, if at all, on the identifier.
    auto target = [](Value id) {
        StructValue s = make_struct_value();
        s.insert("id", std::move(id));
        return Value(HandleRef{"containers.Map", make_heap_cell(Value(std::move(s))), true});
    };
    const Failure corrupted{"containers.Map: internal operation failed: corrupted storage identifier",
                            "Marvex:containers.Map:Internal"};
    // The kind of the identifier decides the error: a negative double and a text are both
    // corrupted, while a negative integer has a message of its own.
    EXPECT_EQ(failure_of(call("containers.Map.keys", {target(num(-1))})), corrupted);
    EXPECT_EQ(failure_of(call("containers.Map.keys", {target(str("x"))})), corrupted);
    EXPECT_EQ(failure_of(call("containers.Map.keys", {target(Value(IntValue::i32(-1)))})),
              (Failure{"containers.Map: internal operation failed: negative map identifier", "Marvex:containers.Map:Internal"}));
    // This identifier is well formed but no record has it, so the failure comes from the registry
    // look-up and not from reading the identifier.
    EXPECT_EQ(failure_of(call("containers.Map.keys", {target(num(1e15))})),
              (Failure{"containers.Map: internal operation failed: internal storage not found", "Marvex:containers.Map:Internal"}));
    EXPECT_EQ(map_key_count(target(num(1e15))), std::nullopt);

    // A double identifier is truncated: the same record as the map's own.
    const uint64_t id = std::get<uint64_t>(h.target->as<StructValue>().fields.find("id")->as<IntValue>().variant());
    // Adding 0.7 leaves the whole part as it was, so truncation leads back to m's record, while
    // rounding would give the next identifier. The map is empty, hence the count of 0.
    EXPECT_EQ(map_key_count(target(num(static_cast<double>(id) + 0.7))), std::optional<size_t>(0));

    // The record goes with the last handle; a map held by another map goes with its holder.
    const size_t records = builtins::common::map_registry_size();
    {
        Value outer = make_map({});
        Value inner = make_map({});
        ASSERT_TRUE(put(outer, chars("inner"), inner));
        // Two maps were made, so two records were added; storing inner in outer only adds another
        // handle to the same record.
        EXPECT_EQ(builtins::common::map_registry_size(), records + 2);
    }
    // The local handle to inner goes first, but the copy held by outer keeps its record alive.
    // Dropping outer then frees both, so removing one record has to allow for the release of
    // another.
    EXPECT_EQ(builtins::common::map_registry_size(), records);
    // Identifiers are not reused.
    Value next = make_map({});
    const uint64_t next_id =
        std::get<uint64_t>(next.as<HandleRef>().target->as<StructValue>().fields.find("id")->as<IntValue>().variant());
    // The maps outer and inner were made after m and are gone by now. If their identifiers were
    // given out again, the new one could be as low as id + 1 or id + 2.
    EXPECT_GT(next_id, id + 2);

    // Records of many identifiers stay reachable while their handles live, whatever others leave.
    {
        std::vector<Value> many;
        for (int i = 0; i < 600; ++i) {
            many.push_back(make_map({}));
            ASSERT_TRUE(put(many.back(), chars("k"), num(i)));
        }
        // The 600 maps of the loop and the one held by next make 601.
        EXPECT_EQ(builtins::common::map_registry_size(), records + 601);
        // Overwriting a handle drops the last hold on its map, so the 300 maps at even positions
        // lose their records.
        for (size_t i = 0; i < many.size(); i += 2) many[i] = Value();
        // Each erase moves the rest down by one, so erasing at 0, 1, 2 and so on hits the original
        // positions 0, 2, 4, which are the emptied ones. The survivors close up, and position i
        // then holds the map that was at 2i + 1, with that number as its value.
        for (size_t i = 0; i < 300; ++i) many.erase(many.begin() + static_cast<long>(i));
        EXPECT_EQ(builtins::common::map_registry_size(), records + 301);
        for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(*get(many[i], chars("k")), num(2.0 * i + 1)) << i;
    }
    // The one record left over is that of next, which is still in scope.
    EXPECT_EQ(builtins::common::map_registry_size(), records + 1);
}

// The storage's own index: growth, removal of most entries (holes closed by compaction) and
// re-insertion, checked against the expected order and membership.

}  // namespace
}  // namespace marvex_runtime::testing
