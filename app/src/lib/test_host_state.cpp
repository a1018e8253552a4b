// The managed state of the in-memory host: what start-up registers, and the repositories on a file.
#include "lib/test_host.hpp"

#include "window/startup.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

namespace calivorn_self_teaching_lib {

// Each repository opens the same file separately, and the first failure returns at once. The
// course and progress repositories are managed before the mistake book is opened, so a failure
// there leaves those two managed and the attempts not.
qv::Status<std::string> TestHost::manage_repositories(const std::filesystem::path& db_path) {
    namespace sqlite = calivorn_course_manager::repository::sqlite;
    std::error_code ec;
    // The error_code form reports a failure through `ec` instead of throwing.
    std::filesystem::create_directories(db_path.parent_path(), ec);
    auto courses = sqlite::SqliteRepository::open(db_path);
    if (!courses) return qv::fail(courses.error().to_string());
    auto progress = sqlite::SqliteProgressRepository::open(db_path);
    if (!progress) return qv::fail(progress.error().to_string());
    auto attempts = sqlite::SqliteAttemptRepository::open(db_path);
    if (!attempts) return qv::fail(attempts.error().to_string());
    state().manage(*courses);
    state().manage(*progress);
    auto mistakes = sqlite::SqliteMistakeBookRepository::open(db_path);
    if (!mistakes) return qv::fail(mistakes.error().to_string());
    state().manage(*attempts);
    state().manage(*mistakes);
    return {};
}

std::shared_ptr<TestHost> TestHost::make() {
    auto host = std::make_shared<TestHost>();
    auto& state = host->state();
    (void)window::register_managed_state(state, nullptr);
    host->opener_ = std::make_shared<RecordingOpener>();
    // Managed under the interface type, which is how commands can ask for it without knowing the
    // recording class; opener_ shares the same object, so a test can read the folders or set an
    // error.
    state.manage<platform::Opener>(host->opener_);
    return host;
}

}  // namespace calivorn_self_teaching_lib
