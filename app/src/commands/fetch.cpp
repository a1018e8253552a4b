#include "commands/fetch.hpp"

namespace calivorn_self_teaching_lib::commands {

qv::Result<std::string, FetchFailure> fetch_document(const std::string& url, const qv::http::Limits& limits) {
    qv::http::Client client(limits);
    auto response = client.fetch_text(qv::http::Request{"GET", url, {}, {}});
    if (!response) return qv::fail(FetchFailure{FetchFailure::Step::request, response.error().message});
    if (!response->head.success()) return qv::fail(FetchFailure{FetchFailure::Step::status, response->head.status_text()});
    if (!response->body) return qv::fail(FetchFailure{FetchFailure::Step::body, response->body.error().message});
    return std::move(*response->body);
}

std::string body_decoding_error(std::string_view reader_error) {
    return "error decoding response body: " + std::string(reader_error);
}

}  // namespace calivorn_self_teaching_lib::commands
