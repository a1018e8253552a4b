/*
 * Tests the chart check and the file records against real files in a temporary directory. The
 * fixture writes the files and flattens check rows to text, so tables of cases can compare whole
 * results as strings. The first two tests cover pattern rows, the choice of file and the verdict's
 * detail; the last two cover record kinds, base64, the size limit and the share of a run's files
 * that is taken.
 */
#include "quorvel_core/calivorn-viz/ucv_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace calivorn_course_judge::strategies::code_execution::ucv_check {
namespace {

class UcvCheck : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // directories.
        dir =
            std::filesystem::temp_directory_path() / ("viz-ucv-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path write(const std::string& name, std::string_view content) {
        // The temporary stream closes at the end of this statement, so the content is on file
        // before the path is handed to the code under test.
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    // Writes a row as name|expected|actual|ok, or x for a failed one, so a missing title reads
    // title|T||x with nothing between the last bars.
    static std::string rows(const UcvCheckResult& r) {
        std::string out;
        for (const auto& c : r.checks)
            out += c.name + "|" + c.expected + "|" + c.actual + "|" + (c.passed ? "ok" : "x") + "\n";
        return out;
    }
};

// Has no chart title, so a title pattern fails. The first axes holds an area and a histogram,
// which count as line and bar; the second holds Line with a capital, which matches only Line.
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
        // The .png stands first to show that the check looks past files of other kinds to reach
        // the chart.
        auto r = check_ucv_scene({write("a.png", "p"), ucv}, JsonValue::parse(c.pattern));
        std::string got = rows(r);
        // The summary row of a pass ends with the file's path, which differs from run to run, so
        // the text is cut where the path begins.
        if (r.passed) got = got.substr(0, got.find(ucv.string()));
        EXPECT_EQ(got, c.rows) << c.pattern;
    }
}

TEST_F(UcvCheck, FilesPatternsAndVerdicts) {
    auto upper = write("plot.UCV", kChart);
    // The extension is matched with its case, so plot.UCV counts as no chart at all, though its
    // content is valid.
    EXPECT_FALSE(check_ucv_scene({upper}, std::nullopt).passed);
    auto bad = write("bad.ucv", "{");
    auto good = write("good.ucv", kChart);
    EXPECT_FALSE(check_ucv_scene({bad, good}, std::nullopt).passed);  // only the first is checked
    // The same two files in the other order pass, since the broken one now comes second and is not
    // looked at.
    auto present = check_ucv_scene({good, bad}, std::nullopt);
    EXPECT_TRUE(present.passed);
    ASSERT_EQ(present.checks.size(), 1u);
    EXPECT_EQ(present.checks[0], (SceneCheck{"figure_present", "valid .ucv figure produced", good.string(), true}));
    EXPECT_FALSE(check_ucv_scene({good}, JsonValue::parse(R"({"elements":[{"label":"x"}]})")).passed);
    // Never read through a link, nor waited on as a FIFO: the check fails as for an unreadable file.
    std::filesystem::create_symlink(good, dir / "link.ucv");
    EXPECT_FALSE(check_ucv_scene({dir / "link.ucv"}, std::nullopt).passed);
    ASSERT_EQ(::mkfifo((dir / "pipe.ucv").c_str(), 0600), 0);
    EXPECT_FALSE(check_ucv_scene({dir / "pipe.ucv"}, std::nullopt).passed);

    auto pass_no_pattern = check_visualization_output("q", {good}, std::nullopt);
    EXPECT_TRUE(pass_no_pattern.passed);
    EXPECT_FALSE(pass_no_pattern.detail);
    // No file and no pattern still gives a detail, unlike the pass above, and its expected scene
    // is JSON null.
    auto missing = check_visualization_output("q", {}, std::nullopt);
    EXPECT_FALSE(missing.passed);
    ASSERT_TRUE(missing.detail);
    EXPECT_TRUE(missing.detail->expected_scene_json.is_null());
    auto failed = check_visualization_output("q", {good}, JsonValue::parse(R"({"title":"T"})"));
    ASSERT_TRUE(failed.detail);
    EXPECT_EQ(failed.detail->expected_scene_json, JsonValue::parse(R"({"title":"T"})"));
    // The chart has no title, so the actual value is an empty string and not null.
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
        // Four bytes leave one over, hence two padding signs. The two-byte and three-byte files
        // below cover the other remainders, with one sign and none.
        EXPECT_EQ(f->data, "YWJjZA==");
        // chart_file names only the ucv kind, so .jsonl and .png files still get a record, but as
        // unknown.
        EXPECT_EQ(chart_file(path)->kind, c.chart_kind) << c.name;
    }
    EXPECT_EQ(visualization_file(write("b.png", "ab"))->data, "YWI=");
    EXPECT_EQ(visualization_file(write("c.png", "abc"))->data, "YWJj");
    EXPECT_FALSE(visualization_file(dir / "gone.png"));
    // A name that is no UTF-8 is named as text, its bad bytes replaced.
    EXPECT_EQ(visualization_file(write("\xff.ucv", "ab"))->name, "\xEF\xBF\xBD.ucv");

    // Larger than the limit: left out like an unreadable file, and not read by the chart check either.
    std::string big(kMaxVisualizationFileBytes + 1, ' ');
    // Replaces as many characters as it puts in, so the size stays one byte over the limit. The
    // spaces after the chart are valid JSON whitespace, which leaves size as the only reason to
    // fail.
    big.replace(0, std::string_view(kChart).size(), kChart);
    auto huge = write("huge.ucv", big);
    EXPECT_FALSE(visualization_file(huge));
    EXPECT_FALSE(chart_file(huge));
    EXPECT_FALSE(check_ucv_scene({huge}, std::nullopt).passed);
    // Drops one trailing space, so the same chart at exactly the limit passes.
    big.resize(kMaxVisualizationFileBytes);
    EXPECT_TRUE(check_ucv_scene({write("limit.ucv", big)}, std::nullopt).passed);
}

// Files named f0.ucv, f1.ucv, ... of `sizes` bytes, or of a kind that is no regular file, taken for a
// result whose run left `omitted` files past its list.
constexpr std::int64_t kGone = -1, kLinkOut = -2, kLinkProc = -3, kFifo = -4, kFolder = -5;

// A size of 0 or more makes a regular file of that many bytes; the negative constants pick another
// kind. Expected names are joined by spaces, with the suffix cut from the taken ones only.
// left_out_count includes omitted: 1000 omitted and one file past the count make 1001, though only
// f8.ucv is named.
struct TakeCase {
    const char* what;
    std::vector<std::int64_t> sizes;
    std::size_t omitted;
    const char* taken;
    const char* left_out;
    std::size_t left_out_count;
    const char* unreadable;
};

TEST_F(UcvCheck, ARunGivesItsResultABoundedShareOfItsFiles) {
    constexpr std::int64_t MiB = 1 << 20;
    const std::int64_t all = static_cast<std::int64_t>(kMaxTakenBytes);
    // Lies beside the run directory, so it survives the clearing for each case and gives the link
    // a readable target; the link must be refused for being a link.
    const auto outside = write("outside", kChart);
    const TakeCase cases[] = {
        {"within both bounds", {10, 0, 20}, 0, "f0 f1 f2", "", 0, ""},
        {"past the count", std::vector<std::int64_t>(kMaxTakenFiles + 2, 1), 0, "f0 f1 f2 f3 f4 f5 f6 f7",
         "f8.ucv f9.ucv", 2, ""},
        {"past the run's list", std::vector<std::int64_t>(kMaxTakenFiles + 1, 1), 1000, "f0 f1 f2 f3 f4 f5 f6 f7",
         "f8.ucv", 1001, ""},
        {"exactly the bytes", {all / 2, all / 2}, 0, "f0 f1", "", 0, ""},
        // A later file that still fits is taken after one that did not.
        {"past the bytes", {all - MiB, 2 * MiB, MiB, 1}, 0, "f0 f2", "f1.ucv f3.ucv", 2, ""},
        {"larger than all", {all + 1, 16 * MiB}, 0, "", "f0.ucv f1.ucv", 2, ""},
        // Never read: a link (to a file of the host's own process too), a FIFO (no stall), a folder, a file
        // gone since it was listed; none counts against the bound.
        {"no regular file", {kLinkOut, 5, kLinkProc, kFifo, kFolder, kGone, 5}, 0, "f1 f6", "", 0,
         "f0.ucv f2.ucv f3.ucv f4.ucv f5.ucv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases reuse the names f0.ucv, f1.ucv and so on, so a link, FIFO or folder from the case
        // before would get in the way.
        std::filesystem::remove_all(dir / "run");
        std::filesystem::create_directories(dir / "run");
        std::vector<std::filesystem::path> paths;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const auto path = dir / "run" / ("f" + std::to_string(i) + ".ucv");
            // Listed before it is created, so a kGone entry stays in the list with no file behind
            // it.
            paths.push_back(path);
            switch (c.sizes[i]) {
                case kGone: break;
                case kLinkOut: std::filesystem::create_symlink(outside, path); break;
                case kLinkProc: std::filesystem::create_symlink("/proc/self/environ", path); break;
                case kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
                case kFolder: std::filesystem::create_directory(path); break;
                default:
                    // resize_file needs an existing file, so an empty one is made first and then
                    // set to its size, which spares building megabytes of content.
                    std::ofstream(path, std::ios::binary).flush();
                    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(c.sizes[i]));
            }
        }
        const TakenFiles taken = take_visualization_files(paths, c.omitted, false);
        std::string names, left, unreadable;
        for (const auto& f : taken.files) {
            // Cuts the four characters of .ucv, so f0.ucv is compared as f0.
            names += (names.empty() ? "" : " ") + f.name.substr(0, f.name.size() - 4);
            EXPECT_EQ(f.kind, "ucv");
        }
        for (const auto& n : taken.left_out) left += (left.empty() ? "" : " ") + n;
        for (const auto& n : taken.unreadable) unreadable += (unreadable.empty() ? "" : " ") + n;
        EXPECT_EQ(names, c.taken);
        EXPECT_EQ(left, c.left_out);
        EXPECT_EQ(taken.left_out_count, c.left_out_count);
        EXPECT_EQ(unreadable, c.unreadable);
    }
    // The records hold the bytes in base64, as a single file's record does.
    const auto one = write("one.ucv", "abcd");
    // at(0) throws if nothing was taken, which fails the test instead of reading past the end of
    // an empty vector.
    EXPECT_EQ(take_visualization_files({one}, 0, true).files.at(0), *visualization_file(one));
}

}  // namespace
}  // namespace calivorn_course_judge::strategies::code_execution::ucv_check
