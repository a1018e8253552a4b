// class, isa, ischar, isstring, isvalid and classref by name.
#include <gtest/gtest.h>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/introspection/introspection_test_support.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;
using namespace testing::objects;
using namespace testing::introspection;


Value device(uint64_t buffer, bool logical) {
    GpuTensorHandle h{.shape = {2, 2}, .device_id = 0, .buffer_id = buffer};
    set_handle_logical(h, logical);
    return Value(h);
}

Value handle_to(Value target, std::string class_name = "") {
    return Value(HandleRef{std::move(class_name), make_heap_cell(std::move(target)), true});
}

class ClassQueries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        register_class(class_def("CqRoot", std::nullopt));
        register_class(class_def("CqBase", "CqRoot"));
        register_class(class_def("CqLeaf", "CqBase"));
        register_class(class_def("CqOdd", "cqbase"));  // a parent name is compared without case, looked up exactly
        register_class(class_def("CqLoopA", "CqLoopB"));
        register_class(class_def("CqLoopB", "CqLoopA"));
        register_class(class_def("CqHandle", "Handle"));
    }
};

TEST_F(ClassQueries, ClassNamesEveryKind) {
    auto check = [&](const Value& v, std::string_view name) {
        EXPECT_EQ(call_ok("class", {v}), str(name)) << v.fmt_debug();
    };
    check(Value(IntValue::i16(1)), "int16");
    check(Value(IntValue::u64(1)), "uint64");
    check(num(1), "double");
    check(Value::complex(1, 2), "double");
    check(Value(*make_tensor_with_dtype({1}, {1, 1}, NumericDType::F32)), "single");
    check(Value(*make_tensor_with_dtype({1}, {1, 1}, NumericDType::U16)), "uint16");
    check(Value(make_zeros_complex_tensor({2, 2})), "double");
    check(Value(true), "logical");
    check(str("s"), "string");
    check(chars("c"), "char");
    check(Value(*make_cell_array_handles({}, {0, 0})), "cell");
    check(Value(make_struct_value()), "struct");
    check(device(9101, false), "gpuArray");
    check(object("Pt"), "Pt");
    check(Value(HandleRef{"", nullptr, true}), "handle");
    check(Value(HandleRef{"Fig", nullptr, true}), "Fig");
    check(Value(Listener{}), "event.listener");
    check(Value(OutputList{}), "output_list");
    check(Value(Closure{"f", std::nullopt, {}}), "function_handle");
    check(Value(MethodFunctionHandle{"m"}), "function_handle");
    check(Value(ClassRef{"Pt"}), "meta.class");
    check(Value(MException{}), "MException");
    EXPECT_EQ(failure_of(call("class", {})), (Failure{"expected 1 args, got 0", std::nullopt}));
}

TEST_F(ClassQueries, IsaCategoriesAndClassNames) {
    const Value i8(IntValue::i8(1));
    const Value u8_tensor(*make_tensor_with_dtype({1, 2}, {1, 2}, NumericDType::U8));
    const Value gpu = device(9102, false);
    const Value gpu_logical = device(9103, true);
    auto check = [&](const Value& value, std::string_view type, bool expected) {
        EXPECT_EQ(call_ok("isa", {value, str(type)}), Value(expected)) << value.fmt_debug() << " isa " << type;
    };
    check(num(1), " Numeric ", true);
    check(num(1), "DOUBLE", true);
    check(num(1), "float", true);
    check(num(1), "single", false);
    check(i8, "integer", true);
    check(i8, "numeric", true);
    check(i8, "float", false);
    check(i8, "INT8", true);
    check(u8_tensor, "integer", false);
    check(u8_tensor, "numeric", true);
    check(u8_tensor, "float", true);
    check(u8_tensor, "uint8", true);
    check(gpu, "numeric", true);
    check(gpu, "float", true);
    check(gpu, "logical", false);
    check(gpu, "double", false);
    check(gpu, "gpuArray", true);
    check(gpu_logical, "logical", true);
    check(gpu_logical, "numeric", false);
    check(gpu_logical, "float", false);
    check(Value(true), "logical", true);
    check(chars("a"), "char", true);
    check(str("a"), "string", true);
    check(str("a"), "char", false);
    check(Value(make_struct_value()), "struct", true);
    check(Value(ClassRef{"X"}), "meta.class", true);
    check(Value(MException{}), "mexception", true);
    check(Value(Listener{}), "handle", true);
    check(Value(Listener{}), "listener", true);
    check(Value(Listener{}), "Event.Listener", true);
    check(Value(HandleRef{"Anything", nullptr, true}), "handle", true);
    check(object("CqHandle"), "handle", true);
    check(object("CqRoot"), "handle", false);
    check(Value(Closure{"f", std::nullopt, {}}), "function_handle", true);
    check(object("CqLeaf"), "CqRoot", true);
    check(object("CqLeaf"), "cqroot", true);
    check(object("CqLeaf"), "Base", false);
    check(object("CqLeaf"), "cqleaf", true);
    check(object("CqOdd"), "CQBASE", true);
    check(object("CqOdd"), "CqRoot", false);
    check(object("CqLoopA"), "Nowhere", false);
    check(object("CqUnregistered"), "CqRoot", false);
    check(handle_to(object("CqLeaf"), "CqLeaf"), "CqBase", true);
    check(handle_to(object("CqLeaf")), "CqBase", false);
    check(num(1), "", false);
    check(num(1), "   ", false);
    EXPECT_EQ(call_ok("isa", {num(1), string_array({"double"}, {1, 1})}), Value(true));
    EXPECT_EQ(call_ok("isa", {num(1), chars("double")}), Value(true));
    const Failure type_error{"isa: TYPE must be a string scalar or character vector", std::nullopt};
    EXPECT_EQ(failure_of(call("isa", {num(1), Value(*make_char_array({}, 0, 0))})), type_error);
    EXPECT_EQ(failure_of(call("isa", {num(1), string_array({"a", "b"}, {1, 2})})), type_error);
    EXPECT_EQ(failure_of(call("isa", {num(1), num(2)})), type_error);
    EXPECT_EQ(call("isa", {num(1), num(2)}).error().context.builtin, "isa");
    EXPECT_EQ(failure_of(call("isa", {num(1)})), (Failure{"expected 2 args, got 1", std::nullopt}));
}

TEST_F(ClassQueries, TextPredicatesValidityAndClassReferences) {
    const Value gpu = device(9104, false);
    EXPECT_EQ(call_ok("ischar", {Value(*make_char_array({}, 0, 0))}), Value(true));
    EXPECT_EQ(call_ok("ischar", {str("a")}), Value(false));
    EXPECT_EQ(call_ok("ischar", {gpu}), Value(false));
    EXPECT_EQ(call_ok("isstring", {string_array({}, {0, 0})}), Value(true));
    EXPECT_EQ(call_ok("isstring", {chars("a")}), Value(false));
    EXPECT_EQ(call_ok("isstring", {gpu}), Value(false));

    auto flagged = [](Value flag) {
        ObjectInstance o = make_object_instance("H");
        o.properties.insert(std::string(kHandleValidProperty), std::move(flag));
        return handle_to(Value(std::move(o)), "H");
    };
    auto check = [&](const Value& v, bool valid) { EXPECT_EQ(call_ok("isvalid", {v}), Value(valid)) << v.fmt_debug(); };
    check(num(1), false);
    check(Value(make_struct_value()), false);
    check(object("CqRoot"), false);
    check(Value(HandleRef{"H", nullptr, true}), false);
    check(Value(HandleRef{"H", make_heap_cell(object("H")), false}), false);
    check(handle_to(object("H")), true);
    check(handle_to(num(3)), true);
    check(flagged(Value(false)), false);
    check(flagged(Value(true)), true);
    check(flagged(num(0)), true);
    check(Value(Listener{.enabled = true, .valid = true}), true);
    check(Value(Listener{.enabled = false, .valid = true}), false);
    check(Value(Listener{.enabled = true, .valid = false}), false);

    EXPECT_EQ(call_ok("classref", {chars("Point")}), Value(ClassRef{"Point"}));
    EXPECT_EQ(call_ok("class", {call_ok("classref", {chars("Point")})}), str("meta.class"));
    EXPECT_EQ(call_ok("classref", {num(3)}), Value(ClassRef{"3"}));
    EXPECT_EQ(call_ok("classref", {str(" ")}), Value(ClassRef{" "}));
    EXPECT_EQ(failure_of(call("classref", {char_matrix({"aa", "aa"})})),
              (Failure{"cannot convert multi-row char array to scalar string", std::nullopt}));
    for (const char* name : {"ischar", "isstring", "isvalid", "classref"}) {
        EXPECT_EQ(failure_of(call(name, {})), (Failure{"expected 1 args, got 0", std::nullopt}));
        EXPECT_EQ(failure_of(call(name, {num(1), num(2)})), (Failure{"expected 1 args, got 2", std::nullopt}));
    }
}

}  // namespace
}  // namespace marvex_runtime
