/*
 * Carries out a transaction's staged changes against the current manifest. A commit copies the
 * staged record out of the shared registry, checks that the dataset has not moved on since the
 * transaction began, and applies the changes to a manifest in memory while array data is stored.
 * The manifest is then written, and only after that are deleted folders removed and the
 * transaction retired. An error before the manifest write returns with the record still in the
 * registry and its status untouched.
 */
#include "marvex/marvex-runtime/builtins/io/data/tx_commit.hpp"

#include "common/fs/confine.hpp"
#include "common/json/writer.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/io/data/array_values.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/slice_spec.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"
#include "marvex/marvex-runtime/data/array_io.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace marvex_runtime::builtins::io::data {

namespace md = marvex_runtime::data;

md::RawJson value_to_attr_json(const Value& v) {
    std::string out;
    qv::json::Writer w(out);
    if (const auto* i = v.get_if<IntValue>()) {
        std::visit(
            [&](auto x) {
                if constexpr (std::is_signed_v<decltype(x)>) {
                    w.i64(x);
                } else {
                    // Unsigned values are capped at the largest signed 64-bit integer:
                    // 18446744073709551615 is stored as 9223372036854775807. Smaller values pass
                    // unchanged.
                    w.u64(std::min<std::uint64_t>(x, std::numeric_limits<std::int64_t>::max()));
                }
            },
            i->variant());
    } else if (const auto* d = v.get_if<double>()) {
        w.f64(*d);
    } else if (const auto* b = v.get_if<bool>()) {
        w.boolean(*b);
    } else if (const auto* s = v.get_if<std::string>()) {
        w.string(*s);
    } else if (v.get_if<CharArray>()) {
        w.string(*data_text_arg(v, ""));
    } else {
        w.string(v.fmt_debug());
    }
    return {out};
}

namespace {

// Accepts only integer and double scalars. A logical or a tensor, even one of a single element, is
// refused.
qv::Result<double, RuntimeError> fill_number(const Value& v) {
    if (const auto* i = v.get_if<IntValue>()) {
        double d = 0;
        std::visit([&](auto x) { d = static_cast<double>(x); }, i->variant());
        return d;
    }
    if (const auto* d = v.get_if<double>()) return *d;
    return qv::fail(data_error("expected numeric scalar"));
}

// Changes run by kind, not in the order they were staged: creates, resizes, fills, writes,
// deletes, attributes. A fill or write can therefore target an array created in the same
// transaction, and sees its new shape after a resize. The first failure stops the run and leaves m
// partly changed, so the caller must not commit m after an error.
qv::Status<RuntimeError> apply_staged(md::DataManifest& m, const std::string& ds, const TxRecord& tx) {
    for (const StagedCreate& c : tx.creates) {
        if (m.arrays.contains(c.name))
            return qv::fail(data_error("DataTransaction.create_array: array '" + c.name + "' already exists"));
        const std::uint64_t n = md::element_count(c.meta.shape);
        // The limit is tested before the zero buffer of n doubles is allocated.
        if (n > kMaxBuiltElements) return qv::fail(data_error("DataTransaction.create_array: array is too large"));
        // The entry goes in before its payload is stored and is taken out again if storing fails,
        // so m does not keep an array without data.
        m.arrays[c.name] = c.meta;
        const md::DataArrayPayload zeros{c.meta.dtype, c.meta.shape, {std::vector<double>(n, 0.0)}};
        if (auto st = store_array_payload(m, ds, c.name, zeros, 0); !st) {
            m.arrays.erase(c.name);
            return st;
        }
    }
    for (const StagedResize& r : tx.resizes) {
        const md::DataArrayMeta* e = md::find_array_entry(m, r.name);
        if (!e) return qv::fail(data_error("array '" + r.name + "' not found"));
        const std::uint64_t n = md::element_count(r.shape);
        if (n > kMaxBuiltElements) return qv::fail(data_error("DataTransaction.resize: array is too large"));
        // A resize keeps the element type but not the values: the array is stored anew as zeros in
        // the new shape.
        const md::DataArrayPayload zeros{e->dtype, r.shape, {std::vector<double>(n, 0.0)}};
        if (auto st = store_array_payload(m, ds, r.name, zeros, md::next_generation(m)); !st) return st;
    }
    for (const StagedWrite& f : tx.fills) {
        const md::DataArrayMeta* found = md::find_array_entry(m, f.name);
        if (!found) return qv::fail(data_error("array '" + f.name + "' not found"));
        // A copy, because m is handed on for change below and the entry should not be read through
        // a pointer into it.
        const md::DataArrayMeta e = *found;
        auto number = fill_number(f.value);
        if (!number) return qv::fail(std::move(number.error()));
        auto payload = md::dataset_read_chunks(ds, e);
        if (!payload) return qv::fail(data_error(payload.error().message));
        if (f.slice) {
            auto sel = parse_slice_spec(*f.slice, payload->shape);
            if (!sel) return qv::fail(std::move(sel.error()));
            const auto ext = md::selection_extents(*sel);
            // apply_slice_write does not spread a scalar, so the number is repeated into a block
            // of the slice's extents. Filling {2, :} of a 3x4 array builds a 1x4 tensor.
            const Value block(*marvex_builtins::make_tensor(std::vector<double>(md::element_count(ext), *number),
                                                            Shape(ext.begin(), ext.end())));
            auto changed = apply_slice_write(*payload, *f.slice, block);
            if (!changed) return qv::fail(std::move(changed.error()));
            *payload = std::move(*changed);
        } else {
            payload->values.v.assign(md::element_count(payload->shape), *number);
        }
        if (auto st = store_array_payload(m, ds, f.name, *payload, md::next_generation(m)); !st) return st;
    }
    for (const StagedWrite& w : tx.writes) {
        // A null slice pointer stands for a write without a slice specification.
        if (auto st = write_array_values(m, ds, w.name, w.slice ? &*w.slice : nullptr, w.value); !st) return st;
    }
    for (const std::string& name : tx.deletes) {
        // Only the manifest entry goes here. The files stay until the manifest has been written,
        // and a name that is not listed fails the whole commit.
        if (!m.arrays.erase(name))
            return qv::fail(data_error("DataTransaction.delete_array: array '" + name + "' not found"));
    }
    for (const auto& [key, value] : tx.attrs) m.attrs.insert_or_assign(key, value_to_attr_json(value));
    return {};
}

// The folders of deleted arrays, once the manifest no longer lists them: what is left of one that
// cannot be removed is only unreferenced files.
void remove_deleted_folders(const std::string& ds, const md::DataManifest& m, const TxRecord& tx) {
    for (const std::string& name : tx.deletes) {
        if (m.arrays.contains(name)) continue;                            // deleted, then created again
        // An empty name would make the path the "arrays" folder itself and remove the data of all
        // arrays.
        if (name.empty() || !qv::fs::is_relative_inside(name)) continue;  // never outside the dataset folder
        const std::filesystem::path dir = std::filesystem::path(ds) / "arrays" / name;
        if (marvex_filesystem::metadata(dir)) (void)marvex_filesystem::remove_dir_all(dir);
    }
}

// The arrays whose files a commit rewrote.
std::vector<std::string> rewritten_arrays(const TxRecord& tx) {
    std::vector<std::string> names;
    for (const StagedCreate& c : tx.creates) names.push_back(c.name);
    for (const StagedResize& r : tx.resizes) names.push_back(r.name);
    for (const StagedWrite& f : tx.fills) names.push_back(f.name);
    for (const StagedWrite& w : tx.writes) names.push_back(w.name);
    std::sort(names.begin(), names.end());
    // unique drops only neighbouring duplicates, hence the sort. Creating "b", then writing "b"
    // and "a", gives "a", "b". Deleted names are not added.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace

BuiltinResult commit_transaction(const Value& receiver, std::span<const Value> options) {
    auto id = tx_id_from_receiver(receiver, "DataTransaction.commit");
    if (!id) return qv::fail(std::move(id.error()));
    TxRecord snapshot;
    {
        // The record is copied inside this block because r may be used only while the lock is
        // held. The file work that follows runs without the lock, so other transactions are not
        // held up by it.
        LockedTxRegistry reg = lock_tx_registry();
        const TxRecord* r = reg.find(*id);
        if (!r) return qv::fail(tx_not_found_error(*id));
        if (r->status != TxStatus::Open) return qv::fail(data_error("DataTransaction.commit: transaction is not open"));
        snapshot = *r;
    }
    auto manifest = md::dataset_manifest_read(snapshot.dataset_path);
    if (!manifest) return qv::fail(data_error(manifest.error().message));
    // The sequence noted at the start must still be the current one: if the transaction began at 4
    // and the manifest now says 5, nothing is applied.
    if (manifest->txn_sequence != snapshot.base_txn_sequence)
        return qv::fail(marvex_builtins::error_with_builtin(
            error_with_identifier(new_runtime_error("MANIFEST_CONFLICT: dataset changed since transaction begin"),
                                  "Marvex:data:ManifestConflict"),
            "data"));
    // Only the first option is looked at, and only if it is a struct; other forms are ignored
    // without an error.
    if (!options.empty()) {
        if (const auto* s = options[0].get_if<StructValue>()) {
            if (const Value* want = s->fields.find("if_manifest")) {
                auto text = data_text_arg(*want, "DataTransaction.commit if_manifest");
                if (!text) return qv::fail(std::move(text.error()));
                // The expected text is updated_at, a colon and the sequence number, compared
                // character by character.
                if (*text != manifest->updated_at + ":" + std::to_string(manifest->txn_sequence))
                    return qv::fail(data_error("MANIFEST_CONFLICT: if_manifest precondition failed"));
            }
        }
    }
    if (auto st = apply_staged(*manifest, snapshot.dataset_path, snapshot); !st) return qv::fail(std::move(st.error()));
    const std::vector<std::string> rewritten = rewritten_arrays(snapshot);
    if (auto st = commit_manifest_change(*manifest, snapshot.dataset_path, rewritten); !st)
        return qv::fail(std::move(st.error()));
    // Folders go only after the manifest write has succeeded. Removed earlier, a failed write
    // would leave a stored manifest listing arrays whose files are gone.
    remove_deleted_folders(snapshot.dataset_path, *manifest, snapshot);
    {
        LockedTxRegistry reg = lock_tx_registry();
        // The lock was released in between, so the earlier pointer may be stale and the record is
        // looked up again.
        TxRecord* r = reg.find(*id);
        if (!r) return qv::fail(tx_not_found_error(*id));
        r->status = TxStatus::Committed;
    }
    // Must stay outside the block above: it takes the registry lock itself, and a std::mutex
    // cannot be locked twice by the same thread.
    txn_registry_remove(*id);
    return Value(true);
}

}  // namespace marvex_runtime::builtins::io::data
