/*
 * Fetches the release manifest, compares its version with the application's as three numbers and
 * answers one JSON object. A failed fetch or an unreadable manifest is logged and gives the
 * fallback answer: no update, the application's own version as latest, and a null manifest. A
 * manifest that was read is passed on in the answer even when its version cannot be compared.
 */
#include "commands/update.hpp"

#include "commands/fetch.hpp"
#include "commands/settings.hpp"
#include "common/json/record.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

#include <charconv>

namespace calivorn_self_teaching_lib::commands::update {

namespace {

constexpr std::string_view log_target = "calivorn_self_teaching_lib::commands::update";

// Only the version is required; the other fields may be missing. The JSON names in the traits
// below are in camel case, unlike the members.
struct AppUpdateManifest {
    std::string version;
    std::optional<std::string> release_date;
    std::optional<std::string> download_url;
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> notes;
    std::optional<std::string> min_required_version;
};

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::update

// A specialization must stand in a namespace that encloses its template, so the update namespace
// is closed before this point and opened again after it.
template <>
struct qv::json::RecordTraits<calivorn_self_teaching_lib::commands::update::AppUpdateManifest> {
    static constexpr std::string_view expecting = "struct AppUpdateManifest";
    using M = calivorn_self_teaching_lib::commands::update::AppUpdateManifest;
    static constexpr auto fields = field_list(
        required("version", &M::version), optional("releaseDate", &M::release_date),
        optional("downloadUrl", &M::download_url), optional("sha256", &M::sha256),
        optional("sizeBytes", &M::size_bytes), optional("notes", &M::notes),
        optional("minRequiredVersion", &M::min_required_version));
};

namespace calivorn_self_teaching_lib::commands::update {

namespace {

// `latest` is passed apart from the manifest because the fallback has a version to report but no
// manifest. All four keys are written either way.
host::Outcome answer(bool has_update, std::string_view latest, const AppUpdateManifest* manifest) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("hasUpdate");
    w.boolean(has_update);
    w.key("currentVersion");
    w.string(settings::app_version);
    w.key("latestVersion");
    w.string(latest);
    w.key("manifest");
    if (manifest) {
        qv::json::write(w, *manifest);
    } else {
        w.null();
    }
    w.end_object();
    return host::JsonText::raw(std::move(out));
}

host::Outcome fallback() { return answer(false, settings::app_version, nullptr); }

}  // namespace

std::optional<std::array<std::uint64_t, 3>> parse_version(std::string_view text) {
    std::string_view rest = qv::text::trim(text);
    std::array<std::uint64_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
        std::string_view piece = qv::text::trim(rest.substr(0, dot));
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        // Only one sign is removed, so "++1" still fails the digit check below.
        if (piece.starts_with('+')) piece.remove_prefix(1);
        if (piece.empty()) return std::nullopt;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), out[i]);
        // A number too large for 64 bits is reported through `ec`, so it gives no version instead
        // of a wrapped one.
        if (ec != std::errc() || p != piece.data() + piece.size()) return std::nullopt;
    }
    return out;
}

host::Outcome check_for_app_update_at(const std::string& manifest_url, const qv::http::Limits& limits) {
    auto body = fetch_document(manifest_url, limits);
    if (!body) {
        const FetchFailure& f = body.error();
        switch (f.step) {
            case FetchFailure::Step::request: qv::log::warn(log_target, "[update] GET update.json failed: {}", f.text); break;
            case FetchFailure::Step::status: qv::log::warn(log_target, "[update] OSS returned status {}", f.text); break;
            case FetchFailure::Step::body: qv::log::warn(log_target, "[update] parse update.json failed: {}", f.text); break;
        }
        // All three failed steps end here; they differ only in the log line.
        return fallback();
    }
    auto manifest = qv::json::from_text<AppUpdateManifest>(*body);
    if (!manifest) {
        qv::log::warn(log_target, "[update] parse update.json failed: {}",
                      body_decoding_error(manifest.error().to_string()));
        return fallback();
    }
    const std::string& latest = manifest->version;
    auto remote = parse_version(latest);
    auto local = parse_version(settings::app_version);
    bool has_update = false;
    if (remote && local) {
        // Arrays compare from the first element on and as numbers, so 1.10.0 is newer than 1.9.9,
        // which a comparison of the texts would get wrong. Equal versions are no update.
        has_update = *remote > *local;
        if (has_update) {
            qv::log::info(log_target, "[update] new version available: remote {} > local {}", latest, settings::app_version);
        }
    } else {
        qv::log::warn(log_target, "[update] unparseable version (remote={}, local={}); skipping", latest,
                      settings::app_version);
    }
    return answer(has_update, latest, &*manifest);
}

host::Outcome check_for_app_update() { return check_for_app_update_at(std::string(settings::app_update_manifest_url)); }

}  // namespace calivorn_self_teaching_lib::commands::update
