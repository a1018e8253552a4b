// arrayfun by name: inputs taken in step with one-element broadcasting, options, the callback
// forms, uniform collection with widening, the ErrorHandler, and the device kernels and re-upload.
#include <cmath>

#include "marvex/marvex-runtime/builtins/acceleration/gpu/gpu_test_support.hpp"

namespace marvex_runtime::testing::gpu {
namespace {

// Test callbacks: the argument itself; 1:x; a value of the kind the number asks for; failures
// with and without identifiers.
BuiltinResult echo(BuiltinArgs args) { return args.at(0); }
// Counts up from 1, so an argument of 1 gives a 1-by-1 array and 2 gives [1 2]. Over the input [1
// 2] the first result therefore still passes as a scalar, and the second is the one that uniform
// collection refuses.
BuiltinResult range(BuiltinArgs args) {
    std::vector<double> xs;
    for (double k = 1; k <= *args.at(0).to_f64(); ++k) xs.push_back(k);
    // The size is read before the move, because the vector's content can't be relied on once it
    // has been handed to make_tensor.
    const uint64_t n = xs.size();
    return Value(*make_tensor(std::move(xs), {1, n}));
}
// The argument is a zero-based position in the table and must lie in 0 to 9. Rows pick result
// kinds with it: [3 2] gives 'a' then 1, and [2 4] gives 1 then 2+3i, which forces the collector
// to widen midway.
BuiltinResult kind(BuiltinArgs args) {
    static const char* const kKinds[] = {"0",        "true",           "1",     "'a'",   "2+3i", "int8(-3)",
                                         "uint64(18446744073709551615)", "reshape([5], 1, 1, 1)", "\"s\"",  "[1 2]"};
    return value_of(kKinds[static_cast<size_t>(*args.at(0).to_f64())]);
}
BuiltinResult fail(BuiltinArgs args) {
    // The last argument decides the outcome, so the callback works with one input or several. With
    // two inputs the first can hold filler, such as the 9s in the ErrorHandler test.
    const double x = *args.back().to_f64();
    // Only this failure carries an identifier of its own; the next three differ just in their
    // text.
    if (x == 1) return qv::fail(error_with_identifier(new_runtime_error("sqrt: bad"), "Marvex:sqrt:InvalidInput"));
    if (x == 2) return qv::fail(new_runtime_error("bad value"));
    // No identifier is set here, but the text is shaped like one. The handler is expected to get
    // it as the identifier, with an empty message.
    if (x == 3) return qv::fail(new_runtime_error("MATLAB:oops"));
    // Blanks at both ends and two colons: the handler is expected to see the identifier a:b and
    // the message "c d".
    if (x == 4) return qv::fail(new_runtime_error(" a:b:c d "));
    // Other numbers come back unchanged, so an element after several failures can show that the
    // loop went on.
    return Value(x);
}
// The handler: the error's identifier, message, index and indices joined in one text.
BuiltinResult handler(BuiltinArgs args) {
    // Every lookup below is dereferenced directly, so the struct has to carry identifier, message,
    // index and indices.
    const FieldMap& f = args.at(0).as<StructValue>().fields;
    std::string text = f.find("identifier")->as<std::string>() + "|" + f.find("message")->as<std::string>() + "|" +
                       std::to_string(static_cast<int>(f.find("index")->as<double>()));
    // Subscripts follow the index after commas: element 5 of a 2-by-3 input reads "5,1,3".
    for (double s : f.find("indices")->as<Tensor>().data) text += "," + std::to_string(static_cast<int>(s));
    // The closing number counts the handler's arguments, the error struct included: 2 for one
    // input array, 3 for two.
    return Value(text + "|" + std::to_string(args.size()));
}
BuiltinResult failing_handler(BuiltinArgs) {
    // Its own identifier lets the failure row show that a handler's error leaves arrayfun as it
    // is, without the "arrayfun: " prefix.
    return qv::fail(error_with_identifier(new_runtime_error("handler broke"), "My:handler"));
}
// These objects live at namespace scope, so they are constructed before the tests run; the
// argument texts below name the callbacks by these af_ names.
const BuiltinRegistration kEcho({.name = "af_echo", .implementation = echo});
const BuiltinRegistration kRange({.name = "af_range", .implementation = range});
const BuiltinRegistration kKind({.name = "af_kind", .implementation = kind});
const BuiltinRegistration kFail({.name = "af_fail", .implementation = fail});
const BuiltinRegistration kHandler({.name = "af_handler", .implementation = handler});
const BuiltinRegistration kFailingHandler({.name = "af_failing_handler", .implementation = failing_handler});

constexpr const char* kInvalid = "Marvex:arrayfun:InvalidInput";
constexpr const char* kOption = "Marvex:arrayfun:UniformOutputOption";
constexpr const char* kUniform = "Marvex:arrayfun:UniformOutputType";

// Each row holds a label, the argument text and the expected result. A one-element input is
// repeated for every index, so @plus with 10 and [1 2 3] adds 10+1, 10+2 and 10+3. An empty input
// keeps its 0-by-3 shape beside a 3-by-0 or a one-element input.
constexpr ValueRow kValues[] = {
    {"function handle", "@plus, [1 2 3], 10", "[11 12 13]"},
    {"one-element first", "@plus, 10, [1 2 3]", "[11 12 13]"},
    {"text, lower-cased", "'SIN', [0 0]", "[0 0]"},
    {"blanks around @", "'  @  sqrt ', [4 9; 16 25]", "[2 3; 4 5]"},
    {"string scalar", "\"sqrt\", 4", "[2]"},
    {"empty input", "@af_fail, zeros(0, 3)", "zeros(0, 3)"},
    {"empty with transposed empty", "@plus, zeros(0, 3), zeros(3, 0)", "zeros(0, 3)"},
    {"empty with one element", "@plus, zeros(0, 3), 5", "zeros(0, 3)"},
    {"cells of arrays", "@af_range, [1 2], 'UniformOutput', false", "{[1], [1 2]}"},
    {"chars in column-major order", "@af_echo, ['ab'; 'cd'], 'UniformOutput', false", "{'a', 'b'; 'c', 'd'}"},
    {"char result", "@af_echo, ['ab'; 'cd']", "['ab'; 'cd']"},
    {"strings", "@af_echo, [\"x\" \"yy\"], 'UniformOutput', false", "{\"x\", \"yy\"}"},
    {"logical elements", "@af_echo, [true false]", "[true false]"},
    {"complex elements", "@af_echo, [1i 2]", "[1i 2]"},
    {"leftmost pair wins", "@af_range, [1 2], 'uniformoutput', false, 'UniformOutput', true", "{[1], [1 2]}"},
    // Widening: logical stays logical, mixtures give double, complex wins.
    {"all logical", "@af_kind, [1 1]", "[true true]"},
    {"number and logical", "@af_kind, [2 1]", "[1 1]"},
    {"char then number", "@af_kind, [3 2]", "[97 1]"},
    {"number then complex", "@af_kind, [2 4]", "[1 2+3i]"},
    {"logical then complex", "@af_kind, [1 4]", "[1 2+3i]"},
    {"integers", "@af_kind, [5 6]", "[-3 9223372036854775807]"},
    {"1x1x1 array", "@af_kind, 7", "[5]"},
    {"chars of a matrix", "@af_kind, [3 3; 3 3]", "['aa'; 'aa']"},
};

TEST(Arrayfun, ElementsInStep) {
    expect_values("arrayfun", kValues);
    // Without uniform output an empty input must still give a cell, 0-by-3 and holding no
    // elements, instead of a numeric empty.
    EXPECT_EQ(*call("arrayfun", values_of("@af_fail, zeros(0, 3), 'UniformOutput', false")),
              Value(*make_cell_array_handles({}, {0, 3})));
}

// Text after the first input array is read as an option name, so 'ab' is reported as unknown, and
// ' Y ' is reported as 'y', trimmed and lower-cased. Bare names are lower-cased too, but '@SIN'
// keeps its case and is not found. Size errors name the offending input, counted from 1.
constexpr FailureRow kFailures[] = {
    {"no argument", "", "expected at least 1 args, got 0"},
    {"number callback", "5, 1", "arrayfun: expected function handle or builtin name, not a scalar value", kInvalid},
    {"char matrix callback", "['ab'; 'cd'], 1", "arrayfun: function name must be a character vector or string scalar",
     kInvalid},
    {"string array callback", "[\"a\" \"b\"], 1",
     "arrayfun: expected function handle or builtin name, got $([\"a\" \"b\"])", kInvalid},
    {"empty text", "'  ', 1", "arrayfun: expected function handle or builtin name, got empty string", kInvalid},
    {"bare @", "'@   ', 1", "arrayfun: empty function handle", kInvalid},
    {"no inputs", "@sin", "arrayfun: expected at least one input array", kInvalid},
    {"only options", "@sin, 'UniformOutput', false", "arrayfun: expected at least one input array", kInvalid},
    {"text read as option", "@upper, 'ab', 'cd'", "arrayfun: unknown name-value argument 'ab'", kInvalid},
    {"pair after input", "@af_echo, 1, ' Y ', 3", "arrayfun: unknown name-value argument 'y'", kInvalid},
    {"rows against column", "@plus, [1 2 3], [1; 2; 3]", "arrayfun: input 2 does not match the size of the first array",
     kInvalid},
    {"counts differ", "@plus, [1 2], [1 2 3]", "arrayfun: input 2 does not match the size of the first array", kInvalid},
    {"third input", "@af_echo, 1, [1 2], [1 2 3]", "arrayfun: input 3 does not match the size of the first array",
     kInvalid},
    {"cell input", "@af_echo, {1}", "arrayfun: cell inputs are not supported (use cellfun instead)", kInvalid},
    {"struct input", "@af_echo, struct('a', 1)", "arrayfun: struct inputs are not supported", kInvalid},
    {"handle input", "@af_echo, @sin", "arrayfun: unsupported input type $(@sin) (expected numeric, logical, complex, char, or string arrays)",
     kInvalid},
    {"yes", "@af_echo, 1, 'UniformOutput', 'yes'", "arrayfun: UniformOutput must be logical true or false", kOption},
    {"empty text option", "@af_echo, 1, 'UniformOutput', \"\"", "arrayfun: UniformOutput must be logical true or false",
     kOption},
    {"logical array option", "@af_echo, 1, 'UniformOutput', [true false]",
     "arrayfun: UniformOutput must be logical true or false: got $([true false])", kOption},
    {"array option", "@af_echo, 1, 'UniformOutput', [1 0]",
     "arrayfun: UniformOutput must be logical true or false: got $([1 0])", kOption},
    {"array result", "@af_range, [1 2]",
     "arrayfun: callback must return scalar values for UniformOutput=true: callback must return scalar numeric, "
     "logical, character, or complex values for UniformOutput=true (got $([1 2]))",
     kUniform},
    {"string result", "@af_kind, 8",
     "arrayfun: callback must return scalar values for UniformOutput=true: callback must return scalar numeric, "
     "logical, character, or complex values for UniformOutput=true (got $(\"s\"))",
     kUniform},
    {"char result of three dimensions", "@af_kind, reshape([3 3 3 3], 1, 2, 2)",
     "arrayfun: callback must return scalar values for UniformOutput=true: character outputs with UniformOutput=true "
     "must be 2-D",
     kUniform},
    {"identifier kept", "@af_fail, 1", "arrayfun: sqrt: bad", "Marvex:sqrt:InvalidInput"},
    {"no identifier", "@af_fail, 2", "arrayfun: bad value", "Marvex:arrayfun:CallbackFailed"},
    {"missing builtin", "'nosuchfn', 1", "arrayfun: Undefined function: nosuchfn", "Marvex:UndefinedFunction"},
    {"case kept after @", "'@SIN', 1", "arrayfun: Undefined function: SIN", "Marvex:UndefinedFunction"},
    {"handler fails", "@af_fail, 2, 'ErrorHandler', @af_failing_handler", "handler broke", "My:handler"},
    {"bad handler", "@af_fail, 2, 'ErrorHandler', 3",
     "arrayfun: expected function handle or builtin name, not a scalar value", kInvalid},
};

TEST(Arrayfun, Failures) {
    expect_failures("arrayfun", kFailures);
    // The message continues after this prefix with a text that is not pinned here. Comparing rfind
    // with 0 requires the prefix at the very start.
    const Failure dotted = failure_of(call("arrayfun", values_of("'pkg.fun', 1")));
    EXPECT_EQ(dotted.message.rfind("arrayfun: Undefined function for callable identity ", 0), 0u) << dotted.message;
    EXPECT_EQ(dotted.identifier, "Marvex:UndefinedFunction");
    // The callback's own error stays attached.
    auto r = call("arrayfun", values_of("@af_fail, 2"));
    // The assertion ends the test when no source is attached, since the next line dereferences it.
    // The source reads "bad value", without the prefix that arrayfun adds to its own error.
    ASSERT_TRUE(r.error().source);
    EXPECT_EQ(r.error().source->display(), "bad value");
}

TEST(Arrayfun, UniformOutputValues) {
    // af_range returns two elements for the input 2, so these calls succeed only if the option was
    // read as false. ' OFF ' covers blanks and case, int8(0) an integer zero.
    for (const char* off : {"0", "false", "'off'", "' OFF '", "int8(0)"})
        EXPECT_TRUE(call("arrayfun", values_of(std::string("@af_range, [1 2], 'UniformOutput', ") + off))->is<CellArray>())
            << off;
    // Any number other than zero means true, NaN included. A numeric array, not a cell, shows that
    // the option was taken as true.
    for (const char* on : {"2", "NaN", "'on'", "\"true\"", "true"})
        EXPECT_EQ(*call("arrayfun", values_of(std::string("@af_echo, [1 2], 'UniformOutput', ") + on)), value_of("[1 2]"))
            << on;
}

// The handler gets the error's identifier and message (an identifier kept as it is), the 1-based
// index and subscripts, then the element's arguments; its value becomes the element.
TEST(Arrayfun, ErrorHandler) {
    // Element 2 has no identifier and gets FunctionError here, whereas the same failure without a
    // handler is reported as CallbackFailed. Element 5 does not fail, so its value skips the
    // handler and lands in the cell beside the handler's texts.
    EXPECT_EQ(*call("arrayfun", values_of("@af_fail, [1 2 3 4 5], 'ErrorHandler', @af_handler, 'UniformOutput', false")),
              value_of("{\"Marvex:sqrt:InvalidInput|sqrt: bad|1,1,1|2\", \"Marvex:arrayfun:FunctionError|bad value|2,1,2|2\", "
                       "\"MATLAB:oops||3,1,3|2\", \"a:b|c d|4,1,4|2\", 5}"));
    // A 2-by-3 input failing at its fifth element; two inputs give the handler three arguments.
    const Value r = *call("arrayfun", values_of("@af_fail, [9 9 9; 9 9 9], [0 0 2; 0 0 0], 'ErrorHandler', 'af_handler', "
                                                "'UniformOutput', false"));
    // get is zero-based, so (0, 2) is the first row, third column. In column-major order the
    // elements run (1,1), (2,1), (1,2), (2,2), (1,3), which makes it the fifth. The 9s of the
    // first input never cause a failure, because af_fail reads its last argument.
    EXPECT_EQ(*r.as<CellArray>().get(0, 2), str("Marvex:arrayfun:FunctionError|bad value|5,1,3|3"));
}

TEST(Arrayfun, ClosuresAndUserFunctions) {
    // Id 1 doubles the sum of its arguments and id 2 returns the plain sum, so a result tells
    // which function ran: "twice" of 4 gives 8, "scaled" of 10, 20 and 3 gives 33.
    UserFunctions user({{"twice", 1}, {"scaled", 2}}, [](uint64_t id, std::span<const Value> args, size_t) -> BuiltinResult {
        double sum = 0;
        for (const Value& a : args) sum += *a.to_f64();
        return Value(id == 1 ? 2 * sum : sum);
    });
    // Called with 1, 3, 2, 4: the column-major order.
    EXPECT_EQ(*call("arrayfun", {Value(Closure{"twice", 1, {}}), value_of("[1 2; 3 4]")}), value_of("[2 4; 6 8]"));
    // The result array can't show the order of the calls, so it is taken from the recorded
    // invocations, and read here before later calls add to them.
    std::vector<double> seen;
    for (const auto& inv : user.invocations()) seen.push_back(*inv.args.at(0).to_f64());
    EXPECT_EQ(seen, (std::vector<double>{1, 3, 2, 4}));
    // Captures first, then the element.
    EXPECT_EQ(*call("arrayfun", {Value(Closure{"scaled", std::nullopt, values_of("10, 20")}), Value(3.0)}), value_of("[33]"));
    // The sum 33 would be the same in any order; only the recorded arguments prove that captures
    // come before the element.
    EXPECT_EQ(user.invocations().back().args, values_of("10, 20, 3"));
    // A bare name is lower-cased and then finds the user function "twice", giving 2 * 4.
    EXPECT_EQ(*call("arrayfun", {str("TWICE"), Value(4.0)}), value_of("[8]"));
    // A closure naming a builtin, and one whose function is gone.
    EXPECT_EQ(*call("arrayfun", {Value(Closure{"plus", std::nullopt, values_of("10")}), value_of("[1 2]")}), value_of("[11 12]"));
    // Done last, because the user functions above need an invoker. A closure bound to id 99 then
    // can't run, and this counts as a failed callback, not as an undefined function.
    set_user_function_invoker(nullptr);
    EXPECT_EQ(failure_of(call("arrayfun", {Value(Closure{"gone", 99, {}}), Value(1.0)})),
              (Failure{"arrayfun: arrayfun: callback execution failed: semantic closure 'gone' (99) is unavailable",
                       "Marvex:arrayfun:CallbackFailed"}));
}

TEST(Arrayfun, DeviceKernelsAndReupload) {
    ThreadFakeProvider fake;
    // The numbers 7 and 8 identify the arrays in the provider's call record, where they appear as
    // #7 and #8.
    const Value a = device(fake, 7, "[1 4]");
    const Value b = device(fake, 8, "[2 8]");
    const Value sum = *call("arrayfun", {Value(FunctionHandle{"plus"}), a, b});
    EXPECT_EQ(stored(fake, sum), (std::vector<double>{3, 12}));
    const Value ratio = *call("arrayfun", {str("ldivide"), a, b});
    EXPECT_EQ(stored(fake, ratio), (std::vector<double>{2, 2}));
    // ldivide(a, b) is b divided by a, so the kernel gets its operands swapped: 2/1 and 8/4 give
    // [2 2]. No upload is recorded, as kernel results are already on the device.
    EXPECT_EQ(fake.calls, texts_of("elem_add #7 #8; elem_div #8 #7"));
    // Emptied so that the comparison further down covers the host path alone.
    fake.calls.clear();
    // A declined kernel, an unlisted callback, one host input: the host path, real results uploaded again.
    fake.declined.insert("unary_sqrt");
    // The kernel is tried first and declines; the roots 1 and 2 are then computed on the host and
    // uploaded.
    const Value root = *call("arrayfun", {str("sqrt"), a});
    EXPECT_EQ(stored(fake, root), (std::vector<double>{1, 2}));
    // af_kind returns true for each 1, so the uploaded result must carry the logical mark.
    const Value flags = *call("arrayfun", {str("af_kind"), device(fake, 9, "[1 1]")});
    EXPECT_EQ(marks_of(flags), "logical");
    // Kernels need every input on the device. With one host input the sum is formed on the host,
    // yet uploaded because the other input was a device array.
    EXPECT_TRUE(call("arrayfun", {str("plus"), a, value_of("[1 1]")})->is<GpuTensorHandle>());
    // A complex result stays on the host even though its input came from the device.
    EXPECT_EQ(*call("arrayfun", {str("af_kind"), device(fake, 10, "[4]")}), value_of("[2+3i]"));
    // Turning uniform output off rules out the kernel, although both inputs are on the device, and
    // the resulting cell is not uploaded.
    EXPECT_EQ(*call("arrayfun", {str("plus"), a, b, str("UniformOutput"), Value(false)}), value_of("{3, 12}"));
    // The three uploads belong to the root, the flags and the mixed sum, in that order. The
    // complex and the cell result add none.
    EXPECT_EQ(fake.calls, texts_of("unary_sqrt #7; upload [1, 2]; upload [1, 2]; upload [1, 2]"));
    set_thread_accel_provider(nullptr);
    // With no provider the kernel path is closed and the host path can't download its inputs;
    // gather's error comes through with its own text and identifier.
    EXPECT_EQ(failure_of(call("arrayfun", {str("plus"), a, b})),
              (Failure{"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::gpu
