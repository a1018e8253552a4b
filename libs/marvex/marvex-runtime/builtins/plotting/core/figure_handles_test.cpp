// The figure-handle readers shared by the figure commands, with the caller's builtin name in the errors.
#include <algorithm>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/figure_handles.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::testing {
namespace {

namespace plotting = builtins::plotting;
using plotting::FigureHandle;

// Returns "<ok>" for a success so that an unexpected handle list shows up as a text mismatch.
// Failures are also checked for the builtin name "clf" and for having no identifier, so callers
// must pass "clf" to the reader.
std::string failure_text(const qv::Result<std::vector<FigureHandle>, RuntimeError>& r) {
    if (r) return "<ok>";
    EXPECT_EQ(r.error().context.builtin, std::optional<std::string>("clf"));
    EXPECT_EQ(r.error().identifier, std::nullopt);
    return r.error().message;
}

TEST(FigureHandleReadersTest, TrimmedTextOfStringsAndCharArrays) {
    EXPECT_EQ(plotting::trimmed_text_arg(value_of("\"  7 \"")), "7");
    // The rows 'a ' and ' b' are joined before trimming, so the two inner spaces stay.
    EXPECT_EQ(plotting::trimmed_text_arg(value_of("['a '; ' b']")), "a  b");  // every row, in order
    EXPECT_EQ(plotting::trimmed_text_arg(value_of("''")), "");
    // A string array with two elements gives none, as a number does, whereas the empty char array
    // above still counts as text.
    EXPECT_EQ(plotting::trimmed_text_arg(value_of("[\"a\" \"b\"]")), std::nullopt);
    EXPECT_EQ(plotting::trimmed_text_arg(value_of("7")), std::nullopt);
}

TEST(FigureHandleReadersTest, HandleTexts) {
    // A case without a handle must fail with the given message; with a handle, the message is not
    // looked at.
    struct Case {
        const char* text;
        std::optional<FigureHandle> handle;
        const char* message;
    };
    for (const Case& c : {
             // The table holds both sides of the 32-bit limit: 4294967295 is accepted and
             // 4294967296 is refused.
             Case{"7", 7, ""},
             Case{" +12 ", 12, ""},
             Case{"4294967295", 4294967295u, ""},
             Case{"  ", std::nullopt, "clf: handle text cannot be empty"},
             Case{"0", std::nullopt, "clf: figure handle must be positive"},
             Case{"+", std::nullopt, "clf: expected numeric figure handle text, got `+`"},
             Case{"-1", std::nullopt, "clf: expected numeric figure handle text, got `-1`"},
             Case{"1.5", std::nullopt, "clf: expected numeric figure handle text, got `1.5`"},
             Case{"1 2", std::nullopt, "clf: expected numeric figure handle text, got `1 2`"},
             Case{"4294967296", std::nullopt, "clf: expected numeric figure handle text, got `4294967296`"},
         }) {
        auto r = plotting::parse_figure_handle_text(c.text, "clf");
        if (c.handle) {
            // Zero is not a valid handle, so a failed parse turns into 0 here and cannot match an
            // expected handle.
            EXPECT_EQ(r ? *r : 0u, *c.handle) << c.text;
        } else {
            EXPECT_EQ(r ? "<ok>" : r.error().message, c.message) << c.text;
        }
    }
    // The parse failure is kept as the cause.
    auto digit = plotting::parse_figure_handle_text("x1", "clf");
    ASSERT_FALSE(digit);
    // Ends the test before a missing cause would be dereferenced.
    ASSERT_NE(digit.error().cause(), nullptr);
    EXPECT_EQ(digit.error().cause()->display(), "invalid digit found in string");
    auto large = plotting::parse_figure_handle_text("99999999999", "clf");
    EXPECT_EQ(large.error().cause()->display(), "number too large to fit in target type");
}

TEST(FigureHandleReadersTest, HandleValues) {
    using H = std::vector<FigureHandle>;
    EXPECT_EQ(plotting::parse_figure_handles(value_of("2.5"), "clf").value(), H{3});  // halves away from zero
    EXPECT_EQ(plotting::parse_figure_handles(value_of("uint8(4)"), "clf").value(), H{4});
    // A number wraps where text does not: 4294967297 is 4294967296 + 1, which leaves 1, while the
    // text reader refuses values over 32 bits.
    EXPECT_EQ(plotting::parse_figure_handles(value_of("4294967297"), "clf").value(), H{1});  // low 32 bits
    EXPECT_EQ(plotting::parse_figure_handles(value_of("[3 1 3]"), "clf").value(), (H{3, 1, 3}));
    EXPECT_EQ(plotting::parse_figure_handles(value_of("' 6 '"), "clf").value(), H{6});

    EXPECT_EQ(failure_text(plotting::parse_figure_handles(value_of("\" \""), "clf")), "clf: handle string cannot be empty");
    EXPECT_EQ(failure_text(plotting::parse_figure_handles(value_of("zeros(1, 0)"), "clf")),
              "clf: handle array cannot be empty");
    // One bad element fails the whole array, although 1 alone would be accepted.
    EXPECT_EQ(failure_text(plotting::parse_figure_handles(value_of("[1 Inf]"), "clf")),
              "clf: figure handle must be finite");
    EXPECT_EQ(failure_text(plotting::parse_figure_handles(value_of("-0.4"), "clf")),
              "clf: figure handle must be positive");
    // Logical values are refused although they could be read as numbers, and so is a string array
    // whose elements are digits.
    for (const char* other : {"true", "logical([1 0])", "[\"1\" \"2\"]", "{1}", "1+2i", "struct('a', 1)"})
        EXPECT_EQ(failure_text(plotting::parse_figure_handles(value_of(other), "clf")), "clf: unsupported argument type")
            << other;
}

TEST(FigureHandleReadersTest, AllFigureHandlesListsTheRegistry) {
    {
        // The inner block ends the test's own hold on the registry before all_figure_handles asks
        // for it.
        auto reg = plotting::plot_registry();
        // Figures left from earlier use of the registry would otherwise appear in the list next to
        // 3 and 9.
        reg->figures.clear();
        reg->figure_mut(3);
        reg->figure_mut(9);
    }
    std::vector<FigureHandle> handles = plotting::all_figure_handles();
    // The registry's order is not what is tested here, so the handles are sorted before the
    // comparison.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles, (std::vector<FigureHandle>{3, 9}));
}

}  // namespace
}  // namespace marvex_runtime::testing
