// Copies of values: what they share, what a write unshares, struct fields and their names, and
// values nested deeper than native recursion could walk.
#include "marvex/marvex-builtins/value.hpp"

#include "marvex/marvex-builtins/field_slot.hpp"
#include "marvex/marvex-builtins/nested_test_support.hpp"

#include <gtest/gtest.h>

namespace marvex_builtins::value_sharing_test {
namespace {

Tensor tensor(std::vector<double> data, Shape shape) {
    return std::move(make_tensor(std::move(data), std::move(shape))).value();
}

using testing::nested;

TEST(ValueTest, CellCopiesShareElementsAndOutliveEachOther) {
    Value original(std::move(make_cell_array_handles_2d({Value::from_str("a"), Value(2.0)}, 1, 2)).value());
    Value copy = original.clone();
    const auto& a = original.as<CellArray>();
    const auto& b = copy.as<CellArray>();
    EXPECT_TRUE(a.data[0].same_target(b.data[0]));
    original = Value();  // release one copy
    EXPECT_EQ(b.get(0, 0)->as<std::string>(), "a");
    EXPECT_EQ(b.data[1].box()->refs.load(), 1u);
}

TEST(ValueTest, CopiesShareBuffersUntilWritten) {
    Value a(tensor({1, 2, 3}, {1, 3}));
    Value b = a;
    EXPECT_TRUE(a.as<Tensor>().data.shares_buffer_with(b.as<Tensor>().data));
    b.as<Tensor>().data.mut()[0] = 10;
    EXPECT_FALSE(a.as<Tensor>().data.shares_buffer_with(b.as<Tensor>().data));
    EXPECT_EQ(a.as<Tensor>().data[0], 1.0);
    EXPECT_EQ(b.as<Tensor>().data[0], 10.0);
    // An unshared buffer is written in place.
    const double* before = b.as<Tensor>().data.data();
    b.as<Tensor>().data.mut()[1] = 20;
    EXPECT_EQ(b.as<Tensor>().data.data(), before);
    // take() moves out of an unshared buffer and copies a shared one.
    Value c = a;
    std::vector<double> taken = std::move(c.as<Tensor>().data).take();
    EXPECT_EQ(taken, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(a.as<Tensor>().data.size(), 3u);
}

// Records held behind a shared pointer: copies share the record, reading never unshares it, and
// the first write through a copy gives that copy a record of its own.
TEST(ValueTest, CopiesShareLargeRecordsUntilWritten) {
    Value a(tensor({1, 2, 3}, {1, 3}));
    Value b = a;
    const Value& ca = a;
    const Value& cb = b;
    EXPECT_EQ(&ca.as<Tensor>(), &cb.as<Tensor>());
    EXPECT_EQ(ca.sharing().holders, 2u);
    EXPECT_EQ(ca.sharing().identity, cb.sharing().identity);
    b.as<Tensor>().shape = {3, 1};
    b.as<Tensor>().rows = 3;
    b.as<Tensor>().cols = 1;
    EXPECT_NE(&ca.as<Tensor>(), &cb.as<Tensor>());
    EXPECT_EQ(ca.as<Tensor>().shape, (Shape{1, 3}));
    EXPECT_EQ(cb.as<Tensor>().shape, (Shape{3, 1}));
    EXPECT_TRUE(ca.as<Tensor>().data.shares_buffer_with(cb.as<Tensor>().data));
    // An unshared record is written in place.
    const Tensor* own = &cb.as<Tensor>();
    EXPECT_EQ(b.get_if<Tensor>(), own);
    EXPECT_EQ(b.get_if<CellArray>(), nullptr);
    // Inline kinds have no shared record.
    EXPECT_EQ(Value(1.0).sharing().identity, nullptr);
    EXPECT_EQ(Value::from_str("s").sharing().holders, 1u);

    // take() copies a shared record and moves out of an unshared one.
    Value c = a;
    Tensor t = c.take<Tensor>();
    EXPECT_EQ(t.shape, (Shape{1, 3}));
    EXPECT_EQ(ca.as<Tensor>().data.size(), 3u);
    Tensor u = a.take<Tensor>();  // c still holds the record
    EXPECT_EQ(u.data.size(), 3u);
    Value d(tensor({4}, {1, 1}));
    Tensor w = d.take<Tensor>();
    EXPECT_EQ(w.data[0], 4.0);

    // A moved-from value reads as an empty record and can be written again.
    Value e(MException{"a:b", "msg", {"f"}});
    Value f = std::move(e);
    EXPECT_EQ(f.as<MException>().identifier, "a:b");
    EXPECT_TRUE(e.is<MException>());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(std::as_const(e).as<MException>().message, "");
    e.as<MException>().message = "again";
    EXPECT_EQ(e.as<MException>().message, "again");
    EXPECT_EQ(f.as<MException>().message, "msg");

    // visit hands over the payload itself.
    EXPECT_EQ(a.visit([](const auto& x) { return std::is_same_v<std::remove_cvref_t<decltype(x)>, Tensor>; }), true);
    EXPECT_EQ(Value(true).visit([](const auto& x) { return std::is_same_v<std::remove_cvref_t<decltype(x)>, bool>; }),
              true);
}

// Struct fields and object properties are shared by copies until one writes; a write along a
// path unshares the records on the path only.
TEST(ValueTest, CopiesShareFieldsUntilWritten) {
    StructValue inner;
    inner.insert("x", Value(1.0));
    StructValue outer;
    outer.insert("a", Value(inner));
    outer.insert("b", Value(inner));
    Value v(std::move(outer));
    Value copy = v;
    const FieldMap& vf = v.as<StructValue>().fields;
    EXPECT_TRUE(vf.shares_entries_with(copy.as<StructValue>().fields));

    // copy.a.x = 2: copy and copy.a get entries of their own, copy.b stays shared with v.b.
    copy.as<StructValue>().fields.find("a")->as<StructValue>().fields.find("x")->as<double>() = 2.0;
    const FieldMap& cf = copy.as<StructValue>().fields;
    EXPECT_FALSE(vf.shares_entries_with(cf));
    EXPECT_FALSE(vf.find("a")->as<StructValue>().fields.shares_entries_with(cf.find("a")->as<StructValue>().fields));
    EXPECT_TRUE(vf.find("b")->as<StructValue>().fields.shares_entries_with(cf.find("b")->as<StructValue>().fields));
    EXPECT_EQ(vf.find("a")->as<StructValue>().fields.find("x")->as<double>(), 1.0);
    EXPECT_EQ(cf.find("a")->as<StructValue>().fields.find("x")->as<double>(), 2.0);

    // A failed lookup, a removal and an insert through a copy leave the original alone.
    Value other = v;
    EXPECT_EQ(other.as<StructValue>().fields.find("zz"), nullptr);
    EXPECT_TRUE(other.as<StructValue>().fields.shares_entries_with(vf));
    EXPECT_TRUE(other.as<StructValue>().fields.remove("a"));
    other.as<StructValue>().insert("c", Value(3.0));
    EXPECT_EQ(vf.size(), 2u);
    EXPECT_TRUE(vf.contains("a"));
    EXPECT_FALSE(vf.contains("c"));

    ObjectInstance o = make_object_instance("P");
    o.properties.insert("p", Value(1.0));
    ObjectInstance o2 = o;
    o2.properties.insert("p", Value(5.0));
    EXPECT_EQ(o.properties.find("p")->as<double>(), 1.0);
    EXPECT_EQ(o2.properties.find("p")->as<double>(), 5.0);
}

TEST(ValueTest, AFieldRewrittenInPlaceKeepsItsPositionAndLeavesOtherCopiesAlone) {
    StructValue s;
    for (const char* name : {"a", "b", "a_longer_name"}) s.insert(name, Value::from_str(name));
    const StructValue before = s;

    Value taken;
    EXPECT_FALSE(take_field(s.fields, "zz", taken));
    EXPECT_TRUE(s.fields.shares_entries_with(before.fields));  // a miss writes nothing

    const std::optional<size_t> at = take_field(s.fields, "a_longer_name", taken);
    ASSERT_EQ(at, 2u);
    EXPECT_EQ(taken, Value::from_str("a_longer_name"));
    EXPECT_FALSE(s.fields.shares_entries_with(before.fields));
    put_field(s.fields, *at, Value(7.0));
    ASSERT_TRUE(take_field(s.fields, "a", taken));
    put_field(s.fields, 0, Value(1.0));

    std::vector<std::pair<std::string, Value>> fields;
    for (const auto& [name, value] : s.fields) fields.emplace_back(name.str(), value);
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, Value>>{
                          {"a", Value(1.0)}, {"b", Value::from_str("b")}, {"a_longer_name", Value(7.0)}}));
    EXPECT_EQ(before.fields.find("a_longer_name")->as<std::string>(), "a_longer_name");
    EXPECT_EQ(before.fields.find("a")->as<std::string>(), "a");
}

// Names of up to seven bytes are held in the name itself; longer ones in a text that copies
// share, also through the field maps that hold them.
TEST(ValueTest, FieldNamesReadAsTheirTextAndShareLongTexts) {
    for (std::string_view text : {"", "a", "seven77", "eight888", "a considerably longer field name"}) {
        SCOPED_TRACE(text);
        const FieldName n(text);
        EXPECT_EQ(n.view(), text);
        EXPECT_EQ(n.size(), text.size());
        EXPECT_EQ(std::string(n), text);
        EXPECT_TRUE(n == text);
        EXPECT_TRUE(n == FieldName(std::string(text)));
        EXPECT_FALSE(n == FieldName("other name"));
        EXPECT_EQ(n.shares_text_with(FieldName(n)), text.size() > 7);
        EXPECT_EQ("<" + n + ">", "<" + std::string(text) + ">");
    }
    EXPECT_TRUE(FieldName("abc") < FieldName("abd"));
    FieldName moved("a considerably longer field name");
    FieldName to = std::move(moved);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(to.view(), "a considerably longer field name");

    StructValue a;
    a.insert(to, Value(1.0));
    StructValue b;
    b.insert(to, Value(2.0));
    EXPECT_TRUE(a.fields.begin()->first.shares_text_with(b.fields.begin()->first));
    Value copy(a);
    copy.as<StructValue>().insert("x", Value(3.0));  // copy gets entries of its own; the names stay shared
    EXPECT_TRUE(copy.as<StructValue>().fields.begin()->first.shares_text_with(to));
    EXPECT_EQ(a.fields.size(), 1u);
}

// Maps below and above the size from which they keep an index of their names: the same order,
// look-ups, misses, re-inserts in place, removals (later entries move up), copies that write.
TEST(ValueTest, MapsOfManyFieldsKeepOrderAndFindEveryName) {
    for (const int n : {31, 32, 33, 40, 5000}) {
        SCOPED_TRACE(n);
        auto name = [](int i) { return i % 3 ? "f" + std::to_string(i) : "a_longer_field_" + std::to_string(i); };
        StructValue s;
        for (int i = 0; i < n; ++i) EXPECT_FALSE(s.insert(name(i), Value(static_cast<double>(i))));
        const StructValue before = s;
        ASSERT_EQ(s.fields.size(), static_cast<size_t>(n));
        int at = 0;
        for (const auto& [k, v] : s.fields) EXPECT_EQ(k.view(), name(at++));
        for (int i = 0; i < n; ++i) ASSERT_EQ(s.fields.find(name(i))->as<double>(), i) << name(i);
        EXPECT_EQ(s.fields.find("f" + std::to_string(n)), nullptr);
        EXPECT_EQ(s.fields.find("a_longer_field_" + std::to_string(3 * n)), nullptr);
        EXPECT_EQ(s.fields.find(""), nullptr);

        // A name again keeps its place; removals move the later names up.
        EXPECT_EQ(s.insert(name(n / 2), Value(-1.0))->as<double>(), n / 2);
        EXPECT_EQ(s.fields.remove(name(0))->as<double>(), 0.0);
        EXPECT_EQ(s.fields.remove(name(n - 1))->as<double>(), n - 1);
        EXPECT_FALSE(s.fields.remove(name(0)));
        s.insert("tail_name_after_removals", Value(7.0));
        std::vector<std::string> names;
        for (const auto& [k, v] : s.fields) names.push_back(k);
        ASSERT_EQ(names.size(), static_cast<size_t>(n - 1));
        EXPECT_EQ(names.front(), name(1));
        EXPECT_EQ(names.back(), "tail_name_after_removals");
        for (int i = 1; i < n - 1; ++i) ASSERT_EQ(s.fields.find(name(i))->as<double>(), i == n / 2 ? -1 : i);
        EXPECT_EQ(s.fields.find("tail_name_after_removals")->as<double>(), 7.0);
        Value taken;
        EXPECT_EQ(take_field(s.fields, name(2), taken), 1u);

        // The copy taken before the writes still reads as it was.
        for (int i = 0; i < n; ++i) ASSERT_EQ(before.fields.find(name(i))->as<double>(), i);
        EXPECT_EQ(before.fields.find("tail_name_after_removals"), nullptr);
    }
}

TEST(ValueTest, StructInsertKeepsPositionOfExistingNames) {
    StructValue s = make_struct_value();
    EXPECT_FALSE(s.insert("a", Value(1.0)));
    EXPECT_FALSE(s.insert("b", Value(2.0)));
    auto previous = s.insert("a", Value(3.0));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->as<double>(), 1.0);
    std::vector<std::string> names;
    for (const auto& [k, v] : s.fields) names.push_back(k);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.fields.find("a")->as<double>(), 3.0);
}

TEST(ValueTest, LongChainsOfCellsAreFreedWithoutDeepRecursion) {
    Value v(1.0);
    for (int k = 0; k < 100000; ++k) v = Value(*make_cell_array_handles_2d({std::move(v)}, 1, 1));
    v = Value();  // must not overflow the stack
    SUCCEED();
}

TEST(ValueTest, DeeplyNestedValuesAreCopiedComparedWrittenAndFreed) {
    constexpr size_t kDepth = 100000;
    for (std::string_view kinds : {"c", "s", "csolf"}) {
        SCOPED_TRACE(kinds);
        Value v = nested(kDepth, kinds, Value(1.0));
        Value copy = v;  // a copy of a struct copies every level
        EXPECT_TRUE(copy == v);
        EXPECT_FALSE(nested(kDepth, kinds, Value(2.0)) == v);
        EXPECT_FALSE(nested(kDepth - 1, kinds, Value(1.0)) == v);
        const std::string text = v.fmt_debug();
        EXPECT_NE(text.find("Num(1.0)"), std::string::npos);
        EXPECT_GT(text.size(), kDepth * 10);
        copy = Value();
        v = Value();  // neither frees recursively
    }
    // The text of a few levels is the text the recursive form gave.
    EXPECT_EQ(nested(2, "sl", Value(true)).fmt_debug(),
              R"(OutputList([Struct(StructValue { fields: {"a": Bool(true)} })]))");
    EXPECT_EQ(nested(2, "oc", Value(1.0)).fmt_debug(),
              "Cell(CellArray { data: [GcPtr(Object(ObjectInstance { class_name: \"P\", properties: "
              "{\"p\": Num(1.0)} }))], shape: [1, 1], rows: 1, cols: 1 })");
}

// Copies, moves and assignments keep the value for every kind, whether copied by its own members or
// by the walk; a value assigned from inside the value it replaces (v = v.a, by copy or by move)
// is taken before the old value goes.
void expect_copies_keep(const Value& original) {
    SCOPED_TRACE(original.fmt_debug());
    Value copy = original;
    EXPECT_EQ(copy.kind(), original.kind());
    EXPECT_TRUE(copy == original || original.is<double>());
    Value moved = std::move(copy);
    EXPECT_EQ(moved.fmt_debug(), original.fmt_debug());
    Value assigned(1.0);
    assigned = moved;
    EXPECT_EQ(assigned.fmt_debug(), original.fmt_debug());
    assigned = Value::from_str("replaced");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.fmt_debug(), original.fmt_debug());

    for (bool by_move : {false, true}) {
        StructValue holder;
        holder.insert("a", original);
        holder.insert("b", Value(1.0));
        Value v(std::move(holder));  // holds its fields alone: the old value goes with them
        Value* inside = v.as<StructValue>().fields.find("a");
        if (by_move) {
            v = std::move(*inside);
        } else {
            v = *inside;
        }
        EXPECT_EQ(v.fmt_debug(), original.fmt_debug()) << by_move;
    }
}

TEST(ValueTest, CopiesMovesAndAssignmentsKeepEveryKind) {
    expect_copies_keep(Value(IntValue::i16(-3)));
    expect_copies_keep(Value(2.5));
    expect_copies_keep(Value::complex(1, -1));
    expect_copies_keep(Value(true));
    expect_copies_keep(Value(make_false_logical_array({1, 2})));
    expect_copies_keep(Value::from_str("a text longer than the short-string buffer"));
    expect_copies_keep(Value(*make_string_array({"x", "y"}, {1, 2})));
    expect_copies_keep(Value(make_char_row("row")));
    expect_copies_keep(Value(tensor({1, 2, 3}, {1, 3})));
    expect_copies_keep(Value(make_zeros_complex_tensor({2, 1})));
    expect_copies_keep(Value(*make_cell_array_handles_2d({Value(1.0), Value::from_str("c")}, 1, 2)));
    expect_copies_keep(nested(3, "s", Value(1.0)));
    expect_copies_keep(Value(GpuTensorHandle{{2, 2}, 1, 7}));
    expect_copies_keep(nested(2, "o", Value(2.0)));
    expect_copies_keep(Value(HandleRef{"H", make_heap_cell(Value(3.0)), true}));
    expect_copies_keep(Value(Listener{4, GcPtr(), "e", GcPtr(), true, true}));
    expect_copies_keep(nested(3, "l", Value(4.0)));
    expect_copies_keep(Value(FunctionHandle{"sin"}));
    expect_copies_keep(Value(Closure{"f", 9, {nested(2, "sc", Value(5.0))}}));
    expect_copies_keep(Value(ClassRef{"C"}));
    expect_copies_keep(Value(MException{"A:b", "boom", {"f"}}));
}

// Fields know that no device array lies below them only while every value stored was known to
// hold none; an entry handed out for writing, or a cell (whose elements change in place through
// their handles), ends that for good, also for the copies written after it.
TEST(ValueTest, FieldsTellWhetherADeviceArrayMayLieBelow) {
    const Value device(GpuTensorHandle{{1}, 0, 1});
    ObjectInstance plain_object = make_object_instance("P");
    plain_object.properties.insert("p", Value(1.0));
    struct Case {
        const char* how;
        void (*write)(StructValue&, const Value& device, const Value& object);
        bool may;
    };
    const Case cases[] = {
        {"a number", [](StructValue& s, const Value&, const Value&) { s.insert("n", Value(2.0)); }, false},
        {"over an existing name",
         [](StructValue& s, const Value&, const Value&) { s.insert("a", Value::from_str("t")); }, false},
        {"a struct of numbers",
         [](StructValue& s, const Value&, const Value&) { s.insert("t", nested(3, "s", Value(1.0))); }, false},
        {"an object of numbers", [](StructValue& s, const Value&, const Value& o) { s.insert("o", o); }, false},
        {"a handle",
         [](StructValue& s, const Value& d, const Value&) {
             s.insert("h", Value(HandleRef{"H", make_heap_cell(d), true}));
         },
         false},
        {"a failed lookup and a removal",
         [](StructValue& s, const Value&, const Value&) {
             EXPECT_EQ(s.fields.find("zz"), nullptr);
             s.fields.remove("a");
         },
         false},
        {"a device array", [](StructValue& s, const Value& d, const Value&) { s.insert("g", d); }, true},
        {"a struct holding one", [](StructValue& s, const Value& d, const Value&) { s.insert("t", nested(3, "s", d)); },
         true},
        {"a cell of numbers",
         [](StructValue& s, const Value&, const Value&) { s.insert("c", nested(1, "c", Value(1.0))); }, true},
        {"a closure",
         [](StructValue& s, const Value&, const Value&) {
             s.insert("f", Value(Closure{"f", std::nullopt, {}}));
         },
         true},
        {"a pointer handed out", [](StructValue& s, const Value&, const Value&) { s.fields.find("a"); }, true},
        {"a field rewritten with a number",
         [](StructValue& s, const Value&, const Value&) {
             Value v;
             put_field(s.fields, *take_field(s.fields, "s", v), Value(4.0));
         },
         false},
        {"a field rewritten with a device array",
         [](StructValue& s, const Value& d, const Value&) {
             Value v;
             put_field(s.fields, *take_field(s.fields, "a", v), d);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        StructValue original;
        original.insert("a", Value(1.0));
        original.insert("s", nested(2, "s", Value(1.0)));
        ASSERT_FALSE(original.fields.may_hold_device_arrays());
        StructValue copy = original;
        c.write(copy, device, Value(plain_object));
        EXPECT_EQ(copy.fields.may_hold_device_arrays(), c.may);
        EXPECT_FALSE(original.fields.may_hold_device_arrays());
        // Kept by later copies, written or not.
        StructValue later = copy;
        later.insert("n", Value(3.0));
        EXPECT_EQ(later.fields.may_hold_device_arrays(), c.may);
    }
}

}  // namespace
}  // namespace marvex_builtins::value_sharing_test
