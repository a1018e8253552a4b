// A small document fetched whole over HTTP (the catalog, the update manifest): the body, or the
// step at which the fetch failed with its text.
#pragma once

#include "common/http/client.hpp"
#include "common/result/result.hpp"

#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib::commands {

struct FetchFailure {
    enum class Step : std::uint8_t { request, status, body };
    Step step;
    std::string text;  // the client's error text; for `status`, the status with its reason phrase
};

// GET `url` with a client of the given limits; only a status from 200 to 299 gives the body, which
// stops at the client's limit for bodies read whole.
qv::Result<std::string, FetchFailure> fetch_document(const std::string& url, const qv::http::Limits& limits);

// The text of a body that is not the JSON document it should be.
std::string body_decoding_error(std::string_view reader_error);

}  // namespace calivorn_self_teaching_lib::commands
