/*
 * Answers go in through the window and come back as a Verdict, read either from the program's
 * state or from the error the page shows. The helpers built on it take the paths a run printed and
 * compare them with the file system: the folder's name, its rights and the mark inside it. Another
 * group notes a folder's entries before a step and compares them afterwards. Session::judge sends
 * to whichever question is open, so the Python and C helpers depend on the order in which
 * Session::question is called. Failed expectations inside the helpers are recorded without
 * stopping them, so callers still get a value.
 */
#include "judged_session.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace calivorn_self_teaching_lib::e2e {

using Clock = std::chrono::steady_clock;
using honest::Outcome;
using honest::snapshot;

// The index in the state is waited for before the editor is checked, so that the check falls on
// the question asked for and not on the one being left.
void Session::question(int index, const std::string& editor) {
    EXPECT_EQ(app.post("/api/control/ui/set-question-index", {{"index", index}}).status, 200);
    EXPECT_TRUE(
        app.wait_state([&](const json& s) { return at(s, "/components/StagePlayer/currentQuestionIndex") == index; }));
    EXPECT_TRUE(editor_holds(d, editor));
}

// Polls for whichever comes first: a stored attempt with another id than before, or a submission
// error not yet marked as seen.
Verdict Session::judge(const std::string& code) {
    // Must be read before the answer is sent, since a new attempt is known only by its id
    // differing from this one. It is null when nothing was judged yet, and then the first id that
    // is not null counts.
    const json before = at(app.state(), "/course/lastAttemptResult/attempt/id");
    // A submission's error stays shown, on every question, until the next answer is sent, and an error
    // alike in its place may be this answer's or still that one. The learner's 修改后重试 takes one it
    // has away first; one without it (a time limit's, which comes no sooner than the limit) is marked, and
    // an unmarked one is this answer's.
    const auto error_shown = [&] {
        return d.script("return document.querySelector('[data-testid=submit-error]') !== null;") == true;
    };
    if (const std::string retry = d.find_text_now("[data-testid=submit-error] button", "修改后重试"); !retry.empty()) {
        EXPECT_TRUE(d.click(retry)) << d.error();
        EXPECT_TRUE(wait_until([&] { return !error_shown(); })) << "the submission error stayed";
    }
    // The mark sits on the element and not on its text, so an error the page shows in a new
    // element counts as new even when it reads the same.
    d.script("document.querySelectorAll('[data-testid=submit-error]').forEach((e) => { e.dataset.seen = '1'; });");
    const auto t0 = Clock::now();
    EXPECT_TRUE(submit_in_player(app, code));
    Verdict v;
    EXPECT_TRUE(wait_until([&] {
        const json id = at(app.state(), "/course/lastAttemptResult/attempt/id");
        // A null id means no attempt is stored, so the poll goes on to look for an error instead.
        if (!id.is_null() && id != before) {
            v.result = at(app.state(), "/course/lastAttemptResult");
            v.outcome = at(v.result, "/attempt/isCorrect") == true ? Outcome::right : Outcome::wrong;
            return true;
        }
        const json shown = d.script(
            "const e = [...document.querySelectorAll('[data-testid=submit-error]')].find((x) => !x.dataset.seen);"
            "return e ? e.textContent : null;");
        // The script gives null while each error shown is a marked one, and the poll goes on.
        if (!shown.is_string()) return false;
        v.message = shown.get<std::string>();
        // An error with neither prefix ends as Outcome::wrong, like a judged wrong answer. The two
        // differ in `result`, which stays null here; told_open_to_others relies on that.
        v.outcome = v.message.starts_with("执行超时")             ? Outcome::time_limit
                    : v.message.starts_with("代码被安全策略拦截") ? Outcome::blocked
                                                                  : Outcome::wrong;
        return true;
    })) << "no verdict came";
    // Set even when no verdict came: it is then the time waited, beside the default outcome,
    // wrong.
    v.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return v;
}

std::vector<std::string> Session::bubbles() {
    feedback();
    const json texts = d.script(
        "return [...document.querySelectorAll('[data-testid=feedback-panel] > div')]"
        ".map((e) => e.textContent);");
    std::vector<std::string> out;
    if (texts.is_array())
        for (const json& t : texts) out.push_back(t.is_string() ? t.get<std::string>() : std::string());
    // A child without a string text is kept as an empty one, so each index still matches the
    // panel's order.
    return out;
}

std::string Session::run_output() {
    EXPECT_TRUE(d.click(d.find_text("button", "运行输出"))) << d.error();
    return d.text(d.find("[data-testid='stdout']"));
}

// The order of the two prints matters: right_beside takes the first path printed for the work
// folder and derives the root from it.
std::string right_python_printing_where(const std::string& mark) {
    return honest::right_python(mark) + "import os\nprint(os.environ['CALIVORN_WORK_DIR'])\nprint(os.getcwd())\n";
}

// The mark lands inside a block comment, so it must not contain the characters that close one. The
// loop adds 3, 6, up to 99, which makes 3 * 561 = 1683. A failed getcwd prints a line that does
// not begin with "/", so paths_under does not count it as a path.
std::string right_c_printing_where(const std::string& mark) {
    return "#include <stdio.h>\n#include <unistd.h>\n\n/* " + mark +
           " */\nint solve(void)\n{\n    char here[4096];\n"
           "    printf(\"%s\\n\", getcwd(here, sizeof here) ? here : \"(getcwd failed)\");\n"
           "    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n"
           "    return sum;\n}\n";
}

::testing::AssertionResult paths_under(const std::string& text, const fs::path& root) {
    int paths = 0;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        // A last line without a newline ends at the text's size. For "/a/x\n/a/y" the ends are 4
        // and 9, and the next start, 10, stops the loop.
        end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (!line.starts_with("/")) continue;
        ++paths;
        // The added slash keeps a sibling out: "/t/r-2/x" begins with "/t/r" but not with "/t/r/".
        // The root itself does not count as under it either.
        if (!line.starts_with(root.string() + "/"))
            return ::testing::AssertionFailure() << line << " is not under " << root;
    }
    // Without this, output naming no path would pass with nothing checked.
    if (paths == 0) return ::testing::AssertionFailure() << "no path in " << text;
    return ::testing::AssertionSuccess();
}

Outcome right_c_under(Session& s, const fs::path& root, const std::string& mark, const std::string& shot) {
    s.question(1, "int solve(void)");
    const Verdict cv = s.judge(right_c_printing_where(mark));
    EXPECT_EQ(cv.outcome, Outcome::right) << cv.message << cv.result.dump().substr(0, 2000);
    EXPECT_TRUE(paths_under(printed(cv.result), root));
    s.feedback();
    s.d.screenshot(shot + "-c");
    return cv.outcome;
}

std::pair<Outcome, Outcome> both_right_under(Session& s, const fs::path& root, const std::string& mark,
                                             const std::string& shot) {
    // Python has to be judged first, because right_c_under turns to the C question and leaves it
    // open.
    const Verdict py = s.judge(right_python_printing_where(mark));
    EXPECT_EQ(py.outcome, Outcome::right) << py.message << py.result.dump().substr(0, 2000);
    EXPECT_TRUE(paths_under(printed(py.result), root));
    s.feedback();
    s.d.screenshot(shot + "-python");
    return {py.outcome, right_c_under(s, root, mark, shot)};
}

// Each name gets a leading space, so the result is empty when there are none. A root that cannot
// be listed gives an empty text too, not an exception.
std::string work_folders(const fs::path& root) {
    std::string names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (const std::string name = it->path().filename().string(); name.starts_with("vrk-")) names += " " + name;
    return names;
}

bool run_as(const World& world, uid_t user, const std::string& command, const fs::path& cwd) {
    const fs::path dir = world.home / ("run-as-" + std::to_string(user));
    fs::create_directories(dir);
    int status = 0;
    const bool ended = honest::finish(honest::start({"/bin/sh", "-c", command}, dir, user, {}, cwd), status);
    EXPECT_EQ(read_file(dir / "err"), "");
    // A shell ended by a signal has no exit code and counts as failed.
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool as_other_user(const World& world, const std::string& command, const fs::path& cwd) {
    if (::geteuid() == 0) return run_as(world, kOther, command, cwd);
    std::printf("by this user, acting as another user needs root: %s\n", command.c_str());
    return run_as(world, ::geteuid(), command, cwd);
}

std::string mark_text(const fs::path& folder) {
    struct stat st {};
    // lstat takes a link's own identity, not its target's, so a link put in the root's place does
    // not match the mark of the folder it leads to.
    if (::lstat(folder.c_str(), &st) != 0) return {};
    return "calivorn judge work root " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "\n";
}

::testing::AssertionResult carries_mark(const fs::path& root, uid_t user) {
    const fs::path mark = root / ".calivorn-judge-root";
    struct stat st {};
    if (::lstat(mark.c_str(), &st) != 0) return ::testing::AssertionFailure() << "no mark in " << root;
    // The mask 07777 takes in the set-id and sticky bits, so 0400 must be the whole mode. A link
    // count of 1 rules out a second name for the same file.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_mode & 07777) != 0400 || st.st_uid != user)
        return ::testing::AssertionFailure() << mark << ": mode " << std::oct << st.st_mode << std::dec << ", "
                                             << st.st_nlink << " links, owner " << st.st_uid;
    if (const std::string text = read_file(mark); text != mark_text(root))
        return ::testing::AssertionFailure() << mark << " reads " << text << ", not " << mark_text(root);
    return ::testing::AssertionSuccess();
}

bool own_root_name(const std::string& name, uid_t user) {
    const std::string fixed = "calivorn-judge-" + std::to_string(user) + "-";
    // For user 1000 the fixed part has 20 characters, so a name must have 28, as
    // "calivorn-judge-1000-a1B2c3D4" has. The size is tested first, which keeps the iterator below
    // within the name.
    return name.size() == fixed.size() + 8 && name.starts_with(fixed) &&
           std::all_of(name.begin() + static_cast<long>(fixed.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

honest::Snapshot entries_in(const fs::path& dir, const std::set<std::string>* names) {
    honest::Snapshot out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path& p = entry.path();
        if (names != nullptr && !names->contains(p.filename().string())) continue;
        std::error_code ec;
        // The status is the link's own, so a link to a folder is noted as a link and never walked
        // into.
        const auto status = fs::symlink_status(p, ec);
        if (fs::is_directory(status))
            out.merge(snapshot(p));
        else if (fs::is_symlink(status))
            out[p.string()] = "link to " + fs::read_symlink(p, ec).string();
        else {
            // A regular file becomes its mode and content, such as "0644 mine". Other kinds get
            // the mode alone and are not read, since opening a pipe could block.
            char mode[16];
            std::snprintf(mode, sizeof mode, "%04o", honest::mode_of(p));
            out[p.string()] = mode + (fs::is_regular_file(status) ? " " + read_file(p) : "");
        }
    }
    return out;
}

::testing::AssertionResult kept(const fs::path& dir, const honest::Snapshot& was, uid_t user) {
    std::set<std::string> names;
    // Reduces each noted path to its top entry: "/t/a/f" in "/t" gives "a".
    for (const auto& [path, what] : was) names.insert(fs::path(path).lexically_relative(dir).begin()->string());
    std::string made;
    for (const auto& entry : fs::directory_iterator(dir))
        if (const std::string name = entry.path().filename().string();
            !names.contains(name) && !own_root_name(name, user))
            made += " " + name;
    // Only names noted before are listed again, so a new root does not show up as a change; new
    // entries are judged by the loop above. With nothing noted the set is empty, not null, and the
    // listing is empty as well.
    const std::string changed = honest::changes(was, entries_in(dir, &names));
    if (changed.empty() && made.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << changed << (made.empty() ? "" : "new in " + dir.string() + ":" + made);
}

honest::Snapshot judges_entries(const fs::path& tmp) {
    honest::Snapshot out;
    for (const auto& [path, what] : snapshot(tmp)) {
        // Judged by the top entry alone, so everything inside a matching folder is kept whatever
        // its own name.
        const std::string top = fs::path(path).lexically_relative(tmp).begin()->string();
        if (top.starts_with("calivorn-judge") || top.starts_with("vrk-")) out[path] = what;
    }
    return out;
}

::testing::AssertionResult told_open_to_others(const Verdict& v, const fs::path& tmp, const fs::path& folder,
                                               const std::string& why, uid_t user) {
    const std::string& m = v.message;
    if (!v.result.is_null()) return ::testing::AssertionFailure() << "judged: " << v.result.dump().substr(0, 2000);
    struct stat st {};
    EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    const std::string new_tmpdir =
        "把 TMPDIR 设为只有你能更改的文件夹（例如主目录中权限为 0700 的文件夹），重新启动本程序，然后重新提交。";
    const std::string which = folder == tmp ? "这个文件夹" : "上级文件夹";
    // The user's own folder may be closed, root's made sticky; another user's left for another TMPDIR.
    std::string fix = "，包括评测要运行的文件。请";
    // The owner decides the advice. For user 1000, a folder owned by 1000 gets chmod 0700, while
    // one owned by 0 gets only the TMPDIR advice.
    if (st.st_uid == user && user == 0)
        fix += "给" + which + "加上粘滞位（例如运行 chmod +t " + folder.string() +
               "），其他用户仍能使用它，但不能再改名或替换别人的文件，然后重新提交；或者";
    else if (st.st_uid == user)
        fix += "去掉其他用户对" + which + "的写权限（例如运行 chmod 0700 " + folder.string() + "），然后重新提交；或者";
    fix += new_tmpdir;
    // Each part is searched for on its own, so their order in the message is not checked.
    for (const std::string& part :
         {std::string("引擎错误"), "评测没有运行：临时文件夹 " + tmp.string() + " ", " " + folder.string() + " " + why, fix})
        if (m.find(part) == std::string::npos)
            return ::testing::AssertionFailure() << "told: " << m << "\nwithout: " << part;
    return ::testing::AssertionSuccess();
}

std::pair<Verdict, Verdict> told_both(Session& s, const fs::path& tmp, const fs::path& folder, const std::string& why,
                                      uid_t user, const std::string& mark, const std::string& shot) {
    const Verdict py = s.judge(honest::right_python(mark));
    EXPECT_TRUE(told_open_to_others(py, tmp, folder, why, user));
    s.d.screenshot(shot + "-python");
    s.question(1, "int solve(void)");
    // The Python answer's error is still on the page here; judge removes or marks it first, so
    // this verdict holds the C answer's message.
    const Verdict c = s.judge(right_c_printing_where(mark));
    EXPECT_TRUE(told_open_to_others(c, tmp, folder, why, user));
    s.d.screenshot(shot + "-c");
    return {py, c};
}

std::string fix_command(const std::string& message) {
    const std::string lead = "（例如运行 ";
    const std::size_t at = message.find(lead);
    if (at == std::string::npos) return {};
    const std::size_t from = at + lead.size();
    // With no closing bracket the count runs past the end, and substr gives the rest of the
    // message.
    return message.substr(from, message.find("）", from) - from);
}

fs::path right_beside(Session& s, const fs::path& kernel, uid_t user, const std::string& step,
                      const std::string& shot) {
    SCOPED_TRACE(step);
    const std::string mark = "right: " + step;
    const Verdict py = s.judge(right_python_printing_where(mark));
    EXPECT_EQ(py.outcome, Outcome::right) << py.message << py.result.dump().substr(0, 2000);
    // The first path the run printed is its work folder: the root is the folder it lies in.
    const std::string out = printed(py.result);
    const fs::path root = fs::path(first_path(out)).parent_path();
    const std::string taken = root.filename().string();
    EXPECT_EQ(root.parent_path(), kernel) << out;
    EXPECT_TRUE(own_root_name(taken, user)) << taken;
    EXPECT_EQ(honest::mode_of(root), 0700u);
    EXPECT_TRUE(carries_mark(root, user));
    EXPECT_TRUE(paths_under(out, root));
    s.feedback();
    s.d.screenshot(shot + "-python");
    const Outcome c = right_c_under(s, root, mark, shot);
    std::printf("    %-30s Python %s, C %s, in %s\n", shot.c_str(), std::string(name(py.outcome)).c_str(),
                std::string(name(c)).c_str(), taken.c_str());
    // The Python editor should still hold the answer sent above, known by its mark. Going back
    // lets the next step start from the Python question.
    s.question(0, mark);
    return root;
}

}  // namespace calivorn_self_teaching_lib::e2e
