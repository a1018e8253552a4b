/*
 * Reads and writes a dataset folder's manifest.json and converts between file paths and the
 * relative paths stored in it. Reading takes the file's bytes through the JSON library into a
 * DataManifest; writing goes the other way and ends in write_file_replacing, which swaps the
 * finished file into place. mark_changed alters the manifest in memory only, so it has to come
 * before dataset_manifest_write for the new sequence and time to be stored. File and parse
 * failures come back as errors whose text names the path.
 */
#include "marvex/marvex-runtime/data/manifest.hpp"

#include "common/json/record.hpp"
#include "common/fs/confine.hpp"
#include "marvex/marvex-filesystem/provider.hpp"

#include <fmt/format.h>

#include <atomic>
#include <ctime>
#include <limits>
#include <unistd.h>

template <>
struct qv::json::RecordTraits<marvex_runtime::data::DataArrayMeta> {
    using M = marvex_runtime::data::DataArrayMeta;
    static constexpr std::string_view expecting = "struct DataArrayMeta with 7 elements";
    // Only order and chunk_index_path may be left out; an array entry without one of the other
    // fields fails to read.
    static constexpr auto fields = field_list(
        required("dtype", &M::dtype), required("shape", &M::shape), required("chunk_shape", &M::chunk_shape),
        defaulted("order", &M::order), required("codec", &M::codec), optional("chunk_index_path", &M::chunk_index_path),
        required("data_path", &M::data_path));
};

template <>
struct qv::json::RecordTraits<marvex_runtime::data::DataManifest> {
    using M = marvex_runtime::data::DataManifest;
    static constexpr std::string_view expecting = "struct DataManifest with 9 elements";
    static constexpr auto fields = field_list(
        required("schema_version", &M::schema_version), required("format", &M::format),
        required("dataset_id", &M::dataset_id), optional("name", &M::name), required("created_at", &M::created_at),
        required("updated_at", &M::updated_at), required("arrays", &M::arrays), required("attrs", &M::attrs),
        required("txn_sequence", &M::txn_sequence));
};

namespace marvex_runtime::data {

namespace fs = marvex_filesystem;

// Goes through a parsed value, so the stored text is the JSON library's rendering and not the
// source bytes.
qv::json::JStatus RawJson::read_json(qv::json::TextSource& s, RawJson& out) {
    nlohmann::json v;
    QV_CHECK(qv::json::read_json_value(s, v));
    out.text = qv::json::to_text(v);
    return {};
}

void RawJson::write_json(qv::json::Writer& w, const RawJson& v) {
    // The text must be valid JSON, as nlohmann's parse throws on anything else, an empty string
    // included.
    w.value(nlohmann::json::parse(v.text));
}

// Trailing newlines are stripped, so the text ends with the record itself.
std::string manifest_json(const DataManifest& manifest) {
    std::string out;
    qv::json::Writer w(out, true);
    qv::json::write(w, manifest);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

DResult<DataManifest> parse_manifest(std::string_view text) {
    auto r = qv::json::from_text<DataManifest>(text);
    if (!r) return qv::fail(qv::Error{r.error().to_string()});
    return std::move(*r);
}

namespace {

// The view borrows the buffer, which has to outlive it.
std::string_view as_text(const fs::Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

qv::Error error(std::string message) {
    return qv::Error{std::move(message)};
}

}  // namespace

DResult<DataManifest> dataset_manifest_read(const Path& dataset) {
    const Path path = dataset / "manifest.json";
    auto bytes = fs::read(path);
    if (!bytes) return qv::fail(error(fmt::format("failed to read manifest '{}': {}", path.string(), bytes.error().to_string())));
    auto m = qv::json::from_text<DataManifest>(as_text(*bytes));
    if (!m) return qv::fail(error(fmt::format("failed to parse manifest '{}': {}", path.string(), m.error().to_string())));
    return std::move(*m);
}

DStatus write_file_replacing(const Path& path, std::string_view bytes, std::string_view what) {
    // The process id separates processes and the counter separates calls within one, threads
    // included, so two writers of the same path get different temporary names.
    static std::atomic<std::uint64_t> counter{0};
    // The temporary file sits beside the target, which keeps the rename within one directory.
    Path tmp = path;
    tmp += fmt::format(".tmp-{}-{}", ::getpid(), ++counter);
    // Cleans up the temporary file and ignores a failure to do so, so the caller sees the error
    // that stopped the write.
    auto fail_with = [&](const fs::FsError& e) {
        (void)fs::remove_file(tmp);
        return qv::fail(error(fmt::format("failed to write {} '{}': {}", what, path.string(), e.to_string())));
    };
    fs::OpenFlags flags;
    flags.write = true;
    flags.create_new = true;
    auto file = fs::open(tmp, flags);
    // Returns without the clean-up, since this call has created no file of its own to remove.
    if (!file) return qv::fail(error(fmt::format("failed to write {} '{}': {}", what, path.string(), file.error().to_string())));
    if (auto st = (*file)->write_all(as_bytes(bytes)); !st) return fail_with(st.error());
    // The data must reach the disk before the rename; otherwise a power cut could leave the final
    // name on a file with incomplete contents.
    if (auto st = fs::sync_all(**file); !st) return fail_with(st.error());
    file->reset();
    // The target's name changes hands only now, so an error in any earlier step leaves the old
    // file as it was.
    if (auto st = fs::rename(tmp, path); !st) return fail_with(st.error());
    return {};
}

DStatus dataset_manifest_write(const Path& dataset, const DataManifest& manifest) {
    // The folder has to exist first, because the temporary file is created inside it.
    if (auto st = fs::create_dir_all(dataset); !st)
        return qv::fail(error(fmt::format("failed to create dataset root '{}': {}", dataset.string(), st.error().to_string())));
    return write_file_replacing(dataset / "manifest.json", manifest_json(manifest), "manifest");
}

// The result points into the manifest, so it must not be used after the entry or the manifest is
// gone. An unknown name gives null.
const DataArrayMeta* find_array_entry(const DataManifest& manifest, std::string_view name) {
    auto it = manifest.arrays.find(std::string(name));
    return it == manifest.arrays.end() ? nullptr : &it->second;
}

void mark_changed(DataManifest& manifest, std::chrono::system_clock::time_point now) {
    manifest.txn_sequence = next_generation(manifest);
    manifest.updated_at = rfc3339_now(now);
}

std::uint64_t next_generation(const DataManifest& manifest) {
    const std::uint64_t s = manifest.txn_sequence;
    // Stays at the largest value instead of wrapping to 0, which would make the newest state look
    // like the oldest.
    return s == std::numeric_limits<std::uint64_t>::max() ? s : s + 1;
}

DResult<std::string> relative_data_path(const Path& dataset, const Path& file) {
    auto d = dataset.begin();
    auto f = file.begin();
    // Compares whole path components, so "/ds/root2/x" does not count as inside "/ds/root". For
    // "/ds/root/arrays/a.json" the loop uses up the root and leaves "arrays/a.json".
    for (; d != dataset.end(); ++d, ++f) {
        // A dataset path such as "/ds/root/" ends in an empty component that has no counterpart in
        // the file's path.
        if (d->empty() && std::next(d) == dataset.end()) break;  // trailing separator
        if (f == file.end() || *d != *f) return qv::fail(error("failed to compute relative data path: prefix not found"));
    }
    Path rest;
    for (; f != file.end(); ++f) rest /= *f;
    return rest.string();
}

DResult<Path> resolve_stored_path(const Path& dataset, std::string_view stored) {
    if (stored.empty() || !qv::fs::is_relative_inside(stored))
        return qv::fail(error(fmt::format("stored path '{}' lies outside the dataset folder", stored)));
    Path normal = Path(std::string(stored)).lexically_normal();
    // Checks again after normalising: "a/.." becomes ".", which is the dataset folder itself and
    // not a file in it.
    if (normal.empty() || *normal.begin() == ".." || normal == ".")
        return qv::fail(error(fmt::format("stored path '{}' lies outside the dataset folder", stored)));
    return dataset / normal;
}

std::string rfc3339_now(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // Rounds down to whole seconds, also for times before 1970: half a second before the epoch
    // gives 23:59:59 on the day before.
    const auto secs = floor<seconds>(now);
    const auto days = floor<std::chrono::days>(secs);
    const year_month_day ymd{days};
    // What remains after whole days is the time of day. The system clock counts in UTC, hence the
    // Z at the end.
    const hh_mm_ss hms{secs - days};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

DStatus copy_file_via_provider(const Path& source, const Path& target) {
    // Loads the whole source into memory before touching the target, so an unreadable source
    // creates no folders.
    auto bytes = fs::read(source);
    if (!bytes) return qv::fail(error(fmt::format("failed to open '{}': {}", source.string(), bytes.error().to_string())));
    const Path parent = target.parent_path();
    // A bare file name has an empty parent. The root needs its own test because its parent is the
    // root again, not an empty path.
    if (parent.empty() || target == target.root_path())
        return qv::fail(error(fmt::format("invalid destination path '{}': missing parent", target.string())));
    if (auto st = fs::create_dir_all(parent); !st)
        return qv::fail(error(fmt::format("failed to create '{}': {}", parent.string(), st.error().to_string())));
    if (auto st = fs::write(target, *bytes); !st)
        return qv::fail(error(fmt::format("failed to copy '{}' -> '{}': {}", source.string(), target.string(),
                                          st.error().to_string())));
    return {};
}

}  // namespace marvex_runtime::data
