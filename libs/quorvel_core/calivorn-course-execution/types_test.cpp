/*
 * Pins down how variable values are read from JSON, written back and matched, and which texts an
 * execution error gives for display, debugging and the learner. Most tests walk a table of inputs
 * and expected results in one loop, and no test depends on state left by another. Reading is
 * checked with the defaulted `operator==` of the records, so the alternative held in the variant
 * has to agree as well as its contents.
 */
#include "quorvel_core/calivorn-course-execution/types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace calivorn_course_execution::types {
namespace {

using json = nlohmann::json;
using V = VariableValue;

// The parsed document is a temporary, so this picks the rvalue overload, the one that moves a
// value kept as `Json`. Malformed text makes `json::parse` throw, which fails the test.
V read(const char* text) {
    return json_to_variable_value(json::parse(text));
}

// Nested lists become an `Array` only when they are rectangular and hold numbers throughout, with
// the outermost length first in the shape. A ragged, mixed or `[[]]` list stays whole as `Json`,
// while a plain `[]` is an empty `Vector`.
TEST(VariableValue, ReadsFromJson) {
    struct Case {
        const char* json;
        V expected;
    };
    // The object rows fix the lenient side of reading: non-numbers in `shape` or `data` are
    // skipped, -1 becomes 0 and 2.7 becomes 2, and three data items under shape [2,2] are
    // accepted. A shape of a single entry leaves the object as `Json`.
    const Case cases[] = {
        {"3", {V::Number{3}}},
        {"-2.5", {V::Number{-2.5}}},
        {R"("abc")", {V::Text{"abc"}}},
        {"true", {V::Bool{true}}},
        {"null", {V::Json{nullptr}}},
        {"[]", {V::Vector{}}},
        {"[1,2,3]", {V::Vector{{1, 2, 3}}}},
        {"[[1,2],[3,4]]", {V::Array{{2, 2}, {1, 2, 3, 4}}}},
        {"[[1]]", {V::Array{{1, 1}, {1}}}},
        {"[[[1],[2]],[[3],[4]]]", {V::Array{{2, 2, 1}, {1, 2, 3, 4}}}},
        {"[[1,2],[3]]", {V::Json{json::parse("[[1,2],[3]]")}}},
        {R"([1,"a"])", {V::Json{json::parse(R"([1,"a"])")}}},
        {"[[]]", {V::Json{json::parse("[[]]")}}},
        {R"({"shape":[2],"data":[1,2]})", {V::Json{json::parse(R"({"shape":[2],"data":[1,2]})")}}},
        {R"({"shape":[2,2],"data":[1,2,3]})", {V::Array{{2, 2}, {1, 2, 3}}}},
        {R"({"shape":[-1,2.7],"data":[1]})", {V::Array{{0, 2}, {1}}}},
        {R"({"shape":[2,"x",2],"data":[1,"y",2]})", {V::Array{{2, 2}, {1, 2}}}},
        {R"({"a":1})", {V::Json{json::parse(R"({"a":1})")}}},
    };
    for (const Case& c : cases) {
        // The rows share one assertion, so a failure needs the input text to show which row it
        // came from.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(read(c.json), c.expected);
    }
}

// A walk that called itself once per bracket could run out of stack at this depth. Each level
// holds one element, so the shape gets 200000 entries while the data is the single 1.
TEST(VariableValue, DeepNestingIsReadWithoutRecursion) {
    std::string text(200000, '[');
    text += "1";
    text += std::string(200000, ']');
    V v = read(text.c_str());
    auto a = v.get_if<V::Array>();
    // Stops the test here when another alternative is held, since the lines below dereference the
    // pointer.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shape.size(), 200000u);
    EXPECT_EQ(a->data, std::vector<double>{1});
}

TEST(VariableValue, WritesJson) {
    const double nan = std::nan("");
    // A lone NaN is written as 0, unlike a NaN inside a vector, which comes out as null.
    EXPECT_EQ(variable_value_to_json({V::Number{nan}}), json(0));
    EXPECT_EQ(variable_value_to_json({V::Vector{{nan, 1}}}).dump(), "[null,1.0]");
    // The default `nlohmann::json` object sorts its keys, so `data` precedes `shape` whatever
    // order they were added in.
    EXPECT_EQ(variable_value_to_json({V::Array{{1, 2}, {1, 2}}}).dump(), R"({"data":[1.0,2.0],"shape":[1,2]})");
    EXPECT_EQ(variable_value_to_json({V::Complex{1, -1}}).dump(), R"({"imag":-1.0,"real":1.0})");
    EXPECT_EQ(variable_value_to_json({V::Empty{}}), json(nullptr));
    EXPECT_EQ(variable_value_to_json({V::Text{"x"}}), json("x"));
}

// Fractions are cut off, negatives become 0, and 1e30, far above the 64-bit range, becomes the
// maximum.
TEST(VariableValue, NumberAsU64Saturates) {
    EXPECT_EQ(json_number_as_u64(json(2.7)), 2u);
    EXPECT_EQ(json_number_as_u64(json(-3)), 0u);
    EXPECT_EQ(json_number_as_u64(json(1e30)), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(json_number_as_u64(json(std::numeric_limits<std::uint64_t>::max())),
              std::numeric_limits<std::uint64_t>::max());
    // Digits in a string are not a number: the result is empty rather than 0, so callers can tell
    // the two apart.
    EXPECT_EQ(json_number_as_u64(json("1")), std::nullopt);
}

// Matching is not the same as `operator==`: two equal `Complex`, `Empty` or too-large values do
// not match, and neither do equal infinities.
TEST(VariableValue, Matching) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        V actual;
        V expected;
        // Empty selects the default tolerance, under which a difference of 1e-9 still passes; 0.0
        // is a real tolerance that demands equality.
        std::optional<double> tol;
        bool match;
        const char* what;
    };
    // A vector of three matches an array shaped {3,1} or {1,3} with the same data, on either side,
    // but not one shaped {3}; two arrays need equal shapes. JSON matching is stricter than the
    // library's own equality, which treats 1 and 1.0 as equal.
    const Case cases[] = {
        {{V::Number{0.1 + 0.2}}, {V::Number{0.3}}, {}, true, "default tolerance"},
        {{V::Number{0}}, {V::Number{1e-9}}, {}, true, "boundary included"},
        {{V::Number{0}}, {V::Number{1e-9}}, 0.0, false, "zero tolerance"},
        {{V::Number{2}}, {V::Number{2}}, 0.0, true, "zero tolerance, equal"},
        {{V::Number{std::nan("")}}, {V::Number{std::nan("")}}, {}, false, "NaN never"},
        {{V::Number{inf}}, {V::Number{inf}}, {}, false, "infinities never"},
        {{V::Vector{}}, {V::Vector{}}, {}, true, "empty vectors"},
        {{V::Vector{{1, 2, 3}}}, {V::Array{{3, 1}, {1, 2, 3}}}, {}, true, "column"},
        {{V::Vector{{1, 2, 3}}}, {V::Array{{1, 3}, {1, 2, 3}}}, {}, true, "row"},
        {{V::Array{{1, 3}, {1, 2, 3}}}, {V::Vector{{1, 2, 3}}}, {}, true, "either way round"},
        {{V::Vector{{1, 2, 3}}}, {V::Array{{3}, {1, 2, 3}}}, {}, false, "one shape entry"},
        {{V::Array{{1, 1}, {1}}}, {V::Vector{{1}}}, {}, true, "[[1]] against [1]"},
        {{V::Array{{1, 1}, {1}}}, {V::Number{1}}, {}, false, "[[1]] against 1"},
        {{V::Array{{2, 2}, {1, 2, 3, 4}}}, {V::Array{{4, 1}, {1, 2, 3, 4}}}, {}, false, "shapes differ"},
        {{V::Number{1}}, {V::Vector{{1}}}, {}, false, "number against vector"},
        {{V::Text{"abc"}}, {V::Text{"abc "}}, {}, false, "no normalisation"},
        {{V::Text{"abc"}}, {V::Json{"abc"}}, {}, false, "text against json"},
        {{V::Json{json::parse("[1,\"a\"]")}}, {V::Json{json::parse("[1,\"a\"]")}}, {}, true, "json equal"},
        {{V::Json{json::parse("[1,\"a\"]")}}, {V::Json{json::parse("[1.0,\"a\"]")}}, {}, false, "int vs float"},
        {{V::Json{json::parse(R"({"a":[1]})")}}, {V::Json{json::parse(R"({"a":[2]})")}}, {}, false, "json differs"},
        {{V::Complex{1, 1}}, {V::Complex{1, 1}}, {}, false, "complex never"},
        {{V::Empty{}}, {V::Empty{}}, {}, false, "empty never"},
        {{V::Bool{true}}, {V::Bool{true}}, {}, true, "bools"},
        {{V::Json{types::too_large_mark("list")}}, {V::Json{types::too_large_mark("list")}}, {}, false, "too large never"},
    };
    for (const Case& c : cases) EXPECT_EQ(values_match(c.actual, c.expected, c.tol), c.match) << c.what;
}

TEST(ExecutionError, DisplayAndDebugTexts) {
    using E = ExecutionError;
    using namespace std::chrono_literals;
    // The blocked text gives only a count, so listing this violation twice reads as 2.
    code_guard::Violation v{"py_subprocess", code_guard::GuardSeverity::Block, 1, "import subprocess", "m"};
    struct Case {
        E error;
        const char* text;
    };
    // The time-out rows cover the choice of unit: 2500ms is at least one second and prints as
    // 2.5s, while 500ms would be 0.5s and so stays in milliseconds. The `JitRuntime` summary does
    // not appear in the display text.
    const Case cases[] = {
        {E::EngineNotFound{"rust"}, "Engine not found for language: rust"},
        {E::Timeout{30s}, "Execution timed out after 30s"},
        {E::Timeout{2500ms}, "Execution timed out after 2.5s"},
        {E::Timeout{500ms}, "Execution timed out after 500ms"},
        {E::Timeout{1500ns}, "Execution timed out after 1.5\u00b5s"},
        {E::Io{"disk"}, "I/O error: disk"},
        {E::SubprocessFailed{2, "boom"}, "Subprocess failed with exit code 2: boom"},
        {E::JitRuntime{"crash", "summary"}, "JIT runtime error: crash"},
        {E::EngineInit{"x"}, "Engine initialization failed: x"},
        {E::Unsupported{"y"}, "Unsupported operation: y"},
        {E::SecurityBlocked{{v, v}}, "code blocked by safety scanner: 2 violation(s)"},
        {E::Other{"plain"}, "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
    // The debug form names the alternative and escapes quotes inside strings.
    EXPECT_EQ(E(E::SubprocessFailed{2, "a\"b"}).debug_string(), R"(SubprocessFailed { code: 2, stderr: "a\"b" })");
    EXPECT_EQ(E(E::Timeout{30s}).debug_string(), "Timeout(30s)");
}

// What the learner reads: a missing tool points to the environments view, a broken Python environment to
// its rebuild there; a time-out keeps the text the submission reads as one.
TEST(ExecutionError, LearnerTextsSayWhatFailedAndWhereToFixIt) {
    using E = ExecutionError;
    using namespace std::chrono_literals;
    struct Case {
        E error;
        std::string text;
    };
    // A missing uv can arrive as `EngineNotFound` or as an `Other` carrying a message, and both
    // must read the same to the learner. `Other` errors are told apart by their wording, with
    // "plain" passed through unchanged, so rewording such a message can change what is shown.
    const std::string uv = "未找到 Python 运行工具 uv。请打开「运行环境」页安装它，然后重新提交。";
    const Case cases[] = {
        {E::EngineNotFound{"uv"}, uv},
        {E::Other{"uv not found. Install uv (https://docs.astral.sh/uv/getting-started/installation/) or set UV_BIN."}, uv},
        {E::EngineInit{std::string(cjit_not_found_text)}, "未找到 C 语言运行工具 cjit。请打开「运行环境」页安装它，然后重新提交。"},
        {E::EngineInit{std::string(marvex_not_found_text)},
         "未找到 MATLAB 语言运行工具 Marvex。请打开「运行环境」页安装它，然后重新提交。"},
        {E::EngineNotFound{"rust"}, "未找到运行“rust”代码的工具。请打开「运行环境」页检查已安装的工具。"},
        {E::Timeout{30s}, "Execution timed out after 30s"},
        {E::Other{"uv run timed out after 30s"}, "uv run timed out after 30s"},
        {E::Other{"Python course instance directory does not exist: /c/x"},
         "找不到本课程的文件夹（/c/x）。请在课程列表中重新导入本课程。"},
        {E::Other{"uv command failed (exit Some(2)): no index"},
         "本课程的 Python 环境未能准备好：uv command failed (exit Some(2)): no index。请打开「运行环境」页重建本课程的 Python "
         "环境，然后重新提交。"},
        {E::SubprocessFailed{2, "boom"}, "运行工具异常退出（退出码 2）：boom"},
        {E::Other{"plain"}, "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.learner_text(), c.text) << c.error.debug_string();
}

}  // namespace
}  // namespace calivorn_course_execution::types
