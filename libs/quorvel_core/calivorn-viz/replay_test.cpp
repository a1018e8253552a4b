#include "quorvel_core/calivorn-viz/replay.hpp"

#include "quorvel_core/course_model/expected_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace calivorn_viz::replay {
namespace {

TzfScene replay_text(std::string_view text) {
    auto commands = parse_tzf_commands(text);
    EXPECT_TRUE(commands) << (commands ? "" : commands.error().to_string());
    return replay_tzf_commands(commands ? *commands : std::vector<TzfCommand>{});
}

TEST(Replay, StartSceneAndAxesTargets) {
    TzfScene empty = replay_text("");
    EXPECT_EQ(empty.version, "tzf-scene-v1");
    EXPECT_EQ(empty.width, 640);
    EXPECT_EQ(empty.height, 480);
    EXPECT_EQ(empty.dpi, 96);
    ASSERT_EQ(empty.axes.size(), 1u);
    EXPECT_EQ(empty.axes[0], TzfAxes{});
    EXPECT_EQ(empty.axes[0].position, (NumberQuad{{0.1, 0.1, 0.8, 0.8}}));

    TzfScene s = replay_text(R"({"cmd":"line","x":[1],"y":[1]}
{"cmd":"title","text":"fig","font_size":20,"color":"red"}
{"cmd":"legend"}
{"cmd":"figure","width":800,"id":3}
{"cmd":"axes","xlabel":"t","box_on":true,"aspect_ratio":2,"grid":"minor","xscale":"log"}
{"cmd":"title","text":"ax","font_size":9}
{"cmd":"hold","mode":"off"}
{"cmd":"line","x":[2],"y":[2]})");
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 480);
    ASSERT_EQ(s.axes.size(), 2u);
    EXPECT_EQ(s.axes[0].elements.size(), 1u);
    EXPECT_FALSE(s.axes[0].legend);
    EXPECT_EQ(s.title, (TextElement{"fig", Color{"red"}, 20.0}));
    const TzfAxes& a = s.axes[1];
    EXPECT_EQ(a.elements.size(), 1u);
    EXPECT_EQ(a.title, "ax");
    EXPECT_EQ(a.xlabel, "t");
    EXPECT_TRUE(a.box_on);
    EXPECT_EQ(a.aspect_ratio, AspectRatio{2});
    EXPECT_EQ(a.grid, "minor");
    EXPECT_EQ(a.xscale, TzfAxisScale::Log);
    EXPECT_EQ(a.yscale, TzfAxisScale::Linear);
}

TEST(Replay, StreamingReplayMatchesParseThenReplay) {
    const std::string text =
        "{\"cmd\":\"axes\"}\n[\"line\",[1,2],[3,4],null,null,null,null,null,null,\"a\"]\n{\"cmd\":\"legend\"}\n";
    auto streamed = replay_tzf_text(text);
    ASSERT_TRUE(streamed);
    EXPECT_EQ(*streamed, replay_text(text));
    EXPECT_FALSE(replay_tzf_text(text + "{\"cmd\":\"hold\"}\n"));
}

TEST(Replay, FillsEveryDefault) {
    TzfScene s = replay_text(R"(["line",[0],[1]]
["scatter",[0],[1]]
["bar",["a"],[1]]
["surface",[0],[0],[[1]]]
{"cmd":"text","x":1,"y":2,"text":"t"}
{"cmd":"contour","x":[0],"y":[0],"z":[[1]]}
{"cmd":"image","base64_png":"AA=="})");
    const auto& e = s.axes[0].elements;
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(std::get<TzfLine>(e[0].v), (TzfLine{{0}, {1}}));
    const auto& sc = std::get<TzfScatter>(e[1].v);
    EXPECT_EQ(sc.marker, TzfMarker::Circle);
    EXPECT_EQ(sc.alpha, 1.0);
    EXPECT_EQ(std::get<TzfBar>(e[2].v), (TzfBar{{{"a"}}, {1}}));
    EXPECT_EQ(std::get<TzfSurface>(e[3].v), (TzfSurface{{0}, {0}, {{1}}}));
    EXPECT_EQ(std::get<TzfText>(e[4].v), (TzfText{1, 2, std::nullopt, "t"}));
    const auto& c = std::get<TzfContour>(e[5].v);
    EXPECT_FALSE(c.levels);
    EXPECT_FALSE(c.filled);
    EXPECT_EQ(std::get<TzfImage>(e[6].v).data, (ImageData{ImagePng{"AA=="}}));
}

TEST(Replay, LegendIsASnapshotOfLabelledElements) {
    TzfScene s = replay_text(R"({"cmd":"axes"}
{"cmd":"line","x":[1],"y":[1],"label":"a"}
{"cmd":"line","x":[1],"y":[1]}
{"cmd":"scatter","x":[1],"y":[1],"label":""}
{"cmd":"contour","x":[0],"y":[0],"z":[[1]]}
{"cmd":"bar","x":[1],"y":[1],"label":"b"}
{"cmd":"legend","location":"north"}
{"cmd":"legend"}
{"cmd":"line","x":[1],"y":[1],"label":"late"})");
    const auto& legend = s.axes[1].legend;
    ASSERT_TRUE(legend);
    EXPECT_EQ(legend->location, TzfLegendLocation::Best);
    ASSERT_EQ(legend->entries.size(), 3u);
    EXPECT_EQ(legend->entries[0], (LegendEntry{"a"}));
    EXPECT_EQ(legend->entries[1], (LegendEntry{""}));
    EXPECT_EQ(legend->entries[2], (LegendEntry{"b"}));
}

TEST(Downsample, BucketsMinMaxAndCap) {
    std::vector<double> small(10'000);
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<double>(i);
    EXPECT_EQ(downsample_min_max(small), small);

    // 10,001 values: bucket width 2.0002, so buckets start at even and odd indices in turn.
    std::vector<double> big(10'001);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<double>(i % 7);
    auto r = downsample_min_max(big);
    EXPECT_LE(r.size(), 10'000u);
    EXPECT_EQ(r[0], 0);  // bucket 0 = [0, 2): values 0, 1, even start: min then max
    EXPECT_EQ(r[1], 1);

    // Odd-starting bucket gives max then min; a NaN first stays both, later NaNs never replace.
    std::vector<double> v(30'000, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    v[0] = nan;
    v[1] = 5;
    v[6] = 1;
    v[7] = 9;
    v[8] = nan;  // bucket 1 = [6, 12)
    auto red = downsample_min_max(v);
    ASSERT_EQ(red.size(), 10'000u);
    EXPECT_TRUE(std::isnan(red[0]) && std::isnan(red[1]));
    EXPECT_EQ(red[2], 0);
    EXPECT_EQ(red[3], 9);

    std::vector<double> odd(15'003, 1.0);  // width 3.0006: bucket 1 starts at index 3
    odd[3] = 2;
    odd[4] = -2;
    auto o = downsample_min_max(odd);
    EXPECT_EQ(o[2], 2);
    EXPECT_EQ(o[3], -2);

    TzfScene s = replay_text("{\"cmd\":\"scatter\",\"x\":" + JsonValue(std::vector<double>(20'000, 1.0)).dump() +
                             ",\"y\":" + JsonValue(std::vector<double>(20'000, 1.0)).dump() +
                             ",\"sizes\":" + JsonValue(std::vector<double>(20'000, 2.0)).dump() + "}");
    const auto& sc = std::get<TzfScatter>(s.axes[0].elements[0].v);
    EXPECT_EQ(sc.x.size(), 10'000u);
    EXPECT_EQ(sc.sizes->size(), 20'000u);
}

TzfScene expected_scene(const char* text) {
    auto s = read_tzf_scene(JsonValue::parse(text));
    EXPECT_TRUE(s) << s.error().message;
    return s ? *s : TzfScene{};
}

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
    TzfScene actual = replay_text(R"({"cmd":"line","x":[0,1.0000005],"y":[1,2],"label":"L"}
{"cmd":"axes","xlim":[0,0.00001]})");
    actual.axes[0].xlim = Limits{{0, 1e-5}};
    actual.axes[0].xlabel = "x";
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
        std::string text =
            std::string(R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],"elements":[)") +
            c.expected_element + "," + c.expected_element + "]}]}";
        auto report = compare_tzf_scenes(expected_scene(text.c_str()), replay_text(c.stream), c.tol);
        EXPECT_EQ(report.passed, c.passed) << c.expected_element << " vs " << c.stream << "\n" << rows(report);
    }
    // NaN never matches, even itself.
    TzfScene nan_scene;
    nan_scene.axes.emplace_back();
    nan_scene.axes[0].elements.push_back(TzfElement{TzfLine{{std::nan("")}, {0}}});
    EXPECT_FALSE(compare_tzf_scenes(nan_scene, nan_scene, 1).passed);
    // No axes and no title: no checks.
    EXPECT_TRUE(
        compare_tzf_scenes(expected_scene(R"({"version":"v","width":1,"height":1,"axes":[]})"), replay_text(""), 0)
            .checks.empty());
}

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
    auto with = [&](std::string extra) { return viz(("{\"type\":\"visualization\"" + extra + "}").c_str()); };

    EXPECT_TRUE(replay_visualization("q", with(""), {png, b, c}).passed);
    EXPECT_FALSE(replay_visualization("q", with(""), {png, c, b}).passed);
    EXPECT_FALSE(replay_visualization("q", with(""), {png, upper}).passed);
    EXPECT_FALSE(replay_visualization("q", with(""), {}).passed);
    EXPECT_TRUE(replay_visualization("q", with(std::string(",") + scene), {b}).passed);
    EXPECT_TRUE(replay_visualization("q", with(",\"filenamePattern\":\"plot.jsonl\""), {bak, in_folder}).passed);
    EXPECT_FALSE(replay_visualization("q", with(",\"filenamePattern\":\"Plot.jsonl\""), {bak, in_folder}).passed);
    EXPECT_FALSE(replay_visualization("q", with(R"(,"scenePattern":{"width":1,"height":1,"axes":[]})"), {b}).passed);
    EXPECT_FALSE(replay_visualization("q", viz(R"({"type":"plotFile","filename":"b.jsonl"})"), {b}).passed);

    auto shifted = write("d.jsonl", R"({"cmd":"line","x":[0,1.4],"y":[1,2]})");
    auto tol_entry = with(std::string(",\"tolerance\":0.001,") + scene);
    EXPECT_FALSE(replay_visualization("q", tol_entry, {shifted}).passed);
    EXPECT_TRUE(replay_visualization("q", tol_entry, {shifted}, 0.5).passed);

    auto bad_utf8 = write("e.jsonl", "\xff\n");
    EXPECT_FALSE(replay_visualization("q", with(""), {bad_utf8}).passed);
}

TEST_F(ReplayVisualization, MarvexSceneHandsOverToTheUcvCheck) {
    auto jsonl = write("b.jsonl", R"({"cmd":"hold","mode":"on"})");
    auto none = replay_visualization("q7", viz(R"({"type":"visualization","marvexScene":true})"), {jsonl});
    EXPECT_FALSE(none.passed);
    ASSERT_TRUE(none.detail);
    EXPECT_EQ(none.detail->question_id, "q7");
    EXPECT_TRUE(none.detail->expected_scene_json.is_null());
    EXPECT_TRUE(none.detail->checks.empty());

    auto ucv = write("figure_1.ucv", R"({"version":"ucv-v1","axes":[{"traces":[{"chartType":"area"}]}]})");
    auto ok = replay_visualization("q7", viz(R"({"type":"visualization","marvexScene":true})"), {jsonl, ucv});
    EXPECT_TRUE(ok.passed);
    EXPECT_FALSE(ok.detail);
}

}  // namespace
}  // namespace calivorn_viz::replay
