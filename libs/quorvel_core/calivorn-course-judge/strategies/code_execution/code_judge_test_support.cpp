/*
 * Builds what the code judge's tests run on: questions and expected outputs in one call,
 * validators with a runner for each language, the sentences a learner should read, and work roots
 * with their marks. SetUp() puts the C starter into the course folder; c_config() names it and a
 * reference file that a test must write itself. The language validators all go through
 * validator(), so they share one course and data folder.
 */
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"

#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/work_root.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace calivorn_course_judge::strategies::code_execution {

std::string unique_id(std::string_view stem) {
    // The process id keeps apart test programs running at once, the counter the calls within one:
    // "c" may give c-4711-0 and then c-4711-1. The counter is shared by all stems.
    static std::atomic<int> n{0};
    return std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

bool has_work_folder(std::string_view prefix, std::string_view id) {
    // The closing dash keeps c-4711-1 from matching a folder of c-4711-12. An id with a slash can
    // never match, since a file name holds none.
    const std::string start = std::string(prefix) + "-" + std::string(id) + "-";
    for (const auto& e : fs::directory_iterator(*judge_work_root()))
        if (e.path().filename().string().starts_with(start)) return true;
    return false;
}

Question code_question(std::string id, course_model::CodeValidationConfig config) {
    Question q;
    q.id = std::move(id);
    q.content = "计算";
    q.validation = ValidationStrategy::CodeExecution{std::move(config), ""};
    return q;
}

ExpectedOutput variable(std::string name, JsonValue value, std::optional<double> tolerance) {
    return ExpectedOutput::Variable{std::move(name), std::move(value), tolerance};
}

ExpectedOutput console(std::string text) { return ExpectedOutput::ConsoleContains{std::move(text)}; }

std::string link_swept(std::string told) {
    constexpr std::string_view linked = "Not a directory";
    if (const auto at = told.find(linked); at != std::string::npos) told.replace(at, linked.size(), "No such file or directory");
    return told;
}

std::string folder_gone_description(bool c, std::string_view reason) {
    // The flag picks three parts that belong together: the checked value, the call that finds the
    // folder and what was to be recorded.
    const std::string checked = c ? "solve（期望 solve = 1683）" : "total（期望 total = 385）";
    return "这次运行的变量没有记录下来，无法检查 " + checked + "：代码开始运行时所在的文件夹（" +
           (c ? "getcwd()" : "os.getcwd()") + "）被删除、移走或替换了（" + std::string(reason) + "），评测没能在其中写下" +
           (c ? "函数返回的结果" : "变量的记录") + "。";
}

const std::string kFolderGoneSuggestion =
    "评测在代码开始运行时所在的文件夹里记录结果：请保留这个文件夹，不要删除、移走或替换它；需要别的文件夹时，另建一个来用。";

const std::string kMarkName = ".calivorn-judge-root";

std::string mark_text_naming(const fs::path& folder) {
    // stat() follows links, so the text names the folder reached, by device and inode, such as
    // 2049:131.
    struct stat st {};
    EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    return "calivorn judge work root " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "\n";
}

bool carries_its_mark(const fs::path& root) {
    struct stat st {};
    // lstat() does not follow links, so a link in the mark's place fails the regular file test. A
    // mark copied from another root fails on its text, which names that root's inode.
    return ::lstat((root / kMarkName).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
           (st.st_mode & 07777) == 0400 && st.st_uid == ::geteuid() &&
           exec::testing::read_text(root / kMarkName) == mark_text_naming(root);
}

fs::path earlier_root(const fs::path& tmp, const std::string& name) {
    // The descriptor only locates the parent for make_root(). Both descriptors are closed here, so
    // the root is left on disk with nothing held open by this helper.
    const int parent = ::open(tmp.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto fd = make_root(parent, name);
    EXPECT_TRUE(fd) << tmp / name << ": " << std::strerror(fd.error());
    if (fd) ::close(*fd);
    ::close(parent);
    return tmp / name;
}

CodeExecutionValidator CodeJudge::validator(std::shared_ptr<exec::code_runner::Runner> runner) {
    return CodeExecutionValidator::make(std::move(runner), course(), course() / "assets" / "data");
}

CodeExecutionValidator CodeJudge::c_validator(std::optional<exec::types::Duration> limit) {
    return validator(
        std::make_shared<exec::code_runner::EngineRunner>(std::make_shared<const exec::jit::c::CEngine>(), limit));
}

CodeExecutionValidator CodeJudge::matlab_validator() {
    return validator(
        std::make_shared<exec::code_runner::EngineRunner>(std::make_shared<const exec::cli::marvex::MarvexCliEngine>()));
}

CodeExecutionValidator CodeJudge::python_validator() {
    // Written anew on each call, replacing any pyproject.toml a test put there before.
    write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\ndependencies = []\n");
    exec::python_env::PythonEnvManager manager;
    manager.uv = exec::python_env::find_uv();
    manager.course_dir = course();
    return validator(std::make_shared<exec::python_env::PythonEnvManager>(manager));
}

course_model::CValidationConfig CodeJudge::c_config(std::vector<ExpectedOutput> expected) {
    course_model::CValidationConfig c;
    c.starter_code_path = "code/start.c";
    c.reference_code_path = "code/ref.c";
    c.expected_outputs = std::move(expected);
    return c;
}

void CodeJudge::SetUp() {
    // The base goes first, as course() lies under its dir.
    StandinTest::SetUp();
    write_text(course() / "code/start.c", "// 求解\n#include <stdio.h>\n/* 多行\n   注释 */\nint solve(void) {\n    return 0;\n}\n");
}

}  // namespace calivorn_course_judge::strategies::code_execution
