/*
 * Parses the compiled-in few-shot index and app manifest into typed records and lists the schema
 * summaries of the index's actions. Both loaders go through one parse template, which turns a JSON
 * failure into a FewShotError. The built-in loads then differ in how they treat that error: the
 * index throws, the manifest logs a warning and carries on empty. The summaries join an index
 * entry with its built-in schema and skip actions that have none.
 */
#include "few_shot_db/few_shot_db.hpp"

#include "common/json/record.hpp"
#include "common/logging/log.hpp"

#include <stdexcept>

namespace fsd = calivorn_self_teaching_lib::few_shot_db;

// The specializations must stand before the code that parses or writes these types, because a
// template may not be specialized after its first use.
template <>
struct qv::json::RecordTraits<fsd::ActionIndexEntry> {
    using E = fsd::ActionIndexEntry;
    static constexpr std::string_view expecting = "struct ActionIndexEntry";
    static constexpr auto fields =
        field_list(required("description", &E::description), required("category", &E::category),
                        required("file", &E::file), required("example_count", &E::example_count),
                        required("dedup_strategy", &E::dedup_strategy));
};

template <>
struct qv::json::RecordTraits<fsd::FewShotIndex> {
    using I = fsd::FewShotIndex;
    static constexpr std::string_view expecting = "struct FewShotIndex";
    static constexpr auto fields = field_list(required("version", &I::version),
                                                   required("last_updated", &I::last_updated),
                                                   required("actions", &I::actions));
};

template <>
struct qv::json::RecordTraits<fsd::ActionComponentRef> {
    static constexpr std::string_view expecting = "struct ActionComponentRef";
    static constexpr auto fields = field_list(required("primary", &fsd::ActionComponentRef::primary));
};

// The state schema is bound as raw JSON because its sections differ in shape: course holds a
// description directly, chat holds one object per field.
template <>
struct qv::json::RecordTraits<fsd::AppManifest> {
    using M = fsd::AppManifest;
    static constexpr std::string_view expecting = "struct AppManifest";
    static constexpr auto fields = field_list(required("action_component_map", &M::action_component_map),
                                                   required("state_schema", &M::state_schema));
};

// In this code the summary is only written, never parsed; its keys are name, description,
// category, parameters and dedup_strategy.
template <>
struct qv::json::RecordTraits<fsd::ActionSchemaSummary> {
    using S = fsd::ActionSchemaSummary;
    static constexpr std::string_view expecting = "struct ActionSchemaSummary";
    static constexpr auto fields =
        field_list(required("name", &S::name), required("description", &S::description),
                        required("category", &S::category), required("parameters", &S::parameters),
                        required("dedup_strategy", &S::dedup_strategy));
};

namespace calivorn_self_teaching_lib::few_shot_db {

constexpr std::string_view log_target = "calivorn_self_teaching_lib::few_shot_db";

// A const at namespace scope is normally private to its source file; the extern declaration in the
// header makes this one visible to others. Its empty actions object parses to an empty map.
const std::string_view few_shot_index_text =
    "{\r\n"
    "  \"version\": \"2.0\",\r\n"
    "  \"last_updated\": \"2026-06-05\",\r\n"
    "  \"actions\": {}\r\n"
    "}\r\n";

// Unlike the index text, this one ends at the closing brace without a line end, which matters to
// code that compares or sends it byte for byte.
const std::string_view app_manifest_text =
    "{\r\n"
    "  \"action_component_map\": {\r\n"
    "    \"switch_dashboard_view\": { \"primary\": \"LearningDashboard\" },\r\n"
    "    \"set_heatmap_metric\": { \"primary\": \"LearningDashboard\" },\r\n"
    "    \"set_heatmap_range\": { \"primary\": \"LearningDashboard\" },\r\n"
    "    \"refresh_dashboard\": { \"primary\": \"LearningDashboard\" },\r\n"
    "    \"navigate_to_recent_activity\": { \"primary\": \"LearningDashboard\" }\r\n"
    "  },\r\n"
    "  \"state_schema\": {\r\n"
    "    \"course\": {\r\n"
    "      \"description\": \"course-related state (to be defined in Phase 1)\"\r\n"
    "    },\r\n"
    "    \"chat\": {\r\n"
    "      \"messages\": { \"type\": \"array\", \"description\": \"chat message list\" },\r\n"
    "      \"isProcessing\": { \"type\": \"boolean\", \"description\": \"is LLM processing\" }\r\n"
    "    },\r\n"
    "    \"settings\": {\r\n"
    "      \"provider\": { \"type\": \"string\", \"description\": \"LLM provider\" },\r\n"
    "      \"model\": { \"type\": \"string\", \"description\": \"LLM model name\" }\r\n"
    "    },\r\n"
    "    \"dashboard\": {\r\n"
    "      \"view\": { \"type\": \"string\", \"enum\": [\"dashboard\", \"courses\"], \"description\": \"current overview view\" },\r\n"
    "      \"heatmapMetric\": { \"type\": \"string\", \"enum\": [\"attempts\", \"stages\", \"time\"], \"description\": \"heatmap coloring metric\" },\r\n"
    "      \"heatmapRange\": { \"type\": \"number\", \"enum\": [3, 6, 12], \"description\": \"heatmap time range in months\" }\r\n"
    "    }\r\n"
    "  }\r\n"
    "}";

std::string FewShotError::to_string() const {
    // With two alternatives, whatever is not Parse must be UnknownAction. A third one would make
    // the std::get below throw, so it needs its own branch here.
    if (const auto* p = std::get_if<Parse>(&v)) return "Failed to parse few-shot JSON: " + p->message;
    return "Unknown action: " + std::get<UnknownAction>(v).name;
}

// T appears only in the return type, so callers have to name it, as in parse<AppManifest>(text).
template <class T>
qv::Result<T, FewShotError> parse(std::string_view text) {
    auto parsed = qv::json::from_text<T>(text);
    // Only the message of the JSON error is kept, so callers deal with a single error type.
    if (!parsed) return qv::fail(FewShotError{FewShotError::Parse{parsed.error().to_string()}});
    return std::move(*parsed);
}

qv::Result<FewShotIndex, FewShotError> load_few_shot_index(std::string_view text) { return parse<FewShotIndex>(text); }

qv::Result<AppManifest, FewShotError> load_action_component_map(std::string_view text) {
    return parse<AppManifest>(text);
}

qv::Result<nlohmann::json, FewShotError> builtin_action_schema(std::string_view action) {
    // The name is copied into the error, so the error may outlive the text behind the view.
    return qv::fail(FewShotError{FewShotError::UnknownAction{std::string(action)}});
}

std::vector<ActionSchemaSummary> list_action_schemas(const FewShotIndex& index) {
    std::vector<ActionSchemaSummary> out;
    // The map is walked in ascending order of action name, so the summaries come out sorted.
    for (const auto& [name, entry] : index.actions) {
        auto schema = builtin_action_schema(name);
        // A missing schema is no error here. Since the lookup above fails for every name, the list
        // is empty whatever the index holds.
        if (!schema) continue;
        // The values are matched to the members by position, so this order must follow the struct.
        // The entry's file and example_count are left out.
        out.push_back({name, entry.description, entry.category, std::move(*schema), entry.dedup_strategy});
    }
    return out;
}

std::string schema_summaries_json(const std::vector<ActionSchemaSummary>& summaries) {
    return qv::json::to_text_of(summaries);
}

FewShotIndex load_builtin_index() {
    auto index = load_few_shot_index(few_shot_index_text);
    // Throwing lets the caller do without a result to check; the message carries the parse error's
    // text.
    if (!index) throw std::runtime_error("Failed to load few-shot index: " + index.error().to_string());
    return std::move(*index);
}

AppManifest load_builtin_manifest() {
    auto manifest = load_action_component_map(app_manifest_text);
    if (!manifest) {
        qv::log::warn(log_target, "{}", manifest.error().to_string());
        // The empty manifest has no components, and its state_schema is {} rather than null
        // because of the member's initializer.
        return {};
    }
    return std::move(*manifest);
}

}  // namespace calivorn_self_teaching_lib::few_shot_db
