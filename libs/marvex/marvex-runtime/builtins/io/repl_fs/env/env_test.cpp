// getenv, setenv, tempdir, tempname, the first search path and savepath's default target: they
// read and write the process environment, so they run in a binary of their own.
#include <unistd.h>

#include <atomic>
#include <thread>

#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/common/calendar.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs_test_helpers.hpp"

namespace marvex_runtime::testing::repl_fs {
namespace {

namespace ps = marvex_runtime::builtins::common::path_search;

Value string_array(std::vector<std::string> texts, Shape shape) {
    return Value(*marvex_builtins::make_string_array(std::move(texts), std::move(shape)));
}
// The characters are given row by row, so `data` must hold rows * cols of them: two names of 12
// characters each make a 2-by-12 matrix.
Value char_matrix(std::u32string data, uint64_t rows, uint64_t cols) {
    return Value(*marvex_builtins::make_char_array({data.begin(), data.end()}, rows, cols));
}

TEST(EnvTest, GetenvMirrorsTheKindOfItsArgument) {
    // A null value asks for the variable to be absent, which the tests below keep apart from a
    // variable that is set to empty text.
    EnvVar two("QV_ENV_TWO", "ab"), empty("QV_ENV_EMPTY", ""), unset("QV_ENV_UNSET", nullptr);
    EXPECT_EQ(*call("getenv", {str("QV_ENV_TWO")}), str("ab"));
    EXPECT_EQ(*call("getenv", {str("QV_ENV_UNSET")}), str(""));
    EXPECT_EQ(*call("getenv", {chars("QV_ENV_TWO  ")}), chars("ab"));  // char rows lose trailing blanks
    EXPECT_EQ(*call("getenv", {str("QV_ENV_TWO ")}), str(""));         // strings do not
    EXPECT_EQ(*call("getenv", {chars("QV_ENV_UNSET")}), chars(""));
    // Neither text can name a variable, and getenv answers with an empty value instead of an
    // error.
    for (const char* bad : {"", "A=B"}) EXPECT_EQ(*call("getenv", {str(bad)}), str(""));

    // Char matrices: one value a row, padded with blanks to the longest.
    EXPECT_EQ(*call("getenv", {char_matrix(U"QV_ENV_TWO  QV_ENV_UNSET", 2, 12)}), char_matrix(U"ab  ", 2, 2));
    // Three empty names give three empty values, hence 3-by-0 again. With no rows there is nothing
    // to look up, and the 0-by-5 shape comes back as it went in.
    EXPECT_EQ(*call("getenv", {char_matrix(U"", 3, 0)}), char_matrix(U"", 3, 0));
    EXPECT_EQ(*call("getenv", {char_matrix(U"", 0, 5)}), char_matrix(U"", 0, 5));
    // Unset, unknown and empty variables all read as "", and the 2-by-3 shape is kept.
    EXPECT_EQ(*call("getenv", {string_array({"QV_ENV_TWO", "x", "QV_ENV_EMPTY", "y", "z", "QV_ENV_TWO"}, {2, 3})}),
              string_array({"ab", "", "", "", "", "ab"}, {2, 3}));
    EXPECT_EQ(*call("getenv", {string_array({}, {0, 2})}), string_array({}, {0, 2}));

    // Each element of a cell mirrors its own kind, so the same variable comes back once as
    // characters and once as a string.
    auto cell = call("getenv", {Value(*marvex_builtins::make_cell_array_handles({chars("QV_ENV_TWO"), str("QV_ENV_TWO")},
                                                                                {1, 2}))});
    ASSERT_TRUE(cell);
    const CellArray& c = cell->as<CellArray>();
    ASSERT_EQ(c.cols, 2u);
    EXPECT_EQ(*c.get(0, 0), chars("ab"));
    EXPECT_EQ(*c.get(0, 1), str("ab"));
    EXPECT_EQ(call("getenv", {Value(*marvex_builtins::make_cell_array_handles({}, {0, 3}))})->as<CellArray>().cols,
              3u);

    // The whole environment, in block order.
    auto all = call("getenv", {});
    ASSERT_TRUE(all);
    const auto& fields = all->as<StructValue>().fields;
    // This must be an ASSERT, as the next line dereferences the pointer.
    ASSERT_NE(fields.find("QV_ENV_TWO"), nullptr);
    EXPECT_EQ(*fields.find("QV_ENV_TWO"), chars("ab"));
    // Here an empty variable and an unset one can be told apart: the first has a field with no
    // columns, the second has no field at all.
    EXPECT_EQ(fields.find("QV_ENV_EMPTY")->as<CharArray>().cols, 0u);
    EXPECT_EQ(fields.find("QV_ENV_UNSET"), nullptr);

    // These failures carry a message but no identifier, which the empty optional checks.
    auto fail = [](std::string m) { return Failure{"getenv: " + std::move(m), std::nullopt}; };
    const Failure name_type =
        fail("NAME must be a character vector, string scalar, string array, or cell array of character vectors");
    for (Value v : {Value(5.0), Value(true), Value(make_struct_value())})
        EXPECT_EQ(failure_of(call("getenv", {v})), name_type);
    EXPECT_EQ(failure_of(call("getenv", {Value(*marvex_builtins::make_cell_array_handles({Value(1.0)}, {1, 1}))})),
              fail("cell array elements must be character vectors or string scalars"));
    EXPECT_EQ(failure_of(call("getenv", {str("a"), str("b")})), fail("too many input arguments"));
}

TEST(EnvTest, SetenvUpdatesAndReportsThroughStatus) {
    EnvVar guard("QV_ENV_SET", nullptr);
    // Asks for two outputs and unpacks them as status and message. It dereferences the result
    // unchecked, so it suits only calls that report trouble through the status, not those that
    // raise an error.
    auto status = [](std::initializer_list<Value> args) {
        auto r = call("setenv", args, 2);
        const auto& v = r->as<OutputList>().values;
        return std::pair<double, std::string>(v[0].as<double>(), v[1].as<CharArray>().row_text(0));
    };
    using Outcome2 = std::pair<double, std::string>;
    // The trailing blanks of a character name are dropped, so the variable written is QV_ENV_SET,
    // as the next check confirms.
    EXPECT_EQ(status({chars("QV_ENV_SET  "), chars("v1")}), (Outcome2{0, ""}));
    EXPECT_EQ(env_value("QV_ENV_SET"), "v1");
    EXPECT_EQ(*call("getenv", {str("QV_ENV_SET")}), str("v1"));
    // A 1-by-1 string array counts as a scalar name, and the blanks of a string value are kept,
    // unlike those of a character value.
    EXPECT_EQ(status({string_array({"QV_ENV_SET"}, {1, 1}), str("  ")}), (Outcome2{0, ""}));
    EXPECT_EQ(env_value("QV_ENV_SET"), "  ");
    // A blank char value is empty after trimming, and removes the variable, as 1-by-0 and "" do.
    for (Value empty : {chars("   "), chars(""), str("")}) {
        (void)call("setenv", {str("QV_ENV_SET"), str("x")});
        // The variable was set to "x" just before, so finding it absent afterwards proves a
        // removal and not merely a write that did nothing.
        EXPECT_EQ(status({str("QV_ENV_SET"), empty}), (Outcome2{0, ""}));
        EXPECT_EQ(env_value("QV_ENV_SET"), std::nullopt);
    }
    struct Refusal {
        std::string name, value, message;
    };
    // Refused names and values give status 1 with a message, not a raised error. Texts with a null
    // character need an explicit length, because construction from a plain literal would stop at
    // it. "A=\0B" breaks two rules at once and pins that the '=' rule is reported first.
    const std::vector<Refusal> refusals = {
        {"", "x", "Environment variable name must not be empty."},
        {std::string("A=\0B", 4), "x", "Environment variable names must not contain '='."},
        {"=A", "x", "Environment variable names must not contain '='."},
        {std::string("A\0B", 3), "x", "Environment variable names must not contain null characters."},
        {"QV_ENV_SET", std::string("a\0b", 3), "Environment variable values must not contain null characters."},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(status({str(r.name), str(r.value)}), (Outcome2{1, r.message}));
    // The loop before the refusals left the variable removed, so this shows that the refused value
    // was not written even up to its null character.
    EXPECT_EQ(env_value("QV_ENV_SET"), std::nullopt);

    // Output packing: the status alone, an empty list, or padded with zeros.
    EXPECT_EQ(*call("setenv", {str("QV_ENV_SET"), str("v")}), Value(0.0));
    EXPECT_TRUE(call("setenv", {str("QV_ENV_SET"), str("v")}, 0)->as<OutputList>().values.empty());
    // The empty name makes the status 1, the message takes the second place and the third is
    // filled with 0.
    const auto three = call("setenv", {str(""), str("v")}, 3)->as<OutputList>().values;
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], Value(1.0));
    EXPECT_EQ(three[2], Value(0.0));

    auto fail = [](std::string m) { return Failure{"setenv: " + std::move(m), std::nullopt}; };
    EXPECT_EQ(failure_of(call("setenv", {str("A")})), fail("not enough input arguments"));
    EXPECT_EQ(failure_of(call("setenv", {str("A"), str("B"), str("C")})), fail("too many input arguments"));
    EXPECT_EQ(failure_of(call("setenv", {string_array({"A", "B"}, {1, 2}), str("x")})),
              fail("NAME must be a string scalar or character vector"));
    EXPECT_EQ(failure_of(call("setenv", {str("A"), Value(1.0)})), fail("VALUE must be a string scalar or character vector"));
    // A default-built CharArray is refused, although the 1-by-0 text above is accepted as a value
    // that removes the variable.
    EXPECT_EQ(failure_of(call("setenv", {str("A"), Value(CharArray{})})),
              fail("VALUE must be a string scalar or character vector"));
    // setenv leaves the search path alone, even for MARVEX_PATH.
    SearchPathScope scope("kept");
    EnvVar mirror("MARVEX_PATH", "kept");
    EXPECT_EQ(status({str("MARVEX_PATH"), str("other")}), (Outcome2{0, ""}));
    EXPECT_EQ(search_path(), "kept");
}

TEST(EnvTest, TempdirAndTempname) {
    TempDir tmp;
    const std::string base = text(tmp.path());
    {
        EnvVar dir("TMPDIR", base.c_str());
        EXPECT_EQ(row_of(call("tempdir", {})), base + "/");
        const std::string first = row_of(call("tempname", {}));
        const std::string second = row_of(call("tempname", {}));
        // One slash and a 50-character name follow the folder. The checks below locate its parts:
        // "tp" at the start, eight hexadecimal digits of the process id from position 26, and the
        // 16-digit counter from position 34, which ends the name at 50.
        ASSERT_EQ(first.size(), base.size() + 1 + 50);
        EXPECT_EQ(first.substr(0, base.size() + 3), base + "/tp");
        EXPECT_NE(first, second);
        // The counter field (last 16 digits) grows by one per candidate.
        EXPECT_EQ(std::stoull(second.substr(second.size() - 16), nullptr, 16),
                  std::stoull(first.substr(first.size() - 16), nullptr, 16) + 1);
        // The offset is the folder's length plus one for the slash plus 26 within the name.
        EXPECT_EQ(std::stoul(first.substr(base.size() + 27, 8), nullptr, 16), static_cast<unsigned long>(::getpid()));
    }
    {
        // A folder that already ends in a slash does not get a second one.
        EnvVar dir("TMPDIR", (base + "/").c_str());
        EXPECT_EQ(row_of(call("tempdir", {})), base + "/");
    }
    {
        EnvVar dir("TMPDIR", nullptr);
        // Without the variable the folder falls back to /tmp.
        EXPECT_EQ(row_of(call("tempdir", {})), "/tmp/");
    }
    EXPECT_EQ(failure_of(call("tempdir", {str("")})), (Failure{"tempdir: too many input arguments", std::nullopt}));

    // Folders as given: relative stays relative, trailing blanks stay, "~" is the home folder.
    EXPECT_EQ(row_of(call("tempname", {chars("rel")})).substr(0, 6), "rel/tp");
    EXPECT_EQ(row_of(call("tempname", {chars("sp ")})).substr(0, 5), "sp /t");
    {
        EnvVar home("HOME", base.c_str());
        EXPECT_EQ(row_of(call("tempname", {chars("~")})).substr(0, base.size() + 3), base + "/tp");
        EXPECT_EQ(row_of(call("tempname", {str("~/sub")})).substr(0, base.size() + 7), base + "/sub/tp");
        // Only "~" alone or before a slash means the home folder, so "~x" remains an ordinary
        // relative name.
        EXPECT_EQ(row_of(call("tempname", {str("~x")})).substr(0, 5), "~x/tp");
    }
    auto fail = [](std::string m) { return Failure{"tempname: " + std::move(m), std::nullopt}; };
    for (Value empty : {str(""), chars(""), string_array({""}, {1, 1})})
        EXPECT_EQ(failure_of(call("tempname", {empty})), fail("folder name must not be empty"));
    for (Value bad : {Value(1.0), string_array({"a", "b"}, {1, 2})})
        EXPECT_EQ(failure_of(call("tempname", {bad})), fail("folder name must be a character vector or string scalar"));
    EXPECT_EQ(failure_of(call("tempname", {str("a"), str("b")})), fail("too many input arguments"));
    // From here on no home folder can be found. The expected text names tempname twice because the
    // error from expanding "~" is wrapped in tempname's own message.
    NoHome none;
    EXPECT_EQ(failure_of(call("tempname", {str("~")})),
              fail("unable to resolve folder path: tempname: unable to resolve home directory"));
}

// A provider that reports every path as present.
class EverythingExists : public ForwardingProvider {
public:
    // Succeeds for whatever path is asked about, so every candidate name looks taken. The counter
    // records how many were tried.
    mfs::FsResult<mfs::FsMetadata> metadata(const Path&) override {
        ++queries;
        return mfs::FsMetadata{};
    }
    std::atomic<int> queries{0};
};

TEST(EnvTest, TempnameGivesUpAfterSixtyFourOccupiedNames) {
    auto provider = std::make_shared<EverythingExists>();
    ScopedProvider scoped(provider);
    EXPECT_EQ(failure_of(call("tempname", {str("/x")})),
              (Failure{"tempname: unable to generate a unique name", std::nullopt}));
    // Exactly 64 queries show both the limit and that each candidate costs a single metadata
    // query.
    EXPECT_EQ(provider->queries.load(), 64);
}

TEST(EnvTest, FirstSearchPathComesFromBothVariables) {
    // Covers trimming, dropped empty parts and order: " a ;;b" gives a and b, "c;" gives c, and
    // the entries of MARVEX_PATH come first.
    EnvVar marvex("MARVEX_PATH", " a ;;b"), matlab("MATLABPATH", "c;");
    EXPECT_EQ(ps::initial_search_path(), "a;b;c");
    EnvVar none("MARVEX_PATH", nullptr), none2("MATLABPATH", nullptr);
    EXPECT_EQ(ps::initial_search_path(), "");
}

TEST(EnvTest, SavepathDefaultTarget) {
    TempDir tmp;
    SearchPathScope scope("/a");
    // The test body never creates this folder, so the file found below it also shows that savepath
    // makes the missing folders.
    EnvVar home("HOME", text(tmp.path() / "home").c_str());
    {
        EnvVar unset("MARVEX_PATHDEF", nullptr);
        EXPECT_EQ(outcome("savepath", {}), (Outcome{0, "", ""}));
        EXPECT_NE(slurp(tmp.path() / "home" / ".marvex" / "pathdef.m").find("p = '/a';"), std::string::npos);
    }
    {
        // A variable that is set but blank is an error. It does not fall back to the home folder
        // as an unset one does.
        EnvVar blank("MARVEX_PATHDEF", "  ");
        EXPECT_EQ(outcome("savepath", {}),
                  (Outcome{1, "savepath: MARVEX_PATHDEF is empty", "Marvex:savepath:cannotResolveFile"}));
    }
    {
        // A value naming an existing folder gets the file name pathdef.m appended.
        EnvVar folder("MARVEX_PATHDEF", text(tmp.path()).c_str());
        EXPECT_EQ(outcome("savepath", {}), (Outcome{0, "", ""}));
        EXPECT_TRUE(stdfs::exists(tmp.path() / "pathdef.m"));
    }
    EnvVar unset("MARVEX_PATHDEF", nullptr);
    // With neither the variable nor a home folder, no default target is left and savepath reports
    // status 1.
    NoHome none;
    EXPECT_EQ(outcome("savepath", {}), (Outcome{1, "savepath: unable to determine default pathdef location",
                                                "Marvex:savepath:cannotResolveFile"}));
}

// Writers and readers of the environment side by side: every read sees a whole value.
TEST(EnvTest, ConcurrentReadersAndWritersSeeWholeValues) {
    SearchPathScope scope("/s1;/s2");
    EnvVar tz("TZ", "UTC");
    // The two values differ in both letter and length, so a read that mixed them or caught only
    // part of one would equal neither.
    const std::string long_a(300, 'a'), long_b(500, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i) {
                // Both writers cycle through the same eight names. For the same `i` they pick
                // opposite values, so each name is fought over: writer 0 puts long_b into the even
                // names and long_a into the odd ones, writer 1 the reverse.
                const std::string name = "QV_ENV_RACE_" + std::to_string(i % 8);
                (void)call("setenv", {str(name), str(((i + w) % 2) ? long_a : long_b)});
                // Now and then a variable is removed altogether, which is why the readers accept
                // an empty value too.
                if (i % 50 == 0) (void)call("setenv", {str(name), str("")});
                // The zone flips between two settings (i = 0 gives CET-1CEST, i = 10 gives UTC)
                // while another thread below asks for the local time.
                if (i % 10 == 0) (void)call("setenv", {str("TZ"), str(i % 20 ? "UTC" : "CET-1CEST")});
            }
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            while (!stop) {
                for (int k = 0; k < 8; ++k) {
                    const std::string v =
                        call("getenv", {str("QV_ENV_RACE_" + std::to_string(k))})->as<std::string>();
                    // Threads only count bad reads, and the single check comes after all of them
                    // have been joined.
                    if (!v.empty() && v != long_a && v != long_b) ++torn;
                }
                (void)call("getenv", {});
            }
        });
    // Exercises code that reads the environment indirectly, beside the writers. The search path
    // must stay as set above, since no writer touches it.
    threads.emplace_back([&] {
        while (!stop) {
            (void)call("tempdir", {});
            (void)marvex_runtime::builtins::common::calendar::local_now();
            if (ps::search_path_snapshot() != "/s1;/s2") ++torn;
            (void)call("exist", {str("qv_no_such_name")});
        }
    });
    // The writers were added first, so they are threads 0 and 1. They end by themselves, and only
    // then is `stop` set, which keeps the readers busy for the whole run. Joining a reader before
    // setting it would wait forever.
    for (int w = 0; w < 2; ++w) threads[w].join();
    stop = true;
    for (size_t t = 2; t < threads.size(); ++t) threads[t].join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace marvex_runtime::testing::repl_fs
