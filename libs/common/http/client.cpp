/*
 * Carries out one HTTP exchange per call over a libcurl handle made for that call. Client::stream
 * checks the URL and headers, sets the options and blocks in curl_easy_perform, while libcurl
 * calls on_header and on_write, which pass lines and chunks to an Exchange on the stack. The
 * Exchange skips informational and followed redirect heads, then gives the handler the head and
 * the body. Its flags and stored exception tell stream afterwards whether the handler stopped or
 * threw. fetch_text takes the same path with a TextCollector as the handler.
 */
#include "common/http/client.hpp"

#include <curl/curl.h>

#include <charconv>
#include <exception>
#include <memory>
#include <mutex>

namespace qv::http {

namespace {

// call_once lets Clients built on several threads share one initialization, which is complete
// before any of their constructors returns and so before a handle is made.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A header line that could change the request (a line break, a NUL) is refused, naming only the header.
bool header_safe(std::string_view s) {
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// Folds A to Z and nothing else, so the result does not depend on the locale; other bytes must
// match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Also takes off the line end that libcurl leaves on a header line, so the blank line (CR LF) that
// closes a head becomes empty. The result is a view into the caller's bytes.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Follows the response heads of one exchange (informational and redirect heads come first) and
// hands the body to the handler once the final head is complete.
struct Exchange {
    StreamHandler& handler;
    Head head;
    bool location = false;
    bool chunked = false;
    bool head_done = false;
    bool stopped = false;  // the handler ended the exchange
    std::exception_ptr thrown;  // what a handler threw, carried past libcurl

    // A new status line starts from nothing, so a redirect's headers or Location do not leak into
    // the head that follows it.
    void start_block() {
        head = Head{};
        location = false;
        chunked = false;
    }

    bool header_line(std::string_view line) {
        if (head_done) return true;  // trailers
        if (line.starts_with("HTTP/")) {
            start_block();
            std::size_t sp = line.find(' ');
            if (sp != std::string_view::npos) {
                // For "HTTP/1.1 404 Not Found" the space is at 8 and the three characters from 9
                // are "404". A code that does not parse leaves the status at 0, which the
                // blank-line check below treats like an informational head.
                std::string_view code = line.substr(sp + 1, 3);
                unsigned v = 0;
                auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), v);
                if (ec == std::errc() && p == code.data() + code.size()) head.status = static_cast<std::uint16_t>(v);
            }
            return true;
        }
        std::string_view body = trim_ows(line);
        if (body.empty()) {
            if (head.status < 200) return true;                        // 100 Continue and the like
            // A 3xx without Location, such as a plain 304, has nowhere to go and counts as final.
            if (head.status >= 300 && head.status <= 399 && location) return true;  // followed
            head_done = true;
            // Done at the end of the head because the two headers may come in either order; with a
            // transfer coding, Content-Length does not give the body's size.
            if (chunked) head.content_length.reset();
            if (!handler.on_head(head)) {
                stopped = true;
                return false;
            }
            return true;
        }
        std::size_t colon = body.find(':');
        if (colon == std::string_view::npos) return true;
        std::string_view name = body.substr(0, colon);
        std::string_view value = trim_ows(body.substr(colon + 1));
        // The Header owns copies, since libcurl's buffer is not kept after the callback.
        // Lower-casing is done in the copy; the view `name` keeps its original case, hence iequals
        // below.
        Header& h = head.headers.emplace_back(Header{std::string(name), std::string(value)});
        for (char& ch : h.name) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        if (iequals(name, "location")) {
            location = true;
        } else if (iequals(name, "transfer-encoding")) {
            chunked = true;
        } else if (iequals(name, "content-length")) {
            std::uint64_t n = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The whole value must be one number: "12" sets the length, while "12, 12" or an
            // overflowing number leaves it as it was.
            if (ec == std::errc() && p == value.data() + value.size() && !value.empty()) head.content_length = n;
        }
        return true;
    }

    bool body(std::string_view chunk) {
        // Body bytes of a response that is not final are dropped, yet counted as taken so the
        // transfer goes on.
        if (!head_done) return true;
        if (!handler.on_chunk(chunk)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

// No exception crosses libcurl: it ends the exchange and is thrown again once libcurl has returned.
template <class Fn>
std::size_t guarded(Exchange* ex, std::size_t bytes, Fn&& fn) noexcept {
    try {
        // A return other than the byte count makes libcurl abort the transfer, so 0 turns a
        // handler's false into a stop.
        return fn() ? bytes : 0;
    } catch (...) {
        ex->thrown = std::current_exception();
        ex->stopped = true;
        return 0;
    }
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    return guarded(ex, size * n, [&] { return ex->header_line(std::string_view(data, size * n)); });
}

std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    return guarded(ex, size * n, [&] { return ex->body(std::string_view(data, size * n)); });
}

bool starts_https(std::string_view url) {
    return url.size() >= 6 && iequals(url.substr(0, 6), "https:");
}

// Only "http://" and "https://" URLs are fetched: the transfer library reads a URL without "//"
// ("mailto:user@host/...") as plain HTTP with the text before "@" as credentials.
bool fetchable(std::string_view url) {
    return (url.size() >= 7 && iequals(url.substr(0, 7), "http://")) ||
           (url.size() >= 8 && iequals(url.substr(0, 8), "https://"));
}

HttpError transfer_error(CURLcode rc, const char* errbuf, bool https) {
    HttpError e;
    // The first URL's protocol was allowed, so an unsupported one came from a redirect.
    if (https && rc == CURLE_UNSUPPORTED_PROTOCOL) return HttpError{ErrorKind::other, "redirect from https to http refused"};
    switch (rc) {
        // Covers the connect limit as well as the total one, so a connection that takes too long
        // is reported as timeout and not as connect.
        case CURLE_OPERATION_TIMEDOUT: e.kind = ErrorKind::timeout; break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION: e.kind = ErrorKind::connect; break;
        default: e.kind = ErrorKind::other; break;
    }
    e.message = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return e;
}

// Collects a whole body up to a size.
class TextCollector : public StreamHandler {
public:
    explicit TextCollector(std::size_t max) : max_(max) {}
    bool on_head(const Head& head) override {
        head_ = head;
        return true;
    }
    bool on_chunk(std::string_view chunk) override {
        // The subtraction cannot wrap because body_ never grows past max_. With a maximum of 10
        // and 8 bytes held, a chunk of 3 is refused (3 > 2) and none of it is stored, while a
        // chunk of 2 still fits.
        if (chunk.size() > max_ - body_.size()) {
            too_large_ = true;
            return false;
        }
        body_.append(chunk);
        return true;
    }
    // Stays empty until a final head arrives; fetch_text uses this to tell an outer error from a
    // body error.
    std::optional<Head> head_;
    std::string body_;
    bool too_large_ = false;

private:
    std::size_t max_;
};

}  // namespace

// Looks the phrase up by code alone; the text a server puts on its status line is not kept. The
// views point at string literals, so they stay valid.
std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

std::string Head::status_text() const {
    std::string_view phrase = reason_phrase(status);
    return std::to_string(status) + " " + std::string(phrase.empty() ? "<unknown status code>" : phrase);
}

Client::Client(Limits limits, Tls tls) : limits_(limits), tls_(std::move(tls)) { global_init(); }

Status<HttpError> Client::stream(const Request& request, StreamHandler& handler) const {
    if (!fetchable(request.url)) return fail(HttpError{ErrorKind::other, "only http and https URLs are fetched"});
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail(HttpError{ErrorKind::other, "could not create a transfer"});
    CURL* c = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto add = [&](const std::string& line) {
        // Append returns the list's head, which is the same pointer from the second line on. The
        // release comes first because reset would otherwise free the list that was just extended.
        if (curl_slist* next = curl_slist_append(headers.get(), line.c_str())) {
            (void)headers.release();
            headers.reset(next);
        }
    };
    for (const Header& h : request.headers) {
        if (!header_safe(h.name) || !header_safe(h.value) || h.name.empty()) {
            // A name that is itself refused is shown as "?", so its line break does not reach the
            // message.
            return fail(HttpError{ErrorKind::other, "invalid value for header `" +
                                                        std::string(header_safe(h.name) ? h.name : "?") + "`"});
        }
        add(h.name + ": " + h.value);
    }
    // A header with nothing after the colon tells libcurl to leave out its own, so a request with
    // a body does not wait for 100 Continue.
    if (request.method != "GET") add("Expect:");

    char errbuf[CURL_ERROR_SIZE] = {0};
    Exchange ex{handler};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Without this libcurl may use signals to time out name lookups, which does not suit a program
    // with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    const bool https = starts_https(request.url);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!tls_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, tls_.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
    if (limits_.total.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
    if (limits_.connect.count() > 0) {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    }
    if (request.method == "GET") {
        // A body set on a GET request is not sent.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // POSTFIELDS makes this a POST, so for other methods just the method word is overridden.
        // libcurl reads the body in place, without a copy, and `request` outlives the transfer;
        // the explicit size lets the body contain NUL bytes.
        if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);

    CURLcode rc = curl_easy_perform(c);
    // The order of these checks matters. guarded sets stopped along with thrown, so testing
    // stopped first would swallow the exception; and a handler's stop makes libcurl return an
    // error, so testing rc first would report it as a failure.
    if (ex.thrown) std::rethrow_exception(ex.thrown);
    if (ex.stopped) return {};
    if (rc != CURLE_OK) return fail(transfer_error(rc, errbuf, https));
    if (!ex.head_done) return fail(HttpError{ErrorKind::other, "the server sent no response head"});
    return {};
}

Result<TextResponse, HttpError> Client::fetch_text(const Request& request, std::size_t max_body) const {
    TextCollector collector(max_body);
    Status<HttpError> st = stream(request, collector);
    if (!collector.head_) {
        if (!st) return fail(std::move(st).error());
        return fail(HttpError{ErrorKind::other, "the server sent no response head"});
    }
    TextResponse out;
    out.head = *collector.head_;
    // The collector's refusal comes back from stream as success, so the size flag has to be looked
    // at before the status.
    if (collector.too_large_) {
        out.body = fail(HttpError{ErrorKind::other, "response body is larger than " + std::to_string(max_body) + " bytes"});
    } else if (!st) {
        out.body = fail(std::move(st).error());
    } else {
        out.body = std::move(collector.body_);
    }
    return out;
}

}  // namespace qv::http
