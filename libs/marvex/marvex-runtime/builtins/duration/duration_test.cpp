// The duration builtins by name: construction, arithmetic and comparison, indexing and the
// element texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/time_test_support.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;
using namespace testing::time;
namespace ct = builtins::common::time;

// Exercises the duration builtins from construction to display. Most tests go through call by
// builtin name, while the storage readers and text helpers in ct are called directly. The helpers
// dur and seconds build inputs straight from day counts, so a test of arithmetic or indexing does
// not depend on the component parser. Results come back through days, which reads the "__days"
// property together with shape and Format. Storage is in days, so expected seconds are divided by
// 86400. Failure cases compare the message and also the builtin name that the error carries.
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

// Wraps a day count as a duration object without the duration builtin, so NaN and Inf can be
// stored although the builtin rejects them. The value() call expects the input to convert to a
// tensor.
Value dur(Value days, std::string format = "hh:mm:ss") {
    return ct::make_duration_object(Tensor::try_from_value(days).value(), std::move(format));
}
// One second is 1/86400 of a day, so seconds(7200) holds 1/12 as a 1x1 array.
Value seconds(double s, std::string format = "hh:mm:ss") {
    return dur(row({s / 86400}), std::move(format));
}
// Reads a duration result; datetime results keep their number under "__serial" and are read with
// stored instead.
Stored days(const BuiltinResult& r) {
    return stored_result(r, "__days");
}

TEST(DurationTest, ConstructionFromComponents) {
    auto check = [&](std::initializer_list<Value> args, std::initializer_list<double> seconds_,
                     std::initializer_list<uint64_t> shape_, const std::string_view& format = "hh:mm:ss") {
        const std::vector<double> seconds(seconds_);
        const Shape shape(shape_);
        // The local vector seconds hides the helper of that name inside this lambda.
        Stored s = days(call("duration", args));
        // Asserts the size first, because the loop below indexes the expected values by the
        // result's length.
        ASSERT_EQ(s.data.size(), seconds.size());
        for (size_t k = 0; k < s.data.size(); ++k) EXPECT_DOUBLE_EQ(s.data[k], seconds[k] / 86400);
        EXPECT_EQ(s.shape, shape);
        EXPECT_EQ(s.format, format);
    };
    // 1 h, 30 min and 45 s are 3600 + 1800 + 45 = 5445 seconds.
    check({Value(1.0), Value(30.0), Value(45.0)}, {5445}, {1, 1});
    check({Value(2.0)}, {7200}, {1, 1});
    check({Value(0.0), Value(90.0)}, {5400}, {1, 1});
    // Components are summed with their own signs: -3600 + 1800 = -1800, not -5400.
    check({Value(-1.0), Value(30.0)}, {-1800}, {1, 1});
    check({Value(true)}, {3600}, {1, 1});
    // Scalar components spread over the array: 1 h + 0 min + 30 s = 3630, and likewise for 2 h and
    // 3 h.
    check({row({1, 2, 3}), Value(0.0), Value(30.0)}, {3630, 7230, 10830}, {1, 3});
    // The option name matches in either case, and when it is given twice the first value wins.
    check({Value(1.0), str("format"), str("s"), str("FORMAT"), str("mm:ss")}, {3600}, {1, 1}, "s");
    // Blanks around the option name are ignored, and the pattern may be a character vector.
    check({Value(1.0), str(" Format "), chars("mm:ss")}, {3600}, {1, 1}, "mm:ss");
    // An unknown pattern is accepted at construction; it fails only when element texts are asked
    // for.
    check({Value(1.0), str("Format"), str("xyz")}, {3600}, {1, 1}, "xyz");
}

TEST(DurationTest, ConstructionErrors) {
    const std::string pattern = "duration: unsupported argument pattern; use H/M/S numeric component inputs";
    auto check = [&](std::initializer_list<Value> args, std::string_view message) {
        EXPECT_EQ(message_naming(call("duration", args), "duration"), message);
    };
    // Equal element counts are not enough: a 1x3 row does not pair with a 3x1 column.
    check({row({1, 2, 3}), column({1, 2, 3})}, "duration: non-scalar component inputs must have matching sizes");
    check({row({1, 2}), row({1, 2, 3})}, "duration: non-scalar component inputs must have matching sizes");
    // A 0x0 input is not spread against a scalar, and it is refused even as the sole component.
    check({tensor({}, {0, 0}), Value(1.0)}, "duration: hours input size does not match the other components");
    check({tensor({}, {0, 0})}, "duration: hours input size does not match the other components");
    check({Value(1.0), Value(kNaN)}, "duration: component values must be finite");
    check({Value(kInf)}, "duration: component values must be finite");
    // Inf hours and -Inf minutes do not cancel out; they end in the same message as a lone Inf.
    check({Value(kInf), Value(-kInf)}, "duration: component values must be finite");
    // The Format option cannot stand alone, and the next two rows show that four components or
    // none fail the same way.
    check({str("Format"), str("s")}, pattern);
    check({Value(1.0), Value(2.0), Value(3.0), Value(4.0)}, pattern);
    check({}, pattern);
    check({Value(1.0), str("Format"), Value(5.0)},
          "duration: Format option must be a string scalar or character vector");
    // Text other than the option name is taken as the next component, so "Foo" is reported as bad
    // minutes.
    check({Value(1.0), str("Foo"), Value(2.0)},
          "duration: minutes: unsupported input type String(\"Foo\"); expected numeric or logical values");
}

TEST(DurationTest, StorageReaders) {
    // A bare object of the class has no "__days" yet, so the reader has to report that rather than
    // assume a value.
    ObjectInstance o = make_object_instance("duration");
    EXPECT_EQ(ct::duration_days(Value(o)).error().message, "duration: missing internal day storage");
    // A plain scalar in storage is accepted and read as a 1x1 tensor.
    o.properties.insert("__days", Value(0.5));
    EXPECT_EQ(ct::duration_days(Value(o))->shape, (Shape{1, 1}));
    o.properties.insert("__days", str("x"));
    EXPECT_EQ(ct::duration_days(Value(o)).error().message, "duration: invalid internal day storage String(\"x\")");
    // The class is checked as well as the property: a datetime object is no duration.
    EXPECT_EQ(ct::duration_days(*call("datetime", {Value(1.0)})).error().message,
              "duration: expected a duration value");
    // A 2x3 character matrix is not one piece of text, so the reader falls back to the default
    // pattern.
    o.properties.insert("Format", Value(*make_char_array(std::vector<char32_t>(6, U'a'), 2, 3)));
    EXPECT_EQ(ct::duration_format_of(o.properties), "hh:mm:ss");
    // Two strings are no scalar either, and the same default applies when reading through the
    // Value.
    o.properties.insert("Format", strings({"s", "s"}, {1, 2}));
    EXPECT_EQ(ct::duration_format_of_value(Value(o)), "hh:mm:ss");
}

TEST(DurationTest, ElementTextsByFormat) {
    auto check = [&](double seconds_want, const std::string_view& format, const std::string_view& text) {
        auto texts = ct::duration_to_strings(seconds(seconds_want, std::string(format)));
        ASSERT_TRUE(texts) << texts.error().message;
        EXPECT_EQ((*texts)->data.vec(), std::vector<std::string>{std::string(text)}) << seconds_want << " " << format;
    };
    check(5445, "hh:mm:ss", "01:30:45");
    // Without a seconds field the remaining 45 seconds are dropped, not rounded up.
    check(5445, "hh:mm", "01:30");
    // The leading field is not wrapped: 5445 s is 90 whole minutes and 45 seconds.
    check(5445, "mm:ss", "90:45");
    check(5445, "s", "5445");
    check(5445, "ss", "5445");
    check(1.5, "hh:mm:ss", "00:00:01.5");
    check(1.5, "s", "1.5");
    check(0.125, "mm:ss", "00:00.125");
    // Hours pass 24 without turning into days.
    check(25 * 3600, "hh:mm:ss", "25:00:00");
    check(7200, "mm:ss", "120:00");
    check(100 * 3600, "hh:mm", "100:00");
    // The sign is written once in front, and the fields show the magnitude: 5400 s is 01:30:00.
    check(-5400, "hh:mm:ss", "-01:30:00");
    check(-5400, "s", "-5400");
    // Rounding to three decimals leaves 0, but the minus of the negative input stays. Negative
    // zero on the next line gets no sign.
    check(-0.0004, "s", "-0");
    check(-0.0, "s", "0");
    // Seconds are rounded after the split into fields, and 59.9996 becomes 60 with no carry into
    // the minutes.
    check(59.9996, "hh:mm:ss", "00:00:60");
    check(3599, "hh:mm", "00:59");
    // Whole parts are padded to two digits; longer numbers and fractions are left as they are.
    EXPECT_EQ(ct::format_time_number(5), "05");
    EXPECT_EQ(ct::format_time_number(12.25), "12.25");
    EXPECT_EQ(ct::format_time_number(123), "123");

    // Patterns are case-sensitive, so the upper-case form is refused here although construction
    // took it.
    EXPECT_EQ(ct::duration_to_strings(seconds(1, "HH:MM:SS")).error().message,
              "duration: unsupported Format value 'HH:MM:SS'");
    // The NaN is what gets reported for this value, not its Format "S".
    EXPECT_EQ(ct::duration_to_strings(dur(row({kNaN}), "S")).error().message, "duration: values must be finite");
    // An empty array succeeds with that same Format, and its 0x0 shape comes out as 0x1.
    EXPECT_EQ((*ct::duration_to_strings(dur(tensor({}, {0, 0}), "S")))->shape, (Shape{0, 1}));
    // A value of another class is no error: the call succeeds with an empty result, so a caller
    // can try other formatters.
    EXPECT_FALSE(*ct::duration_to_strings(Value(1.0)));
    EXPECT_FALSE(*ct::duration_display_text(*call("datetime", {Value(1.0)})));
}

TEST(DurationTest, DisplayGridAndSummary) {
    // Data is column-major, so the first column holds 1 h and 1.5 s. Texts are padded on the right
    // to the widest of their column, 10 and 9 characters, with two spaces between columns.
    const Value grid = dur(tensor({1.0 / 24, 1.5 / 86400, 10.0 / 24, 100.0 / 24}, {2, 2}));
    EXPECT_EQ(**ct::format_duration_for_display(grid), "01:00:00    10:00:00 \n00:00:01.5  100:00:00");
    EXPECT_EQ(**ct::duration_display_text(seconds(5445)), "01:30:45");
    // Several elements give a size summary, which never formats them, so the unsupported pattern
    // "bad" goes unnoticed.
    EXPECT_EQ(**ct::duration_display_text(dur(row({1, 2, 3}), "bad")), "[1x3 duration]");
    EXPECT_EQ(**ct::duration_display_text(dur(tensor(std::vector<double>(8, 0), {2, 2, 2}))), "[2x2x2 duration]");
    // The summary of a 3x0 array reads 0x1, the same shape an empty array gets from
    // duration_to_strings.
    EXPECT_EQ(**ct::duration_display_text(dur(tensor({}, {3, 0}))), "[0x1 duration]");
}

TEST(DurationTest, ArithmeticAndComparison) {
    const Value day = dur(row({1}), "mm:ss");
    const Value two_hours = seconds(7200);
    Stored sum = days(call("duration.plus", {day, two_hours}));
    // 7200 s is 1/12 of a day.
    EXPECT_DOUBLE_EQ(sum.data.at(0), 1 + 1.0 / 12);
    // The sum takes the Format of the left operand.
    EXPECT_EQ(sum.format, "mm:ss");
    // The scalar day spreads over the column, giving {1 - 1, 2 - 1} in the column's shape.
    Stored diff = days(call("duration.minus", {dur(column({1, 2})), day}));
    EXPECT_EQ(diff.data, (std::vector<double>{0, 1}));
    EXPECT_EQ(diff.shape, (Shape{2, 1}));

    // A datetime moves by a duration in either order and keeps its own Format.
    const Value t = ct::make_datetime_object(*make_tensor({739351}, {1, 1}), "yyyy");
    // One day adds 1 to the serial number: 739351 becomes 739352.
    Stored moved = stored(*call("duration.plus", {day, t}), "__serial");
    EXPECT_EQ(moved.data, (std::vector<double>{739352}));
    EXPECT_EQ(moved.format, "yyyy");
    EXPECT_EQ(stored(*call("datetime.plus", {t, day}), "__serial").data, moved.data);

    auto check = [&](const std::string_view& op, const Value& lhs, const Value& rhs, double result) {
        auto r = call(op, {lhs, rhs});
        // Comparing two scalars gives a plain double 1 or 0, not a logical value.
        ASSERT_TRUE(r && r->is<double>()) << op;
        EXPECT_EQ(r->as<double>(), result) << op;
    };
    // The tolerance is 1e-12 days: a gap of 1e-13 counts as equal, one of 1e-11 does not.
    check("duration.eq", day, dur(row({1 + 1e-13})), 1);
    check("duration.eq", day, dur(row({1 + 1e-11})), 0);
    // With NaN both ne and eq give 0, so one is not the negation of the other here.
    check("duration.ne", dur(row({kNaN})), day, 0);
    check("duration.eq", dur(row({kNaN})), day, 0);
    // Inf minus Inf is NaN, which lies within no tolerance: eq gives 0 for two infinities while le
    // gives 1.
    check("duration.le", dur(row({kInf})), dur(row({kInf})), 1);
    check("duration.eq", dur(row({kInf})), dur(row({kInf})), 0);
    check("duration.lt", two_hours, day, 1);
    check("duration.ge", two_hours, day, 0);
    // Arrays compare element by element, and the result is a tensor instead of a double.
    auto grid = call("duration.gt", {dur(tensor({1, 2, 3, 4}, {2, 2})), dur(tensor({2, 2, 2, 2}, {2, 2}))});
    EXPECT_EQ(grid->as<Tensor>().data.vec(), (std::vector<double>{0, 0, 1, 1}));
}

TEST(DurationTest, OperatorErrors) {
    const Value d = seconds(60);
    const Value t = *call("datetime", {Value(1.0)});
    // The last parameter is the builtin name expected on the error, since an error can come from
    // the datetime side or carry no name.
    auto check = [&](const std::string_view& op, std::initializer_list<Value> args, std::string_view message,
                     const std::optional<std::string_view>& builtin = "duration") {
        EXPECT_EQ(message_naming(call(op, args), builtin), message) << op;
    };
    check("duration.plus", {d, Value(5.0)}, "duration: expected a duration value");
    check("duration.plus", {Value(5.0), d}, "duration: expected a duration value");
    // A datetime is accepted by plus but not on the right of a duration's minus.
    check("duration.minus", {d, t}, "duration: expected a duration value");
    check("duration.lt", {d, t}, "duration: expected a duration value");
    check("duration.minus", {dur(column({1, 2})), dur(row({1, 2}))},
          "minus: operands must be scalar or have matching sizes");
    // The argument count is refused before the operator runs, so no builtin is named.
    check("duration.eq", {d}, "expected 2 args, got 1", std::nullopt);
    // The object's class selects the datetime path, and its missing storage is then reported under
    // datetime's name.
    check("duration.plus", {d, Value(make_object_instance("datetime"))}, "datetime: missing internal serial storage",
          "datetime");
}

TEST(DurationTest, Indexing) {
    const Value d = dur(row({1, 2, 3}), "mm:ss");
    // The third element is picked by a 1-based index, and the Format travels with it.
    Stored third = days(call("duration.subsref", {d, str("()"), subscripts({Value(3.0)})}));
    EXPECT_EQ(third.data, (std::vector<double>{3}));
    EXPECT_EQ(third.format, "mm:ss");
    // Empty parentheses return the whole array in its shape.
    EXPECT_EQ(days(call("duration.subsref", {d, str("()"), subscripts({})})).shape, (Shape{1, 3}));
    // An index may repeat, and the result follows the order of the subscripts.
    EXPECT_EQ(days(call("duration.subsref", {d, str("()"), subscripts({row({2, 2})})})).data,
              (std::vector<double>{2, 2}));
    EXPECT_EQ(call("duration.subsref", {d, str("."), str("Format")})->as<std::string>(), "mm:ss");
    // Writing Format does not check the pattern, and the day values stay as they were.
    auto written = call("duration.subsasgn", {d, str("."), str("Format"), chars("anything")});
    EXPECT_EQ(days(written).format, "anything");
    EXPECT_EQ(days(written).data, (std::vector<double>{1, 2, 3}));
    // Another class: "()" needs a duration, "." reads any object's Format.
    const Value t = *call("datetime", {Value(1.0)});
    EXPECT_EQ(message_naming(call("duration.subsref", {t, str("()"), subscripts({Value(1.0)})}), "duration"),
              "duration: expected a duration value");
    EXPECT_EQ(call("duration.subsref", {t, str("."), str("Format")})->as<std::string>(), "dd-MMM-yyyy HH:mm:ss");

    auto check = [&](const std::string_view& op, std::initializer_list<Value> args, std::string_view message) {
        EXPECT_EQ(message_naming(call(op, args), "duration"), message) << op;
    };
    check("duration.subsref", {d, str("()"), subscripts({Value(4.0)})},
          "duration.subsref: Index 4 out of bounds (1 to 3)");
    check("duration.subsref", {d, str("{}"), subscripts({Value(1.0)})},
          "duration.subsref: unsupported indexing kind '{}'");
    check("duration.subsref", {d, str("()"), subscripts({Value(1.0), Value(2.0)})},
          "duration.subsref: only linear duration indexing is currently supported");
    check("duration.subsref", {d, str("."), str("Hours")}, "duration.subsref: unsupported duration property 'Hours'");
    // Elements cannot be assigned; "." with Format is the form of assignment accepted in these
    // tests.
    check("duration.subsasgn", {d, str("()"), subscripts({Value(1.0)}), d},
          "duration.subsasgn: unsupported indexing kind '()'");
    check("duration.subsasgn", {d, str("."), str("Format"), Value(1.0)},
          "duration: Format value must be a string scalar or character vector");
    // The receiver is checked too, so a plain number fails even with a valid Format assignment.
    check("duration.subsasgn", {Value(1.0), str("."), str("Format"), str("s")},
          "duration.subsasgn: receiver must be a duration object");
}

}  // namespace
}  // namespace marvex_runtime
