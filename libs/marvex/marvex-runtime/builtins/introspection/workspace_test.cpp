// The workspace builtins by name, with and without a host workspace: the hooks, who, whos, clear,
// clearvars and the dynamic-workspace builtins.
#include <gtest/gtest.h>

#include <thread>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/common/mat_file_variables.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/introspection/introspection_test_support.hpp"
#include "marvex/marvex-runtime/builtins/introspection/workspace_test_support.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;
using namespace testing::objects;
using namespace testing::introspection;
namespace common = builtins::common;

// The elements of an n-by-1 cell result.
std::vector<Value> column(const Value& v) {
    std::vector<Value> out;
    const auto* cell = v.get_if<CellArray>();
    if (!cell) {
        // Records the failure but still returns an empty vector, so the caller's own comparison
        // runs and reports as well.
        ADD_FAILURE() << "not a cell: " << v.fmt_debug();
        return out;
    }
    // An empty result passes whatever its column count, because the count is then compared with
    // itself. Tests that care about 0-by-1 check the shape directly.
    EXPECT_EQ(cell->cols, cell->data.size() == 0 ? cell->cols : 1u);
    for (const GcPtr& p : cell->data) out.push_back(*p);
    return out;
}
// An element that is not a string is replaced by its debug text, so a wrong type shows up as a
// readable mismatch in the list.
std::vector<std::string> names_of(const Value& v) {
    std::vector<std::string> out;
    for (const Value& e : column(v)) out.push_back(e.is<std::string>() ? e.as<std::string>() : e.fmt_debug());
    return out;
}
using Names = std::vector<std::string>;

// The names that who lists for `args`.
void expect_who(std::initializer_list<Value> args, std::initializer_list<std::string_view> expected) {
    // Collects the arguments as text for the failure message, since many calls in one test differ
    // only in their arguments.
    std::string shown;
    for (const Value& a : args) shown += a.fmt_debug() + " ";
    EXPECT_EQ(names_of(call_ok("who", args)), Names(expected.begin(), expected.end())) << shown;
}

// Compares message, identifier and reporting builtin in one step, so a failure prints all three
// together.
struct FailureWithBuiltin {
    std::string message;
    std::optional<std::string> identifier;
    std::optional<std::string> builtin;
    bool operator==(const FailureWithBuiltin&) const = default;
};
std::ostream& operator<<(std::ostream& os, const FailureWithBuiltin& f) {
    return os << '"' << f.message << "\" [" << f.identifier.value_or("<none>") << "] in "
              << f.builtin.value_or("<none>");
}
FailureWithBuiltin failure_in(const BuiltinResult& r) {
    // An unexpected success becomes a message that contains the value, so the comparison fails
    // with useful output and r.error() is not read on a success.
    if (r) return {"<success: " + r->fmt_debug() + ">", std::nullopt, std::nullopt};
    return {r.error().message, r.error().identifier, r.error().context.builtin};
}

// Expects `name` on `args` to fail with `message`, no identifier, reported under `name`.
void expect_refused(const char* name, std::initializer_list<Value> args, std::string_view message) {
    EXPECT_EQ(failure_in(call(name, args)), (FailureWithBuiltin{std::string(message), std::nullopt, name})) << message;
}

// A MAT-file reader for the tests: paths are logged; "vars.mat" holds three variables, anything else
// fails the way the reader reports errors.
std::vector<std::string> g_read_paths;
common::MatFileResult fake_reader(std::string_view path) {
    // The path is logged before it is judged, so reads that fail are logged too.
    g_read_paths.emplace_back(path);
    if (path == "vars.mat") {
        // The variables are deliberately out of order, so a sorted listing proves that the builtin
        // sorts. One is called "global", to tell the name from the keyword.
        return common::MatFileVariables{{"zeta", num(1)}, {"global", num(2)}, {"alpha", num(3)}};
    }
    // "load: " stands in the message twice, which lets the tests check that both places are
    // renamed to the calling builtin.
    return qv::fail(error_with_identifier(
        new_runtime_error("load: unable to read MAT-file '" + std::string(path) + "' (see load: docs)"),
        "Marvex:load:Unreadable"));
}

// Installs `reader` for its lifetime and then puts back the one it replaced.
class MatReader {
public:
    // Also empties the path log, so each installed reader starts with a fresh one. A null reader
    // stands for a host that has none.
    explicit MatReader(common::MatFileReader reader = fake_reader) {
        g_read_paths.clear();
        previous_ = common::set_mat_file_reader(reader);
    }
    ~MatReader() { common::set_mat_file_reader(previous_); }

private:
    common::MatFileReader previous_;
};

common::WorkspaceVariables sample_variables() {
    // The order is neither sorted nor grouped by case, so the tests can tell workspace order from
    // sorted order. "b" and "B" show case sensitivity, and "global" is a variable named like a
    // keyword.
    return {{"b", num(1)}, {"B", num(2)}, {"a", num(3)},      {"ab", num(4)},
            {"c", num(5)}, {"x", num(6)}, {"global", num(7)}, {"beta", num(8)}};
}

// Adds a long name to the sample, for patterns whose stars could try every split of it.
common::WorkspaceVariables with_long_name(common::WorkspaceVariables vars) {
    vars.emplace_back(std::string(200, 'a'), num(9));
    return vars;
}

// ---------------------------------------------------------------------------------------------
// Hooks

TEST(WorkspaceHooks, WithoutARecordNothingIsFoundAndNothingChanges) {
    // Reads give empty answers without a host, while the two calls that would change something
    // return an error.
    EXPECT_FALSE(common::workspace_snapshot());
    EXPECT_TRUE(common::workspace_global_names().empty());
    EXPECT_FALSE(common::workspace_lookup("x"));
    EXPECT_EQ(common::workspace_clear().error(), "workspace state unavailable");
    EXPECT_EQ(common::workspace_remove("x").error(), "workspace state unavailable");
}

TEST(WorkspaceHooks, OptionalCallbacksAndAbsentListsOfAHost) {
    {
        // The host lacks both callbacks but has variables. The texts differ from "workspace state
        // unavailable", so a missing callback can be told from a missing host.
        FakeWorkspace ws({{"x", num(1)}}, {"x"}, {.can_clear = false, .can_remove = false});
        EXPECT_EQ(common::workspace_clear().error(), "workspace clearing unavailable");
        EXPECT_EQ(common::workspace_remove("x").error(), "workspace removal unavailable");
        EXPECT_EQ(*common::workspace_lookup("x"), num(1));
        EXPECT_EQ(common::workspace_snapshot()->size(), 1u);
        EXPECT_EQ(common::workspace_global_names(), Names{"x"});
    }
    // The variables and the global name are supplied here too, yet with has_workspace off neither
    // may be seen.
    FakeWorkspace none({{"x", num(1)}}, {"x"}, {.has_workspace = false});
    EXPECT_FALSE(common::workspace_snapshot());
    EXPECT_TRUE(common::workspace_global_names().empty());
}

TEST(WorkspaceHooks, ReadersOnSeveralThreadsProceedTogether) {
    FakeWorkspace ws({{"x", num(1)}});
    std::vector<std::thread> threads;
    // The four threads do 500 lookups each, so a single failed lookup makes the total differ from
    // 2000. The counter is atomic because all of them add to it.
    std::atomic<int> found{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) found += common::workspace_lookup("x") ? 1 : 0;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(found.load(), 2000);
}

// ---------------------------------------------------------------------------------------------
// eval, evalin, assignin

TEST(DynamicWorkspace, EveryCallFailsWithTheVmTextUnderItsOwnName) {
    // A workspace is installed, so the failures below cannot come from a missing one.
    FakeWorkspace ws;
    auto needs_vm = [](const char* name, std::initializer_list<Value> args) {
        EXPECT_EQ(failure_in(call(name, args)),
                  (FailureWithBuiltin{"dynamic workspace builtin requires VM workspace context",
                                      "Marvex:DynamicWorkspaceRequiresVm", name}));
    };
    // No argument, a number and a proper text all give the same error, so the refusal does not
    // depend on the arguments.
    needs_vm("eval", {});
    needs_vm("eval", {num(3)});
    needs_vm("eval", {chars("x = 1;")});
    needs_vm("evalin", {str("base"), chars("y")});
    needs_vm("assignin", {str("base"), str("v"), num(1)});
    // The refused assignin must not have created its variable.
    EXPECT_TRUE(FakeWorkspace::names().empty());
}

// ---------------------------------------------------------------------------------------------
// who

TEST(Who, WithoutAWorkspaceListsNothing) {
    auto lists_nothing = [](std::initializer_list<Value> args) {
        Value r = call_ok("who", args);
        // The assertion leaves only this lambda when it fails; the calls after it still run.
        ASSERT_TRUE(r.is<CellArray>());
        EXPECT_EQ(r.as<CellArray>().rows, 0u);
        EXPECT_EQ(r.as<CellArray>().cols, 1u);
    };
    lists_nothing({});
    lists_nothing({str("x")});
    lists_nothing({str("global")});
    lists_nothing({chars("-regexp"), str("a")});
}

TEST(Who, SelectsAndSortsByteWise) {
    // Sorting by bytes puts "B" before "a". The long name comes before "ab" because its second
    // character is "a".
    FakeWorkspace ws(with_long_name(sample_variables()), {"x", "a"});
    const std::string long_name(200, 'a');
    expect_who({}, {"B", "a", long_name, "ab", "b", "beta", "c", "global", "x"});
    // The result follows the sort order, not the order of the arguments.
    expect_who({str("b"), str("B"), str("a")}, {"B", "a", "b"});
    expect_who({str("a*")}, {"a", long_name, "ab"});
    // The pattern needs more letters "a" than the short names have, so only the long one fits.
    expect_who({str("*a*a*a*a*a*a*a*a*a*a*a*a*a*a")}, {long_name});
    expect_who({str("?")}, {"B", "a", "b", "c", "x"});
    expect_who({str("[ab]*")}, {"a", long_name, "ab", "b", "beta"});
    expect_who({str("[!ab]*")}, {"B", "c", "global", "x"});
    expect_who({str("[a-c]")}, {"a", "b", "c"});
    // With no separators in the names, "**" selects the same variables as no argument at all.
    expect_who({str("**")}, {"B", "a", long_name, "ab", "b", "beta", "c", "global", "x"});
    expect_who({str("nosuch")}, {});
    // Nothing ends in "z", so the match must fail. A matcher that tried every split of the long
    // name between the stars would take far too long here.
    expect_who({str("*a*a*a*a*a*a*a*a*a*a*a*a*z")}, {});
    // On "beta" the first star takes "b" and the second takes "t". In the next pattern the star
    // takes "e" and "?" takes the last "a".
    expect_who({str("*e*a")}, {"beta"});
    expect_who({str("b*t?")}, {"beta"});
    // Each row of a char matrix is a selector of its own, and the blank that pads "c " is dropped.
    expect_who({char_matrix({"ab", "c "})}, {"ab", "c"});
    expect_who({string_array({"x", "c"}, {1, 2})}, {"c", "x"});
    expect_who({cell_of({str("x"), chars("b  ")})}, {"b", "x"});
    // The option is accepted in capitals, and a variable is selected if one of the patterns is
    // found in its name. "ab" fits both and is listed once.
    expect_who({str("-REGEXP"), str("^a"), str("b$")}, {"a", long_name, "ab", "b"});
    // One empty pattern is found in every name, while an empty cell, which holds no pattern, is
    // refused in the error test below.
    expect_who({str("-regexp"), chars("")}, {"B", "a", long_name, "ab", "b", "beta", "c", "global", "x"});
    expect_who({str("-regexp"), str("^x$"), str("c")}, {"c", "x"});
    // As the first argument, "global" is a keyword that limits the listing to the global
    // variables.
    expect_who({str("global")}, {"a", "x"});
    // The keyword and the names apply together: "b" is named but not global, so only "x" remains.
    expect_who({str("GLOBAL"), str("x"), str("b")}, {"x"});
    // After another selector the same word is an ordinary name, so the variable called "global" is
    // listed although it is not global.
    expect_who({str("x"), str("global")}, {"global", "x"});
    // After "-regexp" the word is a pattern. Read as the keyword it would leave nothing, since the
    // globals here are "x" and "a".
    expect_who({str("-regexp"), str("^g"), str("global")}, {"global"});
}

TEST(Who, ArgumentErrorsInArgumentOrderThenFileThenPatterns) {
    FakeWorkspace ws(sample_variables());
    expect_refused("who", {str("-file")}, "who: '-file' requires a filename");
    expect_refused("who", {str("-file"), str("a"), str("-file"), str("b")}, "who: '-file' may only be specified once");
    expect_refused("who", {str("-regexp")}, "who: '-regexp' requires at least one pattern");
    // A pattern argument was given but holds no text, which has a different error from giving
    // none.
    expect_refused("who", {str("-regexp"), cell_of({})}, "who: '-regexp' requires non-empty pattern strings");
    expect_refused("who", {str("-Bogus")}, "who: unsupported option '-bogus'");
    expect_refused(
        "who", {num(3)},
        "who: selections must be character vectors, string scalars, string arrays, or cell arrays of those types");
    expect_refused("who", {cell_of({str("a"), num(1)})},
                   "who: selection cells must contain string or character scalars");
    // The bad pattern comes first, yet the option is reported: patterns are compiled after all
    // arguments have been read.
    expect_refused("who", {str("a["), str("-x")}, "who: unsupported option '-x'");
    // The filename's type is likewise not checked until the arguments are read, so the later bad
    // option wins.
    expect_refused("who", {str("-file"), num(5), str("-bogus")}, "who: unsupported option '-bogus'");
    // Between a bad filename and a bad pattern, the filename is reported.
    expect_refused("who", {str("-file"), num(5), str("a[")},
                   "who: filename must be a character vector or string scalar");
    expect_refused("who", {str("a[")},
                   "who: invalid pattern 'a[': Pattern syntax error near position 1: invalid range pattern");
    // The position is that of the offending neighbour, not of the stars: 0 for the "a" before them
    // here, and 2 for the "a" after them in "**a".
    expect_refused("who", {str("a**")},
                   "who: invalid pattern 'a**': Pattern syntax error near position 0: recursive wildcards must "
                   "form a single path component");
    expect_refused("who", {str("**a")},
                   "who: invalid pattern '**a': Pattern syntax error near position 2: recursive wildcards must "
                   "form a single path component");
    expect_refused("who", {str("x***")},
                   "who: invalid pattern 'x***': Pattern syntax error near position 3: wildcards are either "
                   "regular `*` or recursive `**`");
    expect_refused("who", {str("[!")},
                   "who: invalid pattern '[!': Pattern syntax error near position 0: invalid range pattern");
    // Both expressions are invalid and the first one is named. The text after the prefix comes
    // from the regex library, so it is compared with the cause and not spelled out.
    BuiltinResult bad = call("who", {str("-regexp"), str("a("), str("(")});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("who: invalid regular expression 'a(': ")) << bad.error().message;
    ASSERT_TRUE(bad.error().cause());
    EXPECT_TRUE(bad.error().message.ends_with(": " + bad.error().cause()->display()));
    BuiltinResult wildcard = call("who", {str("a[")});
    // The cause keeps the bare syntax error, without the builtin's name or the pattern.
    ASSERT_TRUE(wildcard.error().cause());
    EXPECT_EQ(wildcard.error().cause()->display(), "Pattern syntax error near position 1: invalid range pattern");
}

TEST(Who, ListsAMatFileThroughTheReader) {
    // The workspace has a global called "global", and so does the file as a plain variable. The
    // workspace's globals must not affect a file listing.
    FakeWorkspace ws(sample_variables(), {"x", "global"});
    MatReader reader;
    // "vars" reaches the reader as "vars.mat"; otherwise the fake reader would refuse it.
    EXPECT_EQ(names_of(call_ok("who", {str("-FILE"), str("vars")})), (Names{"alpha", "global", "zeta"}));
    // No pattern stands between the two options, and all variables of the file are listed.
    EXPECT_EQ(names_of(call_ok("who", {str("-regexp"), str("-file"), chars("vars.mat")})),
              (Names{"alpha", "global", "zeta"}));
    // As the first argument "global" is the keyword, and no variable of a file counts as global,
    // so nothing is listed. In the next call it follows the filename and is a name.
    EXPECT_EQ(names_of(call_ok("who", {str("global"), str("-file"), str("vars")})), Names{});
    EXPECT_EQ(names_of(call_ok("who", {str("-file"), str("vars"), str("global")})), Names{"global"});

    // Drops the paths logged by the calls above. The calls in the loop fail, but only the paths
    // they ask for matter.
    g_read_paths.clear();
    for (const char* name : {"data", "data.", "dir.v1/data", ".hidden", "a/b.txt"})
        (void)call("who", {str("-file"), str(name)});
    // ".mat" is added when the last path component has no extension. A dot in a directory name or
    // at the start of the file name does not count as one, but the trailing dot of "data." does.
    EXPECT_EQ(g_read_paths, (Names{"data.mat", "data.", "dir.v1/data.mat", ".hidden.mat", "a/b.txt"}));

    // The reader's "load: " is replaced by the caller's name in both places, while the identifier
    // is passed on unchanged.
    EXPECT_EQ(failure_in(call("whos", {str("-file"), str("gone.mat")})),
              (FailureWithBuiltin{"whos: unable to read MAT-file 'gone.mat' (see whos: docs)", "Marvex:load:Unreadable",
                                  "whos"}));
}

TEST(Who, WithoutTheMatFileReaderTheFileModeReportsIt) {
    // A null reader stands for a runtime without MAT-file support.
    MatReader none(nullptr);
    BuiltinResult r = call("who", {str("-file"), str("data")});
    EXPECT_EQ(failure_in(r),
              (FailureWithBuiltin{"who: MAT-file reader unavailable", "Marvex:load:ReaderUnavailable", "who"}));
    // The message was renamed for who, but the cause still holds the reader's original text.
    ASSERT_TRUE(r.error().cause());
    EXPECT_EQ(r.error().cause()->display(), "load: MAT-file reader unavailable");
}

// ---------------------------------------------------------------------------------------------
// whos

struct Described {
    std::string name;
    Value size;
    double bytes;
    std::string class_name;
    bool global;
    bool complex;
};

Described describe(const Value& record) {
    const auto& s = record.as<StructValue>();
    std::vector<std::string> fields;
    for (const auto& [k, v] : s.fields) fields.push_back(k);
    // Checks names and order together. The three fields that are the same for all records are
    // tested here, so they need no place in Described.
    EXPECT_EQ(fields,
              (Names{"name", "size", "bytes", "class", "global", "sparse", "complex", "nesting", "persistent"}));
    EXPECT_EQ(*s.fields.find("sparse"), Value(false));
    EXPECT_EQ(*s.fields.find("persistent"), Value(false));
    EXPECT_EQ(*s.fields.find("nesting"), str(""));
    return {s.fields.find("name")->as<std::string>(), *s.fields.find("size"),
            s.fields.find("bytes")->as<double>(),     s.fields.find("class")->as<std::string>(),
            s.fields.find("global")->as<bool>(),      s.fields.find("complex")->as<bool>()};
}

Value row(std::vector<double> xs) {
    // Taken before the move, because the order in which function arguments are evaluated is not
    // fixed.
    const uint64_t n = xs.size();
    return Value(*make_tensor(std::move(xs), {1, n}));
}

TEST(Whos, DescribesSizeBytesClassAndFlags) {
    // The struct's size is the sum of its fields: 8 for the number and 24 for the three-element
    // row, 32 in all.
    StructValue s = make_struct_value();
    s.insert("p", num(1));
    s.insert("q", row({1, 2, 3}));
    // Both slots of the cell point to one heap cell, so its 16 bytes count once and not as 32.
    const GcPtr shared = make_heap_cell(row({1, 2}));
    Value same_twice(*make_cell_array({shared, shared}, {1, 2}));
    // One code point above 0xFFFF, so the expected 4 bytes are one surrogate pair.
    Value emoji = str("\xF0\x9F\x98\x80");
    // The shape has a single dimension, which whos must report as 1-by-5.
    Value vector5(*make_tensor({1, 2, 3, 4, 5}, {5}));

    struct Case {
        std::string name;
        Value value;
        Value size;
        double bytes;
        std::string class_name;
        bool complex = false;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, Value value, std::initializer_list<double> size, double bytes,
                   const char* class_name, bool complex = false) {
        cases.push_back({name, std::move(value), row(std::vector<double>(size)), bytes, class_name, complex});
    };
    add("m34", Value(*make_tensor(std::vector<double>(12, 1.0), {3, 4})), {3, 4}, 96, "double");
    add("z", Value::complex(1, 2), {1, 1}, 16, "double", true);
    add("zt", Value(make_zeros_complex_tensor({2, 1})), {2, 1}, 32, "double", true);
    add("l22", Value(make_false_logical_array({2, 2})), {2, 2}, 4, "logical");
    // A string is one element whatever its length, while the char row in the next case has two
    // columns; both take 4 bytes.
    add("s2", str("ab"), {1, 1}, 4, "string");
    add("c2", chars("ab"), {1, 2}, 4, "char");
    add("emoji", emoji, {1, 1}, 4, "string");
    add("i16", Value(IntValue::i16(3)), {1, 1}, 2, "int16");
    add("st", Value(s), {1, 1}, 32, "struct");
    add("shared", same_twice, {1, 2}, 16, "cell");
    // The numbers are equal but live in separate heap cells, so both are counted, unlike in
    // "shared".
    add("distinct", cell_of({num(1), num(1)}), {1, 2}, 16, "cell");
    add("fh", Value(FunctionHandle{"sin"}), {1, 1}, 0, "function_handle");
    add("empty", empty_matrix_value(), {0, 0}, 0, "double");
    add("v5", vector5, {1, 5}, 40, "double");
    add("single", Value(*make_tensor_with_dtype({1, 2}, {1, 2}, NumericDType::F32)), {1, 2}, 16, "single");
    add("ex", Value(MException{"a:b", "msg", {"l1"}}), {1, 1}, 2 * (3 + 3 + 2), "MException");
    add("ref", Value(ClassRef{"Pt"}), {1, 1}, 4, "meta.class");
    // The captures count and the closure's name does not: 8 for the number and 6 for the three
    // characters.
    add("clos", Value(Closure{"@anon", std::nullopt, {num(1), chars("abc")}}), {1, 1}, 14, "function_handle");
    common::WorkspaceVariables vars;
    for (const Case& c : cases) vars.emplace_back(c.name, c.value);
    FakeWorkspace ws(vars, {"z"});
    std::vector<Value> records = column(call_ok("whos", {}));
    ASSERT_EQ(records.size(), cases.size());
    for (const Value& record : records) {
        Described d = describe(record);
        // whos returns the records sorted by name, so each is matched to its case by name and not
        // by position.
        auto it = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.name == d.name; });
        ASSERT_NE(it, cases.end()) << d.name;
        EXPECT_EQ(d.size, it->size) << d.name;
        EXPECT_EQ(d.bytes, it->bytes) << d.name;
        EXPECT_EQ(d.class_name, it->class_name) << d.name;
        EXPECT_EQ(d.complex, it->complex) << d.name;
        EXPECT_EQ(d.global, d.name == "z") << d.name;
    }
}

TEST(Whos, HandleCyclesAndSharedTargetsCountOnce) {
    // A handle object whose property refers back to itself, stored twice in one cell.
    const GcPtr target = make_heap_cell(Value(make_object_instance("IntroBox")));
    Value h(HandleRef{"IntroBox", target, true});
    // This closes the cycle: the object's property holds a handle to the object itself. A walk
    // that did not remember its cells would not end.
    target->as<ObjectInstance>().properties.insert("self", h);
    target->as<ObjectInstance>().properties.insert("data", row({1, 2, 3}));
    FakeWorkspace ws({{"h", h}, {"pair", cell_of({h, h})}});
    std::vector<Value> records = column(call_ok("whos", {}));
    ASSERT_EQ(records.size(), 2u);
    // Only the row of three numbers has a size, 24 bytes. The pair reports the same, because both
    // handles lead to one object.
    EXPECT_EQ(describe(records[0]).bytes, 24);
    EXPECT_EQ(describe(records[1]).bytes, 24);
    target->as<ObjectInstance>().properties.remove("self");  // break the cycle
}

TEST(Whos, DeviceArraysAreMeasuredFromTheirShapeMarkAndPrecision) {
    // No data stands behind these handles. The sizes must come from the shape, the logical mark
    // and the provider.
    GpuTensorHandle numeric{.shape = {2, 3}, .device_id = 0, .buffer_id = 9201};
    GpuTensorHandle logical{.shape = {2, 3}, .device_id = 0, .buffer_id = 9202};
    set_handle_logical(logical, true);
    FakeWorkspace ws({{"g", Value(numeric)}, {"m", Value(logical)}});
    // Measures the same workspace anew on each call, once without the provider and once with it.
    auto bytes = [] {
        std::vector<double> out;
        for (const Value& r : column(call_ok("whos", {}))) out.push_back(describe(r).bytes);
        return out;
    };
    EXPECT_EQ(bytes(), (std::vector<double>{48, 6}));
    Described g = describe(column(call_ok("whos", {str("g")}))[0]);
    EXPECT_EQ(g.size, row({2, 3}));
    EXPECT_EQ(g.class_name, "gpuArray");
    // Changes the element size of the numeric array from 8 to 4 bytes, so 48 becomes 24; the
    // logical one stays at 6.
    ThreadFakeProvider provider;
    provider.native_precision = ProviderPrecision::F32;
    EXPECT_EQ(bytes(), (std::vector<double>{24, 6}));
}

TEST(Whos, SelectsAsWhoDoesAndNamesItselfInErrors) {
    FakeWorkspace ws(sample_variables());
    std::vector<std::string> listed;
    for (const Value& r : column(call_ok("whos", {str("-regexp"), str("^b")}))) listed.push_back(describe(r).name);
    // "B" is missing because regular expressions are case-sensitive too.
    EXPECT_EQ(listed, (Names{"b", "beta"}));
    EXPECT_EQ(failure_in(call("whos", {str("-Nope")})),
              (FailureWithBuiltin{"whos: unsupported option '-nope'", std::nullopt, "whos"}));
    EXPECT_EQ(
        failure_in(call("whos", {str("a[")})),
        (FailureWithBuiltin{"whos: invalid pattern 'a[': Pattern syntax error near position 1: invalid range pattern",
                            std::nullopt, "whos"}));
    // Removes the hooks while the fake workspace still exists, to show that whos then gives a
    // 0-by-1 cell and no error.
    common::set_workspace_hooks(std::nullopt);
    Value empty = call_ok("whos", {});
    EXPECT_EQ(empty.as<CellArray>().rows, 0u);
    EXPECT_EQ(empty.as<CellArray>().cols, 1u);
}

// ---------------------------------------------------------------------------------------------
// clear, clearvars

TEST(Clear, WithoutAWorkspaceReportsItUnderItsName) {
    expect_refused("clear", {}, "workspace state unavailable");
    expect_refused("clear", {str("x")}, "workspace state unavailable");
    expect_refused("clear", {str("all")}, "workspace state unavailable");
    // The argument's type is checked before the workspace is needed, so this error wins over the
    // missing workspace.
    EXPECT_EQ(failure_in(call("clear", {num(1)})),
              (FailureWithBuiltin{"clear: expected variable names as character vectors or string scalars", std::nullopt,
                                  "clear"}));
}

// Runs `name` on `args` over the sample workspace and expects what it asked the host, in order.
void expect_log(const char* name, std::initializer_list<Value> args, std::initializer_list<std::string_view> log) {
    FakeWorkspace ws(sample_variables());
    // An empty matrix is the result on success, so the effect has to be read from the host's log.
    EXPECT_EQ(call_ok(name, args), empty_matrix_value());
    EXPECT_EQ(FakeWorkspace::log(), Names(log.begin(), log.end()));
}

TEST(Clear, AsksTheHostToClearOrRemove) {
    expect_log("clear", {}, {"clear"});
    // "all" is recognised in any case and with blanks around it, and it overrides the other names:
    // no removal of "x" is logged.
    expect_log("clear", {str("x"), chars(" ALL ")}, {"clear"});
    // An empty string array supplies no names, which counts as a call without arguments.
    expect_log("clear", {string_array({}, {0, 0})}, {"clear"});
    expect_log("clear", {string_array({"a", "b", "c"}, {1, 3})}, {"remove a", "remove b", "remove c"});
    // These words have no special meaning to clear and go to the host as plain names.
    expect_log("clear", {str("functions"), str("global"), chars("-regexp")},
               {"remove functions", "remove global", "remove -regexp"});
    // A blank name is trimmed to an empty one and still passed on, and a repeated name is asked
    // for twice.
    expect_log("clear", {chars("  "), str("x"), str("x")}, {"remove ", "remove x", "remove x"});
    expect_log("clear", {Value(*make_char_array({}, 0, 0))}, {"remove "});
}

TEST(Clear, BadArgumentsLeaveTheWorkspaceAndHostFailuresStopTheRemovals) {
    {
        FakeWorkspace ws(sample_variables());
        // The first name is valid, yet the empty log below shows that it was not removed: all
        // arguments are read before the host is asked for anything.
        EXPECT_EQ(failure_in(call("clear", {str("x"), char_matrix({"abc", "def"})})),
                  (FailureWithBuiltin{"clear: character array inputs must be a row vector or scalar text value",
                                      std::nullopt, "clear"}));
        EXPECT_EQ(failure_in(call("clear", {str("x"), num(5)})).message,
                  "clear: expected variable names as character vectors or string scalars");
        EXPECT_TRUE(FakeWorkspace::log().empty());
    }
    {
        // The removals run in order and stop at the failure. "a" stays removed, and "c" is not
        // attempted.
        FakeWorkspace ws(sample_variables(), {}, {.remove_failure_at = "b"});
        EXPECT_EQ(failure_in(call("clear", {str("a"), str("b"), str("c")})),
                  (FailureWithBuiltin{"host: cannot remove b", std::nullopt, "clear"}));
        EXPECT_EQ(FakeWorkspace::log(), Names{"remove a"});
    }
    FakeWorkspace limited(sample_variables(), {}, {.can_clear = false, .can_remove = false});
    EXPECT_EQ(failure_in(call("clear", {})).message, "workspace clearing unavailable");
    EXPECT_EQ(failure_in(call("clear", {str("a")})).message, "workspace removal unavailable");
}

TEST(Clearvars, RemovesTargetsAndAllButTheExclusions) {
    expect_log("clearvars", {}, {"clear"});
    // The exclusions are taken out of the named targets, so "b" is kept although it is named.
    expect_log("clearvars", {str("a"), str("b"), str("-except"), str("b")}, {"remove a"});
    // With all targets excluded the host is asked for nothing; this must not turn into a full
    // clear.
    expect_log("clearvars", {str("a"), str("-except"), str("a")}, {});
    // Without targets everything but the exclusions is removed, in the order of the workspace and
    // not sorted.
    expect_log("clearvars", {str("-EXCEPT"), str("x"), str("b")},
               {"remove B", "remove a", "remove ab", "remove c", "remove global", "remove beta"});
    // Blank names are dropped here, unlike in clear, and a call left with no names removes
    // nothing. Only a call without arguments clears everything.
    expect_log("clearvars", {chars("  "), str("")}, {});
    expect_log("clearvars", {string_array({}, {0, 0})}, {});
    expect_log("clearvars", {str("a"), str("a")}, {"remove a", "remove a"});
}

TEST(Clearvars, OptionAndArgumentErrorsComeBeforeAnyRemoval) {
    // One workspace serves all the refused calls, so the empty log at the end covers them
    // together.
    FakeWorkspace ws(sample_variables());
    expect_refused("clearvars", {str("-except")}, "clearvars: -except requires at least one variable name");
    expect_refused("clearvars", {str("a"), str("-except")}, "clearvars: -except requires at least one variable name");
    expect_refused("clearvars", {str("-except"), str("a"), str("-except"), str("b")},
                   "clearvars: duplicate -except option");
    expect_refused("clearvars", {str("a"), str("-regexp")}, "clearvars: unsupported option '-regexp'");
    expect_refused("clearvars", {str("-except"), str("a"), str("-x")}, "clearvars: unsupported option '-x'");
    expect_refused("clearvars", {char_matrix({"ab", "cd"})},
                   "clearvars: character array inputs must be a row vector or scalar text value");
    // An empty cell is refused as a name here, even after a valid exclusion.
    expect_refused("clearvars", {str("-except"), str("a"), cell_of({})},
                   "clearvars: expected variable names as character vectors or string scalars");
    EXPECT_TRUE(FakeWorkspace::log().empty());
}

TEST(Clearvars, WithoutAWorkspace) {
    EXPECT_EQ(failure_in(call("clearvars", {})).message, "workspace state unavailable");
    // Listing all but the exclusions needs the workspace's names first, so clearvars reports the
    // problem itself, with its own prefix. The calls before and after this one pass on the hook's
    // text.
    EXPECT_EQ(failure_in(call("clearvars", {str("-except"), str("x")})),
              (FailureWithBuiltin{"clearvars: workspace state unavailable", std::nullopt, "clearvars"}));
    EXPECT_EQ(failure_in(call("clearvars", {str("a")})),
              (FailureWithBuiltin{"workspace state unavailable", std::nullopt, "clearvars"}));
    // Nothing is left to remove, so the missing workspace is not noticed and the call succeeds.
    EXPECT_EQ(call_ok("clearvars", {str("a"), str("-except"), str("a")}), empty_matrix_value());
    EXPECT_EQ(call_ok("clearvars", {chars(" ")}), empty_matrix_value());
}

}  // namespace
}  // namespace marvex_runtime
