/*
 * Runs the built-in rules over short snippets in each language and checks which rule ids come back
 * and in what order. A single guard, built on first use, serves nearly every test; hits() flattens
 * one scan into ids and check() compares a whole table of cases. The later tests cover line
 * numbers, snippet cutting, the settings that soften or switch off the guard, ill-formed text and
 * concurrent scans.
 */
#include "quorvel_core/calivorn-course-execution/code_guard.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace calivorn_course_execution::code_guard {
namespace {

using L = GuardLanguage;

// The function-local static is built once, on the first call, and the language makes that step
// safe between threads. The reference is const, so a test that changes settings must build its own
// guard.
const CodeGuard& guard() {
    static const CodeGuard g = CodeGuard::builtin();
    return g;
}

// Rule ids hit by one line, blocked first then warnings.
std::vector<std::string> hits(std::string_view line, L lang) {
    // The line is scanned as a whole source, so a case that contained a line break would count as
    // several lines.
    GuardReport r = guard().scan(line, lang);
    std::vector<std::string> ids;
    for (const auto& v : r.blocked) ids.push_back(v.rule_id);
    for (const auto& v : r.warnings) ids.push_back("warn:" + v.rule_id);
    return ids;
}

// The ids are compared as a vector, so their order matters as well as their presence; an empty
// list means the line must pass without even a warning.
struct Case {
    const char* line;
    std::vector<std::string> ids;
};

// EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed line
// tells which case failed.
void check(L lang, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(hits(c.line, lang), c.ids) << c.line;
}

TEST(CodeGuard, TableHasThirtyRulesInOrder) {
    const auto& rules = guard().rules;
    // This must be an ASSERT, because the checks below index the vector and would read past its
    // end if the table were shorter.
    ASSERT_EQ(rules.size(), 30u);
    EXPECT_EQ(rules.front().rule_id, "py_os_system");
    EXPECT_EQ(rules[13].rule_id, "ml_system");
    EXPECT_EQ(rules.back().rule_id, "c_remove_unlink");
    int warn = 0;
    // The comparison adds 1 for each warning rule and 0 for the others.
    for (const auto& r : rules) warn += r.severity == GuardSeverity::Warn;
    EXPECT_EQ(warn, 4);
}

// Matching works on the text and not on parsed code, so a comment or a string that mentions
// subprocess is hit too. The near misses, such as "mysubprocess" and "evaluate(x)", keep the
// patterns tied to whole words. One line may break several rules, as the os.fork() loop does.
TEST(CodeGuard, PythonRules) {
    check(L::Python, {
                         {"os.system('ls')", {"py_os_system"}},
                         {"# import subprocess", {"py_subprocess"}},
                         {"s = 'subprocess'", {"py_subprocess"}},
                         {"mysubprocess = 1", {}},
                         {"os.popen('x')", {"py_os_popen"}},
                         {"eval (x)", {"py_eval_exec"}},
                         {"exec(code)", {"py_eval_exec"}},
                         {"evaluate(x)", {}},
                         {"__import__('os')", {"py_dunder_import"}},
                         {"import importlib", {"py_importlib"}},
                         {"import socket", {"py_socket_net"}},
                         {"from http.client import HTTPConnection", {"py_socket_net"}},
                         {"import requests_mock_x", {}},
                         {"os.kill(1, 9)", {"py_os_fork"}},
                         {"shutil.rmtree('d')", {"py_shutil_rmtree"}},
                         {"shutil.copy('a', 'b')", {}},
                         {"open('../../etc/passwd')", {"py_path_traversal"}},
                         {"while True: os.fork()", {"py_os_fork", "py_while_fork"}},
                         {"getattr( os, 'system')", {"py_getattr_os"}},
                         {"open('C:/data.txt', 'w')", {"warn:py_abs_path_write"}},
                         {"open(\"d:\\\\x\")", {"warn:py_abs_path_write"}},
                         {"print('hello')", {}},
                     });
}

// A rule reports at most once per line here: "dos('x'); unix ('y')" gives a single ml_dos_unix.
// The "!" cases expect a hit at the start of a line, after spaces or after a semicolon, but not in
// "a != b". The call inside the evalc string counts as well, so that line gives two ids.
TEST(CodeGuard, MatlabRules) {
    check(L::Matlab, {
                         {"system('dir')", {"ml_system"}},
                         {"dos('x'); unix ('y')", {"ml_dos_unix"}},
                         {"eval('x=1')", {"ml_eval"}},
                         {"evalin('base', 'x')",
                          {
                              "ml_evalin",
                          }},
                         {"run('other.m')", {"ml_run"}},
                         {"!dir", {"ml_shell_escape"}},
                         {"  ! ls", {"ml_shell_escape"}},
                         {"x = 1; !ls", {"ml_shell_escape"}},
                         {"if a != b", {}},
                         {"if a ~= b", {}},
                         {"rmdir('d')", {"ml_rmdir"}},
                         {"webread(url)", {"ml_webwrite"}},
                         {"evalc('system(1)')", {"ml_system", "ml_evalc_system"}},
                         {"delete('a.txt')", {"warn:ml_delete"}},
                         {"cd('C:\\work')", {"warn:ml_cd_abs"}},
                         {"x = runner(1)", {}},
                     });
}

// The dot in "os.system" is a word boundary, so the C rule hits there, while "ecosystem(" has a
// letter before "system" and passes.
TEST(CodeGuard, CRules) {
    check(L::C, {
                    {"system(\"ls\");", {"c_system"}},
                    {"os.system(\"ls\");", {"c_system"}},
                    {"execvp(argv[0], argv);", {"c_exec_family"}},
                    {"FILE *p = popen(\"x\", \"r\");", {"c_popen"}},
                    {"pid_t p = fork();", {"c_fork"}},
                    {"int s = socket(AF_INET, SOCK_STREAM, 0);", {"c_socket"}},
                    {"remove(\"a\"); unlink(\"b\");", {"warn:c_remove_unlink"}},
                    {"int ecosystem(void);", {}},
                });
}

// The same text gives c_system under C and py_os_system under Python, and a bare system() call
// means nothing to the Python rules.
TEST(CodeGuard, OnlyTheRequestedLanguagesRulesRun) {
    EXPECT_EQ(hits("os.system('ls')", L::C), std::vector<std::string>{"c_system"});
    EXPECT_EQ(hits("system('x')", L::Python), std::vector<std::string>{});
}

TEST(CodeGuard, WordBoundariesFollowUnicode) {
    // A letter outside ASCII is a word character, so no boundary stands before "eval".
    EXPECT_TRUE(hits("ééval(x)", L::Python).empty());
    // The space after the accented letter brings the boundary back, so the rule hits again.
    EXPECT_EQ(hits("é eval(x)", L::Python), std::vector<std::string>{"py_eval_exec"});
}

TEST(CodeGuard, LinesSnippetsAndSeverities) {
    GuardReport r = guard().scan("print(1)\n\n  import subprocess  \r\nx", L::Python);
    ASSERT_EQ(r.blocked.size(), 1u);
    EXPECT_EQ(r.blocked[0].line, 3u);
    EXPECT_EQ(r.blocked[0].snippet, "import subprocess");
    EXPECT_EQ(r.blocked[0].message, "禁止使用 subprocess 启动进程");

    // The prefix has 19 characters, so 231 more make 250; the snippet keeps the first 200 and
    // gains an ellipsis.
    std::string long_line = "import subprocess #" + std::string(231, 'x');  // 250 characters
    auto v = guard().scan(long_line, L::Python).blocked.at(0);
    EXPECT_EQ(v.snippet, long_line.substr(0, 200) + "\u2026");
    // Exactly 200 characters is still within the limit, so no ellipsis is added.
    std::string exact = "import subprocess #" + std::string(181, 'x');  // 200 characters
    EXPECT_EQ(guard().scan(exact, L::Python).blocked.at(0).snippet, exact);
    // The limit counts characters, not bytes. Of 19 + 190 = 209 characters, 200 stay: 19 of one
    // byte and 181 of three bytes, then the three-byte ellipsis, 19 + 543 + 3 = 565 bytes in all.
    std::string wide = "import subprocess #" + [] {
        std::string s;
        for (int k = 0; k < 190; ++k) s += "中";
        return s;
    }();
    std::string cut = guard().scan(wide, L::Python).blocked.at(0).snippet;
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
    EXPECT_EQ(cut.size(), 19u + 181u * 3u + 3u);

    EXPECT_EQ(guard().scan("", L::Python), GuardReport{});
    EXPECT_EQ(guard().scan("eval(x)\n", L::Python).blocked.size(), 1u);

    CodeGuard soft = CodeGuard::builtin();
    // A rule listed here is reported as a warning with its severity rewritten, while an unlisted
    // rule still blocks in the same scan.
    soft.warn_rule_ids = {"py_subprocess"};
    GuardReport demoted = soft.scan("import subprocess\nos.system('x')", L::Python);
    EXPECT_EQ(demoted.warnings.at(0).rule_id, "py_subprocess");
    EXPECT_EQ(demoted.warnings.at(0).severity, GuardSeverity::Warn);
    EXPECT_EQ(demoted.blocked.at(0).rule_id, "py_os_system");
    soft.warn_only = true;
    EXPECT_TRUE(soft.scan("os.system('x')", L::Python).blocked.empty());
    // Switching the guard off overrides the other settings: the report is wholly empty, with no
    // warnings either.
    soft.enabled = false;
    EXPECT_EQ(soft.scan("os.system('x')", L::Python), GuardReport{});
}

TEST(CodeGuard, InvalidUtf8NeverCrashesAndAsciiRulesStillHit) {
    // The bytes FF and FE never occur in UTF-8, and C3 opens a two-byte character that never
    // comes; the ASCII call between them must still be found.
    GuardReport r = guard().scan("\xff\xfe os.system('x') \xc3", L::Python);
    EXPECT_EQ(r.blocked.size(), 1u);
}

TEST(CodeGuard, OneGuardScansFromManyThreads) {
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so no lock is needed.
    std::vector<std::size_t> counts(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Only the first line hits under Python, one per scan, hence 200 for each thread. The
            // index is captured by value because the loop goes on changing it.
            for (int k = 0; k < 200; ++k) counts[t] += guard().scan("eval(x)\nsystem(1)", L::Python).blocked.size();
        });
    // The counts may be read only after every thread has been joined.
    for (auto& th : threads) th.join();
    for (std::size_t c : counts) EXPECT_EQ(c, 200u);
}

}  // namespace
}  // namespace calivorn_course_execution::code_guard
