/*
 * Compares the chunk grid, element copying, JSON text and chunk keys with values worked out by
 * hand. The grid tests go from cells to keys and shapes, then copy numbered elements out and back.
 * The format tests fix the exact text written, then feed the readers reordered, partial and broken
 * input to show what they accept.
 */
#include "marvex/marvex-runtime/data/chunk_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace marvex_runtime::data {
namespace {

using Dims = std::vector<std::uint64_t>;

// Reduces cells to their keys, so that one comparison checks both the number of chunks and their
// order.
std::vector<std::string> keys_of(const std::vector<ChunkCell>& cells) {
    std::vector<std::string> keys;
    for (const ChunkCell& c : cells) keys.push_back(chunk_key(c.coords));
    return keys;
}

TEST(ChunkGrid, VisitOrderKeysAndEdges) {
    // Five rows in twos make 3 chunks and three columns in twos make 2, so there are 6 cells and
    // the row coordinate moves fastest.
    const auto cells = chunk_grid({5, 3}, {2, 2});
    EXPECT_EQ(keys_of(cells), (std::vector<std::string>{"0.0", "1.0", "2.0", "0.1", "1.1", "2.1"}));
    const std::vector<Dims> shapes{{2, 2}, {2, 2}, {1, 2}, {2, 1}, {2, 1}, {1, 1}};
    for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i].shape, shapes[i]) << i;
    EXPECT_EQ(chunk_object_id("0.2"), "obj_0_2");
    EXPECT_EQ(chunk_object_id(chunk_key({1, 0, 3})), "obj_1_0_3");

    struct Case {
        Dims shape, chunk;
        std::vector<std::string> keys;
        Dims first_shape;
    };
    // Missing and zero extents count as 1, so {3, 4} cut by {0, 5} gives three cells of 1 by 4.
    // The third extent of {4, 4, 4} has no dimension to apply to, and a zero-length dimension
    // leaves no cells.
    const Case cases[] = {
        {{2, 2}, {}, {"0.0", "1.0", "0.1", "1.1"}, {1, 1}},
        {{3, 4}, {0, 5}, {"0.0", "1.0", "2.0"}, {1, 4}},
        {{3, 2}, {4, 4, 4}, {"0.0"}, {3, 2}},
        {{0, 3}, {2, 2}, {}, {}},
        {{3, 0}, {2, 2}, {}, {}},
    };
    for (const Case& c : cases) {
        const auto g = chunk_grid(c.shape, c.chunk);
        EXPECT_EQ(keys_of(g), c.keys);
        // An empty grid has no first cell to look at.
        if (!g.empty()) {
            EXPECT_EQ(g[0].shape, c.first_shape);
        }
    }
}

TEST(ChunkGrid, GatherAndScatterAreInverse) {
    const Dims shape{5, 3, 4};
    std::vector<double> values(60);
    // Each element holds its own offset, so a copied value tells where it came from.
    std::iota(values.begin(), values.end(), 0.0);
    // No source value is -1, so an element that no chunk writes back would show up in the final
    // comparison.
    std::vector<double> rebuilt(60, -1);
    for (const ChunkCell& c : chunk_grid(shape, {2, 2, 3})) {
        const std::size_t n = c.shape[0] * c.shape[1] * c.shape[2];
        std::vector<double> block(n);
        gather_chunk(shape, values.data(), c, block.data());
        // First element: the chunk's origin; last element: its far corner.
        EXPECT_EQ(block.front(), c.origin[0] + 5 * c.origin[1] + 15 * c.origin[2]);
        // The factors 5 and 15 are the strides of the second and third dimensions: 5, then 5 * 3.
        EXPECT_EQ(block.back(), (c.origin[0] + c.shape[0] - 1) + 5 * (c.origin[1] + c.shape[1] - 1) +
                                    15 * (c.origin[2] + c.shape[2] - 1));
        scatter_chunk(shape, rebuilt.data(), c, block.data());
    }
    EXPECT_EQ(rebuilt, values);

    // Chunk 2.1 of a 5x3 array with 2x2 chunks holds the element at row 5, column 3.
    const auto g = chunk_grid({5, 3}, {2, 2});
    // The last cell starts at (4, 2) and is 1 by 1, so a single double is enough room; its offset
    // is 4 + 5 * 2 = 14.
    double one = 0;
    gather_chunk({5, 3}, values.data(), g.back(), &one);
    EXPECT_EQ(one, 14.0);
}

TEST(ChunkFormat, PayloadTextAndNonFiniteValues) {
    DataArrayPayload p{"f64", {2, 2}, {{1.5, 0.1, std::nan(""), -INFINITY}}};
    const std::string text = chunk_payload_json(p);
    // NaN and negative infinity both become null, which is why both read back as NaN below.
    EXPECT_EQ(text, R"({"dtype":"f64","shape":[2,2],"values":[1.5,0.1,null,null]})");
    auto back = parse_data_array_payload(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->shape, p.shape);
    EXPECT_EQ(back->values.v[1], 0.1);
    EXPECT_TRUE(std::isnan(back->values.v[2]));
    EXPECT_TRUE(std::isnan(back->values.v[3]));

    // Object fields may come in any order, and the unknown field x is skipped along with its
    // nested value.
    auto extra = parse_data_array_payload(R"({"x":{"y":1},"values":[1e300,-2],"shape":[2],"dtype":"f32"})");
    ASSERT_TRUE(extra) << extra.error();
    EXPECT_EQ(extra->values.v, (std::vector<double>{1e300, -2}));
    // The same record as a JSON array, matched by position.
    EXPECT_TRUE(parse_data_array_payload(R"(["f64",[1],[3]])"));
    // In turn: a string among the values, a negative extent, a missing shape, an array one element
    // short, and text that breaks off.
    for (std::string_view bad : {R"({"dtype":"f64","shape":[1],"values":["1"]})", R"({"dtype":"f64","shape":[-1],"values":[]})",
                                 R"({"dtype":"f64","values":[]})", R"(["f64",[1]])", "{"}) {
        EXPECT_FALSE(parse_data_array_payload(bad)) << bad;
    }
}

TEST(ChunkFormat, IndexTextAndReading) {
    DataChunkIndex index;
    index.array = "temps";
    // Both sizes are 3 because the hashed text "abc" has three bytes; its SHA-256 digest is a
    // well-known test value.
    index.chunks.push_back({"0.1", "obj_0_1", chunk_hash_text("abc"), 3, 3, {0, 1}, {2, 1}, "arrays/temps/chunks/obj_0_1.json"});
    const std::string text = chunk_index_json(index);
    EXPECT_EQ(text, R"({"schema_version":1,"array":"temps","chunks":[{"key":"0.1","object_id":"obj_0_1",)"
                    R"("hash":"sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",)"
                    R"("bytes_raw":3,"bytes_stored":3,"coords":[0,1],"shape":[2,1],)"
                    R"("data_path":"arrays/temps/chunks/obj_0_1.json"}]})");
    auto back = parse_chunk_index(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->chunks, index.chunks);

    // Another schema version and an unknown field are accepted, coords and shape may be absent,
    // and object and array entries can be mixed in one list.
    auto lenient = parse_chunk_index(
        R"({"schema_version":7,"array":"other","more":1,"chunks":[{"key":"1.0","object_id":"o","hash":"h",)"
        R"("bytes_raw":1,"bytes_stored":1,"data_path":"p"}, ["2.0","o","h",1,1,[2,0],[1,1],"q"]]})");
    ASSERT_TRUE(lenient) << lenient.error();
    EXPECT_EQ(lenient->schema_version, 7u);
    EXPECT_TRUE(lenient->chunks[0].coords.empty());
    EXPECT_TRUE(lenient->chunks[0].shape.empty());
    EXPECT_EQ(lenient->chunks[1].data_path, "q");

    // The repeated key is what gets reported, although the entry also lacks required fields.
    auto twice = parse_chunk_index(R"({"schema_version":1,"array":"a","chunks":[{"key":"0","key":"1"}]})");
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().find("duplicate field `key`"), std::string::npos) << twice.error();
    auto missing = parse_chunk_index(R"({"schema_version":1,"array":"a","chunks":[{"key":"0","object_id":"o",
"hash":"h","bytes_raw":1,"bytes_stored":1}]})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing field `data_path` at line 2"), std::string::npos) << missing.error();
}

TEST(ChunkFormat, ChunkKeys) {
    struct Case {
        std::string_view key;
        // Without a value, the key must be refused.
        std::optional<Dims> coords;
    };
    // The largest 64-bit value is accepted and the next one up is refused. Signs other than one
    // plus, blanks, letters and empty components fail too.
    const Case cases[] = {
        {"0.2", Dims{0, 2}},
        {"1.0.3", Dims{1, 0, 3}},
        {"+1.02", Dims{1, 2}},
        {"18446744073709551615", Dims{18446744073709551615ull}},
        {"18446744073709551616", std::nullopt},
        {"1..2", std::nullopt},
        {"1.", std::nullopt},
        {".1", std::nullopt},
        {"-1.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1.x", std::nullopt},
        {"1. 2", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = parse_chunk_key(c.key);
        if (c.coords) {
            ASSERT_TRUE(r) << c.key;
            EXPECT_EQ(*r, *c.coords) << c.key;
        } else {
            ASSERT_FALSE(r) << c.key;
            // The message quotes the key exactly as given.
            EXPECT_EQ(r.error().message, "invalid chunk key '" + std::string(c.key) + "'");
        }
    }
}

}  // namespace
}  // namespace marvex_runtime::data
