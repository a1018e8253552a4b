// The trigonometry builtins by name: the kinds each one takes and how its results collapse, the
// 'like' option, errors, the provider hooks each one asks for, fusion texts and records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Each row holds a builtin, its argument list and the expected value, both as source text. The
// kind of the result counts as well as its number: cos of 'a' is a scalar, while cosh of 'a' is a
// one-element array. Characters enter by code, so 'a' is 97. Complex one-element arrays differ
// likewise: sinh keeps [0+0i] as an array and atan returns 0+0i. Empty arrays keep their shape,
// and the last atan2 row pins down the sign of zero: -0 over -1 gives -π, while 0 over -1 gives π.
constexpr ValueRow kKinds[] = {
    {"cos", "true", "0.5403023058681398"},
    {"cos", "int8(3)", "-0.9899924966004454"},
    {"cos", "'a'", "-0.9251475365964139"},
    {"cos", "['ab'; 'cd']", "[-0.9251475365964139 -0.8192882452914593; 0.0398208803931389 0.8623188722876839]"},
    {"cos", "zeros(0, 3)", "zeros(0, 3)"},
    {"cos", "zeros(2, 3, 4)", "ones(2, 3, 4)"},
    {"cos", "[true false]", "[0.5403023058681398 1]"},
    {"cos", "[1+2i]", "complex(2.0327230070196656, -3.0518977991518)"},
    {"cos", "complex(zeros(0, 2))", "complex(zeros(0, 2))"},
    {"cosh", "'a'", "[6.691673596021348e+41]"},
    {"cosh", "'ab'", "[6.691673596021348e+41 1.8189854738044024e+42]"},
    {"sinh", "[0+0i]", "[0+0i]"},
    {"atan", "'a'", "1.5604874136486533"},
    {"atan", "[0+0i]", "0+0i"},
    {"atan", "reshape([1], 1, 1, 1)", "0.7853981633974483"},
    {"asin", "int8(1)", "1.5707963267948966"},
    {"asin", "[true false]", "[1.5707963267948966 0]"},
    {"asin", "'a'", "complex(1.5707963267948966, -5.267831587699267)"},
    {"asin", "zeros(0, 3)", "zeros(0, 3)"},
    {"asin", "reshape('', 0, 0)", "[]"},
    {"acos", "complex(zeros(0, 3))", "complex(zeros(0, 3))"},
    {"acosh", "'a'", "5.267831587699267"},
    {"acosh", "int8(2)", "1.3169578969248166"},
    {"sind", "true", "0.01745240643728351"},
    {"sind", "int8(30)", "0.5"},
    {"sind", "complex(90, 0)", "complex(1, 0)"},
    {"sind", "[90+0i]", "complex(1, 0)"},
    {"sind", "[true false]", "[0.01745240643728351 0]"},
    {"tand", "zeros(0, 3)", "zeros(0, 3)"},
    {"deg2rad", "true", "0.017453292519943295"},
    {"deg2rad", "[180+0i]", "complex(3.141592653589793, 0)"},
    {"deg2rad", "zeros(0, 4)", "zeros(0, 4)"},
    {"rad2deg", "int8(0)", "0"},
    {"atan2", "true, 'a'", "0.010308913146243284"},
    {"atan2", "'ab', 1", "[1.5604874136486533 1.5605925993009424]"},
    {"atan2", "['ab'; 'cd'], 1", "[1.5604874136486533 1.5605925993009424; 1.5606956602095747 1.5607966601082315]"},
    {"atan2", "reshape([2], 1, 1, 1), 2", "0.7853981633974483"},
    {"atan2", "[1 2 3], [1; 2]",
     "[0.7853981633974483 1.1071487177940904 1.2490457723982544; 0.4636476090008061 0.7853981633974483 "
     "0.982793723247329]"},
    {"atan2", "zeros(0, 3), 1", "zeros(0, 3)"},
    {"atan2", "[0 -0 0], [-1 -1 0]", "[3.141592653589793 -3.141592653589793 0]"},
};

// The table runs first, then two shape checks follow that would be long to write as rows, since
// each result has 24 elements.
TEST(TrigonometryFrame, KindsAndCollapse) {
    expect_named_exact(kKinds);
    // Operands align at their first dimension.
    EXPECT_EQ(ok(call("atan2", {value_of("ones(2, 3)"), value_of("ones(2, 3, 4)")})).as<Tensor>().shape,
              (Shape{2, 3, 4}));
    // Sizes of 1 stretch and a missing trailing size counts as 1: (1, 3) is read as (1, 3, 1),
    // which with (2, 1, 4) gives (2, 3, 4).
    EXPECT_EQ(ok(call("atan2", {value_of("ones(1, 3)"), value_of("ones(2, 1, 4)")})).as<Tensor>().shape,
              (Shape{2, 3, 4}));
}

// These calls succeed. The word is matched without regard to case, and a char array and a string
// both serve. For sin and cos the prototype's class and size leave the result alone: int8(5) and
// zeros(2) give the same number, and a complex X stays complex under a real prototype. atan also
// accepts white space around the word, and a complex prototype adds zero imaginary parts to its
// real result.
constexpr ValueRow kLikeValues[] = {
    {"cos", "1, 'LIKE', 0", "0.5403023058681398"},
    {"cos", "1, \"like\", zeros(2)", "0.5403023058681398"},
    {"cos", "1, 'like', int8(5)", "0.5403023058681398"},
    {"sin", "[0 0], 'like', true", "[0 0]"},
    {"cos", "1+2i, 'like', 0", "complex(2.0327230070196656, -3.0518977991518)"},
    {"atan", "1, ' LIKE ', 1", "0.7853981633974483"},
    {"atan", "0.5, 'like', 0+1i", "complex(0.4636476090008061, 0)"},
    {"atan", "[1 2], 'like', [1+1i 2]", "[complex(0.7853981633974483, 0) complex(1.1071487177940904, 0)]"},
    {"atan", "[1], 'like', 0+1i", "complex(0.7853981633974483, 0)"},
};

// The columns are the builtin, its arguments, the full message and the identifier; rows without an
// identifier are the plain argument-count errors. Several rows fix which error wins when two
// apply. With four arguments tan complains about the count although 'size' is wrong too, while
// atan checks the word first and complains about 'foo'. A string X is reported ahead of an
// unusable prototype, so cos of "abc" with cell() is an input error. The device rows run with no
// provider: a real result reports the missing provider, and atan's complex result is refused
// before that.
constexpr FailureRow kFailures[] = {
    {"cos", "", "expected at least 1 args, got 0"},
    {"cos", "1, 'like'", "cos: invalid option: expected prototype after 'like'", "Marvex:cos:InvalidOption"},
    {"cos", "1, 2", "cos: invalid option: unrecognised argument for cos", "Marvex:cos:InvalidOption"},
    {"sin", "1, 'size'", "sin: invalid option: unrecognised argument for sin", "Marvex:sin:InvalidOption"},
    {"cos", "1, 'size', 2", "cos: invalid option: unsupported option; only 'like' is accepted",
     "Marvex:cos:InvalidOption"},
    {"cos", "1, ' like ', 2", "cos: invalid option: unsupported option; only 'like' is accepted",
     "Marvex:cos:InvalidOption"},
    {"cos", "1, 'like', 2, 3", "cos: too many input arguments", "Marvex:cos:ArgCount"},
    {"tan", "1, 'size', 2, 3", "tan: too many input arguments", "Marvex:tan:ArgCount"},
    {"cos", "\"abc\"", "cos: invalid input: expected numeric input, got string", "Marvex:cos:InvalidInput"},
    {"cos", "cell()", "cos: invalid input: cos: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:cos:InvalidInput"},
    {"cos", "\"abc\", 'like', cell()", "cos: invalid input: expected numeric input, got string",
     "Marvex:cos:InvalidInput"},
    {"cos", "1, 'like', \"x\"",
     "cos: invalid \"like\" prototype: unsupported prototype; provide a numeric or gpuArray prototype",
     "Marvex:cos:LikePrototype"},
    {"sin", "1, 'like', 'x'",
     "sin: invalid \"like\" prototype: unsupported prototype; provide a numeric or gpuArray prototype",
     "Marvex:sin:LikePrototype"},
    {"cos", "1, 'like', 1+1i", "cos: invalid \"like\" prototype: complex prototypes for 'like' are not supported yet",
     "Marvex:cos:LikePrototype"},
    {"cos", "1, 'like', gpuhandle([1 1], 0, 9)",
     "cos: GPU provider unavailable: GPU output requested via 'like' but no acceleration provider is active",
     "Marvex:cos:GpuUnavailable"},
    {"atan", "", "expected at least 1 args, got 0"},
    {"atan", "1, 'like'", "atan: invalid option: expected prototype after 'like'", "Marvex:atan:InvalidOption"},
    {"atan", "1, 5", "atan: invalid option: unrecognised argument for atan", "Marvex:atan:InvalidOption"},
    {"atan", "1, 'foo'", "atan: invalid option: unrecognised argument for atan", "Marvex:atan:InvalidOption"},
    {"atan", "1, 'foo', 1, 2", "atan: invalid option: unsupported option; only 'like' is accepted",
     "Marvex:atan:InvalidOption"},
    {"atan", "1, 'like', 1, 2", "atan: too many input arguments", "Marvex:atan:ArgCount"},
    {"atan", "\"x\"", "atan: invalid input: expected numeric input", "Marvex:atan:InvalidInput"},
    {"atan", "cell()",
     "atan: invalid input: atan: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:atan:InvalidInput"},
    {"atan", "\"x\", 'like', 'abc'", "atan: invalid input: expected numeric input", "Marvex:atan:InvalidInput"},
    {"atan", "1+2i, 'like', 1", "atan: invalid \"like\" prototype: result is complex but 'like' prototype is real",
     "Marvex:atan:LikePrototype"},
    {"atan", "1, 'like', 'abc'", "atan: invalid \"like\" prototype: 'like' prototype must be numeric",
     "Marvex:atan:LikePrototype"},
    {"atan", "1, 'like', cell()", "atan: invalid \"like\" prototype: unsupported 'like' prototype $(cell())",
     "Marvex:atan:LikePrototype"},
    {"atan", "0.5, 'like', gpuhandle([1 1], 0, 9)",
     "atan: GPU provider unavailable: GPU output requested via 'like' but no acceleration provider is active",
     "Marvex:atan:GpuUnavailable"},
    {"atan", "1+2i, 'like', gpuhandle([1 1], 0, 9)",
     "atan: invalid \"like\" prototype: GPU 'like' prototypes do not support complex outputs",
     "Marvex:atan:LikePrototype"},
    {"sinh", "", "expected 1 args, got 0"},
    {"cosh", "1, 2", "expected 1 args, got 2"},
    {"tanh", "\"x\"", "tanh: invalid input", "Marvex:tanh:InvalidInput"},
    {"asinh", "[\"a\" \"b\"]", "asinh: invalid input", "Marvex:asinh:InvalidInput"},
    {"sinh", "cell()",
     "sinh: invalid input: sinh: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:sinh:InvalidInput"},
    {"asin", "", "expected 1 args, got 0"},
    {"acos", "1, 2", "expected 1 args, got 2"},
    {"asin", "\"x\"", "asin: invalid input: expected numeric input", "Marvex:asin:InvalidInput"},
    {"acos", "cell()",
     "acos: invalid input: acos: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:acos:InvalidInput"},
    {"acosh", "\"abc\"", "acosh: invalid input", "Marvex:acosh:InvalidInput"},
    {"atanh", "cell()",
     "atanh: invalid input: atanh: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:atanh:InvalidInput"},
    {"acosh", "1, 2", "expected 1 args, got 2"},
    {"cosd", "'a'", "cosd: invalid input: cosd: unsupported input type $('a'); expected numeric or logical values",
     "Marvex:cosd:InvalidInput"},
    {"cosd", "\"a\"", "cosd: invalid input", "Marvex:cosd:InvalidInput"},
    {"sind", "1, 2", "expected 1 args, got 2"},
    {"deg2rad", "'a'",
     "deg2rad: invalid input: deg2rad: unsupported input type $('a'); expected numeric or logical values",
     "Marvex:deg2rad:InvalidInput"},
    {"rad2deg", "\"a\"", "rad2deg: invalid input", "Marvex:rad2deg:InvalidInput"},
    {"atan2", "1", "expected 2 args, got 1"},
    {"atan2", "1, 2, 3", "expected 2 args, got 3"},
    {"atan2", "1+2i, 1", "atan2: complex inputs are not supported", "Marvex:atan2:ComplexUnsupported"},
    {"atan2", "1, [1 0+2i]", "atan2: complex inputs are not supported", "Marvex:atan2:ComplexUnsupported"},
    {"atan2", "complex(1, 0), 1", "atan2: complex inputs are not supported", "Marvex:atan2:ComplexUnsupported"},
    {"atan2", "\"a\", 1",
     "atan2: invalid input: atan2: unsupported input type $(\"a\"); expected numeric or logical values",
     "Marvex:atan2:InvalidInput"},
    {"atan2", "ones(2, 3), ones(3, 2)",
     "atan2: size mismatch: broadcast: non-singleton dimension mismatch (dimension 1: 2 vs 3)",
     "Marvex:atan2:SizeMismatch"},
    {"atan2", "ones(3, 4), ones(2, 3, 4)",
     "atan2: size mismatch: broadcast: non-singleton dimension mismatch (dimension 1: 3 vs 2)",
     "Marvex:atan2:SizeMismatch"},
};

// No provider is installed here, which the GpuUnavailable rows depend on; device placement that
// works is tested further down.
TEST(TrigonometryFrame, LikeOptionAndErrors) {
    expect_named_exact(kLikeValues);
    // Failures need the message and the identifier, so they go through a different helper from the
    // values above.
    expect_direct_failures(kFailures);
}

// A device array and what each builtin asks of the provider. The input handle is never freed.
struct HookRow {
    // Name under which the builtin is looked up.
    const char* name;
    // The two elements of the 1x2 input, as text.
    const char* data;
    // Provider functions made to fail for this row; empty when none should.
    const char* failing;
    // The complete expected call log, in order, with entries separated by semicolons; empty when
    // the provider must not be asked for anything.
    const char* calls;
    // Whether the result should still be a device handle; false means that the host computed it.
    bool on_device;
};

// In the logs #1 is the input, and #1000 and #1001 are the handles the reductions return, so each
// of those must show up in a free. The rows cover the fallbacks: a failing hook, an element
// outside the domain, NaN, and a failing reduction. When reduce_max fails, only #1000 exists and
// only it is freed. acos accepts 1.0000000000001, which lies within the 1e-12 tolerance, and
// rejects 2. acosh of [NaN NaN] goes to the host, as no finite minimum is left. sind and deg2rad
// expect empty logs because they use no hook.
constexpr HookRow kHooks[] = {
    {"sin", "[1 2]", "", "unary_sin #1", true},
    {"sin", "[1 2]", "unary_sin", "unary_sin #1", false},
    {"cos", "[1 2]", "", "unary_cos #1", true},
    {"tan", "[1 2]", "", "unary_tan #1", true},
    {"atan", "[1 2]", "", "unary_atan #1", true},
    {"sinh", "[1 2]", "", "unary_sinh #1", true},
    {"cosh", "[1 2]", "unary_cosh", "unary_cosh #1", false},
    {"tanh", "[1 2]", "", "unary_tanh #1", true},
    {"asinh", "[1 2]", "", "unary_asinh #1", true},
    {"asin", "[0.5 -1]", "", "reduce_min #1; reduce_max #1; free #1000; free #1001; unary_asin #1", true},
    {"acos", "[1.0000000000001 0]", "", "reduce_min #1; reduce_max #1; free #1000; free #1001; unary_acos #1", true},
    {"asin", "[0.5 2]", "", "reduce_min #1; reduce_max #1; free #1000; free #1001", false},
    {"acos", "[NaN 0]", "", "reduce_min #1; reduce_max #1; free #1000; free #1001", false},
    {"asin", "[0.5 0]", "reduce_max", "reduce_min #1; reduce_max #1; free #1000", false},
    {"asin", "[0.5 0]", "unary_asin", "reduce_min #1; reduce_max #1; free #1000; free #1001; unary_asin #1", false},
    {"acosh", "[1 2]", "", "reduce_min #1; free #1000; unary_acosh #1", true},
    {"acosh", "[0.5 2]", "", "reduce_min #1; free #1000", false},
    {"acosh", "[NaN NaN]", "", "reduce_min #1; free #1000", false},
    {"atanh", "[0.5 -1]", "", "reduce_min #1; reduce_max #1; free #1000; free #1001; unary_atanh #1", true},
    {"atanh", "[1.5 0]", "", "reduce_min #1; reduce_max #1; free #1000; free #1001", false},
    {"atanh", "[0 0]", "reduce_min", "reduce_min #1", false},
    {"sind", "[90 1]", "", "", false},
    {"deg2rad", "[1 2]", "", "", false},
};

// Runs every row against a provider that records its calls, then checks the log, the place of the
// result, the input buffer and, after a fallback, the values.
TEST(TrigonometryFrame, ProviderHooks) {
    for (const HookRow& c : kHooks) {
        // A fresh provider for each row, so that the log starts empty and the handles of the
        // reductions start at 1000 again.
        ThreadFakeProvider provider;
        for (const std::string& hook : texts_of(c.failing)) provider.fail_on[hook] = 0;
        const std::vector<double> data = numbers_of(c.data);
        // The input is given number 1, which is the #1 in the expected logs.
        const Value in(provider.upload(1, {data, {1, 2}}, {1, 2}));
        const Value out = ok(call(c.name, {in}));
        // Comparing the whole log catches a leaked or doubly freed reduction result as well as a
        // hook called at the wrong time.
        EXPECT_EQ(provider.calls, texts_of(c.calls)) << c.name << c.data;
        EXPECT_EQ(out.is<GpuTensorHandle>(), c.on_device) << c.name << c.data << " " << out.fmt_debug();
        // The input belongs to the caller, so its buffer must still exist after the call,
        // whichever path was taken.
        EXPECT_TRUE(provider.buffers.contains(provider.buffer_id(1))) << c.name;
        // Results can hold NaN, as for acos of [NaN 0], and NaN is unequal to itself under ==; the
        // comparison below is therefore made on bits.
        if (!c.on_device) {
            // The host fallback computes what the host path computes on the gathered array.
            EXPECT_TRUE(same_bits(out, ok(call(c.name, {row(data)})))) << c.name << c.data << " " << out.fmt_debug();
        }
    }
}

// One provider serves the whole test, so the order of the blocks matters: a failure switched on
// part way stays on for the calls after it, and the log has to be cleared before it is checked.
TEST(TrigonometryFrame, DevicePathsAndPrototypes) {
    ThreadFakeProvider provider;
    // g and h share the shape 1x2, while col holds the same numbers as h in a 2x1 column. The
    // atan2 checks below depend on that difference.
    const Value g(provider.upload(1, {{0.5, 1}, {1, 2}}, {1, 2}));
    const Value h(provider.upload(2, {{2, 3}, {1, 2}}, {1, 2}));
    const Value col(provider.upload(3, {{2, 3}, {2, 1}}, {2, 1}));
    // A device result brought to the host for a host prototype; a host result uploaded for a device one.
    EXPECT_EQ(ok(call("cos", {g, chars("like"), Value(5.0)})), row({std::cos(0.5), std::cos(1.0)}));
    // The scalar has no shape of its own, so it arrives on the device as a 1x1 tensor; the next
    // checks read its shape and its stored value.
    const Value up = ok(call("cos", {Value(1.0), chars("like"), g}));
    ASSERT_TRUE(up.is<GpuTensorHandle>());
    EXPECT_EQ(up.as<GpuTensorHandle>().shape, (Shape{1, 1}));
    EXPECT_EQ(provider.buffers.at(up.as<GpuTensorHandle>().buffer_id).data, std::vector<double>{std::cos(1.0)});
    // The active provider is what leads to this message: without one, the same call would report
    // that no provider is available.
    EXPECT_EQ(failure_of(direct("cos", {Value(C(1, 1)), chars("like"), g})).message,
              "cos: invalid \"like\" prototype: GPU prototypes for 'like' only support real numeric outputs");
    // For a real result atan behaves like cos with a device prototype: it is uploaded.
    EXPECT_TRUE(ok(call("atan", {Value(0.5), chars("like"), g})).is<GpuTensorHandle>());
    // Computed on the device, then gathered, and only then widened to complex, since the prototype
    // is a host value.
    EXPECT_EQ(ok(call("atan", {g, chars("like"), Value(C(0, 1))})),
              complex_row({C(std::atan(0.5), 0), C(std::atan(1.0), 0)}));
    // Upload failures: the provider's text, after atan's prefix.
    provider.fail_on["upload"] = 0;
    // For cos the provider's message follows the row text directly, because apply_residency passes
    // an empty prefix.
    EXPECT_EQ(failure_of(direct("cos", {Value(1.0), chars("like"), g})),
              (Failure{"cos: internal error: upload failed", "Marvex:cos:Internal"}));
    // atan fails in the same upload but puts its own words in front of the provider's.
    EXPECT_EQ(failure_of(direct("atan", {Value(1.0), chars("like"), g})),
              (Failure{"atan: internal error: failed to upload GPU result: upload failed", "Marvex:atan:Internal"}));
    // atan2 on the device for two operands of one shape; otherwise on the host.
    provider.calls.clear();
    // Both operands are on the device with equal shapes, the one case here in which the hook may
    // be used.
    EXPECT_TRUE(ok(call("atan2", {g, h})).is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls, texts_of("elem_atan2 #1 #2"));
    // Drops the elem_atan2 entry just checked; otherwise the emptiness check below would fail.
    provider.calls.clear();
    // A 1x2 row against a 2x1 column expands to 2x2. The device function is not tried, and the
    // result must equal that of the same call on host arrays.
    EXPECT_EQ(ok(call("atan2", {g, col})), ok(call("atan2", {row({0.5, 1}), value_of("[2; 3]")})));
    // A host scalar as the second operand also sends the work to the host, although g lives on the
    // device.
    EXPECT_EQ(ok(call("atan2", {g, Value(2.0)})), row({std::atan2(0.5, 2), std::atan2(1, 2)}));
    // Covers both calls above: neither asked the provider for a computation.
    EXPECT_TRUE(provider.calls.empty());
    // The shapes match again, so the hook is tried; its failure must lead to the host result and
    // not to an error.
    provider.fail_on["elem_atan2"] = 0;
    EXPECT_EQ(ok(call("atan2", {g, h})), row({std::atan2(0.5, 2), std::atan2(1, 3)}));
}

// Looks up the fusion record by name and runs its emitter. Three outcomes fit one return value: no
// record gives nothing, a working emitter gives its text, and a failing one gives its message
// after "error: ", so that one comparison can test any of them.
std::optional<std::string> fusion_text(std::string_view name, std::vector<std::string> inputs) {
    for (const FusionSpec* spec : marvex_builtins::fusion_specs()) {
        if (spec->name != name) continue;
        // The record is expected to have an elementwise part; it is used without a check.
        auto text = spec->elementwise->emitter(inputs);
        return text ? *text : "error: " + text.error();
    }
    return std::nullopt;
}

// Tells whether a GPU record with this name is registered, separately from the fusion records
// above.
bool has_gpu_spec(std::string_view name) {
    const auto specs = marvex_builtins::gpu_specs();
    return std::any_of(specs.begin(), specs.end(), [&](const GpuOpSpec* s) { return s->name == name; });
}

// Checks what the builtins register rather than what they compute: emitted texts, GPU records,
// categories, error rows and forms.
TEST(TrigonometryFrame, FusionTextsAndRecords) {
    EXPECT_EQ(fusion_text("sin", {"x"}), "sin(x)");
    // Surplus inputs are ignored: only the first of the two names appears in the text.
    EXPECT_EQ(fusion_text("acos", {"x", "y"}), "acos(x)");
    // An empty input list has to become an error that names the missing index, counted from 0.
    EXPECT_EQ(fusion_text("tanh", {}), "error: missing input 0");
    // The order of the operands is kept, y before x; swapping them would give a different angle.
    EXPECT_EQ(fusion_text("atan2", {"y", "x"}), "atan2(y, x)");
    // One input is present, so the missing index is 1.
    EXPECT_EQ(fusion_text("atan2", {"y"}), "error: missing input 1");
    // The conversions are emitted as a product with a constant. Its digits are those of
    // frame::kDegree, so a change to one calls for a change to the other.
    EXPECT_EQ(fusion_text("deg2rad", {"x"}), "(x * f64(0.017453292519943295))");
    EXPECT_EQ(fusion_text("rad2deg", {"x"}), "(x * f64(57.29577951308232))");
    // The exact-angle builtins must stay out of both kinds of record.
    for (const char* name : {"sind", "cosd", "tand"}) {
        EXPECT_EQ(fusion_text(name, {"x"}), std::nullopt) << name;
        EXPECT_FALSE(has_gpu_spec(name)) << name;
    }
    // deg2rad has a fusion text, as shown above, yet no GPU record: the two kinds are registered
    // independently.
    EXPECT_FALSE(has_gpu_spec("deg2rad"));
    EXPECT_TRUE(has_gpu_spec("atanh"));
    for (const char* name : {"sin", "asin", "atan", "sinh", "acosh", "sind", "deg2rad", "atan2"}) {
        // front() needs a non-empty list, so each of these names must be registered.
        const BuiltinFunction* f = find_builtins(name).front();
        EXPECT_EQ(f->category, "math/trigonometry") << name;
        // Fixes the first error row of each table as the InvalidInput one, which the tables' fixed
        // order relies on.
        EXPECT_EQ(f->signature->errors.front().identifier, "Marvex:" + std::string(name) + ":InvalidInput");
    }
    // cos has a second parameter entry on account of its 'like' option, while asin takes X alone.
    EXPECT_EQ(find_builtins("cos").front()->param_types.size(), 2u);
    EXPECT_EQ(find_builtins("asin").front()->param_types.size(), 1u);
    // The plain form comes first, so the form with the option sits at index 1.
    EXPECT_EQ(find_builtins("atan").front()->signature->forms[1].form, "Y = atan(X, \"like\", P)");
}

}  // namespace
}  // namespace marvex_runtime::testing
