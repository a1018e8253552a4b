/*
 * Checks the engine runner end to end with the marvex command-line engine, then the script text
 * and file lookup functions on their own. The test scripts hold "%!" lines that tell the tool what
 * to print, which variables and figures to leave and how to exit, so each expectation can be
 * traced to a line of the script. Files are made in temporary folders, and results are checked
 * both in the returned values and on disk.
 */
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-execution/cli/marvex.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"

namespace calivorn_course_execution::code_runner {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class EngineRunnerTest : public testing::StandinTest {
protected:
    // Built without a timeout, so each run keeps the request's default limit.
    EngineRunner runner{std::make_shared<cli::marvex::MarvexCliEngine>()};
};

TEST_F(EngineRunnerTest, PlotScenesBecomeChartsAndOtherFilesStay) {
    write_text(dir / "main.m", "%! print ok\n%! var y [1,2]\n%! figure figure_1_1.mvs\n");
    auto r = runner.run_with_variables(dir / "main.m", dir);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->output.stdout, "ok\n");
    EXPECT_EQ(r->output.exit_code, 0);
    // The list names the chart in place of the scene, and the scene file itself is gone after the
    // conversion.
    EXPECT_EQ(r->output.plot_files, std::vector<fs::path>{dir / "figure_1_1.ucv"});
    EXPECT_FALSE(fs::exists(dir / "figure_1_1.mvs"));
    auto chart = nlohmann::json::parse(read_text(dir / "figure_1_1.ucv"));
    EXPECT_EQ(chart["version"], "ucv-v1");
    EXPECT_EQ(chart["title"], "T");
    EXPECT_EQ(r->variables.size(), 1u);
    EXPECT_TRUE(r->variables_recorded);

    // Without variables the tool is told so and none come back.
    auto plain = runner.run(dir / "main.m", dir);
    ASSERT_TRUE(plain);
    // The last recorded call belongs to the plain run, so its arguments show what the tool was
    // told.
    EXPECT_EQ(calls().back()["argv"].back(), "--no-vars");
}

// The tool moves the work folder aside and puts a link to another folder at its path: the variables, the
// scenes and their charts are still the run's own, named under the work folder's path, and nothing in
// the other folder is read, converted or written.
TEST_F(EngineRunnerTest, ARunIsReadAndConvertedInItsOwnFolderWhateverIsPutAtItsPath) {
    const fs::path work = dir / "work", other = dir / "other";
    fs::create_directories(work);
    // These files are bait: reading the folder by its path would give total 1 instead of 385 and
    // would list a figure_2_1 scene.
    write_text(other / "__calivorn_vars__.json", R"({"total": 1})");
    write_text(other / "figure_2_1.mvs", "planted");
    // The script lies beside the work folder and not in it, so it keeps its path when that folder
    // is moved.
    write_text(dir / "main.m", "%! relink " + other.string() + "\n%! var total 385\n%! figure figure_1_1.mvs\n");
    auto r = runner.run_with_variables(dir / "main.m", work);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->variables.at("total"), (types::VariableValue{types::VariableValue::Number{385}}));
    EXPECT_TRUE(r->variables_recorded);
    EXPECT_EQ(r->output.plot_files, std::vector<fs::path>{work / "figure_1_1.ucv"});
    // This is where the tool put the real work folder, so the chart must be on disk here although
    // the result names it under the old path.
    const fs::path moved = dir / "work.moved";
    EXPECT_EQ(nlohmann::json::parse(read_text(moved / "figure_1_1.ucv"))["title"], "T");
    EXPECT_FALSE(fs::exists(moved / "figure_1_1.mvs"));
    EXPECT_EQ(read_text(other / "__calivorn_vars__.json"), R"({"total": 1})");
    EXPECT_EQ(read_text(other / "figure_2_1.mvs"), "planted");
    // Two entries are the two planted files, which shows that nothing was added to the other
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 2);

    // A work folder that is a link is not run in.
    write_text(dir / "plain.m", "%! print ok\n");
    // The first run left a link at this path, so opening the work folder fails and the engine is
    // never started.
    auto linked = runner.run_with_variables(dir / "plain.m", work);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().to_string(), "I/O error: work folder " + work.string() + ": a link, not a folder");
}

// A figure without plots still makes a chart. The broken scene disappears from the list but its
// file stays on disk, and the remaining paths keep their order.
TEST_F(EngineRunnerTest, ConvertKeepsOtherFilesAndDropsUnreadableScenes) {
    write_text(dir / "figure_1_1.mvs",
               R"({"schemaVersion":1,"kind":"figure","figure":{"schemaVersion":1,"plots":[]}})");
    write_text(dir / "figure_2_1.mvs", "not json");
    write_text(dir / "data.csv", "1,2\n");
    auto out = convert_plot_files({dir / "figure_1_1.mvs", dir / "data.csv", dir / "figure_2_1.mvs"});
    EXPECT_EQ(out, (std::vector<fs::path>{dir / "figure_1_1.ucv", dir / "data.csv"}));
    EXPECT_TRUE(fs::exists(dir / "figure_2_1.mvs"));
}

TEST_F(EngineRunnerTest, EngineErrorsPassThrough) {
    // The tool's exit status 3 is expected to come back as a timeout error, which the runner must
    // hand on unchanged.
    write_text(dir / "main.m", "%! exit 3\n");
    auto r = runner.run(dir / "main.m", dir);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Execution timed out after 30s");
}

TEST(ScriptText, RootPlaceholderAndSetupScript) {
    EXPECT_EQ(expand_root_placeholder("{$root}/data.csv and {$root}", "C:\\course\\data"),
              "C:/course/data/data.csv and C:/course/data");
    EXPECT_EQ(expand_root_placeholder("plain", "/r"), "plain");
    EXPECT_EQ(expand_root_placeholder("{$root", "/r"), "{$root");

    // The process id in the name keeps test processes that run at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("qv-setup-" + std::to_string(::getpid()));
    write_text(dir / "setup.m", "cd('{$root}')");
    // Placeholders are expanded in both the setup text and the code, and the setup text comes
    // first on its own line.
    EXPECT_EQ(prepend_setup_script("load('{$root}/x')", dir / "setup.m", "/c"), "cd('/c')\nload('/c/x')");
    EXPECT_EQ(prepend_setup_script("x", std::nullopt, "/c"), "x");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(prepend_setup_script("x", dir / "missing.m", "/c"), "x");
    // A result of 0 from rfind with position 0 means the text starts with the prefix; the path and
    // the reason that follow are not compared.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("warning: failed to read setup script ", 0), 0u);
    fs::remove_all(dir);
}

TEST(ScriptText, FindFileInDirWalksInNameOrder) {
    fs::path dir = fs::temp_directory_path() / ("qv-find-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, since a stray entry could
    // change which file is found first.
    fs::remove_all(dir);
    write_text(dir / "b" / "data.csv", "");
    write_text(dir / "a" / "deep" / "data.csv", "");
    write_text(dir / "c" / "data.csv", "");
    // "0link" sorts before "a", so if links were followed the first match would be found under it
    // and the next check would fail.
    fs::create_directory_symlink(dir / "a", dir / "0link");
    // Depth first means the file deep under "a" comes before the shallower one in "b".
    EXPECT_EQ(find_file_in_dir(dir, "data.csv"), dir / "a" / "deep" / "data.csv");
    EXPECT_EQ(find_file_in_dir(dir, "deep"), dir / "a" / "deep");
    EXPECT_EQ(find_file_in_dir(dir, "missing.txt"), dir / "missing.txt");
    // The starting folder itself can be the match.
    EXPECT_EQ(find_file_in_dir(dir / "b", "b"), dir / "b");
    // A name that would lead outside the folder is never joined onto it.
    EXPECT_EQ(find_file_in_dir(dir, "../escape"), fs::path());
    // An absolute name would replace the folder when joined, so it must give the empty path as
    // well.
    EXPECT_EQ(find_file_in_dir(dir, "/etc/passwd"), fs::path());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace calivorn_course_execution::code_runner
