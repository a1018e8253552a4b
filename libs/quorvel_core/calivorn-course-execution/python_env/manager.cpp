/*
 * Decides whether a course can use the shared Python environment or needs its own, and builds the
 * uv commands that work with it. classify_course scans the dependencies in pyproject.toml line by
 * line and keeps its answer in a cache behind one mutex until forget_course_classification drops
 * it. PythonEnvManager turns its kind into a venv folder, from which the interpreter path, the
 * size and the uv commands follow. prepare_pyproject has to run before uv reads a project file
 * that still holds the course root placeholder.
 */
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"

#include "common/fs/confine.hpp"
#include "common/fs/replace_file.hpp"
#include "common/json/value_io.hpp"
#include "common/logging/log.hpp"
#include "common/process/platform.hpp"
#include "common/text/utf8.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <map>
#include <mutex>

namespace calivorn_course_execution::python_env {

namespace fs = std::filesystem;
using types::ExecutionError;

namespace {

constexpr std::string_view kTarget = "calivorn_course_execution::python_env";
constexpr std::string_view kDefaultIndex = "https://pypi.org/simple";
constexpr std::string_view kSharedPackages[] = {"numpy", "scipy", "scikit-learn", "plotly", "pandas"};

std::mutex g_classify_mutex;
// Does not lock: callers hold g_classify_mutex for as long as they use the map.
std::map<fs::path, bool>& classify_cache() {
    static std::map<fs::path, bool> cache;
    return cache;
}

// Two spellings of one folder, say through a link, share one cache entry. A path that cannot be
// resolved, such as a missing folder, is its own key.
fs::path cache_key(const fs::path& dir) {
    std::error_code ec;
    fs::path canonical = fs::canonical(dir, ec);
    return ec ? dir : canonical;
}

std::string strip_quotes(std::string_view s) {
    s = qv::text::trim(s);
    auto strip = [&](char q) {
        while (!s.empty() && s.front() == q) s.remove_prefix(1);
        while (!s.empty() && s.back() == q) s.remove_suffix(1);
    };
    strip('\'');
    strip('"');
    return std::string(qv::text::trim(s));
}

// Cuts a trailing comment off, then splits at commas and drops empty items, so a comma at the end
// adds nothing: `"numpy", "scipy", # maths` gives numpy and scipy.
void collect_items(std::string_view text, std::vector<std::string>& out) {
    text = text.substr(0, text.find('#'));
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string item =
            strip_quotes(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!item.empty()) out.push_back(std::move(item));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

// Cuts a requirement down to its name in lower case: "Pandas[excel]>=2" becomes pandas. The @ of a
// direct reference is looked for first, since what follows it may contain the other signs as well.
std::string normalise_name(std::string_view item) {
    std::size_t cut = item.find('@');
    if (cut == std::string_view::npos) cut = item.find_first_of("!;<=>[~");
    std::string name = strip_quotes(item.substr(0, cut));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace

// Gives nullopt when [project] has no dependencies key, and an empty list for "dependencies = []".
// `open` carries an array over to the following lines until a closing bracket or a new table
// header; `in_project` keeps keys of other tables out.
std::optional<std::vector<std::string>> declared_dependencies(std::string_view text) {
    std::optional<std::vector<std::string>> deps;
    bool in_project = false;
    bool open = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = qv::text::trim(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            open = false;
            // The match is exact, so [project.optional-dependencies] ends the section and its
            // lists are not collected.
            in_project = line == "[project]";
            continue;
        }
        if (!in_project) continue;
        if (open) {
            std::size_t close = line.find(']');
            collect_items(line.substr(0, close), *deps);
            if (close != std::string_view::npos) open = false;
            continue;
        }
        if (line.rfind("dependencies", 0) == 0) {
            std::string_view rest = qv::text::trim(line.substr(12));
            // Passes over longer keys that merely begin with the word, such as dependencies-extra.
            if (rest.empty() || rest.front() != '=') continue;
            std::string_view value = qv::text::trim(rest.substr(1));
            while (!value.empty() && value.front() == '[') value.remove_prefix(1);
            if (!deps) deps.emplace();
            std::size_t close = value.find(']');
            collect_items(value.substr(0, close), *deps);
            open = close == std::string_view::npos;
        }
    }
    if (deps)
        for (std::string& d : *deps) d = normalise_name(d);
    return deps;
}

// True means the course gets its own environment, which one dependency outside kSharedPackages is
// enough for. An explicit preference is answered at once and not cached. The lock is not held
// while the file is read, so two threads may both work out the answer for a folder, and the later
// one stored stays.
bool classify_course(const fs::path& course_dir, std::optional<bool> prefer_shared_venv) {
    if (prefer_shared_venv) return !*prefer_shared_venv;
    const fs::path key = cache_key(course_dir);
    {
        std::lock_guard lock(g_classify_mutex);
        auto it = classify_cache().find(key);
        if (it != classify_cache().end()) return it->second;
    }
    bool per_course = false;
    auto text = engine::read_file(key / "pyproject.toml");
    if (!text) {
        qv::log::warn(kTarget, "classify_course: parse deps failed for {}: {}; falling back to PerCourse", key.string(),
                      ExecutionError(ExecutionError::Io{text.error().message()}).to_string());
        // This answer is cached too: a file that becomes readable later is not looked at until the
        // entry is forgotten.
        per_course = true;
    } else if (auto deps = declared_dependencies(*text)) {
        for (const std::string& name : *deps) {
            if (name == "calivorn-py") continue;
            if (std::find(std::begin(kSharedPackages), std::end(kSharedPackages), name) == std::end(kSharedPackages)) {
                per_course = true;
                break;
            }
        }
    }
    std::lock_guard lock(g_classify_mutex);
    classify_cache()[key] = per_course;
    return per_course;
}

// Call this while the folder still exists; once it is gone, a path through a link no longer
// resolves to the key the entry was stored under.
void forget_course_classification(const fs::path& course_dir) {
    std::lock_guard lock(g_classify_mutex);
    classify_cache().erase(cache_key(course_dir));
}

fs::path venv_python_exe(const fs::path& venv) {
    return qv::platform::venv_python(venv);
}

// Adds up file lengths, not disk blocks, and counts a file once for each hard link. Folders and
// entries that cannot be read are skipped without an error, so the total can be too low. A stack
// of pending folders replaces recursion.
std::uint64_t dir_size_bytes(const fs::path& dir) {
    std::uint64_t total = 0;
#ifdef _WIN32
    std::vector<fs::path> stack{dir};
    while (!stack.empty()) {
        fs::path folder = std::move(stack.back());
        stack.pop_back();
        for (const auto& entry : engine::list_dir(folder)) {
            std::error_code ec;
            fs::file_status st = entry.symlink_status(ec);
            if (ec || fs::is_symlink(st)) continue;
            if (fs::is_directory(st)) {
                stack.push_back(entry.path());
            } else if (fs::is_regular_file(st)) {
                std::uintmax_t size = entry.file_size(ec);
                if (!ec) total += size;
            }
        }
    }
#else
    // One directory stream per folder; the entry type from the listing spares a stat for folders
    // and links, and files are measured relative to their folder.
    std::vector<std::string> stack{dir.string()};
    int follow = 0;  // the folder itself may be reached through a link; links below it are not followed
    while (!stack.empty()) {
        std::string folder = std::move(stack.back());
        stack.pop_back();
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
        follow = O_NOFOLLOW;
        if (fd < 0) continue;
        // On success the stream owns fd and closedir closes it; on failure fd is still this
        // function's to close.
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(stream)) {
            const char* name = entry->d_name;
            // Following "." or ".." would walk the same folders again without end.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            unsigned char type = entry->d_type;
            struct stat st{};
            // A regular file needs the call for its size, and DT_UNKNOWN because some file systems
            // do not list types. Links listed as such skip it and are not counted.
            if (type == DT_UNKNOWN || type == DT_REG) {
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                stack.push_back(folder + '/' + name);
            } else if (type == DT_REG) {
                total += static_cast<std::uint64_t>(st.st_size);
            }
        }
        ::closedir(stream);
    }
#endif
    return total;
}

// The first variable with usable text wins; one that is blank or not UTF-8 gives way to the next.
std::string resolve_pypi_index() {
    for (const char* name : {"CALIVORN_PYPI_INDEX", "UV_DEFAULT_INDEX", "UV_INDEX_URL"}) {
        const char* v = std::getenv(name);
        if (!v || !qv::text::is_valid_utf8(v)) continue;
        std::string_view t = qv::text::trim(v);
        if (!t.empty()) return std::string(t);
    }
    return std::string(kDefaultIndex);
}

void add_default_index_arg(qv::process::Command& command) {
    command.arg("--default-index").arg(resolve_pypi_index());
}

std::string PythonEnvManager::python_version() const {
    return runtime.python_version.empty() ? ">=3.10" : runtime.python_version;
}

// The shared kind gives an empty path when no shared folder is set. A configured folder that fails
// either check is replaced by .venv in the course folder, without an error.
fs::path PythonEnvManager::venv_dir() const {
    if (kind == VenvKind::Shared) return shared_venv.value_or(fs::path());
    const std::string& wanted = runtime.venv_dir;
    if (!wanted.empty() && qv::fs::is_relative_inside(wanted)) {
        auto confined = qv::fs::confine(course_dir, wanted, qv::fs::Leaf::may_be_missing);
        if (confined) return confined->path;
    }
    return course_dir / ".venv";
}

fs::path PythonEnvManager::venv_python() const {
    return venv_python_exe(venv_dir());
}

std::uint64_t PythonEnvManager::venv_size_bytes() const {
    return dir_size_bytes(venv_dir());
}

qv::process::Command PythonEnvManager::uv_command() const {
    qv::process::Command c;
    c.program = uv;
    c.cwd = course_dir;
    c.env_remove = {"UV_PYTHON"};
    // Without this variable uv would use .venv in the project folder, whatever venv_dir() chose.
    if (kind == VenvKind::PerCourse) c.env_set["UV_PROJECT_ENVIRONMENT"] = venv_dir().string();
    return c;
}

// --no-sync makes uv run with the environment as it stands. The shared kind adds --no-project, so
// that the course's pyproject.toml plays no part, and names the interpreter itself. What to run is
// appended by the caller, after these options: uv hands anything behind the command on to it.
qv::process::Command PythonEnvManager::uv_run_command() const {
    qv::process::Command c;
    if (kind == VenvKind::PerCourse) {
        c = uv_command();
        c.arg("run").arg("--no-sync").arg("--project").arg(course_dir.string());
    } else {
        c.program = uv;
        c.cwd = course_dir;
        c.arg("run").arg("--no-sync").arg("--no-project").arg("--python").arg(venv_python().string());
    }
    add_default_index_arg(c);
    return c;
}

qv::Status<ExecutionError> PythonEnvManager::prepare_pyproject() const {
    if (kind == VenvKind::Shared) return qv::Ok{};
    const fs::path file = course_dir / "pyproject.toml";
    std::error_code ec;
    // With the error code nothing is thrown, and a status that cannot be read counts as missing
    // too.
    if (!fs::exists(fs::status(file, ec)))
        return qv::fail(ExecutionError::Other{"pyproject.toml missing in course " + course_dir.string()});
    auto text = engine::read_file(file);
    if (!text) return qv::fail(ExecutionError::Io{text.error().message()});
    if (!qv::text::is_valid_utf8(*text)) return qv::fail(ExecutionError::Io{"stream did not contain valid UTF-8"});
    constexpr std::string_view kPlaceholder = "${CALIVORN_COURSE_ROOT}";
    // A file without the placeholder is not rewritten, so calling this again after a successful
    // run changes nothing.
    if (text->find(kPlaceholder) == std::string::npos) return qv::Ok{};
    std::string root = qv::text::to_utf8_lossy(course_dir.string());
    for (char& c : root)
        if (c == '\\') c = '/';
    std::string out;
    std::size_t start = 0;
    for (std::size_t hit; (hit = text->find(kPlaceholder, start)) != std::string::npos;
         start = hit + kPlaceholder.size())
        out.append(*text, start, hit - start).append(root);
    out.append(*text, start);
    auto written = qv::fs::replace_file(file, out);
    if (!written) return qv::fail(ExecutionError::Io{written.error().message()});
    return qv::Ok{};
}

// Takes an entry either as ["numpy", "2.0"] or as an object with name and version. Blank text is
// an empty list; a single malformed entry fails the whole parse, with no partial result.
qv::Result<std::vector<std::pair<std::string, std::string>>, ExecutionError> parse_pip_list(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    if (qv::text::trim(text).empty()) return out;
    auto bad = [](std::string why) { return qv::fail(ExecutionError::Other{"parse uv pip list json: " + why}); };
    auto parsed = qv::json::parse_checked(text);
    if (!parsed) return bad(std::move(parsed).error());
    nlohmann::json doc = std::move(*parsed);
    if (!doc.is_array()) return bad("invalid type: expected a sequence");
    for (const auto& e : doc) {
        if (e.is_array()) {
            if (e.size() != 2 || !e[0].is_string() || !e[1].is_string())
                return bad("invalid length or type: expected a name and a version");
            out.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
            continue;
        }
        if (!e.is_object()) return bad("invalid type: expected struct PipPackage");
        // Checked first because operator[] on a const object has undefined behaviour for a missing
        // key, and get would throw on another type.
        for (const char* field : {"name", "version"}) {
            auto it = e.find(field);
            if (it == e.end()) return bad(std::string("missing field `") + field + "`");
            if (!it->is_string()) return bad(std::string("invalid type: field `") + field + "` is not a string");
        }
        out.emplace_back(e["name"].get<std::string>(), e["version"].get<std::string>());
    }
    return out;
}

// "ok" and "slow" give "stdout: ok | stderr: slow"; a stream with nothing but white space is left
// out along with its label.
std::string format_process_output(std::string_view stdout_text, std::string_view stderr_text) {
    std::string_view out = qv::text::trim(stdout_text);
    std::string_view err = qv::text::trim(stderr_text);
    std::string result;
    if (!out.empty()) result = "stdout: " + std::string(out);
    if (!err.empty()) result += (result.empty() ? "" : " | ") + std::string("stderr: ") + std::string(err);
    return result.empty() ? "(no output)" : result;
}

}  // namespace calivorn_course_execution::python_env
