/*
 * Tests the code judge on two levels: the plain functions that merge starter and answer, resolve
 * course paths and look into a work folder, and whole runs through the C, MATLAB and Python
 * validators. A run test writes the course files it needs, puts the expected outputs in a config,
 * wraps that in a question with a fresh id, and hands it to validate() with an answer or to
 * validate_reference(). What comes back has two layers: an error when the judge refused or could
 * not finish, otherwise a result whose is_correct, steps and error_type describe the code. Fresh
 * ids let a test look for its own work folder in a root shared with others.
 */
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/expected.hpp"

#include "common/fs/remove_tree.hpp"
#include "common/process/testing/sandbox.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace calivorn_course_judge::strategies::code_execution {
namespace {

using namespace std::chrono_literals;
using exec::testing::read_text;

TEST(ScriptMerge, LanguagesKeepTheirStarterParts) {
    // The starter is kept up to its first function and the answer takes that function's place. The
    // int line inside the block comment must not count as code, or the cut would fall in the
    // middle of the comment. The CRLF after the include comes out as a plain newline.
    EXPECT_EQ(merge_c_starter("// a\n#include <x.h>\r\n\n/* b\nint in_comment;\n*/\nint f(void) {\n  return 1;\n}\n",
                              "int f(void) { return 2; }"),
              "// a\n#include <x.h>\n\n/* b\nint in_comment;\n*/\nint f(void) { return 2; }");
    // A blank answer is treated differently by language: C gives an empty program even when the
    // starter has a prototype, while Python falls back to the starter with its trailing blanks
    // cut. A Python answer that is not blank replaces the starter whole, its final newline kept.
    EXPECT_EQ(merge_c_starter("int f(void);\n", "  \n"), "");
    EXPECT_EQ(compose_python_script("print(1)\n\n  ", " \t"), "print(1)");
    EXPECT_EQ(compose_python_script("print(1)", "x = 2\n"), "x = 2\n");
    // Comment lines first; open assignments dropped when the last code line is one.
    EXPECT_EQ(merge_matlab_starter("% 题目\nx = 1;\n% 注释\ny =\nz = 3;\nresult =  \n", "result = x + z;"),
              "% 题目\n% 注释\nx = 1;\nz = 3;\nresult = x + z;");
    // The last code line, b = 1;, is complete, so the open a = above it stays, where y = was
    // dropped in the case before.
    EXPECT_EQ(merge_matlab_starter("a =\nb = 1;\n", ""), "a =\nb = 1;");
    EXPECT_EQ(starter_file_name("code/start.c"), "start.c");
    // A backslash separates folders too, although on POSIX std::filesystem would take it as an
    // ordinary character of the name.
    EXPECT_EQ(starter_file_name("code\\start.c"), "start.c");
    EXPECT_EQ(starter_file_name("start.m"), "start.m");
    // What passes takes no arguments: void or empty parentheses, extra spaces, or no parentheses
    // at all. A parameter list is refused, and the error quotes the signature so the course author
    // can find it.
    for (std::string_view ok : {"int solve(void)", "int solve()", "double f( void )", "int g"})
        EXPECT_TRUE(check_scaffold_signature(ok)) << ok;
    const auto bad = check_scaffold_signature("int add(int a, int b)");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().to_string().find("'int add(int a, int b)'"), std::string::npos);
}

TEST_F(CodeJudge, CoursePathsOutsideTheCourseCountAsMissing) {
    write_text(dir / "secret.c", "int solve(void) { return 7; }\n");
    // The link itself lies inside the course and only its target is outside, so a check of the
    // path's text alone would let it through. It is asked for below both by path and by bare name,
    // since the search by name must not accept it either.
    fs::create_symlink(dir / "secret.c", course() / "code/linked.c");
    EXPECT_TRUE(resolve_course_file(course(), "code/start.c").usable);
    EXPECT_TRUE(resolve_course_file(course(), "start.c").usable);  // found by name below the folder
    for (std::string_view outside : {"../secret.c", "/etc/hostname", "code/linked.c", "linked.c", "code/missing.c"})
        EXPECT_FALSE(resolve_course_file(course(), outside).usable) << outside;

    auto config = c_config({console("x")});
    config.starter_code_path = "../secret.c";
    const auto learner = c_validator().validate(code_question(unique_id("q"), config), "int main(void){return 0;}");
    ASSERT_FALSE(learner);
    EXPECT_TRUE(learner.error().to_string().starts_with("Validation failed: failed to read starter code at "));
    // The starter path is still the outside one from above. A reference path that leads out of the
    // course ends as AssetNotFound.
    config.reference_code_path = "code/linked.c";
    const auto reference = c_validator().validate_reference(code_question(unique_id("q"), config));
    ASSERT_FALSE(reference);
    EXPECT_NE(reference.error().get_if<JudgeError::AssetNotFound>(), nullptr);

    // A setup script outside the course is left out: the program still compiles and runs.
    config = c_config({console("ran")});
    config.data_setup = "../setup.c";
    // The #error would stop the compiler if this file were pulled in, so a correct verdict shows
    // that it was not. The answer includes nothing itself: puts is declared by the include in the
    // starter's top part.
    write_text(dir / "setup.c", "#error outside setup was used\n");
    const auto judged = c_validator().validate(code_question(unique_id("q"), config),
                                               "int main(void) { puts(\"ran\"); return 0; }");
    ASSERT_TRUE(judged) << judged.error().to_string();
    EXPECT_TRUE(judged->is_correct);
}

TEST_F(CodeJudge, CAnswersEndToEnd) {
    const Question q = [&] {
        Question q = code_question(unique_id("c"), c_config({variable("solve", 42)}));
        // The hint is needed for the wrong answers further down, where it must come back as the
        // suggestion.
        q.hints.push_back({1, "想想 6 乘 7"});
        return q;
    }();
    const auto v = c_validator();

    auto right = v.validate(q, "int solve(void) { return 6 * 7; }");
    ASSERT_TRUE(right) << right.error().to_string();
    EXPECT_TRUE(right->is_correct);
    EXPECT_EQ(right->evaluation->score, "correct");
    // One step for the run, then one for each expected output in the question's order: here 1 + 1
    // = 2.
    ASSERT_EQ(right->evaluation->steps.size(), 2u);
    EXPECT_EQ(right->evaluation->steps[0].id, "execution");
    // A run that drew nothing leaves the key out, rather than giving an empty list.
    EXPECT_FALSE(right->evaluation->steps[0].output.contains("visualization_files"));
    // The id spells out the expected data as the course wrote it, so the integer 42 stays
    // Number(42), while the value read back from the run is compared as the double 42.0.
    EXPECT_EQ(right->evaluation->steps[1].id, R"(expected:Variable { name: "solve", value: Number(42), tolerance: None })");
    EXPECT_EQ(right->evaluation->steps[1].output["actual"], 42.0);
    EXPECT_FALSE(right->evaluation->error_type);
    EXPECT_FALSE(has_work_folder("vrk-student-c", q.id));  // removed after the run

    struct Case {
        std::string answer, error_type, description_start;
    };
    const std::vector<Case> wrong = {
        {"int solve(void) { return 41; }", "variable_wrong_value", "变量 solve 的值与期望不符：期望 solve = 42，实际 solve = 41。"},
        {"int solve(void) { return }", "compile_error", "C 代码编译/运行失败："},
        // Ended by a signal with nothing on stderr: no variable was written.
        {"#include <signal.h>\nint solve(void) { raise(SIGKILL); return 42; }", "variable_wrong_value",
         "没有得到 solve（期望 solve = 42）"},
    };
    for (const auto& c : wrong) {
        auto r = v.validate(q, c.answer);
        // Code that does not compile or dies on a signal is still a judged answer: validate()
        // returns a result, not an error. Only the start of the description is compared, as more
        // text may follow it.
        ASSERT_TRUE(r) << c.answer << ": " << r.error().to_string();
        EXPECT_FALSE(r->is_correct) << c.answer;
        EXPECT_EQ(r->evaluation->error_type, c.error_type) << c.answer;
        EXPECT_TRUE(r->evaluation->error_description->starts_with(c.description_start)) << c.answer;
        EXPECT_EQ(r->evaluation->suggestion, "想想 6 乘 7");
    }

    // A crash after the result was written still is no successful run.
    auto crash = c_validator().validate(code_question(unique_id("c"), c_config({console("before")})),
                                        "#include <stdio.h>\n#include <signal.h>\n"
                                        "int main(void) { puts(\"before\"); fflush(stdout); raise(SIGKILL); return 0; }");
    // The fflush in the program matters: SIGKILL gives stdio no chance to write its buffer, so
    // without it the text could be lost and the answer would be wrong for that reason instead of
    // for the crash.
    ASSERT_TRUE(crash) << crash.error().to_string();
    EXPECT_FALSE(crash->is_correct);
    // A process ended by a signal has no exit status of its own; the run reports -1.
    EXPECT_EQ(crash->run_output->exit_code, -1);
    EXPECT_EQ(crash->evaluation->error_type, "wrong_answer");

    // A signature the scaffold cannot call is a clear preparation error; nothing is run.
    auto params = c_config({variable("add", 3)});
    params.entry_signature = "int add(int a, int b)";
    const Question pq = code_question(unique_id("c"), params);
    auto refused = v.validate(pq, "int add(int a, int b) { return a + b; }");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().to_string().find("int add(int a, int b)"), std::string::npos);
    EXPECT_FALSE(has_work_folder("vrk-student-c", pq.id));

    // Blocked code writes nothing and runs nothing.
    const Question bq = code_question(unique_id("c"), c_config({console("x")}));
    // Compared as a difference, because the runs earlier in this test may already stand in
    // calls().
    const std::size_t runs = calls().size();
    auto blocked = v.validate(bq, "int main(void) { system(\"touch pwned\"); return 0; }");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().get_if<JudgeError::SecurityBlocked>(), nullptr);
    EXPECT_FALSE(has_work_folder("vrk-student-c", bq.id));
    EXPECT_EQ(calls().size(), runs);
}

TEST_F(CodeJudge, CLoopsAndFloodsEndWithoutLeftovers) {
    // Has to exist before the run, since the program reads QV_RUN_MARK from its environment and
    // notes it in a file. It closes that file before it starts to spin, so the note is complete
    // when the one-second limit ends the run, and expect_all_gone() can use it.
    const exec::testing::ScopedRunMark mark;
    const fs::path noted = dir / "marks";
    auto loop = c_validator(1s).validate(
        code_question(unique_id("c"), c_config({console("never")})),
        "#include <stdio.h>\n#include <stdlib.h>\nint main(void) { const char *m = getenv(\"QV_RUN_MARK\"); "
        "FILE *f = fopen(\"" +
            noted.string() + "\", \"w\"); fprintf(f, \"%s\\n\", m ? m : \"\"); fclose(f); for (;;) {} }");
    // Running out of time is an error of the run, not a wrong answer, so there is no result to
    // look into.
    ASSERT_FALSE(loop);
    EXPECT_NE(loop.error().get_if<JudgeError::CodeExecution>(), nullptr);
    exec::testing::expect_all_gone(mark, noted);

    // The program writes 400000 lines of 11 bytes, about 4.4 MB, and then the line that is
    // checked. The judge keeps the tail of such output and puts a note about the dropped front
    // before it, which is why "end" is still found.
    auto flood = c_validator().validate(
        code_question(unique_id("c"), c_config({console("end")})),
        "#include <stdio.h>\nint main(void) { for (int i = 0; i < 400000; ++i) puts(\"0123456789\"); "
        "puts(\"end\"); return 0; }");
    ASSERT_TRUE(flood) << flood.error().to_string();
    EXPECT_TRUE(flood->is_correct);
    EXPECT_TRUE(flood->run_output->truncated);
    EXPECT_TRUE(flood->run_output->stdout.starts_with("…（已省略前 "));
}

TEST_F(CodeJudge, CReferenceRuns) {
    write_text(course() / "code/ref.c", "#include <stdio.h>\nint main(void) { puts(\"42\"); return 0; }\n");
    auto right = c_validator().validate_reference(code_question(unique_id("r"), c_config({console("42")})));
    ASSERT_TRUE(right) << right.error().to_string();
    EXPECT_TRUE(right->is_correct);
    EXPECT_EQ(right->evaluation->suggestion, "Reference execution produced all expected outputs.");
    EXPECT_FALSE(right->evaluation->error_type);
    // A learner's result carries the run's output, a reference's does not. Its check steps also
    // have a shape of their own: the expected output as data and whether it passed.
    EXPECT_FALSE(right->run_output);
    EXPECT_EQ(right->evaluation->steps[1].output, JsonValue::parse(R"({"expected":{"type":"consoleContains",
        "substring":"42"},"passed":true})"));

    // The expected 42 is printed as before and main still ends with 0, so the text on stderr is
    // what makes this reference fail.
    write_text(course() / "code/ref.c", "#include <stdio.h>\nint main(void) { fputs(\"w\", stderr); puts(\"42\"); }\n");
    auto wrong = c_validator().validate_reference(code_question(unique_id("r"), c_config({console("42")})));
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->is_correct);
    EXPECT_EQ(wrong->evaluation->error_description, "one or more expected outputs did not match");

    auto none = c_config({});
    // c_config() fills in a reference path, so it has to be cleared to get the error for a missing
    // one.
    none.reference_code_path.clear();
    auto missing = c_validator().validate_reference(code_question(unique_id("r"), none));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "Validation failed: C reference validation requires reference_code_path");

    // A reference passes through the same block on system() as an answer, even with no expected
    // outputs to check.
    write_text(course() / "code/ref.c", "int main(void) { system(\"true\"); return 0; }\n");
    auto blocked = c_validator().validate_reference(code_question(unique_id("r"), c_config({})));
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().get_if<JudgeError::SecurityBlocked>(), nullptr);
}

// Only names the two scripts; a test that needs start.m or ref.m writes it into the course folder
// itself.
course_model::MatlabValidationConfig matlab_config(std::vector<ExpectedOutput> expected, bool allow_mlint = true) {
    course_model::MatlabValidationConfig m;
    m.starter_code_path = "start.m";
    m.reference_code_path = "ref.m";
    m.expected_outputs = std::move(expected);
    m.allow_mlint_warnings = allow_mlint;
    return m;
}

TEST_F(CodeJudge, MatlabAnswersWithChartsAndInspectionCopies) {
    write_text(course() / "start.m", "% 绘图\nresult =\n");
    ExpectedOutput::Visualization chart;
    chart.marvex_scene = true;
    chart.scene_pattern = JsonValue::parse(R"({"elements":[{"type":"line"}]})");
    const Question q = code_question(
        unique_id("m/1"),
        matlab_config({variable("x", 3.0, 0.01), console("hello"), chart, ExpectedOutput::PlotFile{"figure_1_1.ucv"}}));
    const auto v = matlab_validator();
    auto right = v.validate(q, "%! var x 3.004\n%! print hello\n%! figure figure_1_1.mvs");
    ASSERT_TRUE(right) << right.error().to_string();
    EXPECT_TRUE(right->is_correct) << right->evaluation->steps.back().output.dump();
    // Every kind of check by its data id, the same in every language.
    std::vector<std::string> ids;
    for (const auto& step : right->evaluation->steps) ids.push_back(step.id);
    // The steps follow the order of the expected outputs. Options that were not set still appear
    // in an id, as None or as their default, so adding a field to an expected output or changing a
    // default changes these ids.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "execution",
                       R"(expected:Variable { name: "x", value: Number(3.0), tolerance: Some(0.01) })",
                       R"(expected:ConsoleContains { substring: "hello" })",
                       R"(expected:Visualization { marvex_scene: true, scene_pattern: Some(Object {"elements": )"
                       R"(Array [Object {"type": String("line")}]}), filename_pattern: None, tolerance: None, )"
                       R"(allow_extra_elements: true })",
                       R"(expected:PlotFile { filename: "figure_1_1.ucv" })"}));
    EXPECT_EQ(right->evaluation->steps[0].output["visualization_files"], JsonValue::parse(R"(["figure_1_1.ucv"])"));
    ASSERT_EQ(right->visualization_files.size(), 1u);
    EXPECT_EQ(right->visualization_files[0].kind, "ucv");
    EXPECT_EQ(right->visualization_file_names, std::vector<std::string>{"figure_1_1.ucv"});
    EXPECT_EQ(right->evaluation->steps[1].output["actual"], 3.004);
    // The question id contains a slash, so the folder's name needs the file-safe form. This copy
    // outlives the run, so the test has to remove it from the shared root.
    const fs::path inspect = *judge_work_root() / ("vrk-inspect-" + file_name_safe(q.id));
    EXPECT_TRUE(fs::is_regular_file(inspect / "figure_1_1.ucv"));
    EXPECT_TRUE(qv::fs::remove_tree(inspect));

    // No figure: the chart and the plot file fail; the first failed check names the feedback.
    auto wrong = v.validate(q, "%! var x 3\n%! print hello");
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->is_correct);
    EXPECT_EQ(wrong->evaluation->error_type, "visualization_mismatch");

    auto failed = v.validate(q, "%! stderr 未定义变量\n%! exit 1");
    ASSERT_TRUE(failed);
    // The variable, text and figure are missing here as well, but a failed run with a message on
    // stderr is reported before any unmet check, and the description quotes that message.
    EXPECT_EQ(failed->evaluation->error_type, "runtime_error");
    EXPECT_EQ(failed->evaluation->error_description, "代码执行失败：未定义变量\n");
}

TEST_F(CodeJudge, PythonAnswersAndReferences) {
    write_text(course() / "start.py", "x = 0\n");
    // SIGTERM ends Python without flushing its buffers, so flush=True is what gets the text out.
    // The signal then gives an exit code other than 0 while the expected output is there.
    write_text(course() / "ref.py", "print('ok', flush=True)\nimport signal\nsignal.raise_signal(signal.SIGTERM)\n");
    course_model::PythonValidationConfig config;
    config.starter_code_path = "start.py";
    config.reference_code_path = "ref.py";
    config.expected_outputs = {console("ok")};
    const auto v = python_validator();
    const Question q = code_question(unique_id("py"), config);

    // A non-zero exit with every check met is correct for a learner...
    auto right = v.validate(q, "print('ok', flush=True)\nimport signal\nsignal.raise_signal(signal.SIGTERM)\n");
    ASSERT_TRUE(right) << right.error().to_string();
    EXPECT_TRUE(right->is_correct);
    // This differs from C, where CAnswersEndToEnd judges a program killed after printing the right
    // text as wrong.
    EXPECT_NE(right->run_output->exit_code, 0);

    // ...but not for a reference.
    auto reference = v.validate_reference(q);
    ASSERT_TRUE(reference) << reference.error().to_string();
    EXPECT_FALSE(reference->is_correct);
    EXPECT_EQ(reference->evaluation->steps[0].id, "execution");
    EXPECT_EQ(reference->evaluation->steps[1].id, R"(expected:ConsoleContains { substring: "ok" })");
    EXPECT_EQ(reference->evaluation->steps[1].output["details"], JsonValue::object());

    config.expected_outputs = {variable("x", 42)};
    // q holds its own copy of the config, so changing config does not reach it and a new question
    // is needed.
    const Question vq = code_question(unique_id("py"), config);
    auto computed = v.validate(vq, "x = 6 * 7\n");
    ASSERT_TRUE(computed);
    EXPECT_TRUE(computed->is_correct);
    // Code that raised is told by its exception; a variable it set before still shows its value.
    auto wrong = v.validate(vq, "x = 1\nraise ValueError('boom')\n");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->evaluation->error_type, "runtime_error");
    EXPECT_EQ(wrong->evaluation->steps[1].id, R"(expected:Variable { name: "x", value: Number(42), tolerance: None })");
    EXPECT_EQ(wrong->evaluation->steps[1].output["actual"], 1.0);
    // The step keeps the value as the double 1.0, but the text for the learner shows whole numbers
    // without a decimal part.
    EXPECT_EQ(wrong->evaluation->steps[1].output["description"], "期望 x = 42，实际 x = 1");
}

// An answer that reads its own status through /proc/<its pid>, as it would by hand, finds its own process
// there (the run's /proc is that of its PID namespace), as the test's user and as an ordinary user.
TEST_F(CodeJudge, APythonAnswerFindsItsOwnProcessInProc) {
    // total becomes 385, the sum of the squares of 1 to 10, only if the status under the process's
    // own number agrees with /proc/self in both name and pid; otherwise it is -1 and the variable
    // check fails. With a /proc of another PID namespace that number would name a different
    // process or none.
    const std::string answer =
        "import os\n\ndef field(path, key):\n    for line in open(path):\n        if line.startswith(key + ':'):\n"
        "            return line.split(':', 1)[1].strip()\n\nme = '/proc/%d/status' % os.getpid()\n"
        "same = field(me, 'Name') == field('/proc/self/status', 'Name') and field(me, 'Pid') == "
        "field('/proc/self/status', 'Pid')\ntotal = sum(i * i for i in range(1, 11)) if same else -1\nprint('done')\n";
    write_text(course() / "start.py", "total = 0\n");
    course_model::PythonValidationConfig config;
    config.starter_code_path = "start.py";
    config.expected_outputs = {variable("total", 385), console("done")};
    const Question q = code_question(unique_id("py"), config);
    // 0 when judged right, 2 when this system gives the run no /proc of its own (said on stdout).
    const auto judged_right = [&] {
        // Asked on each call, because the second call is made as another user. The comma
        // expression prints the reason and then returns the code; 1 stands for an error of the
        // judge or a wrong verdict.
        if (const std::string why = qv::process::testing::own_proc_refusal(); !why.empty())
            return std::printf("not tried: %s\n", why.c_str()), 2;
        auto r = python_validator().validate(q, answer);
        if (!r) return std::fprintf(stderr, "%s\n", r.error().to_string().c_str()), 1;
        if (!r->is_correct) return std::fprintf(stderr, "%s\n", r->run_output->stdout.c_str()), 1;
        return 0;
    };
    const int as_test_user = judged_right();
    if (as_test_user == 2) GTEST_SKIP() << "the system gives a run no /proc of its own";
    EXPECT_EQ(as_test_user, 0);
    // Only root can go on to become another user, so elsewhere the test ends after its first half.
    if (::geteuid() != 0) return;
    // The validator writes into the course folder, so the ordinary user must be given the folder
    // before the switch.
    exec::testing::hand_to_ordinary_user(dir);
    // EXPECT_EXIT runs this in a child process, so giving up root does not carry over to later
    // tests. Only code 1 counts as failure: a 2, no /proc for this user, is let pass. _Exit leaves
    // without running the parent's exit handlers or destructors.
    EXPECT_EXIT(std::_Exit(exec::testing::become_ordinary_user() ? (judged_right() == 1 ? 1 : 0) : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST(ExpectedChecks, PlotFilesInsideTheWorkFolderOnly) {
    auto work = create_work_dir("vrk-python", "plots");
    ASSERT_TRUE(work);
    write_text(work->path() / "full.png", "x");
    write_text(work->path() / "empty.png", "");
    // A link inside the folder that points out of it counts as no plot at all, just like an empty
    // file, a path with .. or an absolute path. Reading follows the same rule and yields nothing
    // for the link.
    fs::create_symlink("/etc/hostname", work->path() / "outside.png");
    EXPECT_TRUE(plot_file_present(work->held(), "full.png"));
    for (std::string_view name : {"empty.png", "missing.png", "outside.png", "../plots", "/etc/hostname"})
        EXPECT_FALSE(plot_file_present(work->held(), name)) << name;
    EXPECT_FALSE(read_work_file(work->held(), "outside.png", 1 << 20));
    EXPECT_EQ(read_work_file(work->held(), "full.png", 1 << 20), "x");
    remove_work_dir(*work);
}

}  // namespace
}  // namespace calivorn_course_judge::strategies::code_execution
