/*
 * Drives the Marvex, C and MATLAB engines end to end through real child processes, then checks the
 * parsers and the tool lookup those runs depend on. For Marvex and MATLAB the inline script is a
 * list of "%!" lines telling the test tool what to print, dump, leave behind or exit with; calls()
 * gives back the argument lists and current folders the tool was started with. The C tests pass
 * real C code instead, mostly with a scaffold after it that calls `solve` and writes its result
 * into the work folder. Tests in a fixture share the folder `dir` and the process environment
 * within one test, so the order of file writes, setenv calls and runs matters.
 */
#include "quorvel_core/calivorn-course-execution/cli/marvex.hpp"
#include "quorvel_core/calivorn-course-execution/cli/subprocess.hpp"
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"
#include "common/process/platform.hpp"

#include <cstdio>

#include <unistd.h>

namespace calivorn_course_execution {
namespace {

using namespace std::chrono_literals;
using engine::ExecutionRequest;
using engine::ScriptSource;
namespace fs = std::filesystem;
using testing::read_text;
using testing::standin;
using testing::write_text;
using types::ExecutionError;
using V = types::VariableValue;

// Leaves the timeout at its default of 30 seconds and `held_work_dir` null, so the engine holds
// `dir` itself. Tests that compare the tool's arguments count on that 30.
ExecutionRequest inline_request(const fs::path& dir, std::string file, std::string code, bool vars = false) {
    ExecutionRequest r;
    r.work_dir = dir;
    r.source.value = ScriptSource::Inline{std::move(file), std::move(code)};
    r.capture_variables = vars;
    return r;
}

class MarvexEngine : public testing::StandinTest {
protected:
    // Built anew for each test, as googletest makes a new fixture object every time; the runs of
    // one test share it.
    cli::marvex::MarvexCliEngine engine;
};

// Of the five scene files, two have the listed form: "figure_", two numbers and ".mvs". The others
// each break one part of it: a number missing, the extension in capitals, another first word.
TEST_F(MarvexEngine, RunsWithOutputVariablesAndPlotFiles) {
    auto r =
        engine.execute(inline_request(dir, "main.m",
                                      "%! print hello\n%! var x [[1,2],[3,4]]\n%! var s \"abc\"\n"
                                      "%! figure figure_1_1.mvs\n%! figure figure_1.mvs\n%! figure figure_1_1.MVS\n"
                                      "%! figure plot_1_1.mvs\n%! figure figure_2_1.mvs\n",
                                      true));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stdout, "hello\n");
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_TRUE(r->success);
    EXPECT_TRUE(r->diagnostics.empty());
    // The nested rows [[1,2],[3,4]] come back as the shape {2, 2} and one flat list read row by
    // row.
    EXPECT_EQ(r->variables.at("x"), (V{V::Array{{2, 2}, {1, 2, 3, 4}}}));
    EXPECT_EQ(r->variables.at("s"), (V{V::Text{"abc"}}));
    EXPECT_TRUE(r->variables_recorded);
    EXPECT_EQ(r->plot_files, (std::vector<fs::path>{dir / "figure_1_1.mvs", dir / "figure_2_1.mvs"}));
    // One call means the engine starts the tool once for both the run and the variables. The exact
    // list also shows that no "--no-vars" is passed when variables are wanted.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0]["argv"],
              nlohmann::json({"run", (dir / "main.m").string(), "--work-dir", dir.string(), "--timeout", "30"}));
    // Compared in canonical form because a process sees its current folder with links resolved,
    // while `dir` may be spelled through one.
    EXPECT_EQ(calls()[0]["cwd"], fs::canonical(dir).string());
}

// However many scene files a run leaves, the result lists the first in name order and counts the rest;
// they are found by name, not opened (a link is listed like a file, for the conversion to refuse).
TEST_F(MarvexEngine, ScenesPastTheListAreCountedNotHeld) {
    // 500 more than the list takes, so the omitted count is known whatever the cap is; the names
    // checked below do need it to be 64.
    const std::size_t left = types::kMaxListedPlotFiles + 500;
    // Counts down, so the files are made in the reverse of name order and a listing in creation
    // order would fail the test. The four-digit padding makes name order the same as number order.
    for (std::size_t i = left; i-- > 0;) {
        char name[48];
        std::snprintf(name, sizeof name, "figure_1_%04zu.mvs", i);
        if (i == 3)
            fs::create_symlink("/proc/self/environ", dir / name);
        else
            write_text(dir / name, "");
    }
    // Has no numbers after "figure_". If it were accepted, the omitted count below would be 501.
    write_text(dir / "figure_x.mvs", "");
    auto r = engine.execute(inline_request(dir, "main.m", "%! print hi\n", true));
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->plot_files.size(), types::kMaxListedPlotFiles);
    EXPECT_EQ(r->plot_files.front(), dir / "figure_1_0000.mvs");
    // Number 3 is the link, so this entry shows it keeps its place among the listed files.
    EXPECT_EQ(r->plot_files[3], dir / "figure_1_0003.mvs");
    // 0000 to 0063 are 64 names, the whole list; 0064 to 0563 are the 500 counted as omitted.
    EXPECT_EQ(r->plot_files.back(), dir / "figure_1_0063.mvs");
    EXPECT_EQ(r->plot_files_omitted, 500u);
}

TEST_F(MarvexEngine, NoVarsIgnoresAStaleDumpAndPassesWholeSeconds) {
    // Put there before the run, as an earlier run would leave it. With variables not asked for, it
    // must count neither as values nor as a recorded file.
    write_text(dir / "__calivorn_vars__.json", R"({"stale": 1})");
    auto req = inline_request(dir, "main.m", "%! print hi\n");
    // The tool takes whole seconds, so 2500 ms reaches it as "2", rounded down; the engine's own
    // limit still has the fraction.
    req.timeout = 2500ms;
    auto r = engine.execute(std::move(req));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->variables.empty());
    EXPECT_FALSE(r->variables_recorded);
    auto argv = calls().at(0)["argv"];
    // Index 5 is the value after "run", the script, "--work-dir", the folder and "--timeout".
    EXPECT_EQ(argv[5], "2");
    EXPECT_EQ(argv.back(), "--no-vars");
}

TEST_F(MarvexEngine, FailuresBecomeDiagnosticsOrErrors) {
    struct Case {
        std::string script;
        // Set exactly where `timeout` is false: the loop dereferences it after the time-out cases
        // have left through `continue`.
        std::optional<std::string> diagnostic;
        bool timeout;
    };
    // The first line on standard error becomes the message, and a silent failure gets the fixed
    // text "marvex error". Exit code 3 is taken as a time-out even when the tool ends at once, as
    // in the third case.
    const Case cases[] = {
        {"%! var x 1\n%! stderr Error: undefined y\n%! stderr at line 2\n%! exit 1\n", "Error: undefined y", false},
        {"%! exit 1\n", "marvex error", false},
        {"%! exit 3\n", std::nullopt, true},
        {"%! sleep 5\n", std::nullopt, true},  // past the tool's own limit of 1 second: its exit code 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto req = inline_request(dir, "main.m", c.script, true);
        // A loaded machine can take a second to start the tool: only the time-out cases run at the limit.
        req.timeout = c.timeout ? 1s : 30s;
        auto r = engine.execute(std::move(req));
        if (c.timeout) {
            ASSERT_FALSE(r);
            // The error carries the limit of the request, not the time that passed: the third case
            // ends at once and still reports 1 second.
            EXPECT_EQ(r.error(), ExecutionError(ExecutionError::Timeout{1s}));
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->success);
        // Holds for the first case too, whose script sets x before it fails: a failed run hands
        // over no variables.
        EXPECT_TRUE(r->variables.empty());
        ASSERT_EQ(r->diagnostics.size(), 1u);
        EXPECT_EQ(r->diagnostics[0].message, *c.diagnostic);
        EXPECT_EQ(r->diagnostics[0].severity, types::DiagnosticSeverity::Error);
    }
}

TEST_F(MarvexEngine, BadDumpsAndFloodsGiveEmptyOrCappedResults) {
    // A value nested a million levels deep is marked, not parsed; the others are read.
    const std::string deep = std::string(1000000, '[') + "1, \"a\"" + std::string(1000000, ']');
    // The deep value is 2,000,006 bytes long, under the default bound of 2,097,152 for one
    // variable, so it is the depth bound of 100 that it breaks. y comes after it, which shows that
    // the reader finds the end of a skipped value and goes on.
    auto deep_run =
        engine.execute(inline_request(dir, "main.m", "%! vars-raw {\"x\": " + deep + ", \"y\": 2}\n", true));
    ASSERT_TRUE(deep_run) << deep_run.error().to_string();
    ASSERT_EQ(deep_run->variables.size(), 2u);
    EXPECT_TRUE(types::is_too_large(deep_run->variables.at("x")));
    EXPECT_EQ(deep_run->variables.at("y"), (V{V::Number{2}}));
    // A top level that is an array or a string, broken text and an empty file: each leaves the run
    // itself a success and gives no variables.
    for (const char* dump : {"[1,2]", "{not json", "", "\"text\""}) {
        auto r = engine.execute(inline_request(dir, "main.m", std::string("%! vars-raw ") + dump + "\n", true));
        ASSERT_TRUE(r) << dump;
        EXPECT_TRUE(r->variables.empty()) << dump;
    }
    // 70,000,000 bytes against a cap of 67,108,864: the last 2,891,136 and the "end" line are
    // dropped. The run still succeeds, because the output past the cap is drained instead of
    // ending the child.
    auto flood = engine.execute(inline_request(dir, "main.m", "%! flood 70000000\n%! print end\n"));
    ASSERT_TRUE(flood);
    EXPECT_EQ(flood->stdout.size(), std::size_t{64} << 20);
    EXPECT_TRUE(flood->output_cut);
    EXPECT_TRUE(flood->success);
}

TEST_F(MarvexEngine, LoopingScriptEndsAtTheLimitLeavingNoProcess) {
    // Made before the run and kept until expect_all_gone, which takes it together with the file
    // the hanging script was told to write.
    const testing::ScopedRunMark mark;
    fs::path pids = dir / "marks";
    auto req = inline_request(dir, "main.m", "%! hang " + pids.string() + "\n");
    req.timeout = 1500ms;  // the tool's own limit (1 s) is ignored by the hanging script
    auto r = engine.execute(std::move(req));
    ASSERT_FALSE(r);
    // Checks the kind of error alone and leaves the limit it carries open.
    EXPECT_TRUE(r.error().template get_if<ExecutionError::Timeout>() != nullptr);
    testing::expect_all_gone(mark, pids);
}

TEST_F(MarvexEngine, MissingToolAndUnwritableScript) {
    ::setenv("MARVEX_BIN", (dir / "nope").c_str(), 1);
    ::setenv("PATH", dir.c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    auto r = engine.execute(inline_request(dir, "main.m", ""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "Engine initialization failed: marvex not found. Install it via the env page or set MARVEX_BIN.");
    // The environment still has no tool, yet the error is about the script: the work folder is
    // held and the script written before the tool is looked for. Changing that order would change
    // which error a user with both problems sees.
    auto w = engine.execute(inline_request(dir / "missing", "main.m", ""));
    ASSERT_FALSE(w);
    // rfind with position 0 tests for a beginning; what follows the prefix is the cause, which is
    // not compared here.
    EXPECT_EQ(w.error().to_string().rfind("I/O error: Failed to write MATLAB script: ", 0), 0u);
    // Both sides are lower-cased before comparing, so the spelling of the capitals does not
    // matter.
    EXPECT_TRUE(engine.supports("MATLAB"));
    EXPECT_TRUE(engine.supports("Matlab"));
    EXPECT_FALSE(engine.supports("octave"));
}

class EngineWorkFolder : public testing::StandinTest {};

// Held by its descriptor: moved aside and replaced by a link, the folder is still the one written to,
// and paths come back named under the path it was opened by.
TEST_F(EngineWorkFolder, HeldWhereverItGoesAndNamedUnderItsPath) {
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "other");
    auto held = engine::HeldFolder::open(dir / "work");
    ASSERT_TRUE(held) << held.error().to_string();
    EXPECT_EQ(held->path(), dir / "work");
    // Paths built on this base go through the open descriptor, so the kernel does not look up the
    // folder's name again. They mean something in this process alone, which is why results are
    // translated back by given().
    EXPECT_EQ(held->base(), fs::path("/proc/self/fd/" + std::to_string(held->fd())));
    fs::rename(dir / "work", dir / "moved");
    fs::create_directory_symlink(dir / "other", dir / "work");
    // By now dir/work is a link to `other`, so a write by the plain path would land there.
    write_text(held->at("f"), "x");
    EXPECT_EQ(read_text(dir / "moved" / "f"), "x");
    EXPECT_TRUE(fs::is_empty(dir / "other"));

    EXPECT_EQ(held->given(held->at("f")), dir / "work" / "f");
    // A path outside the held folder, such as dir/b, passes through unchanged.
    EXPECT_EQ(held->given(std::vector<fs::path>{held->at("a"), dir / "b"}),
              (std::vector<fs::path>{dir / "work" / "a", dir / "b"}));
    EXPECT_EQ(held->held(dir / "work" / "f"), held->at("f"));
    // "workx" begins with the text "work" but is another folder: the match must end at a path
    // separator.
    EXPECT_EQ(held->held(dir / "workx" / "f"), dir / "workx" / "f");
    // Opened with a slash at the end, as a user may type it; paths spelled without it must still
    // be seen as inside.
    auto slash = engine::HeldFolder::open(dir.string() + "/moved/");
    ASSERT_TRUE(slash) << slash.error().to_string();
    EXPECT_EQ(slash->held(dir / "moved" / "f"), slash->at("f"));
    // The file written through the first handle is read through the second: both descriptors are
    // on the same folder, now named `moved`.
    EXPECT_EQ(read_text(slash->at("f")), "x");
}

TEST_F(EngineWorkFolder, OnlyAFolderOfTheUsersOwnIsHeld) {
    write_text(dir / "file", "");
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    struct Case {
        fs::path path;
        std::string why;
    };
    // With a slash at the end the kernel would follow the link and open the real folder, so the
    // third case needs the slash dealt with before the link check. The message still shows the
    // path as it was given.
    std::vector<Case> cases = {
        {dir / "missing", "No such file or directory"},
        {dir / "link", "a link, not a folder"},
        {dir.string() + "/link/", "a link, not a folder"},
        {dir / "file", "Not a directory"},
    };
    // Giving a folder to another user takes root, so the ownership case is added when the tests
    // run as root and left out otherwise.
    if (::geteuid() == 0) {
        fs::create_directories(dir / "theirs");
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
        cases.push_back({dir / "theirs", "not owned by this user"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto held = engine::HeldFolder::open(c.path, "Cannot run: ");
        ASSERT_FALSE(held);
        // The caller's prefix stands between the error kind and the "work folder" text, followed
        // by the path and the reason.
        EXPECT_EQ(held.error().to_string(), "I/O error: Cannot run: work folder " + c.path.string() + ": " + c.why);
    }
}

class CJit : public testing::StandinTest {
protected:
    jit::c::CEngine engine;
};

TEST_F(CJit, HelloWorldWithScaffoldLeavesItsResult) {
    // The scaffold supplies `main`, so the code before it defines `solve` alone. The 42 travels
    // through the variables file; standard output has nothing but what the function printed.
    std::string code =
        "#include <stdio.h>\nint solve(void) { puts(\"hello\"); return 42; }\n" + testing::c_scaffold_for(dir);
    auto r = engine.execute(inline_request(dir, "main.c", code, true));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stdout, "hello\n");
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->variables.at("solve"), (V{V::Number{42}}));
    EXPECT_TRUE(r->plot_files.empty());

    // Runs in the same folder, where the first run left its variables file, so the empty map shows
    // that the file is ignored when variables are not asked for.
    auto without = engine.execute(inline_request(dir, "main.c", code, false));
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->variables.empty());
}

TEST_F(CJit, CompileErrorAndCrash) {
    // `x` is not declared, so the compiler stops before anything runs. The result is still a
    // value, not an error: the compiler's line comes back as a diagnostic.
    auto r = engine.execute(inline_request(dir, "bad.c", "int main(void) { return x; }\n", true));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->success);
    ASSERT_EQ(r->diagnostics.size(), 1u);
    EXPECT_NE(r->diagnostics[0].message.find(": error:"), std::string::npos);

    auto crash = engine.execute(inline_request(dir, "crash.c", "int main(void) { return 5; }\n"));
    ASSERT_TRUE(crash);
    EXPECT_TRUE(crash->success);  // no marker: not a compile error, whatever the exit code
    // A C program may end with any code, so the exit code is passed on for the caller to judge and
    // `success` stays true.
    EXPECT_EQ(crash->exit_code, 5);
}

TEST_F(CJit, EndlessLoopEndsAtTheLimitLeavingNoProcess) {
    const testing::ScopedRunMark mark;
    fs::path pids = dir / "marks";
    // The program writes its run mark and closes the file before it loops; left open, the mark
    // would stay in the stream's buffer when the process is killed.
    std::string code =
        "#include <stdio.h>\n#include <stdlib.h>\nint main(void) { const char *m = getenv(\"QV_RUN_MARK\"); "
        "FILE *f = fopen(\"" +
        pids.string() + "\", \"w\"); fprintf(f, \"%s\\n\", m ? m : \"\"); fclose(f); for (;;) {} }\n";
    auto req = inline_request(dir, "loop.c", code);
    req.timeout = 1s;
    auto r = engine.execute(std::move(req));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExecutionError(ExecutionError::Timeout{1s}));
    testing::expect_all_gone(mark, pids);
}

TEST_F(CJit, ChildInItsOwnSessionIsEndedWithTheAnswer) {
    // Started past the code guard's list, ignoring SIGTERM and holding the output pipes open.
    const testing::ScopedRunMark mark;
    fs::path pids = dir / "marks";
    // The pipe sets the order: the child writes its mark after setsid and after ignoring SIGTERM,
    // and the parent waits for that mark before it prints and returns. So the child has fully
    // detached by the time the engine sees the main process end.
    std::string code =
        "#define _GNU_SOURCE\n#include <signal.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n"
        "#include <sys/syscall.h>\n#include <unistd.h>\nint main(void) {\n"
        "  int p[2]; char self[128] = {0};\n  if (pipe(p) != 0) return 1;\n"
        "  long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);\n"
        "  if (pid == 0) { setsid(); signal(SIGTERM, SIG_IGN);\n"
        "    const char *m = getenv(\"QV_RUN_MARK\"); if (m) write(p[1], m, strlen(m));\n"
        "    sleep(60); return 0; }\n"
        "  close(p[1]); if (read(p[0], self, sizeof self - 1) <= 0) return 1;\n"
        "  FILE *f = fopen(\"" +
        pids.string() +
        "\", \"w\"); fprintf(f, \"%s\\n\", self); fclose(f);\n"
        "  puts(\"judged\"); return 0;\n}\n";
    auto req = inline_request(dir, "escape.c", code);
    // Shorter than the child's 60 s sleep: an engine that waited for the output pipes to close
    // would run into this limit and give a time-out instead of "judged".
    req.timeout = 30s;
    auto r = engine.execute(std::move(req));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stdout, "judged\n");
    // Judged long before the escaped child's 60 s sleep ends (a loaded machine can take seconds).
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(pids), 10s);
    testing::expect_all_gone(mark, pids);
}

// The scaffold's variables file lands in the work folder, wherever in it the learner's function moved to.
TEST_F(CJit, TheScaffoldWritesIntoTheWorkFolderWhereverTheCodeMoves) {
    fs::create_directories(dir / "work");
    // Returns 42 when chdir worked and 1 otherwise, so the 42 below also proves the function
    // really moved.
    std::string code = "#include <sys/stat.h>\n#include <unistd.h>\nint solve(void) { mkdir(\"sub\", 0700); "
                       "return chdir(\"sub\") == 0 ? 42 : 1; }\n" +
                       testing::c_scaffold_for(dir / "work");
    auto r = engine.execute(inline_request(dir / "work", "main.c", code, true));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->variables.at("solve"), (V{V::Number{42}}));
    // A file opened by a relative name would have landed in here.
    EXPECT_TRUE(fs::is_empty(dir / "work" / "sub"));
}

// A C function around the body that returns 42, the scaffold for the folder `work` after it.
std::string c_answer(const fs::path& work, const std::string& body, const std::string& includes = "") {
    // `body` goes in as it stands, so it must be whole C statements that fall through to the
    // return. The extra includes come before the function, where the body's own calls need them.
    return "#include <fcntl.h>\n#include <stdio.h>\n#include <sys/stat.h>\n#include <unistd.h>\n" + includes +
           "int solve(void) { " + body + " return 42; }\n" + testing::c_scaffold_for(work);
}

std::string c_text(const fs::path& p) {
    // A JSON string and a C string escape quotes and backslashes alike, so the dump, with its
    // surrounding quotes, serves as a C literal for the paths used here.
    return nlohmann::json(p.string()).dump();
}

// C statements that close every descriptor above 2 the run's limit allows, as a daemon does.
const std::string kCloseAll = "for (long i = 3, n = sysconf(_SC_OPEN_MAX); i < n; ++i) close((int)i);";

// C statements that put the folder `folder` at every descriptor's number from 16 to 65535, the lower ones
// left free.
std::string at_every_number(const fs::path& folder) {
    // With 0 to 2 open and the rest closed by kCloseAll, the folder opens as 3, below the 16 the
    // loop starts at, so dup2 does not overwrite `d` while it is the source. The braces keep `d`
    // out of the way of the function's other names.
    return "{ int d = open(" + c_text(folder) +
           ", O_RDONLY | O_DIRECTORY); for (long i = 16, n = sysconf(_SC_OPEN_MAX); i < n && i < 65536; ++i) "
           "dup2(d, (int)i); close(d); }";
}

// Entries of the scaffold's own temporary files left in a folder.
std::vector<std::string> temporary_files(const fs::path& folder) {
    // The prefix has a dot in front, so the finished file "__calivorn_vars__.txt" is not taken for
    // a temporary one.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".__calivorn_vars__.", 0) == 0) out.push_back(e.path().filename());
    return out;
}

// The result line reaches the run's folder by its path, whatever the function closed, put at a
// descriptor's number or at the file's name (a folder there is moved aside), and wherever it moved to.
TEST_F(CJit, TheResultReachesTheRunsFolderWhateverTheFunctionPutInItsWay) {
    const fs::path other = dir / "other";
    // A value other than 42, so that a result written into this folder by mistake, or read from
    // it, would show.
    write_text(other / "__calivorn_vars__.txt", "solve=1\n");
    struct Case {
        const char* what;
        std::string body;
    };
    const fs::path work = dir / "work";
    // Descriptors 0 to 2 stay open in each case, so the scaffold could still report a failure. In
    // the last case the file x makes the folder at the name non-empty, so it cannot simply be
    // removed with rmdir.
    const Case cases[] = {
        {"closing every descriptor", kCloseAll},
        {"putting another folder at every descriptor's number", kCloseAll + " " + at_every_number(other)},
        {"moving into another folder", "chdir(" + c_text(other) + ");"},
        {"leaving a folder at the file's name",
         "unlink(\"__calivorn_vars__.txt\"); mkdir(\"__calivorn_vars__.txt\", 0700); "
         "close(open(\"__calivorn_vars__.txt/x\", O_CREAT | O_WRONLY, 0600));"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The work folder is made anew for each case while `other` is kept, so a stray write there
        // by an earlier case would also fail the later ones.
        fs::remove_all(work);
        fs::remove_all(dir / "moved");
        fs::create_directories(work);
        auto r = engine.execute(inline_request(work, "main.c", c_answer(work, c.body), true));
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->stderr, "");
        // Asserted before at(), which would throw on a missing name and hide which case failed.
        ASSERT_EQ(r->variables.count("solve"), 1u);
        EXPECT_EQ(r->variables.at("solve"), (V{V::Number{42}}));
        EXPECT_TRUE(r->variables_recorded);
        EXPECT_EQ(read_text(work / "__calivorn_vars__.txt"), "solve=42\n");
        EXPECT_EQ(read_text(other / "__calivorn_vars__.txt"), "solve=1\n");
        // Exactly one entry, the file planted above: no temporary or renamed file was left in the
        // wrong folder either.
        EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
        EXPECT_TRUE(temporary_files(work).empty());
    }
    // The folder that was at the name (the last case) is kept aside, what it held with it.
    std::size_t aside = 0;
    // Adds 1 for each folder set aside that still holds x, so a folder kept but emptied would not
    // count.
    for (const auto& e : fs::directory_iterator(work))
        if (e.path().filename().string().rfind(".__calivorn_aside__.", 0) == 0) aside += fs::exists(e.path() / "x");
    EXPECT_EQ(aside, 1u);
}

// Where the result cannot be written the run says so on standard error with the error met, leaves no file
// at the name or beside it, and has no variables recorded; neither the folder its descriptor's number came
// to hold nor what was put at the run folder's path once the function moved it away is written in, nor the
// folder moved away.
TEST_F(CJit, AResultThatCannotBeWrittenIsReportedNotRecorded) {
    const fs::path other = dir / "other", work = dir / "work", moved = dir / "moved";
    fs::create_directories(other);
    // The rename comes first because symlink fails while the name is taken.
    const std::string relink =
        "rename(" + c_text(work) + ", " + c_text(moved) + "); symlink(" + c_text(other) + ", " + c_text(work) + ");";
    // The Chinese text says that the work folder was moved away or replaced. The system's reason
    // after it is "Not a directory" because the link itself is refused, not followed to the folder
    // behind it.
    const std::string kLinked = "工作文件夹已被移走或替换：Not a directory";
    struct Case {
        const char* what;
        std::string body;
        std::string includes;
        std::string error;
        bool planted;  // a file of the answer's own at the name, to be removed
    };
    // A file size limit of 0 makes the first byte written fail; SIGXFSZ is ignored because its
    // default action would kill the process before it could report. The planted "solve=1" must be
    // gone afterwards, or it would pass for this run's answer. The last case puts a real folder at
    // the path, so its type alone does not tell it from the run's own.
    const Case cases[] = {
        {"past its file size limit", "struct rlimit l = {0, 0}; signal(SIGXFSZ, SIG_IGN); setrlimit(RLIMIT_FSIZE, &l);",
         "#include <signal.h>\n#include <sys/resource.h>\n", "File too large", true},
        {"moved away", "rename(" + c_text(work) + ", " + c_text(moved) + ");", "",
         "工作文件夹已被移走或替换：No such file or directory", false},
        {"moved away, a link to another folder at its path", relink, "", kLinked, false},
        {"and moving into the linked folder", relink + " chdir(" + c_text(work) + ");", "", kLinked, false},
        {"moved away, a link to another folder at its path, every descriptor closed", relink + " " + kCloseAll, "",
         kLinked, false},
        {"moved away, a new folder at its path, another folder at every descriptor's number",
         "rename(" + c_text(work) + ", " + c_text(moved) + "); mkdir(" + c_text(work) + ", 0700); " + kCloseAll +
             " " + at_every_number(other),
         "", "工作文件夹已被移走或替换：原处现在是另一个文件夹", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // After a linked case `work` is a link; remove_all deletes the link itself and leaves
        // `other` behind it alone.
        fs::remove_all(work);
        fs::remove_all(moved);
        fs::create_directories(work);
        if (c.planted) write_text(work / "__calivorn_vars__.txt", "solve=1\n");
        auto r = engine.execute(inline_request(work, "main.c", c_answer(work, c.body, c.includes), true));
        ASSERT_TRUE(r) << r.error().to_string();
        // The program ran to its end, so the run counts as a success; the lost result shows in the
        // variables fields and on standard error.
        EXPECT_TRUE(r->success) << r->stderr;
        // The line says that solve's result could not be written. The line break in the search
        // text makes the error the last thing on its line.
        EXPECT_NE(r->stderr.find("评测没能写下 solve 的结果：" + c.error + "\n"), std::string::npos) << r->stderr;
        EXPECT_TRUE(r->variables.empty());
        EXPECT_FALSE(r->variables_recorded);
        // symlink_status does not follow links, so a `work` that is now a link or is gone is
        // passed over; listing a missing folder would throw.
        for (const fs::path& folder : {work, moved})
            if (fs::is_directory(fs::symlink_status(folder))) {
                EXPECT_TRUE(temporary_files(folder).empty());
            }
        // exists() follows a link at `work`, so in the linked cases this looks into `other` as
        // well.
        EXPECT_FALSE(fs::exists(work / "__calivorn_vars__.txt"));
        EXPECT_FALSE(fs::exists(moved / "__calivorn_vars__.txt"));
        EXPECT_TRUE(fs::is_empty(other));
    }
}

// An answer that takes its rights to its folder away: the scaffold gives the owner's back before writing.
TEST_F(CJit, TheScaffoldGivesTheFolderItsOwnersRightsBack) {
    fs::create_directories(dir / "work");
    // Root is not held back by a folder's permission bits, so the test would prove nothing as
    // root; the folder is handed over first so that the ordinary user owns it and may change its
    // rights.
    testing::hand_to_ordinary_user(dir);
    // Gives an exit code: 0 when the result was recorded, 1 after printing the cause on standard
    // error, since the checks of this process cannot be reached from the child.
    const auto child = [&] {
        if (!testing::become_ordinary_user()) return std::fputs("could not become an ordinary user", stderr), 1;
        auto r =
            engine.execute(inline_request(dir / "work", "main.c", c_answer(dir / "work", "chmod(\".\", 0);"), true));
        if (!r) return std::fputs(r.error().to_string().c_str(), stderr), 1;
        if (!r->variables_recorded || r->variables.count("solve") == 0) return std::fputs(r->stderr.c_str(), stderr), 1;
        return 0;
    };
    // googletest runs the statement in a process of its own, so the change of user does not reach
    // the other tests. _Exit ends it without running exit handlers or destructors of static
    // objects copied from the parent.
    EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
}

// An answer whose exit handler prints: the scaffold wrote the result before the handlers run, so it is
// recorded however the tool ends afterwards. Observed under the tcc stand-in here (tcc 0.9.27): exit code 0,
// the handler's line printed; a tool that ends the process with a signal once main returned (exit code -1)
// leaves the same file.
TEST_F(CJit, AResultWrittenBeforeTheExitHandlersRunIsRecorded) {
    const std::string code =
        "#include <stdio.h>\n#include <stdlib.h>\n\nstatic void bye(void) { printf(\"bye, again\\n\"); }\n\n"
        "int solve(void)\n{\n    atexit(bye);\n    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n"
        "        sum += i;\n    return sum;\n}\n" +
        testing::c_scaffold_for(dir);
    auto r = engine.execute(inline_request(dir, "main.c", code, true));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stderr, "");
    EXPECT_TRUE(r->variables_recorded);
    ASSERT_EQ(r->variables.count("solve"), 1u);
    // The multiples of 3 up to 100 are 3 times 1 to 33: 3 * 561 = 1683.
    EXPECT_EQ(r->variables.at("solve"), (V{V::Number{1683}}));
    EXPECT_EQ(read_text(dir / "__calivorn_vars__.txt"), "solve=1683\n");
}

TEST_F(CJit, VariablesFileLines) {
    // Spaces and a "\r" around names and values are trimmed, and the later solve=43 replaces the
    // 42. "broken" has no "=" and "empty=" no value, so both are dropped, while "=7" is kept under
    // the empty name. That leaves solve, x, name, the empty name and n: five.
    write_text(dir / "__calivorn_vars__.txt", "solve=42\r\n x = 3.5 \nname=abc\nbroken\nempty=\n=7\nn=inf\nsolve=43\n");
    auto vars = jit::c::read_variables_txt(dir / "__calivorn_vars__.txt").variables;
    EXPECT_EQ(vars.size(), 5u);
    EXPECT_EQ(vars.at("solve"), (V{V::Number{43}}));
    EXPECT_EQ(vars.at("x"), (V{V::Number{3.5}}));
    EXPECT_EQ(vars.at("name"), (V{V::Text{"abc"}}));
    EXPECT_EQ(vars.at(""), (V{V::Number{7}}));
    // "inf" is read as a number, not kept as text, so code using these values can meet infinity.
    EXPECT_TRUE(std::isinf(vars.at("n").get_if<V::Number>()->value));
    // The byte 0xff cannot occur in UTF-8, so this file gives no variables, the same as a missing
    // one.
    write_text(dir / "bad.txt", "a=\xff\n");
    EXPECT_TRUE(jit::c::read_variables_txt(dir / "bad.txt").variables.empty());
    EXPECT_TRUE(jit::c::read_variables_txt(dir / "missing.txt").variables.empty());
}

TEST(CScaffold, Signatures) {
    const jit::c::ScaffoldFolder folder{"/tmp/work", 1, 2};
    // An empty signature falls back to "int solve(void)". The prototype is declared ahead of
    // `main`, which calls the function and prints its result as one name=value line.
    std::string def = jit::c::wrap_c_scaffold("", folder);
    EXPECT_NE(def.find("\nint solve(void);\n"), std::string::npos);
    EXPECT_NE(def.find("int main(void) {\n    int __calivorn_result = solve();\n"), std::string::npos);
    EXPECT_NE(def.find("\"solve=%d\\n\""), std::string::npos);
    // "%m" makes the C library print the text of the current errno, which is where the system's
    // reason in the failure line comes from.
    EXPECT_NE(def.find("\"评测没能写下 solve 的结果：%m\\n\""), std::string::npos);
    // Blanks around the signature are trimmed, while the double ones inside stay as they were
    // written.
    std::string avg = jit::c::wrap_c_scaffold("  double  average (int *a, int n) ", folder);
    EXPECT_NE(avg.find("\ndouble  average (int *a, int n);\n"), std::string::npos);
    EXPECT_NE(avg.find("= average();"), std::string::npos);
    // The star touches the name and is carried into the call, so the result is the int pointed at,
    // not the pointer.
    EXPECT_NE(jit::c::wrap_c_scaffold("int *make(void)", folder).find("= *make();"), std::string::npos);
}

// The folder's path reaches the scaffold byte for byte, whatever it holds that C would read otherwise.
TEST_F(CJit, TheResultReachesAFolderOfAnyName) {
    const fs::path work = dir / "a \"quoted\" \\ ?\?= 文件夹\n%d";
    fs::create_directories(work);
    auto r = engine.execute(inline_request(work, "main.c", c_answer(work, ""), true));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stderr, "");
    EXPECT_EQ(read_text(work / "__calivorn_vars__.txt"), "solve=42\n");
}

class MatlabExe : public testing::StandinTest {
protected:
    // Looks the tool up at each call, so it sees the environment as the test has set it by then.
    // Both variables come from the configuration, for a request to override.
    std::shared_ptr<cli::subprocess::SubprocessEngine> engine() {
        auto config = python_env::detect_matlab_backend();
        config.env = {{"QV_A", "config"}, {"QV_B", "config"}};
        return std::make_shared<cli::subprocess::SubprocessEngine>(config, std::vector<std::string>{"matlab"});
    }
};

TEST_F(MatlabExe, RunsWithBatchAndLayeredEnvironment) {
    auto req = inline_request(dir, "s.m", "%! printenv QV_A\n%! printenv QV_B\n%! stderr note\n");
    // Overrides one of the two names: QV_B must take the request's value and QV_A keep the
    // configuration's, which shows the maps are merged, not swapped.
    req.env = {{"QV_B", "request"}};
    req.timeout = 0s;  // the configuration's default applies
    auto r = engine()->execute(std::move(req));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stdout, "QV_A=config\nQV_B=request\n");
    EXPECT_EQ(r->stderr, "note\n");
    EXPECT_TRUE(r->success);
    // The arguments are the configured "-batch" and the script path; the time limit is not told to
    // the tool but kept by the engine.
    EXPECT_EQ(calls().at(0)["argv"], nlohmann::json({"-batch", (dir / "s.m").string()}));
}

TEST_F(MatlabExe, NonZeroExitAndTimeOut) {
    // Here a non-zero exit is an error with the code and standard error, and the printed "lost" is
    // not part of it. The Marvex engine turns exit code 1 into a result with a diagnostic instead.
    auto r = engine()->execute(inline_request(dir, "s.m", "%! print lost\n%! stderr boom\n%! exit 2\n"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExecutionError(ExecutionError::SubprocessFailed{2, "boom\n"}));

    const testing::ScopedRunMark mark;
    fs::path pids = dir / "marks";
    auto req = inline_request(dir, "loop.m", "%! hang " + pids.string() + "\n");
    req.timeout = 1s;
    auto t = engine()->execute(std::move(req));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), ExecutionError(ExecutionError::Timeout{1s}));
    testing::expect_all_gone(mark, pids);
}

TEST_F(MatlabExe, CheckcodeThroughTheStatement) {
    fs::path odd = dir / "it's here";
    fs::create_directories(odd);
    // The entry without a message is dropped, leaving two of three. A line of -1 becomes no line,
    // and the entry with a `fix` key, even a false one, comes back as Info while the one without
    // it is a Warning.
    auto req = inline_request(
        odd, "a.m",
        R"(%! checkcode [{"message":"unused x","line":12},{"message":"m","line":-1,"fix":false},{"line":3}])");
    auto d = engine()->check(std::move(req));
    ASSERT_TRUE(d) << d.error().to_string();
    ASSERT_EQ(d->size(), 2u);
    EXPECT_EQ((*d)[0], (types::Diagnostic{12, std::nullopt, "unused x", types::DiagnosticSeverity::Warning}));
    EXPECT_EQ((*d)[1], (types::Diagnostic{std::nullopt, std::nullopt, "m", types::DiagnosticSeverity::Info}));
    // MATLAB writes a quote inside a single-quoted text as two quotes; without the doubling, the
    // folder "it's here" would end the text early. Backslashes become forward slashes.
    EXPECT_EQ(cli::subprocess::checkcode_statement("C:\\work\\it's.m"),
              "result = checkcode('C:/work/it''s.m'); disp(jsonencode(result));");
}

TEST(Checkcode, OutputLines) {
    using cli::subprocess::parse_checkcode_output;
    EXPECT_TRUE(parse_checkcode_output("").empty());
    // Neither a line of plain text nor one that starts like an array but does not parse is an
    // error; both are passed over.
    EXPECT_TRUE(parse_checkcode_output("hello\n[not json\n").empty());
    // A line nested a million levels deep is no diagnostic; the lines after it are read.
    const auto after_deep =
        parse_checkcode_output(std::string(1000000, '[') + std::string(1000000, ']') + "\n{\"message\":\"c\"}\n");
    ASSERT_EQ(after_deep.size(), 1u);
    EXPECT_EQ(after_deep[0].message, "c");
    // The first line that parses supplies the diagnostics: the banner and the broken array are
    // skipped, the indented object with its "\r" is taken, and the array after it is not read. A
    // line number of 3.5 is not whole, so the diagnostic has none.
    auto d =
        parse_checkcode_output("banner\n[incomplete\n   {\"message\":\"a\",\"line\":3.5}\r\n[{\"message\":\"b\"}]\n");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].message, "a");
    EXPECT_EQ(d[0].line, std::nullopt);
}

class Lookup : public testing::StandinTest {};

TEST_F(Lookup, OverrideThenPathThenToolFolder) {
    fs::path a = dir / "a", b = dir / "b", home = dir / "home";
    write_text(a / "uv.cmd", "");
    write_text(a / "uv.exe", "");
    write_text(b / "uv", "");
    ::setenv("PATH", (a.string() + ":" + b.string()).c_str(), 1);
    // The override wins although PATH already offers three files of that tool.
    EXPECT_EQ(python_env::find_uv(), standin("uv"));
    ::setenv("UV_BIN", dir.c_str(), 1);  // a folder: ignored
    // uv.exe is chosen before uv.cmd, and both folders hold a match: a folder is tried under each
    // name before the next one on PATH, so b/uv loses.
    EXPECT_EQ(python_env::find_uv(), a / "uv.exe");
    write_text(a / "uv", "");
    // Within one folder the plain name goes before the one with an extension.
    EXPECT_EQ(python_env::find_uv(), a / "uv");
    ::setenv("PATH", "", 1);
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", home.c_str(), 1);
    // An empty path stands for "not found"; callers test for that instead of an error.
    EXPECT_EQ(python_env::find_uv(), fs::path());
    // The tool folder holds the tool under the name its installer gives it on this platform.
    const fs::path installed = home / ".quorvel/calivorn-self-teaching/bin" / qv::platform::executable_name("uv");
    write_text(installed, "");
    // Reached last, once the override is unusable and PATH gives nothing.
    EXPECT_EQ(python_env::find_uv(), installed);
    // The variables changed above concern uv, PATH and the home folder, so cjit is still found
    // through its own override.
    EXPECT_EQ(jit::c::find_cjit(), standin("cjit"));
}

TEST_F(Lookup, LinksOnPathAreToolsLinksInTheToolFolderAreNot) {
    // As package managers install them: a link on PATH to an executable file is the tool.
    fs::path linked = dir / "linked", plain = dir / "plain", home = dir / "home";
    fs::create_directories(linked);
    write_text(plain / "notes", "");
    // Of the four links made here, this one alone leads to an executable file; the others fail by
    // their target's permission, absence or kind.
    fs::create_symlink(standin("uv"), linked / "uv");
    fs::create_symlink(plain / "notes", linked / "cjit");  // not executable
    fs::create_symlink(dir / "missing", linked / "marvex");  // dangling
    fs::create_directories(plain / "tools");
    fs::create_symlink(plain / "tools", linked / "uv.exe");  // a folder
    ::unsetenv("UV_BIN");
    ::unsetenv("CJIT_BIN");
    ::unsetenv("MARVEX_BIN");
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("PATH", linked.c_str(), 1);
    EXPECT_EQ(python_env::find_uv(), linked / "uv");
    EXPECT_EQ(python_env::find_program_on_path("uv.exe"), std::nullopt);
    // Finding the name on PATH is not enough: the target must be executable, or the lookup goes on
    // and ends with an empty path.
    EXPECT_EQ(jit::c::find_cjit(), fs::path());
    EXPECT_EQ(cli::marvex::find_marvex(), fs::path());
    // In the tool folder a link stays refused, whatever it points at.
    const fs::path installed = home / ".quorvel/calivorn-self-teaching/bin" / qv::platform::executable_name("cjit");
    fs::create_directories(installed.parent_path());
    // Points at the same executable that the override uses, so the refusal can come from nothing
    // but its being a link.
    fs::create_symlink(standin("cjit"), installed);
    EXPECT_EQ(jit::c::find_cjit(), fs::path());
}

TEST_F(Lookup, MatlabBackend) {
    auto c = python_env::detect_matlab_backend();
    EXPECT_EQ(c.name, "matlab-cli");
    EXPECT_EQ(c.executable, standin("matlab"));
    EXPECT_EQ(c.args_before, std::vector<std::string>{"-batch"});
    EXPECT_TRUE(python_env::find_executable_on_path(c.executable));
    ::unsetenv("MATLAB_EXE");
    ::setenv("PATH", dir.c_str(), 1);
    // Unlike the other lookups, this falls back to the bare name instead of an empty path, so
    // whoever needs to know whether MATLAB is there must ask find_executable_on_path as well.
    EXPECT_EQ(python_env::detect_matlab_backend().executable, "matlab");
    EXPECT_FALSE(python_env::find_executable_on_path("matlab"));
}

}  // namespace
}  // namespace calivorn_course_execution
