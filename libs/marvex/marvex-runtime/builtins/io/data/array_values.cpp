/*
 * Carries array changes from runtime values into dataset files and the in-memory manifest.
 * write_array_values looks up the array and takes one of three routes: write just the chunks a
 * slice meets, write the whole array without reading it, or read, change and write everything
 * back. The last two end in store_array_payload, which points the manifest entry at the new files.
 * The manifest on disk changes only in commit_manifest_change, so that call has to follow the
 * array writes.
 */
#include "marvex/marvex-runtime/builtins/io/data/array_values.hpp"

#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/slice_spec.hpp"
#include "marvex/marvex-runtime/data/array_io.hpp"

#include <chrono>
#include <cmath>
#include <limits>

namespace marvex_runtime::builtins::io::data {

namespace md = marvex_runtime::data;

qv::Result<std::pair<std::string, std::string>, RuntimeError> resolve_data_array_handle(const Value& v,
                                                                                      std::string_view context) {
    auto path = data_hidden_text(v, "__data_path", context);
    if (!path) return qv::fail(std::move(path.error()));
    auto name = data_hidden_text(v, "__array_name", context);
    if (!name) return qv::fail(std::move(name.error()));
    return std::pair{std::move(*path), std::move(*name)};
}

qv::Status<RuntimeError> store_array_payload(md::DataManifest& manifest, const std::string& dataset,
                                             const std::string& name, const md::DataArrayPayload& payload,
                                             std::uint64_t generation) {
    // The entry must already be in the manifest, since at() throws for an unknown name; a caller
    // adding an array inserts its entry first.
    md::DataArrayMeta& entry = manifest.arrays.at(name);
    auto written = md::dataset_write_array(dataset, name, entry.chunk_shape, payload, generation);
    if (!written) return qv::fail(data_error(written.error().message));
    auto data_rel = md::relative_data_path(dataset, written->payload_path);
    if (!data_rel) return qv::fail(data_error(data_rel.error().message));
    auto index_rel = md::relative_data_path(dataset, written->index_path);
    if (!index_rel) return qv::fail(data_error(index_rel.error().message));
    // The entry is touched only after the write and both path conversions have succeeded, so an
    // error above leaves it describing the previous files.
    entry.shape = payload.shape;
    entry.data_path = std::move(*data_rel);
    entry.chunk_index_path = std::move(*index_rel);
    return {};
}

qv::Status<RuntimeError> write_array_values(md::DataManifest& manifest, const std::string& dataset,
                                            const std::string& name, const Value* spec, const Value& value) {
    const md::DataArrayMeta* found = md::find_array_entry(manifest, name);
    if (!found) return qv::fail(data_error("array '" + name + "' not found"));
    const md::DataArrayMeta entry = *found;
    const std::uint64_t generation = md::next_generation(manifest);
    if (spec && entry.chunk_index_path) {
        auto sel = parse_slice_spec(*spec, entry.shape);
        if (!sel) return qv::fail(std::move(sel.error()));
        auto block = write_values_tensor(value);
        if (!block) return qv::fail(std::move(block.error()));
        auto index = md::write_slice_chunks(dataset, name, entry, *sel, block->shape, block->data.data(), generation);
        if (!index) return qv::fail(data_error(index.error().message));
        // An empty result means that no chunks were written this way, and control falls through to
        // the full read and rewrite below. Otherwise only the index path changes: shape and data
        // path stay as they were.
        if (*index) {
            auto rel = md::relative_data_path(dataset, **index);
            if (!rel) return qv::fail(data_error(rel.error().message));
            manifest.arrays.at(name).chunk_index_path = std::move(*rel);
            return {};
        }
    }
    if (!spec && entry.chunk_index_path) {
        // An array read from its chunks has the entry's dtype, and a whole write replaces every
        // chunk: the old values need not be read.
        auto index = md::resolve_stored_path(dataset, *entry.chunk_index_path);
        // The index file has to exist, not just be named in the entry. If it is missing, the
        // payload is read below and supplies the dtype.
        if (index && marvex_filesystem::metadata(*index)) {
            auto block = write_values_tensor(value);
            if (!block) return qv::fail(std::move(block.error()));
            return store_array_payload(manifest, dataset, name,
                                       {entry.dtype, std::move(block->shape), {std::move(block->data)}}, generation);
        }
    }
    // Reached by arrays without a usable chunk index and by slices that the chunk route declined.
    auto payload = md::dataset_read_chunks(dataset, entry);
    if (!payload) return qv::fail(data_error(payload.error().message));
    if (spec) {
        auto changed = apply_slice_write(*payload, *spec, value);
        if (!changed) return qv::fail(std::move(changed.error()));
        *payload = std::move(*changed);
    } else {
        auto block = write_values_tensor(value);
        if (!block) return qv::fail(std::move(block.error()));
        // Only shape and values are replaced, so the payload keeps the dtype it was read with.
        payload->shape = std::move(block->shape);
        payload->values.v = std::move(block->data);
    }
    return store_array_payload(manifest, dataset, name, *payload, generation);
}

namespace {

qv::Result<std::uint64_t, RuntimeError> shape_length(double x) {
    if (std::isnan(x) || x < 0 || std::isinf(x))
        return qv::fail(data_error("shape dimensions must be non-negative finite numbers"));
    // The sign was tested before the cut, so -0.5 is an error and not 0, while 3.7 gives 3.
    const double t = std::trunc(x);
    // As a double this constant rounds up to 2^64, the first value that does not fit. Casting it
    // or anything larger would be undefined, so 1e20 becomes the largest 64-bit count.
    if (t >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(t);
}

}  // namespace

qv::Result<std::vector<std::uint64_t>, RuntimeError> parse_shape_value(const Value& v) {
    if (const auto* i = v.get_if<IntValue>()) {
        std::vector<std::uint64_t> shape(1);
        // The visitor cannot return the error itself, so it flags a negative value and stores 0 in
        // its place; the flag is turned into an error after the visit.
        bool negative = false;
        std::visit(
            [&](auto x) {
                if constexpr (std::is_signed_v<decltype(x)>) negative = x < 0;
                shape[0] = negative ? 0 : static_cast<std::uint64_t>(x);
            },
            i->variant());
        if (negative) return qv::fail(data_error("shape dimensions must be non-negative"));
        return shape;
    }
    if (const auto* d = v.get_if<double>()) {
        auto n = shape_length(*d);
        if (!n) return qv::fail(std::move(n.error()));
        return std::vector<std::uint64_t>{*n};
    }
    if (const auto* t = v.get_if<Tensor>()) {
        std::vector<std::uint64_t> shape;
        // Elements are taken in storage order and the tensor's own shape is ignored: [3 4] gives
        // {3, 4}, and an empty tensor gives an empty shape.
        for (double x : t->data) {
            auto n = shape_length(x);
            if (!n) return qv::fail(std::move(n.error()));
            shape.push_back(*n);
        }
        return shape;
    }
    return qv::fail(data_error("shape must be a numeric vector"));
}

qv::Status<RuntimeError> commit_manifest_change(md::DataManifest& manifest, const std::string& dataset,
                                                std::span<const std::string> rewritten) {
    md::mark_changed(manifest, std::chrono::system_clock::now());
    // Written before any file is removed: until this succeeds, the manifest on disk may still name
    // the old files, and removing them first would leave it pointing at nothing.
    if (auto st = md::dataset_manifest_write(dataset, manifest); !st) return qv::fail(data_error(st.error().message));
    for (const std::string& name : rewritten) {
        // A name that is no longer in the manifest is skipped, as there is no entry to compare its
        // files with.
        if (const md::DataArrayMeta* entry = md::find_array_entry(manifest, name))
            md::collect_unreferenced_files(dataset, name, *entry);
    }
    return {};
}

}  // namespace marvex_runtime::builtins::io::data
