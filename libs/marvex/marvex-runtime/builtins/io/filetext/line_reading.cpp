/*
 * Turns the identifier argument of a line-reading builtin into its open file, then reads one line
 * and decodes it to text. line_source checks the arguments and finds the table entry without
 * reading anything; read_decoded_line takes that entry, locks its handle and reads. A line that
 * ends in a plain LF within the buffered bytes is decoded straight from the buffer, and other
 * lines go through read_text_line.
 */
#include "marvex/marvex-runtime/builtins/io/filetext/line_reading.hpp"

#include <cmath>
#include <cstring>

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
    // NaN must stop here: it compares false with everything, so it would pass both checks below
    // and reach the cast.
    if (!std::isfinite(x)) return qv::fail(std::string("file identifier must be finite"));
    if (std::fabs(x - std::trunc(x)) > 2.220446049250313e-16)
        return qv::fail(std::string("file identifier must be an integer scalar"));
    // Checked before the cast, because converting a double outside the int32_t range is undefined
    // behaviour.
    if (x < -2147483648.0 || x > 2147483647.0) return qv::fail(std::string("file identifier is out of range"));
    return static_cast<int32_t>(x);
}

}  // namespace

qv::Result<const LineSource*, RuntimeError> line_source(const BuiltinErrors& errors, std::span<const Value> args,
                                                 size_t max_extra) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 1 + max_extra) return qv::fail(errors.row(kLineInvalidInput, "too many input arguments"));
    // A number is on the host already.
    const bool number = args[0].is<double>() || args[0].is<IntValue>();
    Value gathered;
    if (!number) gathered = QV_TRY(gather_argument(errors, args[0]));
    auto id = line_file_identifier(number ? args[0] : gathered);
    if (!id) return qv::fail(errors.row(kLineInvalidInput, std::move(id).error()));
    if (*id < 0) return qv::fail(errors.row(kLineInvalidInput, "file identifier must be non-negative"));
    if (*id < 3) return qv::fail(errors.row(kLineInvalidInput, "standard input/output identifiers are not supported yet"));
    const LineFile* file = lookup_line_file(*id);
    if (!file) return qv::fail(errors.row(kLineInvalidIdentifier));
    if (!file->readable) return qv::fail(errors.row(kLineInvalidIdentifier, "file identifier is not open for reading"));
    if (!file->handle) return qv::fail(errors.row(kLineInvalidIdentifier));
    return file;
}

BuiltinResult read_decoded_line(const BuiltinErrors& errors, const LineSource& source, std::optional<uint64_t> limit,
                                bool keep_terminator, LineEnd& end) {
    // Held until the text is decoded, since the short path decodes bytes that still lie in the
    // file's buffer.
    std::lock_guard guard(source.handle->lock);
    // The entry was looked up before the lock was taken, so the file is tested again under it.
    if (!source.handle->file) return qv::fail(errors.row(kLineInvalidIdentifier));
    OpenFile& file = *source.handle->file;
    const auto decoded = [&](std::span<const uint8_t> bytes) {
        BuiltinResult text = decode_text_bytes(bytes, source.encoding, source.unsupported_label, errors.builtin());
        if (!text) text = qv::fail(errors.row(kLineIo, text.error().message));
        return text;
    };
    // A line whose LF is among the buffered bytes, with no CR before it, is decoded where it stands.
    if (!limit) {
        auto window = file.peek();
        if (window && !window->empty()) {
            const uint8_t* p = window->data();
            const auto* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', window->size()));
            const size_t k = lf ? static_cast<size_t>(lf - p) : 0;
            // For "one\ntwo" k is 3. With "ab\rcd\n" the CR ends the first line, and with "ab\r\n"
            // it belongs to the terminator, so both are left to read_text_line.
            if (lf && std::memchr(p, '\r', k) == nullptr) {
                // The position moves past the line even if decoding fails. p is read afterwards,
                // so consume must leave the buffered bytes in place.
                file.consume(k + 1);
                end = LineEnd{"\n"};
                return decoded(std::span<const uint8_t>(p, keep_terminator ? k + 1 : k));
            }
        }
    }
    // A failed or empty peek also ends up here, so errors and the end of the file are reported in
    // one place.
    auto line = read_text_line(file, limit, errors.builtin());
    if (!line) return qv::fail(errors.row(kLineIo, line.error().message));
    if (line->at_eof) {
        end = LineEnd{{}, true};
        return Value(-1.0);
    }
    const std::string& t = line->terminator;
    // The view must point at literals, because t dies with the local line when this function
    // returns.
    end = LineEnd{t == "\r\n" ? "\r\n" : t == "\r" ? "\r" : t == "\n" ? "\n" : ""};
    // bytes includes the terminator: "ab\r\n" has 4 bytes and a terminator of 2, which leaves 2.
    const size_t n = line->bytes.size() - (keep_terminator ? 0 : t.size());
    return decoded(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line->bytes.data()), n));
}

}  // namespace marvex_runtime::builtins::io::filetext
