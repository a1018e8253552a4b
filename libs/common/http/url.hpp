// URLs of HTTP requests: parsing an absolute URL into its serialised form, appending encoded query
// pairs, and hiding the user information of a URL in texts meant for people.
#pragma once

#include "common/result/result.hpp"

#include <string>
#include <string_view>

namespace qv::http {

// The serialised form of an absolute URL, or a description of why it is none. Leading and trailing
// spaces and C0 controls are ignored. The special schemes (http, https, ws, wss, ftp, file) are
// parsed whole; any other scheme keeps its text after the colon unchanged.
Result<std::string, std::string> parse_absolute_url(std::string_view text);

// Appends already encoded "name=value&..." text to the URL's query: after "&" when the query is not
// empty, else after "?"; a fragment stays last. Empty text leaves the URL unchanged.
std::string append_query(std::string_view url, std::string_view encoded_pairs);

// The URL with its user information (a user name, with or without a password) replaced by "***":
// "http://u:p@host/a" reads "http://***@host/a". A text without user information is unchanged.
std::string redact_userinfo(std::string_view url);

}  // namespace qv::http
