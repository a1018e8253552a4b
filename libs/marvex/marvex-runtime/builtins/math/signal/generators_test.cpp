// The generators by name: hann, hamming and blackman windows, sinc, square and sawtooth: values at
// the documented points, kinds and shapes, errors, and device paths with the fake provider.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Runs the window, sinc and waveform builtins by name and compares their values, error texts,
// device traffic and inferred types with fixed expectations. The tables hold arguments and results
// as source text, which values_of and value_of turn into runtime values, so one loop can serve a
// whole table. Tests that look at an error's cause go through the registered builtin from
// find_builtins rather than the call helper. In the device test a local fake provider logs hook
// calls, and its declined and fail_on entries steer the calls that follow, so the order of
// setting, clearing and calling is part of the test.
constexpr ValueRow kGenerators[] = {
    {"hann", "3", "[0; 1; 0]"},
    {"hann", "2", "[0; 0]"},
    {"hann", "2, 'periodic'", "[0; 1]"},
    {"hann", "1", "[1]"},
    {"hann", "1, 'periodic'", "[1]"},
    {"hann", "0", "zeros(0, 1)"},
    {"hann", "-0", "zeros(0, 1)"},
    {"hann", "0.4", "zeros(0, 1)"},
    {"hann", "int8(3)", "[0; 1; 0]"},
    {"hann", "single(3)", "[0; 1; 0]"},
    {"hann", "true", "[1]"},
    {"hann", "2.5", "[0; 1; 0]"},
    {"hann", "3, 'PERIODIC', \"symmetric\"", "[0; 1; 0]"},
    {"hamming", "3", "[0.08000000000000002; 1; 0.08000000000000002]"},
    {"hamming", "1", "[1]"},
    {"blackman", "3", "[-1.3877787807814457e-17; 0.9999999999999999; -1.3877787807814457e-17]"},
    {"blackman", "1, 'single'", "single([1])"},
    {"sinc", "0", "1"},
    {"sinc", "-0", "1"},
    {"sinc", "3", "0"},
    {"sinc", "-7", "0"},
    {"sinc", "1e20", "0"},
    {"sinc", "0.5", "0.6366197723675814"},
    {"sinc", "1.5", "-0.2122065907891938"},
    {"sinc", "true", "0"},
    {"sinc", "int16(2)", "0"},
    {"sinc", "single([0 1])", "[1 0]"},
    {"sinc", "[]", "[]"},
    {"sinc", "[5]", "0"},
    {"sinc", "[0 2; 4 6; 8 10]", "[1 0; 0 0; 0 0]"},
    {"sinc", "0.5+0i", "complex(0.6366197723675814, 0)"},
    {"sinc", "[0.5+0i 2]", "[0.6366197723675814+0i 0]"},
    {"square", "0", "1"},
    {"square", "3.141592653589793", "-1"},
    {"square", "6.283185307179586", "1"},
    {"square", "-1", "-1"},
    {"square", "[0 1 4 7], 0", "[-1 -1 -1 -1]"},
    {"square", "[0 1 4 7], 100", "[1 1 1 1]"},
    {"square", "[0 1 2], true", "[1 -1 -1]"},
    {"square", "[NaN Inf -Inf]", "[NaN NaN NaN]"},
    {"square", "zeros(0, 3)", "zeros(0, 3)"},
    {"square", "logical([1 0 1; 0 1 0])", "[1 1 1; 1 1 1]"},
    {"sawtooth", "0", "-1"},
    {"sawtooth", "3.141592653589793", "0"},
    {"sawtooth", "3.141592653589793, 0.5", "1"},
    {"sawtooth", "0, 0", "1"},
    {"sawtooth", "[NaN Inf]", "[NaN NaN]"},
};

// The rows pin length rounding as well as values: hann(2.5) rounds to 3 samples and gives [0; 1;
// 0], while hann(0.4) rounds to 0 and gives an empty column of size 0-by-1.
TEST(Generators, Values) {
    for (const ValueRow& r : kGenerators) {
        auto out = call(r.label, values_of(r.args));
        // A failed call has no value to read, so it ends the test here; a wrong value further down
        // is recorded and the loop goes on to the next row.
        ASSERT_TRUE(out) << r.label << "(" << r.args << "): " << out.error().message;
        const Value want = value_of(r.expected);
        // NaN compares unequal: compare the debug texts, which spell every element.
        EXPECT_EQ(out->fmt_debug(), want.fmt_debug()) << r.label << "(" << r.args << ")";
    }
}

TEST(Generators, WindowForms) {
    // The periodic window is the symmetric one a sample longer, without its last sample.
    auto periodic = call("hann", {Value(4.0), str("periodic")});
    // With length 5 the symmetric samples are about 0, 0.5, 1, 0.5, 0, and the periodic window of
    // 4 is the first four. Both divide the full turn into 4 steps, which is why the loop can ask
    // for exact equality.
    auto longer = call("hann", {Value(5.0)});
    ASSERT_TRUE(periodic && longer);
    const auto& p = periodic->as<Tensor>().data;
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(p[i], longer->as<Tensor>().data[i]);
    // In doubles cos(pi/2) is about 6e-17 and not 0, so the sample a quarter turn in may miss 0.5
    // by the last bit and gets a tolerance.
    EXPECT_NEAR(p[1], 0.5, 1e-16);
    // 'single' tags the class and keeps the double samples; later words win.
    auto single = call("hann", {Value(4.0), str("single")});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->as<Tensor>().dtype, NumericDType::F32);
    EXPECT_EQ(single->as<Tensor>().data.vec(), call("hann", {Value(4.0)})->as<Tensor>().data.vec());
    // Sampling and precision are separate settings. The final 'double' cancels the earlier
    // 'single', while 'periodic' between them stays in force, so the result equals the plain
    // periodic window.
    EXPECT_EQ(*call("hann", {Value(4.0), str("single"), str("periodic"), str("double")}), *periodic);
    // Swapping words of different settings must not change the result, and char arrays must be
    // accepted just like strings.
    EXPECT_EQ(*call("blackman", {Value(4.0), chars("periodic"), chars("single")}),
              *call("blackman", {Value(4.0), str("single"), str("periodic")}));
    // The equality above would also hold if both calls ignored 'single', so the class is checked
    // separately.
    EXPECT_EQ(call("blackman", {Value(4.0), str("periodic"), str("single")})->as<Tensor>().dtype, NumericDType::F32);
}

// A row gives the builtin, its arguments, the message and, where the failure has one, the
// identifier. Some rows fix the order of checks: hann(-1, 'foo') reports the length before the
// option, and square('ab', 500) reports the duty before the input. Option words are lowercased in
// the message but not trimmed, so 'Foo' is quoted as 'foo' and ' periodic' is rejected. hann(true)
// is a valid length of 1, yet the one-element array [true] is not.
constexpr FailureRow kGeneratorErrors[] = {
    {"hann", "", "expected at least 1 args, got 0"},
    {"hann", "-1", "hann: expected a nonnegative scalar integer length", "Marvex:hann:InvalidLength"},
    {"hann", "NaN", "hann: expected a nonnegative scalar integer length", "Marvex:hann:InvalidLength"},
    {"hann", "Inf", "hann: expected a nonnegative scalar integer length", "Marvex:hann:InvalidLength"},
    {"hann", "[3 4]", "hann: expected a nonnegative scalar integer length", "Marvex:hann:InvalidLength"},
    {"hann", "1+2i", "hann: expected a nonnegative scalar integer length", "Marvex:hann:InvalidLength"},
    {"hann", "'3'", "hann: expected a nonnegative scalar integer length", "Marvex:hann:InvalidLength"},
    {"hann", "[true]", "hann: expected a nonnegative scalar integer length", "Marvex:hann:InvalidLength"},
    {"hann", "-1, 'foo'", "hann: expected a nonnegative scalar integer length", "Marvex:hann:InvalidLength"},
    {"hann", "4, ' periodic'", "hann: unrecognized option: ' periodic'", "Marvex:hann:UnknownOption"},
    {"hann", "4, ''", "hann: unrecognized option: ''", "Marvex:hann:UnknownOption"},
    {"hann", "4, 'Foo'", "hann: unrecognized option: 'foo'", "Marvex:hann:UnknownOption"},
    {"hann", "4, 1", "hann: unrecognized option", "Marvex:hann:InvalidOption"},
    {"hann", "4, [\"a\" \"b\"]", "hann: unrecognized option", "Marvex:hann:InvalidOption"},
    {"hann", "4, 'periodic', 1", "hann: unrecognized option", "Marvex:hann:InvalidOption"},
    {"hamming", "4, 'single'", "hamming: unrecognized option: 'single'", "Marvex:hamming:UnknownOption"},
    {"hamming", "-2", "hamming: expected a nonnegative scalar integer length", "Marvex:hamming:InvalidLength"},
    {"blackman", "4, 'half'", "blackman: unrecognized option: 'half'", "Marvex:blackman:UnknownOption"},
    {"blackman", "NaN", "blackman: expected a nonnegative scalar integer length", "Marvex:blackman:InvalidLength"},
    {"sinc", "", "expected 1 args, got 0"},
    {"sinc", "1, 2", "expected 1 args, got 2"},
    {"sinc", "\"a\"", "sinc: expected numeric input", "Marvex:sinc:InvalidInput"},
    {"sinc", "'a'", "sinc: expected numeric input", "Marvex:sinc:InvalidInput"},
    {"sinc", "{1}",
     "sinc: expected numeric input: sinc: unsupported input type $({1}); expected numeric or logical "
     "values",
     "Marvex:sinc:InvalidInput"},
    {"square", "", "expected at least 1 args, got 0"},
    {"square", "1, 50, 1", "square: expected 1 or 2 arguments: got 3", "Marvex:square:ArgCount"},
    {"square", "1, 100.5", "square: duty must be a finite scalar in [0, 100]: got 100.5",
     "Marvex:square:DutyOutOfRange"},
    {"square", "1, -0.5", "square: duty must be a finite scalar in [0, 100]: got -0.5", "Marvex:square:DutyOutOfRange"},
    {"square", "1, Inf", "square: duty must be a finite scalar in [0, 100]: got inf", "Marvex:square:DutyOutOfRange"},
    {"square", "1, []",
     "square: duty must be a real numeric scalar in [0, 100]: expected scalar tensor, got tensor "
     "of size 0",
     "Marvex:square:DutyInvalid"},
    {"square", "1, \"50\"", "square: duty must be a real numeric scalar in [0, 100]", "Marvex:square:DutyInvalid"},
    {"square", "1, 50+1i", "square: duty must be a real numeric scalar in [0, 100]", "Marvex:square:DutyInvalid"},
    {"square", "'ab', 500", "square: duty must be a finite scalar in [0, 100]: got 500",
     "Marvex:square:DutyOutOfRange"},
    {"square", "1+0i", "square: input must be real; complex values are not supported",
     "Marvex:square:ComplexUnsupported"},
    {"square", "[1+0i 2]", "square: input must be real; complex values are not supported",
     "Marvex:square:ComplexUnsupported"},
    {"square", "'ab'", "square: expected numeric input", "Marvex:square:InvalidInput"},
    {"square", "{1}",
     "square: expected numeric input: square: unsupported input type $({1}); expected numeric or "
     "logical values",
     "Marvex:square:InvalidInput"},
    {"sawtooth", "1, 1.5", "sawtooth: xmax must be a finite scalar in [0, 1]: got 1.5",
     "Marvex:sawtooth:XmaxOutOfRange"},
    {"sawtooth", "1, NaN", "sawtooth: xmax must be a finite scalar in [0, 1]: got NaN",
     "Marvex:sawtooth:XmaxOutOfRange"},
    {"sawtooth", "1, 'x'", "sawtooth: xmax must be a real numeric scalar in [0, 1]", "Marvex:sawtooth:XmaxInvalid"},
    {"sawtooth", "1, 2, 3", "sawtooth: expected 1 or 2 arguments: got 3", "Marvex:sawtooth:ArgCount"},
    {"sawtooth", "1i", "sawtooth: input must be real; complex values are not supported",
     "Marvex:sawtooth:ComplexUnsupported"},
};

TEST(Generators, Errors) {
    expect_named_failures(kGeneratorErrors);
}

TEST(Generators, ComplexSincAndWaveforms) {
    // At z = i the rule reduces to sinh(pi) / pi, about 11.5487 / 3.1416 = 3.6761, a purely real
    // number, so the imaginary part is expected to be exactly 0.
    auto i = call("sinc", {value_of("1i")});
    ASSERT_TRUE(i && i->is<std::complex<double>>());
    EXPECT_NEAR(i->as<std::complex<double>>().real(), 3.676077910374978, 1e-14);
    EXPECT_EQ(i->as<std::complex<double>>().imag(), 0.0);
    // The real part 1 is a whole number, where real sinc gives 0. The NaN beside it must rule that
    // shortcut out and spread to both parts of the result.
    auto nan = call("sinc", {value_of("complex(1, NaN)")});
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->as<std::complex<double>>().real()) &&
                std::isnan(nan->as<std::complex<double>>().imag()));
    // Away from the axis the complex rule is sin(pi z) / (pi z).
    const std::complex<double> z(0.3, -0.7), pz = 3.141592653589793 * z;
    // The number is copied out because the call's result is a temporary that dies at the end of
    // this statement.
    const std::complex<double> got = call("sinc", {Value(z)})->as<std::complex<double>>();
    EXPECT_NEAR(std::abs(got - std::sin(pz) / pz), 0.0, 1e-15);
    // With xmax 0.5 the wave is a triangle that climbs from -1 at 0 to 1 at pi and then falls back
    // to -1 at 2 pi. The point 3 pi / 2 is halfway down, hence 0.
    EXPECT_NEAR(call("sawtooth", {Value(3 * 3.141592653589793 / 2), Value(0.5)})->as<double>(), 0.0, 1e-15);
    // The fusion kernel text.
    const auto* spec = marvex_builtins::find_builtins("sinc")[0];
    ASSERT_NE(spec, nullptr);
    for (const auto* fusion : marvex_builtins::fusion_specs()) {
        if (fusion->name != "sinc") continue;
        const std::string t = "t";
        // The emitter receives the texts of its input expressions; the span views t without owning
        // it, so t has to outlive the call.
        auto text = fusion->elementwise->emitter(std::span(&t, 1));
        ASSERT_TRUE(text);
        // The condition is the last argument of select. The inner select gives 0 at finite whole
        // numbers, and the outer one must come after it because t = 0 is also whole and has to end
        // as 1, not as 0 or as the quotient 0 / 0.
        EXPECT_EQ(*text,
                  "select(select(sin((3.141592653589793 * t)) / (3.141592653589793 * t), 0.0, isFinite(t) && "
                  "floor(abs(t)) == abs(t)), 1.0, t == 0.0)");
        // With no input text there is nothing to build the kernel from, and the emitter must
        // report that by an empty result.
        EXPECT_FALSE(fusion->elementwise->emitter({}));
    }
}

TEST(Generators, DevicePaths) {
    // Calls find a provider while p is in scope, so it is created before the first call and lives
    // to the end of the test.
    ThreadFakeProvider p;
    auto w = call("hann", {Value(8.0)});
    ASSERT_TRUE(w && w->is<GpuTensorHandle>());
    // The whole log is compared, so a second hook call or a download would fail this as surely as
    // a wrong length or sampling mode.
    EXPECT_EQ(p.calls, texts_of("hann_window 8 symmetric"));
    EXPECT_EQ(marvex_builtins::handle_precision(w->as<GpuTensorHandle>()), marvex_builtins::ProviderPrecision::F64);
    auto h = call("hamming", {Value(3.0), str("periodic")});
    ASSERT_TRUE(h && h->is<GpuTensorHandle>());
    // The hamming handle carries no precision, unlike the hann handle above, because hamming's
    // WindowSpec sets record_precision to false.
    EXPECT_EQ(marvex_builtins::handle_precision(h->as<GpuTensorHandle>()), std::nullopt);
    p.calls.clear();
    // Another precision, a length below 2 and a failing hook all stay on the host.
    EXPECT_TRUE(call("hann", {Value(8.0), str("single")})->is<Tensor>());
    EXPECT_TRUE(call("blackman", {Value(1.0)})->is<Tensor>());
    EXPECT_TRUE(p.calls.empty());
    // A failing window hook leads to the host result and no error, whereas a failure in sinc's
    // hook, tested further down, fails the call.
    p.fail_on["blackman_window"] = 0;
    // The end samples, 0.42 - 0.5 + 0.08, leave -1.39e-17 in doubles instead of 0, and the
    // expected text keeps that residue because the comparison is exact.
    EXPECT_EQ(*call("blackman", {Value(3.0)}), value_of("[-1.3877787807814457e-17; 0.9999999999999999; "
                                                        "-1.3877787807814457e-17]"));

    const GpuTensorHandle x = p.upload(1, {{0, 0.5}, {1, 2}}, {1, 2});
    // Emptied after the upload, so that the log compared below starts with the sinc call itself.
    p.calls.clear();
    auto s = call("sinc", {Value(x)});
    ASSERT_TRUE(s && s->is<GpuTensorHandle>());
    // The 1 in the log line is the id given to upload, which shows that the hook received the
    // handle of x.
    EXPECT_EQ(p.calls, texts_of("unary_sinc #1"));
    // A provider without the hook: the data is downloaded and evaluated here.
    p.declined.insert("unary_sinc");
    EXPECT_EQ(*call("sinc", {Value(x)}), value_of("[1 0.6366197723675814]"));
    // The hook must be reachable again, or the next call would take the host route and not meet
    // the error set up below.
    p.declined.clear();
    // Any other provider error is the call's error.
    p.fail_on["unary_sinc"] = 0;
    const auto invoke = [](std::string_view name, BuiltinArgs args) {
        return marvex_builtins::find_builtins(name)[0]->invoke(args);
    };
    auto failed = invoke("sinc", {Value(x)});
    EXPECT_EQ(failure_of(failed),
              (Failure{"sinc: GPU provider unary_sinc failed: unary_sinc failed", "Marvex:sinc:ProviderFailed"}));
    ASSERT_FALSE(failed);
    // The outer message adds the builtin's name and identifier, and the provider's own error must
    // stay attached as the cause.
    ASSERT_NE(failed.error().cause(), nullptr);
    EXPECT_EQ(failed.error().cause()->display(), "unary_sinc failed");
    // Interleaved complex data never reaches the hook; single-precision data is rounded first.
    p.calls.clear();
    // Four numbers for a 1-by-2 shape are two pairs of real and imaginary part: 0.5+0i and 2+0i,
    // whose sinc values are 2/pi and 0.
    const GpuTensorHandle c = p.upload(2, {{0.5, 0, 2, 0}, {1, 2}, true}, {1, 2});
    marvex_builtins::set_handle_aux_flag(c, true);
    EXPECT_EQ(*call("sinc", {Value(c)}), value_of("[0.6366197723675814+0i 0]"));
    EXPECT_TRUE(p.calls.empty());
    // Three numbers cannot be split into pairs, so the flagged buffer must be refused before any
    // element is evaluated.
    const GpuTensorHandle odd = p.upload(3, {{0.5, 0, 2}, {1, 2}, true}, {1, 2});
    marvex_builtins::set_handle_aux_flag(odd, true);
    EXPECT_EQ(failure_of(invoke("sinc", {Value(odd)})),
              (Failure{"sinc: malformed complex buffer, odd length", "Marvex:sinc:MalformedComplexBuffer"}));
    const GpuTensorHandle f32 = p.upload(4, {{0.1}, {1, 1}}, {1, 1});
    marvex_builtins::set_handle_precision(f32, marvex_builtins::ProviderPrecision::F32);
    // Declining the hook forces the host route, where the rounding for an F32 handle can be seen.
    p.declined.insert("unary_sinc");
    // The buffer holds the double 0.1, but the handle says F32, so the expected input is the
    // nearest float, about 0.100000001490116.
    const double rounded = static_cast<float>(0.1);
    EXPECT_EQ(call("sinc", {Value(f32)})->as<double>(),
              std::sin(3.141592653589793 * rounded) / (3.141592653589793 * rounded));

    // Waveforms gather device data and answer on the host.
    EXPECT_EQ(*call("square", {Value(x)}), value_of("[1 1]"));
}

TEST(Generators, DeviceWithoutProvider) {
    const auto invoke = [](std::string_view name, BuiltinArgs args) {
        return marvex_builtins::find_builtins(name)[0]->invoke(args);
    };
    // No provider exists in this test, so the handle is made by hand and there is nothing from
    // which its data could be gathered.
    const Value h(GpuTensorHandle{{1, 2}, 0, 1});
    // square reports a failed gather as its own internal error and keeps the original as the
    // cause; sinc, checked below, passes the gather error on unchanged.
    auto r = invoke("square", {h});
    EXPECT_EQ(failure_of(r), (Failure{"square: internal error: gpu gather failed", "Marvex:square:InternalError"}));
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(failure_of(invoke("sinc", {h})),
              (Failure{"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}));
}

TEST(Generators, ResultTypes) {
    using marvex_builtins::ArgToken;
    using marvex_builtins::Dims;
    // Runs type inference alone, without evaluating the builtin. The tokens are the literal
    // arguments known beforehand; leaving them out means that the argument values are unknown.
    const auto resolve = [](std::string_view name, std::vector<Type> args, std::vector<ArgToken> tokens = {}) {
        return marvex_builtins::find_builtins(name)[0]->type_resolver(args, {tokens});
    };
    EXPECT_EQ(resolve("hann", {Type::Num{}}, {ArgToken::number(8)}), Type(Type::Tensor{Dims{8, 1}}));
    // A length of 2.5 is not a whole literal, so the row count stays open, even though the call
    // itself rounds it to 3.
    EXPECT_EQ(resolve("hann", {Type::Num{}}, {ArgToken::number(2.5)}), Type(Type::Tensor{Dims{std::nullopt, 1}}));
    EXPECT_EQ(resolve("hamming", {Type::Bool{}}, {ArgToken::boolean(true)}), Type(Type::Tensor{Dims{1, 1}}));
    // A 2-by-2 tensor cannot be a length, so nothing is promised about the result. A 1-by-1 tensor
    // can be one, which gives a column with an unknown number of rows.
    EXPECT_EQ(resolve("blackman", {Type::Tensor{Dims{2, 2}}}), Type(Type::Any{}));
    EXPECT_EQ(resolve("blackman", {Type::Tensor{Dims{1, 1}}}), Type(Type::Tensor{Dims{std::nullopt, 1}}));
    EXPECT_EQ(resolve("hann", {Type::String{}}), Type(Type::Any{}));
    EXPECT_EQ(resolve("sinc", {Type::Tensor{Dims{2, 3}}}), Type(Type::Tensor{Dims{2, 3}}));
    // Waveform samples are numbers even for logical input, so a Bool scalar must become Num and
    // not keep its type.
    EXPECT_EQ(resolve("square", {Type::Bool{}}), Type(Type::Num{}));
}

}  // namespace
}  // namespace marvex_runtime::testing
