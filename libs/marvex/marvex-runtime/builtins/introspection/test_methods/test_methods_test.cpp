// The built-in test classes and their methods, called by name.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/introspection/objects_test_support.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;
using namespace testing::objects;

// An OverIdx receiver whose k can vary in type as well as in value, since the operators treat a k
// that is not a Num as 0.
Value k_object(Value k) {
    return object("OverIdx", {{"k", std::move(k)}});
}

class TestClassesTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The lookups by class name need the
    // definitions in place, and an assertion here stops the suite early if registration does not
    // return 1.
    static void SetUpTestSuite() { ASSERT_EQ(call_ok("__register_test_classes", {}), Value(1.0)); }
};

TEST_F(TestClassesTest, RegistrationPutsTheSevenClassesInTheRegistry) {
    EXPECT_EQ(failure_of(call("__register_test_classes", {Value(1.0)})),
              (Failure{"expected 0 args, got 1", std::nullopt}));
    EXPECT_EQ(call_ok("__register_test_classes", {}), Value(1.0));  // again: the same definitions

    for (const char* name : {"Point", "pkg.PointNS", "Shape", "Circle", "Ctor", "OverIdx", "NoIdx"}) {
        EXPECT_TRUE(get_class(name)) << name;
    }
    const ClassDef point = *get_class("Point");
    EXPECT_EQ(point.properties.size(), 4u);
    EXPECT_TRUE(point.properties.at("staticValue").is_static);
    EXPECT_EQ(point.properties.at("secret").get_access, Access::Private);
    EXPECT_EQ(point.properties.at("secret").set_access, Access::Private);
    EXPECT_TRUE(point.methods.at("origin").is_static);
    EXPECT_FALSE(point.methods.at("move").is_static);
    // The constructor is called without a receiver, so it is registered as static, like Point's
    // origin.
    EXPECT_TRUE(get_class("Ctor")->methods.at("Ctor").is_static);
    EXPECT_EQ(get_class("Circle")->parent, "Shape");
    // Circle has its own area, and the lookup must return that one rather than the one of its
    // parent Shape.
    EXPECT_EQ(lookup_method("Circle", "area")->def.function_name, "Circle.area");
    EXPECT_EQ(lookup_method("Shape", "area")->def.function_name, "Shape.area");
    EXPECT_EQ(lookup_method("OverIdx", "subsref")->def.function_name, "OverIdx.subsref");
    // NoIdx is the counterpart to OverIdx: it is registered, but a search for an indexing overload
    // finds nothing.
    EXPECT_FALSE(lookup_method("NoIdx", "subsref"));
    EXPECT_EQ(*get_class("pkg.PointNS")->properties.at("y").default_value, Value(2.0));
}

TEST_F(TestClassesTest, ClassMethods) {
    // The secret of 99 is there to show that move carries properties it does not change over to
    // its result.
    const Value point = object("Point", {{"x", Value(0.0)}, {"y", Value(0.0)}, {"secret", Value(99.0)}});
    // The int32 step is converted to a double: y becomes 0 + 2 = 2.0, not an int32.
    EXPECT_EQ(call_ok("Point.move", {point, Value(1.0), Value(IntValue::i32(2))}),
              object("Point", {{"x", Value(1.0)}, {"y", Value(2.0)}, {"secret", Value(99.0)}}));
    // An int32 x is not a Num and reads as 0, as does the missing y, so the result is 0 + 1 and 0
    // + 2 rather than 5 and 2.
    EXPECT_EQ(call_ok("Point.move", {object("Point", {{"x", Value(IntValue::i32(4))}}), Value(1.0), Value(2.0)}),
              object("Point", {{"x", Value(1.0)}, {"y", Value(2.0)}}));
    // Blanks around the method name are ignored. The x of 1, not 2, also shows that the first move
    // returned a new object and left point as it was.
    EXPECT_EQ(call_ok("call_method", {point, str(" move "), Value(1.0), Value(1.0)}),
              object("Point", {{"x", Value(1.0)}, {"y", Value(1.0)}, {"secret", Value(99.0)}}));
    EXPECT_EQ(call_ok("Point.origin", {}), object("Point", {{"x", Value(0.0)}, {"y", Value(0.0)}}));
    // The receiver need not be an object here, unlike for Circle.area.
    EXPECT_EQ(call_ok("Shape.area", {Value(5.0)}), Value(0.0));
    // Pi times 2 squared. Only the method's short name is given, so the object's class has to lead
    // to Circle.area.
    EXPECT_EQ(call_ok("call_method", {object("Circle", {{"r", Value(2.0)}}), str("area")}), Value(12.566370614359172));
    // Pi times 15/7 squared, with a radius that has no exact binary form.
    EXPECT_EQ(call_ok("Circle.area", {object("Circle", {{"r", Value(15.0 / 7.0)}})}), Value(14.42568055219803));
    EXPECT_EQ(call_ok("Ctor.Ctor", {Value(IntValue::i32(7))}), object("Ctor", {{"x", Value(7.0)}}));
    EXPECT_EQ(call_ok("PkgG.foo", {}), Value(20.0));
    EXPECT_EQ(call_ok("PkgF.foo", {}), Value(10.0));
}

TEST_F(TestClassesTest, ClassMethodFailures) {
    const Value text = str("t");
    // The text's debug form is taken from fmt_debug itself, so the expected message follows any
    // change in that format.
    const std::string cannot_convert_text = "cannot convert " + text.fmt_debug() + " to f64";
    // A valid handle whose target is a Point object. The receiver checks ask for an object value,
    // so the handle is refused although it leads to one.
    const HandleRef h{.class_name = "Point", .target = make_heap_cell(object("Point")), .valid = true};
    auto check = [&](std::string_view name, std::initializer_list<Value> args, const Failure& expected) {
        EXPECT_EQ(failure_of(call(name, args)), expected) << name;
    };
    // The receiver 5.0 is wrong as well, but the argument count is checked first.
    check("Point.move", {Value(5.0), Value(1.0)}, {"expected 3 args, got 2", std::nullopt});
    // Two faults again: the steps are converted before the receiver is looked at, so the text is
    // what gets reported.
    check("Point.move", {Value(5.0), text, Value(1.0)}, {cannot_convert_text, std::nullopt});
    check("Point.move", {Value(5.0), Value(1.0), Value(1.0)},
          {"Point.move: requires object receiver: got Num(5.0)", "Marvex:PointMoveReceiverInvalid"});
    check("Point.move", {Value(h), Value(1.0), Value(1.0)},
          {"Point.move: requires object receiver: got " + Value(h).fmt_debug(), "Marvex:PointMoveReceiverInvalid"});
    check("Point.origin", {Value(1.0)}, {"expected 0 args, got 1", std::nullopt});
    check("Shape.area", {}, {"expected 1 args, got 0", std::nullopt});
    check("Circle.area", {Value(h)},
          {"Circle.area: requires object receiver: got " + Value(h).fmt_debug(), "Marvex:CircleAreaReceiverInvalid"});
    // A logical is not accepted as a number by this conversion, unlike the int32 in the test
    // above.
    check("Ctor.Ctor", {Value(true)}, {"cannot convert " + Value(true).fmt_debug() + " to f64", std::nullopt});
    check("PkgG.foo", {Value(1.0)}, {"expected 0 args, got 1", std::nullopt});
    check("PkgF.foo", {Value(1.0)}, {"expected 0 args, got 1", std::nullopt});
    check("OverIdx.uplus", {}, {"expected 1 args, got 0", std::nullopt});
    check("OverIdx.plus", {k_object(Value(1.0))}, {"expected 2 args, got 1", std::nullopt});
    // The message names OverIdx.ldivide although mldivide was called, because the matrix form
    // reports under the elementwise member's name.
    check("OverIdx.mldivide", {Value(1.0), Value(1.0)},
          {"OverIdx: receiver must be object: OverIdx.ldivide: got Num(1.0)", "Marvex:OverIdxReceiverInvalid"});
    check("OverIdx.xor", {Value(h), Value(1.0)},
          {"OverIdx: receiver must be object: OverIdx.xor: got " + Value(h).fmt_debug(),
           "Marvex:OverIdxReceiverInvalid"});
    // The missing k reads as 0, which would already settle an "and", yet the text operand still
    // has to convert. There is no short circuit.
    check("OverIdx.and", {object("OverIdx"), text}, {cannot_convert_text, std::nullopt});
    check("OverIdx.xor", {k_object(Value(1.0)), text}, {cannot_convert_text, std::nullopt});
    // Errors of the OverIdx members name the class.
    EXPECT_EQ(call("OverIdx.gt", {Value(1.0), Value(1.0)}).error().context.builtin, "OverIdx");
}

TEST_F(TestClassesTest, OverIdxOperators) {
    const double inf = kInf;
    // Prints the operator and both operands on a failure, since many of the cases below share one
    // line of code.
    auto check = [&](std::string_view name, const Value& obj, const Value& rhs, double expected) {
        EXPECT_EQ(call_ok(name, {obj, rhs}), Value(expected))
            << name << " " << obj.fmt_debug() << " " << rhs.fmt_debug();
    };
    check("OverIdx.plus", k_object(Value(2.0)), Value(3.0), 5);
    // Without a k the sum is 0 + 3.
    check("OverIdx.plus", object("OverIdx"), Value(3.0), 3);
    check("OverIdx.plus", k_object(Value(IntValue::i32(2))), Value(3.0), 3);  // only a Num k counts
    check("OverIdx.times", k_object(Value(4.0)), Value(2.0), 8);
    check("OverIdx.mtimes", k_object(Value(4.0)), Value(2.0), 8);
    check("OverIdx.rdivide", k_object(Value(4.0)), Value(2.0), 2);
    check("OverIdx.mrdivide", k_object(Value(4.0)), Value(2.0), 2);
    // Left division swaps the operands: 2 / 4 = 0.5, where rdivide gives 4 / 2 = 2.
    check("OverIdx.ldivide", k_object(Value(4.0)), Value(2.0), 0.5);
    check("OverIdx.mldivide", k_object(Value(4.0)), Value(2.0), 0.5);
    // The missing k is the divisor here, so 1 / 0 gives infinity and not an error.
    check("OverIdx.ldivide", object("OverIdx"), Value(1.0), inf);
    check("OverIdx.rdivide", k_object(Value(1.0)), Value(0.0), inf);
    // Equality has a tolerance: a gap of about 1e-13 still counts as equal, and the next case
    // shows that one of about 1e-12 does not.
    check("OverIdx.eq", k_object(Value(1.0)), Value(1.0000000000001), 1);
    check("OverIdx.eq", k_object(Value(1.0)), Value(1.000000000001), 0);
    // NaN is not equal to itself, and the tolerance does not change that.
    check("OverIdx.eq", k_object(Value(kNaN)), Value(kNaN), 0);
    check("OverIdx.lt", k_object(Value(1.0)), Value(2.0), 1);
    check("OverIdx.lt", k_object(Value(kNaN)), Value(2.0), 0);
    check("OverIdx.gt", k_object(Value(3.0)), Value(2.0), 1);
    check("OverIdx.gt", k_object(Value(2.0)), Value(kNaN), 0);
    // NaN counts as true in the logical operators, because it is not 0.
    check("OverIdx.and", k_object(Value(kNaN)), Value(2.0), 1);
    check("OverIdx.and", object("OverIdx"), Value(2.0), 0);
    check("OverIdx.or", object("OverIdx"), Value(kNaN), 1);
    check("OverIdx.or", k_object(Value(0.0)), Value(0.0), 0);
    check("OverIdx.xor", k_object(Value(1.0)), Value(0.0), 1);
    // Both operands are nonzero and so both true. The values 1 and 3 are not compared with each
    // other.
    check("OverIdx.xor", k_object(Value(1.0)), Value(3.0), 0);
    check("OverIdx.xor", object("OverIdx"), Value(kNaN), 1);
    // The logical k reads as 0, so this is 0 xor 1 = 1. Had true counted as 1, the result would be
    // 0.
    check("OverIdx.xor", k_object(Value(true)), Value(1.0), 1);
    // Unary plus hands its argument back without a receiver check, so even text passes through.
    EXPECT_EQ(call_ok("OverIdx.uplus", {str("anything")}), str("anything"));
}

}  // namespace
}  // namespace marvex_runtime
