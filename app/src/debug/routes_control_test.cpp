#include "debug/routes.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace calivorn_self_teaching_lib::debug {
namespace {

class RecordingHost : public host::Host {
public:
    std::vector<std::pair<std::string, std::string>> events;
    bool fail = false;
    qv::Status<std::string> emit(std::string_view event, std::string_view payload) override {
        events.emplace_back(event, payload);
        if (fail) return qv::fail(std::string("no window"));
        return {};
    }
    qv::Status<std::string> send_channel(std::uint32_t, std::string_view) override { return {}; }
};

struct Control {
    ServerHandles handles;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    int cancels = 0;
    Control() {
        handles.host = host;
        handles.cancel_pipeline = [this] { ++cancels; };
    }
    HttpResponse post(std::string path, std::string body) {
        return debug_http_route({"POST", std::move(path), "", std::move(body)}, handles);
    }
};

struct Case {
    const char* path;
    const char* body;
    const char* status;
    const char* reply;
    const char* command;  // null: nothing queued
    const char* payload;
};

TEST(ControlRoutes, QueueTheirCommands) {
    const Case cases[] = {
        {"/api/control/ui/click-submit", "", "200 OK", R"({"success":true})", "ui_click_submit", "{}"},
        {"/api/control/ui/set-answer", "", "400 Bad Request", R"({"error":"invalid JSON body","success":false})",
         nullptr, nullptr},
        {"/api/control/ui/set-answer", "[]", "200 OK", R"({"success":true})", "ui_set_answer", R"({"answer":""})"},
        {"/api/control/ui/set-slide-index", R"({"index":-1})", "200 OK", R"({"success":true})", "ui_set_slide_index",
         R"({"index":0})"},
        {"/api/control/ui/set-slide-index", R"({"index":2.5})", "200 OK", R"({"success":true})", "ui_set_slide_index",
         R"({"index":0})"},
        {"/api/control/ui/set-question-index", R"({"index":4})", "200 OK", R"({"success":true})",
         "ui_set_question_index", R"({"index":4})"},
        {"/api/control/course/select", R"({"courseId":""})", "400 Bad Request",
         R"({"error":"courseId is required","success":false})", nullptr, nullptr},
        {"/api/control/course/select", R"({"courseId":5})", "400 Bad Request",
         R"({"error":"courseId is required","success":false})", nullptr, nullptr},
        {"/api/control/course/select", R"({"courseId":"c1"})", "200 OK", R"({"courseId":"c1","success":true})",
         "course_select", R"({"courseId":"c1"})"},
        {"/api/control/course/select-stage", R"({"stageId":"s"})", "200 OK", R"({"stageId":"s","success":true})",
         "course_select_stage", R"({"stageId":"s"})"},
        {"/api/control/course/import", R"({"zipPath":"/tmp/a b.zip"})", "200 OK",
         R"({"success":true,"zipPath":"/tmp/a b.zip"})", "course_import", R"({"zipPath":"/tmp/a b.zip"})"},
        {"/api/control/course/import", "{}", "400 Bad Request", R"({"error":"zipPath is required","success":false})",
         nullptr, nullptr},
        {"/api/control/course/submit-answer", R"({"questionId":"q","stageId":"s","courseId":"c"})", "200 OK",
         R"({"success":true})", "course_submit_answer",
         R"({"courseId":"c","questionId":"q","stageId":"s","studentAnswer":""})"},
        {"/api/control/course/submit-answer",
         R"({"questionId":"q","stageId":"s","courseId":"c","studentAnswer":"x","timeSpentSeconds":12})", "200 OK",
         R"({"success":true})", "course_submit_answer",
         R"({"courseId":"c","questionId":"q","stageId":"s","studentAnswer":"x","timeSpentSeconds":12})"},
        {"/api/control/course/submit-answer", R"({"questionId":"q","stageId":"s"})", "400 Bad Request",
         R"({"error":"questionId, stageId, courseId are required","success":false})", nullptr, nullptr},
        {"/api/control/course/complete-stage", R"({"courseId":"c"})", "400 Bad Request",
         R"({"error":"courseId and stageId are required","success":false})", nullptr, nullptr},
        {"/api/control/course/complete-stage", R"({"courseId":"c","stageId":"s"})", "200 OK", R"({"success":true})",
         "course_complete_stage", R"({"courseId":"c","stageId":"s"})"},
        {"/api/control/pipeline/cancel", "junk", "200 OK", R"({"success":true})", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        Control control;
        const HttpResponse r = control.post(c.path, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.content_type, "application/json");
        EXPECT_EQ(r.body, c.reply);
        std::vector<PendingCommand> expected;
        if (c.command) expected.push_back({c.command, c.payload});
        EXPECT_EQ(control.handles.pending->drain(), expected);
        EXPECT_TRUE(control.host->events.empty());
    }
}

TEST(ControlRoutes, EmitEventsAfterQueuing) {
    Control control;
    testing::LogCapture log;
    EXPECT_EQ(control.post("/api/control/app/exit", "ignored").body, R"({"success":true})");
    EXPECT_EQ(control.post("/api/control/app/reload", "").body, R"({"success":true})");
    EXPECT_EQ(control.post("/api/control/chat/send", R"({"message":"你好"})").body,
              R"({"message":"你好","success":true})");
    const auto op = nlohmann::json::parse(control.post("/api/control/operation/execute", R"({"action":"open"})").body);
    EXPECT_EQ(op["action"], "open");
    EXPECT_EQ(op["params"], nlohmann::json::object());
    const std::string id = op["requestId"];
    EXPECT_EQ(id.size(), 36u);
    const std::string op_text = R"({"action":"open","params":{},"requestId":")" + id + "\"}";
    EXPECT_EQ(control.handles.pending->drain(),
              (std::vector<PendingCommand>{
                  {"exit", "{}"}, {"reload", "{}"}, {"chat", R"({"message":"你好"})"}, {"operation", op_text}}));
    EXPECT_EQ(control.host->events,
              (std::vector<std::pair<std::string, std::string>>{{"close-requested", "null"},
                                                                {"app:control:reload", "{}"},
                                                                {"app:control:chat", R"({"message":"你好"})"},
                                                                {"app:control:operation", op_text}}));
    EXPECT_TRUE(log.contains("[debug] Received exit command, emitting close-requested"));

    control.host->fail = true;
    control.post("/api/control/app/exit", "");
    control.post("/api/control/app/reload", "");
    EXPECT_EQ(log.messages(qv::log::Level::error, "calivorn_self_teaching_lib::debug"),
              std::vector<std::string>{"[debug] Failed to emit app:control:reload: no window"});

    control.post("/api/control/pipeline/cancel", "");
    EXPECT_EQ(control.cancels, 1);
    auto ready = debug_http_route({"GET", "/api/control/app/ready", "", ""}, control.handles);
    EXPECT_EQ(ready.body, R"({"ready":false})");
    control.handles.ready->set_ready();
    EXPECT_EQ(debug_http_route({"GET", "/api/control/app/ready", "", ""}, control.handles).body, R"({"ready":true})");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug
