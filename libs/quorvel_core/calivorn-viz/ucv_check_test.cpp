#include "quorvel_core/calivorn-viz/ucv_check.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace calivorn_course_judge::strategies::code_execution::ucv_check {
namespace {

class UcvCheck : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("viz-ucv-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path write(const std::string& name, std::string_view content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    static std::string rows(const UcvCheckResult& r) {
        std::string out;
        for (const auto& c : r.checks)
            out += c.name + "|" + c.expected + "|" + c.actual + "|" + (c.passed ? "ok" : "x") + "\n";
        return out;
    }
};

constexpr const char* kChart = R"({"version":"ucv-v1","axes":[
  {"xLabel":"t","traces":[{"chartType":"area"},{"chartType":"histogram"}]},
  {"yLabel":"v","traces":[{"chartType":"Line"}]}]})";

TEST_F(UcvCheck, PatternComparisonRows) {
    auto ucv = write("figure_1.ucv", kChart);
    struct Case {
        const char* pattern;
        const char* rows;
    } cases[] = {
        {R"({})", "scene_pattern|UCV scene matches pattern|"},
        {R"({"title":"T"})", "title|T||x\n"},
        {R"({"elements":[{"type":"line"},{"type":"line"},{"type":"bar"}],"xlabel":"t"})",
         "scene_pattern|UCV scene matches pattern|"},
        {R"({"axes":[],"ylabel":"y"})", "axes[0].ylabel|y||x\n"},
        {R"({"axes":[{"xlabel":"t"}],"xlabel":"ignored"})", "scene_pattern|UCV scene matches pattern|"},
        {R"({"axes":[{},{"elements":[{"type":"line"},{"type":"Line"}]}]})",
         "axes[1].elements[0]=line|≥1 line|0 line|x\naxes[1].elements[1]=Line|≥1 Line|1 Line|ok\n"},
        {R"({"axes":[{},{},{"xlabel":"z","elements":[{"type":"scatter"}]}]})",
         "axes[2].elements[0]=scatter|≥1 scatter|0 scatter|x\n"},
    };
    for (const auto& c : cases) {
        auto r = check_ucv_scene({write("a.png", "p"), ucv}, JsonValue::parse(c.pattern));
        std::string got = rows(r);
        if (r.passed) got = got.substr(0, got.find(ucv.string()));
        EXPECT_EQ(got, c.rows) << c.pattern;
    }
}

TEST_F(UcvCheck, FilesPatternsAndVerdicts) {
    auto upper = write("plot.UCV", kChart);
    EXPECT_FALSE(check_ucv_scene({upper}, std::nullopt).passed);
    auto bad = write("bad.ucv", "{");
    auto good = write("good.ucv", kChart);
    EXPECT_FALSE(check_ucv_scene({bad, good}, std::nullopt).passed);  // only the first is checked
    auto present = check_ucv_scene({good, bad}, std::nullopt);
    EXPECT_TRUE(present.passed);
    ASSERT_EQ(present.checks.size(), 1u);
    EXPECT_EQ(present.checks[0], (SceneCheck{"figure_present", "valid .ucv figure produced", good.string(), true}));
    EXPECT_FALSE(check_ucv_scene({good}, JsonValue::parse(R"({"elements":[{"label":"x"}]})")).passed);

    auto pass_no_pattern = check_visualization_output("q", {good}, std::nullopt);
    EXPECT_TRUE(pass_no_pattern.passed);
    EXPECT_FALSE(pass_no_pattern.detail);
    auto missing = check_visualization_output("q", {}, std::nullopt);
    EXPECT_FALSE(missing.passed);
    ASSERT_TRUE(missing.detail);
    EXPECT_TRUE(missing.detail->expected_scene_json.is_null());
    auto failed = check_visualization_output("q", {good}, JsonValue::parse(R"({"title":"T"})"));
    ASSERT_TRUE(failed.detail);
    EXPECT_EQ(failed.detail->expected_scene_json, JsonValue::parse(R"({"title":"T"})"));
    EXPECT_EQ(failed.detail->to_json_value()["checks"][0]["actual"], "");
}

TEST_F(UcvCheck, VisualizationFileKinds) {
    struct Case {
        const char* name;
        const char* kind;
        const char* chart_kind;
    } cases[] = {
        {"x.ucv", "ucv", "ucv"},       {"trace.jsonl", "jsonl", "unknown"}, {"p.png", "png", "unknown"},
        {"a.x", "unknown", "unknown"}, {"plot.UCV", "unknown", "unknown"},  {".ucv", "ucv", "ucv"},
    };
    for (const auto& c : cases) {
        auto path = write(c.name, "abcd");
        auto f = visualization_file(path);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->name, c.name);
        EXPECT_EQ(f->kind, c.kind) << c.name;
        EXPECT_EQ(f->data, "YWJjZA==");
        EXPECT_EQ(chart_file(path)->kind, c.chart_kind) << c.name;
    }
    EXPECT_EQ(visualization_file(write("b.png", "ab"))->data, "YWI=");
    EXPECT_EQ(visualization_file(write("c.png", "abc"))->data, "YWJj");
    EXPECT_FALSE(visualization_file(dir / "gone.png"));

    // Larger than the limit: left out like an unreadable file, and not read by the chart check either.
    std::string big(kMaxVisualizationFileBytes + 1, ' ');
    big.replace(0, std::string_view(kChart).size(), kChart);
    auto huge = write("huge.ucv", big);
    EXPECT_FALSE(visualization_file(huge));
    EXPECT_FALSE(chart_file(huge));
    EXPECT_FALSE(check_ucv_scene({huge}, std::nullopt).passed);
    big.resize(kMaxVisualizationFileBytes);
    EXPECT_TRUE(check_ucv_scene({write("limit.ucv", big)}, std::nullopt).passed);
}

// Files of `sizes` bytes named f0.ucv, f1.ucv, ... ("-" for one that is gone), taken for a result.
struct TakeCase {
    const char* what;
    std::vector<std::int64_t> sizes;
    const char* taken;
    const char* left_out;
};

TEST_F(UcvCheck, ARunGivesItsResultABoundedShareOfItsFiles) {
    constexpr std::int64_t MiB = 1 << 20;
    const std::int64_t all = static_cast<std::int64_t>(kMaxTakenBytes);
    const TakeCase cases[] = {
        {"within both bounds", {10, 0, 20}, "f0 f1 f2", ""},
        {"past the count", std::vector<std::int64_t>(kMaxTakenFiles + 2, 1), "f0 f1 f2 f3 f4 f5 f6 f7", "f8.ucv f9.ucv"},
        {"exactly the bytes", {all / 2, all / 2}, "f0 f1", ""},
        // A later file that still fits is taken after one that did not.
        {"past the bytes", {all - MiB, 2 * MiB, MiB, 1}, "f0 f2", "f1.ucv f3.ucv"},
        {"larger than all", {all + 1, 16 * MiB}, "", "f0.ucv f1.ucv"},
        {"a file gone is named nowhere", {5, -1, 5}, "f0 f2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::vector<std::filesystem::path> paths;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string name = "f" + std::to_string(i) + ".ucv";
            paths.push_back(dir / name);
            if (c.sizes[i] >= 0) std::filesystem::resize_file(write(name, ""), static_cast<std::uintmax_t>(c.sizes[i]));
        }
        const TakenFiles taken = take_visualization_files(paths, false);
        std::string names, left;
        for (const auto& f : taken.files) {
            names += (names.empty() ? "" : " ") + f.name.substr(0, f.name.size() - 4);
            EXPECT_EQ(f.kind, "ucv");
        }
        for (const auto& n : taken.left_out) left += (left.empty() ? "" : " ") + n;
        EXPECT_EQ(names, c.taken);
        EXPECT_EQ(left, c.left_out);
    }
    // The records hold the bytes in base64, as a single file's record does.
    const auto one = write("one.ucv", "abcd");
    EXPECT_EQ(take_visualization_files({one}, true).files.at(0), *visualization_file(one));
}

}  // namespace
}  // namespace calivorn_course_judge::strategies::code_execution::ucv_check
