// The logical and comparison builtins by name: conversions, operators, comparisons, whole-value
// equality, element and storage tests, shapes, errors, and the device paths with a fake provider.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using namespace std::string_literals;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Value num(double x) { return Value(x); }
Value t(std::vector<double> d, Shape s) { return Value(*make_tensor(std::move(d), std::move(s))); }
Value zeros(Shape s) { return Value(make_zeros_tensor(std::move(s))); }
Value ones(Shape s) {
    Tensor z = make_zeros_tensor(s);
    return Value(*make_tensor(std::vector<double>(z.data.size(), 1.0), std::move(s)));
}
Value mask(std::vector<uint8_t> d, Shape s) { return Value(*make_logical_array(std::move(d), std::move(s))); }
Value strs(std::vector<std::string> d, Shape s) { return Value(*make_string_array(std::move(d), std::move(s))); }
Value cplx(double re, double im) { return Value::complex(re, im); }
Value chars2(std::u32string d, uint64_t r, uint64_t c) {
    return Value(*make_char_array(std::vector<char32_t>(d.begin(), d.end()), r, c));
}
Value cell(std::vector<Value> v) {
    const uint64_t n = v.size();
    return Value(*make_cell_array_handles_2d(std::move(v), 1, n));
}
Value strct(std::vector<std::pair<std::string, Value>> fields) {
    StructValue s = make_struct_value();
    for (auto& [k, v] : fields) s.fields.insert(k, v);
    return Value(std::move(s));
}

// The builtin's own answer, without the call path's conversions.
BuiltinResult direct(std::string_view name, std::vector<Value> args) {
    return find_builtins(name).front()->invoke(args);
}

struct Case {
    const char* name;
    std::vector<Value> args;
    Value expected;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto r = direct(c.name, c.args);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, c.expected) << c.name << " of " << (c.args.empty() ? "" : c.args[0].fmt_debug()) << " -> "
                                  << r->fmt_debug();
    }
}

TEST(LogicalConversion, ValuesByKind) {
    expect_cases({
        {"logical", {num(kNaN)}, Value(true)},
        {"logical", {cplx(0, kNaN)}, Value(true)},
        {"logical", {num(-0.0)}, Value(false)},
        {"logical", {Value(IntValue::i8(-3))}, Value(true)},
        {"logical", {Value(IntValue::u64(0))}, Value(false)},
        {"logical", {Value(true)}, Value(true)},
        {"logical", {mask({1}, {1, 1})}, mask({1}, {1, 1})},
        {"logical", {t({2}, {1, 1})}, Value(true)},
        {"logical", {zeros({0, 3})}, mask({}, {0, 3})},
        // 'a', 0 (row 2, col 1) / 'b', 'c' stored row by row; the mask is column-major.
        {"logical", {chars2(U"ab\0c"s, 2, 2)}, mask({1, 0, 1, 1}, {2, 2})},
        {"logical", {strs({"x", ""}, {1, 2})}, mask({1, 0}, {1, 2})},
        {"logical", {t({0, 3, kNaN, 0, -1, 0}, {2, 3})}, mask({0, 1, 1, 0, 1, 0}, {2, 3})},
    });
}

TEST(LogicalConversion, Errors) {
    const std::vector<std::pair<std::vector<Value>, Failure>> cases = {
        {{}, {"expected at least 1 args, got 0", std::nullopt}},
        {{num(1), num(2)}, {"logical: too many input arguments", "Marvex:logical:TooManyInputs"}},
        {{str("a")}, {"logical: conversion to logical from string is not possible", "Marvex:logical:ConversionNotPossible"}},
        {{cell({num(1)})}, {"logical: conversion to logical from cell is not possible", "Marvex:logical:ConversionNotPossible"}},
        {{Value(FunctionHandle{"sin"})},
         {"logical: conversion to logical from function_handle is not possible", "Marvex:logical:ConversionNotPossible"}},
        {{Value(make_object_instance("Pt"))},
         {"logical: conversion to logical from Pt is not possible", "Marvex:logical:ConversionNotPossible"}},
    };
    for (const auto& [args, f] : cases) EXPECT_EQ(failure_of(call("logical", args)), f);
}

TEST(LogicalConversion, DevicePaths) {
    ThreadFakeProvider p;
    // elem_ne against zeros on the device; the zeros are freed and the result is marked logical.
    Value g(p.upload(1, {{0, 2, kNaN}, {1, 3}}, {1, 3}));
    auto r = direct("logical", {g});
    ASSERT_TRUE(r);
    const auto& h = r->as<GpuTensorHandle>();
    EXPECT_TRUE(handle_is_logical(h));
    EXPECT_EQ(p.buffers.at(h.buffer_id).data, (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(p.calls,
              (std::vector<std::string>{"logical_islogical #1", "zeros_like #1", "elem_ne #1 #1000", "free #1000"}));
    EXPECT_EQ(p.buffers.size(), 2u);  // the input and the result
    // Marked handles come back as they are, without a provider call.
    p.calls.clear();
    EXPECT_EQ(*direct("logical", {*r}), *r);
    EXPECT_TRUE(p.calls.empty());
    // Without elem_ne: gather, host mask, upload marked logical.
    p.declined = {"elem_ne"};
    p.calls.clear();
    auto up = direct("logical", {g});
    ASSERT_TRUE(up);
    EXPECT_TRUE(handle_is_logical(up->as<GpuTensorHandle>()));
    EXPECT_EQ(p.calls, (std::vector<std::string>{"logical_islogical #1", "zeros_like #1", "elem_ne #1 #1002",
                                                  "free #1002", "upload [1, 3]"}));
    // Without upload the host result stays.
    p.declined = {"elem_ne", "upload"};
    EXPECT_EQ(*direct("logical", {g}), mask({0, 1, 1}, {1, 3}));
}

TEST(LogicalConversion, DeviceWithoutProvider) {
    const Value g(GpuTensorHandle{{2, 2}, 0, 777});
    auto r = call("logical", {g});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().identifier, "Marvex:logical:GpuGatherFailed");
    EXPECT_TRUE(r.error().message.starts_with("logical: gather: ")) << r.error().message;
}

TEST(LogicalOperators, ScalarsAndKinds) {
    expect_cases({
        {"or", {num(0), num(kNaN)}, Value(true)},
        {"and", {num(kNaN), num(1)}, Value(true)},
        {"xor", {num(kNaN), num(kNaN)}, Value(false)},
        {"not", {num(kNaN)}, Value(false)},
        {"or", {Value(IntValue::i8(0)), Value(false)}, Value(false)},
        {"and", {num(2), cplx(0, 3)}, Value(true)},
        {"not", {Value(true)}, Value(false)},
        {"not", {t({0}, {1, 1})}, Value(true)},
        {"not", {zeros({0, 0})}, mask({}, {0, 0})},
        // 'a' 0 / 'c' 'd' (char 0 at row 1, column 2) with false.
        {"or", {chars2(U"a\0cd"s, 2, 2), Value(false)}, mask({1, 1, 0, 1}, {2, 2})},
        {"xor", {mask({1, 0, 1}, {1, 3}), mask({1, 1, 0}, {1, 3})}, mask({0, 1, 1}, {1, 3})},
    });
}

TEST(LogicalOperators, Errors) {
    EXPECT_EQ(failure_of(call("or", {num(1)})), (Failure{"expected 2 args, got 1", std::nullopt}));
    EXPECT_EQ(failure_of(call("not", {num(1), num(2)})), (Failure{"expected 1 args, got 2", std::nullopt}));
    EXPECT_EQ(failure_of(call("or", {zeros({2, 3}), zeros({3, 2})})),
              (Failure{"or: size mismatch between inputs (dimension 1 has lengths 2 and 3)", "Marvex:or:SizeMismatch"}));
    auto r = call("or", {str("a"), Value(true)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().identifier, "Marvex:or:InvalidInput");
    EXPECT_EQ(r.error().message, "or: unsupported input type " + str("a").fmt_debug() +
                                     "; expected logical, numeric, complex, or character data");
    EXPECT_EQ(failure_of(call("and", {strs({"a"}, {1, 1}), num(1)})).identifier, "Marvex:and:InvalidInput");
    EXPECT_EQ(failure_of(call("not", {cell({})})).identifier, "Marvex:not:InvalidInput");
}

TEST(LogicalOperators, DeviceHooks) {
    ThreadFakeProvider p;
    Value a(p.upload(1, {{1, 0}, {1, 2}}, {1, 2}));
    Value b(p.upload(2, {{1, 1}, {1, 2}}, {1, 2}));
    auto r = direct("and", {a, b});
    ASSERT_TRUE(r);
    EXPECT_TRUE(handle_is_logical(r->as<GpuTensorHandle>()));
    EXPECT_EQ(p.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0}));
    auto n = direct("not", {a});
    ASSERT_TRUE(n);
    EXPECT_EQ(p.buffers.at(n->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{0, 1}));
    // One operand on the host: no hook; the device operand is downloaded and the result stays on the host.
    p.calls.clear();
    EXPECT_EQ(*direct("or", {a, mask({0, 0}, {1, 2})}), mask({1, 0}, {1, 2}));
    EXPECT_TRUE(p.calls.empty());
    // A declined hook falls back to the host.
    p.declined = {"logical_xor"};
    EXPECT_EQ(*direct("xor", {a, b}), mask({0, 1}, {1, 2}));
    EXPECT_EQ(p.calls, (std::vector<std::string>{"logical_xor #1 #2"}));
    // Device operands of different shapes skip the hooks (they pair equal shapes); the host expands them.
    p.declined.clear();
    p.calls.clear();
    Value s(p.upload(3, {{1}, {1, 1}}, {1, 1}));
    EXPECT_EQ(*direct("and", {s, a}), mask({1, 0}, {1, 2}));
    EXPECT_TRUE(p.calls.empty());
}

// Shape pairs through every binary builtin: output shape and element pairing match a reference
// built from per-element coordinates, host and device fallback alike.
TEST(LogicalAndComparisons, ShapePairs) {
    struct Pair {
        Shape a, b, out;
    };
    const std::vector<Pair> pairs = {
        {{2, 3}, {2, 3}, {2, 3}},       {{1, 3}, {3, 1}, {3, 3}},       {{2, 3}, {1, 1}, {2, 3}},
        {{2, 3, 4}, {2, 3}, {2, 3, 4}}, {{2, 3, 4}, {1, 3}, {2, 3, 4}}, {{2, 1, 4}, {1, 3}, {2, 3, 4}},
        {{4, 1}, {4, 5, 2}, {4, 5, 2}}, {{2, 3, 1}, {2, 3}, {2, 3, 1}}, {{0, 3}, {1, 3}, {0, 3}},
        {{0, 3}, {1, 1}, {0, 3}},       {{0, 3}, {2, 3}, {0, 3}},       {{3, 2, 2}, {3, 1, 2}, {3, 2, 2}},
    };
    auto fill = [](const Shape& s, double seed) {
        const uint64_t n = marvex_builtins::element_count(s);
        std::vector<double> d(n);
        for (uint64_t i = 0; i < n; ++i) d[i] = std::fmod(i * seed + 1, 5.0) - 2.0;
        return d;
    };
    // Column-major source index of output index i (first-dimension alignment, 1s stretch).
    auto source = [](uint64_t i, const Shape& out, const Shape& src) {
        uint64_t offset = 0, stride = 1;
        for (size_t d = 0; d < out.size(); ++d) {
            const uint64_t coord = i % out[d];
            i /= out[d];
            const uint64_t len = d < src.size() ? src[d] : 1;
            if (len != 1) offset += coord * stride;
            stride *= len;
        }
        return offset;
    };
    struct Op {
        const char* name;
        bool (*f)(double, double);
    };
    const Op ops[] = {
        {"eq", [](double x, double y) { return x == y; }}, {"ne", [](double x, double y) { return x != y; }},
        {"lt", [](double x, double y) { return x < y; }},  {"le", [](double x, double y) { return x <= y; }},
        {"gt", [](double x, double y) { return x > y; }},  {"ge", [](double x, double y) { return x >= y; }},
        {"and", [](double x, double y) { return x != 0 && y != 0; }},
        {"or", [](double x, double y) { return x != 0 || y != 0; }},
        {"xor", [](double x, double y) { return (x != 0) != (y != 0); }},
    };
    for (const Pair& pr : pairs) {
        const auto da = fill(pr.a, 3), db = fill(pr.b, 7);
        for (const Op& op : ops) {
            std::vector<uint8_t> want(marvex_builtins::element_count(pr.out));
            for (uint64_t i = 0; i < want.size(); ++i)
                want[i] = op.f(da[source(i, pr.out, pr.a)], db[source(i, pr.out, pr.b)]);
            const Value expected = want.size() == 1 ? Value(want[0] != 0) : mask(want, pr.out);
            for (bool device : {false, true}) {
                ThreadFakeProvider p;
                p.declined = {"elem_eq", "elem_ne", "elem_lt", "elem_le", "elem_gt", "elem_ge",
                              "logical_and", "logical_or", "logical_xor"};
                Value a = device ? Value(p.upload(1, {da, pr.a}, pr.a)) : t(da, pr.a);
                Value b = device ? Value(p.upload(2, {db, pr.b}, pr.b)) : t(db, pr.b);
                auto r = direct(op.name, {a, b});
                ASSERT_TRUE(r) << op.name << ": " << r.error().message;
                EXPECT_EQ(*r, expected) << op.name << (device ? " device " : " host ") << r->fmt_debug();
            }
        }
    }
    EXPECT_EQ(failure_of(call("lt", {zeros({2, 3, 4}), zeros({2, 4})})),
              (Failure{"lt: array sizes are not compatible for broadcasting", "Marvex:lt:SizeMismatch"}));
    EXPECT_EQ(failure_of(call("and", {zeros({2, 3, 4}), zeros({2, 4})})).identifier, "Marvex:and:SizeMismatch");
}

TEST(Comparisons, Equality) {
    const Value big1(IntValue::i64((int64_t{1} << 53) + 1)), big2(IntValue::i64(int64_t{1} << 53));
    const Value umax(IntValue::u64(std::numeric_limits<uint64_t>::max())), u63(IntValue::u64(uint64_t{1} << 63));
    expect_cases({
        {"eq", {num(kNaN), num(kNaN)}, Value(false)},
        {"ne", {num(kNaN), num(kNaN)}, Value(true)},
        {"eq", {t({1, kNaN}, {1, 2}), t({1, kNaN}, {1, 2})}, mask({1, 0}, {1, 2})},
        {"eq", {num(0), num(-0.0)}, Value(true)},
        {"eq", {num(kInf), num(-kInf)}, Value(false)},
        {"eq", {cplx(kNaN, 0), num(kNaN)}, Value(false)},
        {"eq", {big1, big2}, Value(true)},
        {"eq", {umax, u63}, Value(true)},
        {"eq", {Value(IntValue::i8(5)), Value(IntValue::u16(5))}, Value(true)},
        {"eq", {big1, t({9007199254740992.0, 1}, {1, 2})}, mask({1, 0}, {1, 2})},
        {"eq", {Value(true), num(1)}, Value(true)},
        {"eq", {cplx(1, 0), num(1)}, Value(true)},
        {"eq", {cplx(1, 2), t({1, 2}, {1, 2})}, mask({0, 0}, {1, 2})},
        {"ne", {cplx(1, 2), cplx(1, 2)}, Value(false)},
        {"eq", {chars("abc"), chars("abd")}, mask({1, 1, 0}, {1, 3})},
        {"eq", {chars("a"), num(97)}, Value(true)},
        {"eq", {str("abc"), chars("abc")}, Value(true)},
        {"eq", {chars("abc"), str("abc")}, Value(true)},
        {"eq", {strs({"abc", "x"}, {1, 2}), chars("abc")}, mask({1, 0}, {1, 2})},
        {"eq", {chars2(U"abcd"s, 2, 2), str("abcd")}, Value(true)},
        {"eq", {str(""), chars("")}, Value(true)},
        {"eq", {str("abc"), str("ABC")}, Value(false)},
        {"eq", {strs({"a", "b"}, {1, 2}), str("b")}, mask({0, 1}, {1, 2})},
        {"ne", {strs({"a", "b"}, {1, 2}), str("b")}, mask({1, 0}, {1, 2})},
        {"eq", {zeros({2, 3}), zeros({2, 1})}, mask({1, 1, 1, 1, 1, 1}, {2, 3})},
        {"eq", {zeros({0, 3}), num(5)}, mask({}, {0, 3})},
        {"eq", {zeros({0, 3}), ones({2, 3})}, mask({}, {0, 3})},
        {"eq", {zeros({0, 0}), zeros({0, 0})}, mask({}, {0, 0})},
        {"eq", {num(5), num(5)}, Value(true)},
        {"eq", {t({5}, {1, 1}), t({5}, {1, 1, 1})}, Value(true)},
    });
}

TEST(Comparisons, HandlesByIdentity) {
    const GcPtr target = make_heap_cell(Value(1.0));
    const Value h1(HandleRef{"C", target, true}), h1b(HandleRef{"C", target, true});
    const Value h2(HandleRef{"C", make_heap_cell(Value(1.0)), true});
    expect_cases({
        {"eq", {h1, h1b}, Value(true)},
        {"eq", {h1, h2}, Value(false)},
        {"eq", {h1, num(5)}, Value(false)},
        {"eq", {str("x"), h1}, Value(false)},
        {"eq", {h1, cell({})}, Value(false)},
        {"ne", {h1, h1b}, Value(false)},
        {"ne", {h1, num(5)}, Value(true)},
    });
    EXPECT_EQ(failure_of(call("lt", {h1, h1})).identifier, "Marvex:lt:InvalidInput");
}

TEST(Comparisons, Orderings) {
    expect_cases({
        {"lt", {num(1), num(2)}, Value(true)},
        {"le", {num(2), num(2)}, Value(true)},
        {"gt", {num(kNaN), num(1)}, Value(false)},
        {"ge", {num(-0.0), num(0)}, Value(true)},
        {"lt", {num(-kInf), num(-1e308)}, Value(true)},
        {"lt", {str("Z"), str("a")}, Value(true)},
        {"lt", {str("ab"), str("abc")}, Value(true)},
        {"ge", {str("abc"), chars("abc")}, Value(true)},
        {"gt", {strs({"b", "a", "c"}, {1, 3}), str("b")}, mask({0, 0, 1}, {1, 3})},
        {"lt", {str("é"), str("z")}, Value(false)},
        {"lt", {chars("abc"), chars("bbb")}, mask({1, 0, 0}, {1, 3})},
        {"le", {t({1, 2, 3}, {1, 3}), num(2)}, mask({1, 1, 0}, {1, 3})},
        {"gt", {Value(IntValue::u8(200)), Value(IntValue::i8(-1))}, Value(true)},
        {"lt", {zeros({0, 3}), num(1)}, mask({}, {0, 3})},
    });
}

TEST(Comparisons, Errors) {
    struct Row {
        const char* name;
        std::vector<Value> args;
        Failure f;
    };
    const std::vector<Row> rows = {
        {"eq", {}, {"expected 2 args, got 0", std::nullopt}},
        {"eq", {num(1)}, {"expected 2 args, got 1", std::nullopt}},
        {"eq", {num(1), num(2), num(3)}, {"expected 2 args, got 3", std::nullopt}},
        {"eq", {str("1"), num(1)}, {"eq: mixing numeric and string inputs is not supported", "Marvex:eq:InvalidInput"}},
        {"eq", {num(1), str("1")}, {"eq: mixing numeric and string inputs is not supported", "Marvex:eq:InvalidInput"}},
        {"eq", {cell({num(1)}), cell({num(1)})}, {"eq: mixing numeric and string inputs is not supported", "Marvex:eq:InvalidInput"}},
        {"ne", {strct({}), strct({})}, {"ne: mixing numeric and string inputs is not supported", "Marvex:ne:InvalidInput"}},
        {"eq", {chars("abc"), chars("ab")}, {"eq: array sizes are not compatible for broadcasting", "Marvex:eq:SizeMismatch"}},
        {"eq", {ones({2, 3}), ones({3, 2})}, {"eq: array sizes are not compatible for broadcasting", "Marvex:eq:SizeMismatch"}},
        {"ge", {cplx(1, 1), num(1)}, {"ge: complex numbers are not supported", "Marvex:ge:ComplexNotSupported"}},
        {"lt", {num(1), Value(*make_complex_tensor({{1, 0}, {2, 0}}, {1, 2}))},
         {"lt: complex numbers are not supported", "Marvex:lt:ComplexNotSupported"}},
        // The left operand's error is reported first.
        {"gt", {cell({}), cplx(1, 1)}, {"gt: mixing numeric and string inputs is not supported", "Marvex:gt:InvalidInput"}},
        {"le", {str("a"), num(1)}, {"le: mixing numeric and string inputs is not supported", "Marvex:le:InvalidInput"}},
    };
    for (const Row& r : rows) EXPECT_EQ(failure_of(call(r.name, r.args)), r.f) << r.name;
}

TEST(Comparisons, CallPathGivesDoublesForScalars) {
    EXPECT_EQ(*call("eq", {num(5), num(5)}), Value(1.0));
    EXPECT_EQ(*direct("eq", {num(5), num(5)}), Value(true));
    EXPECT_EQ(*call("lt", {t({1, 3}, {1, 2}), num(2)}), mask({1, 0}, {1, 2}));
}

TEST(Comparisons, DevicePaths) {
    ThreadFakeProvider p;
    Value a(p.upload(1, {{1, 5}, {1, 2}}, {1, 2}));
    Value b(p.upload(2, {{1, 2}, {1, 2}}, {1, 2}));
    auto r = direct("eq", {a, b});
    ASSERT_TRUE(r);
    EXPECT_TRUE(handle_is_logical(r->as<GpuTensorHandle>()));
    EXPECT_EQ(p.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0}));
    // ge against a host scalar fills a temporary on the device, in the operands' order, then frees it.
    p.calls.clear();
    const size_t before = p.buffers.size();
    auto g = direct("ge", {num(3), a});
    ASSERT_TRUE(g);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"fill_like #1 3", "elem_ge #1001 #1", "free #1001"}));
    EXPECT_EQ(p.buffers.at(g->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0}));
    EXPECT_EQ(p.buffers.size(), before + 1);
    // lt has no scalar device path: the device operand is downloaded.
    p.calls.clear();
    EXPECT_EQ(*direct("lt", {a, num(3)}), mask({1, 0}, {1, 2}));
    EXPECT_TRUE(p.calls.empty());
    // A declined hook downloads both.
    p.declined = {"elem_eq"};
    EXPECT_EQ(*direct("eq", {a, b}), mask({1, 0}, {1, 2}));
}

TEST(Comparisons, DeviceDownloadFailure) {
    const Value g(GpuTensorHandle{{1, 2}, 0, 991});
    EXPECT_EQ(failure_of(call("eq", {g, g})),
              (Failure{"eq: mixing numeric and string inputs is not supported", "Marvex:eq:InvalidInput"}));
}

TEST(IsEqual, Table) {
    const Value s_ab = strct({{"a", num(1)}, {"b", cell({num(2), str("x")})}});
    const Value s_ab2 = strct({{"a", num(1)}, {"b", cell({num(2), str("x")})}});
    const Value s_ba = strct({{"b", cell({num(2), str("x")})}, {"a", num(1)}});
    const Value nested1 = cell({cell({num(1), strct({{"k", mask({1, 0}, {1, 2})}})}), chars("q")});
    const Value nested2 = cell({cell({num(1), strct({{"k", mask({1, 0}, {1, 2})}})}), chars("q")});
    const Value nested3 = cell({cell({num(1), strct({{"k", mask({1, 1}, {1, 2})}})}), chars("q")});
    const Value fh(FunctionHandle{"sin"});
    struct Row {
        std::vector<Value> args;
        bool equal;
    };
    const std::vector<Row> rows = {
        {{num(1), Value(true)}, true},
        {{Value(true), num(1)}, true},
        {{Value(IntValue::i8(1)), num(1)}, true},
        {{Value(IntValue::i8(1)), Value(true)}, true},
        {{Value(IntValue::i8(1)), Value(IntValue::i16(1))}, false},
        {{Value(IntValue::i8(2)), Value(true)}, false},
        {{num(kNaN), num(kNaN)}, false},
        {{t({1, kNaN}, {1, 2}), t({1, kNaN}, {1, 2})}, false},
        {{num(0), num(-0.0)}, true},
        {{num(1), t({1}, {1, 1, 1})}, true},
        {{t({1}, {1, 1}), num(1)}, true},
        {{Value(true), t({1}, {1, 1})}, false},
        {{Value(true), mask({1}, {1, 1})}, true},
        {{cplx(1, 0), num(1)}, true},
        {{cplx(1, 0), t({1}, {1, 1})}, false},
        {{cplx(1, 0), Value(*make_complex_tensor({{1, 0}}, {1, 1}))}, false},
        {{cplx(1, 0), Value(true)}, false},
        {{chars("abc"), str("abc")}, false},
        {{chars("a"), num(97)}, false},
        {{str("abc"), strs({"abc"}, {1, 1})}, true},
        {{strs({"a", "b"}, {1, 2}), str("a")}, false},
        {{zeros({2, 3}), zeros({2, 3})}, true},
        {{zeros({0, 3}), zeros({3, 0})}, false},
        {{zeros({0, 0}), zeros({0, 0})}, true},
        {{zeros({0, 0}), cell({})}, false},
        {{zeros({2, 3}), zeros({2, 3, 1})}, false},
        {{s_ab, s_ab2}, true},
        {{s_ab, s_ba}, false},
        {{nested1, nested2}, true},
        {{nested1, nested3}, false},
        {{fh, fh}, false},
        {{Value(IntValue::u64(std::numeric_limits<uint64_t>::max())), num(9223372036854775808.0)}, true},
        // The first argument is the pivot.
        {{num(1), Value(IntValue::i8(1)), Value(IntValue::i16(1))}, true},
        {{Value(IntValue::i8(1)), num(1), Value(IntValue::i16(1))}, false},
        {{num(2), num(2), num(2), num(3)}, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        auto r = direct("isequal", rows[i].args);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(*r, Value(rows[i].equal)) << "row " << i;
        if (rows[i].args.size() == 2) {
            auto swapped = direct("isequal", {rows[i].args[1], rows[i].args[0]});
            EXPECT_EQ(*swapped, Value(rows[i].equal)) << "row " << i << " swapped";
        }
    }
}

TEST(IsEqual, ErrorsAndDevice) {
    const Failure few{"isequal: requires at least two input arguments", "Marvex:isequal:NotEnoughInputs"};
    EXPECT_EQ(failure_of(call("isequal", {})), few);
    EXPECT_EQ(failure_of(call("isequal", {num(5)})), few);
    const Value lost(GpuTensorHandle{{1, 2}, 0, 4242});
    auto r = call("isequal", {lost, lost});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().identifier, "Marvex:isequal:Internal");
    EXPECT_TRUE(r.error().message.starts_with("isequal: internal error: gather: ")) << r.error().message;
    ThreadFakeProvider p;
    Value g(p.upload(7001, {{1, 0}, {1, 2}}, {1, 2}));
    set_handle_logical(g.as<GpuTensorHandle>(), true);
    EXPECT_EQ(*direct("isequal", {g, t({1, 0}, {1, 2})}), Value(true));
    EXPECT_EQ(*direct("isequal", {g, mask({1, 0}, {1, 2})}), Value(false));
    set_handle_logical(g.as<GpuTensorHandle>(), false);
}

TEST(ElementTests, Table) {
    const Value ct(*make_complex_tensor({{1, kInf}, {kNaN, 0}, {1, 2}}, {1, 3}));
    expect_cases({
        {"isinf", {num(kInf)}, Value(true)},
        {"isinf", {num(-kInf)}, Value(true)},
        {"isinf", {num(kNaN)}, Value(false)},
        {"isnan", {num(kNaN)}, Value(true)},
        {"isfinite", {num(kNaN)}, Value(false)},
        {"isfinite", {num(-1e308)}, Value(true)},
        {"isinf", {cplx(1, kInf)}, Value(true)},
        {"isfinite", {cplx(1, kInf)}, Value(false)},
        {"isnan", {cplx(kNaN, 0)}, Value(true)},
        {"isinf", {ct}, mask({1, 0, 0}, {1, 3})},
        {"isnan", {ct}, mask({0, 1, 0}, {1, 3})},
        {"isfinite", {ct}, mask({0, 0, 1}, {1, 3})},
        {"isnan", {t({1, kNaN, 3, kInf, 0, kNaN}, {2, 3})}, mask({0, 1, 0, 0, 0, 1}, {2, 3})},
        {"isinf", {t({kInf}, {1, 1})}, Value(true)},
        {"isinf", {zeros({0, 3})}, mask({}, {0, 3})},
        {"isinf", {Value(IntValue::u64(7))}, Value(false)},
        {"isfinite", {Value(IntValue::i8(-7))}, Value(true)},
        {"isfinite", {Value(true)}, Value(true)},
        {"isnan", {chars("abc")}, mask({0, 0, 0}, {1, 3})},
        {"isfinite", {chars("abc")}, mask({1, 1, 1}, {1, 3})},
        {"isfinite", {chars("a")}, Value(true)},
        {"isinf", {chars2(U""s, 0, 0)}, mask({}, {0, 0})},
        {"isfinite", {str("1")}, Value(false)},
        {"isfinite", {strs({"a", "b", "c", "d"}, {2, 2})}, mask({0, 0, 0, 0}, {2, 2})},
        {"isnan", {strs({"a"}, {1, 1})}, Value(false)},
        {"isfinite", {mask({1, 0, 1, 1}, {1, 4})}, mask({1, 1, 1, 1}, {1, 4})},
        {"isinf", {mask({1, 0, 1, 1}, {1, 4})}, mask({0, 0, 0, 0}, {1, 4})},
    });
    for (const char* name : {"isinf", "isnan", "isfinite"}) {
        const std::string n(name);
        EXPECT_EQ(failure_of(call(name, {cell({})})),
                  (Failure{n + ": expected numeric, logical, char, or string input", "Marvex:" + n + ":InvalidInput"}));
        EXPECT_EQ(failure_of(call(name, {num(1), num(2)})), (Failure{"expected 1 args, got 2", std::nullopt}));
        EXPECT_EQ(failure_of(call(name, {})), (Failure{"expected 1 args, got 0", std::nullopt}));
        const auto lost = call(name, {Value(GpuTensorHandle{{1, 1}, 0, 5151})});
        ASSERT_FALSE(lost);
        EXPECT_EQ(lost.error().identifier, "Marvex:" + n + ":InternalError");
        EXPECT_TRUE(lost.error().message.starts_with(n + ": gather: ")) << lost.error().message;
    }
}

TEST(ElementTests, Device) {
    ThreadFakeProvider p;
    Value g(p.upload(1, {{kInf}, {1, 1}}, {1, 1}));
    auto r = direct("isinf", {g});
    ASSERT_TRUE(r);
    EXPECT_TRUE(handle_is_logical(r->as<GpuTensorHandle>()));  // a device value even for one element
    EXPECT_EQ(p.calls, (std::vector<std::string>{"logical_isinf #1"}));
    p.calls.clear();
    EXPECT_EQ(*direct("isnan", {g}), Value(false));  // isnan always downloads
    EXPECT_TRUE(p.calls.empty());
    p.declined = {"logical_isfinite"};
    EXPECT_EQ(*direct("isfinite", {g}), Value(false));
}

TEST(StorageTests, HostTable) {
    const Value fh(FunctionHandle{"sin"});
    const Value cells = cell({num(1)});
    struct Row {
        Value v;
        bool real, logical, numeric;
    };
    const std::vector<Row> rows = {
        {num(3), true, false, true},
        {Value(IntValue::i8(1)), true, false, true},
        {Value(IntValue::u64(5)), true, false, true},
        {Value(true), true, true, false},
        {chars("abc"), true, false, false},
        {t({0, 1}, {1, 2}), true, false, true},
        {Value(*make_tensor_with_dtype({1}, {1, 1}, NumericDType::F32)), true, false, true},
        {zeros({0, 0}), true, false, true},
        {cplx(3, 0), false, false, true},
        {Value(*make_complex_tensor({{1, 0}}, {1, 1})), false, false, true},
        {mask({}, {0, 0}), true, true, false},
        {str("a"), false, false, false},
        {cells, false, false, false},
        {strct({}), false, false, false},
        {fh, false, false, false},
        {Value(make_object_instance("duration")), true, false, false},
        {Value(make_object_instance("Duration")), false, false, false},
        {Value(make_object_instance("datetime")), false, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(*call("isreal", {r.v}), Value(r.real)) << r.v.fmt_debug();
        EXPECT_EQ(*call("islogical", {r.v}), Value(r.logical)) << r.v.fmt_debug();
        EXPECT_EQ(*call("isnumeric", {r.v}), Value(r.numeric)) << r.v.fmt_debug();
        EXPECT_EQ(*call("isgpuarray", {r.v}), Value(false)) << r.v.fmt_debug();
    }
    for (const char* name : {"isgpuarray", "isreal", "islogical", "isnumeric"}) {
        EXPECT_EQ(failure_of(call(name, {})), (Failure{"expected 1 args, got 0", std::nullopt}));
        EXPECT_EQ(failure_of(call(name, {num(1), num(2)})), (Failure{"expected 1 args, got 2", std::nullopt}));
    }
}

TEST(StorageTests, Device) {
    const Value marked(GpuTensorHandle{{1, 1}, 0, 6060});
    set_handle_logical(marked.as<GpuTensorHandle>(), true);
    const Value plain(GpuTensorHandle{{1, 1}, 0, 6061});
    // No provider: the mark answers islogical and isnumeric; otherwise the gather fails.
    EXPECT_EQ(*call("isgpuarray", {plain}), Value(true));
    EXPECT_EQ(*call("islogical", {marked}), Value(true));
    EXPECT_EQ(*call("isnumeric", {marked}), Value(false));
    EXPECT_EQ(failure_of(call("isreal", {marked})),
              (Failure{"isreal: gather: no acceleration provider registered", "Marvex:isreal:InternalError"}));
    EXPECT_EQ(failure_of(call("islogical", {plain})).identifier, "Marvex:islogical:InternalError");
    ThreadFakeProvider p;
    Value g(p.upload(10, {{1, 0}, {1, 2}}, {1, 2}));
    p.logical_buffers = {10};
    EXPECT_EQ(*call("isnumeric", {g}), Value(false));  // the negated hook answer
    EXPECT_EQ(*call("islogical", {g}), Value(true));
    EXPECT_EQ(*call("isreal", {g}), Value(true));
    // Declined hooks: the mark, then a gather to a Tensor.
    p.declined = {"logical_islogical", "logical_isreal"};
    EXPECT_EQ(*call("isnumeric", {g}), Value(true));
    EXPECT_EQ(*call("islogical", {g}), Value(false));
    EXPECT_EQ(*call("isreal", {g}), Value(true));
}

TEST(LogicalRecords, TypesAndFusionText) {
    marvex_builtins::ResolverContext ctx;
    const Type any = Type::Any{};
    const Type vec = Type::Tensor{marvex_builtins::Dims{uint64_t{1}, uint64_t{3}}};
    const Type col = Type::Tensor{marvex_builtins::Dims{uint64_t{3}, uint64_t{1}}};
    auto resolve = [&](const char* name, std::vector<Type> args) {
        return find_builtins(name).front()->type_resolver(args, ctx);
    };
    EXPECT_EQ(resolve("eq", {}), any);
    EXPECT_EQ(resolve("eq", {Type::Num{}, Type::Num{}}), Type(Type::Bool{}));
    EXPECT_EQ(resolve("or", {vec, col}),
              Type(Type::Logical{marvex_builtins::Dims{uint64_t{3}, uint64_t{3}}}));
    EXPECT_EQ(resolve("and", {vec, Type::Num{}}), Type(Type::Logical{vec.get_if<Type::Tensor>()->shape}));
    EXPECT_EQ(resolve("lt", {any, Type::Num{}}), any);
    EXPECT_EQ(resolve("not", {}), Type(Type::Logical{}));
    EXPECT_EQ(resolve("isnan", {Type::Num{}}), Type(Type::Bool{}));
    EXPECT_EQ(resolve("isreal", {vec}), Type(Type::Bool{}));

    auto emit = [](const char* name, std::vector<std::string> in) {
        for (const auto* f : marvex_builtins::fusion_specs())
            if (f->name == name) return f->elementwise->emitter(in);
        return qv::Result<std::string, std::string>(qv::fail(std::string("no spec")));
    };
    EXPECT_EQ(*emit("or", {"a", "b"}), "select(0.0, 1.0, ((a != 0.0) || (b != 0.0)))");
    EXPECT_EQ(*emit("not", {"a"}), "select(1.0, 0.0, (a != 0.0))");
    EXPECT_EQ(*emit("ge", {"a", "b"}), "select(0.0, 1.0, (a >= b))");
    EXPECT_EQ(*emit("isnan", {"a"}), "select(0.0, 1.0, isNan(a))");
    EXPECT_EQ(emit("eq", {"a"}).error(), "missing input 1");
    EXPECT_EQ(emit("isinf", {}).error(), "missing input 0");
}

}  // namespace
}  // namespace marvex_runtime::testing
