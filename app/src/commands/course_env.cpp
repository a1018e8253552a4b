/*
 * Answers the commands that build, inspect, check and open Python environments, either the one
 * shared by courses or a course's own. Commands that take a course id first turn it into a
 * PythonEnvManager: the id is checked, manifest.json is read from the course folder, and the
 * runtime settings decide which kind of environment applies. The status list goes through the
 * repository's records instead. The work itself is done by uv, started directly or through the
 * python_env functions, and results leave as JSON text or as a failure with a readable message.
 */
#include "commands/course_env.hpp"

#include "commands/course.hpp"
#include "common/fs/confine.hpp"
#include "common/json/writer.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "config/paths.hpp"
#include "platform/opener.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/sync.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <sstream>

namespace calivorn_self_teaching_lib::commands::course {

namespace fs = std::filesystem;
namespace python_env = calivorn_course_execution::python_env;
using python_env::PythonEnvManager;

namespace {

// Paths on Linux are plain bytes, while the JSON and messages built from them need valid UTF-8,
// hence the lossy conversion.
std::string text_of(const fs::path& p) { return qv::text::to_utf8_lossy(p.native()); }

void write_packages(qv::json::Writer& w, const python_env::PipPackages& packages) {
    w.begin_array();
    for (const auto& [name, version] : packages) {
        w.begin_object();
        w.key("name");
        w.string(name);
        w.key("version");
        w.string(version);
        w.end_object();
    }
    w.end_array();
}

void write_texts(qv::json::Writer& w, const std::vector<std::string>& texts) {
    w.begin_array();
    for (const auto& t : texts) w.string(t);
    w.end_array();
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string uv_missing_text() {
    return fmt::format("uv is not installed. Install uv ({}) or set UV_BIN.", python_env::uv_install_docs);
}

python_env::VenvKind kind_of(const fs::path& course_dir, const course_model::PythonRuntime& runtime) {
    // Both the status list and the per-course commands choose the kind here, so they agree on
    // where a course's environment lies. The folder's content counts as well as the preference
    // flag.
    return python_env::classify_course(course_dir, runtime.prefer_shared_venv) ? python_env::VenvKind::PerCourse
                                                                                : python_env::VenvKind::Shared;
}

// The manager of a stored course's folder; the id must name one folder directly in the courses folder.
qv::Result<PythonEnvManager, std::string> env_manager_for_course(std::string_view course_id) {
    const fs::path root = config::courses_dir();
    // Built before the id is checked because the error message names it; the disk is touched only
    // after the name tests pass, since || stops at the first true operand.
    const fs::path dir = root / std::string(course_id);
    std::error_code ec;
    // An id such as "..", "." or "a/b" would lead out of the courses folder or deeper into it, and
    // is answered like a course that isn't there.
    if (!qv::fs::is_plain_name(course_id) || course_id.find(':') != std::string_view::npos ||
        !fs::is_directory(dir, ec)) {
        return qv::fail("Course instance directory not found: " + text_of(dir));
    }
    auto text = read_text(dir / "manifest.json");
    // The reason is taken from errno as the failed open left it, so no other call may be put
    // between the read and this line.
    if (!text) return qv::fail("Failed to read manifest: " + std::error_code(errno, std::generic_category()).message());
    auto parsed = course_model::Course::from_json(*text);
    if (!parsed) return qv::fail("Failed to parse manifest: " + parsed.error().to_string());
    // A manifest without pythonRuntime still gets a manager, built from the defaults and logged as
    // a warning; the status list leaves such a course out.
    course_model::PythonRuntime runtime = course_model::PythonRuntime::defaults();
    if (parsed->python_runtime) {
        runtime = *parsed->python_runtime;
    } else {
        qv::log::warn(log_target, "course '{}' has no pythonRuntime; using uv defaults", course_id);
    }
    auto kind = kind_of(dir, runtime);
    auto manager = python_env::make_env_manager(dir, runtime, kind);
    if (!manager) {
        return qv::fail(std::string(kind == python_env::VenvKind::PerCourse ? "Failed to init PythonEnvManager: "
                                                                            : "Failed to init shared PythonEnvManager: ") +
                        manager.error().to_string());
    }
    return std::move(*manager);
}

}  // namespace

host::Outcome rebuild_shared_venv() {
    const fs::path venv = python_env::shared_venv_dir();
    const fs::path courses = config::courses_dir();
    // A placeholder path that stays in use when no course brings the package; sync_shared_venv
    // then logs that it does not exist and installs the remaining packages.
    fs::path calivorn_py = courses / "_no_calivorn_py_yet";
    std::error_code ec;
    for (fs::directory_iterator it(courses, ec), end; !ec && it != end; it.increment(ec)) {
        auto text = read_text(it->path() / "manifest.json");
        // Entries without a readable, valid manifest are passed over, so one broken course cannot
        // stop the rebuild.
        if (!text) continue;
        auto parsed = course_model::Course::from_json(*text);
        if (!parsed || !parsed->python_runtime) continue;
        if (fs::is_directory(it->path() / "_shared" / "calivorn_py", ec)) {
            calivorn_py = it->path() / "_shared" / "calivorn_py";
            // The first course in listing order that has the folder supplies it; later ones are
            // not looked at.
            break;
        }
        // is_directory() can leave "not found" in ec, and the loop condition tests ec, so a course
        // without the folder could otherwise end the walk early.
        ec.clear();
    }
    // The result is looked at only after the next loop, so classifications are forgotten after a
    // failed sync too.
    auto synced = python_env::sync_shared_venv(venv, calivorn_py);
    ec.clear();
    for (fs::directory_iterator it(courses, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dir_ec;
        if (!it->is_directory(dir_ec)) continue;
        fs::path canonical = fs::canonical(it->path(), dir_ec);
        // canonical() returns an empty path on failure; the path as listed is used then.
        python_env::forget_course_classification(dir_ec ? it->path() : canonical);
    }
    if (!synced) return qv::fail("shared venv sync failed: " + synced.error().to_string());
    return host::json_string(fmt::format("Shared Python venv rebuilt at {}.", text_of(venv)));
}

host::Outcome get_shared_venv_status() {
    const fs::path venv = python_env::shared_venv_dir();
    std::error_code ec;
    const bool exists = fs::is_directory(venv, ec);
    const bool uv = !python_env::find_uv().empty();
    python_env::PipPackages packages;
    // Listing needs both the folder and uv. If either is missing or the listing fails, packages
    // stays empty and the command still succeeds, so an empty array does not prove an empty
    // environment.
    if (exists && uv) {
        if (auto listed = python_env::list_venv_packages(venv)) packages = std::move(*listed);
    }
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("exists");
    w.boolean(exists);
    w.key("venvPath");
    w.string(text_of(venv));
    w.key("pythonVersion");
    // This is the default version requirement from the runtime settings, not a version read from
    // the environment.
    w.string(course_model::PythonRuntime::defaults().python_version);
    w.key("packages");
    write_packages(w, packages);
    w.key("sizeBytes");
    // The size is measured only when the folder is there; otherwise 0 is written.
    w.u64(exists ? python_env::dir_size_bytes(venv) : 0);
    w.key("uvAvailable");
    w.boolean(uv);
    w.end_object();
    return host::JsonText::raw(std::move(out));
}

// Checks in stages: uv and the environment must be there, then the default packages must be
// listed, and only then is an import tried. Findings go into the answer as issues, so an unhealthy
// environment is still a successful command.
host::Outcome verify_shared_venv() {
    const fs::path venv = python_env::shared_venv_dir();
    const fs::path uv = python_env::find_uv();
    std::error_code ec;
    // Asks for pyvenv.cfg and not just the folder, so a half-made folder that
    // get_shared_venv_status reports as existing counts as not created here.
    const bool venv_exists = fs::exists(venv / "pyvenv.cfg", ec);
    std::vector<std::string> issues, missing, import_errors;
    bool smoke_ok = false;
    if (uv.empty()) issues.emplace_back("uv 未安装");
    if (!venv_exists) issues.emplace_back("共享 venv 尚未创建");
    if (!uv.empty() && venv_exists) {
        // Both sides of the comparison are lowered, so "Plotly" in the listing matches "plotly" in
        // the defaults. Only ASCII letters change.
        auto lower = [](std::string s) {
            for (char& c : s) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            return s;
        };
        std::set<std::string> have;
        // If the listing fails, the set stays empty and each default package is reported as
        // missing.
        if (auto listed = python_env::list_venv_packages(venv)) {
            for (const auto& [name, version] : *listed) have.insert(lower(name));
        }
        for (const auto& name : python_env::shared_venv_package_names()) {
            if (!have.count(lower(name))) missing.push_back(name);
        }
        if (!missing.empty()) {
            std::string joined;
            // With two names missing the text reads "a、b": the separator goes in front of each
            // name but the first.
            for (const auto& m : missing) joined += (joined.empty() ? "" : "、") + m;
            issues.push_back(fmt::format("缺失 {} 个默认包：{}", missing.size(), joined));
        } else {
            // Listed packages can still be broken, so one process imports them all. It runs only
            // when none is missing; otherwise importErrors stays empty and the missing names
            // explain the state.
            qv::process::Command smoke;
            smoke.program = uv;
            // The two --no flags keep uv from syncing anything or picking up a project around the
            // working folder, so the test sees the environment as it is. scikit-learn is imported
            // under its module name sklearn.
            smoke.args = {"run", "--no-sync", "--no-project", "--python", python_env::venv_python_exe(venv).string(),
                          "python", "-c", "import numpy,scipy,sklearn,plotly,pandas,calivorn_py"};
            auto output = qv::process::run(smoke);
            if (!output) {
                // Not being able to start uv fails the whole command, unlike a failed import,
                // which becomes an issue in the answer.
                return qv::fail("shared venv verify failed: failed to spawn uv run (smoke test): " +
                                output.error().to_string());
            }
            smoke_ok = output->exit_code == 0;
            if (!smoke_ok) {
                import_errors.emplace_back(qv::text::trim(
                    python_env::format_process_output(output->stdout_bytes, output->stderr_bytes)));
                issues.emplace_back("导入冒烟测试失败（包可能损坏）");
            }
        }
    }
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("healthy");
    // smoke_ok can be true only when the three conditions before it hold, because the test is not
    // run otherwise.
    w.boolean(!uv.empty() && venv_exists && missing.empty() && smoke_ok);
    w.key("issues");
    write_texts(w, issues);
    w.key("venvExists");
    w.boolean(venv_exists);
    w.key("uvAvailable");
    w.boolean(!uv.empty());
    w.key("missingPackages");
    write_texts(w, missing);
    w.key("importErrors");
    write_texts(w, import_errors);
    w.end_object();
    return host::JsonText::raw(std::move(out));
}

host::Outcome list_python_env_statuses(sqlite::SqliteRepository& courses) {
    auto list = courses.list_courses();
    if (!list) return qv::fail(list.error().to_string());
    // Courses of the shared kind point to the same folder, so its size is measured for the first
    // of them and reused for the rest.
    std::optional<std::uint64_t> shared_size;
    std::string out;
    qv::json::Writer w(out);
    w.begin_array();
    for (const auto& summary : *list) {
        auto course = courses.get_course(summary.id);
        // A course that cannot be loaded is logged and left out, so one bad record does not hide
        // the others.
        if (!course) {
            qv::log::warn(log_target, "list_python_env_statuses: skip {}: {}", summary.id, course.error().to_string());
            continue;
        }
        // No pythonRuntime means no entry in the list, and no log line either.
        if (!course->python_runtime) continue;
        const auto& runtime = *course->python_runtime;
        const fs::path dir = config::courses_dir() / summary.id;
        auto kind = kind_of(dir, runtime);
        auto manager = python_env::make_env_manager(dir, runtime, kind);
        if (!manager) {
            qv::log::warn(log_target, "list_python_env_statuses: skip {}: {}", summary.id, manager.error().to_string());
            continue;
        }
        const bool shared = kind == python_env::VenvKind::Shared;
        std::error_code ec;
        std::uint64_t size = 0;
        if (shared) {
            if (!shared_size) shared_size = manager->venv_size_bytes();
            size = *shared_size;
        } else {
            size = manager->venv_size_bytes();
        }
        w.begin_object();
        w.key("courseId");
        w.string(summary.id);
        w.key("courseTitle");
        w.string(summary.title);
        w.key("pythonVersion");
        w.string(manager->python_version());
        w.key("venvPath");
        w.string(text_of(manager->venv_dir()));
        w.key("venvExists");
        w.boolean(fs::exists(manager->venv_dir(), ec));
        w.key("uvLockExists");
        // A uv.lock counts only for a course's own environment; for the shared kind the answer is
        // false even if the course folder has one.
        w.boolean(!shared && fs::exists(dir / "uv.lock", ec));
        w.key("syncOnImport");
        w.boolean(runtime.sync_on_import);
        w.key("uvAvailable");
        w.boolean(!manager->uv.empty());
        w.key("sizeBytes");
        w.u64(size);
        w.key("venvKind");
        w.string(shared ? "shared" : "perCourse");
        w.key("usesDefault");
        w.boolean(shared);
        w.end_object();
    }
    w.end_array();
    return host::JsonText::raw(std::move(out));
}

host::Outcome list_python_env_packages(std::string_view course_id) {
    auto manager = QV_TRY(env_manager_for_course(course_id));
    // Tested before the folder, so without uv the answer is this error even when no environment
    // has been created yet.
    if (manager.uv.empty()) return qv::fail(uv_missing_text());
    std::error_code ec;
    // An environment that hasn't been created is an empty list and not an error.
    if (!fs::exists(manager.venv_dir(), ec)) return host::JsonText::raw("[]");
    qv::process::Command command = manager.uv_command();
    // --python points uv at this environment's interpreter, so the listing doesn't depend on an
    // active environment or the working folder.
    command.args = {"pip", "list", "--python", manager.venv_python().string(), "--format", "json"};
    auto output = qv::process::run(command);
    if (!output) {
        return qv::fail("uv pip list failed: failed to spawn uv pip list: " + output.error().to_string());
    }
    if (output->exit_code != 0) {
        return qv::fail(fmt::format("uv pip list failed: uv pip list failed (exit {}): {}",
                                    python_env::exit_text(output->exit_code),
                                    python_env::format_process_output(output->stdout_bytes, output->stderr_bytes)));
    }
    // Only stdout is parsed; what uv writes to stderr appears solely in the message for a non-zero
    // exit.
    auto packages = python_env::parse_pip_list(output->stdout_bytes);
    if (!packages) return qv::fail("uv pip list failed: " + packages.error().to_string());
    std::string out;
    qv::json::Writer w(out);
    write_packages(w, *packages);
    return host::JsonText::raw(std::move(out));
}

// Rebuilds whichever environment the course uses. For a course of the shared kind that is the
// common one, so the other courses using it are affected too, and the answer says so.
host::Outcome rebuild_python_env(std::string_view course_id) {
    auto manager = QV_TRY(env_manager_for_course(course_id));
    if (manager.kind == python_env::VenvKind::PerCourse) {
        // Only this branch tests for uv itself. The shared branch leaves that to sync_shared_venv,
        // so the two report a missing uv in different words.
        if (manager.uv.empty()) return qv::fail(uv_missing_text());
        if (auto synced = python_env::sync_course_venv(manager); !synced) {
            return qv::fail("uv sync failed: " + synced.error().to_string());
        }
        return host::json_string(fmt::format("Python environment for course '{}' rebuilt.", course_id));
    }
    const fs::path venv = python_env::shared_venv_dir();
    // calivorn_py is taken from this course's folder, while rebuild_shared_venv searches the
    // courses for one.
    if (auto synced = python_env::sync_shared_venv(venv, manager.course_dir / "_shared" / "calivorn_py"); !synced) {
        return qv::fail("shared venv sync failed: " + synced.error().to_string());
    }
    return host::json_string(
        fmt::format("Course '{}' uses the shared venv; shared venv rebuilt at {}.", course_id, text_of(venv)));
}

host::Outcome open_venv_in_explorer(platform::Opener& opener, std::string_view course_id) {
    auto manager = QV_TRY(env_manager_for_course(course_id));
    // For a course of the shared kind this is the shared folder, so several courses can open the
    // same place.
    const fs::path venv = manager.venv_dir();
    std::error_code ec;
    if (!fs::exists(venv, ec)) return qv::fail("venv does not exist: " + text_of(venv));
    if (auto opened = opener.open_folder(venv); !opened) {
        return qv::fail(fmt::format("failed to open venv via {}: {}", opener.program(), opened.error()));
    }
    return host::json_null();
}

}  // namespace calivorn_self_teaching_lib::commands::course
