/*
 * Supplies the parts that engines share: building requests, holding the work folder, placing the
 * script, running a child process and reading back the files it leaves. Output from a child is
 * made valid UTF-8 before it is passed on, and file reads go in chunks with an optional limit.
 * Folder listings are sorted by name so results do not depend on the order in which the system
 * returns entries.
 */
#include "quorvel_core/calivorn-course-execution/engine.hpp"

#include "common/fs/replace_file.hpp"
#include "common/text/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <queue>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace calivorn_course_execution::engine {

namespace fs = std::filesystem;

#ifdef SYS_fchmodat2
// Where the system headers define this call number, the project's own constant has to agree with
// it or the build stops.
static_assert(SYS_fchmodat2 == kSysFchmodat2);
#endif

namespace {

std::string lower(std::string_view s) {
    // Tool language names are ASCII; other bytes stay as they are.
    std::string out(s);
    // Plain arithmetic keeps the result independent of the locale, which std::tolower would not.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The bytes as UTF-8 text: moved when they are valid, else a copy with U+FFFD for each ill-formed part.
std::string decoded(std::string bytes) {
    if (qv::text::is_valid_utf8(bytes)) return bytes;
    return qv::text::to_utf8_lossy(bytes);
}

// An output cut at its cap may end inside a character: the part of it that came is dropped.
void drop_split_character(std::string& bytes) {
    // A UTF-8 character has at most four bytes, so a split one leaves at most three. For an ending
    // E4 B8, B8 is a continuation byte and E4 announces three bytes where only two came, so both
    // are erased. With the third byte present the length equals the distance and nothing is
    // removed.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (c < 0x80) return;          // ASCII: nothing split
        if (c < 0xC0) continue;        // a continuation byte: look further back
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (length > back) bytes.erase(bytes.size() - back);
        return;
    }
}

}  // namespace

// The work folder starts as the current one, or "." when that cannot be determined, until
// with_work_dir() replaces it.
ExecutionRequest ExecutionRequest::from_file(fs::path script) {
    ExecutionRequest r;
    std::error_code ec;
    r.work_dir = fs::current_path(ec);
    if (ec) r.work_dir = ".";
    r.source.value = ScriptSource::File{std::move(script)};
    return r;
}

// Callable only on a temporary or moved request, which lets the calls be chained without copying
// the request.
ExecutionRequest ExecutionRequest::with_work_dir(fs::path dir) && {
    work_dir = std::move(dir);
    return std::move(*this);
}

// Case is ignored on both sides, so "MATLAB" matches an engine that lists "matlab".
bool Engine::supports(std::string_view language) const {
    const std::string wanted = lower(language);
    for (const std::string& l : languages())
        if (lower(l) == wanted) return true;
    return false;
}

// An engine without a checker of its own reports success with no diagnostics, not an error.
ExecResult<std::vector<types::Diagnostic>> Engine::check(ExecutionRequest) const {
    return std::vector<types::Diagnostic>{};
}

// The path need not exist and links are not resolved. If the current folder cannot be determined,
// the path comes back unchanged.
fs::path absolute_path(const fs::path& p) {
    std::error_code ec;
    fs::path out = p.is_absolute() ? p : fs::absolute(p, ec);
    return ec ? p : out;
}

ExecResult<std::shared_ptr<const HeldFolder>> hold_work_dir(const ExecutionRequest& request, std::string_view prefix) {
    // A folder already held is reused, because opening the path again could reach a different
    // folder put there since.
    if (request.held_work_dir) return request.held_work_dir;
    auto held = HeldFolder::open(request.work_dir, prefix);
    if (!held) return qv::fail(std::move(held).error());
    return std::make_shared<const HeldFolder>(std::move(held).value());
}

// A script that is already a file is used where it lies. Inline code is written through the held
// folder, yet the returned path is the one under the request's work folder.
ExecResult<fs::path> script_path(const ExecutionRequest& request, const HeldFolder& work,
                                 std::string_view write_prefix) {
    if (auto file = std::get_if<ScriptSource::File>(&request.source.value)) return file->path;
    const auto& inline_src = std::get<ScriptSource::Inline>(request.source.value);
    auto written = qv::fs::replace_file(work.at(inline_src.file_name), inline_src.code);
    if (!written) return qv::fail(ExecutionError::Io{std::string(write_prefix) + written.error().message()});
    return request.work_dir / inline_src.file_name;
}

qv::Result<ChildRun, qv::process::ProcessError> run_child(const qv::process::Command& command,
                                                          std::optional<Duration> limit) {
    // The steady clock is not moved by changes to the system time, and the measured span includes
    // starting the process.
    const auto start = std::chrono::steady_clock::now();
    auto out = qv::process::run(command, limit);
    if (!out) return qv::fail(std::move(out).error());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // This has to come before decoding, or the part of a split character would turn into a
    // replacement character. The flag does not say which stream was cut, so both are looked at.
    if (out->truncated) {
        drop_split_character(out->stdout_bytes);
        drop_split_character(out->stderr_bytes);
    }
    return ChildRun{decoded(std::move(out->stdout_bytes)), decoded(std::move(out->stderr_bytes)), out->exit_code,
                    static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                    out->truncated};
}

// Links are followed and the size is not limited. An empty chunk means either the end or a
// failure, so failed() decides, and after a failure the text read so far is thrown away.
qv::Result<std::string, std::error_code> read_file(const fs::path& file) {
    ChunkReader reader(file, std::numeric_limits<std::size_t>::max(), qv::fs::Links::follow);
    std::string out;
    for (std::string_view chunk = reader.next(); !chunk.empty(); chunk = reader.next()) out.append(chunk);
    if (reader.failed()) return qv::fail(reader.error());
    return out;
}

ExecutionError engine_error(const qv::process::ProcessError& e, std::string_view spawn_prefix,
                            std::string_view wait_prefix, Duration limit) {
    switch (e.failure) {
        case qv::process::Failure::spawn: return ExecutionError::Io{std::string(spawn_prefix) + e.to_string()};
        case qv::process::Failure::wait: return ExecutionError::Io{std::string(wait_prefix) + e.to_string()};
        // A timeout takes neither prefix; it leaves the switch and is reported with the limit
        // alone.
        case qv::process::Failure::timed_out: break;
    }
    return ExecutionError::Timeout{limit};
}

// Opening does not throw: the failure is kept and next() then gives nothing. Something that is not
// a regular file is stored as invalid_argument, which unreadable_text() treats as having nothing
// to tell.
ChunkReader::ChunkReader(const fs::path& file, std::size_t limit, qv::fs::Links links) : left_(limit) {
    auto opened = qv::fs::open_regular_file(file, links);
    if (opened)
        fd_ = *opened;
    else if (opened.error().kind == qv::fs::ReadFailure::Kind::not_regular)
        error_ = std::make_error_code(std::errc::invalid_argument);
    else
        error_ = opened.error().code;
}

ChunkReader::~ChunkReader() {
    // next() closes the file itself at the end, so this is for a reader dropped before that.
    if (fd_ >= 0) ::close(fd_);
}

// The returned view points into the buffer and lasts only until the next call. Once the limit is
// used up, a single byte is probed to learn whether the file goes on: with limit 10, a file of 12
// bytes sets the cut flag and a file of 10 does not.
std::string_view ChunkReader::next() {
    if (error_ || fd_ < 0) return {};
    char probe = 0;
    char* into = left_ > 0 ? nullptr : &probe;
    if (!into) {
        // The buffer is never larger than what is left, so a read cannot go past the limit.
        buffer_.resize(std::min<std::size_t>(left_, 65536));
        into = buffer_.data();
    }
    ssize_t got;
    do got = ::read(fd_, into, into == &probe ? 1 : buffer_.size());
    while (got < 0 && errno == EINTR);
    // The error is saved before close(), which may change errno.
    if (got < 0) error_ = std::error_code(errno, std::generic_category());
    if (got <= 0 || into == &probe) {
        cut_ = got > 0;
        ::close(fd_);
        fd_ = -1;
        return {};
    }
    left_ -= static_cast<std::size_t>(got);
    return {buffer_.data(), static_cast<std::size_t>(got)};
}

std::string unreadable_text(const fs::path& file, std::error_code error) {
    // lstat looks at the link itself, so a link gives no text; a message comes back only for a
    // regular file that exists and could not be read.
    struct stat st {};
    if (!error || error == std::errc::invalid_argument || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return error.message();
}

// The last matching line wins: for "# a=1" and then "# a=2", with prefix "# " and mark "a=", the
// result is "2". A line with the prefix but no mark leaves the earlier value, and no match at all
// gives an empty string.
std::string last_told(std::string_view text, std::string_view prefix, std::string_view mark) {
    std::string_view told;
    for (std::size_t at = 0; at < text.size();) {
        // The minimum turns "not found" into the end of the text, so a last line without a line
        // break is read too.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (std::string_view line = text.substr(at, end - at); line.starts_with(prefix)) {
            line.remove_prefix(prefix.size());
            if (const std::size_t m = line.find(mark); m != std::string_view::npos) told = line.substr(m + mark.size());
        }
        at = end + 1;
    }
    return std::string(told);
}

std::optional<std::string> first_line(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view line = text.substr(0, text.find('\n'));
    // The carriage return goes only when a line break follows: "ab\r\nx" gives "ab", but a lone
    // "ab\r" keeps it.
    if (!line.empty() && line.back() == '\r' && line.size() < text.size()) line.remove_suffix(1);
    return std::string(line);
}

// A folder that cannot be opened gives an empty list, and an error on the way ends the listing
// with the entries found so far.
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

// Memory stays bounded by keep. With keep 2 and names c, a, b, the first two are stored, then b
// pushes out c; the result is a and b with one omitted.
FolderMatches matching_entries(const fs::path& dir, bool (*wanted)(std::string_view name), std::size_t keep) {
    FolderMatches found;
    std::size_t accepted = 0;
    DIR* stream = ::opendir(dir.c_str());
    if (!stream) return found;
    // The `keep` smallest names so far, the largest on top: a name past it is counted, not stored.
    std::priority_queue<std::string> kept;
    // The bound counts every entry read, including "." and the unwanted ones, so a huge folder
    // cannot hold up the caller. Entries past it do not appear in the omitted count.
    for (std::size_t listed = 0; listed < max_listed; ++listed) {
        const dirent* entry = ::readdir(stream);
        if (!entry) break;
        const std::string_view name(entry->d_name, std::strlen(entry->d_name));
        if (name == "." || name == ".." || !wanted(name)) continue;
        ++accepted;
        if (kept.size() == keep) {
            // keep is tested first because top() on an empty queue is undefined.
            if (keep == 0 || name >= kept.top()) continue;
            kept.pop();
        }
        // The queue stores its own copy, since the next readdir() may overwrite the name.
        kept.emplace(name);
    }
    ::closedir(stream);
    found.omitted = accepted - kept.size();
    found.paths.resize(kept.size());
    // The queue gives the largest name first, so the slots are filled from the back to leave the
    // paths in ascending order.
    for (std::size_t i = kept.size(); i-- > 0; kept.pop()) found.paths[i] = dir / kept.top();
    return found;
}

}  // namespace calivorn_course_execution::engine
