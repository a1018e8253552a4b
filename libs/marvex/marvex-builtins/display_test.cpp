/*
 * Checks the display text of numbers, of the many kinds of value and of deeply nested ones, and
 * that writing stops when the sink refuses. format_number_for_display is given its format, while
 * display_text uses the calling thread's, so the literals for display_text rely on Short being
 * active. This text has its own layout, apart from the lines disp writes: numeric columns sit two
 * spaces apart without a minimum width, and a 2-D array starts with a line feed.
 */
#include "marvex/marvex-builtins/display.hpp"

#include "marvex/marvex-builtins/nested_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace marvex_builtins::display_test {
namespace {

const double kPi = 3.141592653589793;
const double kInf = std::numeric_limits<double>::infinity();

// Data runs down the columns: {1, 2, 3, 4} with shape {2, 2} has the rows 1 3 and 2 4.
Tensor tensor(std::vector<double> data, Shape shape) { return std::move(make_tensor(std::move(data), std::move(shape))).value(); }

TEST(DisplayTest, NumberTextPerFormat) {
    using F = DisplayFormat;
    // The format is an argument, so these checks neither read nor change the thread's setting.
    auto check = [&](const F& format, double x, std::string_view text) {
        EXPECT_EQ(format_number_for_display(x, format), text) << "format " << static_cast<int>(format) << " x=" << x;
    };
    check(F::Short, 3, "3");
    check(F::Short, -7, "-7");
    check(F::Short, 0.5, "0.5000");
    check(F::Short, kPi, "3.1416");
    check(F::Short, 12345.678, "1.2346e+04");
    check(F::Short, 0.0001, "1.0000e-04");
    // Whole, yet in exponent form: whole numbers are written out in full only up to some size.
    check(F::Short, 1e15, "1.0000e+15");
    // Short drops the sign of negative zero; the Hex check further down keeps it as the top bit.
    check(F::Short, -0.0, "0");
    check(F::Short, std::nan(""), "NaN");
    check(F::Short, -kInf, "-Inf");
    check(F::Long, kPi, "3.141592653589793");
    check(F::Long, 12345.678, "1.23456780000000e+04");
    check(F::ShortE, 0, "0.0000e+00");
    check(F::ShortE, 42, "4.2000e+01");
    check(F::LongE, kPi, "3.14159265358979e+00");
    check(F::LongE, 0, "0.00000000000000e+00");
    // The exponent has at least two digits and grows to three here, so E texts are not of fixed
    // width.
    check(F::ShortE, 1e100, "1.0000e+100");
    check(F::ShortG, 123456, "123456");
    // Rounded to five significant digits, while the whole number 123456 above keeps all six of its
    // digits.
    check(F::ShortG, 1234567, "1.2346e+06");
    check(F::ShortG, 0.5, "0.5");
    check(F::ShortG, 100, "100");
    // Five significant digits would give 1.2340e-05; the G formats drop the trailing zero.
    check(F::ShortG, 0.00001234, "1.234e-05");
    check(F::ShortG, kPi, "3.1416");
    check(F::ShortG, 0, "0");
    check(F::LongG, kPi, "3.14159265358979");
    check(F::Rat, 0.5, "1/2");
    check(F::Rat, -0.75, "-3/4");
    // A close fraction, not an exact one: 355/113 is about 3.1415929.
    check(F::Rat, kPi, "355/113");
    check(F::Rat, 5, "5");
    check(F::Rat, -2.5, "-5/2");
    // The bits of the IEEE double: 1 has the biased exponent 1023, which is 3ff, and a zero
    // fraction.
    check(F::Hex, 1, "3ff0000000000000");
    check(F::Hex, -0.0, "8000000000000000");
    check(F::Hex, kPi, "400921fb54442d18");
    check(F::Hex, 0, "0000000000000000");
    // NaN is written by name even in Hex, not as its bits.
    check(F::Hex, std::nan(""), "NaN");
}

TEST(DisplayTest, FormatIsPerThread) {
    // EXPECT_EQ does not leave the test on a mismatch, so the reset to Short at the end is still
    // reached and later tests on this thread see the default.
    set_display_format(DisplayFormat::Long);
    EXPECT_EQ(display_text(Value(kPi)), "3.141592653589793");
    std::string other;
    // Joined at once, so the text is complete before it is read. The new thread starts in Short
    // even though its creator is in Long.
    std::thread([&] { other = display_text(Value(kPi)); }).join();
    EXPECT_EQ(other, "3.1416");
    set_display_format(DisplayFormat::Short);
}

TEST(DisplayTest, DisplayTextPerKind) {
    StructValue s;
    s.insert("a", Value(1.0));
    s.insert("b", Value::from_str("x"));
    const auto c = [](double re, double im) { return Value::complex(re, im); };
    auto check = [&](const Value& v, std::string_view text) { EXPECT_EQ(display_text(v), text) << v.fmt_debug(); };
    // The expected text is the largest signed 64-bit value; the disp lines write the same input as
    // 18446744073709551615.
    check(Value(IntValue::u64(UINT64_MAX)), "9223372036854775807");
    check(Value(5.0), "5");
    check(Value(true), "1");
    check(Value::from_str("it's"), "'it's'");
    check(c(1, 2), "1+2i");
    check(c(1, -2), "1-2i");
    check(c(0, 2), "2i");
    check(c(0, -2), "-2i");
    check(c(3, 0), "3");
    check(Value(tensor({5}, {1, 1})), "\n  5");
    check(Value(tensor({1, 2, 3}, {1, 3})), "\n  1  2  3");
    // A shape with one extent gets the bracketed one-line form, whereas 1 by 3 is laid out as a
    // matrix row.
    check(Value(tensor({1, 2, 3}, {3})), "[1 2 3]");
    check(Value(tensor({1, 2, 3, 4}, {2, 2})), "\n  1  3\n  2  4");
    check(Value(tensor({}, {0, 3})), "");
    check(Value(tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2})),
          "(:, :, 1) =\n  1  3\n  2  4\n\n(:, :, 2) =\n  5  7\n  6  8");
    check(Value(tensor({1, 2, 3, 4}, {1, 1, 2, 2})),
          "(:, :, 1, 1) =\n  1\n\n(:, :, 2, 1) =\n  2\n\n(:, :, 1, 2) =\n  3\n\n(:, :, 2, 2) =\n  4");
    // With 2 * 3 * 5000 = 30,000 elements the text gives just the shape; the 2x2x2 tensor above is
    // written out in pages.
    check(Value(make_zeros_tensor({2, 3, 5000})), "Tensor(shape=[2, 3, 5000])");
    check(Value(make_false_logical_array({2, 3, 5000})), "2x3x5000 logical array");
    check(Value(*make_logical_array({1}, {1, 1})), "1");
    check(Value(*make_logical_array({1, 0}, {2})), "[1 0]");
    check(Value(*make_logical_array({1, 0, 0, 1}, {2, 2})), "\n  1  0\n  0  1");
    check(Value(*make_complex_tensor({{1, 2}, {3, 0}}, {2})), "[1+2i 3]");
    // Complex matrices stay on one line with semicolons between rows; the data still runs down the
    // columns, so 1 and 3 share the first row.
    check(Value(*make_complex_tensor({{1, 0}, {2, 0}, {3, 0}, {4, 1}}, {2, 2})), "[1 3; 2 4+1i]");
    check(Value(make_zeros_complex_tensor({2, 2, 2000})), "ComplexTensor(shape=[2, 2, 2000])");
    // An element with this text is written without quotes, unlike other string elements.
    check(Value(*make_string_array({"<missing>"}, {1, 1})), "<missing>");
    // Inner quotes are escaped with a backslash here, not doubled as in the disp lines.
    check(Value(*make_string_array({"a\"b"}, {1, 1})), "\"a\\\"b\"");
    check(Value(*make_string_array({"a", "b", "c", "d"}, {2, 2})), "2x2 string array\n  \"a\"  \"c\"\n  \"b\"  \"d\"");
    check(Value(*make_string_array({}, {0, 2})), "0x2 string array");
    check(Value(*make_string_array({"a", "b"}, {1, 1, 2})), "1x1x2 string array");
    check(Value(*make_char_array({U'a', U'b', U'c', U'd'}, 2, 2)), "\n  ab\n  cd");
    check(Value(*make_char_array({}, 0, 0)), "");
    check(Value(*make_cell_array_handles_2d({Value(1.0), Value::from_str("x")}, 1, 2)), "1x2 cell array\n  {1}  {'x'}");
    check(Value(*make_cell_array_handles_2d({}, 0, 3)), "0x3 cell array");
    check(Value(*make_cell_array_handles({Value(1.0), Value(2.0)}, {1, 1, 2})), "1x1x2 cell array");
    check(Value(s), "struct {a: 1, b: 'x'}");
    check(Value(StructValue{}), "struct {}");
    check(Value(GpuTensorHandle{{2, 2}, 0, 9}), "GpuTensor(shape=[2, 2], device=0, buffer=9)");
    check(Value(make_object_instance("Point")), "Point(props=0)");
    check(Value(OutputList{{Value(1.0), Value::from_str("a")}}), "[1, 'a']");
    check(Value(FunctionHandle{"sin"}), "@sin");
    check(Value(BoundFunctionHandle{"f", 2}), "@f");
    check(Value(Closure{"g", std::nullopt, {Value(1.0)}}), "<closure g captures=1>");
    check(Value(ClassRef{"Point"}), "<class Point>");
    check(Value(MException{"a:b", "msg", {}}), "MException(identifier='a:b', message='msg')");
}

TEST(DisplayTest, HandlesShowTheTargetAddress) {
    GcPtr target = make_heap_cell(Value(make_object_instance("Obj")));
    char addr[32];
    // The address changes from run to run, so the expected text is built from the target itself.
    // An unsigned long needs at most 16 hex digits, which fits the buffer with its terminator.
    std::snprintf(addr, sizeof addr, "%lx", static_cast<unsigned long>(target.address()));
    EXPECT_EQ(display_text(Value(HandleRef{"Obj", target, true})), std::string("<handle Obj @0x") + addr + " valid=true>");
    // The listener is not given a class name, so Obj in the text comes from the target. The two
    // flags differ so that swapping them would show.
    Listener l{7, target, "changed", GcPtr(), true, false};
    EXPECT_EQ(display_text(Value(l)), std::string("<listener id=7 Obj@0x") + addr + " 'changed' enabled=true valid=false>");
}

TEST(DisplayTest, AFailingSinkStopsTheWriting) {
    struct Limited final : TextSink {
        int budget = 2;
        std::string out;
        bool write(std::string_view t) override {
            // Two writes are accepted and later ones refused, as the budget keeps falling below
            // zero.
            if (budget-- <= 0) return false;
            out.append(t);
            return true;
        }
    } sink;
    EXPECT_FALSE(write_display(Value(tensor({1, 2, 3}, {1, 3})), sink));
    EXPECT_EQ(sink.out, "\n  1");
}

// A writer that called itself once per level could exhaust the stack at this depth.
TEST(DisplayTest, NestedCellsAndStructsAtAnyDepth) {
    // Cells and structs in turn, 100,000 levels.
    auto nested = [](size_t depth) { return testing::nested(depth, "cs", Value(7.0)); };
    EXPECT_EQ(display_text(nested(2)), "struct {a: 1x1 cell array\n  {7}}");
    const std::string deep = display_text(nested(100000));
    EXPECT_EQ(deep.substr(0, 25), "struct {a: 1x1 cell array");
    EXPECT_TRUE(deep.ends_with(" {7" + std::string(100000, '}')));
    // Each level, struct or cell, opens exactly one brace, so the count equals the depth.
    EXPECT_EQ(std::count(deep.begin(), deep.end(), '{'), 100000);
    // Elements of a 2-by-2 cell and an output list around them keep their places.
    Value grid(*make_cell_array_handles_2d({Value(1.0), nested(1), Value(OutputList{}), Value(2.0)}, 2, 2));
    EXPECT_EQ(display_text(Value(OutputList{{grid, Value(3.0)}})),
              "[2x2 cell array\n  {1}  {1x1 cell array\n  {7}}\n  {[]}  {2}, 3]");
}

}  // namespace
}  // namespace marvex_builtins::display_test
