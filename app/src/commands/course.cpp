/*
 * Loads course folders, installs courses from zip packages or built-in data, and answers the list,
 * read and delete commands. An import unpacks into a staging folder inside the courses folder,
 * loads the course there, then moves the files into the course's folder, saves the row and starts
 * the follow-up tasks. The staging object deletes its folder when it goes out of scope, so early
 * returns need no cleanup of it. Built-in courses pass through the same loader but are copied, and
 * just when the stored version or the installed folder does not match.
 */
#include "commands/course.hpp"

#include "commands/activity.hpp"
#include "commands/course_setup.hpp"
#include "common/fs/confine.hpp"
#include "common/json/writer.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "common/time/time.hpp"
#include "common/zip/zip.hpp"
#include "config/legacy_data.hpp"
#include "config/paths.hpp"
#include "quorvel_core/calivorn-course-manager/course_files.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <fstream>
#include <sstream>

namespace calivorn_self_teaching_lib::commands::course {

namespace fs = std::filesystem;
using calivorn_course_manager::CourseManagerError;
using calivorn_course_manager::IoError;
using calivorn_course_manager::ZipError;

namespace {

qv::Result<std::string, std::error_code> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream carries no error code of its own, so errno is used, with ENOENT when it is zero.
    if (!in) return qv::fail(std::error_code(errno ? errno : ENOENT, std::generic_category()));
    std::ostringstream s;
    // An empty file makes this insertion set failbit on `s`, not on `in`, so it is answered as an
    // empty string and not as an error.
    s << in.rdbuf();
    if (in.bad()) return qv::fail(std::make_error_code(std::errc::io_error));
    return s.str();
}

CmResult<course_model::Course> load_course_folder(const fs::path& root, const fs::path& shown_root) {
    // `shown_root` serves the messages alone; files are read from `root`. In an import the two
    // differ, because `root` lies in the staging folder.
    const auto shown = (shown_root / "manifest.json").string();
    auto text = read_text(root / "manifest.json");
    if (!text)
        return qv::fail(CourseManagerError::Validation{"failed to read manifest at " + shown + ": " +
                                                       text.error().message()});
    auto course = course_model::Course::from_json(*text);
    if (!course)
        return qv::fail(CourseManagerError::Validation{"failed to parse manifest at " + shown + ": " +
                                                       course.error().to_string()});
    // Both steps work on the parsed modules together with the folder, so they have to follow the
    // manifest parse.
    QV_CHECK(calivorn_course_manager::merge_question_files(root, course->modules));
    QV_CHECK(calivorn_course_manager::scan_course_code_files(course->modules, root));
    // A course id names its folder: one plain segment only.
    if (!qv::fs::is_plain_name(course->id))
        return qv::fail(CourseManagerError::Validation{"course id is not a plain folder name: " + course->id});
    return std::move(*course);
}

// Moves every file of `from` into `to`, replacing files of the same name and keeping the others.
std::error_code merge_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return ec;
    fs::recursive_directory_iterator it(from, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // The path below `from` is kept: with `from` ".import-x/c1", the entry
        // ".import-x/c1/code/a.c" goes to "code/a.c" under `to`. A folder is visited before its
        // contents, so the parent exists when a file is moved.
        const auto target = to / it->path().lexically_relative(from);
        // A link to a folder is moved as a link, like a file; the iterator does not enter such
        // links by default either.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::create_directories(target, ec);
        } else {
            // A rename cannot cross file systems. It works here because the import's staging
            // folder is made inside the courses folder that also holds the target.
            fs::rename(it->path(), target, ec);
        }
        // Tested before the loop advances, since increment(ec) would overwrite the error.
        if (ec) return ec;
    }
    return ec;
}

std::string random_suffix() {
    auto id = activity::new_event_id();  // "evt_" and a random UUID
    return id.substr(4);
}

// The course in its JSON form; after an import, with a last member "updated": whether it replaced an
// installed course of that id.
host::Outcome course_json(const course_model::Course& course, std::optional<bool> updated = std::nullopt) {
    auto text = course.write_json();
    if (!text) return qv::fail(text.error().message);
    if (updated) {
        // Relies on the JSON text ending in its closing brace and having at least one member,
        // because the added text starts with a comma: {"id":"c1"} becomes
        // {"id":"c1","updated":true}.
        text->pop_back();  // the object's closing brace
        *text += *updated ? R"(,"updated":true})" : R"(,"updated":false})";
    }
    return host::JsonText::raw(std::move(*text));
}

}  // namespace

// ----- Loading a course folder

CmResult<course_model::Course> import_course_files(const fs::path& root) { return load_course_folder(root, root); }

std::optional<fs::path> find_manifest_dir(const std::optional<fs::path>& candidate) {
    if (!candidate) return std::nullopt;
    std::error_code ec;
    (void)fs::status(*candidate / "manifest.json", ec);
    // The status call sets `ec` for a missing path as well, so this one test covers both a missing
    // and an unreachable manifest.
    if (ec) return std::nullopt;
    return candidate;
}

// The exchange leaves the other object's staging path empty, so its destructor removes nothing and
// the folder keeps a single owner.
UnpackedPackage::UnpackedPackage(UnpackedPackage&& other) noexcept
    : staging_(std::exchange(other.staging_, {})), top_(std::move(other.top_)) {}

UnpackedPackage::~UnpackedPackage() {
    // An empty path means there is no folder to remove: the object was moved from, or its staging
    // folder could not be created.
    if (staging_.empty()) return;
    std::error_code ec;
    fs::remove_all(staging_, ec);
    if (ec) qv::log::warn(log_target, "Failed to remove staging folder {}: {}", staging_.string(), ec.message());
}

fs::path UnpackedPackage::root() const {
    std::optional<fs::path> top;
    // The manifest may lie in the one top folder or directly in the package. Without a manifest in
    // a top folder the answer is the staging folder, unchecked, and the loader reports the
    // manifest if it is missing there too.
    if (top_) top = staging_ / *top_;
    return find_manifest_dir(top).value_or(staging_);
}

// Answers the reason to refuse, or nothing when the package may be unpacked. Expansion is refused
// when both limits are passed: 2 GiB from a 10 MiB package is over its cap of 1000 MiB, 2 GiB from
// 30 MiB is not, and 600 MiB from 5 MiB passes because it stays below 1 GiB.
std::optional<std::string> package_size_refusal(std::uint64_t declared_total, std::uint64_t package_size,
                                                std::optional<std::uint64_t> available) {
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    constexpr std::uint64_t max_expansion = 100;
    // A product that would overflow becomes UINT64_MAX, which no declared total can exceed.
    const std::uint64_t expansion_cap =
        package_size > UINT64_MAX / max_expansion ? UINT64_MAX : package_size * max_expansion;
    const std::string total = std::to_string(declared_total) + " bytes";
    if (declared_total > gib && declared_total > expansion_cap)
        return "package expands to " + total + ", more than 1 GiB and more than 100 times its own size";
    // Unknown free space skips the volume rules; the expansion rule above has been applied by
    // then.
    if (!available) return std::nullopt;
    // A volume with little room left still takes a small course: then a package may take half of it.
    if (*available >= 2 * gib) {
        // At least 2 GiB are free in this branch, so the subtraction cannot wrap. With 10 GiB free
        // a package may take 9; with 600 MiB free the other branch allows 300. At exactly 2 GiB
        // both rules give 1 GiB.
        if (declared_total > *available - gib)
            return "package expands to " + total + ", which would leave less than 1 GiB free on the courses volume";
    } else if (declared_total > *available / 2) {
        return "package expands to " + total + ", more than half of the " + std::to_string(*available) +
               " bytes free on the courses volume";
    }
    return std::nullopt;
}

CmResult<UnpackedPackage> unpack_course_package(const fs::path& package, const fs::path& courses_dir) {
    std::error_code ec;
    fs::create_directories(courses_dir, ec);
    if (ec) return qv::fail(IoError(ec));
    {
        // Opening the file first lets a missing or unreadable package be reported as an IoError
        // with its system code, not as a zip error.
        std::ifstream probe(package, std::ios::binary);
        if (!probe) return qv::fail(IoError(std::error_code(errno ? errno : ENOENT, std::generic_category())));
    }
    auto archive = qv::zip::Archive::open(package);
    if (!archive) return qv::fail(ZipError{archive.error().message});
    {
        // Declared sizes bound what each entry may write, so their total is checked before anything is.
        std::uint64_t total = 0;
        // The sum stops at UINT64_MAX; if it wrapped around, a huge package would look small to
        // the size check.
        for (const auto& entry : archive->entries())
            if (!entry.is_folder())
                total = entry.uncompressed_size > UINT64_MAX - total ? UINT64_MAX : total + entry.uncompressed_size;
        const auto package_size = fs::file_size(package, ec);
        if (ec) return qv::fail(IoError(ec));
        std::optional<std::uint64_t> available;
        const auto space = fs::space(courses_dir, ec);
        // A failed query of the free space is no reason to stop; `available` stays empty and the
        // check does without it.
        if (!ec) available = space.available;
        if (auto refusal = package_size_refusal(total, package_size, available)) return qv::fail(ZipError{*refusal});
    }

    UnpackedPackage unpacked;
    // Lies inside the courses folder so that merge_tree can rename files out of it. The random
    // suffix keeps imports that run at the same time apart.
    unpacked.staging_ = courses_dir / (".import-" + random_suffix());
    fs::create_directory(unpacked.staging_, ec);
    if (ec) {
        // Cleared so that the destructor does not try to remove a folder that this call failed to
        // create.
        unpacked.staging_.clear();
        return qv::fail(IoError(ec));
    }
    // Tracks whether all files share their first path segment: "c1/manifest.json" and
    // "c1/code/a.c" keep "c1" as the top folder, and a further "readme.txt" drops it.
    bool single_top = true;
    bool any_file = false;
    const auto& entries = archive->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // Folders are made from the file names below, so a folder without files in the package
        // does not appear in the staging folder.
        if (entry.is_folder()) continue;
        if (!qv::zip::is_safe_entry_name(entry.name))
            return qv::fail(ZipError{"entry name leaves the target folder: " + entry.name});
        // A link written to disk could redirect a later entry that names a path through it, so
        // links are refused. Entries already extracted go away with the staging folder.
        if (entry.is_link()) return qv::fail(ZipError{"entry is a symbolic link: " + entry.name});
        // A name without "/" gives the whole name, so a package of one bare file has that file as
        // its top until the folder test after the loop resets it.
        const auto first = entry.name.substr(0, entry.name.find('/'));
        if (!any_file) {
            unpacked.top_ = first;
            any_file = true;
        } else if (unpacked.top_ && *unpacked.top_ != first) {
            single_top = false;
        }
        const auto target = unpacked.staging_ / fs::path(entry.name).lexically_normal();
        fs::create_directories(target.parent_path(), ec);
        if (ec) return qv::fail(IoError(ec));
        auto written = archive->extract_to_file(i, target);
        if (!written) return qv::fail(ZipError{written.error().message});
    }
    if (!single_top) unpacked.top_.reset();
    // A top folder that is the whole name of a file is no folder.
    if (unpacked.top_ && !fs::is_directory(unpacked.staging_ / *unpacked.top_, ec)) unpacked.top_.reset();
    return unpacked;
}

// ----- Commands

host::Outcome list_courses(sqlite::SqliteRepository& courses) {
    auto list = courses.list_courses();
    if (!list) return qv::fail(list.error().to_string());
    return host::JsonText::raw(write_json_array(*list));
}

host::Outcome get_course(sqlite::SqliteRepository& courses, std::string_view course_id) {
    auto course = courses.get_course(course_id);
    if (!course) return qv::fail(course.error().to_string());
    return course_json(*course);
}

host::Outcome delete_course(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                            sqlite::SqliteAttemptRepository& attempts, sqlite::SqliteMistakeBookRepository& mistakes,
                            std::string_view course_id) {
    auto deleted = courses.delete_course(course_id);
    // The course row decides: if it cannot be deleted, the records and the folder stay untouched.
    // The three deletions after it are best effort, and their results are dropped.
    if (!deleted) return qv::fail(deleted.error().to_string());
    (void)progress.delete_(course_id);
    (void)attempts.delete_by_course(course_id);
    (void)mistakes.delete_by_course(course_id);
    // Only an id that is one plain name ever names a folder.
    if (!qv::fs::is_plain_name(course_id)) return host::json_null();
    const auto folder = config::courses_dir() / std::string(course_id);
    std::error_code ec;
    (void)fs::symlink_status(folder, ec);
    // Nothing on disk under this id still counts as a successful delete. The status is taken
    // without following links, so a link whose target is gone is found and removed.
    if (ec) return host::json_null();
    fs::remove_all(folder, ec);
    if (!ec) {
        qv::log::info(log_target, "Removed course instance directory {} (incl. .venv if any)", folder.string());
    } else if (ec != std::errc::no_such_file_or_directory) {
        qv::log::warn(log_target, "Failed to remove course instance directory {}: {}", folder.string(), ec.message());
    }
    return host::json_null();
}

host::Outcome import_course(sqlite::SqliteRepository& courses, ImportTasks& tasks, const fs::path& zip_path) {
    const auto dir = config::courses_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return qv::fail("Failed to create course data dir: " + ec.message());

    auto unpacked = unpack_course_package(zip_path, dir);
    if (!unpacked) return qv::fail("Failed to extract course: " + unpacked.error().to_string());
    // Kept in a variable because root() looks at the disk on each call and would answer
    // differently once merge_tree has moved the manifest away.
    const auto root = unpacked->root();
    // Messages name the place under the courses folder, for example "c1/manifest.json" there,
    // because the staging folder is gone by the time they are read.
    auto course = load_course_folder(root, dir / root.lexically_relative(unpacked->staging()));
    if (!course) return qv::fail("Failed to extract course: " + course.error().to_string());

    // Only a package whose one top folder is named by the course id joins that course's folder; the
    // stored manifest is the one that was loaded.
    const auto target = dir / course->id;
    // The last test catches a package whose manifest is not inside its top folder. For course id
    // "c1", "c1/manifest.json" is accepted; a bare "manifest.json" or "other/manifest.json" is
    // refused.
    if (!unpacked->top_folder() || *unpacked->top_folder() != course->id || root == unpacked->staging())
        return qv::fail("Failed to read manifest: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
    // Read before the merge, which moves this file out of the staging folder. The text is stored
    // as it stands in the package, next to the parsed course.
    auto manifest = read_text(root / "manifest.json");
    if (!manifest) return qv::fail("Failed to read manifest: " + manifest.error().message());
    if (auto merged = merge_tree(root, target))
        return qv::fail("Failed to extract course: " + CourseManagerError(IoError(merged)).to_string());

    // A stored row of this id (readable or not) means the package replaces an installed course.
    auto stored = courses.get_course(course->id);
    const bool updated = stored || !stored.error().is<CourseManagerError::NotFound>();
    auto saved = courses.save_course(*course, *manifest);
    if (!saved) return qv::fail("Failed to save course: " + saved.error().to_string());

    // The sync is given the target folder, so it starts after the merge has filled it.
    start_course_env_sync(tasks, *course, target);
    start_tool_installs(tasks, *course);

    // Logged last, so an import that failed at an earlier step leaves no entry.
    activity::RecentActivityItem event;
    event.id = activity::new_event_id();
    event.kind = "course_imported";
    event.course_id = course->id;
    event.course_title = course->title;
    event.timestamp = qv::time::utc_timestamp_now();
    activity::log_activity_event(event);
    return course_json(*course, updated);
}

// ----- Built-in courses

std::optional<std::pair<fs::path, std::size_t>> score_data_dir(const fs::path& candidate) {
    std::error_code ec;
    // The status is that of the candidate itself, so a "data" that is a symbolic link is not
    // accepted.
    if (!fs::is_directory(fs::symlink_status(candidate, ec))) return std::nullopt;
    fs::directory_iterator it(candidate, ec), end;
    if (ec) return std::nullopt;
    // Counts the direct subfolders that hold a manifest. Courses one level deeper do not count
    // here, although seeding finds them, so a folder with nothing but grouped courses is not
    // chosen.
    std::size_t score = 0;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // The entry has an error code of its own, so one unreadable entry is passed over without
        // ending the scan.
        if (it->is_directory(e) && find_manifest_dir(it->path())) ++score;
    }
    if (score == 0) return std::nullopt;
    return std::make_pair(candidate, score);
}

namespace {

// The working directory in debug notation: Ok("path") or Err(text).
std::string cwd_debug(const qv::Result<fs::path, std::error_code>& cwd) {
    if (!cwd) return "Err(" + cwd.error().message() + ")";
    return "Ok(" + qv::text::debug_quoted(cwd->string()) + ")";
}

void seed_one(sqlite::SqliteRepository& courses, ImportTasks& tasks, const fs::path& folder, std::size_t& loaded) {
    // Returns nothing, so `return warn(...)` logs the reason and leaves this course out while the
    // caller goes on with the next.
    auto warn = [&](const std::string& text) {
        qv::log::warn(log_target, "Failed to load built-in course from {}: {}", folder.string(), text);
    };
    auto course = import_course_files(folder);
    if (!course) return warn(course.error().to_string());
    auto stored = courses.get_course(course->id);
    const auto target = config::courses_dir() / course->id;
    std::error_code ec;
    (void)fs::status(target, ec);
    // Needs a readable row, an equal version and an existing folder. If the folder was deleted,
    // the course is copied again at the same version; files changed under an unchanged version are
    // not picked up.
    const bool up_to_date = stored && stored->version == course->version && !ec;
    auto manifest = read_text(folder / "manifest.json");
    if (!manifest) return warn("Failed to read manifest: " + manifest.error().message());
    if (!up_to_date) {
        auto saved = courses.save_course(*course, *manifest);
        if (!saved) return warn("Failed to save built-in course: " + saved.error().to_string());
        if (auto copy = config::copy_dir_recursive(folder, target)) {
            qv::log::warn(log_target, "Failed to copy built-in course files for '{}': {}", course->id, copy.message());
        } else {
            qv::log::info(log_target, "Built-in course '{}' files copied to {}", course->id, target.string());
        }
        start_course_env_sync(tasks, *course, target);
    }
    qv::log::info(log_target, "Built-in course '{}' imported successfully (version={}{})", course->id, course->version,
                  up_to_date ? ", up-to-date, skipped copy" : "");
    // Counts courses that were already up to date as well as those just copied.
    ++loaded;
}

}  // namespace

void seed_builtin_courses(sqlite::SqliteRepository& courses, ImportTasks& tasks) {
    std::error_code ec;
    qv::Result<fs::path, std::error_code> cwd = fs::current_path(ec);
    if (ec) cwd = qv::fail(ec);
    // When the working directory is unknown this is empty, and the joined candidates below turn
    // into plain relative paths.
    const fs::path here = cwd ? *cwd : fs::path();
    const fs::path candidates[] = {"../../data", "../data", here / "../../data", here / "../data", here / "data", "data"};
    std::optional<std::pair<fs::path, std::size_t>> best;
    for (const auto& candidate : candidates) {
        auto scored = score_data_dir(candidate);
        // With >= the later candidate wins a tie: if "../../data" and "data" both hold three
        // courses, "data" is used. The order of the list is therefore part of the choice.
        if (scored && (!best || scored->second >= best->second)) best = scored;
    }
    if (!best) {
        qv::log::warn(log_target, "No built-in data directory found. cwd={}", cwd_debug(cwd));
        return;
    }
    const auto& data = best->first;
    qv::log::info(log_target, "Scanning built-in courses in: {}", data.string());
    fs::directory_iterator it(data, ec), end;
    if (ec) {
        qv::log::warn(log_target, "Failed to read data directory {}: {}", data.string(), ec.message());
        return;
    }
    std::vector<fs::path> folders;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!it->is_directory(e)) continue;
        // A folder with its own manifest is one course and is not searched further. Otherwise its
        // direct subfolders are tried, so "data/c1" and "data/group/c2" are found, but nothing
        // deeper.
        if (find_manifest_dir(it->path())) {
            folders.push_back(it->path());
            continue;
        }
        // Uses the inner error code, so a group folder that cannot be read is skipped and the
        // outer scan continues.
        fs::directory_iterator inner(it->path(), e);
        for (; !e && inner != end; inner.increment(e)) {
            std::error_code e2;
            if (inner->is_directory(e2) && find_manifest_dir(inner->path())) folders.push_back(inner->path());
        }
    }
    std::size_t loaded = 0;
    for (const auto& folder : folders) seed_one(courses, tasks, folder, loaded);
    qv::log::info(log_target, "Loaded {} built-in course(s) from {}", loaded, data.string());
}

}  // namespace calivorn_self_teaching_lib::commands::course
