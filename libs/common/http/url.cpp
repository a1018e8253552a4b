/*
 * Serialises absolute URLs through libcurl's URL API and edits URL strings by searching their
 * text. parse_absolute_url checks and lowercases the scheme by hand and passes only the six
 * special schemes to curl; other URLs come back as text. append_query and redact_userinfo do no
 * parsing and just look for delimiters in the string they get.
 */
#include "common/http/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace qv::http {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The unsigned casts matter where char is signed: bytes from 0x80 up, as in UTF-8 text, would
// compare as negative and be trimmed.
std::string_view trim_controls(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    return s;
}

}  // namespace

Result<std::string, std::string> parse_absolute_url(std::string_view text) {
    std::string_view s = trim_controls(text);
    std::size_t colon = s.find(':');
    if (s.empty() || !is_alpha(s.front()) || colon == std::string_view::npos) return fail(std::string("relative URL without a base"));
    std::string scheme;
    for (char c : s.substr(0, colon)) {
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return fail(std::string("relative URL without a base"));
        }
        scheme.push_back(lower(c));
    }
    const bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
                         scheme == "ftp" || scheme == "file";
    if (!special) return scheme + std::string(s.substr(colon));
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return fail(std::string("out of memory"));
    std::string input(s);
    // CURLU_NON_SUPPORT_SCHEME lets a scheme such as ws through even when the libcurl in use was
    // built without it.
    CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (rc != CURLUE_OK) return fail(std::string(curl_url_strerror(rc)));
    char* host = nullptr;
    // Host names ignore case, so Example.COM is set again as example.com; the path keeps its case.
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
        std::string lowered(host);
        curl_free(host);
        for (char& c : lowered) c = lower(c);
        curl_url_set(url.get(), CURLUPART_HOST, lowered.c_str(), 0);
    }
    char* out = nullptr;
    // Drops a port that is the scheme's default: 443 goes from an https URL, 8443 stays.
    rc = curl_url_get(url.get(), CURLUPART_URL, &out, CURLU_NO_DEFAULT_PORT);
    if (rc != CURLUE_OK) return fail(std::string(curl_url_strerror(rc)));
    std::string result(out);
    curl_free(out);
    return result;
}

std::string append_query(std::string_view url, std::string_view encoded_pairs) {
    if (encoded_pairs.empty()) return std::string(url);
    std::size_t hash = url.find('#');
    std::string_view head = url.substr(0, hash);
    std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
    std::string out(head);
    std::size_t q = head.find('?');
    // The search covers only the part before '#', so a '?' in the fragment doesn't count. "/a"
    // gains "?", "/a?x=1" gains "&", and "/a?" needs neither.
    if (q == std::string_view::npos) {
        out.push_back('?');
    } else if (q + 1 < head.size()) {
        out.push_back('&');
    }
    out.append(encoded_pairs);
    out.append(fragment);
    return out;
}

std::string redact_userinfo(std::string_view url) {
    std::size_t start = url.find("://");
    if (start == std::string_view::npos) return std::string(url);
    start += 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string_view authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The last '@' ends the user information, so in "u:p@q@host" all of "u:p@q" is hidden.
    std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, start));
    out += "***";
    out.append(url.substr(start + at));
    return out;
}

}  // namespace qv::http
