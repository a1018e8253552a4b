// The callback layer and the option readers shared by the solvers.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/common.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/optim_test_support.hpp"

namespace marvex_runtime::testing::optim {
namespace {

using builtins::math::optim::evaluate_scalar_function;
using builtins::math::optim::read_count_option;
using builtins::math::optim::read_display_option;
using builtins::math::optim::read_f64_option;
using builtins::math::optim::read_numeric_option;
using builtins::math::optim::read_optional_numeric_option;
using builtins::math::optim::value_to_real_vector;

// One callback result, written as source text, and what the solver should read from it. A null
// message marks a row that must succeed.
struct ScalarRow {
    const char* returned;
    double expected;  // NaN: the call fails with `message`
    const char* message = nullptr;
};

TEST(OptimCallbacks, ScalarResultsByKind) {
    // A single element is enough whatever the number of dimensions, so the 1x1x1 array reads as 4.
    // The largest uint64 reads as 2^63, the double nearest the int64 maximum, and not as 2^64. The
    // size is judged separately from finiteness: [1 2] and [] aren't scalars, while [Inf] is a
    // scalar that isn't finite.
    const ScalarRow rows[] = {
        {"int8(-5)", -5.0},
        {"uint64(18446744073709551615)", 9223372036854775808.0},
        {"true", 1.0},
        {"[true]", 1.0},
        {"reshape([4], 1, 1, 1)", 4.0},
        {"2.5", 2.5},
        {"[1 2]", NAN, "fzero: function value must be a scalar"},
        {"[]", NAN, "fzero: function value must be a scalar"},
        {"[true false]", NAN, "fzero: function value must be a scalar"},
        {"NaN", NAN, "fzero: function value must be finite"},
        {"-Inf", NAN, "fzero: function value must be finite"},
        {"[Inf]", NAN, "fzero: function value must be finite"},
        {"1+2i", NAN, "fzero: function value must be real numeric, got $(1+2i)"},
        {"\"a\"", NAN, "fzero: function value must be real numeric, got $(\"a\")"},
        {"{1}", NAN, "fzero: function value must be real numeric, got $({1})"},
    };
    for (const ScalarRow& row : rows) {
        TestFunctions fns({{"f", constant(value_of(row.returned))}});
        const auto r = evaluate_scalar_function("fzero", fns.handle("f"), 0.25);
        // The callback runs exactly once, with the point passed through unchanged, even when its
        // result is then rejected.
        EXPECT_EQ(fns.points("f"), std::vector<double>{0.25}) << row.returned;
        if (!row.message) {
            ASSERT_TRUE(r) << row.returned << ": " << r.error().message;
            EXPECT_EQ(*r, row.expected) << row.returned;
        } else {
            ASSERT_FALSE(r) << row.returned;
            EXPECT_EQ(r.error().message, message_of(row.message)) << row.returned;
            // This layer sets no identifier on its own errors, which leaves each solver free to
            // add one, as fzero does with InvalidInput.
            EXPECT_FALSE(r.error().identifier) << row.returned;
        }
    }
}

TEST(OptimCallbacks, VectorResultsByKind) {
    // An empty result is valid for the vector reader, although the scalar reader refuses it.
    EXPECT_EQ(*value_to_real_vector("ode45", value_of("[]")), std::vector<double>{});
    // Elements come out in column-major order, down the first column and then the second, so the
    // rows 1 2 and 3 4 become 1, 3, 2, 4.
    EXPECT_EQ(*value_to_real_vector("ode45", value_of("[1 2; 3 4]")), (std::vector<double>{1, 3, 2, 4}));
    EXPECT_EQ(*value_to_real_vector("ode45", value_of("[true false true]")), (std::vector<double>{1, 0, 1}));
    // A scalar counts as a vector of one element.
    EXPECT_EQ(*value_to_real_vector("ode45", value_of("int16(-3)")), std::vector<double>{-3});
    // One non-finite element rejects the entire vector.
    EXPECT_EQ(value_to_real_vector("ode45", value_of("[1 NaN]")).error().message, "ode45: function value must be finite");
    EXPECT_EQ(value_to_real_vector("ode45", value_of("{1}")).error().message,
              message_of("ode45: function value must be a real numeric vector, got $({1})"));
    EXPECT_EQ(value_to_real_vector("ode45", value_of("[1+2i 3]")).error().message,
              message_of("ode45: function value must be a real numeric vector, got $([1+2i 3])"));
}

TEST(OptimCallbacks, CallbackErrorsAndNamesPassThrough) {
    // A builtin named by text, looked up on each evaluation.
    EXPECT_NEAR(*evaluate_scalar_function("fzero", str("cos"), 0.0), 1.0, 0.0);
    // A tolerance of 0 demands the very double that std::sin returns, so the callback layer may
    // not alter the value.
    EXPECT_NEAR(*evaluate_scalar_function("fzero", value_of("@sin"), 0.5), std::sin(0.5), 0.0);
    TestFunctions fns({{"bad", [](std::span<const Value>) -> BuiltinResult {
                            return qv::fail(error_with_identifier(new_runtime_error("boom"), "User:bad"));
                        }}});
    const auto r = evaluate_scalar_function("fzero", fns.handle("bad"), 1.0);
    ASSERT_FALSE(r);
    // The message has no "fzero:" prefix, since errors from the callback are handed on as they
    // are, identifier included.
    EXPECT_EQ(r.error().message, "boom");
    EXPECT_EQ(r.error().identifier, std::optional<std::string>("User:bad"));
}

// The reference points into the given Value, which must therefore be a named variable that
// outlives the use. The tests below keep each struct in a local for that reason.
const StructValue& as_struct(const Value& v) { return v.as<StructValue>(); }
const StructValue& as_struct(const Value&& v) = delete;  // the struct would go with it

TEST(OptimOptions, FieldsMatchWithoutCaseFirstWins) {
    const Value lower = value_of("struct('tolx', 0.5, 'maxiter', 3)");
    EXPECT_EQ(*read_f64_option("fzero", &as_struct(lower), "TolX", 1e-6), 0.5);
    const Value both = value_of("struct('TOLX', 1, 'TolX', 2)");
    // Both fields match TolX when case is ignored. The first one stored wins, even though the
    // second has the exact spelling.
    EXPECT_EQ(*read_f64_option("fzero", &as_struct(both), "TolX", 1e-6), 1.0);
    // No trimming or prefix matching: the default.
    const Value near = value_of("struct('TolX ', 1, 'Tol', 2)");
    EXPECT_EQ(*read_f64_option("fzero", &as_struct(near), "TolX", 1e-6), 1e-6);
    // A null struct means that no options were given, so the default comes back.
    EXPECT_EQ(*read_f64_option("fzero", nullptr, "TolX", 1e-6), 1e-6);
}

TEST(OptimOptions, CountsAndNumbers) {
    struct Row {
        const char* value;
        uint64_t count;
        const char* message;
    };
    // Fractions are cut off, so 2.7 counts as 2, and 1e30 is held at the largest uint64. Options
    // are stricter than callback results: a logical and a one-element array are refused here,
    // although the scalar reader above accepts both.
    const Row rows[] = {
        {"2.7", 2, nullptr},
        {"0", 0, nullptr},
        {"int32(7)", 7, nullptr},
        {"1e30", std::numeric_limits<uint64_t>::max(), nullptr},
        {"-1", 0, "fzero: option MaxIter must be non-negative"},
        {"Inf", 0, "fzero: function value must be finite"},
        {"true", 0, "fzero: option MaxIter must be numeric, got $(true)"},
        {"[3]", 0, "fzero: option MaxIter must be numeric, got $([3])"},
    };
    for (const Row& row : rows) {
        StructValue s = make_struct_value();
        s.insert("MaxIter", value_of(row.value));
        // No row expects the default of 400, so a field that was missed would show up as a wrong
        // count.
        const auto r = read_count_option("fzero", &s, "MaxIter", 400);
        if (!row.message) {
            EXPECT_EQ(*r, row.count) << row.value;
        } else {
            ASSERT_FALSE(r) << row.value;
            EXPECT_EQ(r.error().message, message_of(row.message)) << row.value;
        }
    }
    // The ODE readers reject non-finite numbers as non-numeric.
    const Value nan = value_of("struct('reltol', NaN, 'AbsTol', int8(2))");
    EXPECT_EQ(read_numeric_option("ode45", &as_struct(nan), "RelTol", 1e-3).error().message,
              message_of("ode45: option RelTol must be numeric, got $(NaN)"));
    EXPECT_EQ(*read_numeric_option("ode45", &as_struct(nan), "AbsTol", 1e-6), 2.0);
    // A missing optional field is a success that holds no value, not an error, so the outer result
    // can be dereferenced.
    EXPECT_EQ(*read_optional_numeric_option("ode45", &as_struct(nan), "MaxStep"), std::nullopt);
}

TEST(OptimOptions, DisplayText) {
    // The field is stored in lower case, so these cases also depend on names matching without
    // regard to case.
    const auto display = [](const char* v) {
        StructValue s = make_struct_value();
        s.insert("display", value_of(v));
        return read_display_option(&s);
    };
    EXPECT_EQ(*display("\"ITER\""), "iter");
    EXPECT_EQ(*display("'Final'"), "final");
    // The reader only lower-cases the text and doesn't judge the word: notify and even empty text
    // pass here, and fzero rejects notify in its own check.
    EXPECT_EQ(*display("[\"Notify\"]"), "notify");
    EXPECT_EQ(*display("''"), "");
    // Both a missing struct and a struct without the field give "off".
    EXPECT_EQ(*read_display_option(nullptr), "off");
    const Value without_display = value_of("struct('TolX', 1)");
    EXPECT_EQ(*read_display_option(&as_struct(without_display)), "off");
    // Only a single piece of text will do. Two strings or a character array with two rows are
    // refused just like a number or a logical.
    for (const char* bad : {"[\"a\" \"b\"]", "1", "['ab'; 'cd']", "true"}) {
        const auto r = display(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message, "optim option Display must be a string, got " + value_of(bad).fmt_debug());
        // The reader isn't told which solver called it, so its errors name "optim" as the builtin.
        EXPECT_EQ(r.error().context.builtin, std::optional<std::string>("optim"));
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::optim
