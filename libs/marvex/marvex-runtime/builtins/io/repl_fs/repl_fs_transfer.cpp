// The requests of copyfile and movefile: their failures, the resolved source and target, and the
// sources a wildcard names.
#include <fmt/core.h>

#include <algorithm>

#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs {

namespace fs = marvex_filesystem;
using common::path_glob::path_text;

// Builds a failure that is returned as an outcome, not raised as a RuntimeError. The identifier is
// the prefix from texts followed directly by what, so any separator must be part of the prefix.
FsOpOutcome transfer_failure(const TransferTexts& texts, std::string_view what, std::string message) {
    return FsOpOutcome::failure(std::move(message), std::string(texts.id_prefix) + std::string(what));
}

FsOpOutcome unable_failure(const TransferTexts& texts, const Path& from, const Path& to, std::string_view reason) {
    return transfer_failure(
        texts, "OSError",
        fmt::format("Unable to {} \"{}\" to \"{}\": {}", texts.verb, path_text(from), path_text(to), reason));
}

// Separates two kinds of failure: a malformed call (count, type or flag) is a RuntimeError, while
// an empty name is an FsOpOutcome inside a successful Result. Callers must check which alternative
// the variant holds before using the request.
qv::Result<std::variant<TransferRequest, FsOpOutcome>, RuntimeError> resolve_transfer(std::vector<Value> args,
                                                                                      const BuiltinErrors& errors,
                                                                                      const TransferTexts& texts) {
    args = QV_TRY(gather_args(std::move(args), errors));
    if (args.size() < 2) return qv::fail(errors.row(kNotEnoughInputs));
    if (args.size() > 3) return qv::fail(errors.row(kTooManyInputs));
    TransferRequest request;
    if (args.size() == 3) {
        auto flag = value_text(args[2]);
        // The flag must be exactly one character and is not trimmed, so "F" is accepted and "f "
        // is refused.
        if (!flag || flag->size() != 1 || (*flag != "f" && *flag != "F")) return qv::fail(errors.row(kFlagArg));
        request.force = true;
    }
    // The source is checked completely before the destination, so when both are bad the source is
    // the one reported.
    auto source = value_text(args[0]);
    if (!source) return qv::fail(errors.row(kSourceArg));
    if (source->empty()) return transfer_failure(texts, "EmptySource", "Source file or folder name must not be empty.");
    auto destination = value_text(args[1]);
    if (!destination) return qv::fail(errors.row(kDestArg));
    if (destination->empty())
        return transfer_failure(texts, "EmptyDestination", "Destination file or folder name must not be empty.");
    request.source = QV_TRY(expand_home(*source, errors));
    request.destination = QV_TRY(expand_home(*destination, errors));
    // Tested on the expanded path, the same text that wildcard_sources later splits.
    request.wildcard = common::path_glob::contains_wildcard(request.source.native());
    return request;
}

std::variant<std::vector<Path>, FsOpOutcome> wildcard_sources(const TransferRequest& request,
                                                              const TransferTexts& texts) {
    const std::string& s = request.source.native();
    const Path& d = request.destination;
    const size_t slash = s.rfind('/');
    const std::string pattern_text = slash == std::string::npos ? s : s.substr(slash + 1);
    if (pattern_text.empty() || pattern_text == "." || pattern_text == "..")
        return transfer_failure(texts, "InvalidPattern",
                                fmt::format("Invalid source pattern \"{}\": pattern has no file name", path_text(s)));
    const Path folder = slash == std::string::npos ? Path(".") : slash == 0 ? Path("/") : Path(s.substr(0, slash));
    auto pattern = common::path_glob::NamePattern::compile(pattern_text);
    if (!pattern)
        return transfer_failure(
            texts, "InvalidPattern",
            fmt::format("Invalid source pattern \"{}\": {}", path_text(s), pattern.error().message));
    auto entries = fs::read_dir(folder);
    if (!entries) return unable_failure(texts, folder, d, entries.error().to_string());
    std::vector<Path> matches;
    for (const fs::FsDirEntry& e : *entries)
        if (pattern->matches(common::path_glob::lossy_utf8(e.file_name))) matches.push_back(e.path);
    if (matches.empty())
        return transfer_failure(texts, "FileDoesNotExist", fmt::format("Source \"{}\" does not exist.", path_text(s)));
    // The destination is examined after matching, so a pattern that matches nothing is reported
    // first. It must be an existing folder even when a single source matched.
    auto dm = fs::metadata(d);
    if (!dm)
        return transfer_failure(
            texts, "DestinationNotFound",
            fmt::format("Destination folder \"{}\" must exist when {} multiple sources.", path_text(d), texts.verbing));
    if (dm->file_type != fs::FsFileType::Dir)
        return transfer_failure(texts, "DestinationNotDirectory",
                                fmt::format("Destination \"{}\" must refer to a folder.", path_text(d)));
    return matches;
}

}  // namespace marvex_runtime::builtins::io::repl_fs
