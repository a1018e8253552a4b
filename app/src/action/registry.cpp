/*
 * Holds the fixed table of actions and answers lookups in it. Each entry joins an action type to
 * its parameter schema, the state paths its named checkpoints stand for, and a function that turns
 * request params into payload text. The table is built once, on first use, and both the lookup and
 * the JSON listing read from it. The payload functions do not enforce the schema: missing or
 * mistyped values become defaults, or pass through unchanged.
 */
#include "action/registry.hpp"

#include "common/json/value_io.hpp"
#include "common/json/writer.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace calivorn_self_teaching_lib::action::registry {
namespace {

using Json = nlohmann::json;
using Payload = qv::Result<std::string, std::string>;

// A JSON string member of an object `params`, else the empty string.
std::string string_param(const Json& params, const char* name) {
    if (!params.is_object()) return {};
    auto it = params.find(name);
    if (it == params.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Writes an object with this one member. A missing or non-string value still yields the key, so
// params of null with "answer" give {"answer":""}.
Payload single_string(const Json& params, const char* name) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key(name);
    w.string(string_param(params, name));
    w.end_object();
    return out;
}

Payload set_answer(const Json& params) {
    return single_string(params, "answer");
}
Payload select_course(const Json& params) {
    return single_string(params, "courseId");
}
Payload select_stage(const Json& params) {
    return single_string(params, "stageId");
}

// `index` when it is a non-negative integer, else 0.
Payload set_index(const Json& params) {
    std::uint64_t index = 0;
    if (params.is_object()) {
        auto it = params.find("index");
        // Goes by how the number is stored: parsed text such as 3 is unsigned and passes, while
        // -1, 2.5 and "3" leave 0. A value built in C++ from a signed int also counts as signed,
        // even when it is positive.
        if (it != params.end() && it->is_number_unsigned()) index = it->get<std::uint64_t>();
    }
    return "{\"index\":" + std::to_string(index) + "}";
}

Payload no_arguments(const Json&) {
    return std::string("{}");
}
// Passes the params on as they came, whatever their shape; a member the schema requires may be
// absent.
Payload whole_params(const Json& params) {
    return qv::json::to_text(params);
}

struct Param {
    const char* name;
    const char* type;
};

// Every listed parameter is also required. {"index", "integer"} gives a properties member
// {"index":{"type":"integer"}} and a required list ["index"]; an empty list gives just
// {"type":"object"}.
std::string schema_of(std::initializer_list<Param> params) {
    Json schema = Json::object();
    schema["type"] = "object";
    if (params.size() != 0) {
        Json properties = Json::object();
        Json required = Json::array();
        for (const Param& p : params) {
            // The inner braces hold a pair that starts with a string, which nlohmann reads as an
            // object with one member, not as an array.
            properties[p.name] = Json{{"type", p.type}};
            required.push_back(p.name);
        }
        schema["properties"] = std::move(properties);
        schema["required"] = std::move(required);
    }
    return qv::json::to_text(schema);
}

std::vector<ActionDefinition> build_registry() {
    std::vector<ActionDefinition> r;
    r.push_back({{}, schema_of({{"answer", "string"}}), "ui.set_answer", "ui_set_answer", set_answer});
    r.push_back({{}, schema_of({{"index", "integer"}}), "ui.set_question_index", "ui_set_question_index", set_index});
    r.push_back(
        {{{"lectureSlideIndex", "components.StagePlayer.lecture.slideIndex", "讲解时间轴当前图片索引"},
          {"stagePhase", "components.StagePlayer.phase", "StagePlayer 当前阶段（lecture/video/answering/feedback）"}},
         schema_of({{"index", "integer"}}),
         "ui.set_slide_index",
         "ui_set_slide_index",
         set_index});
    // Checkpoint names belong to their own action: stagePhase and isCorrect recur in other
    // entries, and each entry must list the ones it accepts.
    r.push_back({{{"stagePhase", "components.StagePlayer.phase", "StagePlayer 当前阶段（video/answering/feedback）"},
                  {"isCorrect", "course.lastAttemptResult.attempt.isCorrect", "上次提交是否正确"}},
                 schema_of({}),
                 "ui.click_submit",
                 "ui_click_submit",
                 no_arguments});
    r.push_back({{{"currentCourseId", "course.currentCourse.id", "当前选中的课程 ID"}},
                 schema_of({{"courseId", "string"}}),
                 "course.select",
                 "course_select",
                 select_course});
    r.push_back({{{"currentStageId", "course.currentStage.id", "当前选中的 stage ID"}},
                 schema_of({{"stageId", "string"}}),
                 "course.select_stage",
                 "course_select_stage",
                 select_stage});
    r.push_back(
        {{{"isCorrect", "course.lastAttemptResult.attempt.isCorrect", "提交结果是否正确"}},
         schema_of(
             {{"questionId", "string"}, {"stageId", "string"}, {"courseId", "string"}, {"studentAnswer", "string"}}),
         "course.submit_answer",
         "course_submit_answer",
         whole_params});
    // The one entry whose second name is not its type with the dot turned into an underscore.
    r.push_back({{}, schema_of({}), "app.exit", "exit", no_arguments});
    r.push_back({{}, schema_of({}), "activity.check", "activity_check", no_arguments});
    return r;
}

}  // namespace

// The local static is initialized once even when threads race to the first call, and it is not
// changed afterwards, so the span and pointers into it stay valid while the program runs.
std::span<const ActionDefinition> action_registry() {
    static const std::vector<ActionDefinition> registry = build_registry();
    return registry;
}

// Matches the full type exactly, case included, and answers null when there is none. The pointer
// refers to the static table, so callers may keep it but do not own it.
const ActionDefinition* find_action(std::string_view action_type) {
    for (const ActionDefinition& d : action_registry())
        if (d.action_type == action_type) return &d;
    return nullptr;
}

std::string action_schemas_json(std::span<const ActionDefinition> entries) {
    Json list = Json::array();
    for (const ActionDefinition& d : entries) {
        const std::string_view type = d.action_type;
        const std::size_t dot = type.find('.');
        // Without a dot, find gives npos: the whole type becomes the namespace and the name stays
        // empty.
        std::string_view ns = type.substr(0, dot);
        std::string_view name;
        if (dot != std::string_view::npos) {
            name = type.substr(dot + 1);
            // Keeps only the second part: "ui.set_answer" gives "set_answer", and a type "a.b.c"
            // would give "b".
            name = name.substr(0, name.find('.'));
        }
        Json checkpoints = Json::array();
        for (const CheckpointField& f : d.checkpoint_fields)
            checkpoints.push_back(Json{{"name", f.name}, {"path", f.path}, {"description", f.description}});
        Json entry = Json::object();
        entry["actionType"] = type;
        entry["namespace"] = ns;
        entry["name"] = name;
        // The schema is stored as text; parsing it nests it as an object, where adding the text
        // itself would give a quoted string.
        entry["paramsSchema"] = qv::json::parse_or_throw(d.parameter_schema);
        entry["checkpoints"] = std::move(checkpoints);
        list.push_back(std::move(entry));
    }
    return qv::json::to_text(list);
}

}  // namespace calivorn_self_teaching_lib::action::registry
