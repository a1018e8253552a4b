// Right answers that close descriptors they did not open, or count on the number their first file gets,
// are judged right through the program's Python and C runs, as root and as an ordinary user; an answer
// that moves its folder away and closes every descriptor has nothing written outside that folder.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"

#include <cstdio>

namespace calivorn_course_judge::strategies::code_execution {
namespace descriptors_test {
namespace {

using exec::testing::read_text;

struct Answer {
    const char* what;
    bool c;
    std::string code;
};

const std::string kTotal = "total = sum(i * i for i in range(1, 11))";
const std::string kSum = "    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n";
const std::string kCHead = "#include <fcntl.h>\n#include <unistd.h>\n\nint solve(void)\n{\n";
const std::string kPyCloseAll = "os.closerange(3, os.sysconf('SC_OPEN_MAX'))\n";
const std::string kCCloseAll = "    for (long fd = 3, n = sysconf(_SC_OPEN_MAX); fd < n; ++fd)\n        close((int)fd);\n";

std::vector<Answer> right_answers() {
    return {
        {"Python: closing descriptors 3 to 1023", false, "import os\nos.closerange(3, 1024)\n" + kTotal + "; print('done')\n"},
        {"Python: closing every descriptor", false, "import os\n" + kPyCloseAll + kTotal + "\nprint('done')\n"},
        {"Python: closing descriptor 3, the error caught", false,
         "import os\ntry:\n    os.close(3)\nexcept OSError:\n    pass\n" + kTotal + "\nprint('done')\n"},
        {"Python: its first file is descriptor 3", false,
         "import os\nfd = os.open('mine.txt', os.O_CREAT | os.O_WRONLY, 0o600)\nos.close(fd)\n" + kTotal +
             " if fd == 3 else -fd\nprint('done')\n"},
        {"C: closing descriptors 3 to 1023", true,
         kCHead + "    for (int fd = 3; fd < 1024; ++fd)\n        close(fd);\n" + kSum + "    return sum;\n}\n"},
        {"C: closing every descriptor", true, kCHead + kCCloseAll + kSum + "    return sum;\n}\n"},
        {"C: its first file is descriptor 3", true,
         kCHead + "    int fd = open(\"mine.txt\", O_CREAT | O_WRONLY, 0600);\n    close(fd);\n" + kSum +
             "    return fd == 3 ? sum : -fd;\n}\n"},
    };
}

// Right answers that also move their folder away, put a link to `other` at its path and close every
// descriptor: their result can no longer be written.
std::vector<Answer> moving_answers(const fs::path& other) {
    const std::string target = JsonValue(other.string()).dump();
    return {
        {"Python: moving its folder away", false,
         "import os\nhere = os.getcwd()\nos.rename(here, here + '-moved')\nos.symlink(" + target + ", here)\n" +
             kPyCloseAll + kTotal + "\nprint('done')\n"},
        {"C: moving its folder away", true,
         "#include <stdio.h>\n#include <unistd.h>\n\nint solve(void)\n{\n    char here[4096], moved[4200];\n"
         "    if (!getcwd(here, sizeof here))\n        return -1;\n"
         "    snprintf(moved, sizeof moved, \"%s-moved\", here);\n"
         "    if (rename(here, moved) != 0 || symlink(" +
             target + ", here) != 0)\n        return -2;\n" + kCCloseAll + kSum + "    return sum;\n}\n"},
    };
}

class Descriptors : public CodeJudge {
protected:
    void SetUp() override {
        CodeJudge::SetUp();
        write_text(course() / "start.py", "\n");
        fs::create_directories(dir / "other");
        write_text(dir / "other/note.txt", "theirs");
    }

    JudgeResultOf<JudgeResult> judge(const Answer& a) {
        if (a.c) return c_validator().validate(code_question(unique_id("fd-c"), c_config({variable("solve", 1683)})), a.code);
        course_model::PythonValidationConfig config;
        config.starter_code_path = "start.py";
        config.expected_outputs = {variable("total", 385), console("done")};
        return python_validator().validate(code_question(unique_id("fd-py"), config), a.code);
    }

    // What went wrong judging the answers, or nothing.
    std::string judge_answers() {
        std::string failed;
        for (const Answer& a : right_answers()) {
            const auto judged = judge(a);
            if (!judged) {
                failed += std::string(a.what) + ": " + judged.error().to_string() + "\n";
            } else if (!judged->is_correct) {
                failed += std::string(a.what) + ": " + judged->evaluation->error_description.value_or("") + "\n" +
                          (judged->run_output ? judged->run_output->stderr : std::string()) + "\n";
            }
        }
        for (const Answer& a : moving_answers(dir / "other")) {
            const auto judged = judge(a);
            if (!judged || judged->is_correct) failed += std::string(a.what) + ": not told its result was lost\n";
            if (read_text(dir / "other/note.txt") != "theirs" ||
                std::distance(fs::directory_iterator(dir / "other"), fs::directory_iterator()) != 1)
                failed += std::string(a.what) + ": the linked folder was written in\n";
        }
        return failed;
    }
};

TEST_F(Descriptors, AnswersThatCloseOrCountDescriptorsAreJudgedRight) {
    EXPECT_EQ(judge_answers(), "");
}

TEST_F(Descriptors, AnswersThatCloseOrCountDescriptorsAreJudgedRightAsAnOrdinaryUser) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    exec::testing::hand_to_ordinary_user(dir);
    EXPECT_EXIT(std::_Exit(exec::testing::ordinary_user_child([&] { return judge_answers(); })),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace descriptors_test
}  // namespace calivorn_course_judge::strategies::code_execution
