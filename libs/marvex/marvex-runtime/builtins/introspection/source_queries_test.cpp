// The builtins that read the running code's context: inputname, mfilename and localfunctions (with
// call sites, source records and a local-function registry set as a host would), and which on
// temporary folders of the search path.
#include <gtest/gtest.h>

#include <filesystem>

#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-filesystem/test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/local_functions.hpp"
#include "marvex/marvex-runtime/builtins/introspection/introspection_test_support.hpp"
#include "marvex/marvex-runtime/builtins/introspection/workspace_test_support.hpp"
#include "marvex/marvex-runtime/callsite.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/source_context.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;
using namespace testing::objects;
using namespace testing::introspection;
namespace common = builtins::common;


// The source record and call site of one test, removed afterwards.
class RunningSource {
public:
    // Makes a source with the given name and text the current one. Without an id it is current but
    // not registered, so nothing can find it by number.
    explicit RunningSource(std::optional<uint64_t> id, std::string name, std::string text = "") {
        SourceRecord r{id, std::make_shared<const std::string>(std::move(name)),
                       std::make_shared<const std::string>(std::move(text))};
        // Registration comes first because the next statement moves the record away.
        if (id) register_source(r);
        set_current_source(std::move(r));
    }
    // Clears the current source instead of bringing back an earlier one, so these scopes must not
    // be nested. A registered source stays registered under its id.
    ~RunningSource() { set_current_source(std::nullopt); }
};

// Ties one pushed call site to a C++ scope. Nested scopes end in reverse order, so each pop
// removes its own push.
class CallSiteScope {
public:
    explicit CallSiteScope(CallSite site) { push_call_site(std::move(site)); }
    ~CallSiteScope() { pop_call_site(); }
};

// The spans of the call's arguments: each argument text found in order in the call text.
CallSite call_site(uint64_t source, const std::string& text, const std::vector<std::string>& args) {
    // Spans are half-open byte ranges. In "f(x, y + 1, ...", "x" gives 2 to 3 and "y + 1" gives 5
    // to 10.
    CallSite site{.source_id = source, .arg_spans = {}};
    size_t from = 0;
    for (const std::string& a : args) {
        // The search starts behind the previous argument, so a text that occurs twice is matched
        // at its next place. Every argument text must therefore occur in the call, in the listed
        // order.
        const size_t at = text.find(a, from);
        site.arg_spans.emplace_back(at, at + a.size());
        from = at + a.size();
    }
    return site;
}

// ---------------------------------------------------------------------------------------------
// inputname

TEST(Inputname, NamesPlainVariableArgumentsOfTheCallSite) {
    for (const Value& k : {num(1), num(2)}) EXPECT_EQ(call_ok("inputname", {k}), str(""));  // no call site

    const std::string text = "f(x, y + 1, s.a, 3, ( zz ), b\xC3\xA9, " + std::string(90, 'q') + ")";
    RunningSource source(41, "caller.m", text);
    // The site refers to its source by the number 41, the id registered on the line above. The
    // fifth text keeps its blanks, as a span would that covers all between the parentheses.
    CallSiteScope site(call_site(41, text, {"x", "y + 1", "s.a", "3", " zz ", "b\xC3\xA9", std::string(90, 'q')}));
    auto check = [&](const Value& k, std::string_view name) {
        EXPECT_EQ(call_ok("inputname", {k}), str(name)) << k.fmt_debug();
    };
    check(num(1), "x");
    // Arguments 2 to 4 are a sum, a field access and a literal. None is a bare variable, so the
    // result is empty text and not an error.
    check(num(2), "");
    check(num(3), "");
    check(num(4), "");
    // The blanks inside the span are dropped before the text is judged as a name.
    check(num(5), "zz");
    // A name with a letter outside ASCII gives empty text, and so does the next one, a run of 90
    // plain letters.
    check(num(6), "");
    check(num(7), "");
    // The call has seven arguments, so index 8 lies past the last span. That too gives empty text.
    check(num(8), "");
    // The index need not be a double: an int8 scalar and a 1-by-1 tensor select the first argument
    // as well.
    check(Value(IntValue::i8(1)), "x");
    check(Value(*make_tensor({1}, {1, 1})), "x");
}

TEST(Inputname, ArgumentErrors) {
    EXPECT_EQ(failure_of(call("inputname", {})), (Failure{"inputname: not enough input arguments", "Marvex:NotEnoughInputs"}));
    EXPECT_EQ(failure_of(call("inputname", {num(1), num(2)})),
              (Failure{"inputname: too many input arguments", "Marvex:TooManyInputs"}));
    const Failure invalid{"inputname: argument index must be a positive integer scalar", "Marvex:InputnameArgumentInvalid"};
    // Covers zero, negative, fractional and non-finite numbers, a non-scalar and a character. 1e20
    // is a positive whole number but exceeds the 64-bit integer range.
    for (const Value& k : {num(0), num(-1), num(1.5), num(kInf), num(kNaN), Value(*make_tensor({1, 2}, {1, 2})),
                           chars("1"), num(1e20)}) {
        EXPECT_EQ(failure_of(call("inputname", {k})), invalid) << k.fmt_debug();
    }
}

// ---------------------------------------------------------------------------------------------
// mfilename

TEST(Mfilename, NameFullPathAndClassOfTheRunningCode) {
    EXPECT_EQ(call_ok("mfilename", {}), str(""));
    EXPECT_EQ(call_ok("mfilename", {chars("fullpath")}), str(""));
    EXPECT_EQ(call_ok("mfilename", {chars("class")}), str(""));
    {
        ClassContextScope scope(std::string("Point"));
        // The class name comes from the class context alone, as no source is running here. The
        // option is matched without regard to case or outer blanks.
        EXPECT_EQ(call_ok("mfilename", {str(" CLASS ")}), str("Point"));
    }
    {
        RunningSource source(std::nullopt, "/work/lessons/solve.m");
        EXPECT_EQ(call_ok("mfilename", {}), str("solve"));
        EXPECT_EQ(call_ok("mfilename", {chars("fullpath")}), str("/work/lessons/solve"));
        EXPECT_EQ(call_ok("mfilename", {chars(" FullPath ")}), str("/work/lessons/solve"));
        // An argument that is no known option is not an error: an unknown word, a number and a
        // two-row character matrix all give the plain name.
        for (const Value& other : {chars("path"), num(42), char_matrix({"ab", "cd"})}) {
            EXPECT_EQ(call_ok("mfilename", {other}), str("solve")) << other.fmt_debug();
        }
    }
    // Each check runs under its own source, which ends with the lambda call.
    auto check = [&](const std::string& path, std::string_view expected) {
        RunningSource source(std::nullopt, path);
        EXPECT_EQ(call_ok("mfilename", {str("fullpath")}), str(expected)) << path;
    };
    // Only a dot inside the last path component can start an extension, so the one in the folder
    // v1.2 stays. A leading dot, as in the next path, does not start one either.
    check("/work/v1.2/run", "/work/v1.2/run");
    check("/work/.hidden", "/work/.hidden");
    // The Windows verbatim prefix is removed. Its UNC form becomes the usual two backslashes, and
    // a path that is nothing but the prefix becomes empty.
    check("\\\\?\\C:\\work\\solve.m", "C:\\work\\solve");
    check("\\\\?\\UNC\\srv\\share\\x.m", "\\\\srv\\share\\x");
    check("\\\\?\\", "");
    // A byte that is not valid UTF-8 comes out as the replacement character U+FFFD, three bytes
    // long.
    check("/work/bad\xFF.m", "/work/bad\xEF\xBF\xBD");
    EXPECT_EQ(failure_of(call("mfilename", {num(1), num(2)})),
              (Failure{"mfilename: too many input arguments", "Marvex:TooManyInputs"}));
}

// ---------------------------------------------------------------------------------------------
// localfunctions

TEST(Localfunctions, HandlesToTheNamedFunctionsOfTheRunningSource) {
    // Collects the handle names in cell order. The row check also holds for an empty result, which
    // must still have one row.
    auto names = [](const Value& cell) {
        std::vector<std::string> out;
        EXPECT_EQ(cell.as<CellArray>().rows, 1u);
        for (const GcPtr& p : cell.as<CellArray>().data) out.push_back(p->as<BoundFunctionHandle>().name);
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(call_ok("localfunctions", {})), Names{});

    // Each entry holds a name, a source id and a function number. The list mixes plain names with
    // generated-looking, dotted and blank ones, and one entry belongs to source 6.
    common::set_local_function_registry(std::make_shared<const common::LocalFunctionRegistry>(common::LocalFunctionRegistry{
        {"main", 5, 10}, {"helper", 5, 11}, {"anonymous#1", 5, 12}, {"@anon_2", 5, 13}, {"Shape.area", 5, 14},
        {"  ", 5, 15}, {"other", 6, 16}, {"anon", 5, 17}, {"@ano", 5, 18}}));
    {
        // A source without an id matches no entry, even though the registry is filled.
        RunningSource no_id(std::nullopt, "script.m");
        EXPECT_EQ(names(call_ok("localfunctions", {})), Names{});
    }
    RunningSource source(5, "lesson.m");
    Value handles = call_ok("localfunctions", {});
    // Registry order is kept. "anon" and "@ano" stay because they only resemble the anonymous
    // names that are left out, "anonymous#1" and "@anon_2".
    EXPECT_EQ(names(handles), (Names{"main", "helper", "anon", "@ano"}));
    EXPECT_EQ(*handles.as<CellArray>().data[1], Value(BoundFunctionHandle{"helper", 11}));

    // feval calls them by function number.
    UserFunctions users({});
    // The result 11 is the function number registered for helper, and the recorded invocation
    // shows that the argument 2 was passed on.
    EXPECT_EQ(call_ok("feval", {*handles.as<CellArray>().data[1], num(2)}), num(11));
    EXPECT_EQ(users.invocations().at(0).args, std::vector<Value>{num(2)});

    EXPECT_EQ(failure_of(call("localfunctions", {num(1)})),
              (Failure{"localfunctions: too many input arguments", "Marvex:TooManyInputs"}));
    // No scope object guards the registry, so it is cleared by hand to keep these entries out of
    // later tests.
    common::set_local_function_registry(nullptr);
}

// ---------------------------------------------------------------------------------------------
// which

namespace fs = std::filesystem;
using marvex_filesystem::test_support::put;
using marvex_filesystem::test_support::TempDir;
namespace ps = builtins::common::path_search;

// Brings both result shapes of which to a list: a character array is a single row, a cell gives
// one row for each element.
std::vector<std::string> rows_of(const Value& v) {
    std::vector<std::string> out;
    if (auto* c = v.get_if<CharArray>()) return {c->row_text(0)};
    for (const GcPtr& p : v.as<CellArray>().data) out.push_back(p->as<CharArray>().row_text(0));
    return out;
}
using Rows = std::vector<std::string>;

// Submits the same name twice during static initialization, so that a test can see how duplicates
// are listed.
const StaticRegistration kDuplicates([] {
    for (int i = 0; i < 2; ++i) {
        submit_builtin_function({.name = "iq_twice", .summary = "Test builtin.", .category = "general",
                                 .implementation = [](BuiltinArgs) -> BuiltinResult { return Value(1.0); }});
    }
});

// Points the search path at a fresh temporary folder for each test. GoogleTest calls TearDown
// before the fixture is destroyed, so the old path is back before dir_ goes away.
class Which : public ::testing::Test {
protected:
    void SetUp() override {
        // The old path must be read before it is replaced, or TearDown could not restore it.
        saved_ = ps::search_path_snapshot();
        ps::set_search_path(dir_.path().string());
        // Expected paths are built from the canonical folder, with symbolic links resolved,
        // because a temporary folder may be reached through a link.
        root_ = fs::canonical(dir_.path()).string();
    }
    void TearDown() override { ps::set_search_path(saved_); }
    std::string at(const std::string& rel) const { return root_ + "/" + rel; }

    TempDir dir_;
    std::string root_;
    std::string saved_;
};

TEST_F(Which, FindsVariablesBuiltinsAndNothing) {
    EXPECT_EQ(rows_of(call_ok("which", {chars("plus")})), Rows{"built-in (Marvex builtin: plus)"});
    // Names of builtins match in any case, and the answer shows the registered spelling.
    EXPECT_EQ(rows_of(call_ok("which", {str("PLUS")})), Rows{"built-in (Marvex builtin: plus)"});
    EXPECT_EQ(rows_of(call_ok("which", {chars("iq_nosuchthing")})), Rows{"'iq_nosuchthing' not found."});
    // Even with -all, a miss is a plain character array and not a cell.
    EXPECT_TRUE(call_ok("which", {chars("iq_nosuchthing"), chars("-all")}).is<CharArray>());
    // With -var only variables count, so the builtin of that name is not reported.
    EXPECT_EQ(rows_of(call_ok("which", {chars("plus"), chars("-var")})), Rows{"'plus' not found."});

    // From here a variable hides the builtin plus: it is the single answer, and the first row
    // under -all.
    FakeWorkspace ws({{"plus", num(1)}});
    EXPECT_EQ(rows_of(call_ok("which", {chars("plus")})), Rows{"'plus' is a variable."});
    EXPECT_EQ(rows_of(call_ok("which", {chars("-all"), chars("plus")})),
              (Rows{"'plus' is a variable.", "built-in (Marvex builtin: plus)"}));
    EXPECT_EQ(rows_of(call_ok("which", {chars("plus"), chars("-builtin")})), Rows{"built-in (Marvex builtin: plus)"});
    // Both submissions appear only when -builtin and -all are combined. With -all alone, as below,
    // the name is listed once.
    EXPECT_EQ(rows_of(call_ok("which", {chars("iq_twice"), chars("-builtin"), chars("-all")})),
              (Rows{"built-in (Marvex builtin: iq_twice)", "built-in (Marvex builtin: iq_twice)"}));
    EXPECT_EQ(rows_of(call_ok("which", {chars("iq_twice"), chars("-all")})), Rows{"built-in (Marvex builtin: iq_twice)"});
}

TEST_F(Which, SearchesClassFoldersClassdefFilesFilesAndFolders) {
    put(dir_ / "iqw.m", "x = 1;\n");
    fs::create_directories(dir_ / "iqw");
    // The odd spelling of the keyword shows that it is recognized in any case.
    put(dir_ / "iqc.m", "ClassDef iqc\nend\n");
    fs::create_directories(dir_ / "iqc");
    fs::create_directories(dir_ / "@iqk");
    put(dir_ / "iqdata.csv", "1,2\n");
    fs::create_directories(dir_ / "iqonlydir");

    EXPECT_EQ(rows_of(call_ok("which", {chars("iqw")})), Rows{at("iqw.m")});
    // The file comes before the folder of the same name, which is why the plain query above
    // returns the file.
    EXPECT_EQ(rows_of(call_ok("which", {chars("iqw"), chars("-all")})), (Rows{at("iqw.m"), at("iqw")}));
    EXPECT_EQ(rows_of(call_ok("which", {chars("iqc")})), Rows{"classdef file: " + at("iqc.m")});
    // The classdef file is listed twice, once as a class and once as an ordinary file, with the
    // folder last. The option is accepted with a trailing blank and in capitals.
    EXPECT_EQ(rows_of(call_ok("which", {chars("-ALL "), chars("iqc")})),
              (Rows{"classdef file: " + at("iqc.m"), at("iqc.m"), at("iqc")}));
    EXPECT_EQ(rows_of(call_ok("which", {chars("iqk")})), Rows{"class folder: " + at("@iqk")});
    // The name is given without its extension and still finds the .csv file.
    EXPECT_EQ(rows_of(call_ok("which", {chars("iqdata")})), Rows{at("iqdata.csv")});
    // The -file option covers folders as well as files.
    EXPECT_EQ(rows_of(call_ok("which", {chars("iqonlydir"), chars("-file")})), Rows{at("iqonlydir")});
    EXPECT_EQ(rows_of(call_ok("which", {chars("iqw"), chars("-builtin")})), Rows{"'iqw' not found."});
    EXPECT_EQ(rows_of(call_ok("which", {chars(at("iqw.m"))})), Rows{at("iqw.m")});
}

TEST_F(Which, ArgumentErrors) {
    // These errors carry a message but no identifier, and their context must name the builtin.
    auto check = [&](std::initializer_list<Value> args, const std::string& message) {
        BuiltinResult r = call("which", args);
        EXPECT_EQ(failure_of(r), (Failure{message, std::nullopt}));
        if (!r) {
            EXPECT_EQ(r.error().context.builtin, "which");
        }
    };
    check({}, "which: not enough input arguments");
    // Options do not count as the name, so an option alone leaves the name missing.
    check({chars("-all")}, "which: not enough input arguments");
    check({chars("plus"), chars("minus")}, "which: too many input arguments");
    // A leading blank keeps the text from being read as an option, so it counts as a second name.
    check({chars("plus"), chars(" -all")}, "which: too many input arguments");
    check({num(5)}, "which: name must be a character vector or string scalar");
    check({Value(*make_char_array({}, 0, 0))}, "which: name must be a character vector or string scalar");
    check({chars("plus"), num(5)}, "which: option must be a character vector or string scalar");
    // The message shows the option in lower case, "-X" as '-x'.
    check({chars("plus"), chars("-X")}, "which: unrecognized option '-x'");
    check({chars("plus"), chars("-var"), chars("-file")},
          "which: conflicting option '-file'; cannot combine with -var");
    // The long spellings are reported in their short forms: "-built-in" as -builtin and
    // "-variable" as -var. The option named first in the message is the later one.
    check({chars("-built-in"), chars("plus"), chars("-variable")},
          "which: conflicting option '-var'; cannot combine with -builtin");
    // Repeating the same filter is no conflict.
    EXPECT_TRUE(call("which", {chars("plus"), chars("-var"), chars("-var")}));
}

}  // namespace
}  // namespace marvex_runtime
