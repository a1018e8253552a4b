#include "quorvel_core/calivorn-course-execution/engine.hpp"

#include "common/fs/replace_file.hpp"
#include "common/json/value_io.hpp"
#include "common/text/utf8.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calivorn_course_execution::engine {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
    // Tool language names are ASCII; other bytes stay as they are.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

ExecutionRequest ExecutionRequest::from_file(fs::path script) {
    ExecutionRequest r;
    std::error_code ec;
    r.work_dir = fs::current_path(ec);
    if (ec) r.work_dir = ".";
    r.source.value = ScriptSource::File{std::move(script)};
    return r;
}

ExecutionRequest ExecutionRequest::with_work_dir(fs::path dir) && {
    work_dir = std::move(dir);
    return std::move(*this);
}

bool Engine::supports(std::string_view language) const {
    const std::string wanted = lower(language);
    for (const std::string& l : languages())
        if (lower(l) == wanted) return true;
    return false;
}

ExecResult<std::vector<types::Diagnostic>> Engine::check(ExecutionRequest) const {
    return std::vector<types::Diagnostic>{};
}

ExecResult<fs::path> script_path(const ExecutionRequest& request, std::string_view write_prefix) {
    if (auto file = std::get_if<ScriptSource::File>(&request.source.value)) return file->path;
    const auto& inline_src = std::get<ScriptSource::Inline>(request.source.value);
    fs::path path = request.work_dir / inline_src.file_name;
    auto written = qv::fs::replace_file(path, inline_src.code);
    if (!written) return qv::fail(ExecutionError::Io{std::string(write_prefix) + written.error().message()});
    return path;
}

qv::Result<ChildRun, qv::process::ProcessError> run_child(const qv::process::Command& command,
                                                          std::optional<Duration> limit) {
    const auto start = std::chrono::steady_clock::now();
    auto out = qv::process::run(command, limit);
    if (!out) return qv::fail(std::move(out).error());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return ChildRun{qv::text::to_utf8_lossy(out->stdout_bytes), qv::text::to_utf8_lossy(out->stderr_bytes),
                    out->exit_code,
                    static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())};
}

qv::Result<std::string, std::error_code> read_file(const fs::path& file) {
    // Non-blocking open and a regular-file check: a FIFO left by learner code never stalls the reader.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return qv::fail(std::error_code(errno, std::generic_category()));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return qv::fail(std::make_error_code(std::errc::invalid_argument));
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::error_code ec(errno, std::generic_category());
            ::close(fd);
            return qv::fail(ec);
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return out;
}

ExecutionError engine_error(const qv::process::ProcessError& e, std::string_view spawn_prefix,
                            std::string_view wait_prefix, Duration limit) {
    switch (e.failure) {
        case qv::process::Failure::spawn: return ExecutionError::Io{std::string(spawn_prefix) + e.to_string()};
        case qv::process::Failure::wait: return ExecutionError::Io{std::string(wait_prefix) + e.to_string()};
        case qv::process::Failure::timed_out: break;
    }
    return ExecutionError::Timeout{limit};
}

types::Variables read_variables_json(const fs::path& file) {
    types::Variables vars;
    auto text = read_file(file);
    if (!text) return vars;
    nlohmann::json doc = qv::json::parse_or_discarded(*text);
    if (doc.is_discarded() || !doc.is_object()) return vars;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        vars[it.key()] = types::json_to_variable_value(std::move(it.value()));
    return vars;
}

std::optional<std::string> first_line(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r' && line.size() < text.size()) line.remove_suffix(1);
    return std::string(line);
}

std::vector<fs::directory_entry> list_dir(const fs::path& dir) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    while (!ec && it != end) {
        entries.push_back(*it);
        it.increment(ec);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

}  // namespace calivorn_course_execution::engine
