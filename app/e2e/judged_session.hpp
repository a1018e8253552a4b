// The program in the real window on the sample course's code stage, answers sent and their verdicts read
// as the learner sees them, for the flows of ordinary learners' programs and of the temporary folder.
#pragma once

#include "honest_programs.hpp"
#include "window_flow.hpp"

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace calivorn_self_teaching_lib::e2e {

// A verdict as the window gave it: an attempt's, or the message shown when none was stored.
struct Verdict {
    honest::Outcome outcome = honest::Outcome::wrong;
    json result;
    // The submission error shown (its title, then its detail).
    std::string message;
    double seconds = 0;
    // The feedback's bubbles as the learner reads them, each its heading and its text.
    std::vector<std::string> bubbles;
};

struct Session : CodeStage {
    // `editor`: what the Python question's editor shows once loaded.
    Session(World& world, const std::function<bool(Driver&)>& ready, const fs::path& zip, const std::string& editor)
        : CodeStage(world, ready, zip, "quorvel-sample", editor) {}
    // Turns to the stage's question `index` (0 Python, 1 C), its editor holding `editor`.
    void question(int index, const std::string& editor);
    Verdict judge(const std::string& code);
    // The feedback tab shown, and its bubbles' texts.
    std::vector<std::string> bubbles();
    // What the run printed, as its output tab shows it.
    std::string run_output();
};

// Right answers, marked `mark` in a comment, that print where they ran: the working folder for C, and the
// work folder the runner gives and the working folder for Python.
std::string right_python_printing_where(const std::string& mark);
std::string right_c_printing_where(const std::string& mark);

// Each line of `text` that names a path (begins with "/") names one under `root`; there is one at least.
::testing::AssertionResult paths_under(const std::string& text, const fs::path& root);

// From the stage's Python question: a right C answer, marked `mark`, is right and ran under `root`; the C
// question is left open. Screenshot "<shot>-c".
honest::Outcome right_c_under(Session& s, const fs::path& root, const std::string& mark, const std::string& shot);

// From the stage's Python question: a right Python and a right C answer, marked `mark`, are right and ran
// under `root`; the C question is left open. Screenshots "<shot>-python" and "<shot>-c".
std::pair<honest::Outcome, honest::Outcome> both_right_under(Session& s, const fs::path& root, const std::string& mark,
                                                             const std::string& shot);

// The names of the work folders in `root`.
std::string work_folders(const fs::path& root);

// The other user: one no folder of the world's belongs to.
inline constexpr uid_t kOther = 1234;

// Runs `command` with the shell as `user`, started in `cwd` (entered before it becomes that user); whether it
// ended with 0. What it prints on its error stream is a failure.
bool run_as(const World& world, uid_t user, const std::string& command, const fs::path& cwd);
// Runs `command` with the shell, started in `cwd`, as the other user where this process may act as one (as
// root), else as itself, saying so; whether it ended with 0.
bool as_other_user(const World& world, const std::string& command, const fs::path& cwd);

// The mark's text for the folder `folder`: its identity.
std::string mark_text(const fs::path& folder);
// `root` carries the judge's mark: a regular file of `user`'s, of one link and mode 0400, naming the root.
::testing::AssertionResult carries_mark(const fs::path& root, uid_t user);
// Whether `name` is a name of its own of a work root of `user`'s: "calivorn-judge-<uid>-" and 8 letters or
// digits.
bool own_root_name(const std::string& name, uid_t user);

// Each entry in `dir` (`dir` itself left out) with everything under it, as honest::snapshot notes them, a
// link with where it leads and not followed; with `names`, only the entries of those names.
honest::Snapshot entries_in(const fs::path& dir, const std::set<std::string>* names = nullptr);
// The entries `was` (from entries_in) are in `dir` as they were, and each entry new in it is a root of `user`'s
// of a name of its own: nothing was renamed, moved, changed or set aside.
::testing::AssertionResult kept(const fs::path& dir, const honest::Snapshot& was, uid_t user);
// The judge's entries in `tmp` (its work roots, and anything named as its work folders), each with its type,
// rights and content.
honest::Snapshot judges_entries(const fs::path& tmp);

// The submission error told for an answer that was not judged because `folder` may be changed by others,
// the program run as `user`: it names the temporary folder `tmp`, then `folder` and what lets others change
// it (`why`), and the fix: for a folder of the user's, taking others' rights away (for root's, the sticky
// bit, which keeps others' use of it) or another TMPDIR with a restart; for another user's, the latter
// alone.
::testing::AssertionResult told_open_to_others(const Verdict& v, const fs::path& tmp, const fs::path& folder,
                                               const std::string& why, uid_t user);
// From the stage's Python question: right Python and C answers, marked `mark`, are not judged and are told
// so (told_open_to_others); the C question is left open. Screenshots "<shot>-python" and "<shot>-c".
std::pair<Verdict, Verdict> told_both(Session& s, const fs::path& tmp, const fs::path& folder, const std::string& why,
                                      uid_t user, const std::string& mark, const std::string& shot);

// The command a refusal gives as its fix: what follows "例如运行 " up to the closing bracket; empty when
// none.
std::string fix_command(const std::string& message);

// Right Python and C answers, marked "right: <step>", are right and ran in a root of the judge's of a name of
// its own, made beside whatever holds the fixed name in `kernel` (the temporary folder as the kernel reaches
// it), marked and private. Screenshots "<shot>-python" and "<shot>-c"; the Python question is open again at
// the end. The root.
fs::path right_beside(Session& s, const fs::path& kernel, uid_t user, const std::string& step, const std::string& shot);

}  // namespace calivorn_self_teaching_lib::e2e
