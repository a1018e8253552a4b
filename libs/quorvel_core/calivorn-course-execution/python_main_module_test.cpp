// The learner's Python file runs as when Python runs a script by hand: as the `__main__` module, so that
// what finds names through that module (pickle, multiprocessing with fork and spawn, doctest, unittest,
// exit handlers) works, and with its descriptors as by hand (the runner holds none of its own while the code
// runs, and writes its files whatever the code left open or closed); the variables dump keeps the same names.
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"

#include "common/process/process.hpp"

#include <cstdio>
#include <set>

namespace calivorn_course_execution::python_env {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_text;
using V = types::VariableValue;

struct Answer {
    const char* what;
    std::string code;
    // Every variable of the dump: the same names as before the code ran as a module.
    std::set<std::string> names;
};

const std::string kSquare = "def square(i):\n    return i * i\n\n";

std::vector<Answer> own_names() {
    return {
        {"pickling its own class",
         "import pickle\n\nclass Point:\n    def __init__(self, x):\n        self.x = x\n\n"
         "p = pickle.loads(pickle.dumps(Point(sum(i * i for i in range(1, 11)))))\ntotal = p.x\nprint('done')\n",
         {"p", "total"}},
        {"mapping its own function over a pool and a process pool executor",
         "import multiprocessing\nfrom concurrent.futures import ProcessPoolExecutor\n\n" + kSquare +
             "if __name__ == \"__main__\":\n    with multiprocessing.Pool(2) as pool:\n"
             "        a = sum(pool.map(square, range(1, 11)))\n    with ProcessPoolExecutor() as ex:\n"
             "        b = sum(ex.map(square, range(1, 11)))\n    total = a if a == b else -1\n    print('done')\n",
         {"pool", "a", "ex", "b", "total"}},
        {"mapping its own function over spawned processes",
         "import multiprocessing\n\n" + kSquare +
             "if __name__ == \"__main__\":\n    with multiprocessing.get_context('spawn').Pool(2) as pool:\n"
             "        total = sum(pool.map(square, range(1, 11)))\n    print('done')\n",
         {"pool", "total"}},
        {"testing itself with doctest and unittest",
         "import doctest\nimport io\nimport unittest\n\n"
         "def square(i):\n    \"\"\"\n    >>> square(3)\n    9\n    \"\"\"\n    return i * i\n\n"
         "class TestSquare(unittest.TestCase):\n    def test_square(self):\n        self.assertEqual(square(4), 16)\n\n"
         "d = doctest.testmod()\n"
         "u = unittest.main(exit=False, testRunner=unittest.TextTestRunner(stream=io.StringIO()))\n"
         "print(d, u.result.testsRun, u.result.wasSuccessful())\n"
         "total = sum(square(i) for i in range(1, 11))\n",
         {"d", "u", "total"}},
        // What Python puts in a script's module, and sys.argv[0] naming the file.
        {"looking at its own module",
         "import sys\nprint(__name__, __file__ == sys.argv[0], len(sys.argv), __doc__, __package__, __spec__, "
         "__cached__, __annotations__)\n"
         "print(type(__builtins__).__name__, type(__loader__).__name__, __loader__.name, __loader__.path == __file__)\n"
         "print(sys.modules['__main__'].__dict__ is globals(), sorted(n for n in globals() if n.startswith('__')))\n"
         "total = 385\n",
         {"total"}},
        // Exit handlers run after the runner's last line: the module is still the learner's then.
        {"pickling its own class at exit",
         "import atexit, pickle\n\nclass Point:\n    def __init__(self, x):\n        self.x = x\n\n"
         "atexit.register(lambda: print('at exit', pickle.loads(pickle.dumps(Point(385))).x))\ntotal = 385\n",
         {"total"}},
        // Functions, classes, modules and names beginning with "__" stay out of the dump; bound methods,
        // built-in functions, instances and other names stay.
        {"an ordinary answer",
         "import math\nimport os.path as osp\nfrom math import sqrt\n\n__version__ = '1.0'\n__all__ = ['total']\n"
         "_private = 7\nwords = ['a', 'b']\nappend = words.append\nroot = sqrt\nlam = lambda: 1\n\n"
         "def helper():\n    pass\n\nclass Box:\n    pass\n\nbox = Box()\ntotal = sum(i * i for i in range(1, 11))\n",
         {"sqrt", "_private", "words", "append", "root", "box", "total"}},
    };
}

const std::string kTotal = "total = sum(i * i for i in range(1, 11))";

// Each prints its total, so that the run by hand shows it too.
std::vector<Answer> own_descriptors() {
    return {
        {"closing descriptors 3 to 1023", "import os\nos.closerange(3, 1024)\n" + kTotal + "; print('done', total)\n",
         {"total"}},
        {"closing every descriptor its limit allows",
         "import os\nos.closerange(3, os.sysconf('SC_OPEN_MAX'))\n" + kTotal + "\nprint('done', total)\n", {"total"}},
        {"closing descriptor 3, the error caught",
         "import os\ntry:\n    os.close(3)\n    closed = True\nexcept OSError:\n    closed = False\n" + kTotal +
             " if not closed else -1\nprint('done', total)\n",
         {"closed", "total"}},
        {"opening its first file",
         "import os\nfd = os.open('mine.txt', os.O_CREAT | os.O_WRONLY, 0o600)\nos.close(fd)\n" + kTotal +
             " if fd == 3 else -fd\nprint('done', total)\n",
         {"fd", "total"}},
        {"listing its descriptors and taking the top one its limit allows",
         "import os, fcntl, resource\nsoft = resource.getrlimit(resource.RLIMIT_NOFILE)[0]\n"
         "fds = sorted(int(x) for x in os.listdir('/proc/self/fd'))\n"
         "fd = os.open('mine.txt', os.O_CREAT | os.O_WRONLY, 0o600)\ntry:\n"
         "    top = fcntl.fcntl(fd, fcntl.F_DUPFD, soft - 1)\n    os.close(top)\nexcept OSError as e:\n"
         "    top = -e.errno\nos.close(fd)\n" +
             kTotal + " if fds == [0, 1, 2, 3] and top == soft - 1 else -1\nprint('done', total, fds[4:], top - soft)\n",
         {"soft", "fds", "fd", "top", "total"}},
        {"opening files until none is left, and leaving them open",
         "import os\nsoft = os.sysconf('SC_OPEN_MAX')\nn = 0\ntry:\n    while True:\n"
         "        os.open('/dev/null', os.O_RDONLY)\n        n += 1\nexcept OSError:\n    pass\n" +
             kTotal + " if n == soft - 3 else -n\nprint('done', total, n - soft)\n",
         {"soft", "n", "total"}},
        {"opening files until none is left, and closing them",
         "import os\nsoft = os.sysconf('SC_OPEN_MAX')\nfds = []\ntry:\n    while True:\n"
         "        fds.append(os.open('/dev/null', os.O_RDONLY))\nexcept OSError:\n    pass\nfor fd in fds:\n"
         "    os.close(fd)\nn = len(fds)\n" +
             kTotal + " if n == soft - 3 else -n\nprint('done', total, n - soft)\n",
         {"soft", "fds", "fd", "n", "total"}},
        // The copy of the runner that writes when no descriptor is free is reaped by the system, not waited
        // for: the run ends as by hand, without a traceback.
        {"ignoring SIGCHLD, then opening its folder until none is left",
         "import os, signal\nsignal.signal(signal.SIGCHLD, signal.SIG_IGN)\nfds = []\ntry:\n    while True:\n"
         "        fds.append(os.open('.', os.O_RDONLY))\nexcept OSError:\n    pass\n" +
             kTotal + " if len(fds) == os.sysconf('SC_OPEN_MAX') - 3 else -len(fds)\nprint('done', total)\n",
         {"fds", "total"}},
    };
}

// Standard output without the runner's summary block.
std::string without_summary(std::string out) {
    const auto start = out.find("--- workspace variables ---\n");
    if (start == std::string::npos) return out;
    const auto tail = out.find(" variable(s) ---\n", start);
    if (tail == std::string::npos) return out;
    out.erase(start, tail + 17 - start);
    return out;
}

// The file run by hand with the interpreter behind the uv stand-in's environments, in its folder.
qv::Result<qv::process::Output, qv::process::ProcessError> by_hand(const fs::path& file) {
    qv::process::Command python;
    python.program = "/usr/bin/python3";
    python.args = {file.string()};
    python.cwd = file.parent_path();
    return qv::process::run(python, 60s);
}

// Each answer judged through the manager and by hand: what went wrong, or nothing.
std::string run_answers(const fs::path& course, const fs::path& work, const std::vector<Answer>& answers) {
    PythonEnvManager m;
    m.uv = find_uv();
    m.course_dir = course;
    std::string failed;
    for (const Answer& a : answers) {
        const std::string what = std::string(a.what) + ": ";
        const fs::path file = work / "answer.py";
        write_text(file, a.code);
        const auto r = m.run_with_variables(file, work);
        if (!r) {
            failed += what + r.error().to_string() + "\n";
            continue;
        }
        std::set<std::string> names;
        for (const auto& [name, value] : r->variables) names.insert(name);
        if (names != a.names) failed += what + "other variables in the dump\n" + r->output.stdout;
        if (r->variables.count("total") == 0 || r->variables.at("total") != V{V::Number{385}})
            failed += what + "no total = 385\n" + r->output.stderr;
        const std::string count = "--- " + std::to_string(a.names.size()) + " variable(s) ---\n";
        if (r->output.stdout.find(count) == std::string::npos) failed += what + "no summary of its variables\n";
        const auto hand = by_hand(file);
        if (!hand) {
            failed += what + "by hand: " + hand.error().to_string() + "\n";
        } else if (without_summary(r->output.stdout) != hand->stdout_bytes || r->output.stderr != hand->stderr_bytes ||
                   r->output.exit_code != hand->exit_code) {
            failed += what + "judged (exit " + std::to_string(r->output.exit_code) + "):\n" + r->output.stdout +
                      r->output.stderr + "by hand (exit " + std::to_string(hand->exit_code) + "):\n" +
                      hand->stdout_bytes + hand->stderr_bytes;
        }
    }
    return failed;
}

class PythonMainModule : public testing::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        write_text(dir / "course/pyproject.toml", "[project]\nname = \"c\"\n");
        fs::create_directories(dir / "work");
    }

    // The answers judged and run by hand as an ordinary user, in a child.
    int as_an_ordinary_user(const std::vector<Answer>& answers) {
        return testing::ordinary_user_child([&] { return run_answers(dir / "course", dir / "work", answers); });
    }
};

TEST_F(PythonMainModule, AnswersFindTheirOwnNamesAsByHand) {
    EXPECT_EQ(run_answers(dir / "course", dir / "work", own_names()), "");
}

TEST_F(PythonMainModule, AnswersFindTheirOwnNamesAsByHandAsAnOrdinaryUser) {
    testing::hand_to_ordinary_user(dir);
    EXPECT_EXIT(std::_Exit(as_an_ordinary_user(own_names())), ::testing::ExitedWithCode(0), "");
}

TEST_F(PythonMainModule, AnswersDescriptorsAreAsByHand) {
    EXPECT_EQ(run_answers(dir / "course", dir / "work", own_descriptors()), "");
}

TEST_F(PythonMainModule, AnswersDescriptorsAreAsByHandAsAnOrdinaryUser) {
    testing::hand_to_ordinary_user(dir);
    EXPECT_EXIT(std::_Exit(as_an_ordinary_user(own_descriptors())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace calivorn_course_execution::python_env
