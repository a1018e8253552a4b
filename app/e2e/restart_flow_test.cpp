// The program killed with SIGKILL while it judges an answer: after a restart every attempt that was
// answered as stored is still there, the database is whole, and the course can be answered again.
#include "e2e_support.hpp"

#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

TEST_F(Flow, KilledMidSubmissionRestartsWithEveryAnsweredAttempt) {
    const std::string manifest = course_manifest("e2e-restart", "断电恢复", R"([
      {"id":"q-exact","content":"1 + 1 = ?","validation":{"validationType":"exact","correctAnswer":"2"}},
      {"id":"q-slow","content":"慢题","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"matlab","starterCodePath":"m/start.m","referenceCodePath":"","timeoutSeconds":60,
         "expectedOutputs":[{"type":"variable","name":"x","value":1}]}}}
    ])");
    const fs::path zip = package(world, "e2e-restart", {{"manifest.json", manifest}, {"m/start.m", "x =\n"}});

    std::vector<std::string> answered;
    {
        App app(world);
        ASSERT_TRUE(app.wait_ready());
        ASSERT_TRUE(import_package(app, zip, "e2e-restart"));
        ASSERT_TRUE(select_course(app, "e2e-restart"));
        for (const char* answer : {"3", "2", "5"}) {
            const json result = submit(app, "e2e-restart", "q-exact", answer);
            ASSERT_TRUE(result.is_object());
            answered.push_back(text_at(result, "/attempt/id"));
        }
        // A slow judgement is under way (its tool sleeps) when the program is killed.
        const auto posted = app.post("/api/control/course/submit-answer", {{"courseId", "e2e-restart"},
                                                                           {"stageId", "s1"},
                                                                           {"questionId", "q-slow"},
                                                                           {"studentAnswer", "%! sleep 30\n%! var x 1\n"}});
        ASSERT_EQ(posted.status, 200);
        ASSERT_TRUE(wait_until([&] { return read_file(world.home / "standin-calls.log").find("\"marvex\"") != std::string::npos; }))
            << "the slow answer never reached its tool";
        std::this_thread::sleep_for(300ms);
        screenshot(world, "before-kill");
        app.kill_now();
    }

    App again(world);
    ASSERT_TRUE(again.wait_ready());
    screenshot(world, "restarted");
    EXPECT_EQ(query(world.db(), "PRAGMA integrity_check"), std::vector<json>{json{"ok"}});
    std::vector<std::string> stored;
    for (const auto& row : query(world.db(), "SELECT id FROM attempts WHERE question_id = 'q-exact' ORDER BY attempt_number"))
        stored.push_back(row[0]);
    EXPECT_EQ(stored, answered);
    // The course is still listed and can be answered; the attempt numbers go on.
    ASSERT_TRUE(again.wait_state([](const json& s) {
        for (const auto& c : at(s, "/course/courses"))
            if (text_at(c, "/id") == "e2e-restart") return true;
        return false;
    }));
    ASSERT_TRUE(select_course(again, "e2e-restart"));
    const json result = submit(again, "e2e-restart", "q-exact", "2");
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(at(result, "/attempt/isCorrect"), true);
    EXPECT_EQ(at(result, "/attempt/attemptNumber"), 4);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
