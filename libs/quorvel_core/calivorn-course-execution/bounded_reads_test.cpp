// What the host reads of a run is bounded: variable files in chunks within their limits, output at
// its cap.
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"

#include "common/json/testing.hpp"
#include "common/text/utf8.hpp"

#include <functional>

#include <sys/stat.h>

namespace calivorn_course_execution {
namespace bounded_reads_test {
namespace {

using nlohmann::json;
using testing::write_text;

// Small limits, so that a few bytes show each bound.
constexpr engine::DumpLimits kSmall{16, 40, 1000};

// A dump's variables as one JSON object (a too-large value as its mark), for comparing.
json as_json(const types::Variables& vars) {
    json out = json::object();
    for (const auto& [name, value] : vars) out[name] = types::variable_value_to_json(value);
    return out;
}

struct DumpCase {
    std::string file;
    std::string expected;  // the variables as JSON; "{}" for none
    bool cut = false;
};

class BoundedReads : public testing::StandinTest {
protected:
    void expect_dumps(const std::vector<DumpCase>& cases, const engine::DumpLimits& limits, bool txt) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            write_text(dir / "dump", c.file);
            const auto dump = txt ? jit::c::read_variables_txt(dir / "dump", limits)
                                  : engine::read_variables_json(dir / "dump", limits);
            EXPECT_EQ(as_json(dump.variables), json::parse(c.expected));
            EXPECT_EQ(dump.cut, c.cut);
        }
    }
};

const std::string kMark = R"({"__calivorn_too_large__":true})";

TEST_F(BoundedReads, JsonDumpsKeepSmallValuesAndMarkTheRest) {
    expect_dumps(
        {
            // A value past 16 bytes is marked; what follows it is still read.
            {R"({"x": 3, "big": [1, 2, 3, 4, 5, 6, 7], "s": "ab"})", R"({"x": 3, "big": )" + kMark + R"(, "s": "ab"})"},
            // Quotes, brackets and backslashes inside a skipped value do not end it.
            {R"( { "t" : "]}\"\\,{[ and more text" , "y" : [1] } )", R"({"t": )" + kMark + R"(, "y": [1]})"},
            {R"({"n": {"a": [1, {"b": "}]"}], "c": "xxxxxx"}, "y": 2})", R"({"n": )" + kMark + R"(, "y": 2})"},
            // 40 bytes kept in all: the third value would pass them, the small fourth still fits.
            {R"({"a": "0123456789", "b": "0123456789", "c": "0123456789", "d": 1})",
             R"({"a": "0123456789", "b": "0123456789", "c": )" + kMark + R"(, "d": 1})"},
            // A later name replaces an earlier one, marks included; escapes in names are read.
            {R"({"x": 1, "x": [1, 2, 3, 4, 5, 6, 7, 8], "\u00e9": true})", R"({"x": )" + kMark + R"(, "é": true})"},
            {"{}", "{}"},
            // Not a dump: the structure, or a kept key or value, is no JSON.
            {R"({"a": 1 "b": 2})", "{}"},
            {R"({"a": tru})", "{}"},
            {R"({"a": 1,})", "{}"},
            {R"({"a": })", "{}"},
            {R"({"a" 1})", "{}"},
            {R"({"\q": 1})", "{}"},
            {R"({"a": [1]]})", "{}"},
            {R"({"a": 1}})", "{}"},
            {R"({"a": 1)", "{}"},
            {"[1, 2]", "{}"},
            {"\"text\"", "{}"},
            {"", "{}"},
        },
        kSmall, false);
}

// A variables file the code replaced with a link is not read, whatever it leads to.
TEST_F(BoundedReads, AVariablesFileThatIsALinkIsNotRead) {
    write_text(dir / "elsewhere.json", R"({"x": 1})");
    write_text(dir / "elsewhere.txt", "solve=42\n");
    fs::create_symlink(dir / "elsewhere.json", dir / "vars.json");
    fs::create_symlink(dir / "elsewhere.txt", dir / "vars.txt");
    EXPECT_TRUE(engine::read_variables_json(dir / "vars.json").variables.empty());
    EXPECT_TRUE(jit::c::read_variables_txt(dir / "vars.txt").variables.empty());
    EXPECT_EQ(engine::read_variables_json(dir / "elsewhere.json").variables.size(), 1u);
}

// As an ordinary user (who cannot read a file closed to its owner): a file at the variables file's name
// that cannot be opened is not found, and tells the system's reason; nothing there, a link (even to such a
// file) and a file of another kind tell none.
TEST_F(BoundedReads, AVariablesFileThatCannotBeOpenedTellsTheSystemsReason) {
    testing::hand_to_ordinary_user(dir);
    const auto child = [&] {
        std::string failed;
        struct Case {
            const char* what;
            // Makes the file `p`; `closed` is the first case's.
            std::function<void(const fs::path& p, const fs::path& closed)> make;
            std::string unreadable;
        };
        const Case cases[] = {
            {"closed to its owner",
             [](const fs::path& p, const fs::path&) {
                 write_text(p, "{\"total\": 385}\nsolve=1683\n");
                 fs::permissions(p, fs::perms::none);
             },
             "Permission denied"},
            {"missing", [](const fs::path&, const fs::path&) {}, ""},
            {"a link to the file closed to its owner",
             [](const fs::path& p, const fs::path& closed) { fs::create_symlink(closed, p); }, ""},
            {"a FIFO", [](const fs::path& p, const fs::path&) { ::mkfifo(p.c_str(), 0600); }, ""},
            {"a folder", [](const fs::path& p, const fs::path&) { fs::create_directory(p); }, ""},
        };
        for (const bool txt : {false, true}) {
            const std::string ext = txt ? ".txt" : ".json";
            for (const Case& c : cases) {
                const fs::path file = dir / (c.what + ext);
                c.make(file, dir / (cases[0].what + ext));
                const auto dump = txt ? jit::c::read_variables_txt(file) : engine::read_variables_json(file);
                if (dump.found || !dump.variables.empty() || dump.unreadable != c.unreadable)
                    failed += c.what + ext + ": found " + std::to_string(dump.found) + ", unreadable \"" +
                              dump.unreadable + "\"\n";
            }
        }
        return failed;
    };
    EXPECT_EXIT(std::_Exit(testing::ordinary_user_child(child)), ::testing::ExitedWithCode(0), "");
}

TEST_F(BoundedReads, AFileCutAtItsLimitMarksTheValueBeingRead) {
    // 12 bytes looked at: the cut falls after a name, before a value, and inside a name.
    constexpr engine::DumpLimits limits{16, 40, 12};
    expect_dumps({{R"({"a": 1, "b": 2, "c": 3})", R"({"a": 1, "b": )" + kMark + "}", true},
                  {R"({"a": 1,"b":)" + std::string(100, ' ') + "2}", R"({"a": 1, "b": )" + kMark + "}", true},
                  // Cut inside a name: that member is not known.
                  {R"({"a": 1, "bcdefg": 2})", R"({"a": 1})", true}},
                 limits, false);
}

// Arrays and objects `levels` deep around 1.
std::string nested_arrays(std::size_t levels) { return qv::json::testing::nested_text(levels, "1"); }
std::string nested_objects(std::size_t levels) { return qv::json::testing::nested_text(levels, "1", "a"); }

TEST_F(BoundedReads, ValuesPastTheDepthAreMarkedNotParsed) {
    // Two levels a value: brackets inside strings are text, a closed level no longer counts.
    constexpr engine::DumpLimits shallow{1000, 4000, 100000, 2};
    expect_dumps(
        {{R"({"a": [[1], ["x"]], "b": [[[1]]], "c": {"k": {"k": {}}}, "d": "[[[{{", "e": [{"k": "]]\"[[{{"}]})",
          R"({"a": [[1], ["x"]], "b": )" + kMark + R"(, "c": )" + kMark +
              R"(, "d": "[[[{{", "e": [{"k": "]]\"[[{{"}]})"}},
        shallow, false);

    // At the shipped limits: 100 levels are kept; a million (2 MB, inside the bytes of one value) are
    // marked, arrays or objects, and what follows is still read, whatever the chunks.
    const std::string kept = nested_objects(100);
    for (const std::string& deep : {nested_arrays(1000000), nested_objects(300000), nested_arrays(101)}) {
        const std::string file = "{\"total\": " + deep + ", \"after\": " + kept + "}";
        ASSERT_LT(deep.size(), engine::DumpLimits{}.per_variable);
        for (std::size_t piece : {std::size_t{65536}, std::size_t{7}}) {
            const auto dump = engine::parse_variables_json(file, {}, piece);
            ASSERT_EQ(dump.variables.size(), 2u) << deep.size();
            EXPECT_TRUE(types::is_too_large(dump.variables.at("total")));
            EXPECT_EQ(types::variable_value_to_json(dump.variables.at("after")), json::parse(kept));
        }
    }
    // A C variables file holds no JSON: the same brackets are a line of text.
    write_text(dir / "vars.txt", "total=" + nested_arrays(1000000) + "\n");
    EXPECT_EQ(jit::c::read_variables_txt(dir / "vars.txt").variables.at("total"),
              (types::VariableValue{types::VariableValue::Text{nested_arrays(1000000)}}));
}

// Chunks of the file end at every state of the reader: thousands of members, strings with escapes.
TEST_F(BoundedReads, ValuesAcrossChunksReadAsWritten) {
    const std::string pieces[] = {"a", "\"", "\\", "}", "]", "\n", "中"};
    json dump = json::object();
    std::string file = "{";
    for (int i = 0; i < 6000; ++i) {
        std::string text;
        for (int k = 0; k < i % 41; ++k) text += pieces[k % 7];
        json value = i % 3 ? json(text) : json::array({i, text, json::object({{"o", text}})});
        file += std::string(i ? ",\n" : "\n") + std::string(i % 4, ' ') + "\"k" + std::to_string(i) + "\"" +
                std::string(i % 3, ' ') + ":" + std::string(i % 2, '\t') + value.dump();
        dump["k" + std::to_string(i)] = std::move(value);
    }
    write_text(dir / "dump", file + "\n}\n");
    ASSERT_GT(file.size(), std::size_t{3} << 16);
    EXPECT_EQ(as_json(engine::read_variables_json(dir / "dump").variables), dump);

    // With 24 bytes a value, the longer ones are marked and the others kept as they were.
    const auto limited = engine::read_variables_json(dir / "dump", {24, std::size_t{1} << 30, std::size_t{1} << 30});
    std::size_t marked = 0;
    for (const auto& [name, value] : dump.items()) {
        const auto& read = limited.variables.at(name);
        if (value.dump().size() > 24) {
            EXPECT_TRUE(types::is_too_large(read)) << name;
            ++marked;
        } else {
            EXPECT_EQ(types::variable_value_to_json(read), value) << name;
        }
    }
    EXPECT_GT(marked, 1000u);
    EXPECT_LT(marked, dump.size());
}

TEST_F(BoundedReads, CVariableLinesKeepSmallValuesAndMarkTheRest) {
    const std::string longer(40, 'y');
    expect_dumps(
        {
            {"a=1\nlong=" + longer + "\nb = two\n", R"({"a": 1, "long": )" + kMark + R"(, "b": "two"})"},
            // A long line without "=" in its first bytes has no name to mark.
            {longer + "=1\nc=3", R"({"c": 3})"},
            // 40 bytes in all: the third line would pass them.
            {"a=012345678901\nb=012345678901\nc=012345678901\nd=1\n",
             R"({"a": 12345678901, "b": 12345678901, "c": )" + kMark + R"(, "d": 1})"},
            // Text that is not UTF-8 in a kept line gives nothing; in the skipped part of a long line it is not read.
            {"a=1\nb=\xff\n", "{}"},
            {"a=1\nlong=" + longer + "\xff\n", R"({"a": 1, "long": )" + kMark + "}"},
            {"a=1\nb=" + std::string(1200, '2'), R"({"a": 1, "b": )" + kMark + "}", true},
        },
        kSmall, true);
}

// Output cut at the cap in the middle of a character leaves the character out: the text stays UTF-8
// without a replacement character, and the cut is reported.
TEST_F(BoundedReads, OutputCutInsideACharacterDropsItsPart) {
    write_text(dir / "wide.c",
               "#include <stdio.h>\nint main(void) {\n    for (int i = 0; i < 3000000; ++i) fputs(\"中文中文中文中文\", stdout);\n"
               "    fputs(\"end\", stdout);\n    return 0;\n}\n");
    engine::ExecutionRequest request = engine::ExecutionRequest::from_file(dir / "wide.c").with_work_dir(dir);
    auto r = jit::c::CEngine().execute(std::move(request));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->output_cut);
    const std::size_t cap = qv::process::default_output_limit;
    EXPECT_EQ(r->stdout.size(), cap - cap % 3);
    EXPECT_TRUE(qv::text::is_valid_utf8(r->stdout));
    EXPECT_EQ(r->stdout.find("\xef\xbf\xbd"), std::string::npos);
}

}  // namespace
}  // namespace bounded_reads_test
}  // namespace calivorn_course_execution
