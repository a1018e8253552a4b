/*
 * Turns array payloads and chunk indexes into JSON text and back, and does the arithmetic that
 * cuts a column-major array into a grid of chunks. The record traits name the JSON fields, and the
 * parse and write functions reach them through the JSON library. Cells from chunk_grid go to
 * gather_chunk, which packs a chunk's elements into a buffer, or to scatter_chunk, which puts them
 * back. Both use the same run walker, so they agree on element order. Chunk keys are grid
 * coordinates joined by dots.
 */
#include "marvex/marvex-runtime/data/chunk_format.hpp"

#include "common/http/sha256.hpp"
#include "common/json/record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mrd = marvex_runtime::data;

// The field order is part of the format: objects are written in this order, and a payload given as
// a JSON array is matched by position, so ["f64",[1],[3]] fills dtype, shape and values.
template <>
struct qv::json::RecordTraits<mrd::DataArrayPayload> {
    using M = mrd::DataArrayPayload;
    static constexpr std::string_view expecting = "struct DataArrayPayload with 3 elements";
    static constexpr auto fields =
        field_list(required("dtype", &M::dtype), required("shape", &M::shape), required("values", &M::values));
};

template <>
struct qv::json::RecordTraits<mrd::DataChunkIndexEntry> {
    using M = mrd::DataChunkIndexEntry;
    static constexpr std::string_view expecting = "struct DataChunkIndexEntry with 8 elements";
    // An entry without coords or shape still reads and leaves those vectors empty, so code that
    // uses them must allow for that.
    static constexpr auto fields = field_list(
        required("key", &M::key), required("object_id", &M::object_id), required("hash", &M::hash),
        required("bytes_raw", &M::bytes_raw), required("bytes_stored", &M::bytes_stored),
        defaulted("coords", &M::coords), defaulted("shape", &M::shape), required("data_path", &M::data_path));
};

template <>
struct qv::json::RecordTraits<mrd::DataChunkIndex> {
    using M = mrd::DataChunkIndex;
    static constexpr std::string_view expecting = "struct DataChunkIndex with 3 elements";
    static constexpr auto fields = field_list(required("schema_version", &M::schema_version),
                                              required("array", &M::array), required("chunks", &M::chunks));
};

namespace marvex_runtime::data {

qv::json::JStatus F64Values::read_json(qv::json::TextSource& s, F64Values& out) {
    using qv::json::Token;
    Token t = QV_TRY(s.peek());
    if (t != Token::Array) return qv::fail(qv::json::invalid_type(s, "a sequence"));
    QV_CHECK(s.begin_array());
    // Drops what the target held before, so reading into a used object does not append to it.
    out.v.clear();
    while (QV_TRY(s.next_element())) {
        Token e = QV_TRY(s.peek());
        if (e == Token::Null) {
            QV_CHECK(s.read_null());
            // JSON has no NaN, so null stands for it and the element keeps its position in the
            // array.
            out.v.push_back(std::numeric_limits<double>::quiet_NaN());
        } else if (e == Token::Number) {
            out.v.push_back(QV_TRY(s.read_number()).as_double());
        } else {
            return qv::fail(qv::json::invalid_type(s, "f64"));
        }
    }
    return {};
}

void F64Values::write_json(qv::json::Writer& w, const F64Values& v) {
    w.begin_array();
    for (double d : v.v) w.f64(d);
    w.end_array();
}

std::string chunk_payload_json(const DataArrayPayload& payload) {
    return qv::json::to_text_of(payload);
}

std::string chunk_index_json(const DataChunkIndex& index) {
    return qv::json::to_text_of(index);
}

std::string chunk_hash_text(std::string_view bytes) {
    return "sha256:" + qv::http::sha256_hex(bytes);
}

qv::Result<DataArrayPayload, std::string> parse_data_array_payload(std::string_view bytes) {
    auto r = qv::json::from_text<DataArrayPayload>(bytes);
    // Flattens the reader's error to text, the error type these two parse functions share.
    if (!r) return qv::fail(r.error().to_string());
    return std::move(*r);
}

qv::Result<DataChunkIndex, std::string> parse_chunk_index(std::string_view bytes) {
    auto r = qv::json::from_text<DataChunkIndex>(bytes);
    if (!r) return qv::fail(r.error().to_string());
    return std::move(*r);
}

DResult<std::optional<std::uint64_t>> parse_chunk_key_part(std::string_view key, std::size_t& pos) {
    // Only a position beyond the size means the end. An empty key starts at position 0 with size
    // 0, so it goes on and fails below for having no digits.
    if (pos > key.size()) return std::optional<std::uint64_t>{};
    auto invalid = [&] { return qv::fail(qv::Error{fmt::format("invalid chunk key '{}'", key)}); };
    std::size_t i = pos;
    // One leading plus is accepted, and so are leading zeros: "+1.02" reads as 1 and 2. Different
    // texts can therefore name the same coordinates.
    if (i < key.size() && key[i] == '+') ++i;
    const std::size_t digits = i;
    std::uint64_t value = 0;
    for (; i < key.size() && key[i] != '.'; ++i) {
        const char c = key[i];
        if (c < '0' || c > '9') return invalid();
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so
        // far, a next digit 5 gives the limit 1844674407370955161 and passes; a digit 6 lowers the
        // limit to 1844674407370955160 and fails.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return invalid();
        value = value * 10 + d;
    }
    // Catches an empty component, as in "1..2" or ".1", and a plus with no digit after it.
    if (i == digits) return invalid();
    // After the last component this is size + 1, the value that the first test of the next call
    // takes as the end.
    pos = i + 1;  // past the "." (or past the end)
    if (i < key.size() && i + 1 == key.size()) return invalid();  // trailing "."
    return std::optional<std::uint64_t>{value};
}

DResult<std::vector<std::uint64_t>> parse_chunk_key(std::string_view key) {
    std::vector<std::uint64_t> coords;
    std::size_t pos = 0;
    for (;;) {
        auto part = parse_chunk_key_part(key, pos);
        if (!part) return qv::fail(std::move(part.error()));
        // An empty optional ends the key. At least one component has been read by then, since an
        // empty key fails on the first call.
        if (!*part) return coords;
        coords.push_back(**part);
    }
}

std::string chunk_key(const std::vector<std::uint64_t>& coords) {
    std::string key;
    for (std::size_t d = 0; d < coords.size(); ++d) {
        if (d) key += '.';
        key += std::to_string(coords[d]);
    }
    return key;
}

std::string chunk_object_id(std::string_view key) {
    std::string id = "obj_";
    id.append(key);
    // Starts after the four characters of the prefix and changes nothing but dots.
    std::replace(id.begin() + 4, id.end(), '.', '_');
    return id;
}

std::vector<ChunkCell> chunk_grid(const std::vector<std::uint64_t>& shape, const std::vector<std::uint64_t>& chunk_shape) {
    const std::size_t rank = shape.size();
    std::vector<std::uint64_t> len(rank), count(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        // Dimensions that chunk_shape does not cover get length 1, and its surplus entries are
        // ignored.
        len[d] = d < chunk_shape.size() && chunk_shape[d] ? chunk_shape[d] : 1;
        if (shape[d] == 0) return {};
        // Rounds up without adding to the shape first, which could overflow: 5 elements in chunks
        // of 2 give 2 + 1 = 3 chunks.
        count[d] = shape[d] / len[d] + (shape[d] % len[d] ? 1 : 0);
    }
    std::vector<ChunkCell> cells;
    std::vector<std::uint64_t> k(rank, 0);
    for (;;) {
        ChunkCell c;
        c.coords = k;
        c.origin.resize(rank);
        c.shape.resize(rank);
        for (std::size_t d = 0; d < rank; ++d) {
            c.origin[d] = k[d] * len[d];
            // Cuts the last chunk at the array's edge. For length 5 and chunks of 2, coordinate 2
            // starts at 4 and keeps min(1, 2) = 1 element.
            c.shape[d] = std::min(shape[d] - c.origin[d], len[d]);
        }
        cells.push_back(std::move(c));
        // Counts up like an odometer with the first dimension as the fastest wheel; a carry out of
        // the last dimension ends the walk. At rank 0 this happens at once, which leaves one cell
        // with empty vectors.
        std::size_t d = 0;
        for (; d < rank; ++d) {
            if (++k[d] < count[d]) break;
            k[d] = 0;
        }
        if (d == rank) return cells;
    }
}

namespace {

// Calls run(array_offset, run_offset_in_chunk, run_length) for each contiguous run along the
// first dimension of the chunk.
template <class F>
void for_each_run(const std::vector<std::uint64_t>& shape, const ChunkCell& cell, F&& run) {
    const std::size_t rank = shape.size();
    // An array without dimensions holds one element.
    if (rank == 0) {
        run(0, 0, 1);
        return;
    }
    // The loop below runs at least once, so a cell without elements has to leave here.
    for (std::uint64_t n : cell.shape)
        if (n == 0) return;
    std::vector<std::uint64_t> stride(rank);
    std::uint64_t s = 1;
    for (std::size_t d = 0; d < rank; ++d) {
        // Column-major strides: shape 5, 3, 4 gives 1, 5, 15.
        stride[d] = s;
        s *= shape[d];
    }
    const std::uint64_t inner = cell.shape[0];
    // Entry 0 stays 0, because each run covers the whole first dimension of the cell.
    std::vector<std::uint64_t> local(rank, 0);
    std::uint64_t out = 0;
    for (;;) {
        std::uint64_t at = 0;
        // In a 5x3 array, a 2x2 cell with origin (2, 0) gives runs of 2 at array offsets 2 and 7,
        // packed at 0 and 2.
        for (std::size_t d = 0; d < rank; ++d) at += (cell.origin[d] + local[d]) * stride[d];
        run(at, out, inner);
        out += inner;
        std::size_t d = 1;
        for (; d < rank; ++d) {
            if (++local[d] < cell.shape[d]) break;
            local[d] = 0;
        }
        // With rank 1 the carry loop is skipped and the single run is the whole cell.
        if (d >= rank) return;
    }
}

}  // namespace

// The buffer needs room for the product of the cell's lengths and must not overlap the array, as
// memcpy requires.
void gather_chunk(const std::vector<std::uint64_t>& shape, const double* values, const ChunkCell& cell, double* out) {
    for_each_run(shape, cell, [&](std::uint64_t at, std::uint64_t o, std::uint64_t n) {
        std::memcpy(out + o, values + at, n * sizeof(double));
    });
}

void scatter_chunk(const std::vector<std::uint64_t>& shape, double* values, const ChunkCell& cell, const double* in) {
    for_each_run(shape, cell, [&](std::uint64_t at, std::uint64_t o, std::uint64_t n) {
        std::memcpy(values + at, in + o, n * sizeof(double));
    });
}

}  // namespace marvex_runtime::data
