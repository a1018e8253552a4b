/*
 * Tests the scene comparison on its own and then the whole chart check on real files. The
 * comparison tests build the expected side from scene JSON and the actual side from a command
 * stream, then look at the report's rows or its passed flag. The fixture tests write plot files
 * into a temporary folder and check the verdict, covering file choice, tolerance, unreadable input
 * and the handover to the UCV check.
 */
#include "quorvel_core/calivorn-viz/replay.hpp"

#include "quorvel_core/course_model/expected_output.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace calivorn_viz::replay::replay_compare_test {
namespace {

// Parses the full command list before replaying it, unlike the fixture tests, which go through the
// streaming replay. After a parse error the test is marked failed and goes on with the scene of an
// empty list, which has one axes.
TzfScene replay_text(std::string_view text) {
    auto commands = parse_tzf_commands(text);
    EXPECT_TRUE(commands) << (commands ? "" : commands.error().to_string());
    return replay_tzf_commands(commands ? *commands : std::vector<TzfCommand>{});
}

TzfScene expected_scene(const char* text) {
    auto s = read_tzf_scene(JsonValue::parse(text));
    // The error is read only when the expectation fails, since gtest evaluates the streamed
    // message on that branch alone.
    EXPECT_TRUE(s) << s.error().message;
    return s ? *s : TzfScene{};
}

// Gives one line per check, as name|expected|actual|ok or x, with "-" for an absent value, so that
// one string comparison covers order, texts and results.
std::string rows(const SceneCompareReport& r) {
    std::string out;
    for (const auto& c : r.checks) {
        out += c.name + "|" + c.expected.value_or("-") + "|" + c.actual.value_or("-") + "|" + (c.passed ? "ok" : "x") +
               "\n";
    }
    return out;
}

TEST(CompareScenes, ChecksNamesTextsAndNumberForms) {
    TzfScene expected = expected_scene(R"({"version":"v","width":1,"height":1,"title":{"text":"T"},
        "axes":[{"position":[0,0,1,1],"xlabel":"x","title":"a","xlim":[0,1e-5],"ylim":[0.25,10],
                 "elements":[{"type":"line","x":[0,1],"y":[1,2],"label":"L"},{"type":"surface","x":[],"y":[],"z":[]}]},
                {"position":[0,0,1,1],"xlabel":"far"}]})");
    // The line comes before the axes command, so it lands in the initial axes 0 and the command
    // adds axes 1. The limits in the stream belong to axes 1, where the expected scene sets just
    // an xlabel, so they produce no row.
    TzfScene actual = replay_text(R"({"cmd":"line","x":[0,1.0000005],"y":[1,2],"label":"L"}
{"cmd":"axes","xlim":[0,0.00001]})");
    // Set by hand because an axes command appends new axes and cannot reach axes 0.
    actual.axes[0].xlim = Limits{{0, 1e-5}};
    actual.axes[0].xlabel = "x";
    // Rows follow the order of the checks: count, then labels, title, limits and elements per
    // axes, and the scene title last. A missing text prints as "-", while missing limits print as
    // "None".
    EXPECT_EQ(rows(compare_tzf_scenes(expected, actual, 1e-6)),
              "axes.count|≥ 2|2|ok\n"
              "axes[0].xlabel|x|x|ok\n"
              "axes[0].title|a|-|x\n"
              "axes[0].xlim|[0.0, 1e-5]|Some([0.0, 1e-5])|ok\n"
              "axes[0].ylim|[0.25, 10.0]|None|x\n"
              "axes[0].element.line|present|present|ok\n"
              "axes[0].element.surface|present|missing|x\n"
              "axes[1].xlabel|far|-|x\n"
              "title|T|-|x\n");
}

TEST(CompareScenes, ElementMatching) {
    // The rows cover both sides of the tolerance, a label that matters for lines but not for
    // scatters, unequal lengths, different kinds, exact bar positions and a text matched by kind
    // alone. In the last row 0.4 against 0 passes because the tolerance is 0.5.
    struct Case {
        const char* expected_element;
        const char* stream;
        double tol;
        bool passed;
    } cases[] = {
        {R"({"type":"line","x":[0,1],"y":[1,2]})", R"({"cmd":"line","x":[0,1.0000005],"y":[1,2],"label":"q"})", 1e-6,
         true},
        {R"({"type":"line","x":[0,1],"y":[1,2]})", R"({"cmd":"line","x":[0,1.000002],"y":[1,2]})", 1e-6, false},
        {R"({"type":"line","x":[0,1],"y":[1,2],"label":"a"})", R"({"cmd":"line","x":[0,1],"y":[1,2]})", 1e-6, false},
        {R"({"type":"line","x":[0],"y":[1]})", R"({"cmd":"line","x":[0,0],"y":[1,1]})", 1e-6, false},
        {R"({"type":"line","x":[0],"y":[1]})", R"({"cmd":"scatter","x":[0],"y":[1]})", 1e-6, false},
        {R"({"type":"scatter","x":[0],"y":[1],"label":"z"})", R"({"cmd":"scatter","x":[0],"y":[1]})", 1e-6, true},
        {R"({"type":"bar","x":["a","b"],"y":[1,2]})", R"({"cmd":"bar","x":["a","b"],"y":[1.0000001,2]})", 1e-6, true},
        {R"({"type":"bar","x":["a","b"],"y":[1,2]})", R"({"cmd":"bar","x":[1,2],"y":[1,2]})", 1e-6, false},
        {R"({"type":"text","x":0,"y":0,"text":"a"})", R"({"cmd":"text","x":5,"y":5,"text":"b"})", 1e-6, true},
        {R"({"type":"line","x":[0],"y":[1]})", R"({"cmd":"line","x":[0.4],"y":[1]})", 0.5, true},
    };
    for (const auto& c : cases) {
        // The expected element is listed twice while the stream draws one, so the passing rows
        // also show that one actual element may satisfy both.
        std::string text =
            std::string(R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],"elements":[)") +
            c.expected_element + "," + c.expected_element + "]}]}";
        auto report = compare_tzf_scenes(expected_scene(text.c_str()), replay_text(c.stream), c.tol);
        EXPECT_EQ(report.passed, c.passed) << c.expected_element << " vs " << c.stream << "\n" << rows(report);
    }
    // NaN never matches, even itself.
    TzfScene nan_scene;
    nan_scene.axes.emplace_back();
    // The axes count agrees, one against one, so the failure comes from the line alone, even at a
    // tolerance of 1.
    nan_scene.axes[0].elements.push_back(TzfElement{TzfLine{{std::nan("")}, {0}}});
    EXPECT_FALSE(compare_tzf_scenes(nan_scene, nan_scene, 1).passed);
    // No axes and no title: no checks.
    EXPECT_TRUE(
        compare_tzf_scenes(expected_scene(R"({"version":"v","width":1,"height":1,"axes":[]})"), replay_text(""), 0)
            .checks.empty());
}

// Gives each test its own folder, made before the body and removed with its contents afterwards.
// Process id and test name form the folder name, so tests running in parallel processes do not
// share files.
class ReplayVisualization : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("viz-replay-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "out");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path write(const std::string& name, std::string_view content) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is returned. Binary mode keeps the bytes as given.
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    static course_model::ExpectedOutput viz(const char* json) {
        auto e = course_model::ExpectedOutput::from_json_value(JsonValue::parse(json));
        EXPECT_TRUE(e);
        return *e;
    }
};

TEST_F(ReplayVisualization, ChoosesTheFileAndComparesTheScene) {
    const char* line = R"({"cmd":"line","x":[0,1],"y":[1,2]})";
    auto png = write("a.png", "x");
    auto b = write("b.jsonl", line);
    auto c = write("c.jsonl", "not json");
    auto upper = write("out.JSONL", line);
    auto in_folder = write("out/plot.jsonl", line);
    auto bak = write("plot.jsonl.bak", line);
    const char* scene =
        R"("scenePattern":{"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],"elements":[{"type":"line","x":[0,1],"y":[1,2]}]}]})";
    // The extra text goes straight after the type field, so it must be empty or begin with a
    // comma.
    auto with = [&](std::string extra) { return viz(("{\"type\":\"visualization\"" + extra + "}").c_str()); };

    // The png is skipped and b is the first .jsonl file, so the bad content of c is not reached.
    EXPECT_TRUE(replay_visualization("q", with(""), {png, b, c}).passed);
    // With c first the check fails, although b would have passed: there is no second try.
    EXPECT_FALSE(replay_visualization("q", with(""), {png, c, b}).passed);
    EXPECT_FALSE(replay_visualization("q", with(""), {png, upper}).passed);
    EXPECT_FALSE(replay_visualization("q", with(""), {}).passed);
    EXPECT_TRUE(replay_visualization("q", with(std::string(",") + scene), {b}).passed);
    // The name is compared without its folder, so out/plot.jsonl fits, while plot.jsonl.bak is
    // passed over as a different name.
    EXPECT_TRUE(replay_visualization("q", with(",\"filenamePattern\":\"plot.jsonl\""), {bak, in_folder}).passed);
    EXPECT_FALSE(replay_visualization("q", with(",\"filenamePattern\":\"Plot.jsonl\""), {bak, in_folder}).passed);
    // This pattern has no version and is rejected on reading. Had it been accepted, its empty axes
    // list would give no checks and a pass.
    EXPECT_FALSE(replay_visualization("q", with(R"(,"scenePattern":{"width":1,"height":1,"axes":[]})"), {b}).passed);
    EXPECT_FALSE(replay_visualization("q", viz(R"({"type":"plotFile","filename":"b.jsonl"})"), {b}).passed);

    // The second x is 0.4 away from the expected 1: too far for the entry's 0.001, but within the
    // 0.5 passed as an argument, which takes precedence.
    auto shifted = write("d.jsonl", R"({"cmd":"line","x":[0,1.4],"y":[1,2]})");
    auto tol_entry = with(std::string(",\"tolerance\":0.001,") + scene);
    EXPECT_FALSE(replay_visualization("q", tol_entry, {shifted}).passed);
    EXPECT_TRUE(replay_visualization("q", tol_entry, {shifted}, 0.5).passed);

    // The byte 0xFF cannot occur in UTF-8, so the file is turned down before the replay.
    auto bad_utf8 = write("e.jsonl", "\xff\n");
    EXPECT_FALSE(replay_visualization("q", with(""), {bad_utf8}).passed);
}

TEST_F(ReplayVisualization, MarvexSceneHandsOverToTheUcvCheck) {
    // A command stream alone does not satisfy the UCV check, which is given the whole file list.
    auto jsonl = write("b.jsonl", R"({"cmd":"hold","mode":"on"})");
    auto none = replay_visualization("q7", viz(R"({"type":"visualization","marvexScene":true})"), {jsonl});
    EXPECT_FALSE(none.passed);
    // Must be an ASSERT, since the lines below dereference detail.
    ASSERT_TRUE(none.detail);
    EXPECT_EQ(none.detail->question_id, "q7");
    EXPECT_TRUE(none.detail->expected_scene_json.is_null());
    EXPECT_TRUE(none.detail->checks.empty());

    // With a .ucv file in the list the same expected output passes, and a passing verdict here
    // carries no detail.
    auto ucv = write("figure_1.ucv", R"({"version":"ucv-v1","axes":[{"traces":[{"chartType":"area"}]}]})");
    auto ok = replay_visualization("q7", viz(R"({"type":"visualization","marvexScene":true})"), {jsonl, ucv});
    EXPECT_TRUE(ok.passed);
    EXPECT_FALSE(ok.detail);
}

}  // namespace
}  // namespace calivorn_viz::replay::replay_compare_test
