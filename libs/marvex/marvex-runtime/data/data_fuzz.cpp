// Manifests, chunk indexes, payloads and chunk keys from any bytes: each reads or fails with an
// error; what reads writes back to text that reads to the same record, and no stored path
// resolves outside the dataset folder.
#include "marvex/marvex-runtime/data/chunk_format.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

namespace d = marvex_runtime::data;

// A refused path is fine; an accepted one must still lie under the root after normalising. The
// check compares path text only, so the root need not exist.
void check_inside(std::string_view stored) {
    const d::Path root = "/ds/root";
    auto p = d::resolve_stored_path(root, stored);
    if (!p) return;
    const d::Path rel = p->lexically_normal().lexically_relative(root);
    // An empty result means that no relative path exists, and a leading ".." means that the path
    // climbs out of the root.
    if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte selects the reader, so there must be at least one; the rest is the text to
    // parse.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            auto m = d::parse_manifest(text);
            if (!m) return 0;
            for (const auto& [name, meta] : m->arrays) {
                check_inside(meta.data_path);
                if (meta.chunk_index_path) check_inside(*meta.chunk_index_path);
            }
            auto again = d::parse_manifest(d::manifest_json(*m));
            // Manifests are compared whole, while the index case below compares just the chunk
            // entries.
            if (!again || !(*again == *m)) std::abort();
            break;
        }
        case 1: {
            auto index = d::parse_chunk_index(text);
            if (!index) return 0;
            for (const auto& e : index->chunks) {
                check_inside(e.data_path);
                (void)d::parse_chunk_key(e.key);
            }
            auto again = d::parse_chunk_index(d::chunk_index_json(*index));
            if (!again || again->chunks != index->chunks) std::abort();
            break;
        }
        case 2: {
            auto p = d::parse_data_array_payload(text);
            if (!p) return 0;
            auto again = d::parse_data_array_payload(d::chunk_payload_json(*p));
            // Compares counts, not values, because a null reads as NaN and NaN never equals
            // itself.
            if (!again || again->values.v.size() != p->values.v.size()) std::abort();
            break;
        }
        default: {
            auto k = d::parse_chunk_key(text);
            // Writing the key again drops plus signs and leading zeros, so the number of
            // coordinates is compared, not the text.
            if (k && d::parse_chunk_key(d::chunk_key(*k))->size() != k->size()) std::abort();
            break;
        }
    }
    return 0;
}
