// cellfun called by name: uniform and cell output, several cells and extra arguments, options,
// the special names, the error handler, and callbacks that are names, handles and closures.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/cells/core/cells_test_support.hpp"

namespace marvex_runtime::testing::cells {
namespace {

// Test builtins: an element count, an emptiness test, a failing callback and the class name
// that 'isclass' asks for.
BuiltinResult count_builtin(BuiltinArgs args) {
    // Counts characters and tensor elements; a value of another kind, a struct or a logical array
    // for instance, counts as 1.
    const Value& v = args.at(0);
    if (auto* c = v.get_if<CharArray>()) return Value(static_cast<double>(c->rows * c->cols));
    if (auto* t = v.get_if<Tensor>()) return Value(static_cast<double>(t->data.size()));
    return Value(1.0);
}
BuiltinResult empty_builtin(BuiltinArgs args) {
    // True for a tensor without elements and false for every other kind, an empty char array
    // included.
    auto* t = args.at(0).get_if<Tensor>();
    return Value(t && t->data.empty());
}
BuiltinResult fail_builtin(BuiltinArgs args) {
    // Anything but the doubles 1 to 4 comes back unchanged, so the tests also use this builtin to
    // feed results of a chosen kind into cellfun.
    if (!args.at(0).is<double>()) return args[0];
    const double x = args[0].as<double>();
    // The four failures cover the ways an error reaches a handler: plain text, text with two
    // colons and outer blanks, a lone "MATLAB:" name, and an error that already has an identifier.
    if (x == 1) return qv::fail(new_runtime_error("oops"));
    if (x == 2) return qv::fail(new_runtime_error("  a:b:c d "));
    if (x == 3) return qv::fail(new_runtime_error("MATLAB:bad"));
    if (x == 4) return qv::fail(error_with_identifier(new_runtime_error("own"), "My:id"));
    return args[0];
}
BuiltinResult class_builtin(BuiltinArgs args) {
    const Value& v = args.at(0);
    if (v.is<CharArray>()) return Value(make_char_row("char"));
    if (v.is<bool>()) return Value(make_char_row("logical"));
    return Value(make_char_row("double"));
}
// These file-scope objects register the builtins during static initialization, before a test runs;
// cellfun looks callbacks up by name, so the names here must match those in the tests.
const BuiltinRegistration kCount({.name = "cellfun_test_count", .implementation = count_builtin});
const BuiltinRegistration kEmpty({.name = "cellfun_test_empty", .implementation = empty_builtin});
const BuiltinRegistration kFail({.name = "cellfun_test_fail", .implementation = fail_builtin});
const BuiltinRegistration kClass({.name = "class", .implementation = class_builtin});

const char* const kInvalid = "Marvex:cellfun:InvalidInput";
// Covers two kinds of refusal: a callback result that does not fit uniform mode and a bad value
// for the UniformOutput option itself.
const char* const kUniform = "Marvex:cellfun:UniformOutput";

// A cell lists its elements row by row, a tensor column by column. 'bb' is element 1 of the 2-by-2
// cell, at row 1, column 2, so its count lands at position 0 + 2 * 1 = 2 of the expected data.
TEST(Cellfun, UniformOutputByPosition) {
    EXPECT_EQ(*call("cellfun", {chars("cellfun_test_count"), row({num(1), tensor({1, 2}, {1, 2}), chars("abc")})}),
              tensor({1, 2, 3}, {1, 3}));
    EXPECT_EQ(*call("cellfun", {chars("cellfun_test_empty"), row({tensor({}, {0, 0}), num(1)})}), logical({1, 0}, {1, 2}));
    // A 2-by-2 cell {'a','bb';'ccc','dddd'}: each count at its element's position.
    EXPECT_EQ(*call("cellfun", {chars("cellfun_test_count"),
                                cell({chars("a"), chars("bb"), chars("ccc"), chars("dddd")}, {2, 2})}),
              tensor({1, 3, 2, 4}, {2, 2}));
    // Logical then real is double; real then complex is complex; integers become double.
    EXPECT_EQ(*call("cellfun", {Value(FunctionHandle{"cellfun_test_fail"}), row({Value(true), num(5)})}), tensor({1, 5}, {1, 2}));
    // The 5 is stored as a real before the complex result arrives, so it has to gain a zero
    // imaginary part.
    EXPECT_EQ(*call("cellfun", {Value(FunctionHandle{"cellfun_test_fail"}), row({num(5), Value::complex(0, 1)})}),
              Value(*marvex_builtins::make_complex_tensor({{5, 0}, {0, 1}}, {1, 2})));
    EXPECT_EQ(*call("cellfun", {Value(FunctionHandle{"cellfun_test_fail"}), row({Value(IntValue::i32(7))})}), tensor({7}, {1, 1}));
    // Logical then complex: the logicals become 1 and 0 with no imaginary part.
    EXPECT_EQ(*call("cellfun", {Value(FunctionHandle{"cellfun_test_fail"}),
                                row({Value(true), Value::complex(0, 1), Value(false)})}),
              Value(*marvex_builtins::make_complex_tensor({{1, 0}, {0, 1}, {0, 0}}, {1, 3})));
    // Empty cells never call the callback.
    EXPECT_EQ(*call("cellfun", {chars("cellfun_test_fail"), cell({}, {0, 0})}), tensor({}, {0, 0}));
    // The result takes its shape from the cell, so 0-by-3 stays 0-by-3 and does not collapse to
    // 0-by-0.
    EXPECT_EQ(*call("cellfun", {chars("cellfun_test_fail"), cell({}, {0, 3})}), tensor({}, {0, 3}));
    EXPECT_EQ(call("cellfun", {chars("cellfun_test_fail"), cell({}, {0, 3}), chars("UniformOutput"), Value(false)})
                  ->as<CellArray>().shape,
              (Shape{0, 3}));
}

TEST(Cellfun, SeveralCellsExtrasAndOptions) {
    EXPECT_EQ(*call("cellfun", {chars("plus"), row({num(1), num(2)}), row({num(10), num(20)})}), tensor({11, 22}, {1, 2}));
    // A value after the cells that is not a cell goes whole to each call: 1 + 10 and 2 + 10.
    EXPECT_EQ(*call("cellfun", {chars("plus"), row({num(1), num(2)}), num(10)}), tensor({11, 12}, {1, 2}));
    // Non-uniform results keep their positions in a cell of the same shape.
    auto cells = call("cellfun", {chars("plus"), cell({num(1), num(2), num(3), num(4)}, {2, 2}), num(0),
                                  chars("uniformOUTPUT"), chars("off")});
    ASSERT_TRUE(cells) << failure_of(cells);
    EXPECT_EQ(cells->as<CellArray>().shape, (Shape{2, 2}));
    // Element 1 in storage order is row 1, column 2, the input 2 with 0 added. The option's name
    // and the word "off" are both accepted whatever their case.
    EXPECT_EQ(element(*cells, 1), num(2));
    // Text results are refused in uniform mode and kept with UniformOutput false.
    const Value text = row({chars("ab")});
    EXPECT_EQ(failure_of(call("cellfun", {chars("cellfun_test_fail"), text})),
              (Failure{"cellfun: callback must return scalar values when 'UniformOutput' is true", kUniform}));
    // A numeric result is refused as well when it has two elements: uniform mode has one slot for
    // each call.
    EXPECT_EQ(failure_of(call("cellfun", {chars("cellfun_test_fail"), row({tensor({1, 2}, {1, 2})})})).identifier, kUniform);
    // The earliest of repeated options wins; NaN counts as true.
    EXPECT_TRUE(call("cellfun", {chars("plus"), row({num(1)}), num(1), chars("UniformOutput"), Value(false),
                                 chars("UniformOutput"), Value(true)})
                    ->is<CellArray>());
    // A tensor result shows that uniform mode was in force; with false, the one result would sit
    // in a cell.
    EXPECT_TRUE(call("cellfun", {chars("plus"), row({num(1)}), num(1), chars("UniformOutput"), num(NAN)})->is<Tensor>());
    // A lone trailing text is an extra argument: 1 + 'UniformOutput' is a row, not a scalar.
    EXPECT_EQ(failure_of(call("cellfun", {chars("plus"), row({num(1)}), chars("UniformOutput")})).message,
              "cellfun: callback must return scalar values when 'UniformOutput' is true");

    expect_failure("", "cellfun", {}, "expected at least 1 args, got 0", nullptr);
    // Both cells hold two elements, but 1-by-2 and 2-by-1 differ in shape, and the shape is what
    // must agree.
    expect_failure("", "cellfun", {chars("plus"), row({num(1), num(2)}), cell({num(1), num(2)}, {2, 1})},
                   "cellfun: cell array input 2 does not match the size of the first input", kInvalid);
    expect_failure("", "cellfun", {chars("plus"), row({num(1)}), num(3), row({num(1)})},
                   "cellfun: cell array inputs must precede extra arguments", kInvalid);
    expect_failure("", "cellfun", {chars("plus"), num(3)}, "cellfun: expected at least one cell array input", kInvalid);
    // Text followed by one more value is read as an option pair, so an unknown name is an error
    // and not two extra arguments. The message shows the name in lower case.
    expect_failure("", "cellfun", {chars("plus"), row({num(1)}), chars("Foo"), num(1)},
                   "cellfun: unknown name-value argument 'foo'", kInvalid);
    // Unrecognised text gets the short message; the other refused values below are printed after
    // "got".
    expect_failure("", "cellfun", {chars("plus"), row({num(1)}), chars("UniformOutput"), chars("maybe")},
                   "cellfun: UniformOutput must be logical true or false", kUniform);
    expect_failure("", "cellfun", {chars("plus"), row({num(1)}), chars("UniformOutput"), tensor({1, 1}, {1, 2})},
                   "cellfun: UniformOutput must be logical true or false, got " + tensor({1, 1}, {1, 2}).fmt_debug(),
                   kUniform);
    // A logical scalar is accepted as the option's value, but a 1-by-1 logical array is not.
    expect_failure("", "cellfun", {chars("plus"), row({num(1)}), chars("UniformOutput"), logical({1}, {1, 1})},
                   "cellfun: UniformOutput must be logical true or false, got " + logical({1}, {1, 1}).fmt_debug(),
                   kUniform);
}

TEST(Cellfun, CallbackNamesAndSpecialCallbacks) {
    const Value one = row({num(1)});
    auto refused_callback = [&](const Value& f, std::string_view message, const char* identifier) {
        // The callback's printed form serves as the label, so a failing expectation tells which
        // callback it was about.
        expect_failure(f.fmt_debug(), "cellfun", {f, one}, message, identifier);
    };
    // A bare name is trimmed and matched without regard to case, whether it comes as a char row or
    // as a string. A leading '@' changes this, as the '@PLUS' case below shows.
    EXPECT_EQ(*call("cellfun", {chars(" PLUS "), one, num(1)}), tensor({2}, {1, 1}));
    EXPECT_EQ(*call("cellfun", {str("Plus"), one, num(1)}), tensor({2}, {1, 1}));
    refused_callback(chars("@"), "cellfun: empty function handle", kInvalid);
    refused_callback(chars("@   "), "cellfun: empty function handle", kInvalid);
    refused_callback(chars("   "), "cellfun: expected function handle or builtin name, got empty string", kInvalid);
    refused_callback(str(""), "cellfun: expected function handle or builtin name, got empty string", kInvalid);
    // A 0-by-0 char array is not a row of text, so it fails the type check and never reaches the
    // empty-name message that blanks get.
    refused_callback(char_matrix(U"", 0, 0), "cellfun: function name must be a character vector or string scalar",
                     kInvalid);
    refused_callback(char_matrix(U"abcdef", 2, 3), "cellfun: function name must be a character vector or string scalar",
                     kInvalid);
    refused_callback(strings({"a", "b"}, {1, 2}), "cellfun: function name must be a character vector or string scalar",
                     kInvalid);
    refused_callback(num(3), "cellfun: expected function handle or builtin name, got Num(3.0)", kInvalid);
    // A dotted name is well formed and passes cellfun's own checks. It fails when it has to be
    // resolved, so the error is the general undefined-function one, without the "cellfun:" prefix.
    refused_callback(chars("pkg.fn"),
                     "Undefined function for callable identity "
                     "ExternalName(QualifiedName([SymbolName(\"pkg\"), SymbolName(\"fn\")]))",
                     "Marvex:UndefinedFunction");
    // '@SIN' keeps its case: a builtin named SIN.
    EXPECT_EQ(failure_of(call("cellfun", {chars("@PLUS"), one, num(1)})).identifier, "Marvex:UndefinedFunction");

    // ' DOUBLE ' is trimmed and compared without case against the class of each element: "double",
    // "char" and "logical" give 1, 0, 0.
    EXPECT_EQ(*call("cellfun", {chars("isclass"), row({num(1), chars("a"), Value(true)}), chars(" DOUBLE ")}),
              logical({1, 0, 0}, {1, 3}));
    EXPECT_EQ(failure_of(call("cellfun", {chars("isclass"), one})),
              (Failure{"cellfun: 'isclass' requires a class name argument", kInvalid}));
    EXPECT_EQ(failure_of(call("cellfun", {chars("isclass"), one, num(5)})),
              (Failure{"cellfun: class name must be a string scalar", kInvalid}));
    // The counts come from the shape, 0 * 0, 1 * 3, 1 * 2 and 2 * 3, and a lone struct counts as
    // one element.
    EXPECT_EQ(*call("cellfun", {chars("prodofsize"),
                                row({tensor({}, {0, 0}), tensor({1, 2, 3}, {1, 3}), chars("ab"), tensor(std::vector<double>(6), {2, 3}),
                                     Value(make_struct_value())})}),
              tensor({0, 3, 2, 6, 1}, {1, 5}));
}

TEST(Cellfun, ErrorHandlerReceivesTheRecord) {
    // The handler returns its record; the failing elements sit in a 2-by-2 cell at row 1, column 2
    // (storage position 1, linear index 3) and row 2, column 1.
    UserFunctions user({{"handler", 7}}, [](uint64_t, std::span<const Value> args, size_t) -> BuiltinResult {
        // Returning the record makes it the element's result, so the test can read it from the
        // output cell. That needs UniformOutput false, since a struct does not fit a uniform
        // array.
        return args[0];
    });
    auto r = call("cellfun", {chars("cellfun_test_fail"), cell({num(0), num(2), num(1), num(5)}, {2, 2}),
                              chars("ErrorHandler"), chars("handler"), chars("UniformOutput"), Value(false)});
    ASSERT_TRUE(r) << failure_of(r);
    const StructValue& at_12 = element(*r, 1).as<StructValue>();
    std::vector<std::string> names;
    for (const auto& [name, _] : at_12.fields) names.push_back(name);
    // The order of the fields is part of the check, not just their presence.
    EXPECT_EQ(names, (std::vector<std::string>{"identifier", "message", "index", "indices"}));
    // The callback failed with "  a:b:c d ": the outer blanks go, and the second colon parts
    // identifier from message.
    EXPECT_EQ(*at_12.fields.find("identifier"), str("a:b"));
    EXPECT_EQ(*at_12.fields.find("message"), str("c d"));
    // The linear index counts down the columns, so row 1, column 2 of two rows is 1 + 2 * 1 = 3,
    // though the element's storage position is 1.
    EXPECT_EQ(*at_12.fields.find("index"), num(3));
    EXPECT_EQ(*at_12.fields.find("indices"), tensor({1, 2}, {1, 2}));
    const StructValue& at_21 = element(*r, 2).as<StructValue>();
    // "oops" has no colon to split at, so it gets the default identifier and stays whole as the
    // message.
    EXPECT_EQ(*at_21.fields.find("identifier"), str("Marvex:cellfun:FunctionError"));
    EXPECT_EQ(*at_21.fields.find("message"), str("oops"));
    EXPECT_EQ(*at_21.fields.find("index"), num(2));
    EXPECT_EQ(element(*r, 3), num(5));
    // Four elements but two handler calls: the handler runs for the failing ones alone, and 0 and
    // 5 pass straight through.
    ASSERT_EQ(user.invocations().size(), 2u);
    // Elements are visited in storage order: row 1, column 2 fails first; the element follows the record.
    EXPECT_EQ(user.invocations()[0].args.at(1), num(2));
    EXPECT_EQ(user.invocations()[1].args.at(1), num(1));

    auto ids = call("cellfun", {chars("cellfun_test_fail"), row({num(3), num(4)}), chars("ErrorHandler"), chars("handler"),
                                chars("UniformOutput"), Value(false)});
    ASSERT_TRUE(ids);
    EXPECT_EQ(*element(*ids, 0).as<StructValue>().fields.find("identifier"), str("MATLAB:bad"));
    EXPECT_EQ(*element(*ids, 0).as<StructValue>().fields.find("message"), str(""));
    // An error with its own identifier is passed on as it is; its message is not searched for
    // colons.
    EXPECT_EQ(*element(*ids, 1).as<StructValue>().fields.find("identifier"), str("My:id"));
    EXPECT_EQ(*element(*ids, 1).as<StructValue>().fields.find("message"), str("own"));
    // Without a handler the callback's error comes back unchanged.
    EXPECT_EQ(failure_of(call("cellfun", {chars("cellfun_test_fail"), row({num(4)})})), (Failure{"own", "My:id"}));
}

TEST(Cellfun, CallbacksRunInStorageOrder) {
    UserFunctions user({{"seen", 1}}, [](uint64_t, std::span<const Value> args, size_t) -> BuiltinResult {
        return args[0];
    });
    // A 2-by-3 cell holding 1..6 in storage (row by row) order; a 2-by-2-by-2 one the same way.
    for (bool uniform : {true, false}) {
        for (const Shape& dims : {Shape{2, 3}, Shape{2, 2, 2}}) {
            const size_t n = dims.size() == 2 ? 6 : 8;
            std::vector<Value> items;
            for (size_t k = 1; k <= n; ++k) items.push_back(num(static_cast<double>(k)));
            // The recorded calls pile up over all four rounds of the loops, so each round compares
            // just those made after this mark.
            const size_t before = user.invocations().size();
            auto r = call("cellfun", {chars("seen"), cell(items, dims), chars("UniformOutput"), Value(uniform)});
            ASSERT_TRUE(r) << failure_of(r);
            std::vector<Value> order;
            for (size_t k = before; k < user.invocations().size(); ++k) order.push_back(user.invocations()[k].args.at(0));
            EXPECT_EQ(order, items);
            // Each result sits at its element's subscripts.
            if (uniform) {
                // Storage runs with the last subscript fastest. In the 2-by-2-by-2 cell the
                // element at zero-based (r, c, p) is 4r + 2c + p + 1, so reading down the columns
                // gives 1, 5, 3, 7 on page one and 2, 6, 4, 8 on page two.
                const std::vector<double> column_major = n == 6 ? std::vector<double>{1, 4, 2, 5, 3, 6}
                                                                : std::vector<double>{1, 5, 3, 7, 2, 6, 4, 8};
                EXPECT_EQ(*r, tensor(column_major, dims));
            } else {
                EXPECT_EQ(r->as<CellArray>().shape, dims);
                // Cell output needs no reordering: input and output share one storage order, so
                // position k matches position k.
                for (size_t k = 0; k < n; ++k) EXPECT_EQ(element(*r, k), items[k]);
            }
        }
    }
}

TEST(Cellfun, UserFunctionsAndClosures) {
    UserFunctions user({{"twice", 1}, {"scaled", 2}}, [](uint64_t id, std::span<const Value> args, size_t) -> BuiltinResult {
        double sum = 0;
        for (const Value& a : args) sum += *a.to_f64();
        // Id 1 is "twice" and doubles the sum of its arguments; the other id returns the plain
        // sum.
        return Value(id == 1 ? 2 * sum : sum);
    });
    EXPECT_EQ(*call("cellfun", {chars("TWICE"), row({num(1), num(2)})}), tensor({2, 4}, {1, 2}));
    // A closure's captures come first, then the elements, then the extra arguments.
    Value closure(marvex_builtins::Closure{"scaled", 2, {num(100), num(200)}});
    // 100 + 200 + 1 + 2 + 3 = 306. A sum cannot show the order of the arguments, so the next line
    // compares the recorded list.
    EXPECT_EQ(*call("cellfun", {closure, row({num(1)}), row({num(2)}), num(3)}), tensor({306}, {1, 1}));
    EXPECT_EQ(user.invocations().back().args, (std::vector<Value>{num(100), num(200), num(1), num(2), num(3)}));
    // A closure without an id is still found through its name: 2 * 4 = 8.
    Value unbound(marvex_builtins::Closure{"twice", std::nullopt, {}});
    EXPECT_EQ(*call("cellfun", {unbound, row({num(4)})}), tensor({8}, {1, 1}));
    Value lost(marvex_builtins::Closure{"gone", 99, {}});
    // With no invoker installed, a closure that carries an id cannot be run, and cellfun reports
    // its name and id. This comes last because the calls above need the invoker.
    set_user_function_invoker(nullptr);
    EXPECT_EQ(failure_of(call("cellfun", {lost, row({num(1)})})),
              (Failure{"cellfun: semantic closure 'gone' (99) is unavailable", kInvalid}));
}

}  // namespace
}  // namespace marvex_runtime::testing::cells
