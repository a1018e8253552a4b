#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"

#include "common/process/process.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <limits>

namespace calivorn_course_execution::python_env {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;
using V = types::VariableValue;

class PythonEnv : public testing::StandinTest {
protected:
    fs::path course() { return dir / "course"; }
    fs::path work() { return dir / "work"; }

    PythonEnvManager manager(VenvKind kind = VenvKind::PerCourse) {
        PythonEnvManager m;
        m.uv = find_uv();
        m.course_dir = course();
        m.kind = kind;
        return m;
    }

    // The uv sub-commands called so far, each as "sync --locked --check", "sync --locked", "sync", "run".
    std::vector<std::string> uv_steps() {
        std::vector<std::string> out;
        for (const auto& c : calls()) {
            if (c["tool"] != "uv") continue;
            std::string step = c["argv"][0];
            for (const auto& a : c["argv"])
                if (a == "--locked" || a == "--check") step += " " + a.get<std::string>();
            out.push_back(step);
        }
        return out;
    }
};

TEST_F(PythonEnv, PerCourseRunSyncsInOrderAndCollectsVariables) {
    write_text(course() / "pyproject.toml",
               "[project]\nname = \"c\"\ndependencies = [\"numpy>=1.20\", \"calivorn-py @ "
               "file:///${CALIVORN_COURSE_ROOT}/py\"]\n");
    write_text(course() / "uv.lock", "stale lock\n");
    write_text(work() / "answer.py",
               "import numpy as np\n"
               "x = np.array([[1, 2], [3, 4]])\n"
               "v = np.arange(3) * 0.5\n"
               "bad = float('nan')\n"
               "z = 1 + 2j\n"
               "name = 'ab'\n"
               "flag = np.bool_(True)\n"
               "def helper():\n    pass\n"
               "open('a.ucv', 'w').write('{}')\n"
               "open('b.UCV', 'w').write('{}')\n"
               "print('learner')\n"
               "raise SystemExit(4)\n");
    PythonEnvManager m = manager();
    auto r = m.run_with_variables("answer.py", work());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->output.exit_code, 0);
    EXPECT_EQ(r->output.stdout.rfind("learner\n--- workspace variables ---\n", 0), 0u) << r->output.stdout;
    EXPECT_NE(r->output.stdout.find("--- 6 variable(s) ---"), std::string::npos);
    EXPECT_EQ(r->variables.at("x"), (V{V::Array{{2, 2}, {1, 2, 3, 4}}}));
    EXPECT_EQ(r->variables.at("v"), (V{V::Vector{{0, 0.5, 1}}}));
    EXPECT_EQ(r->variables.at("bad"), (V{V::Text{"nan"}}));
    EXPECT_EQ(r->variables.at("name"), (V{V::Text{"ab"}}));
    EXPECT_EQ(r->variables.at("flag"), (V{V::Bool{true}}));
    EXPECT_TRUE(r->variables.at("z").get_if<V::Json>());
    EXPECT_EQ(r->variables.count("helper"), 0u);
    EXPECT_TRUE(r->variables_recorded);
    EXPECT_EQ(r->output.plot_files, std::vector<fs::path>{work() / "a.ucv"});

    // The check fails on the stale lock, the locked sync too, then the unlocked sync regenerates it.
    EXPECT_EQ(uv_steps(), (std::vector<std::string>{"sync --locked --check", "sync --locked", "sync", "run"}));
    for (const auto& c : calls()) {
        EXPECT_EQ(c["UV_PROJECT_ENVIRONMENT"], (course() / ".venv").string());
        if (c["argv"][0] != "sync" || c["argv"].size() < 5 || c["argv"][4] != "--check") {
            EXPECT_TRUE(c["UV_PYTHON"].is_null());
        }
    }
    EXPECT_NE(read_text(course() / "pyproject.toml").find("file:///" + course().string() + "/py"), std::string::npos);

    // Ready now: only the check before the run.
    auto again = m.run("answer.py", work());
    ASSERT_TRUE(again);
    EXPECT_EQ(uv_steps().size(), 6u);
    EXPECT_EQ(uv_steps()[4], "sync --locked --check");
}

// A value past 1 MiB of JSON, or past 4 MiB in all, is written as a mark naming its type; the value
// is not walked to find that out, so the run stays quick. Numbers, texts and small arrays stay exact.
TEST_F(PythonEnv, VariablesPastTheirBoundsAreWrittenAsMarks) {
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    write_text(work() / "big.py",
               "import numpy as np\n"
               "x = 3\n"
               "big = bytes(2 << 20)\n"
               "data = [0] * 30000000\n"
               "grid = np.zeros((3000, 3000))\n"
               "table = {str(i): i for i in range(600000)}\n"
               "near = 'y' * 1048574\n"  // with its quotes exactly 1 MiB of JSON
               "over = 'y' * 1048575\n"
               "nested = [[1, 2], [3, 4]]\n"
               // Integers are charged by their digits; one past the largest float is never written.
               "ints = [10 ** 300] * 250000\n"
               "huge = [-10 ** 5000] * 250000\n"
               "wide = 2 ** 1024\n"
               "top = int(__import__('sys').float_info.max)\n"
               "row = [10 ** 30] * 3\n");
    PythonEnvManager m = manager();
    auto r = m.run_with_variables("big.py", work());
    ASSERT_TRUE(r) << r.error().to_string();
    const auto mark = [](const char* type) {
        return V{V::Json{nlohmann::json{{"__calivorn_too_large__", true}, {"type", type}}}};
    };
    EXPECT_EQ(r->variables.at("x"), (V{V::Number{3}}));
    EXPECT_EQ(r->variables.at("big"), mark("bytes"));
    EXPECT_EQ(r->variables.at("data"), mark("list"));
    EXPECT_EQ(r->variables.at("grid"), mark("ndarray"));
    EXPECT_EQ(r->variables.at("table"), mark("dict"));
    EXPECT_EQ(r->variables.at("near"), (V{V::Text{std::string(1048574, 'y')}}));
    EXPECT_EQ(r->variables.at("over"), mark("str"));
    EXPECT_EQ(r->variables.at("nested"), (V{V::Array{{2, 2}, {1, 2, 3, 4}}}));
    EXPECT_EQ(r->variables.at("ints"), mark("list"));
    EXPECT_EQ(r->variables.at("huge"), mark("list"));
    EXPECT_EQ(r->variables.at("wide"), mark("int"));
    EXPECT_EQ(r->variables.at("top"), (V{V::Number{std::numeric_limits<double>::max()}}));
    EXPECT_EQ(r->variables.at("row"), (V{V::Vector{{1e30, 1e30, 1e30}}}));
    EXPECT_NE(r->output.stdout.find("big = {'__calivorn_too_large__': True, 'type': 'bytes'}"), std::string::npos);

    // Five texts of 900,000 characters: four fit in the dump, the fifth is marked.
    write_text(work() / "many.py", "p0, p1, p2, p3, p4 = ['z' * 900000] * 5\n");
    auto many = m.run_with_variables("many.py", work());
    ASSERT_TRUE(many) << many.error().to_string();
    for (const char* name : {"p0", "p1", "p2", "p3"}) EXPECT_FALSE(types::is_too_large(many->variables.at(name))) << name;
    EXPECT_EQ(many->variables.at("p4"), mark("str"));
}

// The answer's own exit handler writes the variables file again, a million levels deep: the value is
// marked, not parsed.
TEST_F(PythonEnv, AVariablesFileRewrittenAtExitIsReadWithinItsBounds) {
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    write_text(work() / "deep.py",
               "print('done')\n"
               "import atexit\n"
               "def _w():\n"
               "    with open('__calivorn_vars__.json', 'w') as f:\n"
               "        f.write('{\"total\": ' + '[' * 1000000 + ']' * 1000000 + ', \"n\": 3}')\n"
               "atexit.register(_w)\n");
    auto r = manager().run_with_variables("deep.py", work());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->output.stdout.substr(0, 5), "done\n");
    EXPECT_TRUE(types::is_too_large(r->variables.at("total")));
    EXPECT_EQ(r->variables.at("n"), (V{V::Number{3}}));
}

TEST_F(PythonEnv, SharedEnvironmentNeverSyncs) {
    fs::path shared = dir / "shared";
    qv::process::Command venv;
    venv.program = find_uv();
    venv.args = {"venv", shared.string()};
    ASSERT_EQ(qv::process::run(venv, 60s)->exit_code, 0);
    fs::create_directories(course());  // no pyproject.toml at all
    PythonEnvManager m = manager(VenvKind::Shared);
    m.shared_venv = shared;
    write_text(work() / "a.py", "import sys\nprint(sys.prefix)\n");
    auto r = m.run("a.py", work());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stdout.substr(0, r->stdout.find('\n')), shared.string());
    EXPECT_EQ(uv_steps(), (std::vector<std::string>{"venv", "run"}));
}

TEST_F(PythonEnv, LearnerErrorsAndLoops) {
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    PythonEnvManager m = manager();
    write_text(work() / "raise.py", "a = 1\nraise ValueError('boom')\n");

    auto r = m.run_with_variables(work() / "raise.py", work());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->output.stderr, "Traceback (most recent call last):\n  File \"" + (work() / "raise.py").string() +
                                    "\", line 2, in <module>\n    raise ValueError('boom')\nValueError: boom\n");
    EXPECT_EQ(r->output.exit_code, 0);
    EXPECT_EQ(r->variables.at("a"), (V{V::Number{1}}));
    EXPECT_EQ(r->raised, (types::RaisedError{false, "ValueError", "boom", 2}));
    // Without lock or environment the first run synchronised, writing the lock; the next one checks it.
    EXPECT_EQ(uv_steps(), (std::vector<std::string>{"sync", "run"}));
    ASSERT_TRUE(m.run(work() / "raise.py", work()));
    EXPECT_EQ(uv_steps(), (std::vector<std::string>{"sync", "run", "sync --locked --check", "run"}));

    // What the code raised: a syntax error of its file, an exception from a library at the line of the
    // file that called it; a record the code forged itself is not taken.
    struct RaisedCase {
        const char* code;
        std::optional<types::RaisedError> raised;
    };
    const RaisedCase raised[] = {
        {"x = (\n", types::RaisedError{true, "SyntaxError", "'(' was never closed", 1}},
        {"import json\n\njson.loads('{')\n",
         types::RaisedError{false, "json.decoder.JSONDecodeError",
                            "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)", 3}},
        {"class Late(Exception):\n    pass\nraise Late\n", types::RaisedError{false, "Late", "", 3}},
        {"raise SystemExit(3)\n", std::nullopt},
        {"open('__calivorn_raised__.json', 'w').write('{\"syntax\": true, \"type\": \"X\", \"message\": \"\"}')\n",
         std::nullopt},
    };
    for (const auto& c : raised) {
        write_text(work() / "raised.py", c.code);
        auto ran = m.run_with_variables("raised.py", work());
        ASSERT_TRUE(ran) << ran.error().to_string();
        EXPECT_EQ(ran->raised, c.raised) << c.code;
        EXPECT_EQ(ran->output.stderr.find("__calivorn_runner__"), std::string::npos) << ran->output.stderr;
    }

    // A dump that is not JSON, and a FIFO in its place, give no variables and no hang.
    write_text(work() / "junk.py",
               "x = 1\nimport atexit\natexit.register(lambda: open('__calivorn_vars__.json', 'w').write('{oops'))\n");
    auto junk = m.run_with_variables("junk.py", work());
    ASSERT_TRUE(junk);
    EXPECT_TRUE(junk->variables.empty());
    write_text(work() / "fifo.py",
               "import os, atexit\natexit.register(lambda: (os.remove('__calivorn_vars__.json'), "
               "os.mkfifo('__calivorn_vars__.json')))\n");
    auto fifo = m.run_with_variables("fifo.py", work());
    ASSERT_TRUE(fifo);
    EXPECT_TRUE(fifo->variables.empty());

    const testing::ScopedRunMark mark;
    fs::path pids = dir / "marks";
    write_text(work() / "loop.py", "import os\nopen(" + nlohmann::json(pids.string()).dump() +
                                       ", 'w').write(os.environ['QV_RUN_MARK'])\nwhile True:\n    pass\n");
    // A question's own limit: a copy of the runner stops the loop; the runner keeps its limit.
    // (Long enough for a loaded machine to start the script before the limit.)
    auto t = m.with_run_limit(3s)->run("loop.py", work());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "uv run timed out after 3s");
    EXPECT_EQ(m.run_timeout, 30s);
    testing::expect_all_gone(mark, pids);
}

// The variables file and the exception record go to the work folder, wherever the code moved its
// current folder; what the code left at their names (a link included) is replaced, never written through.
TEST_F(PythonEnv, TheRunnersFilesLandInTheWorkFolderWhereverTheCodeMoves) {
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    write_text(dir / "victim", "kept");
    const std::string away = "import os\nos.chdir(" + nlohmann::json(outside.string()).dump() + ")\n";
    struct Case {
        const char* what;
        std::string code;
        std::optional<types::RaisedError> raised;
    };
    const Case cases[] = {
        {"into a folder of its own", "import os\nos.mkdir('sub')\nos.chdir('sub')\ntotal = 10\n", std::nullopt},
        {"out of the work folder", away + "total = 10\n", std::nullopt},
        {"out of the work folder, then raising", away + "total = 10\nx = 1 / 0\n",
         types::RaisedError{false, "ZeroDivisionError", "division by zero", 4}},
        {"with links at the runner's names",
         "import os\nfor n in ('__calivorn_vars__.json', '__calivorn_raised__.json'):\n    os.symlink(" +
             nlohmann::json((dir / "victim").string()).dump() + ", n)\ntotal = 10\nraise KeyError('k')\n",
         types::RaisedError{false, "KeyError", "'k'", 5}},
    };
    PythonEnvManager m = manager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work());
        write_text(work() / "moved.py", c.code);
        auto r = m.run_with_variables("moved.py", work());
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->variables.at("total"), (V{V::Number{10}}));
        EXPECT_EQ(r->raised, c.raised);
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_EQ(read_text(dir / "victim"), "kept");
    }
}

// The runner's files go only to the run's folder: an answer that moves the folder aside and puts a link to
// another folder at its path changes nothing in that folder nor in the one it moved, and is told why its
// run was not recorded. The program still reads the run's chart files through the folder it holds.
TEST_F(PythonEnv, TheRunnersFilesGoNowhereElseWhenTheCodeMovesItsFolder) {
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    const fs::path other = dir / "other";
    const std::string planted_vars = R"({"total": 1})";
    const std::string planted_raised = R"({"syntax": false, "type": "Planted", "message": "", "line": 1})";
    write_text(other / "__calivorn_vars__.json", planted_vars);
    write_text(other / "__calivorn_raised__.json", planted_raised);
    const std::string linked = "工作文件夹已被移走或替换：Not a directory";
    struct Case {
        const char* what;
        std::string tail;
        std::string complaint;
    };
    const Case cases[] = {
        {"assigning", "total = 385\nopen('c.ucv', 'w').close()\n", "评测没能写下这次运行的变量：" + linked + "\n"},
        {"raising", "total = 385\nopen('c.ucv', 'w').close()\nx = 1 / 0\n",
         "评测没能写下这次运行抛出的异常：" + linked + "\n评测没能写下这次运行的变量：" + linked + "\n"},
    };
    PythonEnvManager m = manager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path w = dir / c.what, moved = dir / (std::string(c.what) + ".moved");
        const std::string code = "import os\nos.rename(" + nlohmann::json(w.string()).dump() + ", " +
                                 nlohmann::json(moved.string()).dump() + ")\nos.symlink(" +
                                 nlohmann::json(other.string()).dump() + ", " + nlohmann::json(w.string()).dump() +
                                 ")\n" + c.tail;
        write_text(w / "answer.py", code);
        auto r = m.run_with_variables("answer.py", w);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_TRUE(r->variables.empty());
        EXPECT_FALSE(r->variables_recorded);
        EXPECT_EQ(r->variables_unwritten, linked);
        EXPECT_EQ(r->raised, std::nullopt);
        const std::string& err = r->output.stderr;
        EXPECT_EQ(err.substr(err.size() - std::min(err.size(), c.complaint.size())), c.complaint) << err;
        EXPECT_EQ(r->output.plot_files, std::vector<fs::path>{w / "c.ucv"});
        EXPECT_FALSE(fs::exists(moved / "__calivorn_vars__.json"));
        EXPECT_FALSE(fs::exists(moved / "__calivorn_raised__.json"));
        EXPECT_EQ(read_text(other / "__calivorn_vars__.json"), planted_vars);
        EXPECT_EQ(read_text(other / "__calivorn_raised__.json"), planted_raised);
        EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 2);
    }
}

// The runner, as the program writes it into a work folder, started where something else was put at that
// folder's path before it got there: it runs no code there and writes nothing; in the folder the program
// holds it runs as usual.
TEST_F(PythonEnv, TheRunnerRunsOnlyInTheFolderTheProgramHolds) {
    const fs::path held = dir / "held", other = dir / "other";
    fs::create_directories(held);
    fs::create_directories(other);
    write_text(dir / "answer.py", "open('ran', 'w').close()\ntotal = 385\n");
    struct stat st {};
    ASSERT_EQ(::stat(held.c_str(), &st), 0);
    write_text(dir / "runner.py", runner_text(st.st_dev, st.st_ino));
    for (const fs::path& work : {other, held}) {
        SCOPED_TRACE(work.string());
        qv::process::Command c;
        c.program = "/usr/bin/python3";
        c.args = {(dir / "runner.py").string(), (dir / "answer.py").string()};
        c.env_set = {{"CALIVORN_WORK_DIR", work.string()}};
        const auto r = qv::process::run(c, 60s);
        ASSERT_TRUE(r);
        const bool right_folder = work == held;
        EXPECT_EQ(r->exit_code, right_folder ? 0 : 1) << r->stderr_bytes;
        EXPECT_EQ(fs::exists(work / "ran"), right_folder);
        EXPECT_EQ(fs::exists(work / "__calivorn_vars__.json"), right_folder);
        if (!right_folder) {
            EXPECT_EQ(r->stderr_bytes, "评测没能进入这次运行的工作文件夹，代码没有运行。\n");
        }
    }
}

// What is recorded of a run, whatever the code left at the runner's names, left open or did to its folder:
// a folder at a name is moved aside; where a file cannot be written the run says so on standard error with
// the error met, leaves no file of the runner's at the name or beside it, and has no variables recorded.
TEST_F(PythonEnv, TheRunnersFilesWhateverTheCodeLeftInTheirWay) {
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    const fs::path other = dir / "other";
    fs::create_directories(other);
    const std::string fsize = "import resource\nresource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))\n";
    const auto quoted = [](const fs::path& p) { return nlohmann::json(p.string()).dump(); };
    const fs::path moved = dir / "moved";
    const std::string close_all = "import os\nos.closerange(3, os.sysconf('SC_OPEN_MAX'))\n";
    const std::string at_every_number = "d = os.open(" + quoted(other) +
                                        ", os.O_RDONLY)\nfor n in range(16, min(os.sysconf('SC_OPEN_MAX'), 65536)):\n"
                                        "    os.dup2(d, n)\nos.close(d)\n";
    const std::string moved_away = "import os\nos.rename(" + quoted(work()) + ", " + quoted(moved) + ")\n";
    const std::string no_vars = "评测没能写下这次运行的变量：";
    const std::string no_raised = "评测没能写下这次运行抛出的异常：";
    const types::RaisedError zero{false, "ZeroDivisionError", "division by zero", 3};
    struct Case {
        const char* what;
        std::string code;
        bool total;  // total = 385 read
        std::optional<types::RaisedError> raised;
        bool recorded;
        std::string complaint;  // on standard error
    };
    const Case cases[] = {
        {"a folder at the variables' name",
         "total = 385\nimport os\nos.mkdir('__calivorn_vars__.json')\n"
         "open('__calivorn_vars__.json/x', 'w').close()\n",
         true, std::nullopt, true, ""},
        {"a folder at the exception's name", "import os\nos.mkdir('__calivorn_raised__.json')\ntotal = 1 / 0\n", false,
         zero, true, ""},
        {"no variables at all", "print('hi')\n", false, std::nullopt, true, ""},
        {"past its file size limit, a file of its own at the name",
         "open('__calivorn_vars__.json', 'w').write('{\"total\": 1}')\n" + fsize + "total = 385\n", false, std::nullopt,
         false, no_vars + "File too large\n"},
        {"past its file size limit, raising", fsize + "total = 1 / 0\n", false, std::nullopt, false,
         no_raised + "File too large\n" + no_vars + "File too large\n"},
        // The runner's descriptor closed, another folder at every number from 16: the folder is found by its
        // path.
        {"every descriptor closed, another folder at their numbers", close_all + at_every_number + "total = 385\n",
         true, std::nullopt, true, ""},
        // A changed CALIVORN_WORK_DIR is not where the runner writes.
        {"CALIVORN_WORK_DIR changed", "import os\nos.environ['CALIVORN_WORK_DIR'] = " + quoted(other) + "\ntotal = 385\n",
         true, std::nullopt, true, ""},
        // No descriptor left free: a copy of the runner that closed a few of its copies writes the file.
        {"every descriptor its limit allows left open",
         "import os\nn = 0\ntry:\n    while True:\n        os.open('/dev/null', os.O_RDONLY)\n        n += 1\n"
         "except OSError:\n    pass\ntotal = 385\n",
         true, std::nullopt, true, ""},
        // Nothing but the run's folder is written in: not what is at its path once it was moved away.
        {"moved away", moved_away + "total = 385\n", false, std::nullopt, false,
         no_vars + "工作文件夹已被移走或替换：No such file or directory\n"},
        {"moved away, another folder at its path, every descriptor closed",
         moved_away + "os.mkdir(" + quoted(work()) + ")\n" + close_all + "total = 385\n", false, std::nullopt, false,
         no_vars + "工作文件夹已被移走或替换：原处现在是另一个文件夹\n"},
        {"moved away, a link to another folder at its path, every descriptor closed",
         moved_away + "os.symlink(" + quoted(other) + ", " + quoted(work()) + ")\n" + close_all + "total = 385\n",
         false, std::nullopt, false, no_vars + "工作文件夹已被移走或替换：Not a directory\n"},
    };
    PythonEnvManager m = manager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work());
        fs::remove_all(moved);
        write_text(work() / "answer.py", c.code);
        auto r = m.run_with_variables("answer.py", work());
        ASSERT_TRUE(r) << r.error().to_string();
        ASSERT_EQ(r->variables.count("total"), c.total ? 1u : 0u);
        if (c.total) {
            EXPECT_EQ(r->variables.at("total"), (V{V::Number{385}}));
        }
        EXPECT_EQ(r->raised, c.raised);
        EXPECT_EQ(r->variables_recorded, c.recorded);
        const std::string& err = r->output.stderr;
        if (c.complaint.empty()) {
            EXPECT_EQ(err.find("评测没能写下"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err.substr(err.size() - std::min(err.size(), c.complaint.size())), c.complaint) << err;
        }
        if (!c.recorded) {
            const std::size_t told = c.complaint.rfind(no_vars);
            ASSERT_NE(told, std::string::npos);
            EXPECT_EQ(r->variables_unwritten + "\n", c.complaint.substr(told + no_vars.size()));
        } else {
            EXPECT_EQ(r->variables_unwritten, "");
        }
        EXPECT_FALSE(fs::exists(moved / "__calivorn_vars__.json"));
        // The summary is printed whatever was written.
        if (c.code.find("total = 385") != std::string::npos) {
            EXPECT_NE(r->output.stdout.find("total = 385\n"), std::string::npos) << r->output.stdout;
        }
        // Of the runner's own names beside the files only folders moved aside are left.
        for (const auto& e : fs::directory_iterator(fs::exists(work()) ? work() : moved)) {
            const std::string name = e.path().filename();
            if (name.rfind(".__calivorn", 0) == 0) {
                EXPECT_TRUE(fs::is_directory(e.symlink_status())) << name;
            }
        }
        if (!c.recorded) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(work() / "__calivorn_vars__.json")));
        }
        EXPECT_TRUE(fs::is_empty(other));
    }
}

// An answer that takes its rights to its folder away: the runner gives the owner's back before writing.
TEST_F(PythonEnv, TheRunnerGivesTheFolderItsOwnersRightsBack) {
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    write_text(work() / "answer.py", "import os\nos.chmod('.', 0)\ntotal = 385\nraise KeyError('k')\n");
    testing::hand_to_ordinary_user(dir);
    const auto child = [&] {
        if (!testing::become_ordinary_user()) return std::fputs("could not become an ordinary user", stderr), 1;
        auto r = manager().run_with_variables("answer.py", work());
        if (!r) return std::fputs(r.error().to_string().c_str(), stderr), 1;
        if (!r->variables_recorded || r->variables.count("total") == 0 || !r->raised)
            return std::fputs(r->output.stderr.c_str(), stderr), 1;
        return 0;
    };
    EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
}

// However many chart files a run leaves, the result lists the first in name order and counts the rest.
TEST_F(PythonEnv, ChartFilesPastTheListAreCountedNotHeld) {
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    write_text(work() / "many.py",
               "import os\nfor i in range(3000):\n    os.close(os.open('c%05d.ucv' % i, os.O_CREAT | os.O_WRONLY))\n"
               "os.symlink('/proc/self/mem', 'c00001x.ucv')\nos.mkdir('c00002x.ucv')\nopen('a.UCV', 'w').close()\n");
    auto r = manager().run_with_variables("many.py", work());
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& listed = r->output.plot_files;
    ASSERT_EQ(listed.size(), types::kMaxListedPlotFiles);
    EXPECT_EQ(listed[0], work() / "c00000.ucv");
    EXPECT_EQ(listed[2], work() / "c00001x.ucv");
    EXPECT_EQ(listed[4], work() / "c00002x.ucv");
    EXPECT_EQ(listed.back(), work() / "c00061.ucv");
    EXPECT_EQ(r->output.plot_files_omitted, 3002 - types::kMaxListedPlotFiles);
}

TEST_F(PythonEnv, ChildInItsOwnSessionIsEndedWithTheAnswer) {
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    PythonEnvManager m = manager();
    const testing::ScopedRunMark mark;
    fs::path pids = dir / "marks";
    write_text(
        work() / "escape.py",
        "import os, signal, time\nr, w = os.pipe()\nif os.fork() == 0:\n    os.setsid()\n"
        "    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n    os.write(w, os.environ['QV_RUN_MARK'].encode())\n"
        "    time.sleep(60)\nos.close(w)\nopen(" +
            nlohmann::json(pids.string()).dump() + ", 'w').write(os.read(r, 128).decode())\nprint('judged')\n");
    m.run_timeout = 30s;
    auto r = m.run("escape.py", work());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stdout.rfind("judged\n", 0), 0u) << r->stdout;
    // Judged long before the escaped child's 60 s sleep ends (a loaded machine can take seconds).
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(pids), 10s);
    testing::expect_all_gone(mark, pids);
}

TEST_F(PythonEnv, SyncFailuresAndMissingTools) {
    PythonEnvManager m = manager();
    fs::create_directories(course());
    auto missing = m.run("a.py", work());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "pyproject.toml missing in course " + course().string());

    write_text(course() / "pyproject.toml", "[project\nthis is not toml");
    auto bad = m.run("a.py", work());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string().rfind("uv command failed (exit Some(2)): stderr: error: failed to parse", 0), 0u)
        << bad.error().to_string();

    m.uv.clear();
    auto no_uv = m.run("a.py", work());
    ASSERT_FALSE(no_uv);
    EXPECT_EQ(no_uv.error().to_string().rfind("uv not found. Install uv (", 0), 0u);
    EXPECT_NE(no_uv.error().to_string().find("/uv/"), std::string::npos);
}

TEST_F(PythonEnv, VenvFolderStaysInsideTheCourse) {
    fs::create_directories(course());
    PythonEnvManager m = manager();
    for (auto [given, expected] : std::vector<std::pair<std::string, fs::path>>{{"", course() / ".venv"},
                                                                                {".venv", course() / ".venv"},
                                                                                {"envs/py", course() / "envs/py"},
                                                                                {"../outside", course() / ".venv"},
                                                                                {"/abs/venv", course() / ".venv"}}) {
        m.runtime.venv_dir = given;
        EXPECT_EQ(m.venv_dir(), expected) << given;
    }
    EXPECT_EQ(m.venv_python(), course() / ".venv/bin/python");
    m.kind = VenvKind::Shared;
    EXPECT_EQ(m.venv_dir(), fs::path());
}

TEST_F(PythonEnv, Commands) {
    ::unsetenv("CALIVORN_PYPI_INDEX");
    ::setenv("UV_DEFAULT_INDEX", "  ", 1);
    ::setenv("UV_INDEX_URL", " https://mirror.example/simple ", 1);
    EXPECT_EQ(resolve_pypi_index(), "https://mirror.example/simple");
    ::unsetenv("UV_DEFAULT_INDEX");
    ::unsetenv("UV_INDEX_URL");
    EXPECT_EQ(resolve_pypi_index().substr(resolve_pypi_index().size() - 7), "/simple");

    PythonEnvManager m = manager();
    auto per = m.uv_run_command();
    EXPECT_EQ(per.args, (std::vector<std::string>{"run", "--no-sync", "--project", course().string(), "--default-index",
                                                  resolve_pypi_index()}));
    EXPECT_EQ(per.env_remove, std::vector<std::string>{"UV_PYTHON"});
    m.kind = VenvKind::Shared;
    m.shared_venv = "/s";
    auto shared = m.uv_run_command();
    EXPECT_EQ(shared.args, (std::vector<std::string>{"run", "--no-sync", "--no-project", "--python", "/s/bin/python",
                                                     "--default-index", resolve_pypi_index()}));
    EXPECT_TRUE(shared.env_remove.empty());
}

TEST_F(PythonEnv, PrepareLeavesAFileWithoutPlaceholderUntouched) {
    write_text(course() / "pyproject.toml", "[project]\nname='x'\n");
    auto before = fs::last_write_time(course() / "pyproject.toml");
    EXPECT_TRUE(manager().prepare_pyproject());
    EXPECT_EQ(fs::last_write_time(course() / "pyproject.toml"), before);
    EXPECT_TRUE(manager(VenvKind::Shared).prepare_pyproject());
}

TEST_F(PythonEnv, Classification) {
    struct Case {
        const char* pyproject;
        bool per_course;
    };
    const Case cases[] = {
        {"[project]\ndependencies = [\"numpy>=1.26\", \"Pandas\", \"scikit-learn[alldeps]\", \"calivorn-py @ "
         "file:///x\"]\n",
         false},
        {"[project]\ndependencies = [\"numpy>=1.26\", \"matplotlib\"]\n", true},
        {"[project]\ndependencies = ['scikit_learn']\n", true},
        {"[project]\nname = \"x\"\n", false},
        {"[build-system]\nrequires = [\"matplotlib\"]\n", false},
        {"[project]\ndependencies = [\n  \"numpy\",  # arrays\n  # \"matplotlib\",\n  "
         "\"scipy\",\n]\n[tool.x]\ndependencies = [\"torch\"]\n",
         false},
        {"[project]\ndependencies = [\n  \"numpy\",\n  \"torch\" ,\n]\n", true},
        {"[project]\ndependencies = []\n", false},
        {"[project]\ndependencies=[\"numpy\"] # trailing\n", false},
        {"\xff\xfe garbage [project", false},
    };
    int k = 0;
    for (const Case& c : cases) {
        fs::path folder = dir / ("c" + std::to_string(k++));
        write_text(folder / "pyproject.toml", c.pyproject);
        EXPECT_EQ(classify_course(folder, std::nullopt), c.per_course) << c.pyproject;
    }
    fs::path none = dir / "none";
    fs::create_directories(none);
    EXPECT_TRUE(classify_course(none, std::nullopt));
    write_text(none / "pyproject.toml", "[project]\ndependencies = [\"numpy\"]\n");
    EXPECT_TRUE(classify_course(none, std::nullopt));  // cached
    forget_course_classification(none);
    EXPECT_FALSE(classify_course(none, std::nullopt));
    EXPECT_TRUE(classify_course(none, false));
    EXPECT_FALSE(classify_course(dir / "never-read", true));
}

TEST(PipList, ParsesAndReportsErrors) {
    EXPECT_TRUE(parse_pip_list("")->empty());
    EXPECT_TRUE(parse_pip_list("  \n")->empty());
    EXPECT_TRUE(parse_pip_list("[]")->empty());
    auto list = parse_pip_list(R"([{"name":"numpy","version":"1.24.2","editable_project_location":null},["a","1"]])");
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<std::pair<std::string, std::string>>{{"numpy", "1.24.2"}, {"a", "1"}}));
    EXPECT_EQ(parse_pip_list(R"([{"version":"1"}])").error().to_string(),
              "parse uv pip list json: missing field `name`");
    EXPECT_EQ(parse_pip_list("[").error().to_string().rfind("parse uv pip list json: ", 0), 0u);
    EXPECT_EQ(parse_pip_list(std::string(1000000, '[') + std::string(1000000, ']')).error().to_string(),
              "parse uv pip list json: recursion limit exceeded at line 1 column 128");
    // A number too large for a double is an error of the listing, not an escaping exception.
    EXPECT_EQ(parse_pip_list("[8444e444]").error().to_string().rfind("parse uv pip list json: ", 0), 0u);
}

TEST(ProcessOutput, OneLineSummary) {
    EXPECT_EQ(format_process_output("", "boom\n"), "stderr: boom");
    EXPECT_EQ(format_process_output(" a ", " b "), "stdout: a | stderr: b");
    EXPECT_EQ(format_process_output(" ", "\n"), "(no output)");
}

TEST(DirSize, CountsFilesNotLinks) {
    fs::path d = fs::temp_directory_path() / ("qv-size-" + std::to_string(::getpid()));
    fs::remove_all(d);
    write_text(d / "a", "12345");
    write_text(d / "sub" / "b", "123");
    fs::create_symlink(d / "a", d / "link");
    fs::create_directory_symlink(d / "sub", d / "sublink");
    EXPECT_EQ(dir_size_bytes(d), 8u);
    EXPECT_EQ(dir_size_bytes(d / "missing"), 0u);
    // The folder itself may be named through a link.
    fs::create_directory_symlink(d, d.string() + "-link");
    EXPECT_EQ(dir_size_bytes(d.string() + "-link"), 8u);
    fs::remove(d.string() + "-link");
    fs::remove_all(d);
}

}  // namespace
}  // namespace calivorn_course_execution::python_env
