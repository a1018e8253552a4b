// The export request: option grammar, pixel sizes, PNG target names and the temporary-file write.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "marvex/marvex-runtime/builtins/plotting/ops/common/print_request.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

namespace plotting = builtins::plotting;
using PrintRequestTest = FreshRegistry;

// Takes the arguments by value, so that a test can pass a braced list or a copy of a case's
// vector.
qv::Result<plotting::PrintRequest, RuntimeError> parse(BuiltinArgs args) {
    return plotting::parse_print_request(args);
}

std::string message_of(BuiltinArgs args) {
    auto r = parse(std::move(args));
    return r ? "<accepted>" : r.error().message;
}

// The device option may come before the name, and the spaces around the name are trimmed. With
// neither a figure number nor a resolution given, the request holds figure 1 and 150 DPI.
TEST_F(PrintRequestTest, TokensInAnyOrder) {
    auto r = parse({chars("-dpng"), chars("  fig  ")});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "fig");
    EXPECT_EQ(r->figure, 1u);
    EXPECT_EQ(r->dpi, 150u);
    // A fractional handle is accepted and becomes a whole one, 2.4 giving 2. The option letter may
    // be upper case and the number may carry a plus sign.
    r = parse({num(2.4), str("x"), chars("-R+300")});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->figure, 2u);
    EXPECT_EQ(r->dpi, 300u);
    // A repeated resolution is no error, unlike a repeated device: the last one wins, and -r0
    // stands for the default, so 300 gives way to 150.
    r = parse({chars("x"), chars("-r300"), chars("-r0")});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dpi, 150u);
}

TEST_F(PrintRequestTest, Errors) {
    struct Case {
        std::vector<Value> args;
        std::string message;
        std::optional<std::string> identifier;
    };
    const std::string input = "print: invalid input arguments: ", option = "print: invalid option: ";
    const std::string device = "print: unsupported output device: ";
    // Messages are compared whole, so a change of wording in the parser has to be made here too.
    // The two bad handles carry no identifier, hence nullopt. A device is reported in lower case
    // ('-Dpdf' as '-dpdf'), while an unknown option keeps its spelling ('-Quality'). '-r00' is
    // refused although '-r0' is accepted: only the single zero means the default.
    const Case cases[] = {
        {{}, input + "filename is required", "Marvex:print:InvalidInput"},
        {{num(2)}, input + "filename is required for Marvex figure export", "Marvex:print:InvalidInput"},
        {{num(0), chars("x")}, "print: figure handle must be positive", std::nullopt},
        {{num(NAN), chars("x")}, "print: figure handle must be finite", std::nullopt},
        {{chars("x"), chars("-dpng"), chars("-dpng")}, option + "multiple output devices were specified",
         "Marvex:print:InvalidOption"},
        {{chars("x"), chars("-d")}, option + "device option must name a format, for example '-dpng'",
         "Marvex:print:InvalidOption"},
        {{chars("x"), chars("-Dpdf")}, device + "'-dpdf' is not available yet; Marvex currently supports '-dpng'",
         "Marvex:print:UnsupportedDevice"},
        {{chars("x"), chars("-dbmp")}, device + "unsupported output device '-dbmp'", "Marvex:print:UnsupportedDevice"},
        {{chars("x"), chars("-r00")}, option + "resolution must be positive, or use '-r0' for default screen resolution",
         "Marvex:print:InvalidOption"},
        {{chars("x"), chars("-r")}, option + "expected '-r<N>' with a positive integer DPI", "Marvex:print:InvalidOption"},
        {{chars("x"), chars("-r-5")}, option + "expected '-r<N>' with a positive integer DPI", "Marvex:print:InvalidOption"},
        {{chars("x"), chars("-r1.5")}, option + "expected '-r<N>' with a positive integer DPI", "Marvex:print:InvalidOption"},
        {{chars("x"), chars("-Quality")}, option + "unsupported option '-Quality'", "Marvex:print:InvalidOption"},
        {{chars("a"), chars("b")}, input + "unexpected extra filename argument 'b'", "Marvex:print:InvalidInput"},
        {{chars(" ")}, input + "empty string arguments are not valid print options", "Marvex:print:InvalidInput"},
        {{chars("x"), string_row({"a", "b"})}, input + "string array arguments must be scalar", "Marvex:print:InvalidInput"},
        {{chars("x"), num(5)}, input + "expected string option or filename, got Num(5.0)", "Marvex:print:InvalidInput"},
    };
    for (const Case& c : cases) {
        auto r = parse(c.args);
        // Stops at the first case that is accepted, because there is then no error to read below.
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(r.error().identifier, c.identifier) << c.message;
    }
}

TEST(PrintPixelSize, ResolutionsAndLimits) {
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    // Sizes scale from 800 x 600 at 150 DPI, so 300 DPI doubles both sides.
    EXPECT_EQ(*plotting::print_pixel_size(150), (Size{800, 600}));
    EXPECT_EQ(*plotting::print_pixel_size(300), (Size{1600, 1200}));
    // Fractions round up: 800 / 150 is 5.33 and gives 6, while 600 / 150 is exactly 4.
    EXPECT_EQ(*plotting::print_pixel_size(1), (Size{6, 4}));
    // The largest resolution accepted: 800 * 1536 / 150 is exactly 8192. One DPI more makes the
    // width 8197.33, rounded up to the 8198 that the message names.
    EXPECT_EQ(*plotting::print_pixel_size(1536), (Size{8192, 6144}));
    auto big = plotting::print_pixel_size(1537);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message,
              "print: invalid option: resolution '-r1537' would produce an unsupported image dimension (8198px)");
}

// The ending is added unless the name already has it in either case, and another ending is kept,
// not replaced. A trailing slash is dropped before the ending is added, and a name that is only
// ".png" counts as having no ending.
TEST(PngTargetPath, Names) {
    const std::pair<const char*, const char*> cases[] = {
        {"fig", "fig.png"}, {"fig.PNG", "fig.PNG"}, {"a.b", "a.b.png"}, {"chart.jpg", "chart.jpg.png"},
        {"dir/", "dir.png"}, {"out/.png", "out/.png.png"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(plotting::png_target_path(in)->string(), out) << in;
    // None of these ends in a name that a file could have, so no target is made.
    for (const char* bad : {"", "/", "a/.."}) EXPECT_FALSE(plotting::png_target_path(bad)) << bad;
}

class WriteExportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "print-XXXXXX").string();
        // mkdtemp writes the folder's final name over the X's in place, so it needs a mutable
        // string. The assertion keeps the test body from running without a folder.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Names directly in the folder, dot files included, so a forgotten temporary file shows up.
    // They are sorted because directory iteration has no fixed order.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::filesystem::path dir_;
};

TEST_F(WriteExportFileTest, ReplacesTargetAndLeavesNoTemporaryFile) {
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(plotting::write_export_file(dir_ / "f.png", bytes));
    // The second write meets an existing target. The size of 3 checked below shows that the
    // content was replaced, not appended to.
    ASSERT_TRUE(plotting::write_export_file(dir_ / "f.png", bytes));
    EXPECT_EQ(entries(), (std::vector<std::string>{"f.png"}));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "f.png"), 3u);
}

TEST_F(WriteExportFileTest, SkipsTakenTemporaryNames) {
    // Leftovers of killed exports under the first counter values; this process has made only a few
    // exports so far, so the next value is among them.
    for (int i = 0; i < 30; ++i) std::ofstream(dir_ / (".g.png." + std::to_string(i) + ".tmp"));
    const std::vector<std::uint8_t> bytes{7};
    ASSERT_TRUE(plotting::write_export_file(dir_ / "g.png", bytes));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "g.png"), 1u);
    // 30 leftovers and the new g.png. Had the export taken over a leftover and renamed it to the
    // target, only 30 entries would remain.
    EXPECT_EQ(entries().size(), 31u);  // the leftovers stay untouched
}

TEST_F(WriteExportFileTest, FailuresNameThePathsAndCleanUp) {
    const std::vector<std::uint8_t> bytes{1};
    // The parent folder does not exist, so the write fails at its first step, opening the
    // temporary file.
    auto missing = plotting::write_export_file(dir_ / "no" / "f.png", bytes);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().identifier, "Marvex:print:IoFailure");
    EXPECT_NE(missing.error().message.find("unable to open temporary file"), std::string::npos);
    // A folder that is not empty stands at the target's name. The temporary file can still be
    // opened beside it, so the failure comes only at the replacement, when there is a file to
    // clean up.
    std::filesystem::create_directories(dir_ / "d.png" / "inner");
    auto onto_folder = plotting::write_export_file(dir_ / "d.png", bytes);
    ASSERT_FALSE(onto_folder);
    EXPECT_NE(onto_folder.error().message.find("unable to replace"), std::string::npos);
    // Covers both failures: the temporary file is gone, and the missing folder "no" was not
    // created.
    EXPECT_EQ(entries(), (std::vector<std::string>{"d.png"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
