// The datetime builtins by name: construction, components, arithmetic and comparison, indexing
// and the element texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtins/common/time_test_support.hpp"
#include "marvex/marvex-runtime/builtins/introspection/object_indexing.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;
using namespace testing::time;
namespace ct = builtins::common::time;

// Runs the datetime builtins through call() and compares the stored serials, shape and format, or
// the exact error message, with expected values. Inputs come from the datetime builtin where
// construction is under test, and elsewhere mainly from the dt helpers, which build the object
// directly and so bypass text and component parsing. A serial counts days, with 1.0 for 1 January
// of year 0 and the fraction for the time of day. The element text functions and the class
// registry's indexing dispatch are called directly as well. The cases also pin the order of checks
// when two things are wrong at once.
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();
constexpr double k20240409 = 739351.0;
// The fraction is 13.5 hours over 24, which is 0.5625 and exact in binary, so comparisons against
// it carry no rounding error.
constexpr double k133000 = 739351.5625;  // 2024-04-09 13:30:00
constexpr std::string_view kDefault = "dd-MMM-yyyy HH:mm:ss";

// GoogleTest builds a new fixture for each test, so zone_ is set up before the test body runs and
// destroyed after it.
class DatetimeTest : public ::testing::Test {
    FixedZone zone_{"UTC"};
};

// Builds the object without calling the datetime builtin. The format is the full default even for
// serials at midnight, unlike date text, for which the builtin stores the date-only format.
Value dt(Value serials, std::string format = std::string(kDefault)) {
    return ct::make_datetime_object(Tensor::try_from_value(serials).value(), std::move(format));
}
Value dt(double serial) {
    return dt(row({serial}));
}
Value dt3() {
    return dt(row({k20240409, k20240409 + 1, k20240409 + 2}));
}
// Reads back what a call stored under __serial; the returned Stored carries the data, the shape
// and the format together.
Stored serials(const BuiltinResult& r) {
    return stored_result(r, "__serial");
}

TEST_F(DatetimeTest, ConstructionForms) {
    // The lists are copied into a vector and a Shape so that they can be indexed and compared. A
    // case needs at least one argument, because the failure labels print the first one.
    auto check = [&](std::initializer_list<Value> args, std::initializer_list<double> serials_want_,
                     std::initializer_list<uint64_t> shape_, const std::string_view& format) {
        const std::vector<double> serials_want(serials_want_);
        const Shape shape(shape_);
        Stored s = serials(call("datetime", args));
        // A fatal assertion in a lambda returns from the lambda alone, so a wrong element count
        // skips the indexing below while the later cases still run.
        ASSERT_EQ(s.data.size(), serials_want.size()) << args.begin()[0].fmt_debug();
        for (size_t k = 0; k < s.data.size(); ++k) {
            // NaN compares unequal to itself, so an expected NaN needs its own test.
            if (std::isnan(serials_want[k]))
                EXPECT_TRUE(std::isnan(s.data[k]));
            else
                EXPECT_DOUBLE_EQ(s.data[k], serials_want[k]) << args.begin()[0].fmt_debug();
        }
        EXPECT_EQ(s.shape, shape) << args.begin()[0].fmt_debug();
        EXPECT_EQ(s.format, format) << args.begin()[0].fmt_debug();
    };
    // Three components give the date-only format. Adding an hour in the next case, even without
    // minutes and seconds, switches to the format with a time.
    check({Value(2024.0), Value(4.0), Value(9.0)}, {k20240409}, {1, 1}, "dd-MMM-yyyy");
    check({Value(2024.0), Value(4.0), Value(9.0), Value(13.0)}, {k20240409 + 13.0 / 24}, {1, 1}, kDefault);
    check({Value(2024.0), Value(4.0), Value(9.0), Value(13.0), Value(30.0), Value(0.0)}, {k133000}, {1, 1}, kDefault);
    // A year off by 1e-10 is taken as the integer 2024; the error test shows 2024.5 being refused.
    check({Value(2024.0000000001), Value(4.0), Value(9.0)}, {k20240409}, {1, 1}, "dd-MMM-yyyy");
    // Scalars are repeated against the non-scalar month: 9 April and 9 May are 30 days apart, and
    // the result takes the month's 1x2 shape.
    check({Value(2024.0), row({4, 5}), Value(9.0)}, {k20240409, k20240409 + 30}, {1, 2}, "dd-MMM-yyyy");
    // Integer and logical components are accepted, with true read as 1, so this is 1 January 2024,
    // serial 739252. Only the seconds carry a fraction.
    check({Value(IntValue::i16(2024)), Value(true), Value(true), Value(0.0), Value(0.0), Value(59.5)},
          {739252.0 + 59.5 / 86400}, {1, 1}, kDefault);
    check({str("2024-04-09")}, {k20240409}, {1, 1}, "dd-MMM-yyyy");
    check({str("2024-04-09 13:30:00")}, {k133000}, {1, 1}, kDefault);
    check({chars("09-Apr-2024")}, {k20240409}, {1, 1}, "dd-MMM-yyyy");
    check({str("9-april-2024")}, {k20240409}, {1, 1}, "dd-MMM-yyyy");
    check({str("04/09/2024")}, {k20240409}, {1, 1}, "dd-MMM-yyyy");
    check({str("2024-04-09T13:30:00Z")}, {k133000}, {1, 1}, kDefault);
    // One element with a time of day gives the whole array the format with a time; the next case,
    // with dates alone, keeps the short one.
    check({strings({"2024-04-09", "2024-04-10 08:00:00"}, {1, 2})}, {k20240409, k20240409 + 1 + 8.0 / 24}, {1, 2},
          kDefault);
    check({strings({"2024-04-09", "2024-04-10"}, {2, 1})}, {k20240409, k20240409 + 1}, {2, 1}, "dd-MMM-yyyy");
    check({Value(*make_char_array(std::vector<char32_t>(U"2024-04-09 2024-04-10 ", U"2024-04-09 2024-04-10 " + 22), 2,
                                  11))},
          {k20240409, k20240409 + 1}, {2, 1}, "dd-MMM-yyyy");
    // A lone number is taken as a serial, with the default format. The ConvertFrom case below
    // shows that a whole-day serial gets that same format.
    check({Value(739351.5)}, {739351.5}, {1, 1}, kDefault);
    // Construction lets NaN through; it is reading a component or formatting the element that
    // reports it as not finite.
    check({Value(kNaN)}, {kNaN}, {1, 1}, kDefault);
    // An empty 0x0 input is stored as 0x1.
    check({tensor({}, {0, 0})}, {}, {0, 1}, kDefault);
    check({Value(k20240409), str("ConvertFrom"), chars("DATENUM")}, {k20240409}, {1, 1}, kDefault);
    // Option names ignore case, and when one is repeated the last value wins.
    check({Value(k20240409), str("format"), str("a"), str("FORMAT"), str("b")}, {k20240409}, {1, 1}, "a");
    // Blanks around an option name are ignored, and an explicit format replaces the one derived
    // from the text.
    check({str("2024-04-09"), str(" Format "), str("yyyy")}, {k20240409}, {1, 1}, "yyyy");
}

TEST_F(DatetimeTest, NowIsTheLocalWallClock) {
    // POSIX zone strings count hours west of UTC as positive, so the -3 means east. This local
    // zone is destroyed before the fixture's own, since the body's locals go first.
    FixedZone zone("QVT-3");  // three hours east of UTC
    // 719529 is the serial of 1 January 1970, where the seconds from time() start. The offset is
    // added before dividing by 86400 to turn seconds into days.
    const double expected = 719529.0 + (static_cast<double>(std::time(nullptr)) + 3 * 3600) / 86400;
    // No arguments, the word now in a string, and options alone all mean the current time. The
    // word is matched after trimming and without regard to case.
    for (const std::vector<Value>& args : {std::vector<Value>{}, {str("  NOW ")}, {str("Format"), str("yyyy")}}) {
        Stored s = serials(call("datetime", args));
        // The clock moves on between computing expected and each call, so five seconds of
        // difference are allowed.
        EXPECT_NEAR(s.data.at(0), expected, 5.0 / 86400);
    }
    EXPECT_EQ(serials(call("datetime", {str("Format"), str("yyyy")})).format, "yyyy");
}

TEST_F(DatetimeTest, ConstructionErrors) {
    const std::string big = "datetime: year values must be in the range [-262000, 262000]";
    auto check = [&](std::initializer_list<Value> args, std::string_view message) {
        EXPECT_EQ(message_naming(call("datetime", args), "datetime"), message);
    };
    check({Value(2024.0), Value(4.0)},
          "datetime: unsupported argument pattern; use text, serial dates, or Y/M/D component inputs");
    check({Value(2024.0), row({1, 2}), row({1, 2, 3})},
          "datetime: non-scalar component inputs must have matching sizes");
    // Three elements on each side are not enough: a row and a column differ in shape and are not
    // expanded against each other.
    check({Value(2024.0), row({1, 2, 3}), column({1, 2, 3})},
          "datetime: non-scalar component inputs must have matching sizes");
    // An empty component is neither repeated nor treated as a scalar, and its message names the
    // component at fault.
    check({Value(2024.0), tensor({}, {0, 0}), Value(1.0)},
          "datetime: month input size does not match the other components");
    // Month 2 and day 30 are each plausible alone, so it is the combined date that fails. The next
    // case fails because 2023 is not a leap year.
    check({Value(2024.0), Value(2.0), Value(30.0)}, "datetime: invalid calendar date");
    check({Value(2023.0), Value(2.0), Value(29.0)}, "datetime: invalid calendar date");
    check({Value(2024.0), Value(13.0), Value(1.0)}, "datetime: month values must be in the range [1, 12]");
    check({Value(263000.0), Value(1.0), Value(1.0)}, big);
    check({Value(2024.5), Value(1.0), Value(1.0)}, "datetime: year values must be integers");
    check({Value(kNaN), Value(1.0), Value(1.0)}, "datetime: year values must be finite");
    check({Value(2024.0), Value(1.0), Value(1.0), Value(24.0)}, "datetime: hour values must be in the range [0, 23]");
    check({Value(2024.0), Value(1.0), Value(1.0), Value(0.0), Value(0.0), Value(60.0)},
          "datetime: second values must be in the range [0, 60)");
    check({Value(2024.0), Value(1.0), Value(1.0), Value(0.0), Value(0.0), Value(kInf)},
          "datetime: second values must be finite");
    // This value is below 60 and so gets past the range check, but it is still refused with a
    // different message. Rounded to nine decimals it would be 60.
    check({Value(2024.0), Value(1.0), Value(1.0), Value(0.0), Value(0.0), Value(59.9999999996)},
          "datetime: invalid time components");
    // A text followed by a non-text value is read as an option pair.
    check({Value(2024.0), str("x"), Value(1.0)}, "datetime: x option must be a string scalar or character vector");
    check({Value(2024.0), Value(make_struct_value()), Value(1.0)}, "datetime: month: unsupported input type " +
                                                                       Value(make_struct_value()).fmt_debug() +
                                                                       "; expected numeric or logical values");
    check({str("2024-02-30")}, "datetime: unable to parse date/time text '2024-02-30'");
    // The T separator is accepted in the construction test only with a closing Z; without it the
    // same text does not parse.
    check({str("2024-04-09T13:30:00")}, "datetime: unable to parse date/time text '2024-04-09T13:30:00'");
    // The word now means the current time as a string scalar but not as a character vector, nor as
    // an element of a string array, as the next case shows.
    check({chars("now")}, "datetime: unable to parse date/time text 'now'");
    check({strings({"2024-04-09", "now"}, {1, 2})}, "datetime: unable to parse date/time text 'now'");
    // Option values are not trimmed, unlike option names, so the trailing blank makes this an
    // unknown value. Case is ignored, as the construction test shows.
    check({Value(k20240409), str("ConvertFrom"), str("datenum ")},
          "datetime: unsupported ConvertFrom value 'datenum '");
    check({Value(1.0), Value(2.0), str("ConvertFrom"), str("datenum")},
          "datetime: ConvertFrom='datenum' expects exactly one numeric input");
    check({str("2024-04-09"), str("Locale"), Value(5.0)},
          "datetime: Locale option must be a string scalar or character vector");
    // A value that is no number fails in the serial reader, whose label is the word datetime.
    for (Value v : {Value(*make_cell_array_handles({Value(1.0)}, {1, 1})), dt(1.0)}) {
        EXPECT_EQ(
            message_naming(call("datetime", {v}), "datetime"),
            "datetime: datetime: unsupported input type " + v.fmt_debug() + "; expected numeric or logical values");
    }
    // The class is registered by the first call, failed or not.
    EXPECT_EQ(lookup_method("datetime", "subsref")->def.function_name, "datetime.subsref");
}

TEST_F(DatetimeTest, ComponentsOfEachElement) {
    struct Case {
        std::string_view name;
        double value;
    };
    // The time of day is 13:30:30.25, so each component has a distinct value and a mixed-up pair
    // would show.
    const Value t = dt(k133000 + 30.25 / 86400);
    for (const Case& c : {Case{"year", 2024}, {"month", 4}, {"day", 9}, {"hour", 13}, {"minute", 30}}) {
        auto r = call(c.name, {t});
        ASSERT_TRUE(r && r->is<double>()) << c.name;
        EXPECT_EQ(r->as<double>(), c.value) << c.name;
    }
    // Doubles near 739351 are about 1.2e-10 days apart, or 1e-5 seconds, so the stored instant can
    // be off by up to half of that.
    EXPECT_NEAR(call("second", {t})->as<double>(), 30.25, 1e-5);
    // Serial 0 is the day before 1 January of year 0, that is 31 December of year -1. This covers
    // dates ahead of the year 0 boundary.
    EXPECT_EQ(call("year", {dt(0.0)})->as<double>(), -1);
    EXPECT_EQ(call("month", {dt(0.0)})->as<double>(), 12);
    EXPECT_EQ(call("day", {dt(1.0)})->as<double>(), 1);

    // Six serials in January of year 0 make the day numbers equal the inputs, so the data shows
    // element order as well as the 2x3 shape.
    auto grid = call("day", {dt(tensor({1, 2, 3, 4, 5, 6}, {2, 3}))});
    EXPECT_EQ(grid->as<Tensor>().shape, (Shape{2, 3}));
    EXPECT_EQ(grid->as<Tensor>().data.vec(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(call("hour", {dt(tensor({}, {1, 0}))})->as<Tensor>().shape, (Shape{0, 1}));

    EXPECT_EQ(message_naming(call("month", {Value(5.0)}), "datetime"), "datetime: expected a datetime value");
    EXPECT_EQ(message_naming(call("month", {str("x")}), "datetime"), "datetime: expected a datetime value");
    // A wrong argument count is reported without a builtin name, hence nullopt, and before the
    // values are looked at.
    EXPECT_EQ(message_naming(call("month", {t, t}), std::nullopt), "expected 1 args, got 2");
    // One bad element fails the whole call; no partial result comes back for the finite one.
    EXPECT_EQ(message_naming(call("second", {dt(row({1, kNaN}))}), "datetime"),
              "datetime: serial date numbers must be finite");
}

TEST_F(DatetimeTest, ArithmeticMovesByDaysAndKeepsTheLeftFormat) {
    const Value t = dt(k20240409);
    // A format other than the default lets the checks tell a format kept from the left operand
    // from one that was merely reset.
    const Value f = dt(row({k20240409}), "yyyy");
    auto check = [&](const std::string_view& op, const Value& lhs, const Value& rhs,
                     std::initializer_list<double> serials_want_, std::initializer_list<uint64_t> shape_) {
        const std::vector<double> serials_want(serials_want_);
        const Shape shape(shape_);
        Stored s = serials(call(op, {lhs, rhs}));
        EXPECT_EQ(s.data, serials_want) << op << " " << rhs.fmt_debug();
        EXPECT_EQ(s.shape, shape) << op << " " << rhs.fmt_debug();
        // The expected format is read from the left operand itself, so the helper works for both t
        // and f.
        EXPECT_EQ(s.format, ct::datetime_format_of_value(lhs));
    };
    check("datetime.plus", f, Value(1.5), {k20240409 + 1.5}, {1, 1});
    check("datetime.plus", t, Value(true), {k20240409 + 1}, {1, 1});
    check("datetime.plus", t, Value(IntValue::i8(2)), {k20240409 + 2}, {1, 1});
    check("datetime.plus", t, row({1, 2, 3}), {k20240409 + 1, k20240409 + 2, k20240409 + 3}, {1, 3});
    // An empty left operand with a scalar on the right gives an empty result, again as 0x1 and not
    // the original 3x0.
    check("datetime.plus", dt(tensor({}, {3, 0})), Value(5.0), {}, {0, 1});
    check("datetime.minus", dt(row({k20240409, k20240409 + 1})), Value(0.5), {k20240409 - 0.5, k20240409 + 0.5},
          {1, 2});
    // A single element counts as a scalar whatever its number of dimensions, and the result keeps
    // the left operand's 1x1 shape.
    check("datetime.minus", t, tensor({1}, {1, 1, 1}), {k20240409 - 1}, {1, 1});
    // The duration of 12 hours is half a day, so it adds 0.5 to the serial. Taking away -24 hours
    // in the next case moves one day forward.
    check("datetime.plus", f, *call("duration", {Value(12.0)}), {k20240409 + 0.5}, {1, 1});
    check("datetime.minus", t, *call("duration", {Value(-24.0)}), {k20240409 + 1}, {1, 1});
    // The difference of two datetimes is days as a plain double.
    EXPECT_EQ(call("datetime.minus", {t, dt(k20240409 - 1)})->as<double>(), 1.0);
    // The days between two arrays come back as a plain tensor of the same shape, not as a
    // datetime: 4-1, 5-1, 6-1 and 7-1.
    auto days = call("datetime.minus", {dt(tensor({4, 5, 6, 7}, {2, 2})), dt(tensor({1, 1, 1, 1}, {2, 2}))});
    EXPECT_EQ(days->as<Tensor>().data.vec(), (std::vector<double>{3, 4, 5, 6}));
    EXPECT_EQ(days->as<Tensor>().shape, (Shape{2, 2}));
}

TEST_F(DatetimeTest, ComparisonsGiveDoubles) {
    const Value early = dt(k20240409);
    const Value late = dt(k20240409 + 1);
    auto check = [&](const std::string_view& op, const Value& lhs, const Value& rhs, double result) {
        auto r = call(op, {lhs, rhs});
        ASSERT_TRUE(r && r->is<double>()) << op;
        EXPECT_EQ(r->as<double>(), result) << op << " " << lhs.fmt_debug() << " " << rhs.fmt_debug();
    };
    check("datetime.lt", early, late, 1);
    check("datetime.lt", late, early, 0);
    check("datetime.le", early, early, 1);
    // A plain number on the right is read as a serial.
    check("datetime.gt", late, Value(k20240409), 1);
    check("datetime.ge", early, late, 0);
    check("datetime.eq", early, Value(k20240409), 1);
    check("datetime.ne", early, late, 1);
    // Here ne gives 0 for NaN, where the C++ operator would give true. Code that treats ne as the
    // negation of eq would therefore be wrong.
    check("datetime.ne", dt(kNaN), early, 0);
    check("datetime.eq", dt(kNaN), dt(kNaN), 0);
    // Equal infinities are not eq although le holds for them in the next case. Infinity minus
    // infinity is NaN, which no tolerance test on the difference accepts.
    check("datetime.eq", dt(kInf), dt(kInf), 0);
    check("datetime.le", dt(kInf), dt(kInf), 1);
    auto column_result = call("datetime.lt", {dt(column({1, 5})), dt(column({2, 2}))});
    EXPECT_EQ(column_result->as<Tensor>().data.vec(), (std::vector<double>{1, 0}));
    EXPECT_EQ(column_result->as<Tensor>().shape, (Shape{2, 1}));
}

TEST_F(DatetimeTest, OperatorErrors) {
    const Value t = dt(k20240409);
    const Value d = *call("duration", {Value(1.0)});
    auto check = [&](const std::string_view& op, std::initializer_list<Value> args, std::string_view message,
                     const std::optional<std::string_view>& builtin = "datetime") {
        EXPECT_EQ(message_naming(call(op, args), builtin), message) << op;
    };
    // Two instants can be subtracted but not added: plus wants a duration or a number of days on
    // the right.
    check("datetime.plus", {t, t},
          "datetime: plus: unsupported input type " + t.fmt_debug() + "; expected numeric or logical values");
    // The left operand has to be the datetime, so adding days is not commutative here.
    check("datetime.plus", {Value(5.0), t}, "datetime: expected a datetime value");
    check("datetime.lt", {t, d},
          "datetime: lt: unsupported input type " + d.fmt_debug() + "; expected numeric or logical values");
    check("datetime.lt", {t, chars("2024-04-09")},
          "datetime: lt: unsupported input type " + chars("2024-04-09").fmt_debug() +
              "; expected numeric or logical values");
    // Size mismatches are worded with the bare operator name and lack the datetime prefix that the
    // type errors carry.
    check("datetime.plus", {dt(row({1, 2, 3})), column({1, 2, 3})},
          "plus: operands must be scalar or have matching sizes");
    // A trailing dimension of 1 is not dropped: 2x3 and 2x3x1 count as different sizes.
    check("datetime.eq", {dt(tensor({1, 2, 3, 4, 5, 6}, {2, 3})), tensor({1, 2, 3, 4, 5, 6}, {2, 3, 1})},
          "eq: operands must be scalar or have matching sizes");
    check("datetime.minus", {t, t, t}, "expected 2 args, got 3", std::nullopt);
    // A bare instance has the right class but no __serial property. Inserting text below moves the
    // failure from missing storage to invalid storage.
    ObjectInstance broken = make_object_instance("datetime");
    EXPECT_EQ(message_naming(call("datetime.plus", {Value(broken), Value(1.0)}), "datetime"),
              "datetime: missing internal serial storage");
    broken.properties.insert("__serial", str("x"));
    EXPECT_EQ(message_naming(call("year", {Value(broken)}), "datetime"),
              "datetime: invalid internal serial storage String(\"x\")");
}

TEST_F(DatetimeTest, ParenthesisedReadsSelectByLinearPosition) {
    const Value t = dt3();
    auto check = [&](const Value& index, std::initializer_list<double> serials_want_,
                     std::initializer_list<uint64_t> shape_) {
        const std::vector<double> serials_want(serials_want_);
        const Shape shape(shape_);
        // Subscripts travel as a cell payload beside the kind string, and indices count from 1.
        Stored s = serials(call("datetime.subsref", {t, str("()"), subscripts({index})}));
        EXPECT_EQ(s.data, serials_want) << index.fmt_debug();
        EXPECT_EQ(s.shape, shape) << index.fmt_debug();
        EXPECT_EQ(s.format, kDefault);
    };
    check(Value(2.0), {k20240409 + 1}, {1, 1});
    check(Value(IntValue::i8(2)), {k20240409 + 1}, {1, 1});
    check(Value(IntValue::u64(2)), {k20240409 + 1}, {1, 1});
    // Fractions are cut off, not rounded: 2.9 selects element 2.
    check(Value(2.9), {k20240409 + 1}, {1, 1});
    check(Value(*make_logical_array({1}, {1, 1})), {k20240409}, {1, 1});
    // The result follows the index in both order and shape, so a column index into a row gives a
    // column.
    check(column({3, 1}), {k20240409 + 2, k20240409}, {2, 1});
    // Logical arrays are read as positions and not as a mask: two true values select element 1
    // twice, not elements 1 and 2.
    check(Value(*make_logical_array({1, 1}, {1, 2})), {k20240409, k20240409}, {1, 2});
    // An empty index keeps its own 0x0 shape, unlike empty construction, which gives 0x1.
    check(tensor({}, {0, 0}), {}, {0, 0});
    // An empty subscript list returns the whole array with its shape and format unchanged.
    Stored whole =
        serials(call("datetime.subsref", {dt(tensor({1, 2, 3, 4}, {2, 2}), "yyyy"), str("()"), subscripts({})}));
    EXPECT_EQ(whole.shape, (Shape{2, 2}));
    EXPECT_EQ(whole.format, "yyyy");
    // Through the object indexing dispatch of the class registry.
    EXPECT_EQ(serials(builtins::introspection::object_subsref(t, "()", subscripts({Value(3.0)}))).data,
              (std::vector<double>{k20240409 + 2}));
}

TEST_F(DatetimeTest, IndexingErrors) {
    const Value t = dt3();
    const std::string prefix = "datetime.subsref: ";
    auto check = [&](std::initializer_list<Value> args, std::string_view message,
                     const std::optional<std::string_view>& builtin = "datetime") {
        EXPECT_EQ(message_naming(call("datetime.subsref", args), builtin), message);
    };
    check({t, str("()"), subscripts({Value(0.0)})}, prefix + "Index 0 out of bounds (1 to 3)");
    // Negative numbers and NaN are reported as index 0, so the message does not show the value
    // that was passed.
    check({t, str("()"), subscripts({Value(-1.0)})}, prefix + "Index 0 out of bounds (1 to 3)");
    check({t, str("()"), subscripts({Value(kNaN)})}, prefix + "Index 0 out of bounds (1 to 3)");
    check({t, str("()"), subscripts({Value(4.0)})}, prefix + "Index 4 out of bounds (1 to 3)");
    // Infinity is reported as the largest unsigned 64-bit value, 2^64 - 1, while that same value
    // passed as an integer is reported below as 2^63.
    check({t, str("()"), subscripts({Value(kInf)})}, prefix + "Index 18446744073709551615 out of bounds (1 to 3)");
    check({t, str("()"), subscripts({Value(IntValue::u64(UINT64_MAX))})},
          prefix + "Index 9223372036854775808 out of bounds (1 to 3)");
    // A false element is position 0 and hence out of bounds; it does not mean that the element is
    // skipped.
    check({t, str("()"), subscripts({Value(*make_logical_array({0}, {1, 1}))})},
          prefix + "Index 0 out of bounds (1 to 3)");
    check({t, str("()"), subscripts({row({1, 5})})}, prefix + "Index 5 out of bounds (1 to 3)");
    // A logical scalar is refused although a 1x1 logical array is accepted as an index.
    check({t, str("()"), subscripts({Value(true)})}, prefix + "unsupported index value " + Value(true).fmt_debug());
    check({t, str("()"), subscripts({chars(":")})}, prefix + "unsupported index value " + chars(":").fmt_debug());
    check({t, str("()"), subscripts({Value(1.0), Value(1.0)})},
          prefix + "only linear datetime indexing is currently supported");
    check({t, str("()"), Value(1.0)}, prefix + "indexing payload must be a cell array");
    check({t, str("{}"), subscripts({Value(1.0)})}, prefix + "unsupported indexing kind '{}'");
    // With both the receiver and the kind wrong, the kind is reported, so subsref checks it first.
    check({Value(1.0), str("{}"), subscripts({})}, prefix + "unsupported indexing kind '{}'");
    check({Value(1.0), str("()"), subscripts({})}, prefix + "receiver must be a datetime object");
    // Property names are matched with case, unlike option names at construction.
    check({t, str("."), str("format")}, prefix + "unsupported datetime property 'format'");
    check({t, str("."), str("Year")}, prefix + "unsupported datetime property 'Year'");
    check({t, str("."), Value(1.0)}, "datetime: field selector must be a string scalar or character vector");
    check({t, str("()")}, "expected 3 args, got 2", std::nullopt);
    // The storage is read before the payload is looked at.
    EXPECT_EQ(message_naming(call("datetime.subsref", {Value(make_object_instance("datetime")), str("()"), Value(1.0)}),
                             "datetime"),
              "datetime: missing internal serial storage");
}

TEST_F(DatetimeTest, FormatReadsAndWrites) {
    ObjectInstance o = make_object_instance("datetime");
    // Reading Format must not touch the serials, so unusable storage is put there on purpose.
    o.properties.insert("__serial", str("broken"));
    o.properties.insert("Format", chars("yyyy"));
    EXPECT_EQ(call("datetime.subsref", {Value(o), str("."), str("Format")})->as<std::string>(), "yyyy");
    // A stored Format that is not text is ignored on reading, and the default format is returned
    // instead.
    o.properties.insert("Format", Value(5.0));
    EXPECT_EQ(call("datetime.subsref", {Value(o), str("."), chars("Format")})->as<std::string>(), kDefault);

    auto written = call("datetime.subsasgn", {dt3(), str("."), str("Format"), chars("yyyy")});
    EXPECT_EQ(serials(written).format, "yyyy");
    EXPECT_EQ(serials(written).data.size(), 3u);
    EXPECT_EQ(serials(call("datetime.subsasgn", {dt3(), str("."), str("Format"), str("")})).format, "");

    const std::string prefix = "datetime.subsasgn: ";
    auto check = [&](std::initializer_list<Value> args, std::string_view message) {
        EXPECT_EQ(message_naming(call("datetime.subsasgn", args), "datetime"), message);
    };
    check({dt3(), str("."), str("Format"), Value(5.0)},
          "datetime: Format value must be a string scalar or character vector");
    check({dt3(), str("."), str("Format"), strings({"a", "b"}, {1, 2})},
          "datetime: Format value must be a string scalar or character vector");
    check({dt3(), str("()"), subscripts({Value(1.0)}), dt(1.0)}, prefix + "unsupported indexing kind '()'");
    // Assignment checks the receiver before the kind, the reverse of the order in subsref.
    check({Value(1.0), str("{}"), subscripts({}), Value(1.0)}, prefix + "receiver must be a datetime object");
    check({dt3(), str("."), str("Year"), Value(1.0)}, prefix + "unsupported datetime property 'Year'");
}

TEST_F(DatetimeTest, ElementTextsGridsAndSummaries) {
    auto texts = ct::datetime_to_strings(dt(row({k133000, k133000 + 1})));
    EXPECT_EQ((*texts)->data.vec(), (std::vector<std::string>{"09-Apr-2024 13:30:00", "10-Apr-2024 13:30:00"}));
    EXPECT_EQ((*ct::datetime_to_strings(dt(tensor({}, {1, 0}))))->shape, (Shape{0, 1}));

    // The year 10000 prints as +10000, six characters against the four of 2024, which forces the
    // grid to pad.
    const double y10000 = builtins::common::calendar::civil_to_serial({10000, 1, 1, 0, 0});
    const Value grid = dt(tensor({k133000, y10000, k133000, k133000}, {2, 2}), "yyyy");
    // Data runs down the columns, so y10000 lands in row two. Cells are padded to their column's
    // width and joined by two blanks: 2024 takes two for padding and two as separator.
    EXPECT_EQ(**ct::format_datetime_for_display(grid), "2024    2024\n+10000  2024");
    EXPECT_EQ(**ct::format_datetime_for_display(dt(k133000)), "09-Apr-2024 13:30:00");
    EXPECT_EQ(**ct::datetime_display_text(dt(k133000)), "09-Apr-2024 13:30:00");
    // With several elements the text is only the size and class, so the NaN serials are never
    // formatted. A single NaN below does fail.
    EXPECT_EQ(**ct::datetime_display_text(dt(tensor(std::vector<double>(8, kNaN), {2, 2, 2}))), "[2x2x2 datetime]");
    EXPECT_EQ(**ct::datetime_display_text(dt(tensor({}, {0, 3}))), "[0x1 datetime]");
    EXPECT_EQ(**ct::format_datetime_for_display(dt(tensor({}, {0, 3}))), "");
    // For three dimensions only the first page is laid out; elements 5 to 8 do not appear.
    EXPECT_EQ(**ct::format_datetime_for_display(dt(tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}), "dd")),
              "01  03\n02  04");

    EXPECT_EQ(ct::datetime_to_strings(dt(row({1, kNaN}))).error().message,
              "datetime: serial date numbers must be finite");
    EXPECT_EQ(ct::datetime_display_text(dt(kNaN)).error().message, "datetime: serial date numbers must be finite");
    // A value that is not a datetime is no error: the call succeeds with nothing inside, so
    // callers test the inner result before using it.
    EXPECT_FALSE(*ct::datetime_to_strings(Value(1.0)));
    EXPECT_FALSE(*ct::datetime_display_text(*call("duration", {Value(1.0)})));
}

}  // namespace
}  // namespace marvex_runtime
