#include "marvex/marvex-builtins/value.hpp"

#include "marvex/marvex-builtins/field_slot.hpp"
#include "marvex/marvex-builtins/nested_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace marvex_builtins {
namespace {

Tensor tensor(std::vector<double> data, Shape shape) { return std::move(make_tensor(std::move(data), std::move(shape))).value(); }

TEST(ValueTest, TagOrderIsFixed) {
    EXPECT_EQ(Value(IntValue::i8(1)).kind(), Value::Kind::Int);
    EXPECT_EQ(static_cast<int>(Value(1.0).kind()), 1);
    EXPECT_EQ(static_cast<int>(Value(true).kind()), 3);
    EXPECT_EQ(static_cast<int>(Value::from_str("a").kind()), 5);
    EXPECT_EQ(static_cast<int>(Value(tensor({1}, {1, 1})).kind()), 8);
    EXPECT_EQ(static_cast<int>(Value(GpuTensorHandle{}).kind()), 12);
    EXPECT_EQ(static_cast<int>(Value(MException{}).kind()), 23);
    EXPECT_EQ(kind_name(Value::Kind::BoundFunctionHandle), "BoundFunctionHandle");
}

TEST(ValueTest, BuildersDeriveRowsAndColsFromTheShape) {
    struct Case {
        Shape shape;
        size_t n;
        uint64_t rows, cols;
    };
    for (const Case& c : std::vector<Case>{{{3}, 3, 1, 3}, {{3, 1}, 3, 3, 1}, {{2, 3, 4}, 24, 2, 3}, {{}, 1, 0, 0}}) {
        auto t = make_tensor(std::vector<double>(c.n, 1.0), c.shape);
        ASSERT_TRUE(t) << t.error();
        EXPECT_EQ(t->rows, c.rows);
        EXPECT_EQ(t->cols, c.cols);
        EXPECT_EQ(t->dtype, NumericDType::F64);
        auto s = make_string_array(std::vector<std::string>(c.n, "x"), c.shape);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->rows, c.rows);
        EXPECT_EQ(s->cols, c.cols);
    }
}

TEST(ValueTest, BuildersRejectLengthMismatchWithTheirTexts) {
    EXPECT_EQ(make_tensor({1, 2, 3}, {2, 2}).error(), "Tensor data length 3 doesn't match shape [2, 2] (4 elements)");
    EXPECT_EQ(make_complex_tensor({{1, 0}}, {2}).error(),
              "ComplexTensor data length 1 doesn't match shape [2] (2 elements)");
    EXPECT_EQ(make_logical_array({1}, {0, 3}).error(), "LogicalArray data length 1 doesn't match shape [0, 3] (0 elements)");
    EXPECT_EQ(make_string_array({}, {}).error(), "StringArray data length 0 doesn't match shape [] (1 elements)");
    EXPECT_EQ(make_char_array({U'a'}, 2, 1).error(), "Char data length 1 doesn't match dimensions 2x1");
    // A cell's empty shape counts 0 elements.
    EXPECT_EQ(make_cell_array({make_heap_cell(Value(1.0))}, {}).error(),
              "Cell data length 1 doesn't match shape [] (0 elements)");
    // The overflow check comes before the count comparison.
    const uint64_t big = uint64_t{1} << 33;
    EXPECT_EQ(make_cell_array({}, {big, big}).error(), "Cell data shape exceeds platform limits");
    EXPECT_EQ(make_cell_array_handles({}, {big, big}).error(), "Cell data shape exceeds platform limits");
    // Other builders never build a record for an overflowing shape.
    EXPECT_FALSE(make_tensor({}, {big, big}));
}

TEST(ValueTest, LogicalAndCharBuilders) {
    EXPECT_EQ(make_logical_array({0, 2, 255}, {3})->data.vec(), (std::vector<uint8_t>{0, 1, 1}));
    CharArray c = make_char_row("\xC3\xA9\xF0\x9F\x98\x80");  // e-acute and an emoji
    EXPECT_EQ(c.rows, 1u);
    EXPECT_EQ(c.cols, 2u);
    EXPECT_EQ(c.row_text(0), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(make_zeros_tensor({2, 3}).data.size(), 6u);
    EXPECT_EQ(make_false_logical_array({2, 2}).data.vec(), (std::vector<uint8_t>(4, 0)));
    EXPECT_EQ(make_zeros_complex_tensor({3}).data.size(), 3u);
    Tensor e = empty_matrix_value().as<Tensor>();
    EXPECT_EQ(e.shape, (Shape{0, 0}));
    EXPECT_TRUE(e.data.empty());
}

TEST(ValueTest, CellGetReadsRowMajorAndChecksBounds) {
    std::vector<Value> vals;
    for (int k = 0; k < 6; ++k) vals.emplace_back(static_cast<double>(k));
    CellArray c = std::move(make_cell_array_handles_2d(std::move(vals), 2, 3)).value();
    EXPECT_EQ(c.get(1, 2)->as<double>(), 5.0);
    EXPECT_EQ(c.get(0, 1)->as<double>(), 1.0);
    EXPECT_EQ(c.get(2, 0).error(), "Cell index (2, 0) out of bounds for 2x3 cell array");
}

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
    EXPECT_EQ(Value(true).visit([](const auto& x) { return std::is_same_v<std::remove_cvref_t<decltype(x)>, bool>; }), true);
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

TEST(ValueTest, StructuralEquality) {
    const double nan = std::nan("");
    StructValue ab, ba;
    ab.insert("a", Value(1.0));
    ab.insert("b", Value::from_str("x"));
    ba.insert("b", Value::from_str("x"));
    ba.insert("a", Value(1.0));
    Tensor f32 = tensor({1, 2}, {1, 2});
    f32.dtype = NumericDType::F32;
    HandleRef h1{"A", make_heap_cell(Value(1.0)), true};
    HandleRef h2{"A", make_heap_cell(Value(1.0)), true};
    HandleRef h1_copy{"B", h1.target, false};

    struct Case {
        Value a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {Value(nan), Value(nan), false},
        {Value(0.0), Value(-0.0), true},
        {Value(IntValue::i8(1)), Value(IntValue::i16(1)), false},
        {Value(IntValue::i8(1)), Value(1.0), false},
        {Value(true), Value(*make_logical_array({1}, {1, 1})), false},
        {Value(ab), Value(ba), true},
        {Value(h1), Value(h2), false},
        {Value(h1), Value(h1_copy), true},
        {Value(tensor({1, 2}, {1, 2})), Value(f32), false},
        {Value(tensor({1, 2}, {1, 2})), Value(tensor({1, 2}, {2})), false},
        {Value(tensor({nan}, {1, 1})), Value(tensor({nan}, {1, 1})), false},
        {empty_matrix_value(), empty_matrix_value(), true},
        {Value(5.0), Value(tensor({5}, {1, 1})), false},
        {Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1)), Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1)),
         true},
        {Value(*make_cell_array_2d({GcPtr()}, 1, 1)), Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1)), false},
        {Value(Closure{"f", 3, {Value(1.0)}}), Value(Closure{"f", 3, {Value(1.0)}}), true},
        {Value(Closure{"f", 3, {}}), Value(Closure{"f", std::nullopt, {}}), false},
        {Value(BoundFunctionHandle{"f", 1}), Value(BoundFunctionHandle{"f", 2}), false},
        {Value(FunctionHandle{"f"}), Value(ExternalFunctionHandle{"f"}), false},
        {Value(OutputList{{Value(1.0)}}), Value(OutputList{{Value(1.0)}}), true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i << ": " << cases[i].a.fmt_debug();
    }
}

TEST(ValueTest, Conversions) {
    EXPECT_EQ(IntValue::u64(UINT64_MAX).to_i64(), INT64_MAX);
    EXPECT_EQ(IntValue::i8(-5).to_i64(), -5);
    EXPECT_EQ(Value(IntValue::u64(UINT64_MAX)).to_f64().value(), 9223372036854775807.0);
    EXPECT_EQ(Value(true).to_f64().error(), "cannot convert Bool(true) to f64");
    EXPECT_EQ(Value::from_str("x").as<std::string>(), "x");
    EXPECT_EQ(Tensor::try_from_value(Value(1.0)).error(), "cannot convert Num(1.0) to Tensor");
    EXPECT_TRUE(Tensor::try_from_value(Value(tensor({1}, {1}))));
}

TEST(ValueTest, ScalarStrings) {
    auto check = [&](const Value& v, std::string_view text) {
        EXPECT_EQ(value_to_scalar_string(v).value(), text) << v.fmt_debug();
    };
    check(Value(IntValue::i32(-42)), "-42");
    check(Value(1.0), "1");
    check(Value(0.1), "0.1");
    check(Value(1e21), "1000000000000000000000");
    check(Value(-0.0), "-0");
    check(Value(1.5e-7), "0.00000015");
    check(Value(std::numeric_limits<double>::infinity()), "inf");
    check(Value(-std::numeric_limits<double>::infinity()), "-inf");
    check(Value(std::nan("")), "NaN");
    check(Value(true), "true");
    check(Value::from_str("abc"), "abc");
    check(Value(*make_string_array({"s"}, {1, 1})), "s");
    check(Value(*make_char_array({}, 1, 0)), "");
    check(Value(make_char_row("hi")), "hi");
    EXPECT_EQ(value_to_scalar_string(Value(*make_char_array({}, 0, 0))).error(),
              "cannot convert multi-row char array to scalar string");
    EXPECT_EQ(value_to_scalar_string(Value(*make_string_array({}, {0, 0}))).error(),
              "cannot convert string array to scalar string");
    EXPECT_EQ(value_to_scalar_string(Value::complex(1, 2)).error(), "cannot convert Complex(1.0, 2.0) to String");
}

TEST(ValueTest, DebugText) {
    StructValue s;
    s.insert("a", Value(1.0));
    struct Case {
        Value v;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Value(IntValue::u8(5)), "Int(U8(5))"},
        {Value(3.0), "Num(3.0)"},
        {Value(-0.0), "Num(-0.0)"},
        {Value(0.1), "Num(0.1)"},
        {Value(1.5e-5), "Num(1.5e-5)"},
        {Value(1e16), "Num(1e16)"},
        {Value(123456789.5), "Num(123456789.5)"},
        {Value(std::nan("")), "Num(NaN)"},
        {Value(-std::numeric_limits<double>::infinity()), "Num(-inf)"},
        {Value::complex(1, -2), "Complex(1.0, -2.0)"},
        {Value(false), "Bool(false)"},
        {Value::from_str("a\"b\\\n"), R"(String("a\"b\\\n"))"},
        {Value(make_char_row("a'")), R"(CharArray(CharArray { data: ['a', '\''], rows: 1, cols: 2 }))"},
        {Value(tensor({1, 2.5}, {1, 2})),
         "Tensor(Tensor { data: [1.0, 2.5], shape: [1, 2], rows: 1, cols: 2, dtype: F64 })"},
        {Value(*make_complex_tensor({{1, 2}}, {1})),
         "ComplexTensor(ComplexTensor { data: [(1.0, 2.0)], shape: [1], rows: 1, cols: 1 })"},
        {Value(*make_logical_array({1, 0}, {2})), "LogicalArray(LogicalArray { data: [1, 0], shape: [2] })"},
        {Value(*make_string_array({"x"}, {1, 1})),
         R"(StringArray(StringArray { data: ["x"], shape: [1, 1], rows: 1, cols: 1 }))"},
        {Value(*make_cell_array_2d({GcPtr(), make_heap_cell(Value(true))}, 1, 2)),
         "Cell(CellArray { data: [GcPtr(null), GcPtr(Bool(true))], shape: [1, 2], rows: 1, cols: 2 })"},
        {Value(s), R"(Struct(StructValue { fields: {"a": Num(1.0)} }))"},
        {Value(GpuTensorHandle{{2, 2}, 1, 7}), "GpuTensor(GpuTensorHandle { shape: [2, 2], device_id: 1, buffer_id: 7 })"},
        {Value(HandleRef{"H", GcPtr(), false}), R"(HandleObject(HandleRef { class_name: "H", target: GcPtr(null), valid: false }))"},
        {Value(OutputList{{Value(1.0)}}), "OutputList([Num(1.0)])"},
        {Value(FunctionHandle{"sin"}), R"(FunctionHandle("sin"))"},
        {Value(BoundFunctionHandle{"f", 3}), R"(BoundFunctionHandle { name: "f", function: 3 })"},
        {Value(Closure{"f", std::nullopt, {}}), R"(Closure(Closure { function_name: "f", bound_function: None, captures: [] }))"},
        {Value(Closure{"f", 4, {}}), R"(Closure(Closure { function_name: "f", bound_function: Some(4), captures: [] }))"},
        {Value(ClassRef{"P"}), R"(ClassRef("P"))"},
        {Value(MException{"a:b", "m", {"s"}}), R"(MException(MException { identifier: "a:b", message: "m", stack: ["s"] }))"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.fmt_debug(), c.text);
}

TEST(ValueTest, DebugTextOfACycleTerminates) {
    // A handle object whose target refers back to itself through a property.
    GcPtr target = make_heap_cell(Value(make_object_instance("Node")));
    target->as<ObjectInstance>().properties.insert("self", Value(HandleRef{"Node", target, true}));
    std::string text = Value(HandleRef{"Node", target, true}).fmt_debug();
    EXPECT_NE(text.find("GcPtr(<cycle>)"), std::string::npos);
    target->as<ObjectInstance>().properties.remove("self");  // break the cycle so the cell is freed
}

TEST(ValueTest, LongChainsOfCellsAreFreedWithoutDeepRecursion) {
    Value v(1.0);
    for (int k = 0; k < 100000; ++k) v = Value(*make_cell_array_handles_2d({std::move(v)}, 1, 1));
    v = Value();  // must not overflow the stack
    SUCCEED();
}

using testing::nested;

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
    EXPECT_EQ(nested(2, "sl", Value(true)).fmt_debug(), R"(OutputList([Struct(StructValue { fields: {"a": Bool(true)} })]))");
    EXPECT_EQ(nested(2, "oc", Value(1.0)).fmt_debug(),
              "Cell(CellArray { data: [GcPtr(Object(ObjectInstance { class_name: \"P\", properties: "
              "{\"p\": Num(1.0)} }))], shape: [1, 1], rows: 1, cols: 1 })");
}

// Copies, moves and assignments keep the value for every kind, whether copied by its own members or
// by the walk; a value assigned from inside the value it replaces (v = v.a, by copy or by move)
// is taken before the old value goes.
TEST(ValueTest, CopiesMovesAndAssignmentsKeepEveryKind) {
    const Value kinds[] = {
        Value(IntValue::i16(-3)),
        Value(2.5),
        Value::complex(1, -1),
        Value(true),
        Value(make_false_logical_array({1, 2})),
        Value::from_str("a text longer than the short-string buffer"),
        Value(*make_string_array({"x", "y"}, {1, 2})),
        Value(make_char_row("row")),
        Value(tensor({1, 2, 3}, {1, 3})),
        Value(make_zeros_complex_tensor({2, 1})),
        Value(*make_cell_array_handles_2d({Value(1.0), Value::from_str("c")}, 1, 2)),
        nested(3, "s", Value(1.0)),
        Value(GpuTensorHandle{{2, 2}, 1, 7}),
        nested(2, "o", Value(2.0)),
        Value(HandleRef{"H", make_heap_cell(Value(3.0)), true}),
        Value(Listener{4, GcPtr(), "e", GcPtr(), true, true}),
        nested(3, "l", Value(4.0)),
        Value(FunctionHandle{"sin"}),
        Value(Closure{"f", 9, {nested(2, "sc", Value(5.0))}}),
        Value(ClassRef{"C"}),
        Value(MException{"A:b", "boom", {"f"}}),
    };
    for (const Value& original : kinds) {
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
        {"over an existing name", [](StructValue& s, const Value&, const Value&) { s.insert("a", Value::from_str("t")); }, false},
        {"a struct of numbers", [](StructValue& s, const Value&, const Value&) { s.insert("t", nested(3, "s", Value(1.0))); }, false},
        {"an object of numbers", [](StructValue& s, const Value&, const Value& o) { s.insert("o", o); }, false},
        {"a handle", [](StructValue& s, const Value& d, const Value&) { s.insert("h", Value(HandleRef{"H", make_heap_cell(d), true})); }, false},
        {"a failed lookup and a removal",
         [](StructValue& s, const Value&, const Value&) {
             EXPECT_EQ(s.fields.find("zz"), nullptr);
             s.fields.remove("a");
         },
         false},
        {"a device array", [](StructValue& s, const Value& d, const Value&) { s.insert("g", d); }, true},
        {"a struct holding one", [](StructValue& s, const Value& d, const Value&) { s.insert("t", nested(3, "s", d)); }, true},
        {"a cell of numbers", [](StructValue& s, const Value&, const Value&) { s.insert("c", nested(1, "c", Value(1.0))); }, true},
        {"a closure", [](StructValue& s, const Value&, const Value&) { s.insert("f", Value(Closure{"f", std::nullopt, {}})); }, true},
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

TEST(ValueTest, EqualityOfRecordsThatHoldValues) {
    StructValue a, b;
    a.insert("x", Value(1.0));
    a.insert("y", nested(3, "cs", Value(2.0)));
    b.insert("y", nested(3, "cs", Value(2.0)));
    b.insert("x", Value(1.0));
    EXPECT_TRUE(a == b);  // field order is not compared
    b.insert("x", Value(std::nan("")));
    EXPECT_FALSE(a == b);
    GcPtr t = make_heap_cell(Value(1.0));
    EXPECT_TRUE((Listener{1, t, "e", GcPtr(), true, true}) == (Listener{1, make_heap_cell(Value(1.0)), "e", GcPtr(), true, true}));
    EXPECT_FALSE((Listener{1, t, "e", GcPtr(), true, true}) == (Listener{1, t, "e", t, true, true}));
    EXPECT_FALSE(Value(Closure{"f", std::nullopt, {Value(1.0)}}) == Value(Closure{"g", std::nullopt, {Value(1.0)}}));
}

TEST(ShapeTest, TwoDimensionalViewAndPositions) {
    EXPECT_EQ(view_2d(Shape{}).rows, 0u);
    EXPECT_EQ(view_2d(Shape{5}).rows, 1u);
    EXPECT_EQ(view_2d(Shape{5}).cols, 5u);
    View2d v = view_2d(Shape{2, 3, 4});
    EXPECT_EQ(v.rows, 2u);
    EXPECT_EQ(v.cols, 3u);
    EXPECT_EQ(v.pages, 4u);
    EXPECT_EQ(col_major_index(v, 1, 2), 5u);
    EXPECT_EQ(row_major_index(v, 1, 2), 5u);
    EXPECT_EQ(col_major_index(v, 1, 0), 1u);
    EXPECT_EQ(row_major_index(v, 1, 0), 3u);
    EXPECT_EQ(col_major_index(v, 0, 0, 1), 6u);
    EXPECT_EQ(shape_strides(Shape{2, 3, 4}), (std::vector<uint64_t>{1, 2, 6}));
    EXPECT_EQ(element_count(Shape{}), 1u);
    EXPECT_FALSE(checked_element_count(Shape{uint64_t{1} << 40, uint64_t{1} << 40}));
}

}  // namespace
}  // namespace marvex_builtins
