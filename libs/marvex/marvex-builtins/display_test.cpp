#include "marvex/marvex-builtins/display.hpp"

#include "marvex/marvex-builtins/nested_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace marvex_builtins {
namespace {

const double kPi = 3.141592653589793;
const double kInf = std::numeric_limits<double>::infinity();

Tensor tensor(std::vector<double> data, Shape shape) { return std::move(make_tensor(std::move(data), std::move(shape))).value(); }

TEST(DisplayTest, NumberTextPerFormat) {
    using F = DisplayFormat;
    struct Case {
        F format;
        double x;
        std::string text;
    };
    const std::vector<Case> cases = {
        {F::Short, 3, "3"},
        {F::Short, -7, "-7"},
        {F::Short, 0.5, "0.5000"},
        {F::Short, kPi, "3.1416"},
        {F::Short, 12345.678, "1.2346e+04"},
        {F::Short, 0.0001, "1.0000e-04"},
        {F::Short, 1e15, "1.0000e+15"},
        {F::Short, -0.0, "0"},
        {F::Short, std::nan(""), "NaN"},
        {F::Short, -kInf, "-Inf"},
        {F::Long, kPi, "3.141592653589793"},
        {F::Long, 12345.678, "1.23456780000000e+04"},
        {F::ShortE, 0, "0.0000e+00"},
        {F::ShortE, 42, "4.2000e+01"},
        {F::LongE, kPi, "3.14159265358979e+00"},
        {F::LongE, 0, "0.00000000000000e+00"},
        {F::ShortE, 1e100, "1.0000e+100"},
        {F::ShortG, 123456, "123456"},
        {F::ShortG, 1234567, "1.2346e+06"},
        {F::ShortG, 0.5, "0.5"},
        {F::ShortG, 100, "100"},
        {F::ShortG, 0.00001234, "1.234e-05"},
        {F::ShortG, kPi, "3.1416"},
        {F::ShortG, 0, "0"},
        {F::LongG, kPi, "3.14159265358979"},
        {F::Rat, 0.5, "1/2"},
        {F::Rat, -0.75, "-3/4"},
        {F::Rat, kPi, "355/113"},
        {F::Rat, 5, "5"},
        {F::Rat, -2.5, "-5/2"},
        {F::Hex, 1, "3ff0000000000000"},
        {F::Hex, -0.0, "8000000000000000"},
        {F::Hex, kPi, "400921fb54442d18"},
        {F::Hex, 0, "0000000000000000"},
        {F::Hex, std::nan(""), "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_number_for_display(c.x, c.format), c.text)
            << "format " << static_cast<int>(c.format) << " x=" << c.x;
    }
}

TEST(DisplayTest, FormatIsPerThread) {
    set_display_format(DisplayFormat::Long);
    EXPECT_EQ(display_text(Value(kPi)), "3.141592653589793");
    std::string other;
    std::thread([&] { other = display_text(Value(kPi)); }).join();
    EXPECT_EQ(other, "3.1416");
    set_display_format(DisplayFormat::Short);
}

TEST(DisplayTest, DisplayTextPerKind) {
    StructValue s;
    s.insert("a", Value(1.0));
    s.insert("b", Value::from_str("x"));
    const auto c = [](double re, double im) { return Value::complex(re, im); };
    struct Case {
        Value v;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Value(IntValue::u64(UINT64_MAX)), "9223372036854775807"},
        {Value(5.0), "5"},
        {Value(true), "1"},
        {Value::from_str("it's"), "'it's'"},
        {c(1, 2), "1+2i"},
        {c(1, -2), "1-2i"},
        {c(0, 2), "2i"},
        {c(0, -2), "-2i"},
        {c(3, 0), "3"},
        {Value(tensor({5}, {1, 1})), "\n  5"},
        {Value(tensor({1, 2, 3}, {1, 3})), "\n  1  2  3"},
        {Value(tensor({1, 2, 3}, {3})), "[1 2 3]"},
        {Value(tensor({1, 2, 3, 4}, {2, 2})), "\n  1  3\n  2  4"},
        {Value(tensor({}, {0, 3})), ""},
        {Value(tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2})), "(:, :, 1) =\n  1  3\n  2  4\n\n(:, :, 2) =\n  5  7\n  6  8"},
        {Value(tensor({1, 2, 3, 4}, {1, 1, 2, 2})),
         "(:, :, 1, 1) =\n  1\n\n(:, :, 2, 1) =\n  2\n\n(:, :, 1, 2) =\n  3\n\n(:, :, 2, 2) =\n  4"},
        {Value(make_zeros_tensor({2, 3, 5000})), "Tensor(shape=[2, 3, 5000])"},
        {Value(make_false_logical_array({2, 3, 5000})), "2x3x5000 logical array"},
        {Value(*make_logical_array({1}, {1, 1})), "1"},
        {Value(*make_logical_array({1, 0}, {2})), "[1 0]"},
        {Value(*make_logical_array({1, 0, 0, 1}, {2, 2})), "\n  1  0\n  0  1"},
        {Value(*make_complex_tensor({{1, 2}, {3, 0}}, {2})), "[1+2i 3]"},
        {Value(*make_complex_tensor({{1, 0}, {2, 0}, {3, 0}, {4, 1}}, {2, 2})), "[1 3; 2 4+1i]"},
        {Value(make_zeros_complex_tensor({2, 2, 2000})), "ComplexTensor(shape=[2, 2, 2000])"},
        {Value(*make_string_array({"<missing>"}, {1, 1})), "<missing>"},
        {Value(*make_string_array({"a\"b"}, {1, 1})), "\"a\\\"b\""},
        {Value(*make_string_array({"a", "b", "c", "d"}, {2, 2})), "2x2 string array\n  \"a\"  \"c\"\n  \"b\"  \"d\""},
        {Value(*make_string_array({}, {0, 2})), "0x2 string array"},
        {Value(*make_string_array({"a", "b"}, {1, 1, 2})), "1x1x2 string array"},
        {Value(*make_char_array({U'a', U'b', U'c', U'd'}, 2, 2)), "\n  ab\n  cd"},
        {Value(*make_char_array({}, 0, 0)), ""},
        {Value(*make_cell_array_handles_2d({Value(1.0), Value::from_str("x")}, 1, 2)), "1x2 cell array\n  {1}  {'x'}"},
        {Value(*make_cell_array_handles_2d({}, 0, 3)), "0x3 cell array"},
        {Value(*make_cell_array_handles({Value(1.0), Value(2.0)}, {1, 1, 2})), "1x1x2 cell array"},
        {Value(s), "struct {a: 1, b: 'x'}"},
        {Value(StructValue{}), "struct {}"},
        {Value(GpuTensorHandle{{2, 2}, 0, 9}), "GpuTensor(shape=[2, 2], device=0, buffer=9)"},
        {Value(make_object_instance("Point")), "Point(props=0)"},
        {Value(OutputList{{Value(1.0), Value::from_str("a")}}), "[1, 'a']"},
        {Value(FunctionHandle{"sin"}), "@sin"},
        {Value(BoundFunctionHandle{"f", 2}), "@f"},
        {Value(Closure{"g", std::nullopt, {Value(1.0)}}), "<closure g captures=1>"},
        {Value(ClassRef{"Point"}), "<class Point>"},
        {Value(MException{"a:b", "msg", {}}), "MException(identifier='a:b', message='msg')"},
    };
    for (const Case& k : cases) EXPECT_EQ(display_text(k.v), k.text) << k.v.fmt_debug();
}

TEST(DisplayTest, HandlesShowTheTargetAddress) {
    GcPtr target = make_heap_cell(Value(make_object_instance("Obj")));
    char addr[32];
    std::snprintf(addr, sizeof addr, "%lx", static_cast<unsigned long>(target.address()));
    EXPECT_EQ(display_text(Value(HandleRef{"Obj", target, true})), std::string("<handle Obj @0x") + addr + " valid=true>");
    Listener l{7, target, "changed", GcPtr(), true, false};
    EXPECT_EQ(display_text(Value(l)), std::string("<listener id=7 Obj@0x") + addr + " 'changed' enabled=true valid=false>");
}

TEST(DisplayTest, AFailingSinkStopsTheWriting) {
    struct Limited final : TextSink {
        int budget = 2;
        std::string out;
        bool write(std::string_view t) override {
            if (budget-- <= 0) return false;
            out.append(t);
            return true;
        }
    } sink;
    EXPECT_FALSE(write_display(Value(tensor({1, 2, 3}, {1, 3})), sink));
    EXPECT_EQ(sink.out, "\n  1");
}

TEST(DisplayTest, NestedCellsAndStructsAtAnyDepth) {
    // Cells and structs in turn, 100,000 levels.
    auto nested = [](size_t depth) { return testing::nested(depth, "cs", Value(7.0)); };
    EXPECT_EQ(display_text(nested(2)), "struct {a: 1x1 cell array\n  {7}}");
    const std::string deep = display_text(nested(100000));
    EXPECT_EQ(deep.substr(0, 25), "struct {a: 1x1 cell array");
    EXPECT_TRUE(deep.ends_with(" {7" + std::string(100000, '}')));
    EXPECT_EQ(std::count(deep.begin(), deep.end(), '{'), 100000);
    // Elements of a 2-by-2 cell and an output list around them keep their places.
    Value grid(*make_cell_array_handles_2d({Value(1.0), nested(1), Value(OutputList{}), Value(2.0)}, 2, 2));
    EXPECT_EQ(display_text(Value(OutputList{{grid, Value(3.0)}})),
              "[2x2 cell array\n  {1}  {1x1 cell array\n  {7}}\n  {[]}  {2}, 3]");
}

}  // namespace
}  // namespace marvex_builtins
