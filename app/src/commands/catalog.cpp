/*
 * Fetches catalog.json from a base address and hands it on as JSON rebuilt from typed records.
 * fetch_catalog settles the address, downloads the document, decodes it into the records and
 * encodes those again. A failure at any of these steps ends the call with a message that names the
 * full URL. The field lists of the record traits govern both the decoding and the encoding, so a
 * new catalog field needs a member and an entry there.
 */
#include "commands/catalog.hpp"

#include "commands/fetch.hpp"
#include "commands/settings.hpp"
#include "common/json/record.hpp"
#include "common/text/utf8.hpp"

#include <optional>
#include <vector>

namespace calivorn_self_teaching_lib::commands::catalog {

namespace {

struct CatalogEntry {
    std::string id;
    std::string title;
    std::string description;
    std::string language;
    std::string version;
    std::string release_date;
    std::optional<std::uint32_t> module_count;
    std::optional<std::uint32_t> question_count;
    std::string zip_file;
    std::uint64_t download_size_bytes = 0;
    std::string sha256;
    std::optional<std::string> thumbnail_url;
    std::vector<std::string> tags;
    std::optional<std::string> difficulty;
};

struct Catalog {
    std::string version;
    std::string released_at;
    std::string base_url;
    std::vector<CatalogEntry> courses;
};

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::catalog

namespace cat = calivorn_self_teaching_lib::commands::catalog;

// A template may only be specialised in a namespace that encloses it, so the commands' namespace
// is closed before this and reopened afterwards. Both specialisations must also come before
// from_text and to_text_of first use them.
template <>
struct qv::json::RecordTraits<cat::CatalogEntry> {
    static constexpr std::string_view expecting = "struct CatalogEntry";
    using E = cat::CatalogEntry;
    static constexpr auto fields = field_list(
        required("id", &E::id), required("title", &E::title), required("description", &E::description),
        required("language", &E::language), required("version", &E::version),
        required("releaseDate", &E::release_date), optional("moduleCount", &E::module_count),
        optional("questionCount", &E::question_count), required("zipFile", &E::zip_file),
        required("downloadSizeBytes", &E::download_size_bytes), required("sha256", &E::sha256),
        optional("thumbnailUrl", &E::thumbnail_url), defaulted("tags", &E::tags),
        optional("difficulty", &E::difficulty));
};

template <>
struct qv::json::RecordTraits<cat::Catalog> {
    static constexpr std::string_view expecting = "struct Catalog";
    using C = cat::Catalog;
    static constexpr auto fields = field_list(required("version", &C::version),
                                                   required("releasedAt", &C::released_at),
                                                   required("baseUrl", &C::base_url), required("courses", &C::courses));
};

namespace calivorn_self_teaching_lib::commands::catalog {

host::Outcome fetch_catalog(std::string_view base_url, const qv::http::Limits& limits) {
    // A base that is empty or only whitespace counts as not given, and the configured address is
    // used instead.
    std::string base = qv::text::trim(base_url).empty() ? settings::resolve_catalog_base_url() : std::string(base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Trailing slashes have been removed by now, so a base ending in "courses//" gives
    // "courses/catalog.json".
    const std::string url = base + "/catalog.json";

    auto body = fetch_document(url, limits);
    if (!body) {
        const FetchFailure& f = body.error();
        // The step tells how far the download got. A body that could not be read shares its
        // wording with the decoding failure below, so to the user both are an unreadable catalog.
        switch (f.step) {
            case FetchFailure::Step::request: return qv::fail("网络请求失败：" + f.text + "。URL: " + url);
            case FetchFailure::Step::status: return qv::fail("OSS 返回错误状态码：" + f.text + "。URL: " + url);
            case FetchFailure::Step::body: return qv::fail("解析 catalog.json 失败：" + f.text + "。URL: " + url);
        }
    }
    auto catalog = qv::json::from_text<Catalog>(*body);
    if (!catalog) {
        return qv::fail("解析 catalog.json 失败：" + body_decoding_error(catalog.error().to_string()) + "。URL: " + url);
    }
    // Encoded from the records and not copied from the download, so a key without a field in the
    // traits does not reach the caller.
    return host::JsonText::raw(qv::json::to_text_of(*catalog));
}

}  // namespace calivorn_self_teaching_lib::commands::catalog
