#include "marvex/marvex-runtime/builtins/io/filetext/line_reading.hpp"

#include <cmath>

namespace marvex_runtime::builtins::io::filetext {

namespace {

// Integers through their 64-bit value; doubles (and one-element arrays) finite and within 2^-52 of
// their truncation.
qv::Result<int32_t, std::string> line_file_identifier(const Value& v) {
    double x = 0;
    if (auto* i = v.get_if<IntValue>()) {
        const int64_t n = i->to_i64();
        if (n < INT32_MIN || n > INT32_MAX) return qv::fail(std::string("file identifier is out of range"));
        return static_cast<int32_t>(n);
    }
    if (auto* d = v.get_if<double>()) {
        x = *d;
    } else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) {
        x = t->data[0];
    } else {
        return qv::fail(std::string("file identifier must be a numeric scalar"));
    }
    if (!std::isfinite(x)) return qv::fail(std::string("file identifier must be finite"));
    if (std::fabs(x - std::trunc(x)) > 2.220446049250313e-16)
        return qv::fail(std::string("file identifier must be an integer scalar"));
    if (x < -2147483648.0 || x > 2147483647.0) return qv::fail(std::string("file identifier is out of range"));
    return static_cast<int32_t>(x);
}

bool permission_allows_reading(std::string_view permission) {
    if (permission.empty()) return false;
    return permission[0] == 'r' || permission[0] == 'R' || permission.find('+') != std::string_view::npos;
}

}  // namespace

qv::Result<LineSource, RuntimeError> line_source(const BuiltinErrors& errors, std::span<const Value> args,
                                                 size_t max_extra) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 1 + max_extra) return qv::fail(errors.row(kLineInvalidInput, "too many input arguments"));
    const Value fid = QV_TRY(gather_argument(errors, args[0]));
    auto id = line_file_identifier(fid);
    if (!id) return qv::fail(errors.row(kLineInvalidInput, std::move(id).error()));
    if (*id < 0) return qv::fail(errors.row(kLineInvalidInput, "file identifier must be non-negative"));
    if (*id < 3) return qv::fail(errors.row(kLineInvalidInput, "standard input/output identifiers are not supported yet"));
    auto info = lookup_file_info(*id);
    if (!info) return qv::fail(errors.row(kLineInvalidIdentifier));
    if (!permission_allows_reading(info->permission))
        return qv::fail(errors.row(kLineInvalidIdentifier, "file identifier is not open for reading"));
    SharedFileHandle handle = lookup_file_handle(*id);
    if (!handle) return qv::fail(errors.row(kLineInvalidIdentifier));
    return LineSource{std::move(*info), std::move(handle)};
}

qv::Result<DecodedLine, RuntimeError> read_decoded_line(const BuiltinErrors& errors, const LineSource& source,
                                                        std::optional<uint64_t> limit, bool keep_terminator) {
    std::lock_guard guard(source.handle->lock);
    if (!source.handle->file) return qv::fail(errors.row(kLineInvalidIdentifier));
    auto line = read_text_line(*source.handle->file, limit, errors.builtin());
    if (!line) return qv::fail(errors.row(kLineIo, line.error().message));
    if (line->at_eof) return DecodedLine{std::move(line).value(), Value(-1.0)};
    const std::string_view label =
        trim_unicode_space(source.info.encoding).empty() ? std::string_view("UTF-8") : source.info.encoding;
    const size_t n = line->bytes.size() - (keep_terminator ? 0 : line->terminator.size());
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line->bytes.data()), n);
    auto text = decode_text_bytes(bytes, label, errors.builtin());
    if (!text) return qv::fail(errors.row(kLineIo, text.error().message));
    return DecodedLine{std::move(line).value(), std::move(text).value()};
}

}  // namespace marvex_runtime::builtins::io::filetext
