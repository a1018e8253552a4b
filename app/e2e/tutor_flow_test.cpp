// The AI tutor in the real program: a chat message sent through the automation server streams its
// answer from the chat-completions stub into the page, and the thread is kept in the records folder.
#include "e2e_support.hpp"

#include <algorithm>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using qv::http::testing::ChatStub;
using qv::http::testing::Reply;

TEST_F(Flow, ChatWithTheTutor) {
    // The message may reach the page twice (its event and the queue): the stub answers either.
    for (int i = 0; i < 2; ++i)
        world.chat.push(Reply::pieces(200, {ChatStub::delta_line("你好，"), ChatStub::delta_line("我是你的助教。"),
                                            "data: [DONE]\n\n"}));
    App app(world);
    ASSERT_TRUE(app.wait_ready());
    ASSERT_EQ(app.post("/api/control/chat/send", {{"message", "请介绍一下你自己"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) {
        for (const auto& m : at(s, "/chat/recentMessages"))
            if (text_at(m, "/role") == "assistant" && text_at(m, "/contentPreview").find("我是你的助教") != std::string::npos)
                return true;
        return false;
    }));
    screenshot(world, "chat");
    // The request carried the learner's message, streamed.
    const auto requests = world.chat.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].body.find("请介绍一下你自己"), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[0].body.find("\"stream\":true"), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[0].header("authorization").value_or("").find("e2e-key"), std::string::npos);
    // The page pushed its chat to the automation store, and kept the thread on disk.
    EXPECT_TRUE(wait_until([&] { return app.get("/debug/chat").body.find("我是你的助教") != std::string::npos; }));
    EXPECT_TRUE(wait_until(
        [&] {
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(world.records(), ec))
                if (e.path().filename() == "chat_global.json" && read_file(e.path()).find("我是你的助教") != std::string::npos)
                    return true;
            return false;
        }))
        << "no chat thread in the records folder";
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
