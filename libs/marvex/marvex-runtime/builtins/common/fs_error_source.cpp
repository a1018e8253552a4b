/*
 * Wraps a filesystem failure in an error source and attaches it to a runtime error, so the
 * failure's text and kind can still be read from the error as its cause.
 */
#include "marvex/marvex-runtime/builtins/common/fs_error_source.hpp"

#include <memory>
#include <string>

namespace marvex_runtime::builtins::common {

namespace {

namespace fs = marvex_filesystem;

class FsErrorSource final : public marvex_builtins::ErrorSource {
public:
    explicit FsErrorSource(fs::FsError e) : error_(std::move(e)) {}
    std::string display() const override { return error_.to_string(); }
    std::string debug() const override {
        return "FsError { kind: " + std::string(fs::kind_name(error_.kind())) + ", message: " + error_.to_string() + " }";
    }

private:
    fs::FsError error_;
};

}  // namespace

marvex_builtins::RuntimeError with_fs_source(marvex_builtins::RuntimeError err, const fs::FsError& cause) {
    // The source holds its own copy of the cause, so the caller's FsError need not outlive the
    // returned error.
    return marvex_builtins::error_with_source(std::move(err), std::make_shared<FsErrorSource>(cause));
}

}  // namespace marvex_runtime::builtins::common
