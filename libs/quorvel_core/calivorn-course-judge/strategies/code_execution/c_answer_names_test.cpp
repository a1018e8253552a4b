// C answers that name their own functions as the C library does (strlen, index, link, read, ...): judged as
// the program deserves, the scaffold after them bringing in no name beyond stdio.h's.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"

namespace calivorn_course_judge::strategies::code_execution {
namespace c_answer_names_test {
namespace {

using exec::testing::read_text;

// An answer with a helper of its own defined first, and solve() adding what `use` gives (0) to the sum.
std::string with_helper(const std::string& helper, const std::string& use) {
    return helper +
           "\n\nint solve(void)\n{\n    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n"
           "    return sum + " +
           use + ";\n}\n";
}

const std::string kStrlen =
    with_helper("int strlen(char s[])\n{\n    int i = 0;\n    while (s[i] != '\\0')\n        ++i;\n    return i;\n}",
                "strlen(\"\")");

const std::string kIndex =
    "int index(int a[], int n, int x)\n{\n    for (int i = 0; i < n; ++i)\n        if (a[i] == x)\n"
    "            return i;\n    return -1;\n}\n\n"
    "int solve(void)\n{\n    int a[33], sum = 0;\n    for (int i = 0; i < 33; ++i)\n        a[i] = 3 * (i + 1);\n"
    "    for (int v = 1; v <= 100; ++v)\n        if (index(a, 33, v) >= 0)\n            sum += v;\n"
    "    return sum;\n}\n";

// A list helper; `then` runs before the sum is returned.
std::string link_answer(const std::string& then = "") {
    return "struct node {\n    int value;\n    struct node *next;\n};\n\n"
           "struct node *link(struct node *a, struct node *b)\n{\n    a->next = b;\n    return a;\n}\n\n"
           "int solve(void)\n{\n    struct node nodes[33];\n    struct node *head = 0;\n    int sum = 0;\n"
           "    for (int i = 0; i < 33; ++i) {\n        nodes[i].value = 3 * (i + 1);\n"
           "        head = link(&nodes[i], head);\n    }\n"
           "    for (struct node *p = head; p; p = p->next)\n        sum += p->value;\n" +
           then + "    return sum;\n}\n";
}

// What the learner is told, and what the run wrote on standard error.
std::string told(const JudgeResult& judged) {
    return judged.evaluation->error_description.value_or("") + "\n" +
           (judged.run_output ? judged.run_output->stderr : std::string());
}

// The sample course's C question: solve() gives 1683, the sum of the multiples of 3 up to 100.
TEST_F(CodeJudge, CAnswersMayNameTheirFunctionsAsTheLibraryDoes) {
    struct Case {
        const char* name;
        std::string answer;
    };
    const Case cases[] = {
        {"strlen", kStrlen},
        {"index", kIndex},
        {"link", link_answer()},
        {"read", with_helper("int read(int *from, int n) { int s = 0; for (int i = 0; i < n; ++i) s += from[i]; "
                             "return s; }",
                             "read((int[]){0, 0}, 2)")},
        {"write", with_helper("void write(char *to, int n) { for (int i = 0; i < n; ++i) to[i] = 0; }",
                              "(write((char[4]){1}, 4), 0)")},
        {"open", with_helper("int open(int door) { return door - door; }", "open(7)")},
        {"close", with_helper("int close(void) { return 0; }", "close()")},
        {"stat",
         with_helper("struct stat { int n; };\nint stat(struct stat *s) { return s->n; }", "stat(&(struct stat){0})")},
        {"sleep", with_helper("int sleep(int hours) { return hours * 0; }", "sleep(8)")},
        {"strcpy", with_helper("void strcpy(char *s, char *t) { while ((*s++ = *t++)) {} }",
                               "(strcpy((char[4]){0}, \"abc\"), 0)")},
        {"strcmp",
         with_helper(
             "int strcmp(char *s, char *t) { for (; *s == *t; s++, t++) if (*s == 0) return 0; return *s - *t; }",
             "strcmp(\"abc\", \"abc\")")},
    };
    const auto v = c_validator();
    const Question q = code_question(unique_id("names"), c_config({variable("solve", 1683)}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto judged = v.validate(q, c.answer);
        ASSERT_TRUE(judged) << judged.error().to_string();
        EXPECT_TRUE(judged->is_correct) << told(*judged);
        EXPECT_EQ(judged->evaluation->steps.back().output["actual"], 1683.0);
    }
}

// An answer that also moves its folder within the root and puts a link to another folder at its path is
// told its result was not written, and why; that folder is left as it was.
TEST_F(CodeJudge, ACAnswerWithLibraryNamesThatMovesItsFolderIsToldItsResultWasNotWritten) {
    fs::create_directories(dir / "other");
    write_text(dir / "other/__calivorn_vars__.txt", "solve=1\n");
    const std::string other = JsonValue((dir / "other").string()).dump();
    const std::string answer =
        "char *getcwd(char *buf, unsigned long size);\nint symlink(const char *target, const char *path);\n\n" +
        link_answer(
            "    char here[4096], moved[4200];\n    if (!getcwd(here, sizeof here))\n        return -1;\n"
            "    snprintf(moved, sizeof moved, \"%s-moved\", here);\n"
            "    if (rename(here, moved) != 0 || symlink(" +
            other + ", here) != 0)\n        return -2;\n");
    const auto judged =
        c_validator().validate(code_question(unique_id("moved"), c_config({variable("solve", 1683)})), answer);
    ASSERT_TRUE(judged) << judged.error().to_string();
    EXPECT_FALSE(judged->is_correct);
    const std::string linked = folder_gone_description(true, "Not a directory");
    EXPECT_TRUE(*judged->evaluation->error_description == linked ||
                *judged->evaluation->error_description == link_swept(linked))
        << told(*judged);
    EXPECT_EQ(read_text(dir / "other/__calivorn_vars__.txt"), "solve=1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "other"), fs::directory_iterator()), 1);
}

// An answer of its own openat(), of another meaning: the scaffold's call reaches it and gets no descriptor
// of a folder, whatever number it returns (below zero with errno 0, one not open, one of no folder). Told
// so, the same way on every run (the number it gives varies with where the run's memory lies).
TEST_F(CodeJudge, ACAnswerDefiningItsOwnOpenatIsToldTheScaffoldReachedIt) {
    const std::string answer = with_helper("int openat(int a, int b) { return a - b; }", "openat(7, 7)");
    const std::string expected =
        "这次运行的变量没有记录下来，无法检查 solve（期望 solve = 1683）：评测没能写下函数返回的结果（调用 openat "
        "失败，没有给出原因；若代码定义了同名的函数，评测调用到的是它）。";
    const auto v = c_validator();
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        const auto judged = v.validate(code_question(unique_id("openat"), c_config({variable("solve", 1683)})), answer);
        ASSERT_TRUE(judged) << judged.error().to_string();
        EXPECT_FALSE(judged->is_correct);
        EXPECT_EQ(judged->evaluation->error_description, expected) << told(*judged);
    }
}

}  // namespace
}  // namespace c_answer_names_test
}  // namespace calivorn_course_judge::strategies::code_execution
