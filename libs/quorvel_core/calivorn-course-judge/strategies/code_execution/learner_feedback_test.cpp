// What the learner reads of a judged code answer: values as the language writes them, line numbers
// counted within the answer, the judge's files and frames left out, advice for the answer's language.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/script_lines.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/feedback.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/value_text.hpp"

#include "common/process/process.hpp"

#include <cmath>

namespace calivorn_course_judge::strategies::code_execution {
namespace {

// A value in JSON and the text expected for it in the three languages.
struct ValueCase {
    const char* json;
    const char* matlab;
    const char* python;
    const char* c;
};

TEST(ValueText, ValuesAsEachLanguageWritesThem) {
    // Objects with "shape" and "data" are written as a matrix when the sizes fit: 2 x 2 with four
    // numbers becomes two rows. A shape of 2 x 3 needs six numbers, so with one the object is
    // written as an ordinary one. C has no literal for an object here and gets {…}. Lists stop
    // after ten elements and deep nesting ends in …, which keeps the learner's message short. A
    // negative imaginary part moves its sign into the operator: 1 - 2i, not 1 + -2i.
    const ValueCase cases[] = {
        {"10", "10", "10", "10"},
        {"10.0", "10", "10", "10"},
        {"-2.5", "-2.5", "-2.5", "-2.5"},
        {"0.1", "0.1", "0.1", "0.1"},
        {"1e-10", "1e-10", "1e-10", "1e-10"},
        {"[1, 2, 3]", "[1 2 3]", "[1, 2, 3]", "{1, 2, 3}"},
        {"[[1, 2], [3, 4]]", "[1 2; 3 4]", "[[1, 2], [3, 4]]", "{{1, 2}, {3, 4}}"},
        {R"({"shape": [2, 2], "data": [1, 2, 3, 4]})", "[1 2; 3 4]", "[[1, 2], [3, 4]]", "{{1, 2}, {3, 4}}"},
        {R"({"shape": [2, 3], "data": [1]})", "struct('data', [1], 'shape', [2 3])", "{'data': [1], 'shape': [2, 3]}", "{…}"},
        {"[1,2,3,4,5,6,7,8,9,10,11,12]", "[1 2 3 4 5 6 7 8 9 10 …]", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …]",
         "{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …}"},
        {R"("it's")", "'it''s'", R"('it\'s')", R"("it's")"},
        {R"(["a", 1])", "{'a', 1}", "['a', 1]", R"({"a", 1})"},
        {"true", "true", "True", "true"},
        {"null", "[]", "None", "NULL"},
        {R"({"real": 1, "imag": -2})", "1 - 2i", "(1-2j)", "1 - 2*I"},
        {R"({"a": 1})", "struct('a', 1)", "{'a': 1}", "{…}"},
        {"[[[[[[[[[[[1]]]]]]]]]]]", "{{{{{{{{{…}}}}}}}}}", "[[[[[[[[[…]]]]]]]]]", "{{{{{{{{{…}}}}}}}}}"},
    };
    for (const auto& c : cases) {
        const JsonValue v = JsonValue::parse(c.json);
        EXPECT_EQ(value_as_written(v, Language::Matlab), c.matlab) << c.json;
        EXPECT_EQ(value_as_written(v, Language::Python), c.python) << c.json;
        EXPECT_EQ(value_as_written(v, Language::C), c.c) << c.json;
    }
    // NaN and infinity have no JSON literal, so these values are built directly instead of being
    // parsed like those in the table.
    EXPECT_EQ(value_as_written(JsonValue(std::nan("")), Language::Python), "nan");
    EXPECT_EQ(value_as_written(JsonValue(-INFINITY), Language::Matlab), "-Inf");
}

// A script of a setup line, two starter lines kept before the answer, a two-line answer and a scaffold.
ScriptLines c_lines() {
    const std::string composed = "// c\n#include <stdio.h>\nint solve(void) {\n  return 1 }";
    const std::string scaffold = composed + "\n/* scaffold */\nint main(void) { return solve(); }\n";
    // The full text is passed with and without the setup line, and the answer's place must come
    // out for the one with it, as that is the file the tools report on.
    return answer_lines_in("/tmp/j/vrk-student-c-q/start.c", composed, "int solve(void) {\n  return 1 }",
                           "int seed = 1;\n" + scaffold, scaffold);
}

TEST(ScriptLines, ToolTextsNameTheLearnersLines) {
    const ScriptLines lines = c_lines();
    EXPECT_EQ(lines.answer_first, 4u);
    EXPECT_EQ(lines.answer_lines, 2u);
    struct Case {
        const char* tool, *learner;
    };
    const Case cases[] = {
        {"/tmp/j/vrk-student-c-q/start.c:5: error: ';' expected (got \"}\")", "你的代码:2: error: ';' expected (got \"}\")"},
        {"start.c:4:10: warning: x", "你的代码:1:10: warning: x"},
        {"/tmp/j/vrk-student-c-q/start.c:2: error: y", "题目代码: error: y"},
        {"/tmp/j/vrk-student-c-q/start.c:1: error: y", "题目代码: error: y"},
        {"/tmp/j/vrk-student-c-q/start.c:8: error: incompatible types for redefinition of 'solve'",
         "评测代码: error: incompatible types for redefinition of 'solve'"},
        {"Error in /tmp/j/vrk-student-c-q/start.c (line 4)", "Error in 你的代码 (line 1)"},
        {"tcc: error: file '/tmp/j/vrk-student-c-q/start.c' not found", "tcc: error: file '你的代码' not found"},
        {"cannot open /tmp/j/vrk-student-c-q/data.txt", "cannot open data.txt"},
        {"mystart.c:4: is someone else's", "mystart.c:4: is someone else's"},
        {"start.c without a line", "start.c without a line"},
        {"Traceback (most recent call last):\n"
         "  File \"/tmp/j/vrk-student-c-q/__calivorn_runner__.py\", line 18, in <module>\n"
         "    exec(compile(_src, _path, \"exec\"), _ns)\n"
         "  File \"/tmp/j/vrk-student-c-q/start.c\", line 5, in <module>\n"
         "    return 1 }\n"
         "  File \"/tmp/j/vrk-student-c-q/start.c\", line 9, in main\n"
         "RuntimeError: boom\n",
         "Traceback (most recent call last):\n"
         "  File \"你的代码\", line 2, in <module>\n"
         "    return 1 }\n"
         "  File \"评测代码\", in main\n"
         "RuntimeError: boom\n"},
    };
    // The raw tool text is the failure message, as it identifies the case.
    for (const auto& c : cases) EXPECT_EQ(lines.learner_text(c.tool), c.learner) << c.tool;
    // Without an answer (a blank Python answer runs the starter) every line is the course's.
    const ScriptLines starter = answer_lines_in("/w/s.py", "print(1)", " ", "print(1)", "print(1)");
    EXPECT_EQ(starter.learner_text("/w/s.py:1: x"), "题目代码: x");
}

// Takes one C question through three failures: a syntax error in the answer, a clash with the
// scaffold and a wrong value. The three need different advice, and the first two are told apart by
// whose code the compiler's message points at.
TEST_F(CodeJudge, ACompileErrorNamesTheLearnersLineAndCAdvice) {
    auto config = c_config({variable("solve", 42)});
    // Quoted word for word in the advice of the mismatch case below.
    config.entry_signature = "int solve(void)";
    const Question q = code_question(unique_id("c"), config);

    // The starter keeps three lines before the answer ("// 求解", "#include", and the comment's two lines):
    // the compiler's line is counted again from the answer's first line.
    auto broken = c_validator().validate(q, "int solve(void) {\n    return 41\n}");
    ASSERT_TRUE(broken) << broken.error().to_string();
    EXPECT_EQ(broken->evaluation->error_type, "compile_error");
    const std::string description = *broken->evaluation->error_description;
    EXPECT_TRUE(description.starts_with("C 代码编译/运行失败：你的代码:3: error: ")) << description;
    // Position 0 means that stderr begins with the learner's name for the file, with no path
    // before it.
    EXPECT_EQ(broken->run_output->stderr.find("你的代码:3:"), 0u) << broken->run_output->stderr;
    // The learner can read the error in three places, and the judge's folder and file name must be
    // gone from all of them, not just from the description.
    for (const std::string& text : {description, broken->run_output->stderr,
                                    broken->evaluation->steps[0].output["stderr_preview"].get<std::string>()}) {
        EXPECT_EQ(text.find("calivorn-judge"), std::string::npos) << text;
        EXPECT_EQ(text.find("start.c"), std::string::npos) << text;
    }
    EXPECT_EQ(broken->evaluation->suggestion, "请检查语法错误、未声明的变量、缺少分号或括号不匹配。");

    // A function that does not match the scaffold's call fails in the judge's code: the advice names the
    // signature to define.
    auto mismatched = c_validator().validate(q, "double solve(void) { return 42; }");
    ASSERT_TRUE(mismatched) << mismatched.error().to_string();
    // The double function is valid C by itself; the conflict arises in the scaffold, which expects
    // int. The description therefore has to name the judge's code rather than a line of the
    // answer.
    EXPECT_NE(mismatched->evaluation->error_description->find("评测代码"), std::string::npos)
        << *mismatched->evaluation->error_description;
    EXPECT_EQ(mismatched->evaluation->suggestion,
              "评测代码会调用 int solve(void)：请确认你按这个签名定义了它，函数名、参数和返回类型都要一致。");

    // A wrong value: the language's own form of the values, and advice for C rather than the MATLAB
    // language's element-wise operators.
    auto wrong = c_validator().validate(q, "int solve(void) { return 41; }");
    ASSERT_TRUE(wrong);
    // This run compiles and ends normally, so the feedback comes from the comparison of 42 with
    // 41.
    EXPECT_EQ(wrong->evaluation->error_description, "变量 solve 的值与期望不符：期望 solve = 42，实际 solve = 41。");
    EXPECT_EQ(wrong->evaluation->suggestion,
              "请检查计算逻辑，注意运算符优先级、整数除法会截断小数，以及函数是否返回了计算结果。");
    // steps[0] is the execution, so the expected outputs start at index 1. The id holds the debug
    // form of the entry, while the description in the step's output is the text for the learner.
    EXPECT_EQ(wrong->evaluation->steps[1].id, R"(expected:Variable { name: "solve", value: Number(42), tolerance: None })");
    EXPECT_EQ(wrong->evaluation->steps[1].output["description"], "期望 solve = 42，实际 solve = 41");
}

// Checks that an exception's line number is counted from the answer's first line although a setup
// script is part of the course, and that the steps separate what was reached before the exception
// from what was not.
TEST_F(CodeJudge, APythonTracebackNamesTheLearnersLinesPastTheSetupScript) {
    write_text(course() / "start.py", "total = 0\n");
    // Two lines long, so a line number that still counted the setup would differ from the expected
    // one.
    write_text(course() / "setup.py", "import os\nSEED = 3\n");
    course_model::PythonValidationConfig config;
    config.starter_code_path = "start.py";
    config.data_setup = "setup.py";
    // One check on each side of the exception: `total` is set before the raise, while "done" is
    // never printed.
    config.expected_outputs = {variable("total", 10), console("done")};
    const auto v = python_validator();

    // The exception's line is counted within the answer; the variable set before it was reached, the
    // output after it was not.
    auto wrong = v.validate(code_question(unique_id("py"), config), "total = 1\nraise RuntimeError('boom')\n");
    ASSERT_TRUE(wrong) << wrong.error().to_string();
    EXPECT_EQ(wrong->evaluation->error_type, "runtime_error");
    // The raise is on the second line of the answer, and that is the number told, both here and in
    // the step for the output below.
    EXPECT_EQ(wrong->evaluation->error_description, "代码第 2 行抛出 RuntimeError: boom，之后的代码没有运行。");
    EXPECT_EQ(wrong->evaluation->suggestion, "请对照「运行输出」中的报错信息修改代码，让它能运行到最后。");
    EXPECT_EQ(wrong->evaluation->steps[1].id, R"(expected:Variable { name: "total", value: Number(10), tolerance: None })");
    // `total` was captured although the code raised afterwards, so the step compares values
    // instead of saying that the line was not reached.
    EXPECT_EQ(wrong->evaluation->steps[1].output["description"], "期望 total = 10，实际 total = 1");
    EXPECT_EQ(wrong->evaluation->steps[2].id, R"(expected:ConsoleContains { substring: "done" })");
    EXPECT_EQ(wrong->evaluation->steps[2].output["description"], "没有运行到：代码在第 2 行抛出异常后停止");
    const std::string& err = wrong->run_output->stderr;
    // Searching backwards from position 0 can match just at the start, so this is a test for the
    // beginning of the text. The first frame is already the learner's, which means the runner's
    // frames before it were removed.
    EXPECT_EQ(err.rfind("Traceback (most recent call last):\n  File \"你的代码\", line 2, in <module>\n", 0), 0u) << err;
    EXPECT_EQ(err.find("__calivorn_runner__"), std::string::npos) << err;
    EXPECT_EQ(err.find("calivorn-judge"), std::string::npos) << err;

    // An exception from a file the answer opens names it without the judge's folder.
    auto missing = v.validate(code_question(unique_id("py"), config),
                              "import os\ntotal = 10\nopen(os.path.join(os.getcwd(), 'data.csv'))\n");
    ASSERT_TRUE(missing) << missing.error().to_string();
    // The answer opens an absolute path, so Python's own message contains the work folder; the
    // expected text has the bare file name.
    EXPECT_EQ(missing->evaluation->error_description,
              "代码第 3 行抛出 FileNotFoundError: [Errno 2] No such file or directory: 'data.csv'，之后的代码没有运行。");

    auto quiet = v.validate(code_question(unique_id("py"), config), "total = 10\n");
    ASSERT_TRUE(quiet);
    // Here `total` is right and nothing is raised, so the missing output is the one failure left
    // to report.
    EXPECT_EQ(quiet->evaluation->error_type, "console_missing");
    EXPECT_EQ(quiet->evaluation->suggestion, "请确保使用 print 输出必要信息。");
}

// What Python itself prints on standard error for the file, its path named as the learner reads it.
std::string own_python_stderr(const fs::path& folder, const std::string& code) {
    // Gives the expected text for RaisedAnswersNameTheExceptionAndItsLine. Taking it from a real
    // run of the same code spares the test a copy of the interpreter's traceback layout.
    const fs::path file = folder / "own.py";
    write_text(file, code);
    qv::process::Command python;
    python.program = "/usr/bin/python3";  // the interpreter behind the uv stand-in's environments
    python.args = {file.string()};
    auto ran = qv::process::run(python, std::chrono::seconds(60));
    // A failed start is returned as text, so the comparison in the test fails and shows the
    // reason.
    if (!ran) return "python3 did not run: " + ran.error().to_string();
    std::string text = ran->stderr_bytes;
    // Replaces one occurrence of the path per turn. It comes to an end because the replacement
    // does not contain the path.
    for (std::size_t at; (at = text.find(file.string())) != std::string::npos;) text.replace(at, file.string().size(), "你的代码");
    return text;
}

// An answer that raises and what should be told about it. The two step texts belong to the checks
// in the order of expected_outputs.
struct RaisedCase {
    const char* answer;
    const char* error_type;
    const char* description;
    // Of the checks of total and of the output "done".
    const char* total_step;
    // Empty when the output check passes, since that step then has no description to show.
    const char* done_step;
};

TEST_F(CodeJudge, RaisedAnswersNameTheExceptionAndItsLine) {
    // The starter sets `total` to 0, but the steps below must say that the answer's own line was
    // not reached, not that the value is 0.
    write_text(course() / "start.py", "total = 0\n");
    course_model::PythonValidationConfig config;
    config.starter_code_path = "start.py";
    config.expected_outputs = {variable("total", 385), console("done")};
    Question q = code_question(unique_id("py"), config);
    // With a hint on the question, the hint becomes the suggestion in all four cases. The test
    // after this one covers the advice given without it.
    q.hints.push_back({1, "range(1, 11) 给出 1 到 10。"});
    const auto v = python_validator();
    // Must outlive the table, which keeps bare pointers to its characters.
    const std::string syntax_not_reached = "没有运行到：代码有语法错误，一行也没有运行";
    const RaisedCase cases[] = {
        // The line Python shows of the error holds "done": the output check finds it there.
        {"total = sum(i*i for i in range(1, 10))print(\"done\")\n", "syntax_error",
         "代码第 1 行有语法错误（SyntaxError: invalid syntax），整段代码都没有运行。", syntax_not_reached.c_str(), ""},
        {"total = 1 / 0\n", "runtime_error", "代码第 1 行抛出 ZeroDivisionError: division by zero，之后的代码没有运行。",
         "没有运行到：代码在第 1 行抛出异常后停止", "没有运行到：代码在第 1 行抛出异常后停止"},
        // The deepest line of the answer; the output before it was reached and passes.
        {"def square(i):\n    return [i * i][i]\n\nprint('done')\ntotal = sum(square(i) for i in range(1, 11))\n",
         "runtime_error", "代码第 2 行抛出 IndexError: list index out of range，之后的代码没有运行。",
         "没有运行到：代码在第 2 行抛出异常后停止", ""},
        {"for i in range(3):\nprint(i)\n", "syntax_error",
         "代码第 2 行有语法错误（IndentationError: expected an indented block after 'for' statement on line 1），"
         "整段代码都没有运行。",
         syntax_not_reached.c_str(), syntax_not_reached.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto r = v.validate(q, c.answer);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_FALSE(r->is_correct);
        const auto& e = *r->evaluation;
        EXPECT_EQ(e.error_type, c.error_type);
        EXPECT_EQ(e.error_description, c.description);
        EXPECT_EQ(e.suggestion, "range(1, 11) 给出 1 到 10。");
        // `total` fails in all four cases, so a description must be present here. The next line
        // reads with a default, because the output check can pass and then leave the key out.
        EXPECT_EQ(e.steps[1].output["description"], c.total_step);
        EXPECT_EQ(e.steps[2].output.value("description", ""), c.done_step);
        // A normal run: exit code 0, the traceback exactly as Python prints it for the file.
        EXPECT_EQ(r->run_output->exit_code, 0);
        // The exit code stays 0 although the answer raised, so the error has to be recognized by
        // other means than the exit code.
        EXPECT_EQ(e.steps[0].output["exit_code"], 0);
        EXPECT_EQ(e.steps[0].output["diagnostics_count"], 0);
        // Exact equality, so both a leftover frame of the runner and a lost line of the traceback
        // would show.
        EXPECT_EQ(r->run_output->stderr, own_python_stderr(dir, c.answer));
    }
}

TEST_F(CodeJudge, RaisedAnswersWithoutAHintGetAdviceForTheError) {
    // Also through the feedback rules alone: a raised error comes before any failed check.
    const std::vector<JudgeStep> steps = {
        {"execution", JsonValue::object()},
        {"expected:x", {{"expected", variable("x", 1).to_json_value()}, {"passed", false}, {"actual", nullptr}}}};
    // Holds whether it is a syntax error, the exception's type, its message and the line. The
    // second one has no line, to test the wording without a number.
    const exec::types::RaisedError syntax{true, "SyntaxError", "invalid syntax", 3};
    const exec::types::RaisedError raised{false, "KeyError", "'k'", std::nullopt};
    // The steps contain a failed check of x, yet the result must be about the raised error, which
    // is passed separately by pointer.
    const auto s = feedback::python_feedback(steps, 0, "", std::nullopt, &syntax);
    EXPECT_EQ(s.error_type, "syntax_error");
    EXPECT_EQ(s.suggestion, "请检查这一行：括号和引号是否配对、冒号和缩进是否正确、两条语句是否写在了同一行。");
    const auto r = feedback::python_feedback(steps, 0, "", std::nullopt, &raised);
    // Without a known line the sentence leaves the number out altogether.
    EXPECT_EQ(r.error_description, "代码抛出 KeyError: 'k'，之后的代码没有运行。");
    EXPECT_EQ(feedback::failed_check_text(variable("x", 1), nullptr, Language::Python, &raised), "没有运行到：代码抛出异常后停止");
    // An empty message drops the colon as well, so the text ends with the exception's name.
    EXPECT_EQ(feedback::raised_text({false, "KeyboardInterrupt", "", 4}), "代码第 4 行抛出 KeyboardInterrupt");
}

// Tests the wording alone, without running code. A null captured value stands for a variable that
// was not obtained, which changes the text from a comparison to a statement that x is missing.
TEST(Feedback, VariableTextsWithAndWithoutACapturedValue) {
    const ExpectedOutput x = variable("x", JsonValue::parse("[1, 2]"));
    // The same list is written without commas for MATLAB and with commas for Python in the next
    // check, so the texts follow the language passed in.
    EXPECT_EQ(feedback::failed_check_text(x, JsonValue::parse("[1, 3]"), Language::Matlab), "期望 x = [1 2]，实际 x = [1 3]");
    EXPECT_EQ(feedback::failed_check_text(x, nullptr, Language::Python), "没有得到 x（期望 x = [1, 2]）");
    // A failed output check has no value to compare, so without a raised error its text is empty.
    EXPECT_EQ(feedback::failed_check_text(console("done"), nullptr, Language::Python), "");
    const auto missing = feedback::feedback_for_expected(x, nullptr, Language::Python, std::nullopt);
    // Besides saying what is missing, the feedback asks the learner to check that x is assigned at
    // all.
    EXPECT_EQ(missing.error_description, "没有得到 x（期望 x = [1, 2]）：请确认代码给变量 x 赋了值。");
    const auto matlab = feedback::feedback_for_expected(x, JsonValue::parse("[1, 3]"), Language::Matlab, std::nullopt);
    // The advice on matrix indexing and element-wise operators belongs to MATLAB; the C test above
    // expects different words for the same kind of failure.
    EXPECT_EQ(matlab.suggestion, "请检查计算逻辑，注意运算符优先级、矩阵索引和元素级运算符（如 .^）。");
}

}  // namespace
}  // namespace calivorn_course_judge::strategies::code_execution
