// The program in the real window on the sample course's code stage, answers sent and their verdicts read
// as the learner sees them, for the flows of ordinary learners' programs and of the temporary folder.
#pragma once

#include "honest_programs.hpp"
#include "window_flow.hpp"

#include <functional>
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

}  // namespace calivorn_self_teaching_lib::e2e
