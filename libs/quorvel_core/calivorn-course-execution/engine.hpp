// The engine interface: one piece of code in one language run through an external tool.
#pragma once

#include "common/fs/regular_file.hpp"
#include "common/process/process.hpp"
#include "common/result/result.hpp"
#include "quorvel_core/calivorn-course-execution/held_folder.hpp"
#include "quorvel_core/calivorn-course-execution/types.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace calivorn_course_execution::engine {

using types::Duration;
using types::ExecutionError;

struct ScriptSource {
    struct Inline {
        std::string file_name;
        std::string code;
    };
    struct File {
        std::filesystem::path path;
    };
    std::variant<Inline, File> value;
};

struct ExecutionRequest {
    std::filesystem::path work_dir;
    ScriptSource source;
    Duration timeout = std::chrono::seconds(30);
    std::map<std::string, std::string> env;
    bool capture_variables = false;
    // The work folder already held for this run (by a runner that goes on using it afterwards); null:
    // the engine holds `work_dir` itself.
    std::shared_ptr<const HeldFolder> held_work_dir;

    // A file in the current folder, 30 seconds, no extra environment, no variables.
    static ExecutionRequest from_file(std::filesystem::path script);
    ExecutionRequest with_work_dir(std::filesystem::path dir) &&;
};

struct ExecutionResult {
    std::string stdout;
    std::string stderr;
    std::optional<std::int32_t> exit_code;
    std::uint64_t duration_ms = 0;
    bool success = false;
    types::Variables variables;
    std::vector<std::filesystem::path> plot_files;
    // Plot files the run left past the `types::kMaxListedPlotFiles` listed.
    std::size_t plot_files_omitted = 0;
    std::vector<types::Diagnostic> diagnostics;
    // Output went past the cap of its stream and was dropped from there on.
    bool output_cut = false;
    // The variables file went past what is read of it: variables after that point were not read.
    bool variables_cut = false;
    // A variables file was there to read (a regular file at its name in the work folder, whatever it held).
    bool variables_recorded = false;
    // Why the C scaffold could not write the variables file, as it told on standard error; else empty.
    std::string variables_unwritten;
    // Why a file at the variables file's name could not be read (the system's text); else empty.
    std::string variables_unread;
};

template <class T>
using ExecResult = qv::Result<T, ExecutionError>;

// Shared by reference count and usable from any thread. Calls block the calling worker until the
// child has finished or its time limit has ended it.
class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string name() const = 0;
    virtual std::vector<std::string> languages() const = 0;
    // Some language equals `language` after both are lower-cased.
    bool supports(std::string_view language) const;
    virtual ExecResult<ExecutionResult> execute(ExecutionRequest request) const = 0;
    // No diagnostics unless an engine has a checker of its own.
    virtual ExecResult<std::vector<types::Diagnostic>> check(ExecutionRequest request) const;
};

// --- helpers shared by the engines ---

// The number of fchmodat2, which gives rights to a folder through a descriptor opened as a path alone (the
// same in the table of every architecture Linux has one for; this C library's headers may not name it).
inline constexpr long kSysFchmodat2 = 452;

// `p` made absolute against the current folder when it is relative (a child started elsewhere is handed
// it), never normalised by its text: a ".." after a link stays the kernel's to resolve.
std::filesystem::path absolute_path(const std::filesystem::path& p);

// The request's held work folder, or its `work_dir` held now (a failure as `HeldFolder::open` with `prefix`).
ExecResult<std::shared_ptr<const HeldFolder>> hold_work_dir(const ExecutionRequest& request, std::string_view prefix);

// The script to run: a File as given, an Inline written into the held work folder first and named under
// `work_dir`. A write failure is `Io` with `write_prefix` and the system error text.
ExecResult<std::filesystem::path> script_path(const ExecutionRequest& request, const HeldFolder& work,
                                              std::string_view write_prefix);

// One child run with its decoded output and the milliseconds it took. Output past the command's cap is
// dropped (`output_cut`); a character the cut split is left out.
struct ChildRun {
    std::string stdout;
    std::string stderr;
    std::int32_t exit_code = -1;
    std::uint64_t duration_ms = 0;
    bool output_cut = false;
};
qv::Result<ChildRun, qv::process::ProcessError> run_child(const qv::process::Command& command,
                                                          std::optional<Duration> limit);

// A whole file's bytes (never stalling on a FIFO; links followed: a course's own file), or the system error.
qv::Result<std::string, std::error_code> read_file(const std::filesystem::path& file);

// An engine's error for a failed child run: `Io` with the spawn or wait prefix and the system error
// text, or `Timeout` with the limit.
ExecutionError engine_error(const qv::process::ProcessError& e, std::string_view spawn_prefix,
                            std::string_view wait_prefix, Duration limit);

// What is read of a variables file written by learner code: bytes of one value kept, of all values kept,
// and of the file looked at, and levels of arrays and objects in one kept value. A value past its bound
// is kept as the too-large mark (types.hpp). The depth stays well inside the 127 levels that every
// reader of JSON takes, so a result or page state that carries a value is still read whole.
struct DumpLimits {
    std::size_t per_variable = std::size_t{2} << 20;
    std::size_t kept = std::size_t{8} << 20;
    std::size_t scanned = std::size_t{256} << 20;
    std::size_t depth = 100;
};

struct VariableDump {
    types::Variables variables;
    // The file went past `scanned`: the variable being read there is marked, later ones are not known.
    bool cut = false;
    // A regular file was there to read (whatever it held).
    bool found = false;
    // Something was at the file's name but could not be opened (the code closed it to its owner, say):
    // the system's text. Empty when nothing was there, or a link or another kind of file.
    std::string unreadable;
};

// `__calivorn_vars__.json` as a variable map, read in chunks within the limits: a value too large or
// too deep is skipped over, not held. A missing file, a top level that is not an object, and a kept value, key or
// object structure that is not valid JSON give none; a value that is skipped is not checked.
VariableDump read_variables_json(const std::filesystem::path& file, const DumpLimits& limits = {});
// The same reading of a dump already in memory, handed to the reader `piece` bytes at a time as a
// file's chunks are.
VariableDump parse_variables_json(std::string_view text, const DumpLimits& limits = {}, std::size_t piece = 65536);

// Reads a regular file (never stalling on a FIFO, and by default never through a link: a file a run left)
// in chunks, stopping after `limit` bytes.
class ChunkReader {
public:
    ChunkReader(const std::filesystem::path& file, std::size_t limit, qv::fs::Links links = qv::fs::Links::refuse);
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;
    ~ChunkReader();
    // The next bytes; empty at the end, at the limit, or on an error.
    std::string_view next();
    // The file could not be opened or read, or is not a regular file or is a link (`invalid_argument`).
    bool failed() const { return static_cast<bool>(error_); }
    std::error_code error() const { return error_; }
    // Bytes past the limit remain.
    bool cut() const { return cut_; }

private:
    int fd_ = -1;
    std::size_t left_ = 0;
    std::error_code error_;
    bool cut_ = false;
    std::string buffer_;
};

// Why the regular file `file` could not be opened (`error`), when it is there to be found: the system's
// text; empty when nothing, a link or another kind of file is at its name, or its folder keeps it from
// being found.
std::string unreadable_text(const std::filesystem::path& file, std::error_code error);

// A variables file handed to a reader with `bool feed(std::string_view)` (false: not a dump) and
// `VariableDump finish(bool cut)`: the file's chunks up to the limit, or text already in memory
// `piece` bytes at a time as the chunks would come.
template <class Reader>
VariableDump read_dump_file(Reader& reader, const std::filesystem::path& file, const DumpLimits& limits) {
    ChunkReader chunks(file, limits.scanned);
    VariableDump none;
    none.found = !chunks.failed();
    if (chunks.failed()) none.unreadable = unreadable_text(file, chunks.error());
    for (std::string_view chunk = chunks.next(); !chunk.empty(); chunk = chunks.next())
        if (!reader.feed(chunk)) return none;
    if (chunks.failed()) return none;
    VariableDump dump = reader.finish(chunks.cut());
    dump.found = none.found;
    dump.unreadable = std::move(none.unreadable);
    return dump;
}
template <class Reader>
VariableDump read_dump_text(Reader& reader, std::string_view text, const DumpLimits& limits, std::size_t piece) {
    const bool cut = text.size() > limits.scanned;
    text = text.substr(0, limits.scanned);
    piece = piece == 0 ? 1 : piece;
    for (std::size_t at = 0; at < text.size(); at += piece)
        if (!reader.feed(text.substr(at, piece))) return {};
    return reader.finish(cut);
}

// The first line of a text (line breaks "\n" or "\r\n"), or none for an empty text.
std::optional<std::string> first_line(std::string_view text);

// What the last line of `text` that begins with `prefix` holds after the first `mark` that follows the
// prefix (right after the prefix when `mark` is empty); empty when no such line holds one.
std::string last_told(std::string_view text, std::string_view prefix, std::string_view mark = {});

// Folder entries in name order (entries that cannot be read are skipped; an unlistable folder gives none).
std::vector<std::filesystem::directory_entry> list_dir(const std::filesystem::path& dir);

// The entries of a folder whose names `wanted` accepts, found by their names alone (nothing is opened or
// followed): the first `keep` in name order, and how many more were accepted. What is held stays within
// `keep` names however many the folder has; its listing is read up to `max_listed` entries.
struct FolderMatches {
    std::vector<std::filesystem::path> paths;
    std::size_t omitted = 0;
};
inline constexpr std::size_t max_listed = std::size_t{1} << 24;
FolderMatches matching_entries(const std::filesystem::path& dir, bool (*wanted)(std::string_view name),
                               std::size_t keep);

}  // namespace calivorn_course_execution::engine
