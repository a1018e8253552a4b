// dir: lists the current folder, a folder, a file, the matches of a pattern, or a name or pattern
// inside a folder, as an n-by-1 cell of structs (name, folder, date, bytes, isdir, datenum), and
// prints a listing table.
#include <fmt/core.h>

#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/dir_listing.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::builtins::io::repl_fs::dir {

namespace {

namespace glob = common::path_glob;

constexpr ParamDoc kNameInput[] = {
    {.name = "name", .description = "Folder, file, or wildcard path to list.", .kind = ParamKind::Text},
};
constexpr ParamDoc kFolderInputs[] = {
    {.name = "folder", .description = "Base folder to list.", .kind = ParamKind::Text},
    {.name = "pattern", .description = "Name or wildcard pattern within folder.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "listing", .description = "Struct array with name/folder/date/bytes/isdir/datenum fields."},
};
// The forms follow the three cases that listing_of tells apart by argument count: none, one name,
// or a folder with a pattern.
constexpr SignatureForm kForms[] = {
    {.form = "listing = dir()", .outputs = kOutputs},
    {.form = "listing = dir(name)", .inputs = kNameInput, .outputs = kOutputs},
    {.form = "listing = dir(folder, pattern)", .inputs = kFolderInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes =
        "Host-only filesystem builtin. Providers do not participate; GPU-resident inputs are gathered to host "
        "memory.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "I/O builtins do not participate in fusion plans; metadata registered for completeness."};

// One line per entry, with line breaks only between them. The date column is exactly as wide as a
// date such as "01-Jan-1970 00:00:00" (20 characters), and the size is right-aligned in 10, so
// sizes line up up to ten digits.
void print_table(const Listing& listing) {
    std::string table;
    for (const DirListingEntry& e : listing) {
        if (!table.empty()) table += '\n';
        std::string size = "<DIR>";
        if (!e.isdir) {
            // Casting a double outside the int64_t range is undefined, so sizes at or beyond
            // either limit are clamped first. NaN would fail both comparisons and reach the cast,
            // hence its own test, which leaves 0.
            int64_t n = 0;
            if (!std::isnan(e.bytes))
                n = e.bytes >= 9.2233720368547758e18    ? INT64_MAX
                    : e.bytes <= -9.2233720368547758e18 ? INT64_MIN
                                                        : static_cast<int64_t>(e.bytes);
            size = std::to_string(n);
        }
        std::string shown = e.name;
        // The slash is added to a copy, so the name field of the returned struct stays without it.
        if (e.isdir && (shown.empty() || shown.back() != '/')) shown += '/';
        table += fmt::format("{:<20} {:>10} {}", e.date, size, shown);
    }
    console_write(ConsoleStream::Stdout, std::move(table));
}

BuiltinResult dir_builtin(BuiltinArgs args) {
    // Gathering comes first because listing_of reads the arguments as host text.
    args = QV_TRY(gather_args(std::move(args), kErrors));
    // listing_of looks at no more than two arguments and would silently ignore a third, so the
    // count is checked before it is called.
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    Listing listing = QV_TRY(listing_of(args));
    {
        // These views point into the strings of `listing`. The order must therefore be computed
        // before the loop below moves the entries out, and the block ends the views' life together
        // with the sort.
        std::vector<std::string_view> names;
        names.reserve(listing.size());
        for (const DirListingEntry& e : listing) names.push_back(e.name);
        const std::vector<uint32_t> order = glob::listing_permutation(names);
        Listing sorted;
        sorted.reserve(listing.size());
        // The order holds source positions: {2, 0, 1} puts listing[2] first. Each position may
        // occur only once, because an entry is empty-handed after its move.
        for (uint32_t i : order) sorted.push_back(std::move(listing[i]));
        listing = std::move(sorted);
    }
    // Printing has to precede the loop below, which moves the names and dates into the structs. An
    // empty listing prints nothing.
    if (!listing.empty()) print_table(listing);
    std::vector<Value> cells;
    cells.reserve(listing.size());
    for (DirListingEntry& e : listing) {
        StructValue s;
        s.insert("name", Value(std::move(e.name)));
        s.insert("folder", Value(std::move(e.folder)));
        s.insert("date", Value(std::move(e.date)));
        s.insert("bytes", Value(e.bytes));
        s.insert("isdir", Value(e.isdir));
        s.insert("datenum", Value(e.datenum));
        cells.emplace_back(std::move(s));
    }
    // The count is taken before `cells` is moved into the call that also needs it. An empty
    // listing becomes a 0-by-1 cell.
    const uint64_t n = cells.size();
    auto out = make_gc_cell_value(std::move(cells), {n, 1});
    if (!out) return qv::fail(kErrors.message(std::move(out).error()));
    return std::move(out).value();
}

// The registration receives addresses of the tables above, so they must stay at namespace scope
// with static lifetime. The resolver ignores its inputs: whatever the arguments, the result is a
// cell of structs.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return file and folder metadata.",
    .category = "io/repl_fs",
    .keywords = "dir,list files,folder contents,metadata,wildcard,struct array",
    .param_types = {Type::Any{}},
    .type_resolver = [](std::span<const Type>,
                        const marvex_builtins::ResolverContext&) { return Type::cell_of(Type::Struct{}); },
    .implementation = dir_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::dir
