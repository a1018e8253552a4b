/*
 * Turns the raw bytes of one connection into a request and a response into bytes. find_framing
 * locates the end of the head and the body length; its wanted() tells a reader when to stop, and
 * parse_request uses the same framing to cut out the body. is_foreign_request is a separate check
 * on the same bytes that parse_request doesn't make, so a caller needs both. The functions keep no
 * state between calls, and input beyond request_buffer_size is ignored when parsing.
 */
#include "debug/http_request.hpp"

#include "common/text/utf8.hpp"

#include <algorithm>
#include <limits>

namespace calivorn_self_teaching_lib::debug {
namespace {

constexpr std::string_view length_prefix = "content-length:";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the same bytes, empty when there is nothing but blanks.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A decimal number with an optional "+"; null when it is none or does not fit.
std::optional<std::size_t> parse_length(std::string_view s) {
    // Takes off one plus only: "+2" gives 2, while "+" and "++2" give null.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::size_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        // Tests for overflow before multiplying. With a 64-bit size, 1844674407370955161 followed
        // by 5 gives exactly the maximum and passes; followed by 6 it is refused.
        if (n > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// Only the line is lowered, so the prefix has to be passed in lower case.
bool starts_with_ignoring_case(std::string_view line, std::string_view lower_prefix) {
    if (line.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::size_t RequestFraming::wanted() const {
    // A conflicting request is refused whatever its body holds, so reading can stop at the end of
    // the head.
    if (conflicting) return std::min(body_start, request_buffer_size);
    // Compares with the room left instead of adding first, since a huge length could overflow the
    // sum. The inner min keeps the subtraction from wrapping when the head alone exceeds the
    // buffer. With body_start 39, a length of 5 gives 44, and 16345 or more gives 16384.
    if (content_length >= request_buffer_size - std::min(body_start, request_buffer_size)) return request_buffer_size;
    return body_start + content_length;
}

std::optional<RequestFraming> find_framing(std::string_view bytes) {
    std::size_t head_end = bytes.find("\r\n\r\n");
    std::size_t body_start = head_end == std::string_view::npos ? 0 : head_end + 4;
    if (head_end == std::string_view::npos) {
        head_end = bytes.find("\n\n");
        if (head_end == std::string_view::npos) return std::nullopt;
        body_start = head_end + 2;
    }
    RequestFraming framing;
    framing.body_start = body_start;
    std::optional<std::size_t> seen;
    // Ends before the blank line, so a body line that looks like a length header is never counted.
    std::string_view head = bytes.substr(0, head_end);
    while (!head.empty()) {
        const std::size_t lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        head = lf == std::string_view::npos ? std::string_view() : head.substr(lf + 1);
        if (!starts_with_ignoring_case(line, length_prefix)) continue;
        // The trim also removes the CR left by splitting at LF. An unreadable value counts as 0,
        // so "ab" followed by "3" is a conflict, while "2" and "+2" agree.
        const std::size_t value = parse_length(trim_blanks(line.substr(length_prefix.size()))).value_or(0);
        if (seen && *seen != value) framing.conflicting = true;
        seen = value;
    }
    framing.content_length = seen.value_or(0);
    return framing;
}

std::optional<HttpRequest> parse_request(std::string_view bytes) {
    bytes = bytes.substr(0, request_buffer_size);
    if (bytes.empty()) return std::nullopt;
    const std::optional<RequestFraming> framing = find_framing(bytes);
    // Missing framing is not an error: without a blank line the request line is still read and the
    // body stays empty.
    if (framing && framing->conflicting) return std::nullopt;

    std::string_view line = bytes.substr(0, bytes.find('\n'));
    std::string_view pieces[2];
    int found = 0;
    // Takes the method and the target; whatever follows, such as the version, is ignored. CR
    // counts as blank, so "GET\r" yields one piece and the request is refused.
    while (found < 2) {
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        if (line.empty()) break;
        std::size_t end = 0;
        while (end < line.size() && !is_blank(line[end])) ++end;
        pieces[found++] = line.substr(0, end);
        line.remove_prefix(end);
    }
    if (found < 2) return std::nullopt;

    HttpRequest request;
    request.method = qv::text::to_utf8_lossy(pieces[0]);
    const std::string target = qv::text::to_utf8_lossy(pieces[1]);
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) request.query = target.substr(question + 1);
    if (framing && framing->content_length > 0) {
        const std::size_t start = std::min(framing->body_start, bytes.size());
        // Cut by bytes before decoding. A body shorter than announced is taken as far as it
        // arrived, and the decoded text can be longer than content_length because a replacement
        // character takes three bytes.
        request.body = qv::text::to_utf8_lossy(bytes.substr(start, framing->content_length));
    }
    return request;
}

bool is_foreign_request(std::string_view bytes, std::uint16_t port) {
    bytes = bytes.substr(0, request_buffer_size);
    std::string_view head = bytes;
    // Until the blank line arrives, everything read so far counts as head, so a telling header is
    // noticed in a partial request too.
    if (auto framing = find_framing(bytes)) head = bytes.substr(0, framing->body_start);
    const std::size_t first_lf = head.find('\n');
    head = first_lf == std::string_view::npos ? std::string_view() : head.substr(first_lf + 1);
    int hosts = 0;
    bool host_ok = false;
    while (!head.empty()) {
        const std::size_t lf = head.find('\n');
        const std::string_view line = head.substr(0, lf);
        head = lf == std::string_view::npos ? std::string_view() : head.substr(lf + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim_blanks(line.substr(0, colon));
        // The size check turns the prefix test into a match of the whole name. The header's
        // presence is enough, even with an empty value.
        if (name.size() == 6 && starts_with_ignoring_case(name, "origin")) return true;
        if (name.size() != 4 || !starts_with_ignoring_case(name, "host")) continue;
        ++hosts;
        std::string value(trim_blanks(line.substr(colon + 1)));
        for (char& c : value)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const std::string suffix = ":" + std::to_string(port);
        // Holds the verdict on the latest Host line only, which suffices because more than one is
        // refused below.
        host_ok = value == "127.0.0.1" + suffix || value == "localhost" + suffix ||
                  (port == 80 && (value == "127.0.0.1" || value == "localhost"));
    }
    return hosts > 1 || (hosts == 1 && !host_ok);
}

HttpResponse forbidden_response() {
    return {"403 Forbidden", "application/json", R"({"error":"forbidden","success":false})"};
}

// The length is taken from body_text(), in bytes, so it is right for a shared body as well, and
// the head can be sent apart from the body.
std::string response_head(const HttpResponse& response) {
    std::string out;
    out.reserve(160);
    out += "HTTP/1.1 ";
    out += response.status;
    out += "\r\nContent-Type: ";
    out += response.content_type;
    out += "\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\nContent-Length: ";
    out += std::to_string(response.body_text().size());
    out += "\r\nConnection: close\r\n\r\n";
    return out;
}

std::string write_response(const HttpResponse& response) {
    std::string out = response_head(response);
    out += response.body_text();
    return out;
}

}  // namespace calivorn_self_teaching_lib::debug
