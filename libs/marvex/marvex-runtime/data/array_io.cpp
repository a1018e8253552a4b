/*
 * Writes, reads, patches and cleans up arrays kept in a dataset folder as a whole payload file,
 * one file per chunk and an index naming the chunks. A write puts its data into files named after
 * a generation number, offers the chunks for upload and writes the index last, so an index never
 * precedes its chunks. Reads go through two process-wide caches guarded by mutexes, which a write
 * empties when it begins and ends. Values lie with the first dimension running fastest. Finally,
 * collect_unreferenced_files deletes what a given metadata entry no longer reaches.
 */
#include "marvex/marvex-runtime/data/array_io.hpp"

#include "common/fs/confine.hpp"
#include "marvex/marvex-filesystem/provider.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace marvex_runtime::data {

namespace fs = marvex_filesystem;

namespace {

qv::Failure<qv::Error> err(std::string message) {
    return qv::fail(qv::Error{std::move(message)});
}

// A view, not a copy: the text must outlive the call that uses the bytes.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string_view as_text(const fs::Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Keeps the serialized text next to its descriptor, so the upload sends the very bytes that were
// written and hashed, without reading the file back.
struct UploadItem {
    fs::ChunkDescriptor chunk;
    std::string bytes;
};

UploadItem upload_item(const DataChunkIndexEntry& e, std::string bytes) {
    return {{e.key, e.object_id, e.hash, e.bytes_raw, e.bytes_stored}, std::move(bytes)};
}

// Empties the read caches when a write begins and when it ends.
struct ForgetCachedReads {
    ForgetCachedReads() { forget(); }
    // Runs on every way out, failures included, and drops whatever a reader on another thread
    // cached while the write was under way.
    ~ForgetCachedReads() { forget(); }
    ForgetCachedReads(const ForgetCachedReads&) = delete;
    ForgetCachedReads& operator=(const ForgetCachedReads&) = delete;
    static void forget();
};

// A payload or chunk file of a new generation: no index or manifest names it yet, so it is written
// in place; one left short by a crash is named by nothing and collected later.
DStatus write_new_file(const Path& path, std::string_view bytes, std::string_view what) {
    if (auto st = fs::write(path, as_bytes(bytes)); !st)
        return err(fmt::format("failed to write {} '{}': {}", what, path.string(), st.error().to_string()));
    return {};
}

// Offers the written chunks to the provider's upload service; a provider without one is skipped.
DStatus upload_chunks(const Path& dataset, std::string_view name, const std::vector<UploadItem>& items) {
    if (items.empty()) return {};
    fs::ChunkUploadRequest request{dataset.string(), std::string(name), {}};
    for (const UploadItem& item : items) request.chunks.push_back(item.chunk);
    auto targets = fs::chunk_upload_targets(request);
    if (!targets) {
        if (targets.error().kind() == fs::FsErrorKind::Unsupported) return {};
        return err(fmt::format("failed to request data chunk upload targets: {}", targets.error().to_string()));
    }
    for (const UploadItem& item : items) {
        const fs::UploadTarget* target = nullptr;
        // Targets are matched by key, not by position, so the provider may return them in any
        // order; the first match is taken.
        for (const fs::UploadTarget& t : *targets) {
            if (t.key == item.chunk.key) {
                target = &t;
                break;
            }
        }
        // Stops at the first chunk without a target. Chunks sent before it stay sent, but the
        // caller returns before it writes its index.
        if (!target) return err(fmt::format("missing upload target for chunk '{}'", item.chunk.key));
        if (auto st = fs::upload_chunk(*target, as_bytes(item.bytes)); !st)
            return err(fmt::format("failed to upload chunk '{}': {}", item.chunk.key, st.error().to_string()));
    }
    return {};
}

}  // namespace

// Saturates at the largest uint64 instead of wrapping, so the size limits in the readers still
// catch huge shapes. An empty shape gives 1, the single value of a scalar. A zero dimension, as in
// {4, 0, 3}, gives 0 unless an overflow came before it; the test of d also keeps the division from
// dividing by zero.
std::uint64_t element_count(const std::vector<std::uint64_t>& shape) {
    std::uint64_t n = 1;
    for (std::uint64_t d : shape) {
        if (d && n > std::numeric_limits<std::uint64_t>::max() / d) return std::numeric_limits<std::uint64_t>::max();
        n *= d;
    }
    return n;
}

// The first dimension has stride 1 and each later one the product of the lengths before it. Index
// {1, 2} in shape {3, 4} gives 1 + 2 * 3 = 7. An empty index into an empty shape gives 0.
DResult<std::uint64_t> linear_index(const std::vector<std::uint64_t>& index, const std::vector<std::uint64_t>& shape) {
    if (index.size() != shape.size()) return err("chunk index rank mismatch");
    std::uint64_t at = 0, stride = 1;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (index[d] >= shape[d]) return err("chunk index out of bounds");
        at += index[d] * stride;
        stride *= shape[d];
    }
    return at;
}

// Generation 0 carries no number: "index" gives index.json, and generation 3 gives index.3.json.
// The cleanup recognises exactly these forms in stored_file_of, so both must change together.
std::string generation_file_name(std::string_view stem, std::uint64_t generation) {
    return generation == 0 ? fmt::format("{}.json", stem) : fmt::format("{}.{}.json", stem, generation);
}

// Stores the array twice: once whole and once cut into chunks. A failure at any step returns
// before the index is written, leaving files of this generation that no new index names. On
// success the caller gets the paths of the payload and the index.
DResult<WrittenArray> dataset_write_array(const Path& dataset, std::string_view name,
                                          const std::vector<std::uint64_t>& chunk_shape,
                                          const DataArrayPayload& payload, std::uint64_t generation) {
    const ForgetCachedReads forget_reads;
    // Checked before any folder is created, because the name becomes part of the path; an empty
    // one would address the arrays folder itself.
    if (name.empty() || !qv::fs::is_relative_inside(name))
        return err(fmt::format("invalid array name '{}': it must stay inside the dataset folder", name));
    // The count must match exactly, because gather_chunk gets a bare pointer and finds its values
    // by shape alone. Shape {2, 3} needs 6 values.
    if (payload.values.v.size() != element_count(payload.shape))
        return err(fmt::format("array payload holds {} values, its shape [{}] needs {}", payload.values.v.size(),
                               fmt::join(payload.shape, ", "), element_count(payload.shape)));
    const Path array_dir = dataset / "arrays" / Path(std::string(name));
    if (auto st = fs::create_dir_all(array_dir); !st)
        return err(fmt::format("failed to create array dir '{}': {}", array_dir.string(), st.error().to_string()));
    const Path payload_path = array_dir / generation_file_name("data.f64", generation);
    if (auto st = write_new_file(payload_path, chunk_payload_json(payload), "payload"); !st)
        return qv::fail(std::move(st.error()));
    const Path chunks_dir = array_dir / "chunks";
    if (auto st = fs::create_dir_all(chunks_dir); !st)
        return err(fmt::format("failed to create chunk dir '{}': {}", chunks_dir.string(), st.error().to_string()));

    DataChunkIndex index;
    index.array = std::string(name);
    std::vector<UploadItem> items;
    // One buffer serves all cells; its shape and value count are set anew before each
    // gather_chunk.
    DataArrayPayload chunk;
    chunk.dtype = payload.dtype;
    for (const ChunkCell& cell : chunk_grid(payload.shape, chunk_shape)) {
        chunk.shape = cell.shape;
        chunk.values.v.resize(element_count(cell.shape));
        gather_chunk(payload.shape, payload.values.v.data(), cell, chunk.values.v.data());
        DataChunkIndexEntry e;
        e.key = chunk_key(cell.coords);
        e.object_id = chunk_object_id(e.key);
        std::string bytes = chunk_payload_json(chunk);
        const Path file = chunks_dir / generation_file_name(e.object_id, generation);
        if (auto st = write_new_file(file, bytes, "chunk"); !st) return qv::fail(std::move(st.error()));
        // Hashed over the serialized text, the same bytes that go to the file and the upload, not
        // over the numbers.
        e.hash = chunk_hash_text(bytes);
        // The index stores paths relative to the dataset folder; the readers turn them back with
        // resolve_stored_path.
        auto rel = relative_data_path(dataset, file);
        if (!rel) return err("failed to compute chunk relative path: prefix not found");
        e.data_path = std::move(*rel);
        e.bytes_raw = e.bytes_stored = bytes.size();
        e.coords = cell.coords;
        e.shape = cell.shape;
        // Must come before e is moved into the index on the next line, since upload_item copies
        // the key, id, hash and sizes out of it.
        items.push_back(upload_item(e, std::move(bytes)));
        index.chunks.push_back(std::move(e));
    }

    if (auto st = upload_chunks(dataset, name, items); !st) return qv::fail(std::move(st.error()));

    const Path index_path = chunks_dir / generation_file_name("index", generation);
    // The index is what makes the chunks reachable, so it comes after all of them and goes through
    // write_file_replacing instead of being written in place like a chunk.
    if (auto st = write_file_replacing(index_path, chunk_index_json(index), "chunk index"); !st)
        return qv::fail(std::move(st.error()));
    return WrittenArray{payload_path, index_path};
}

namespace {

// Decoded chunk files, kept while the file's length, modification time and indexed hash stay the
// same (a rewritten chunk never matches its old entry), the least recently used dropped first.
class ChunkCache {
public:
    using Entry = std::shared_ptr<const DataArrayPayload>;
    // A hit is spliced to the front, which leaves the iterators held in map_ valid. The result
    // shares ownership, so a reader may keep using a payload after it has been evicted.
    Entry find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    // A payload above the whole budget is not kept, as it would push out everything else and still
    // not fit. A key already present keeps its entry, which covers two threads decoding the same
    // file at once. Only the doubles are counted, not keys or list nodes: 256 MiB is 33554432
    // values.
    void put(const std::string& key, Entry payload) {
        const std::size_t size = payload->values.v.size() * sizeof(double);
        if (size > kBudget) return;
        std::lock_guard lock(mutex_);
        if (map_.contains(key)) return;
        lru_.emplace_front(key, std::move(payload));
        map_[key] = lru_.begin();
        bytes_ += size;
        // The new entry sits at the front and fits the budget alone, so the loop stops before it
        // would evict it.
        while (bytes_ > kBudget) {
            // The size and the key are both read from the last list node, so they must be used
            // before pop_back destroys it.
            bytes_ -= lru_.back().second->values.v.size() * sizeof(double);
            map_.erase(lru_.back().first);
            lru_.pop_back();
        }
    }

    void clear() {
        std::lock_guard lock(mutex_);
        lru_.clear();
        map_.clear();
        bytes_ = 0;
    }

private:
    static constexpr std::size_t kBudget = std::size_t{256} << 20;
    std::mutex mutex_;
    std::list<std::pair<std::string, Entry>> lru_;
    // Points into lru_, so the list and the map must change together under mutex_.
    std::unordered_map<std::string, std::list<std::pair<std::string, Entry>>::iterator> map_;
    std::size_t bytes_ = 0;
};

ChunkCache& chunk_cache() {
    static ChunkCache cache;
    return cache;
}

// A chunk file decoded, from the cache while the file is unchanged.
DResult<std::shared_ptr<const DataArrayPayload>> load_chunk(const Path& file, std::string_view hash) {
    // Stays empty when the file has no metadata or no modification time; such a file is read anew
    // each time and never cached.
    std::string key;
    if (auto m = fs::metadata(file); m && m->modified) {
        // The inode tells apart a file that was replaced by another of equal length and time; it
        // counts as 0 when the provider gives no file id.
        key = fmt::format("{}\n{}\n{}\n{}\n{}", file.string(), m->len, m->modified->time_since_epoch().count(),
                          m->file_id ? m->file_id->inode : 0, hash);
        if (auto hit = chunk_cache().find(key)) return hit;
    }
    // Reading and decoding happen without the cache's lock, so a slow file does not hold up other
    // readers.
    auto cb = fs::read(file);
    if (!cb) return err(fmt::format("failed to read chunk payload '{}': {}", file.string(), cb.error().to_string()));
    auto chunk = parse_data_array_payload(as_text(*cb));
    if (!chunk) return err(fmt::format("failed to parse chunk payload '{}': {}", file.string(), chunk.error()));
    auto shared = std::make_shared<const DataArrayPayload>(std::move(*chunk));
    if (!key.empty()) chunk_cache().put(key, shared);
    return shared;
}

// Parsed chunk indexes, kept while the file's length and modification time stay the same.
struct IndexCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const DataChunkIndex>> map;
};

IndexCache& index_cache() {
    static IndexCache cache;
    return cache;
}

// What this process writes is never read back from the caches: their keys (length and a
// modification time of coarse resolution) need not change with a rewrite.
void ForgetCachedReads::forget() {
    // The caches are emptied one after the other, each under its own lock, so no thread waits for
    // one lock here while holding the other.
    chunk_cache().clear();
    std::lock_guard lock(index_cache().mutex);
    index_cache().map.clear();
}

// Unlike a chunk's key, the key here holds no hash, so an index is recognised by its path and file
// metadata alone. The lock is released while the file is read and parsed.
DResult<std::shared_ptr<const DataChunkIndex>> load_index(const Path& path) {
    auto& [mutex, cache] = index_cache();
    std::string key;
    if (auto m = fs::metadata(path); m && m->modified) {
        key = fmt::format("{}\n{}\n{}\n{}", path.string(), m->len, m->modified->time_since_epoch().count(),
                          m->file_id ? m->file_id->inode : 0);
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    auto bytes = fs::read(path);
    if (!bytes) return err(fmt::format("failed to read chunk index '{}': {}", path.string(), bytes.error().to_string()));
    auto index = parse_chunk_index(as_text(*bytes));
    if (!index) return err(fmt::format("failed to parse chunk index '{}': {}", path.string(), index.error()));
    auto shared = std::make_shared<const DataChunkIndex>(std::move(*index));
    if (!key.empty()) {
        std::lock_guard lock(mutex);
        // At 64 entries the whole map is emptied, which also clears out keys of index files that
        // have since changed. Readers still holding an index keep it alive through their
        // shared_ptr.
        if (cache.size() >= 64) cache.clear();
        cache.emplace(std::move(key), shared);
    }
    return shared;
}

// Where an index entry's chunk lies: its coordinates (from `coords`, else its key), origin and
// expected shape (the entry's own, else the grid's).
DResult<ChunkCell> entry_cell(const DataChunkIndexEntry& e, const DataArrayMeta& meta) {
    const std::size_t rank = meta.shape.size();
    ChunkCell cell;
    if (!e.coords.empty() || (rank == 0 && e.key.empty())) {  // a rank-0 array's one chunk has key ""
        if (e.coords.size() != rank)
            return err(fmt::format("chunk coords rank mismatch for key '{}': expected {}, got {}", e.key, rank,
                                   e.coords.size()));
        cell.coords = e.coords;
    } else {
        auto k = parse_chunk_key(e.key);
        if (!k) return qv::fail(std::move(k.error()));
        if (k->size() != rank)
            return err(fmt::format("chunk key rank mismatch for key '{}': expected {}, got {}", e.key, rank, k->size()));
        cell.coords = std::move(*k);
    }
    cell.origin.resize(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        // A missing or zero chunk length counts as 1, so the overflow check below never divides by
        // zero.
        const std::uint64_t c = d < meta.chunk_shape.size() && meta.chunk_shape[d] ? meta.chunk_shape[d] : 1;
        // A product that wrapped around could land inside the array and put the chunk in the wrong
        // place, so it is refused first.
        if (cell.coords[d] > std::numeric_limits<std::uint64_t>::max() / c) return err("chunk index out of bounds");
        cell.origin[d] = cell.coords[d] * c;
    }
    // The entry's own shape is taken without a rank check; both readers compare its size with the
    // rank before they index it.
    if (!e.shape.empty()) {
        cell.shape = e.shape;
    } else {
        cell.shape.resize(rank);
        for (std::size_t d = 0; d < rank; ++d) {
            const std::uint64_t c = d < meta.chunk_shape.size() && meta.chunk_shape[d] ? meta.chunk_shape[d] : 1;
            const std::uint64_t s = cell.origin[d];
            // An edge chunk is clipped to the array. With length 10 and chunk length 4, coordinate
            // 2 starts at 8 and has length min(10, 12) - 8 = 2, while coordinate 3 starts at 12
            // and has length 0.
            cell.shape[d] = s >= meta.shape[d] ? 0 : std::min(meta.shape[d], s + c) - s;
        }
    }
    return cell;
}

// Takes the shape from the payload file, not from meta. Too few values are an error and surplus
// ones are cut off, so on success the value count fits the returned shape exactly.
DResult<DataArrayPayload> read_whole(const Path& dataset, const DataArrayMeta& meta) {
    auto path = resolve_stored_path(dataset, meta.data_path);
    if (!path) return qv::fail(std::move(path.error()));
    auto bytes = fs::read(*path);
    if (!bytes) return err(fmt::format("failed to read payload '{}': {}", path->string(), bytes.error().to_string()));
    auto p = parse_data_array_payload(as_text(*bytes));
    if (!p) return err(fmt::format("failed to parse payload '{}': {}", path->string(), p.error()));
    if (p->values.v.size() < element_count(p->shape))
        return err(fmt::format("payload '{}' holds {} values, its shape needs {}", path->string(), p->values.v.size(),
                               element_count(p->shape)));
    p->values.v.resize(element_count(p->shape));
    return std::move(*p);
}

}  // namespace

// Falls back to the whole payload when meta names no index or the index file's metadata cannot be
// had. Once the index is there, a bad entry fails the read instead of falling back. Elements that
// no chunk covers stay 0.
DResult<DataArrayPayload> dataset_read_chunks(const Path& dataset, const DataArrayMeta& meta) {
    if (!meta.chunk_index_path) return read_whole(dataset, meta);
    auto index_path = resolve_stored_path(dataset, *meta.chunk_index_path);
    if (!index_path) return qv::fail(std::move(index_path.error()));
    if (!fs::metadata(*index_path)) return read_whole(dataset, meta);
    auto index = load_index(*index_path);
    if (!index) return qv::fail(std::move(index.error()));

    const std::size_t rank = meta.shape.size();
    const std::uint64_t total = element_count(meta.shape);
    // Refused before the allocation, since 2^40 doubles already take 8 TiB. The limit also catches
    // the saturated result of element_count.
    if (total > (std::uint64_t{1} << 40)) return err("array shape is too large to read");
    DataArrayPayload out;
    out.dtype = meta.dtype;
    out.shape = meta.shape;
    out.values.v.assign(total, 0.0);
    for (const DataChunkIndexEntry& e : (*index)->chunks) {
        auto file = resolve_stored_path(dataset, e.data_path);
        if (!file) return qv::fail(std::move(file.error()));
        auto chunk = load_chunk(*file, e.hash);
        if (!chunk) return qv::fail(std::move(chunk.error()));

        auto placed = entry_cell(e, meta);
        if (!placed) return qv::fail(std::move(placed.error()));
        const ChunkCell& cell = *placed;
        // scatter_chunk walks the raw values by cell.shape, so a chunk stored with another shape
        // would land scrambled.
        if ((*chunk)->shape != cell.shape)
            return err(fmt::format("chunk payload shape mismatch for key '{}': [{}] != [{}]", e.key,
                                   fmt::join((*chunk)->shape, ", "), fmt::join(cell.shape, ", ")));
        if (cell.shape.size() != rank) return err("chunk index rank mismatch");
        const std::uint64_t n = element_count(cell.shape);
        if ((*chunk)->values.v.size() < n)
            return err(fmt::format("chunk payload '{}' holds {} values, its shape needs {}", file->string(),
                                   (*chunk)->values.v.size(), n));
        // An empty chunk has nothing to place. Skipping it ahead of the bounds check lets its
        // origin lie at or past the array's end.
        if (n == 0) continue;
        for (std::size_t d = 0; d < rank; ++d) {
            // Written as a subtraction so that origin plus length cannot wrap; the first test
            // keeps the subtraction from going below zero.
            if (cell.origin[d] >= meta.shape[d] || cell.shape[d] > meta.shape[d] - cell.origin[d])
                return err("chunk index out of bounds");
        }
        scatter_chunk(meta.shape, out.values.v.data(), cell, (*chunk)->values.v.data());
    }
    return out;
}

// Fills a dense block of the selection's size from the chunks that meet it. An empty optional says
// that there is no usable chunk index, or that the array has rank 0, and that the caller must get
// the values another way. An empty selection is different: it gives an optional holding an empty
// vector. Parts no chunk covers read as 0.
DResult<std::optional<std::vector<double>>> read_slice_chunks(const Path& dataset, const DataArrayMeta& meta,
                                                               const Selection& selection) {
    if (!meta.chunk_index_path || meta.shape.empty()) return std::optional<std::vector<double>>{};
    auto index_path = resolve_stored_path(dataset, *meta.chunk_index_path);
    if (!index_path) return qv::fail(std::move(index_path.error()));
    if (!fs::metadata(*index_path)) return std::optional<std::vector<double>>{};
    const std::size_t rank = meta.shape.size();
    if (selection.size() != rank) return err("INVALID_SLICE: rank mismatch");
    const std::vector<std::uint64_t> ext = selection_extents(selection);
    const std::uint64_t total = element_count(ext);
    if (total > (std::uint64_t{1} << 40)) return err("array shape is too large to read");
    std::vector<double> block(total, 0.0);
    if (total == 0) return std::optional<std::vector<double>>(std::move(block));
    auto index = load_index(*index_path);
    if (!index) return qv::fail(std::move(index.error()));

    std::vector<std::uint64_t> lo(rank), hi(rank), local(rank);
    for (const DataChunkIndexEntry& e : (*index)->chunks) {
        auto placed = entry_cell(e, meta);
        if (!placed) return qv::fail(std::move(placed.error()));
        const ChunkCell& cell = *placed;
        if (cell.shape.size() != rank) return err("chunk index rank mismatch");
        bool meets = true;
        for (std::size_t d = 0; d < rank && meets; ++d) {
            if (cell.origin[d] >= meta.shape[d] || cell.shape[d] > meta.shape[d] - cell.origin[d]) {
                // A chunk with elements outside the array is an error; an empty one there is
                // merely passed over.
                if (element_count(cell.shape) != 0) return err("chunk index out of bounds");
                meets = false;
                break;
            }
            // The overlap in this dimension, end exclusive. Selection 3 to 9 meets a chunk of
            // origin 4 and length 4 in 4 to 8. One dimension without overlap rules the chunk out,
            // and its file is then not read at all.
            lo[d] = std::max(selection[d].start, cell.origin[d]);
            hi[d] = std::min(selection[d].end, cell.origin[d] + cell.shape[d]);
            meets = lo[d] < hi[d];
        }
        if (!meets) continue;
        auto file = resolve_stored_path(dataset, e.data_path);
        if (!file) return qv::fail(std::move(file.error()));
        auto chunk = load_chunk(*file, e.hash);
        if (!chunk) return qv::fail(std::move(chunk.error()));
        if ((*chunk)->shape != cell.shape)
            return err(fmt::format("chunk payload shape mismatch for key '{}': [{}] != [{}]", e.key,
                                   fmt::join((*chunk)->shape, ", "), fmt::join(cell.shape, ", ")));
        if ((*chunk)->values.v.size() < element_count(cell.shape))
            return err(fmt::format("chunk payload '{}' holds {} values, its shape needs {}", file->string(),
                                   (*chunk)->values.v.size(), element_count(cell.shape)));
        // Runs along the first dimension, from the chunk into the block.
        std::fill(local.begin(), local.end(), 0);
        const std::uint64_t run = hi[0] - lo[0];
        // Each pass copies one run that is contiguous in both chunk and block, while local counts
        // through the remaining dimensions. The rank is at least 1 here, so dimension 0 exists.
        for (bool next = true; next;) {
            std::uint64_t src = 0, dst = 0, sstride = 1, dstride = 1;
            for (std::size_t d = 0; d < rank; ++d) {
                // Both offsets start from the overlap but use different strides. Take a chunk of
                // origin {4, 0} and shape {4, 3} and a selection 3 to 9 by 1 to 3: the first run
                // of 4 values goes from src 0 + 1 * 4 = 4 to dst 1 + 0 * 6 = 1, the second from 8
                // to 7.
                src += (lo[d] - cell.origin[d] + local[d]) * sstride;
                dst += (lo[d] - selection[d].start + local[d]) * dstride;
                sstride *= cell.shape[d];
                dstride *= ext[d];
            }
            std::copy_n((*chunk)->values.v.data() + src, run, block.data() + dst);
            std::size_t d = 1;
            // Counts up like an odometer: a dimension that reaches its length returns to 0 and
            // carries into the next. When d reaches rank, all have wrapped and the copy is done;
            // with rank 1 that is after one run.
            for (; d < rank; ++d) {
                if (++local[d] < hi[d] - lo[d]) break;
                local[d] = 0;
            }
            next = d < rank;
        }
    }
    return std::optional<std::vector<double>>(std::move(block));
}

// Lays the block over the chunks it touches and writes each of those to a file of the new
// generation. The new index takes over the entries of untouched chunks as they are, so files of
// several generations may be in use at once. An empty optional means that there is no chunk index
// and nothing was written.
DResult<std::optional<Path>> write_slice_chunks(const Path& dataset, std::string_view name, const DataArrayMeta& meta,
                                                const Selection& selection,
                                                const std::vector<std::uint64_t>& block_shape, const double* block,
                                                std::uint64_t generation) {
    if (!meta.chunk_index_path) return std::optional<Path>{};
    const ForgetCachedReads forget_reads;
    auto index_path = resolve_stored_path(dataset, *meta.chunk_index_path);
    if (!index_path) return qv::fail(std::move(index_path.error()));
    if (!fs::metadata(*index_path)) return std::optional<Path>{};
    if (name.empty() || !qv::fs::is_relative_inside(name))
        return err(fmt::format("invalid array name '{}': it must stay inside the dataset folder", name));
    const Path chunks_dir = dataset / "arrays" / Path(std::string(name)) / "chunks";
    const std::vector<std::uint64_t> ext = selection_extents(selection);
    if (auto st = check_block_shape(block_shape, ext); !st) return qv::fail(std::move(st.error()));
    if (selection.size() != meta.shape.size()) return err("INVALID_SLICE: rank mismatch");
    // Read from disk rather than through load_index, since this copy is altered below while a
    // cached index is shared and constant.
    auto bytes = fs::read(*index_path);
    if (!bytes)
        return err(fmt::format("failed to read chunk index '{}': {}", index_path->string(), bytes.error().to_string()));
    auto index = parse_chunk_index(as_text(*bytes));
    if (!index) return err(fmt::format("failed to parse chunk index '{}': {}", index_path->string(), index.error()));
    std::map<std::string, std::size_t> by_key;
    // Gives the position of each key in the index; if a key occurs twice, the last entry counts.
    for (std::size_t i = 0; i < index->chunks.size(); ++i) by_key[index->chunks[i].key] = i;

    const std::size_t rank = meta.shape.size();
    std::vector<UploadItem> pending;
    // With nothing to write the chunk loop is skipped, which also keeps end - 1 below from
    // wrapping at 0. The index is still written under the new generation.
    const bool empty = element_count(meta.shape) == 0 || element_count(ext) == 0;
    std::vector<std::uint64_t> len(rank), first(rank), count(rank);
    for (std::size_t d = 0; d < rank && !empty; ++d) {
        len[d] = d < meta.chunk_shape.size() && meta.chunk_shape[d] ? meta.chunk_shape[d] : 1;
        first[d] = selection[d].start / len[d];
        // The number of chunks from the first to the last one touched. Selection 3 to 9 with chunk
        // length 4 gives first 3 / 4 = 0, last 8 / 4 = 2 and count 3.
        count[d] = (selection[d].end - 1) / len[d] - first[d] + 1;
    }
    std::vector<std::uint64_t> counter(rank, 0);
    for (bool more = !empty; more; more = advance_slice_counter(counter, count)) {
        ChunkCell cell;  // the chunk
        ChunkCell part;  // the selection inside it, relative to the chunk
        std::vector<std::uint64_t> in_block(rank);
        bool meets = true;
        for (std::size_t d = 0; d < rank; ++d) {
            cell.coords.push_back(first[d] + counter[d]);
            cell.origin.push_back(cell.coords[d] * len[d]);
            // Clipped at the array's end just as in entry_cell, so the shape recorded here agrees
            // with what the readers work out.
            cell.shape.push_back(std::min(meta.shape[d], cell.origin[d] + len[d]) - cell.origin[d]);
            // Continuing with selection 3 to 9, now on an array of length 10: chunk 1 takes 4 to
            // 8, so part starts at 0 with length 4 and in_block is 1. Chunk 2 takes 8 to 9, with
            // part length 1 and in_block 5.
            const std::uint64_t lo = std::max(selection[d].start, cell.origin[d]);
            const std::uint64_t hi = std::min(cell.origin[d] + cell.shape[d], selection[d].end);
            if (lo >= hi) meets = false;
            part.origin.push_back(lo - cell.origin[d]);
            part.shape.push_back(hi > lo ? hi - lo : 0);
            in_block[d] = lo - selection[d].start;
        }
        if (!meets) continue;
        const std::string key = chunk_key(cell.coords);
        DataChunkIndexEntry entry;
        DataArrayPayload payload;
        auto found = by_key.find(key);
        if (found != by_key.end()) {
            if (found->second >= index->chunks.size()) return err(fmt::format("chunk index missing key '{}'", key));
            entry = index->chunks[found->second];
            auto file = resolve_stored_path(dataset, entry.data_path);
            if (!file) return qv::fail(std::move(file.error()));
            // The old content is needed because the selection may cover only part of the chunk. It
            // is parsed into a private copy, as cached payloads are constant.
            auto cb = fs::read(*file);
            if (!cb) return err(fmt::format("failed to read chunk payload '{}': {}", entry.data_path, cb.error().to_string()));
            auto p = parse_data_array_payload(as_text(*cb));
            if (!p) return err(fmt::format("failed to parse chunk payload '{}': {}", entry.data_path, p.error()));
            // The copy below computes its offsets from cell.shape, so with fewer values it would
            // write past the end of the buffer.
            if (p->values.v.size() < element_count(cell.shape))
                return err(fmt::format("chunk payload '{}' holds {} values, its chunk needs {}", entry.data_path,
                                       p->values.v.size(), element_count(cell.shape)));
            payload = std::move(*p);
        } else {
            entry.key = key;
            entry.object_id = chunk_object_id(key);
            payload.dtype = "f64";
            payload.shape = cell.shape;
            // Starts from zeros, matching the readers, which return 0 where no chunk exists.
            payload.values.v.assign(element_count(cell.shape), 0.0);
        }
        // Runs along the first dimension: from the block at in_block, into the chunk at part.origin.
        std::vector<std::uint64_t> local(rank, 0);
        for (bool next = true; next;) {
            std::uint64_t src = 0, dst = 0, sstride = 1, dstride = 1;
            for (std::size_t d = 0; d < rank; ++d) {
                // The mirror image of the copy in read_slice_chunks: the source strides follow the
                // block's extents and the destination strides the chunk's shape.
                src += (in_block[d] + local[d]) * sstride;
                dst += (part.origin[d] + local[d]) * dstride;
                sstride *= ext[d];
                dstride *= cell.shape[d];
            }
            std::copy_n(block + src, part.shape[0], payload.values.v.data() + dst);
            std::size_t d = 1;
            for (; d < rank; ++d) {
                if (++local[d] < part.shape[d]) break;
                local[d] = 0;
            }
            next = d < rank;
        }
        std::string text = chunk_payload_json(payload);
        // An existing chunk keeps its object id, so only the generation number in the file name
        // changes.
        const Path target = chunks_dir / generation_file_name(entry.object_id, generation);
        if (auto st = write_new_file(target, text, "chunk payload"); !st) return qv::fail(std::move(st.error()));
        auto rel = relative_data_path(dataset, target);
        if (!rel) return err("failed to compute chunk relative path: prefix not found");
        entry.data_path = std::move(*rel);
        entry.coords = cell.coords;
        entry.shape = cell.shape;
        entry.hash = chunk_hash_text(text);
        entry.bytes_raw = entry.bytes_stored = text.size();
        if (found != by_key.end()) {
            // Replaced in its old position, so the order of the index stays the same; a new chunk
            // goes to the end.
            index->chunks[found->second] = entry;
        } else {
            by_key[key] = index->chunks.size();
            index->chunks.push_back(entry);
        }
        pending.push_back(upload_item(entry, std::move(text)));
    }
    // A failed upload returns here, before the new index exists, so the index that meta names goes
    // on listing the chunks it listed before.
    if (auto st = upload_chunks(dataset, name, pending); !st) return qv::fail(std::move(st.error()));
    const Path new_index = chunks_dir / generation_file_name("index", generation);
    if (auto st = write_file_replacing(new_index, chunk_index_json(*index), "chunk index"); !st)
        return qv::fail(std::move(st.error()));
    // The new chunks are reached through this path alone, so the change shows only to readers
    // whose meta names it.
    return std::optional<Path>(new_index);
}

namespace {

// "<stem>.json", "<stem>.<digits>.json", or either followed by a temporary file's ".tmp-" suffix.
bool stored_file_of(std::string_view file, bool (*stem_ok)(std::string_view)) {
    // The + 5 keeps ".json" itself: "index.3.json.tmp-x" becomes "index.3.json".
    if (auto tmp = file.find(".json.tmp-"); tmp != std::string_view::npos) file = file.substr(0, tmp + 5);
    if (!file.ends_with(".json")) return false;
    std::string_view stem = file.substr(0, file.size() - 5);
    // Only a last part made up of digits is dropped: "data.f64.3" becomes "data.f64", while
    // "data.f64" stays whole because of its f. The size test is needed because all_of accepts an
    // empty range, as after a trailing dot.
    if (auto dot = stem.rfind('.');
        dot != std::string_view::npos && dot + 1 < stem.size() &&
        std::all_of(stem.begin() + dot + 1, stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        stem = stem.substr(0, dot);
    }
    return stem_ok(stem);
}

bool payload_stem(std::string_view stem) {
    return stem == "data.f64";
}
// Files with other names in the chunks folder are never removed, so this prefix must keep matching
// the ids used for chunk files.
bool chunk_stem(std::string_view stem) {
    return stem == "index" || stem.starts_with("obj_");
}

// Removes the files of `folder` whose names are records of `stem_ok` and that `keep` does not hold.
void remove_unlisted(const Path& folder, bool (*stem_ok)(std::string_view),
                     const std::unordered_set<std::string>& keep) {
    auto listed = fs::read_dir(folder);
    // Best effort: a folder that cannot be listed is left as it is, and a file that cannot be
    // removed stays for a later call.
    if (!listed) return;
    for (const fs::FsDirEntry& e : *listed) {
        if (e.file_type != fs::FsFileType::File || !stored_file_of(e.file_name, stem_ok)) continue;
        // Compared in normalized form, as keep_stored records it; otherwise a file still in use
        // could be deleted because its path was spelled with an extra "./".
        if (!keep.contains(e.path.lexically_normal().string())) (void)fs::remove_file(e.path);
    }
}

}  // namespace

// Deletes stored files that entry does not reach, so it must be given the entry now in force: an
// older one would cost the newer generation its files. Readers still working from an earlier entry
// may find their files gone.
void collect_unreferenced_files(const Path& dataset, std::string_view name, const DataArrayMeta& entry) {
    if (name.empty() || !qv::fs::is_relative_inside(name)) return;
    const Path array_dir = dataset / "arrays" / Path(std::string(name));
    std::unordered_set<std::string> keep;
    auto keep_stored = [&](std::string_view stored) {
        if (auto p = resolve_stored_path(dataset, stored)) keep.insert(p->lexically_normal().string());
    };
    keep_stored(entry.data_path);
    remove_unlisted(array_dir, payload_stem, keep);
    if (!entry.chunk_index_path) return;
    keep_stored(*entry.chunk_index_path);
    auto index_path = resolve_stored_path(dataset, *entry.chunk_index_path);
    if (!index_path) return;
    auto bytes = fs::read(*index_path);
    // Without a readable index the chunks in use are unknown, so this return and the ones around
    // it leave the whole chunks folder alone.
    if (!bytes) return;
    auto index = parse_chunk_index(as_text(*bytes));
    if (!index) return;
    // Kept by path, not by generation number, since write_slice_chunks leaves untouched chunks in
    // their older files.
    for (const DataChunkIndexEntry& e : index->chunks) keep_stored(e.data_path);
    remove_unlisted(array_dir / "chunks", chunk_stem, keep);
}

}  // namespace marvex_runtime::data
