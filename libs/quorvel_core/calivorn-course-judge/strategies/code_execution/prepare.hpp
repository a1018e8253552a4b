// Script preparation of code answers and reference solutions: the course file found, merged with the
// answer by the language's rule, the data placeholder and setup script applied, written into a fresh
// private work folder.
#pragma once

#include "quorvel_core/calivorn-course-execution/held_folder.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/script_lines.hpp"
#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/course_model/code_validation.hpp"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_judge::strategies::code_execution {

inline constexpr std::string_view kLogTargetC = "calivorn_course_judge::strategies::code_execution::c";
inline constexpr std::string_view kLogTargetPython = "calivorn_course_judge::strategies::code_execution::python";
inline constexpr std::string_view kLogTargetMatlab = "calivorn_course_judge::strategies::code_execution::matlab";

template <class T>
using JudgeResultOf = qv::Result<T, JudgeError>;

struct WorkRoot;

// A work folder this process made, held open until it is removed or dropped: its descriptor carries a
// lock, which tells every copy of the program that the folder is in use. Dropped without removal, the
// folder stays where it is, no longer in use: the next start's sweep takes it for a left-over.
class WorkDir {
public:
    explicit operator bool() const { return folder_ && folder_->fd() >= 0; }
    // Its path as it was made: what a child is given to work in.
    const std::filesystem::path& path() const;
    // The path through which this process reaches the folder it made, wherever that folder is now
    // and whatever a run put at its old path: its descriptor's. Valid while the folder is held.
    std::filesystem::path held() const;
    // The files of a run (paths under `path()`) as this process reads them.
    std::vector<std::filesystem::path> held(const std::vector<std::filesystem::path>& files) const;
    // The device and inode numbers of the folder it made.
    dev_t dev() const { return dev_; }
    ino_t ino() const { return ino_; }

private:
    friend JudgeResultOf<WorkDir> create_work_dir(std::string_view prefix, std::string_view question_id);
    friend void remove_work_dir(WorkDir& dir);

    std::optional<calivorn_course_execution::engine::HeldFolder> folder_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::shared_ptr<const WorkRoot> root_;
};

struct PreparedScript {
    WorkDir work_dir;
    std::filesystem::path script;
    std::string text;
    // Where the learner's answer lies in the script (none for reference runs).
    ScriptLines lines;
};

// An I/O failure with the system's text for `err`, after `context` when there is one.
JudgeError io_error(int err, std::string_view context = {});

// The folder that holds every judge work folder, the root: a folder of this user's with mode 0700 in the
// system temporary folder (its path absolute, as the kernel resolves the folder TMPDIR names),
// "calivorn-judge-<uid>" when that name can be had. The judge takes up only a root it made, marked inside by
// a file nobody else could have written (this user's, of one link and mode 0400, naming the folder), and
// gives it mode 0700 back (that folder only, whatever is swapped in at its name) and its mark back when a
// run removed it. Anything else at that name (a link, a file, a FIFO, a folder without the mark, another
// user's entry) is left as it is, and the root is a private folder of this user's beside it under a name of
// its own, "calivorn-judge-<uid>-" and 8 random letters or digits, made as mkdtemp makes its folders and kept
// while it stays fit. An error that names the temporary folder when no fit folder can be had under any of
// these names, and when anybody but this user and root may change the temporary folder or a folder above it
// (its owner another user, or its group or others may write in it and it has no sticky bit): nothing is
// made there then. While a root is in use this process holds it locked (shared). The first use in a process
// starts the sweep of what no running copy of the program uses any more: in this root, in this user's other
// marked roots there, and those roots of names of their own that no running copy holds.
JudgeResultOf<std::filesystem::path> judge_work_root();

// The question id fit for one file-name component: path separators and NUL become "_". An id longer
// than 128 bytes is cut (at a character boundary) and ends with "-" and 16 hexadecimal digits of a
// hash of the whole id, so that names stay distinct and short enough for any file system.
std::string file_name_safe(std::string_view id);

// A new work folder "<prefix>-<id>-<pid>-<nanoseconds>" in the judge root, created exclusively (0700) and
// held.
JudgeResultOf<WorkDir> create_work_dir(std::string_view prefix, std::string_view question_id);

// A course file (starter, reference, data setup) by its configured relative path: the first entry of
// that name found in the course folder, else the folder joined with the path. None when the path is
// absolute, leaves the folder, or leads outside it through a link; the path shown in errors then is
// the folder joined with the text.
struct CourseFile {
    std::filesystem::path path;
    bool usable = false;
};
CourseFile resolve_course_file(const std::filesystem::path& course_dir, std::string_view relative);

// The learner script's file name: the starter path's text after its last "/", else after its last "\".
std::string starter_file_name(std::string_view starter_code_path);

// The C starter's comments, preprocessor and blank lines, then the answer when it is not blank.
std::string merge_c_starter(std::string_view starter, std::string_view answer);
// The answer when it is not blank, else the starter without trailing white space.
std::string compose_python_script(std::string_view starter, std::string_view answer);
// The starter's comment lines, its code lines (open assignments dropped when the last one is one), then
// the answer when it is not blank.
std::string merge_matlab_starter(std::string_view starter, std::string_view answer);

// A failure when the scaffold cannot call the signature: it takes parameters.
qv::Status<JudgeError> check_scaffold_signature(std::string_view entry_signature);

// The six preparations; with an answer a learner run, without one a reference run. Reference scripts
// are screened by `guard` (blocking violations fail with SecurityBlocked before they run).
JudgeResultOf<PreparedScript> prepare_c_script(const CodeExecutionValidator& validator, const Question& question,
                                               const course_model::CValidationConfig& config,
                                               std::optional<std::string_view> answer);
JudgeResultOf<PreparedScript> prepare_python_script(const CodeExecutionValidator& validator,
                                                    const Question& question,
                                                    const course_model::PythonValidationConfig& config,
                                                    std::optional<std::string_view> answer);
JudgeResultOf<PreparedScript> prepare_matlab_script(const CodeExecutionValidator& validator,
                                                    const Question& question,
                                                    const course_model::MatlabValidationConfig& config,
                                                    std::optional<std::string_view> answer);

// Writes the script file `name` into the work folder it holds: a new regular file, never through a link.
qv::Status<JudgeError> write_script(const WorkDir& dir, std::string_view name, std::string_view text);

// Removes the folder this process made and everything in it, never anything else: it leaves its
// place at once (moved aside within the root) and is removed in the background; errors are ignored.
// A folder a run moved out of the root is left where it is. `dir` is empty afterwards.
void remove_work_dir(WorkDir& dir);

// Keeps copies of `files` (by their names, from the folder `from` holds) in "vrk-inspect-<id>" inside
// the root, replacing what was there; errors are ignored.
void keep_inspection_copies(std::string_view question_id, const WorkDir& from,
                            const std::vector<std::filesystem::path>& files);

}  // namespace calivorn_course_judge::strategies::code_execution
