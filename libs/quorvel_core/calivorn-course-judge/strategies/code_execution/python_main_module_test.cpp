// Right Python answers that reach their own names through their module (pickle, multiprocessing) are
// judged right through the program's Python run, as root and as an ordinary user.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"

#include <unistd.h>

#include <cstdio>

namespace calivorn_course_judge::strategies::code_execution {
namespace python_main_module_test {
namespace {

// A whole Python program kept as text, with a label that only goes into failure messages.
struct Answer {
    const char* what;
    const char* code;
};

// Both programs sum the squares of 1 to 10, 1 + 4 + ... + 100 = 385. Pickle stores a class or
// function as its module and name, not its code, so each works only if the module it names really
// holds the answer's definitions. In the second, total becomes -1 when the two pools disagree, so
// a mismatch cannot pass as 385.
const Answer kAnswers[] = {
    {"pickling its own class",
     "import pickle\n\nclass Point:\n    def __init__(self, x):\n        self.x = x\n\n"
     "p = pickle.loads(pickle.dumps(Point(sum(i * i for i in range(1, 11)))))\ntotal = p.x\nprint('done')\n"},
    {"mapping its own function over a pool and a process pool executor",
     "import multiprocessing\nfrom concurrent.futures import ProcessPoolExecutor\n\n"
     "def square(i):\n    return i * i\n\n"
     "if __name__ == \"__main__\":\n    with multiprocessing.Pool(2) as pool:\n"
     "        a = sum(pool.map(square, range(1, 11)))\n    with ProcessPoolExecutor() as ex:\n"
     "        b = sum(ex.map(square, range(1, 11)))\n    total = a if a == b else -1\n    print('done')\n"},
};

class PythonOwnModule : public CodeJudge {
protected:
    // What went wrong judging each answer to "total = 385, and print done", or nothing.
    std::string judge_answers() {
        course_model::PythonValidationConfig config;
        config.starter_code_path = "start.py";
        config.expected_outputs = {variable("total", 385), console("done")};
        const auto v = python_validator();
        std::string failed;
        // Failures are gathered rather than returned at once, so one bad answer does not hide the
        // next.
        for (const Answer& a : kAnswers) {
            const auto judged = v.validate(code_question(unique_id("main"), config), a.code);
            // An error here means judging gave no verdict, which is reported apart from an answer
            // judged wrong.
            if (!judged) {
                failed += std::string(a.what) + ": " + judged.error().to_string() + "\n";
            } else if (!judged->is_correct) {
                failed += std::string(a.what) + ": " + judged->evaluation->error_description.value_or("") + "\n" +
                          judged->run_output->stderr + "\n";
            }
        }
        return failed;
    }

    void SetUp() override {
        CodeJudge::SetUp();
        // The name must match starter_code_path in judge_answers.
        write_text(course() / "start.py", "\n");
    }
};

TEST_F(PythonOwnModule, AnswersUsingTheirOwnNamesAreJudgedRight) {
    EXPECT_EQ(judge_answers(), "");
}

TEST_F(PythonOwnModule, AnswersUsingTheirOwnNamesAreJudgedRightAsAnOrdinaryUser) {
    // This style runs the test binary afresh for the child, so SetUp runs there again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    exec::testing::hand_to_ordinary_user(dir);
    // Only the exit code is checked, as the empty pattern matches whatever the child writes to
    // stderr.
    EXPECT_EXIT(std::_Exit(exec::testing::ordinary_user_child([&] { return judge_answers(); })),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace python_main_module_test
}  // namespace calivorn_course_judge::strategies::code_execution
