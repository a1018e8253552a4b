// The course library: import of course packages, listing, fetching and deleting stored courses, and
// the seeding of the built-in courses at start.
#pragma once

#include "host/host.hpp"

#include "quorvel_core/calivorn-course-manager/error.hpp"
#include "quorvel_core/course_model/course.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_manager::repository::sqlite {
class SqliteRepository;
class SqliteProgressRepository;
class SqliteAttemptRepository;
class SqliteMistakeBookRepository;
}  // namespace calivorn_course_manager::repository::sqlite

namespace calivorn_self_teaching_lib::commands::course {

namespace sqlite = calivorn_course_manager::repository::sqlite;
using calivorn_course_manager::CmResult;

inline constexpr std::string_view log_target = "calivorn_self_teaching_lib::commands::course";

// A JSON array of records that write themselves with write_json().
template <class T>
std::string write_json_array(const std::vector<T>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += items[i].write_json();
    }
    out += ']';
    return out;
}

class ImportTasks;

// ----- Loading a course folder

// Reads root/manifest.json, merges the question files and runs the code guard over the code files.
CmResult<course_model::Course> import_course_files(const std::filesystem::path& root);
// The folder when it holds a manifest.json, else none.
std::optional<std::filesystem::path> find_manifest_dir(const std::optional<std::filesystem::path>& candidate);

// A package unpacked into a private staging folder inside the courses folder (removed on destruction).
class UnpackedPackage {
public:
    UnpackedPackage(UnpackedPackage&&) noexcept;
    UnpackedPackage& operator=(UnpackedPackage&&) = delete;
    ~UnpackedPackage();

    const std::filesystem::path& staging() const { return staging_; }
    // The package's one top folder, when all its files lie under a single one.
    const std::optional<std::string>& top_folder() const { return top_; }
    // The folder to load: staging/top when it holds a manifest.json, else the staging folder.
    std::filesystem::path root() const;

private:
    friend CmResult<UnpackedPackage> unpack_course_package(const std::filesystem::path&, const std::filesystem::path&);
    UnpackedPackage() = default;
    std::filesystem::path staging_;
    std::optional<std::string> top_;
};

// Why a package may not be unpacked, from its entries' declared uncompressed total, its own size and
// the bytes free on the courses volume (none: unknown): a total above both 1 GiB and 100 times the
// package, or one that would leave less than 1 GiB free (on a volume with less than 2 GiB free, one
// above half of what is free).
std::optional<std::string> package_size_refusal(std::uint64_t declared_total, std::uint64_t package_size,
                                                std::optional<std::uint64_t> available);

// Streams every file entry of the package below a new staging folder in `courses_dir`. Unsafe names
// and links are refused (Zip), as are damaged entries and packages `package_size_refusal` refuses,
// before anything is written.
CmResult<UnpackedPackage> unpack_course_package(const std::filesystem::path& package,
                                                const std::filesystem::path& courses_dir);

// ----- Commands

host::Outcome list_courses(sqlite::SqliteRepository& courses);
host::Outcome get_course(sqlite::SqliteRepository& courses, std::string_view course_id);
host::Outcome delete_course(sqlite::SqliteRepository& courses, sqlite::SqliteProgressRepository& progress,
                            sqlite::SqliteAttemptRepository& attempts, sqlite::SqliteMistakeBookRepository& mistakes,
                            std::string_view course_id);
host::Outcome import_course(sqlite::SqliteRepository& courses, ImportTasks& tasks,
                            const std::filesystem::path& zip_path);

// ----- Built-in courses

// The candidate and the number of its sub-folders holding a manifest.json, when above 0.
std::optional<std::pair<std::filesystem::path, std::size_t>> score_data_dir(const std::filesystem::path& candidate);
// Stores and copies every built-in course that is missing or has another version; logs only.
void seed_builtin_courses(sqlite::SqliteRepository& courses, ImportTasks& tasks);

}  // namespace calivorn_self_teaching_lib::commands::course
