/*
 * Connects each front-end command to the function that carries it out. A wrapper reads its
 * arguments under the front end's key names, looks up the managed objects it needs in the host,
 * and passes both on. QV_TRY leaves the wrapper at the first failure, so that error becomes the
 * rejection and the command function is not called. The order of the reads therefore decides which
 * error is reported when several things are wrong. The key strings are part of the contract with
 * the front end: renaming one here breaks its callers.
 */
#include "lib/command_calls.hpp"

#include "commands/activity.hpp"
#include "commands/attempt.hpp"
#include "commands/attempt_submit.hpp"
#include "commands/catalog.hpp"
#include "commands/cjit_setup.hpp"
#include "commands/course.hpp"
#include "commands/course_assets.hpp"
#include "commands/course_env.hpp"
#include "commands/course_health.hpp"
#include "commands/course_record.hpp"
#include "commands/course_setup.hpp"
#include "commands/judge_settings.hpp"
#include "commands/marvex_setup.hpp"
#include "commands/progress.hpp"
#include "commands/quorvel_setup.hpp"
#include "commands/runtime_status.hpp"
#include "commands/settings.hpp"
#include "commands/skills.hpp"
#include "commands/update.hpp"
#include "commands/uv_setup.hpp"
#include "platform/opener.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

namespace calivorn_self_teaching_lib::command_calls {

using host::Outcome;

namespace settings = commands::settings;
namespace course_assets = commands::course_assets;
namespace course_health = commands::course_health;

// ----- Settings, application and report commands

Outcome cmd_get_app_info(Invocation&) { return settings::cmd_get_app_info(); }

// The invocation is unnamed because nothing is read from it: arguments sent along, even a bytes
// payload, are ignored by this wrapper rather than rejected.
Outcome read_llm_config(Invocation&) { return settings::read_llm_config(); }

// The settings arrive as one record under `config`, so an error inside it, such as a `model` that
// is an array, is reported against `config`, and the write is not reached.
Outcome write_llm_config(Invocation& in) {
    auto config = QV_TRY(in.args.llm_config("config"));
    return settings::write_llm_config(config);
}

// Uses the settings sent in the call, so they need not have been written first. A blank base_url
// passes the reader; its rejection comes from the command function and lacks the invalid args
// prefix.
Outcome test_llm_connection(Invocation& in) {
    auto config = QV_TRY(in.args.llm_config("config"));
    return settings::test_llm_connection(config);
}

Outcome read_free_browse_mode(Invocation&) { return settings::read_free_browse_mode(); }

// Only JSON true and false are accepted; 1 or the text "true" is rejected.
Outcome write_free_browse_mode(Invocation& in) {
    bool mode = QV_TRY(in.args.boolean("mode"));
    return settings::write_free_browse_mode(mode);
}

Outcome read_catalog_base_url(Invocation&) { return settings::read_catalog_base_url(); }

// The reader requires a string but not a filled one, so an empty url reaches the settings
// function.
Outcome write_catalog_base_url(Invocation& in) {
    auto url = QV_TRY(in.args.text("url"));
    return settings::write_catalog_base_url(url);
}

Outcome read_skipped_app_version(Invocation&) { return settings::read_skipped_app_version(); }

// The version is a required text: null is rejected here, where an optional text would read it as
// empty.
Outcome write_skipped_app_version(Invocation& in) {
    auto version = QV_TRY(in.args.text("version"));
    return settings::write_skipped_app_version(version);
}

Outcome read_debug_server_config(Invocation&) { return settings::read_debug_server_config(); }

// Both values are read before the write, so a bad port leaves `enable` unwritten too. Ports run
// from 0 to 65535; 65536 is rejected, not wrapped to 0.
Outcome write_debug_server_config(Invocation& in) {
    bool enable = QV_TRY(in.args.boolean("enable"));
    std::uint16_t port = QV_TRY(in.args.u16("port"));
    return settings::write_debug_server_config(enable, port);
}

// A call lacking both keys is rejected for courseId, the first one read.
Outcome resolve_asset_path(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto relative_path = QV_TRY(in.args.text("relativePath"));
    return course_assets::resolve_asset_path(course_id, relative_path);
}

// Both arguments are strings, so swapping them in the call below would still compile; the course
// id goes first.
Outcome read_starter(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto starter_path = QV_TRY(in.args.text("starterPath"));
    return course_assets::read_starter(course_id, starter_path);
}

Outcome get_known_issues(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    return course_health::get_known_issues(course_id);
}

Outcome get_course_health_summary(Invocation&) { return course_health::get_course_health_summary(); }

// ----- Catalog, download and update commands

Outcome fetch_catalog(Invocation& in) {
    // The address comes from the call; this wrapper does not look up the one stored by
    // write_catalog_base_url.
    auto base_url = QV_TRY(in.args.text("baseUrl"));
    return commands::catalog::fetch_catalog(base_url);
}

// The channel is read along with the texts before the download function is called, so a malformed
// reference such as "12" ends the command first. The three texts share one type, and the compiler
// would not notice a change in their order.
Outcome download_course(Invocation& in) {
    auto url = QV_TRY(in.args.text("url"));
    auto expected_sha256 = QV_TRY(in.args.text("expectedSha256"));
    auto filename = QV_TRY(in.args.text("filename"));
    auto on_progress = QV_TRY(in.args.channel("onProgress", in.host));
    return commands::catalog::download_course(url, expected_sha256, filename, on_progress);
}

Outcome check_for_app_update(Invocation&) { return commands::update::check_for_app_update(); }

// ----- Tool installers and status, Python environments

Outcome rebuild_shared_venv(Invocation&) { return commands::course::rebuild_shared_venv(); }

Outcome get_shared_venv_status(Invocation&) { return commands::course::get_shared_venv_status(); }

Outcome verify_shared_venv(Invocation&) { return commands::course::verify_shared_venv(); }

// The repository type is spelled out in full because the using declaration that shortens it comes
// only further down.
Outcome list_python_env_statuses(Invocation& in) {
    auto courses = QV_TRY(managed<calivorn_course_manager::repository::sqlite::SqliteRepository>(in.host));
    return commands::course::list_python_env_statuses(*courses);
}

// QV_TRY inside the argument list still returns from the whole wrapper on failure, so
// list_python_env_packages is never called without a course id.
Outcome list_python_env_packages(Invocation& in) {
    return commands::course::list_python_env_packages(QV_TRY(in.args.text("courseId")));
}

Outcome rebuild_python_env(Invocation& in) {
    return commands::course::rebuild_python_env(QV_TRY(in.args.text("courseId")));
}

// The argument is read before the opener is looked up, so a bad courseId is reported even if the
// opener is missing as well.
Outcome open_venv_in_explorer(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto opener = QV_TRY(managed<platform::Opener>(in.host));
    return commands::course::open_venv_in_explorer(*opener, course_id);
}

// The four installers share this form: the progress channel is their only argument and is
// required, so a call without onProgress is rejected before the installer function is called.
Outcome ensure_cjit_installed(Invocation& in) {
    return commands::cjit_setup::ensure_cjit_installed(QV_TRY(in.args.channel("onProgress", in.host)));
}

Outcome ensure_marvex_installed(Invocation& in) {
    return commands::marvex_setup::ensure_marvex_installed(QV_TRY(in.args.channel("onProgress", in.host)));
}

Outcome ensure_uv_installed(Invocation& in) {
    return commands::uv_setup::ensure_uv_installed(QV_TRY(in.args.channel("onProgress", in.host)));
}

Outcome ensure_quorvel_installed(Invocation& in) {
    return commands::quorvel_setup::ensure_quorvel_installed(QV_TRY(in.args.channel("onProgress", in.host)));
}

Outcome get_cjit_status(Invocation&) { return commands::cjit_setup::get_cjit_status(); }

Outcome get_marvex_status(Invocation&) { return commands::marvex_setup::get_marvex_status(); }

Outcome get_quorvel_status(Invocation&) { return commands::quorvel_setup::get_quorvel_status(); }

Outcome get_matlab_status(Invocation&) { return commands::runtime_status::get_matlab_status(); }

// ----- Activity, course record and skill commands

namespace activity = commands::activity;
namespace course_record = commands::course_record;
namespace skills = commands::skills;
using calivorn_course_manager::repository::sqlite::SqliteAttemptRepository;
using calivorn_course_manager::repository::sqlite::SqliteProgressRepository;
using calivorn_course_manager::repository::sqlite::SqliteRepository;

// Reads no arguments but needs three repositories; if one lookup fails the call is rejected, with
// no partial summary from the others.
Outcome get_learning_activity_summary(Invocation& in) {
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return activity::get_learning_activity_summary(*courses, *progress, *attempts);
}

// The dates are only known to be strings at this point; their format and order are not looked at
// here. They are read first but passed last, after the repositories.
Outcome get_daily_activity(Invocation& in) {
    auto start_date = QV_TRY(in.args.text("startDate"));
    auto end_date = QV_TRY(in.args.text("endDate"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return activity::get_daily_activity(*courses, *progress, *attempts, start_date, end_date);
}

// A limit of 0 is accepted and passed on; -1 and 4294967296 are rejected because they do not fit
// in 32 unsigned bits.
Outcome get_recent_activity(Invocation& in) {
    std::uint32_t limit = QV_TRY(in.args.u32("limit"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return activity::get_recent_activity(*courses, *attempts, limit);
}

// A missing or null stageId gives an empty optional, while "" gives a present but empty text, so
// the two stay distinct for the command function. The seconds must be a whole number: 1.5 is
// rejected.
Outcome record_study_time(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto stage_id = QV_TRY(in.args.optional_text("stageId"));
    auto session_id = QV_TRY(in.args.text("sessionId"));
    std::uint32_t seconds = QV_TRY(in.args.u32("timeSpentSeconds"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return activity::record_study_time(in.host, *courses, course_id, stage_id, session_id, seconds);
}

// courseId may be left out, unlike recordName. Since unknown keys are not examined, a misspelt
// courseId counts as absent and the call goes on without a course.
Outcome read_course_record(Invocation& in) {
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto record_name = QV_TRY(in.args.text("recordName"));
    return course_record::read_course_record(course_id, record_name);
}

// The content must itself be a string: a record that is JSON has to be sent as its text, as an
// object is rejected.
Outcome write_course_record(Invocation& in) {
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto record_name = QV_TRY(in.args.text("recordName"));
    auto content = QV_TRY(in.args.text("content"));
    return course_record::write_course_record(course_id, record_name, content);
}

// Takes the same two keys as reading and writing, so the pair that wrote a record also names it
// here.
Outcome delete_course_record(Invocation& in) {
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto record_name = QV_TRY(in.args.text("recordName"));
    return course_record::delete_course_record(course_id, record_name);
}

Outcome generate_course_skill(Invocation&) { return skills::generate_course_skill(); }

Outcome get_course_skill_status(Invocation&) { return skills::get_course_skill_status(); }

Outcome open_skills_dir(Invocation& in) {
    auto opener = QV_TRY(managed<platform::Opener>(in.host));
    return skills::open_skills_dir(*opener);
}

// ----- Course library, import, progress and attempt commands

using calivorn_course_manager::repository::sqlite::SqliteMistakeBookRepository;

Outcome list_courses(Invocation& in) {
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return commands::course::list_courses(*courses);
}

Outcome get_course(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return commands::course::get_course(*courses, course_id);
}

// The import tasks come from the host through their own function, not through QV_TRY, so that
// function must give an object for every host. What it returns is a temporary that lives until
// import_course has returned.
Outcome import_course(Invocation& in) {
    auto zip_path = QV_TRY(in.args.text("zipPath"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return commands::course::import_course(*courses, *commands::course::import_tasks(in.host), zip_path);
}

// The four lookups come before the deletion starts, so a missing repository rejects the call
// instead of stopping it halfway through.
Outcome delete_course(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    auto mistakes = QV_TRY(managed<SqliteMistakeBookRepository>(in.host));
    return commands::course::delete_course(*courses, *progress, *attempts, *mistakes, course_id);
}

Outcome get_progress(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::get_progress(*courses, *progress, course_id);
}

// stageId is required here, whereas record_study_time accepts a call without one.
Outcome update_progress(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto stage_id = QV_TRY(in.args.text("stageId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::update_progress(*courses, *progress, course_id, stage_id);
}

Outcome get_next_stage(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::get_next_stage(*courses, *progress, course_id);
}

// The arguments are gathered in a local record, which is simply discarded if a later read or
// lookup fails. An absent timeSpentSeconds stays an empty optional, so it can be told apart from a
// reported 0.
Outcome submit_attempt(Invocation& in) {
    commands::attempt::SubmitAttemptArgs args;
    args.question_id = QV_TRY(in.args.text("questionId"));
    args.stage_id = QV_TRY(in.args.text("stageId"));
    args.module_id = QV_TRY(in.args.text("moduleId"));
    args.course_id = QV_TRY(in.args.text("courseId"));
    args.student_answer = QV_TRY(in.args.text("studentAnswer"));
    args.time_spent_seconds = QV_TRY(in.args.optional_u32("timeSpentSeconds"));
    auto service = QV_TRY(managed<calivorn_course_manager::interactive_service::InteractiveValidationService>(in.host));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    // Must stay ahead of the next line, which moves `service` away. It runs for each submission
    // that gets this far, after the arguments and lookups have succeeded, so a rejected call
    // causes no refresh.
    commands::judge_settings::refresh_tracked(*service);
    // `service` and `args` are given up to the command and must not be used afterwards; the
    // repository is only lent by reference.
    return commands::attempt::submit_attempt(in.host, *courses, std::move(service), std::move(args));
}

// Without a courseId the command function receives an empty optional and decides itself what that
// covers; the question id is always needed.
Outcome get_attempt_history(Invocation& in) {
    auto question_id = QV_TRY(in.args.text("questionId"));
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return commands::attempt::get_attempt_history(*attempts, question_id, course_id);
}

Outcome get_mistake_book(Invocation& in) {
    auto mistakes = QV_TRY(managed<SqliteMistakeBookRepository>(in.host));
    return commands::attempt::get_mistake_book(*mistakes);
}

// Takes no course id, unlike get_progress, so the command function is given only the two
// repositories to work from.
Outcome get_course_progress_summary(Invocation& in) {
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::get_course_progress_summary(*courses, *progress);
}

}  // namespace calivorn_self_teaching_lib::command_calls
