/*
 * Carries out one HTTP exchange for the web builtins and turns the reply into a runtime value or a
 * runtime error. web_exchange builds the request, send_request checks and streams it through a
 * Collector that stores the body in the form its class calls for, and decode_response_body makes
 * the value. The class is worked out twice, on the arriving head and again on the finished
 * response, and both must agree. The CA file and the memory bound are process-wide settings read
 * as an exchange starts. Failures travel as TransportError and stay reachable behind the final
 * runtime error.
 */
#include "marvex/marvex-runtime/builtins/io/http/transport.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/http/client.hpp"
#include "common/http/url.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/json_value.hpp"

namespace marvex_runtime::builtins::io::http {

namespace {

std::mutex ca_mutex;
std::string ca_file;
std::atomic<std::size_t> memory_bound{SIZE_MAX};

// Returns a copy, so the lock is not held during the exchange and a later change of the setting
// leaves a running request alone.
std::string ca_file_now() {
    std::lock_guard lock(ca_mutex);
    return ca_file;
}

// Indexed by the numeric value of TransportErrorKind, so the names must stay in the order of that
// enum.
constexpr std::string_view kKindNames[] = {"Timeout", "Connect", "Status", "InvalidHeader", "Other"};

// Keeps the structured transport error as the cause of a runtime error; transport_error_of finds
// it again by this exact type.
class TransportErrorSource final : public marvex_builtins::ErrorSource {
public:
    explicit TransportErrorSource(TransportError e) : error(std::move(e)) {}
    std::string display() const override { return error.message; }
    std::string debug() const override {
        return "TransportError { kind: " + std::string(kKindNames[static_cast<int>(error.kind)]) + ", url: \"" +
               error.url + "\", detail: \"" + error.detail + "\", message: \"" + error.message + "\" }";
    }
    TransportError error;
};

bool token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Colon, space and control characters are missing from the set, so a name that passes cannot
    // end early or break the header line.
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (!token_char(c)) return false;
    }
    return true;
}

// Visible ASCII, space, tab and bytes from 128 up; no other controls.
bool valid_value(std::string_view value) {
    // The unsigned type matters: as signed char, bytes from 128 up would be negative and fail the
    // test against 32. CR and LF are among the rejected controls, so a value cannot start a header
    // line of its own.
    for (unsigned char c : value) {
        if ((c < 32 && c != '\t') || c == 127) return false;
    }
    return true;
}

std::string_view method_text(HttpMethod m) {
    switch (m) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Patch: return "PATCH";
        case HttpMethod::Delete: return "DELETE";
    }
    return "GET";
}

// Rounds up to whole milliseconds, so 1 s and 1 ns gives 1001 ms and a tiny nonzero timeout does
// not turn into 0. Seconds near LONG_MAX / 1000 are clamped first, as the multiplication by 1000
// would leave the range of long.
std::chrono::milliseconds limit_of(Duration d) {
    if (d.seconds >= static_cast<uint64_t>(LONG_MAX / 1000 - 1)) return std::chrono::milliseconds(LONG_MAX);
    uint64_t ms = d.seconds * 1000 + (d.nanos + 999999) / 1000000;
    return std::chrono::milliseconds(static_cast<long>(ms));
}


// The bytes of a body of unknown length read as numbers, held as they arrive in blocks of their own
// mapping: no block is ever copied to grow, and each is unmapped once it is converted, so building
// the result takes the result and one block.
class RawBlocks {
public:
    static constexpr std::size_t kBlock = std::size_t{4} << 20;
    RawBlocks() = default;
    // The object owns its mappings, and a copy would unmap them a second time.
    RawBlocks(const RawBlocks&) = delete;
    RawBlocks& operator=(const RawBlocks&) = delete;
    ~RawBlocks() { clear(); }
    void clear() noexcept {
        for (Block& b : blocks_) {
            // A null pointer marks a block that drain_into has already unmapped.
            if (b.data) ::munmap(b.data, kBlock);
        }
        blocks_.clear();
        size_ = 0;
    }
    std::size_t size() const { return size_; }
    // Throws std::bad_alloc when no block can be mapped.
    void append(std::string_view chunk) {
        while (!chunk.empty()) {
            if (blocks_.empty() || blocks_.back().used == kBlock) {
                void* p = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (p == MAP_FAILED) throw std::bad_alloc();
                blocks_.push_back({static_cast<unsigned char*>(p), 0});
            }
            Block& b = blocks_.back();
            // A chunk may straddle blocks: with 100 bytes left in the last one, a chunk of 250
            // puts 100 there and the loop maps a new block for the other 150.
            const std::size_t n = std::min(chunk.size(), kBlock - b.used);
            std::memcpy(b.data + b.used, chunk.data(), n);
            b.used += n;
            size_ += n;
            chunk.remove_prefix(n);
        }
    }
    // Appends every byte as a number to `out` (reserved for all of them), releasing each block once
    // it is read.
    void drain_into(std::vector<double>& out) {
        for (Block& b : blocks_) {
            // The insert widens each byte to a double. With room reserved beforehand it does not
            // reallocate, which would need a second large buffer while the blocks are still
            // mapped.
            out.insert(out.end(), b.data, b.data + b.used);
            ::munmap(std::exchange(b.data, nullptr), kBlock);
        }
        blocks_.clear();
        size_ = 0;
    }

private:
    struct Block {
        unsigned char* data;
        std::size_t used;
    };
    std::vector<Block> blocks_;
    std::size_t size_ = 0;
};

// Keeps the head; reads the body of a successful reply whole. A body read as bytes becomes its double
// elements in one buffer, allocated once and written once, never cleared first: sized by the stated
// length as it arrives, else after the last chunk from the raw blocks. Running out of memory (or
// past the memory bound) ends the exchange and is reported, not thrown.
class Collector final : public qv::http::StreamHandler {
public:
    // The memory bound is read once here, so changing it during an exchange does not affect this
    // body.
    Collector(ResponseFormat format, std::optional<std::size_t> max_body)
        : format_(format), max_body_(max_body), bound_(memory_bound.load()) {}
    bool on_head(const qv::http::Head& head) override {
        // Set before the head is copied: if that copy runs out of memory, send_request still
        // reports the failure as one of reading the response.
        head_arrived = true;
        head_ = head;
        // The body of an unsuccessful reply is not read; exchange builds the Status error from the
        // stored head alone.
        if (!head.success()) return false;
        // A stated length over the limit is refused before any body is read. on_chunk repeats the
        // check on the bytes received, for replies that state no length.
        if (max_body_ && head.content_length && *head.content_length > *max_body_) {
            too_large = true;
            return false;
        }
        std::optional<std::string_view> content_type;
        for (const auto& h : head.headers) {
            // The comparison is exact, so it relies on the head holding names in lower case. The
            // first such header decides.
            if (h.name == "content-type") {
                content_type = h.value;
                break;
            }
        }
        bool visible = true;
        if (content_type) {
            for (unsigned char c : *content_type) visible = visible && (c == '\t' || (c >= 32 && c <= 126));
            // A value with other bytes counts as present but empty, which the automatic format
            // classes as bytes, whereas a missing header means text. exchange blanks such values
            // in the same way, so decode_body reaches the same class.
            if (!visible) content_type = std::string_view();
        }
        const uint64_t size = head.content_length.value_or(0);
        // Lengths from 2^36 bytes (64 GiB) up are not reserved on the server's word; such a body
        // is stored as it arrives, like one without a length. The cap also keeps size *
        // sizeof(double) below 2^39.
        sized_ = head.content_length && size < (uint64_t{1} << 36);
        binary_ = body_class(format_, content_type) == BodyClass::Binary;
        return guard([&] {
            if (binary_) {
                values.emplace();
                if (sized_) {
                    // Counted before the reservation, so a body past the bound fails without
                    // allocating. Each byte takes a double: a stated length of 1000 counts as
                    // 8000.
                    hold(size * sizeof(double));
                    values->reserve(size);
                    marvex_builtins::advise_huge_pages(values->data(), size * sizeof(double));
                }
            } else if (sized_) {
                hold(size);
                body.reserve(size);
                // These bytes are now counted in full, so on_chunk must not count them again while
                // the body stays within them.
                text_room_ = size;
            }
        });
    }
    bool on_chunk(std::string_view chunk) override {
        received_ += chunk.size();
        if (max_body_ && received_ > *max_body_) {
            too_large = true;
            return false;
        }
        return guard([&] {
            if (!binary_) {
                // Text within the stated length was counted in on_head. A chunk that would pass it
                // is counted whole, and without a stated length text_room_ is 0, so each nonempty
                // chunk is counted.
                if (body.size() + chunk.size() > text_room_) hold(chunk.size());
                body.append(chunk);
            } else if (sized_ && values->size() + chunk.size() <= values->capacity()) {
                const auto* p = reinterpret_cast<const unsigned char*>(chunk.data());
                values->insert(values->end(), p, p + chunk.size());  // converting copy, no clearing first
            } else {
                hold(chunk.size());
                raw_.append(chunk);
            }
        });
    }
    // After the last chunk: the raw bytes of a body without a stated length (or longer than it
    // stated) join the numbers.
    bool finish() {
        // Nothing is left to do for text, whose values are not set, or for numbers that all fitted
        // the reserved buffer.
        if (!values || raw_.size() == 0) return true;
        return guard([&] {
            // The raw bytes were counted on arrival and stay counted, so 1000 bytes of unknown
            // length need 1000 + 8000 = 9000 within the bound.
            hold((values->size() + raw_.size()) * sizeof(double));
            values->reserve(values->size() + raw_.size());
            marvex_builtins::advise_huge_pages(values->data(), values->capacity() * sizeof(double));
            raw_.drain_into(*values);
        });
    }
    // Drops the body read so far.
    void release() noexcept {
        body = std::string();
        values.reset();
        raw_.clear();
        held_ = 0;
    }
    std::optional<qv::http::Head> head_;
    bool head_arrived = false;
    std::string body;
    std::optional<std::vector<double>> values;
    bool too_large = false;
    bool out_of_memory = false;

private:
    // Turns a failed allocation, mapping or hold, and a reserve beyond the container's maximum,
    // into out_of_memory and a false return that stops the stream. Other exceptions pass through.
    template <class F>
    bool guard(F&& f) {
        try {
            f();
            return true;
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        out_of_memory = true;
        release();
        return false;
    }
    // Counts `bytes` more of the body held in memory; past the bound it fails as an allocation does.
    void hold(std::size_t bytes) {
        // Written as a subtraction because held_ + bytes could wrap around. held_ stays at or
        // below bound_, so the difference cannot wrap: with a bound of 1000 and 800 held, 200
        // passes and 201 throws.
        if (bytes > bound_ - held_) throw std::bad_alloc();
        held_ += bytes;
    }

    ResponseFormat format_;
    std::optional<std::size_t> max_body_;
    std::uint64_t received_ = 0;
    std::size_t bound_;
    std::size_t held_ = 0;
    std::size_t text_room_ = 0;  // the stated length of a text body, held already
    bool sized_ = false;
    bool binary_ = false;
    RawBlocks raw_;
};

TransportErrorKind kind_of(qv::http::ErrorKind k) {
    switch (k) {
        case qv::http::ErrorKind::timeout: return TransportErrorKind::Timeout;
        case qv::http::ErrorKind::connect: return TransportErrorKind::Connect;
        default: return TransportErrorKind::Other;
    }
}

}  // namespace

TransportError TransportError::make(TransportErrorKind kind, std::string_view url, std::string detail, uint16_t status,
                                    std::string header_name) {
    TransportError e;
    e.kind = kind;
    e.status = status;
    // The messages below use this redacted URL and not the argument, so a username or password
    // written into the URL stays out of them.
    e.url = qv::http::redact_userinfo(url);
    e.detail = std::move(detail);
    e.header_name = std::move(header_name);
    switch (kind) {
        case TransportErrorKind::Timeout: e.message = "request to " + e.url + " timed out"; break;
        case TransportErrorKind::Connect: e.message = "unable to connect to " + e.url + ": " + e.detail; break;
        case TransportErrorKind::Status:
            e.message = "request to " + e.url + " failed with HTTP status " + std::to_string(status);
            break;
        case TransportErrorKind::InvalidHeader: e.message = "invalid header '" + e.header_name + "': " + e.detail; break;
        case TransportErrorKind::Other: e.message = "failed to contact " + e.url + ": " + e.detail; break;
    }
    return e;
}

void set_transport_ca_file(std::string path) {
    std::lock_guard lock(ca_mutex);
    ca_file = std::move(path);
}

// Zero lifts the bound. The new value applies to collectors created afterwards.
void set_transport_memory_bound(std::size_t bytes) { memory_bound = bytes == 0 ? SIZE_MAX : bytes; }

namespace {

// Checks the request, runs it and sorts the outcome. All header and scheme checks come before the
// client is created, so a bad request fails without network traffic. The order of the checks after
// the stream decides which failure is reported when several hold.
qv::Result<TransportResponse, TransportError> exchange(const TransportRequest& request, Collector& collector) {
    using Kind = TransportErrorKind;
    if (!valid_value(request.user_agent)) {
        return qv::fail(TransportError::make(Kind::Other, request.url, "invalid User-Agent header value"));
    }
    qv::http::Request req;
    req.method = std::string(method_text(request.method));
    req.url = request.url;
    req.headers.reserve(request.headers.size() + 1);
    req.headers.push_back({"User-Agent", request.user_agent});
    for (const auto& [name, value] : request.headers) {
        if (!valid_name(name)) return qv::fail(TransportError::make(Kind::InvalidHeader, request.url, "invalid HTTP header name", 0, name));
        if (!valid_value(value)) {
            return qv::fail(TransportError::make(Kind::InvalidHeader, request.url, "failed to parse header value", 0, name));
        }
        req.headers.push_back({name, value});
    }
    if (request.body) req.body = *request.body;
    // Only http and https are fetched. The client would read a URL without "//" (mailto:x@host) as
    // plain HTTP with the part before the "@" as credentials: refuse it before anything is sent.
    if (!request.url.starts_with("http://") && !request.url.starts_with("https://")) {
        const std::string_view scheme = std::string_view(request.url).substr(0, request.url.find(':'));
        return qv::fail(TransportError::make(Kind::Other, request.url, "unsupported URL scheme '" + std::string(scheme) + "'"));
    }

    qv::http::Client client(qv::http::Limits{limit_of(request.timeout), {}}, qv::http::Tls{ca_file_now()});
    auto sent = client.stream(req, collector);
    // Without a head the stream's own error decides the kind; this is the one place where Timeout
    // and Connect arise.
    if (!collector.head_) {
        if (!sent) return qv::fail(TransportError::make(kind_of(sent.error().kind), request.url, sent.error().message));
        return qv::fail(TransportError::make(Kind::Other, request.url, "the server sent no response head"));
    }
    const qv::http::Head& head = *collector.head_;
    // Tested before sent, because on_head itself stops the stream for such a head and the status
    // is the failure to report, whatever stream returned.
    if (!head.success()) {
        std::string_view phrase = qv::http::reason_phrase(head.status);
        return qv::fail(TransportError::make(Kind::Status, request.url, std::string(phrase.empty() ? "HTTP error" : phrase), head.status));
    }
    // finish runs only for a body received completely and within the limit; when it fails, the
    // cause is memory, so it shares this message.
    if (collector.out_of_memory || (sent && !collector.too_large && !collector.finish())) {
        return qv::fail(TransportError::make(Kind::Other, request.url, "out of memory while reading the response body"));
    }
    // Once a successful head has arrived, a broken or timed-out body is reported as Other, not as
    // Timeout.
    if (!sent) return qv::fail(TransportError::make(Kind::Other, request.url, sent.error().message));
    if (collector.too_large) {
        // Reading max_body is valid here, as too_large is set only when a limit was given.
        return qv::fail(TransportError::make(Kind::Other, request.url,
                                             "response body exceeds " + std::to_string(*request.max_body) + " bytes"));
    }
    TransportResponse out;
    out.headers.reserve(head.headers.size());
    for (const auto& h : head.headers) {
        bool visible = true;
        // The same test as in on_head. The header is kept with an empty value, not dropped, so
        // that an unreadable content type does not pass for a missing one.
        for (unsigned char c : h.value) visible = visible && (c == '\t' || (c >= 32 && c <= 126));
        out.headers.emplace_back(h.name, visible ? h.value : std::string());
    }
    out.body = std::move(collector.body);
    out.byte_values = std::move(collector.values);
    return out;
}

}  // namespace

// Running out of memory anywhere in the exchange, outside the body's reading too, is its Other failure.
qv::Result<TransportResponse, TransportError> send_request(const TransportRequest& request) {
    // Declared outside the try block so that it survives an exception: the handlers below need it
    // to free the body and to tell whether a head had arrived.
    Collector collector(request.format, request.max_body);
    try {
        return exchange(request, collector);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    collector.release();
    return qv::fail(TransportError::make(TransportErrorKind::Other, request.url,
                                         collector.head_arrived ? "out of memory while reading the response body"
                                                                : "out of memory while sending the request"));
}

// Returns the first match in any letter case. The view points into headers, which must outlive it.
std::optional<std::string_view> find_content_type(const TextPairs& headers) {
    for (const auto& [name, value] : headers) {
        if (ascii_lower(name) == "content-type") return std::string_view(value);
    }
    return std::nullopt;
}

// An explicit format overrides the content type. on_head uses this to choose how the body is
// stored and decode_body to choose how it is read.
BodyClass body_class(ResponseFormat format, std::optional<std::string_view> content_type) {
    switch (format) {
        case ResponseFormat::Text: return BodyClass::Text;
        case ResponseFormat::Json: return BodyClass::Json;
        case ResponseFormat::Binary: return BodyClass::Binary;
        default: return classify_content_type(content_type);
    }
}

BuiltinResult decode_response_json(std::string_view text, std::string_view builtin) {
    auto value = common::decode_json_text(text);
    if (value) return value;
    RuntimeError inner = std::move(value).error();
    std::string_view detail = inner.message;
    // Drops the 12 characters of the inner prefix, so the message names the calling builtin and
    // not jsondecode as well. detail is a view into inner.message, so inner may be moved only
    // after the new message has been built.
    if (detail.starts_with("jsondecode: ")) detail.remove_prefix(12);
    RuntimeError e = web_error(builtin, std::string(builtin) + ": failed to parse JSON response (" + std::string(detail) + ")", "ResponseJson");
    return qv::fail(error_with_source(std::move(e), std::move(inner)));
}

namespace {

BuiltinResult decode_body(ResponseFormat format, TransportResponse response, std::string_view builtin) {
    // A view into response.headers; response is held by value here, so it stays valid while the
    // body is moved out.
    const auto content_type = find_content_type(response.headers);
    const BodyClass kind = body_class(format, content_type);
    if (kind == BodyClass::Binary) {
        std::vector<double> bytes;
        if (response.byte_values) {
            bytes = std::move(*response.byte_values);
        } else {
            bytes.reserve(response.body.size());
            // Reading as unsigned char makes the byte 0xFF the number 255 and not -1.
            for (unsigned char c : response.body) bytes.push_back(static_cast<double>(c));
        }
        // Taken before the move, which leaves the vector without its elements. An empty body gives
        // a 1-by-0 tensor.
        const uint64_t n = bytes.size();
        auto tensor = make_tensor(std::move(bytes), Shape{1, n});
        if (!tensor) return qv::fail(web_error(builtin, std::string(builtin) + ": " + tensor.error(), "Output"));
        return Value(std::move(*tensor));
    }
    std::string text = decode_response_text(response.body, content_type);
    if (kind == BodyClass::Json) return decode_response_json(text, builtin);
    // The row has one element per code point, not per byte: a body of "é" in UTF-8 has two bytes
    // and gives a 1-by-1 char array.
    std::vector<char32_t> chars = marvex_builtins::decode_utf8(text);
    const uint64_t n = chars.size();
    auto row = marvex_builtins::make_char_array(std::move(chars), 1, n);
    if (!row) return qv::fail(web_error(builtin, std::string(builtin) + ": " + row.error(), "Output"));
    return Value(std::move(*row));
}

}  // namespace

// A received body that cannot be held as its value is the builtin's Output failure.
BuiltinResult decode_response_body(ResponseFormat format, TransportResponse response, std::string_view builtin) {
    try {
        return decode_body(format, std::move(response), builtin);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return qv::fail(web_error(builtin, std::string(builtin) + ": out of memory while decoding the response body", "Output"));
}

RuntimeError transport_failure(std::string_view builtin, TransportError error) {
    // Copies the message while error is still intact; the next statement moves error into the
    // source.
    RuntimeError e = web_error(builtin, std::string(builtin) + ": " + error.message, "Transport");
    return error_with_source(std::move(e), std::make_shared<TransportErrorSource>(std::move(error)));
}

const TransportError* transport_error_of(const RuntimeError& error) {
    // Gives null when the cause is absent or of another type. The pointer refers into the error
    // passed in and is valid only as long as its source lives.
    auto* source = dynamic_cast<const TransportErrorSource*>(error.cause());
    return source ? &source->error : nullptr;
}

}  // namespace marvex_runtime::builtins::io::http

namespace marvex_runtime::builtins::io::http {

BuiltinResult web_exchange(WebCall call) {
    const std::string_view b = call.builtin;
    // Runs before the headers are moved into the request, since it works on call.headers.
    QV_CHECK(basic_authorization(b, call.headers, call.username, call.password));
    TransportRequest request;
    request.url = QV_TRY(request_url(b, call.url_text, call.query));
    // An agent of nothing but white space counts as not given, and the default is sent.
    const bool custom_agent = call.user_agent && !trim_unicode_space(*call.user_agent).empty();
    request.user_agent = custom_agent ? std::move(*call.user_agent) : std::string(call.default_user_agent);
    if (call.content_type) {
        bool named = false;
        // A Content-Type among the caller's own headers wins in any letter case; the derived one
        // is added only when there is none, so the request does not carry two.
        for (const auto& h : call.headers) named = named || ascii_lower(h.first) == "content-type";
        if (!named) call.headers.emplace_back("Content-Type", std::move(*call.content_type));
    }
    request.headers = std::move(call.headers);
    request.body = std::move(call.body);
    request.timeout = call.timeout;
    request.method = call.method;
    request.format = call.format;
    auto response = send_request(request);
    if (!response) return qv::fail(transport_failure(b, std::move(response).error()));
    return decode_response_body(call.format, std::move(*response), b);
}

WebStatus gather_web_arguments(std::string_view builtin, std::span<Value> args) {
    // Converts the arguments in place and stops at the first failure. By then the earlier values
    // have been replaced and the failing one moved from, so the caller cannot go on using args as
    // they were.
    for (Value& v : args) {
        auto host = common::host_value(std::move(v));
        if (!host) return qv::fail(web_flow_error(builtin, std::move(host).error()));
        v = std::move(*host);
    }
    return {};
}

}  // namespace marvex_runtime::builtins::io::http
