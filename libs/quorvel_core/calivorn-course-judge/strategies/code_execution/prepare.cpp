/*
 * Turns a question's code into a script file in a fresh work folder, ready to run. Each prepare
 * function follows one of two paths. With an answer it resolves and reads the starter, merges the
 * answer in by the language's rule, finishes the text, writes it and records where the answer's
 * lines ended up. Without an answer it resolves the reference file, finishes its text and has the
 * guard scan it. Ownership of the WorkDir moves along the way and ends in the returned
 * PreparedScript, so anything needed from the folder must be taken before the move.
 */
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"

#include "common/fs/confine.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"

#include <fmt/format.h>

#include <cerrno>

namespace calivorn_course_judge::strategies::code_execution {

namespace fs = std::filesystem;
namespace exec = calivorn_course_execution;
using exec::code_guard::GuardLanguage;

namespace {

// Lines separated by "\n" or "\r\n"; a final line break ends the last line rather than starting one.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The returned views point into `text`, so its buffer must outlive them. "a\r\n\nb\n" gives
    // "a", "" and "b": inner empty lines are kept, and empty input gives no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without a line break, `nl` is npos and `substr` has already taken the whole rest.
        // Stopping here also keeps `nl + 1` from wrapping round to 0, which would loop forever.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The separator goes only between parts, so the result has no trailing one, and an empty list
// gives an empty string.
std::string join(const std::vector<std::string_view>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Decides in the merge functions whether an answer counts as given: one of white space alone is
// treated like an empty one.
bool blank(std::string_view text) { return qv::text::trim(text).empty(); }

// The starter read as UTF-8 text; a missing, unusable or unreadable one fails the learner run.
JudgeResultOf<std::string> read_starter(const CourseFile& file) {
    const auto fail = [&](std::string why) {
        return qv::fail(JudgeError(JudgeError::ValidationFailed{
            fmt::format("failed to read starter code at {}: {}", file.path.string(), why)}));
    };
    // A path that leaves the course folder gets the same "no such file" text as a missing one,
    // because `usable` doesn't tell the two apart.
    if (!file.usable) return fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
    auto text = exec::engine::read_file(file.path);
    if (!text) return fail(text.error().message());
    if (!qv::text::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
    return std::move(text).value();
}

// The reference file, which must exist inside the course folder.
JudgeResultOf<CourseFile> resolve_reference(const CodeExecutionValidator& v, std::string_view relative) {
    // Checking `usable` here lets read_reference open the path without testing it again.
    CourseFile file = resolve_course_file(v.course_dir, relative);
    if (!file.usable) return qv::fail(JudgeError(JudgeError::AssetNotFound{file.path.string()}));
    return file;
}

// Unlike read_starter, this reports an Io error rather than ValidationFailed, which keeps a broken
// reference apart from a failed learner run. Text that isn't UTF-8 is reported as EILSEQ.
JudgeResultOf<std::string> read_reference(const CourseFile& file) {
    auto text = exec::engine::read_file(file.path);
    if (!text) return qv::fail(JudgeError(JudgeError::Io{text.error(), text.error().message()}));
    if (!qv::text::is_valid_utf8(*text))
        return qv::fail(io_error(EILSEQ, "stream did not contain valid UTF-8"));
    return std::move(text).value();
}

// The data placeholder expanded and the setup script (inside the course folder) put in front.
std::string finish_script(const CodeExecutionValidator& v, const std::optional<std::string>& data_setup,
                          std::string_view script) {
    // Stays empty when no setup is configured or when `confine` doesn't accept its path. In the
    // second case the script is still built and no error is raised.
    std::optional<fs::path> setup;
    if (data_setup) {
        if (auto found = qv::fs::confine(v.course_dir, *data_setup)) setup = found->resolved;
    }
    return exec::code_runner::prepend_setup_script(script, setup, v.data_root);
}

// On a block the whole report moves into the error, so the caller can still see what the guard
// found.
qv::Status<JudgeError> screen(const CodeExecutionValidator& v, std::string_view text, GuardLanguage language) {
    auto report = v.guard.scan(text, language);
    if (report.is_blocked()) return qv::fail(JudgeError(JudgeError::SecurityBlocked{std::move(report)}));
    return {};
}

JudgeResultOf<PreparedScript> write_prepared(WorkDir work_dir, const std::string& name, std::string text) {
    QV_CHECK(write_script(work_dir, name, text));
    // The path is built while `work_dir` still owns the folder; the next statement moves it away.
    // In the same way `text` is written to disk before it is moved into the result.
    fs::path script = work_dir.path() / name;
    PreparedScript prepared{std::move(work_dir), std::move(script), std::move(text), {}};
    // Gives reference runs a script path in `lines` too. Learner runs overwrite `lines` with the
    // answer's position afterwards.
    prepared.lines.script = prepared.script;
    return prepared;
}

// The reference read as it stands, finished, screened before anything is written, then written.
JudgeResultOf<PreparedScript> write_reference(const CodeExecutionValidator& v, WorkDir work_dir,
                                              const CourseFile& reference, const std::string& name,
                                              const std::optional<std::string>& data_setup, GuardLanguage language) {
    const std::string text = QV_TRY(read_reference(reference));
    // Finishing comes before the scan, so the guard sees the text that will be written, including
    // whatever the setup step put in front, and not just the reference file's own content.
    std::string script = finish_script(v, data_setup, text);
    QV_CHECK(screen(v, script, language));
    return write_prepared(std::move(work_dir), name, std::move(script));
}

// One variable check among the outputs is enough to make prepare_c_script add the scaffold.
bool has_variable_check(const std::vector<course_model::ExpectedOutput>& outputs) {
    for (const auto& o : outputs)
        if (std::holds_alternative<course_model::ExpectedOutput::Variable>(o.kind)) return true;
    return false;
}

}  // namespace

CourseFile resolve_course_file(const fs::path& course_dir, std::string_view relative) {
    const fs::path found = exec::code_runner::find_file_in_dir(course_dir, relative);
    // Passing an error code makes `exists` return false on failure instead of throwing, and the
    // joined path is used then.
    std::error_code ec;
    CourseFile file;
    file.path = !found.empty() && fs::exists(found, ec) ? found : course_dir / std::string(relative);
    // From here on `path` is set whatever happens, so callers can name it in errors even when
    // `usable` stays false. This test looks at the configured text alone; links are dealt with by
    // the real paths below.
    if (!qv::fs::is_relative_inside(relative)) return file;
    const auto root = qv::fs::real_path(course_dir);
    const auto real = qv::fs::real_path(file.path);
    // Both real paths must resolve, and comparing them catches a link inside the course folder
    // that points out of it. `path` itself stays unresolved.
    file.usable = root && real && qv::fs::is_below(*root, *real);
    return file;
}

std::string starter_file_name(std::string_view path) {
    // A "/" takes precedence wherever it stands: "src/main.c" and "src\main.c" both give "main.c",
    // but "a/b\c.py" gives "b\c.py". A path ending in "/" gives an empty name.
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) return std::string(path.substr(slash + 1));
    if (const auto back = path.rfind('\\'); back != std::string_view::npos) return std::string(path.substr(back + 1));
    return std::string(path);
}

std::string merge_c_starter(std::string_view starter, std::string_view answer) {
    std::vector<std::string_view> kept;
    bool in_block = false;
    for (std::string_view line : split_lines(starter)) {
        const std::string_view t = qv::text::trim_start(line);
        if (in_block) {
            kept.push_back(line);
            if (t.find("*/") != std::string_view::npos) in_block = false;
            continue;
        }
        if (t.empty() || t.starts_with("//") || t.starts_with("#")) {
            kept.push_back(line);
        } else if (t.starts_with("/*")) {
            kept.push_back(line);
            in_block = t.find("*/") == std::string_view::npos;
        }
    }
    if (!blank(answer)) kept.push_back(answer);
    return join(kept, "\n");
}

// The two are never combined: a given answer replaces the starter completely and keeps its own
// white space. Starter "x = 1\n\n" with answer "  " gives "x = 1".
std::string compose_python_script(std::string_view starter, std::string_view answer) {
    return std::string(blank(answer) ? qv::text::trim_end(starter) : answer);
}

// Comments are gathered ahead of code, so their order relative to each other can change, and blank
// lines vanish. Starter "x =", "% find x" with answer "x = 5" gives "% find x" and then "x = 5".
std::string merge_matlab_starter(std::string_view starter, std::string_view answer) {
    std::vector<std::string_view> comments, code;
    for (std::string_view line : split_lines(qv::text::trim_end(starter))) {
        const std::string_view t = qv::text::trim(line);
        if (t.empty()) continue;
        (t.starts_with("%") ? comments : code).push_back(line);
    }
    const auto open_assignment = [](std::string_view l) { return qv::text::trim(l).ends_with("="); };
    // The last code line decides for the rest. With "a =", "b =" both go, since the answer is to
    // supply them; with "a =", "b = 2" both stay, because the last line is complete.
    if (!code.empty() && open_assignment(code.back())) std::erase_if(code, open_assignment);
    std::vector<std::string_view> parts;
    // `parts` holds views, so the joined texts need named strings that live until the final join.
    const std::string comment_text = join(comments, "\n"), code_text = join(code, "\n");
    if (!comments.empty()) parts.push_back(comment_text);
    if (!code.empty()) parts.push_back(code_text);
    if (!blank(answer)) parts.push_back(answer);
    return join(parts, "\n");
}

// Takes the text between the first "(" and the last ")". "int f(void)" yields "void" and "int f()"
// yields nothing, so both pass, while "int f(int a)" fails. A signature without "(" passes;
// without a ")" the rest of the text counts as parameters.
qv::Status<JudgeError> check_scaffold_signature(std::string_view signature) {
    const std::size_t open = signature.find('(');
    if (open == std::string_view::npos) return {};
    const std::size_t close = signature.rfind(')');
    const std::string_view params = qv::text::trim(
        signature.substr(open + 1, close != std::string_view::npos && close > open ? close - open - 1 : std::string_view::npos));
    if (params.empty() || params == "void") return {};
    return qv::fail(JudgeError(JudgeError::ValidationFailed{fmt::format(
        "C entry signature '{}' takes parameters; the result scaffold can only call a function without parameters",
        qv::text::trim(signature))}));
}

JudgeResultOf<PreparedScript> prepare_c_script(const CodeExecutionValidator& v, const Question& question,
                                               const course_model::CValidationConfig& config,
                                               std::optional<std::string_view> answer) {
    // Presence selects the learner run, not content: an empty answer still goes this way and is
    // handled by the merge.
    if (answer) {
        const CourseFile starter = resolve_course_file(v.course_dir, config.starter_code_path);
        const bool scaffold = has_variable_check(config.expected_outputs);
        // Checked before the work folder is made, so a rejected signature leaves no folder behind.
        if (scaffold) QV_CHECK(check_scaffold_signature(config.entry_signature));
        WorkDir work_dir = QV_TRY(create_work_dir("vrk-student-c", question.id));
        const std::string text = QV_TRY(read_starter(starter));
        const std::string merged = merge_c_starter(text, *answer);
        // The root's path is absolute as the kernel resolves it.
        const exec::jit::c::ScaffoldFolder folder{work_dir.path(), work_dir.dev(), work_dir.ino()};
        const std::string with_scaffold =
            scaffold ? merged + exec::jit::c::wrap_c_scaffold(config.entry_signature, folder) : merged;
        auto prepared = QV_TRY(write_prepared(std::move(work_dir), starter_file_name(config.starter_code_path),
                                              finish_script(v, config.data_setup, with_scaffold)));
        // `merged` and `with_scaffold` are kept apart so that the answer is looked for in the text
        // without the scaffold, while the finished script is matched against the text that has it.
        prepared.lines = answer_lines_in(prepared.script, merged, *answer, prepared.text, with_scaffold);
        qv::log::info(kLogTargetC, "validate_c {} script:\n{}", question.id, prepared.text);
        return prepared;
    }
    if (config.reference_code_path.empty())
        return qv::fail(JudgeError(JudgeError::ValidationFailed{"C reference validation requires reference_code_path"}));
    const CourseFile reference = QV_TRY(resolve_reference(v, config.reference_code_path));
    WorkDir work_dir = QV_TRY(create_work_dir("vrk-c-ref", question.id));
    std::string name = reference.path.filename().string();
    // A C reference whose file name can't be used as text still runs, under a fixed name; the
    // MATLAB preparation fails in that case.
    if (name.empty() || !qv::text::is_valid_utf8(name)) name = "reference.c";
    return write_reference(v, std::move(work_dir), reference, name, config.data_setup, GuardLanguage::C);
}

JudgeResultOf<PreparedScript> prepare_python_script(const CodeExecutionValidator& v, const Question& question,
                                                    const course_model::PythonValidationConfig& config,
                                                    std::optional<std::string_view> answer) {
    if (answer) {
        const CourseFile starter = resolve_course_file(v.course_dir, config.starter_code_path);
        WorkDir work_dir = QV_TRY(create_work_dir("vrk-student-py", question.id));
        const std::string text = QV_TRY(read_starter(starter));
        // Kept in a variable of its own because the line lookup below needs the text as it was
        // before the setup step.
        const std::string composed = compose_python_script(text, *answer);
        auto prepared = QV_TRY(write_prepared(std::move(work_dir), starter_file_name(config.starter_code_path),
                                              finish_script(v, config.data_setup, composed)));
        // Python has no scaffold, so the composed text serves as both the text holding the answer
        // and the text that was finished.
        prepared.lines = answer_lines_in(prepared.script, composed, *answer, prepared.text, composed);
        qv::log::info(kLogTargetPython, "validate_python {} script:\n{}", question.id, prepared.text);
        return prepared;
    }
    const CourseFile reference = QV_TRY(resolve_reference(v, config.reference_code_path));
    WorkDir work_dir = QV_TRY(create_work_dir("vrk-python", question.id));
    const std::string name = reference.path.filename().string();
    if (name.empty()) return qv::fail(JudgeError(JudgeError::CodeExecution{"invalid script path"}));
    return write_reference(v, std::move(work_dir), reference, name, config.data_setup, GuardLanguage::Python);
}

JudgeResultOf<PreparedScript> prepare_matlab_script(const CodeExecutionValidator& v, const Question& question,
                                                    const course_model::MatlabValidationConfig& config,
                                                    std::optional<std::string_view> answer) {
    CourseFile file;
    std::string name;
    if (answer) {
        file = resolve_course_file(v.course_dir, config.starter_code_path);
        name = starter_file_name(config.starter_code_path);
    } else {
        // The reference is resolved and its name checked before the work folder is made, so a bad
        // configuration fails without creating one.
        file = QV_TRY(resolve_reference(v, config.reference_code_path));
        name = file.path.filename().string();
        if (name.empty() || !qv::text::is_valid_utf8(name))
            return qv::fail(JudgeError(JudgeError::CodeExecution{"invalid script path"}));
    }
    WorkDir work_dir = QV_TRY(create_work_dir(answer ? "vrk-student" : "vrk-matlab", question.id));
    std::string script;
    if (answer) {
        const std::string text = QV_TRY(read_starter(file));
        script = merge_matlab_starter(text, *answer);
    } else {
        script = QV_TRY(read_reference(file));
    }
    auto prepared = QV_TRY(write_prepared(std::move(work_dir), name, finish_script(v, config.data_setup, script)));
    // Reference runs skip this and keep the `lines` that write_prepared set, with only the script
    // path filled in.
    if (answer) prepared.lines = answer_lines_in(prepared.script, script, *answer, prepared.text, script);
    qv::log::info(kLogTargetMatlab, "validate_matlab {} script:\n{}", question.id, prepared.text);
    // Only reference text is scanned here, in its finished form; a block returns the error in
    // place of `prepared`, so the caller gets no script to run.
    if (!answer) QV_CHECK(screen(v, prepared.text, GuardLanguage::Matlab));
    return prepared;
}

}  // namespace calivorn_course_judge::strategies::code_execution
