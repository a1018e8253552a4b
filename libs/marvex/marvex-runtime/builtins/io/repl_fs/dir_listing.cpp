// dir's listings.
#include "marvex/marvex-runtime/builtins/io/repl_fs/dir_listing.hpp"

#include <chrono>
#include <optional>

#include "marvex/marvex-runtime/builtins/common/calendar.hpp"
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::dir {

namespace {

namespace fs = marvex_filesystem;
namespace glob = common::path_glob;
namespace calendar = common::calendar;

// The zone's offset of the last hour looked up in this call (reset by each call: the zone may
// change between calls).
struct OffsetCache {
    // No instant can fall in this hour, since hours are seconds divided by 3600 and so stay far
    // from INT64_MIN. The first lookup after a reset therefore misses.
    int64_t hour = INT64_MIN;
    int64_t offset = 0;
};
// One cache per thread, so concurrent listings need no lock and cannot reset each other's entry.
thread_local OffsetCache offset_cache;

// The zone's offset at an instant. Listings hold many times close together: the offset of the
// hour around an instant is kept when the hour begins and ends under the same offset.
int64_t local_offset(int64_t seconds) {
    int64_t& cached_hour = offset_cache.hour;
    int64_t& cached_offset = offset_cache.offset;
    // Division rounds toward zero, so negative times are shifted first to get the hour they lie
    // in: -1 gives (-1 - 3599) / 3600 = -1, where plain division would give 0.
    const int64_t hour = seconds >= 0 ? seconds / 3600 : (seconds - 3599) / 3600;
    if (hour == cached_hour) return cached_offset;
    // Reads the local clock time as though it were UTC and subtracts the instant. One hour east of
    // UTC, t = 0 shows 01:00:00 on 1 January 1970, so the result is 0 * 86400 + 3600 - 0 = 3600.
    auto offset_at = [](int64_t t) {
        const calendar::CivilTime c = calendar::local_from_unix(t, 0);
        return calendar::days_from_civil(c.year, c.month, c.day) * 86400 + c.second_of_day - t;
    };
    // Compares the first and last second of the hour. If they differ, the offset changes in
    // between, so only the exact instant is looked up and the cache keeps its earlier hour.
    const int64_t start = offset_at(hour * 3600), end = offset_at(hour * 3600 + 3599);
    if (start != end) return offset_at(seconds);
    cached_hour = hour;
    cached_offset = start;
    return start;
}

}  // namespace

void set_listing_date(DirListingEntry& e, const Modified& modified) {
    // An unknown time is shown as the Unix epoch. The text and the serial number are fixed
    // together and are not shifted to the local zone.
    if (!modified) {
        e.date = "01-Jan-1970 00:00:00";
        e.datenum = calendar::kUnixEpochSerial;
        return;
    }
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(modified->time_since_epoch()).count();
    int64_t seconds = ns / 1'000'000'000, nanos = ns % 1'000'000'000;
    // The remainder of a negative time is negative too. Half a second before the epoch splits into
    // 0 s and -500,000,000 ns, which becomes -1 s and +500,000,000 ns.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --seconds;
    }
    // Adding the offset first lets the UTC conversion yield local clock fields. The text and the
    // serial number both come from this one value, so they agree.
    const calendar::CivilTime local = calendar::civil_from_unix(seconds + local_offset(seconds), nanos);
    calendar::format_civil(e.date, local, "%d-%b-%Y %H:%M:%S");
    e.datenum = calendar::civil_to_serial(local);
}

// A bare name such as "a.txt" has an empty parent, which stands for the current folder.
Path parent_or_dot(const Path& p) {
    Path parent = p.parent_path();
    return parent.empty() ? Path(".") : parent;
}

std::string last_component(const Path& p) {
    std::string name = p.filename().native();
    // A path ending in a slash has an empty filename, so "docs/" and "/" are named by their whole
    // text.
    return glob::lossy_utf8(name.empty() ? p.native() : name);
}

namespace {

qv::Result<std::string, RuntimeError> absolute_folder_text(const Path& path) {
    Path abs = path;
    if (!path.is_absolute()) {
        auto cwd = current_folder();
        if (!cwd)
            return qv::fail(
                kErrors.message("dir: unable to determine current directory (" + cwd.error().to_string() + ")"));
        abs = *cwd / path;
    }
    // Canonical text is preferred, but a path that cannot be resolved is still reported by its
    // absolute form instead of failing the listing.
    if (auto canonical = fs::canonicalize(abs)) return glob::path_text(*canonical);
    return glob::path_text(abs);
}

qv::Result<Listing, RuntimeError> list_folder_entries(const Path& folder) {
    const std::string folder_text = QV_TRY(absolute_folder_text(folder));
    Modified folder_modified;
    // A failed query is not an error here: the two dot entries then get the epoch date.
    if (auto meta = fs::metadata(folder)) folder_modified = meta->modified;
    auto entries = fs::read_dir(folder);
    Listing out;
    for (std::string_view dot : {".", ".."}) {
        DirListingEntry& e = out.emplace_back();
        e.name = dot;
        e.folder = folder_text;
        e.isdir = true;
        set_listing_date(e, folder_modified);
    }
    if (!entries)
        return qv::fail(
            kErrors.message("dir: unable to access '" + folder_text + "' (" + entries.error().to_string() + ")"));
    out.reserve(entries->size() + 2);
    for (const fs::FsDirEntry& d : *entries) {
        // Both dot entries were already added above, so any that the folder read returns would be
        // duplicates.
        if (d.file_name == "." || d.file_name == "..") continue;
        auto meta = fs::metadata(d.path);
        // A link whose target is gone fails the first query, and the second describes the link
        // itself. Only when both fail is the whole listing given up.
        if (!meta) meta = fs::symlink_metadata(d.path);
        if (!meta)
            return qv::fail(kErrors.message("dir: unable to read metadata for '" + glob::lossy_utf8(d.file_name) +
                                            "' (" + meta.error().to_string() + ")"));
        DirListingEntry& e = out.emplace_back();
        e.name = glob::lossy_utf8(d.file_name);
        e.folder = folder_text;
        e.isdir = meta->file_type == fs::FsFileType::Dir;
        e.bytes = e.isdir ? 0 : static_cast<double>(meta->len);
        set_listing_date(e, meta->modified);
    }
    return out;
}

qv::Result<Listing, RuntimeError> list_path_entries(const Path& path, const std::string& display) {
    auto meta = fs::metadata(path);
    if (!meta) {
        // A missing path is an empty listing, not an error, so dir prints nothing and returns a
        // 0-by-1 cell.
        if (meta.error().kind() == fs::FsErrorKind::NotFound) return Listing{};
        return qv::fail(kErrors.message("dir: unable to access '" + display + "' (" + meta.error().to_string() + ")"));
    }
    if (meta->file_type == fs::FsFileType::Dir) return list_folder_entries(path);
    Listing out(1);
    DirListingEntry& e = out[0];
    e.name = last_component(path);
    e.folder = QV_TRY(absolute_folder_text(parent_or_dot(path)));
    set_listing_date(e, meta->modified);
    e.bytes = static_cast<double>(meta->len);
    return out;
}

qv::Result<Listing, RuntimeError> list_current_folder_entries() {
    auto cwd = current_folder();
    if (!cwd)
        return qv::fail(
            kErrors.message("dir: unable to determine current directory (" + cwd.error().to_string() + ")"));
    return list_folder_entries(*cwd);
}

}  // namespace

qv::Result<Listing, RuntimeError> listing_of(std::span<const Value> args) {
    // Must precede every path below, since each may format dates with the offset left by an
    // earlier call on this thread.
    offset_cache = OffsetCache{};
    if (args.empty()) return list_current_folder_entries();
    if (args.size() == 1) {
        auto text = value_text(args[0]);
        if (!text) return qv::fail(kErrors.row(kNameArg));
        const std::string name(trim_unicode_space(*text));
        // Blank text means the same as no argument.
        if (name.empty()) return list_current_folder_entries();
        const Path expanded = QV_TRY(expand_home(name, kErrors));
        // The home folder is expanded before this choice, while `name` goes along unexpanded so
        // that messages quote what was given.
        if (glob::contains_wildcard(expanded.native())) return list_wildcard_entries(expanded.native(), name);
        return list_path_entries(expanded, name);
    }
    auto folder_text = value_text(args[0]);
    if (!folder_text) return qv::fail(kErrors.row(kFolderArg));
    auto pattern_text = value_text(args[1]);
    if (!pattern_text) return qv::fail(kErrors.row(kPatternArg));
    const Path folder = QV_TRY(expand_home(trim_unicode_space(*folder_text), kErrors));
    // Only the second argument may hold wildcards. The check follows home expansion, so it sees
    // the folder that would really be listed.
    if (glob::contains_wildcard(folder.native())) return qv::fail(kErrors.row(kFolderWildcard));
    const std::string pattern(trim_unicode_space(*pattern_text));
    if (pattern.empty()) return list_folder_entries(folder);
    // Joining follows the path rules: "src" and "a.m" give "src/a.m", but an absolute pattern
    // replaces the folder altogether.
    const Path joined = folder / pattern;
    if (glob::contains_wildcard(pattern)) return list_wildcard_entries(glob::path_text(joined), pattern);
    return list_path_entries(joined, pattern);
}

}  // namespace marvex_runtime::builtins::io::repl_fs::dir
