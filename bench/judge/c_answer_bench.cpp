// A C answer with a variable check judged through validate_answer (the shared C runner over the cjit
// stand-in on Debian's tcc, repositories in memory), side by side in one run with starting the same
// stand-in directly on the script that judging prepares (posix_spawn in a work folder, output read
// through a pipe, waitpid). The summary prints both medians and their ratio (goal: at most 1.3).
//
//   build/bench/judge/judge_bench
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;
namespace repo = calivorn_course_manager::repository;
using calivorn_course_manager::CmResult;
using calivorn_course_manager::CmStatus;

// Sums 1 to 10, which is 55; make_course expects that value, and BM_DirectCjitStart looks for it
// as "solve=55".
constexpr std::string_view kAnswer = "int solve(void) { int s = 0; for (int i = 1; i <= 10; ++i) s += i; return s; }";

// Repositories that keep what the judging path needs in memory.
class MemoryAttempts final : public repo::AttemptRepository {
public:
    // Counts the attempt under its course and question and drops the rest. The newline between the
    // two ids keeps pairs such as "a", "bc" and "ab", "c" apart.
    CmStatus save(const repo::Attempt& a) override {
        const std::lock_guard lock(mutex_);
        ++counts_[a.course_id + '\n' + a.question_id];
        return {};
    }
    // Attempts are counted but not stored, so the listing and latest-attempt queries return empty
    // results rather than errors.
    CmResult<std::vector<repo::Attempt>> list_by_question(std::string_view, std::string_view) override {
        return std::vector<repo::Attempt>{};
    }
    CmResult<std::vector<repo::Attempt>> list_by_course(std::string_view) override { return std::vector<repo::Attempt>{}; }
    CmResult<std::optional<repo::Attempt>> latest_by_question(std::string_view, std::string_view) override {
        return std::optional<repo::Attempt>{};
    }
    // Must build its key exactly as save does. A question without attempts counts as 0, and the
    // lock guards the map against a concurrent save.
    CmResult<std::int64_t> count_by_question(std::string_view c, std::string_view q) override {
        const std::lock_guard lock(mutex_);
        const auto it = counts_.find(std::string(c) + '\n' + std::string(q));
        return it == counts_.end() ? 0 : it->second;
    }
    CmStatus delete_by_course(std::string_view) override { return {}; }

private:
    std::mutex mutex_;
    std::map<std::string, std::int64_t> counts_;
};

// Holds no state: the calls that return progress build a fresh record carrying just the course id,
// and updates report success without storing anything.
class MemoryProgress final : public repo::ProgressRepository {
public:
    CmResult<repo::CourseProgress> get_or_create(std::string_view id, std::uint32_t) override { return make(id); }
    CmResult<repo::CourseProgress> add_completed_stage(std::string_view id, std::string_view) override { return make(id); }
    CmResult<repo::CourseProgress> add_completed_question(std::string_view id, std::string_view) override {
        return make(id);
    }
    CmStatus record_attempt(std::string_view, bool) override { return {}; }
    CmStatus set_current_position(std::string_view, std::string_view, std::string_view) override { return {}; }
    CmResult<std::optional<repo::CourseProgress>> get(std::string_view) override {
        return std::optional<repo::CourseProgress>{};
    }
    CmStatus delete_(std::string_view) override { return {}; }

private:
    static repo::CourseProgress make(std::string_view id) {
        repo::CourseProgress p;
        p.course_id = std::string(id);
        return p;
    }
};

// Accepts every write and forgets it, so lookups find nothing and the mistake book adds no storage
// cost to the measured judging.
class MemoryMistakes final : public repo::MistakeBookRepository {
public:
    CmStatus upsert(const repo::MistakeBookEntry&) override { return {}; }
    CmResult<std::vector<repo::MistakeBookEntry>> list_active() override { return std::vector<repo::MistakeBookEntry>{}; }
    CmResult<std::vector<repo::MistakeBookEntry>> list_due_for_review() override {
        return std::vector<repo::MistakeBookEntry>{};
    }
    CmStatus mark_resolved(std::string_view, std::string_view) override { return {}; }
    CmResult<std::optional<repo::MistakeBookEntry>> get_by_question(std::string_view, std::string_view) override {
        return std::optional<repo::MistakeBookEntry>{};
    }
    CmStatus delete_by_course(std::string_view) override { return {}; }
};

// Shared by main and the benchmarks. main fills these before running the cases, which only read
// them.
fs::path base_dir, course_dir, direct_dir, direct_script;
course_model::Course course;
std::shared_ptr<calivorn_course_manager::interactive_service::InteractiveValidationService> service;

// Builds the smallest course that reaches the C judging path: one module, one stage and one
// question, "q-c", the id BM_ValidateAnswer asks for.
course_model::Course make_course() {
    course_model::CValidationConfig c;
    c.starter_code_path = "c/start.c";
    // The check is on the variable "solve" with the value 55 and no tolerance of its own.
    c.expected_outputs = {course_model::ExpectedOutput::Variable{"solve", 55, std::nullopt}};
    course_model::Question q;
    q.id = "q-c";
    q.validation = course_model::ValidationStrategy::CodeExecution{c, ""};
    course_model::Stage stage;
    stage.id = "s1";
    stage.questions = {q};
    course_model::Module module;
    module.id = "m1";
    module.stages = {stage};
    course_model::Course out;
    out.id = "c1";
    out.modules = {module};
    return out;
}

void BM_ValidateAnswer(benchmark::State& state) {
    for (auto _ : state) {
        auto r = service->validate_answer(course, course_dir, "q-c", kAnswer, std::nullopt, 0);
        // A failed call and a wrong verdict both stop the benchmark, so a broken setup cannot pass
        // for a fast time.
        if (!r || !r->is_correct) {
            state.SkipWithError(r ? "judged wrong" : r.error().to_string().c_str());
            break;
        }
    }
}

void BM_DirectCjitStart(benchmark::State& state) {
    for (auto _ : state) {
        std::error_code ec;
        // Without this, the file from the previous pass could satisfy the check below even if the
        // new start wrote nothing. On the first pass there may be no file, which the error_code
        // overload reports without throwing.
        fs::remove(direct_dir / "__calivorn_vars__.txt", ec);
        const auto out = qv_bench::spawn_and_read(QV_CJIT_STANDIN, direct_script.string(), direct_dir);
        std::ifstream vars(direct_dir / "__calivorn_vars__.txt");
        std::string line;
        if (!out || !std::getline(vars, line) || line != "solve=55") {
            state.SkipWithError("direct start failed");
            break;
        }
    }
}

// Fifteen repetitions give the reporter a set of times to take the median from. Real time matters
// because the compiling and running happen in a child process.
BENCHMARK(BM_ValidateAnswer)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(15);
BENCHMARK(BM_DirectCjitStart)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(15);

}  // namespace

// The order matters: folders and environment come first, then the course, the direct script and
// the service, and last the benchmarks that use them all.
int main(int argc, char** argv) {
    base_dir = qv_bench::make_scratch_dir();
    if (base_dir.empty()) return 1;
    ::setenv("CJIT_BIN", QV_CJIT_STANDIN, 1);
    ::setenv("TMPDIR", base_dir.c_str(), 1);  // the judge's work folders on the same tmpfs
    course_dir = base_dir / "course";
    direct_dir = base_dir / "direct";
    fs::create_directories(course_dir / "c");
    fs::create_directories(direct_dir);
    std::ofstream(course_dir / "c/start.c") << "// 求 1 到 10 的和\n#include <stdio.h>\nint solve(void) { return 0; }\n";
    // config below is a reference into this global, so the course must not be reassigned while
    // config is in use.
    course = make_course();

    // The direct side runs the very script judging prepares.
    const auto& config =
        std::get<course_model::CValidationConfig>(std::get<course_model::ValidationStrategy::CodeExecution>(
            course.modules[0].stages[0].questions[0].validation.kind).code_validation.kind);
    auto validator = calivorn_course_manager::interactive_service::code_execution_validator_for(nullptr, course_dir);
    // Runs the judge's own preparation once, so the direct side gets the same answer code and the
    // two sides differ in the work around the start.
    auto prepared = calivorn_course_judge::strategies::code_execution::prepare_c_script(
        validator, course.modules[0].stages[0].questions[0], config, kAnswer);
    if (!prepared) return 1;
    // Its scaffold writes into the folder it names: the direct side's gets its own.
    direct_script = direct_dir / prepared->script.filename();
    const std::string& text = prepared->text;
    // The scaffold is given the folder's device and inode numbers along with its path, so
    // direct_dir must already exist at this point.
    struct stat st {};
    if (::stat(direct_dir.c_str(), &st) != 0) return 1;
    // Keeps the text before the scaffold marker and appends a new scaffold bound to direct_dir. If
    // the marker were absent, find would return npos and substr would keep the whole text, leaving
    // the old scaffold in as well.
    std::ofstream(direct_script, std::ios::binary)
        << text.substr(0, text.find("\n/* === calivorn scaffold"))
        << calivorn_course_execution::jit::c::wrap_c_scaffold(config.entry_signature, {direct_dir, st.st_dev, st.st_ino});
    // The text has been copied into direct_script by now, so the judge's work folder is no longer
    // needed.
    calivorn_course_judge::strategies::code_execution::remove_work_dir(prepared->work_dir);

    // The benchmark reaches the service through a global, so this has to happen before
    // RunSpecifiedBenchmarks.
    service = calivorn_course_manager::interactive_service::InteractiveValidationService::startup(
        nullptr, std::make_shared<MemoryAttempts>(), std::make_shared<MemoryMistakes>(),
        std::make_shared<MemoryProgress>(), nullptr);

    benchmark::Initialize(&argc, argv);
    // The two strings are parts of the benchmark function names above; renaming a function means
    // changing its string here too.
    qv_bench::MedianPairReporter reporter("ValidateAnswer", "DirectCjit");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_summary("validate_answer", "direct cjit start", 1.3);
    std::error_code ec;
    fs::remove_all(base_dir, ec);
    return 0;
}
