/*
 * Keeps one process-wide MAT-file reader and puts its failures into the words of the calling
 * builtin. A read goes to the installed reader, or to reader_unavailable when there is none;
 * success passes through unchanged, and an error from either is rebuilt with the original
 * attached.
 */
#include "marvex/marvex-runtime/builtins/common/mat_file_variables.hpp"

#include <atomic>

namespace marvex_runtime::builtins::common {

using marvex_builtins::RuntimeError;

namespace {

MatFileResult reader_unavailable(std::string_view) {
    return qv::fail(marvex_builtins::error_with_identifier(
        marvex_builtins::build_runtime_error("load: MAT-file reader unavailable", "load"),
        "Marvex:load:ReaderUnavailable"));
}

std::atomic<MatFileReader> g_reader{nullptr};

std::string relabel(std::string_view message, std::string_view builtin) {
    constexpr std::string_view kLoad = "load:";
    std::string out;
    size_t at = 0;
    // Text between hits is copied as it stands: for "who", "load: a load: b" becomes "who: a who:
    // b".
    for (size_t hit = message.find(kLoad); hit != std::string_view::npos; hit = message.find(kLoad, at)) {
        out.append(message.substr(at, hit - at)).append(builtin).push_back(':');
        at = hit + kLoad.size();
    }
    out.append(message.substr(at));
    return out;
}

}  // namespace

MatFileReader set_mat_file_reader(MatFileReader reader) {
    return g_reader.exchange(reader);
}

MatFileResult read_mat_file_variables(std::string_view path, std::string_view builtin) {
    // Loaded once, so the null test and the call see the same pointer even if another thread swaps
    // the reader.
    MatFileReader reader = g_reader.load();
    MatFileResult r = reader ? reader(path) : reader_unavailable(path);
    if (r) return r;
    RuntimeError cause = std::move(r).error();
    RuntimeError err = marvex_builtins::build_runtime_error(relabel(cause.message, builtin), builtin);
    // The message and identifier must be taken before cause is moved into the source below.
    err.identifier = cause.identifier;
    return qv::fail(marvex_builtins::error_with_source(std::move(err), std::move(cause)));
}

}  // namespace marvex_runtime::builtins::common
