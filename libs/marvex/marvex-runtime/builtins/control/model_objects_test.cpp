// tf and ss by name: stored properties, option forms and the error rows.
#include <limits>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtins/control/control_test_support.hpp"

namespace marvex_runtime::testing::control {
namespace {

// Fed to tf and ss below as coefficients, sample times and matrix entries that must be refused as
// not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kTfArg = "Marvex:tf:InvalidArgument";
constexpr const char* kTfCoef = "Marvex:tf:InvalidCoefficients";
constexpr const char* kSsDims = "Marvex:ss:InvalidDimensions";
constexpr const char* kSsInput = "Marvex:ss:UnsupportedInput";

// A stored value that is not a char array gives "<not chars>", which matches no expected variable,
// so the comparison in the calling test fails and prints what went wrong.
std::string variable_of(const Value& sys) {
    const Value v = property(sys, "Variable");
    return v.is<CharArray>() ? v.as<CharArray>().row_text(0) : "<not chars>";
}

// Builds a model with no trailing arguments and checks the defaults, then feeds tf other
// coefficient containers and checks the form in which each is stored.
TEST(TfTest, StoresRowsVariableAndZeroDelays) {
    const Value sys = model({1}, {1, 2});
    ASSERT_TRUE(sys.is<ObjectInstance>());
    EXPECT_EQ(sys.as<ObjectInstance>().class_name, "tf");
    // The checks below read six different names, so this count rules out a further property that
    // none of them would notice.
    EXPECT_EQ(sys.as<ObjectInstance>().properties.size(), 6u);
    EXPECT_EQ(property(sys, "Numerator"), row({1}));
    EXPECT_EQ(property(sys, "Denominator"), row({1, 2}));
    EXPECT_EQ(variable_of(sys), "s");
    EXPECT_EQ(property(sys, "Ts"), Value(0.0));
    EXPECT_EQ(property(sys, "InputDelay"), Value(0.0));
    EXPECT_EQ(property(sys, "OutputDelay"), Value(0.0));
    // The registered class must agree with the instance: the same six properties and no parent
    // class.
    const auto def = get_class("tf");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->properties.size(), 6u);
    EXPECT_FALSE(def->parent);

    // Columns, 3-D vectors, logical and boolean coefficients all become rows; nothing is normalised.
    const Value col = *call("tf", {column({1, 2}), column({0, 1, 3, 2})});
    EXPECT_EQ(property(col, "Numerator"), row({1, 2}));
    // The leading zero survives, so the stored length is four although the polynomial has degree
    // two.
    EXPECT_EQ(property(col, "Denominator"), row({0, 1, 3, 2}));
    // Shape 1x1x3 has a single dimension above 1, so it still counts as a vector.
    const Value page(make_tensor({1, 2, 3}, {1, 1, 3}).value());
    EXPECT_EQ(property(*call("tf", {page, row({1})}), "Numerator"), row({1, 2, 3}));
    // The logical array is stored as plain numbers. That matters to nyquist, whose tests show that
    // it refuses a model with a logical Numerator.
    const Value logical(make_logical_array({1, 0, 1}, {1, 3}).value());
    EXPECT_EQ(property(*call("tf", {logical, row({1, 2})}), "Numerator"), row({1, 0, 1}));
    EXPECT_EQ(property(*call("tf", {Value(true), row({1, 2})}), "Numerator"), row({1}));

    // Imaginary parts up to 1e-12 are dropped; a larger one keeps the whole vector complex.
    EXPECT_EQ(property(*call("tf", {complex_row({{1, 0}, {2, 1e-13}}), row({1, 2})}), "Numerator"), row({1, 2}));
    // 1e-3 is above the limit, so the first coefficient keeps its zero imaginary part too. The
    // denominator is judged separately and stays real.
    const Value c = *call("tf", {complex_row({{1, 0}, {2, 1e-3}}), row({1, 2})});
    EXPECT_EQ(property(c, "Numerator"), complex_row({{1, 0}, {2, 1e-3}}));
    EXPECT_EQ(property(c, "Denominator"), row({1, 2}));
}

// Each tail is appended to a fixed numerator and denominator. One trailing value is the sample
// time; otherwise the tail is read as name-value pairs.
TEST(TfTest, SampleTimeAndVariableForms) {
    struct Case {
        std::vector<Value> tail;
        std::string variable;
        double ts;
    };
    // Without a Variable option the result follows the final Ts: 0 gives "s" and 0.1 gives "z". An
    // explicit Variable wins whatever Ts is, as the rows with "s" at 0.1 and "z" at 0 show. Option
    // names ignore case and outer spaces, Ts and SampleTime set the same property, and the last of
    // two repeats counts, so 0.1 followed by 0.2 stores 0.2.
    const std::vector<Case> cases = {
        {{Value(0.1)}, "z", 0.1},
        {{Value(0.0)}, "s", 0.0},
        {{Value(-0.0)}, "s", -0.0},
        {{Value(IntValue::i8(2))}, "z", 2.0},
        {{str("Ts"), Value(0.1), str("Variable"), str("s")}, "s", 0.1},
        {{str("Variable"), chars("z")}, "z", 0.0},
        {{chars(" SampleTime "), Value(0.5)}, "z", 0.5},
        {{str("TS"), Value(0.1), str("Ts"), Value(0.2)}, "z", 0.2},
        {{str("Variable"), str(" z^-1 ")}, "z^-1", 0.0},
        {{str("variable"), str("q^-1"), str("ts"), Value(1.0)}, "q^-1", 1.0},
    };
    for (const Case& c : cases) {
        std::vector<Value> args{Value(1.0), row({1, 2})};
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        auto r = call("tf", args);
        ASSERT_TRUE(r) << failure_of(r);
        EXPECT_EQ(variable_of(*r), c.variable) << c.variable << " " << c.ts;
        const Value ts = property(*r, "Ts");
        // The int8 row must arrive here as the double 2.0, not as an integer value.
        ASSERT_TRUE(ts.is<double>());
        EXPECT_EQ(ts.as<double>(), c.ts);
        // -0.0 == 0.0 holds, so the equality above cannot tell them apart; the sign bit shows that
        // a negative zero is stored as given.
        EXPECT_EQ(std::signbit(ts.as<double>()), std::signbit(c.ts));
    }
}

// Each row gives a label, the builtin, its arguments, the message and the identifier. The
// argument-count row passes nullptr in place of an identifier.
TEST(TfTest, ErrorRows) {
    const Value one(1.0), den = row({1, 2});
    expect_failure("one argument", "tf", {one}, "expected at least 2 args, got 1", nullptr);
    // Three trailing values are neither a lone sample time nor pairs. The first of them is not
    // text either, yet the pairing error is the one reported.
    expect_failure("odd tail", "tf", {one, den, one, Value(2.0), Value(3.0)},
                   "tf: invalid argument: optional arguments must be name-value pairs or a scalar sample time", kTfArg);
    // A single trailing argument is taken as the sample time even when it is text, so a name
    // without its value gives this error and not the pairing one.
    expect_failure("lone text", "tf", {one, den, str("Ts")},
                   "tf: sample time must be a finite non-negative scalar: expected non-negative scalar, got String(\"Ts\")",
                   "Marvex:tf:InvalidSampleTime");
    for (const Value& bad : {Value(-0.1), Value(kNaN), Value(kInf)})
        expect_failure("bad sample time", "tf", {one, den, bad}, "tf: sample time must be a finite non-negative scalar",
                       "Marvex:tf:InvalidSampleTime");
    // Even a one-element tensor is refused here, although the coefficient arguments accept both
    // scalars and tensors.
    expect_failure("tensor sample time", "tf", {one, den, row({0.1})},
                   "tf: sample time must be a finite non-negative scalar: expected non-negative scalar, got " +
                       row({0.1}).fmt_debug(),
                   "Marvex:tf:InvalidSampleTime");
    // Two trailing values form a pair, so 1.0 stands where the option name belongs.
    expect_failure("name not text", "tf", {one, den, Value(1.0), Value(2.0)},
                   "tf: invalid argument: option name must be a string scalar or character vector, got Num(1.0)", kTfArg);
    // InputDelay is a stored property but not an option of tf. The message quotes the name as
    // typed, with its leading space, although known names match after trimming.
    expect_failure("InputDelay", "tf", {one, den, chars(" InputDelay"), one},
                   "tf: invalid option: unsupported option ' InputDelay'", "Marvex:tf:InvalidOption");
    // Unlike option names, the value of Variable is matched with its case: "z" is accepted, "Z" is
    // not.
    expect_failure("variable case", "tf", {one, den, str("Variable"), str("Z")},
                   "tf: invalid Variable option: must be one of 's', 'p', 'z', 'q', 'z^-1', or 'q^-1'",
                   "Marvex:tf:InvalidVariable");
    expect_failure("variable not text", "tf", {one, den, str("Variable"), one},
                   "tf: invalid argument: Variable must be a string scalar or character vector, got Num(1.0)", kTfArg);
    expect_failure("text numerator", "tf", {chars("1"), den},
                   "tf: invalid coefficients: numerator must be a numeric coefficient vector, got " + chars("1").fmt_debug(),
                   kTfCoef);
    expect_failure("numerator before denominator", "tf", {str("x"), Value(true)},
                   "tf: invalid coefficients: numerator must be a numeric coefficient vector, got String(\"x\")", kTfCoef);
    expect_failure("matrix", "tf", {matrix({1, 1, 1, 1}, 2, 2), den},
                   "tf: invalid coefficients: numerator coefficients must be a vector", kTfCoef);
    expect_failure("empty numerator", "tf", {row({}), den}, "tf: invalid coefficients: numerator coefficients cannot be empty",
                   kTfCoef);
    expect_failure("empty denominator", "tf", {one, matrix({}, 0, 0)},
                   "tf: invalid coefficients: denominator coefficients cannot be empty", kTfCoef);
    expect_failure("NaN", "tf", {row({1, kNaN}), den}, "tf: invalid coefficients: numerator coefficients must be finite",
                   kTfCoef);
    // The real part is finite, so this row fails only if imaginary parts are tested as well.
    expect_failure("infinite imaginary part", "tf", {complex_row({{1, kInf}}), den},
                   "tf: invalid coefficients: numerator coefficients must be finite", kTfCoef);
    // Zero is judged with a tolerance that includes its limit: a lone 1e-12 is refused just like
    // an exact 0.
    for (const Value& zero : {row({0, 0}), row({1e-13, 0}), row({1e-12})})
        expect_failure("zero denominator", "tf", {one, zero},
                       "tf: invalid denominator coefficients: denominator coefficients must not all be zero",
                       "Marvex:tf:DenominatorInvalid");
    // The rule holds for the denominator alone; a zero numerator is a valid model.
    EXPECT_TRUE(call("tf", {Value(0.0), den}));
}

// Checks a system built from scalars, then one with three different sizes, then one with no states
// at all.
TEST(SsTest, StoresMatricesDelaysAndNames) {
    auto r = call("ss", {Value(-1.0), Value(1.0), Value(IntValue::i8(1)), Value(0.0)});
    ASSERT_TRUE(r) << failure_of(r);
    EXPECT_EQ(r->as<ObjectInstance>().class_name, "ss");
    EXPECT_EQ(r->as<ObjectInstance>().properties.size(), 10u);
    // Scalars are stored as 1x1 matrices; for C this includes the conversion from int8 to double.
    EXPECT_EQ(property(*r, "A"), matrix({-1}, 1, 1));
    EXPECT_EQ(property(*r, "C"), matrix({1}, 1, 1));
    EXPECT_EQ(property(*r, "InputDelay"), matrix({0}, 1, 1));
    const Value names = property(*r, "StateName");
    ASSERT_TRUE(names.is<CellArray>());
    EXPECT_EQ(names.as<CellArray>().shape, (Shape{1, 1}));
    // The default name is empty text of shape 1x0 inside the cell, so the row count is 1 and the
    // column count 0.
    const Value name = *names.as<CellArray>().get(0, 0);
    ASSERT_TRUE(name.is<CharArray>());
    EXPECT_EQ(name.as<CharArray>().rows, 1u);
    EXPECT_EQ(name.as<CharArray>().cols, 0u);

    auto z = [](uint64_t rows, uint64_t cols) { return matrix(std::vector<double>(rows * cols, 0.0), rows, cols); };
    // Two states, three inputs and four outputs all differ, so a delay or name list sized from the
    // wrong matrix shows up: inputs must give 3x1 and outputs 4x1.
    r = call("ss", {z(2, 2), z(2, 3), z(4, 2), z(4, 3), str("SampleTime"), Value(0.5)});
    ASSERT_TRUE(r) << failure_of(r);
    EXPECT_EQ(property(*r, "InputDelay"), z(3, 1));
    EXPECT_EQ(property(*r, "OutputDelay"), z(4, 1));
    EXPECT_EQ(property(*r, "InputName").as<CellArray>().shape, (Shape{3, 1}));
    EXPECT_EQ(property(*r, "OutputName").as<CellArray>().shape, (Shape{4, 1}));
    EXPECT_EQ(property(*r, "Ts"), Value(0.5));
    // Zero states, inputs and outputs are allowed, and the name list then has shape 0x1, not 0x0.
    r = call("ss", {z(0, 0), z(0, 0), z(0, 0), z(0, 0)});
    ASSERT_TRUE(r) << failure_of(r);
    EXPECT_EQ(property(*r, "StateName").as<CellArray>().shape, (Shape{0, 1}));
    EXPECT_TRUE(get_class("ss"));
}

// Rows that break two rules at once also pin down which check runs first.
TEST(SsTest, ErrorRows) {
    const Value one(1.0), empty = matrix({}, 0, 0);
    expect_failure("three arguments", "ss", {one, one, one}, "expected at least 4 args, got 3", nullptr);
    expect_failure("odd tail", "ss", {one, one, one, one, one, Value(2.0), Value(3.0)},
                   "ss: invalid argument: optional arguments must be name-value pairs or a scalar sample time",
                   "Marvex:ss:InvalidArgument");
    // Variable is an option of tf only; ss refuses the name itself, whatever value follows.
    expect_failure("Variable", "ss", {one, one, one, one, str("Variable"), str("z")},
                   "ss: invalid option: unsupported option 'Variable'", "Marvex:ss:InvalidOption");
    expect_failure("lone text", "ss", {one, one, one, one, str("Ts")},
                   "ss: sample time must be a finite non-negative scalar: expected non-negative scalar, got String(\"Ts\")",
                   "Marvex:ss:InvalidSampleTime");
    // With C and B both 0x0, D has to be 0x0 as well. The scalar 5.0 counts as 1x1 and is not
    // expanded to fit.
    expect_failure("empty D", "ss", {empty, empty, empty, Value(5.0)},
                   "ss: invalid state-space matrix dimensions: D must have shape 0x0 to match C outputs and B inputs, got 1x1",
                   kSsDims);
    expect_failure("not square", "ss", {matrix({1, 1, 1, 1, 1, 1}, 2, 3), one, one, one},
                   "ss: invalid state-space matrix dimensions: A must be square, got 2x3", kSsDims);
    // A is not square here either, yet the complaint is about D, so the content of D is checked
    // before the shape of A.
    expect_failure("complex D before shapes", "ss", {matrix({1, 1, 1, 1, 1, 1}, 2, 3), one, one, Value::complex(1, 1)},
                   "ss: unsupported input: D must be finite real numeric data; complex input is unsupported", kSsInput);
    // C has the two columns that A asks for, which leaves the single row of B as the mismatch to
    // report.
    expect_failure("B rows", "ss", {matrix({1, 0, 0, 1}, 2, 2), one, matrix({1, 1}, 1, 2), one},
                   "ss: invalid state-space matrix dimensions: B must have 2 rows to match A, got 1x1", kSsDims);
    expect_failure("C columns", "ss", {one, one, matrix({1, 1}, 1, 2), one},
                   "ss: invalid state-space matrix dimensions: C must have 1 columns to match A, got 1x2", kSsDims);
    // tf takes a logical coefficient, but ss refuses a logical matrix.
    expect_failure("logical", "ss", {Value(true), one, one, one},
                   "ss: unsupported input: A must be a finite real numeric matrix, got Bool(true)", kSsInput);
    expect_failure("NaN", "ss", {matrix({1, 0, kNaN, 1}, 2, 2), one, one, one},
                   "ss: unsupported input: A must contain only finite real values", kSsInput);
    // The trailing dimension of 1 is not dropped: three listed dimensions are refused even though
    // the data would fit a 2x2 matrix.
    expect_failure("three dimensions", "ss", {Value(make_tensor({1, 0, 0, 1}, {2, 2, 1}).value()), one, one, one},
                   "ss: invalid state-space matrix dimensions: A must be a 2-D matrix, got shape [2, 2, 1]", kSsDims);
}

}  // namespace
}  // namespace marvex_runtime::testing::control
