// The text-input reader and the logical-result packing of the elementwise text builtins.
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

#include "marvex/marvex-runtime/builtins/strings/common/text_views.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

namespace sc = builtins::strings::common;
using Texts = std::vector<std::optional<std::string>>;

// Each case checks texts, shape and from_cell together, since callers rebuild an elementwise
// result from these three. The label is printed on failure to tell the cases apart.
TEST(TextInputsTest, CollectsEveryContainer) {
    auto check = [&](const char* label, const Value& value, const Texts& texts, std::initializer_list<uint64_t> shape_,
                     bool from_cell = false) {
        const Shape shape(shape_);
        auto r = sc::collect_text_elements("f", value, "first argument");
        ASSERT_TRUE(r) << label << ": " << r.error().message;
        EXPECT_EQ(r->texts, texts) << label;
        EXPECT_EQ(r->shape, shape) << label;
        EXPECT_EQ(r->from_cell, from_cell) << label;
    };
    // Rows decide the outcome, not characters: 0x5 yields no texts, while 1x0 yields one empty
    // text and 3x0 yields three.
    check("0x5 char", char_block(0, 5, U""), {}, {0, 1});
    check("1x0 char", char_block(1, 0, U""), {""}, {1, 1});
    check("3x0 char", char_block(3, 0, U""), {"", "", ""}, {3, 1});
    check("char rows keep blanks", char_rows({U"ab ", U"cde"}), {"ab ", "cde"}, {2, 1});
    // The same word is missing as a string but plain text as a char array, as the next case shows.
    check("missing in capitals", str("<MISSING>"), {std::nullopt}, {1, 1});
    check("char missing is text", chars("<missing>"), {"<missing>"}, {1, 1});
    check("string array order", strs({2, 3}, {"a", "b", "c", "d", "e", "f"}), {"a", "b", "c", "d", "e", "f"}, {2, 3});
    // No texts does not mean a lost shape: the 2x0 size survives for the elementwise result.
    check("2x0 string array", strs({2, 0}, {}), {}, {2, 0});
    check("3-D string array", strs({2, 2, 2}, {"1", "2", "3", "4", "5", "6", "7", "8"}),
          {"1", "2", "3", "4", "5", "6", "7", "8"}, {2, 2, 2});
    // The literal lists the elements row by row, so the expected a, c, b, d shows the switch to
    // column order.
    check("cell column by column", cell_of({2, 2}, {str("a"), chars("b"), str("c"), chars("d")}), {"a", "c", "b", "d"},
          {2, 2}, true);
    // A 0x0 char inside a cell counts as empty text, unlike a top-level char array without rows,
    // which yields no texts.
    check("cell of 0x0 char", cell_of({1, 1}, {char_block(0, 0, U"")}), {""}, {1, 1}, true);
    check("cell of one-element string array", cell_of({1, 1}, {strs({1, 1}, {"<missing>"})}), {std::nullopt}, {1, 1},
          true);
}

TEST(TextInputsTest, RefusalsAndPacking) {
    const std::string cell_message = "f: cell array elements must be character vectors or string scalars";
    // The three refusals are a char array of two rows, a string array of two elements and a
    // number. They share one message, in which the argument label "pattern" does not appear.
    for (const Value& v : {cell_of({1, 1}, {char_rows({U"abc", U"def"})}), cell_of({1, 1}, {strs({1, 2}, {"a", "b"})}),
                           cell_of({1, 1}, {num(1)})}) {
        auto r = sc::collect_text_elements("f", v, "pattern");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, cell_message);
        EXPECT_EQ(r.error().context.builtin, "f");
        EXPECT_FALSE(r.error().identifier);
    }
    // Even an empty numeric matrix is refused, and this message does name the argument label.
    auto numeric = sc::collect_text_elements("f", tensor({0, 0}, {}), "pattern");
    ASSERT_FALSE(numeric);
    EXPECT_EQ(numeric.error().message,
              "f: pattern must be text (string array, character array, or cell array of character vectors)");

    // A flag of 7 becomes true, and in the 2x2 case 2 is stored as 1, so flags need not be
    // normalised beforehand.
    EXPECT_EQ(*sc::logical_output_value("f", {7}, {1, 1}), flag(true));
    EXPECT_EQ(*sc::logical_output_value("f", {}, {0, 1}), flags({0, 1}, {}));
    EXPECT_EQ(*sc::logical_output_value("f", {1, 0, 0, 2}, {2, 2}), flags({2, 2}, {1, 0, 0, 1}));
    // Two flags cannot fill a 3x1 shape; the array's own error comes back with the builtin's name
    // in front.
    auto refused = sc::logical_output_value("f", {1, 0}, {3, 1});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("f: LogicalArray data length 2")) << refused.error().message;
    EXPECT_EQ(refused.error().context.builtin, "f");
}

// The two readers are separate code that must agree, so each value goes through both and the
// results are compared entry by entry.
TEST(TextInputsTest, ViewsReadLikeTheCollector) {
    // The cell mixes char text, a missing string in mixed case, an empty char block and a
    // one-element string array, which covers the element forms both readers accept.
    const Value cell = cell_of({2, 2}, {chars("ab"), str("<Missing>"), char_block(0, 0, U""), strs({1, 1}, {"x"})});
    for (const Value& v : {cell, char_rows({U"ab", U"cd"}), strs({1, 2}, {"a", "<missing>"}), str("short")}) {
        auto elements = sc::collect_text_elements("f", v, "first argument");
        auto views = sc::collect_text_views("f", v, "first argument");
        ASSERT_TRUE(elements && views);
        EXPECT_EQ(views->shape, elements->shape);
        EXPECT_EQ(views->from_cell, elements->from_cell);
        ASSERT_EQ(views->size(), elements->texts.size());
        // Reading through the moved record would fail if a view pointed into the record itself and
        // not into heap storage it owns.
        auto moved = std::move(views).value();  // the views survive a move of the record
        for (size_t i = 0; i < moved.size(); ++i) {
            EXPECT_EQ(moved.is_missing(i), !elements->texts[i].has_value());
            // A missing entry has no text on the collector's side, so the texts are compared only
            // when present.
            if (elements->texts[i]) {
                EXPECT_EQ(moved.texts[i], *elements->texts[i]);
            }
        }
    }
    EXPECT_EQ(failure_of(qv::fail(sc::collect_text_views("f", num(1), "pattern").error())).message,
              "f: pattern must be text (string array, character array, or cell array of character vectors)");
}

TEST(TextInputsTest, LoweringAndTransformTypes) {
    const Texts lowered = sc::lowercase_text_list({u8(U"ABCÉ"), std::nullopt, u8(U"ΟΔΟΣ"),
                                                   u8(U"İ")});
    EXPECT_EQ(lowered, (Texts{u8(U"abcé"), std::nullopt, u8(U"οδος"), u8(U"i̇")}));
    const ResolverContext ctx{};
    const Type cell_of_strings = Type::cell_of(Type::String{});
    // String and cell-of-string types pass through unchanged; a tensor type or an empty argument
    // list resolves to Any.
    EXPECT_EQ(sc::text_transform_type_resolver(std::vector<Type>{Type::String{}}, ctx), Type(Type::String{}));
    EXPECT_EQ(sc::text_transform_type_resolver(std::vector<Type>{cell_of_strings}, ctx), cell_of_strings);
    EXPECT_EQ(sc::text_transform_type_resolver(std::vector<Type>{Type::Tensor{}}, ctx), Type(Type::Any{}));
    EXPECT_EQ(sc::text_transform_type_resolver(std::vector<Type>{}, ctx), Type(Type::Any{}));
}

}  // namespace
}  // namespace marvex_runtime::testing
