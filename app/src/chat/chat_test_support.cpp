// The tutor chat tests' fixture and stream lines, compiled once.
#include "chat/chat_test_support.hpp"

namespace calivorn_self_teaching_lib::chat {

namespace {

// The stream line whose delta is the serialised object `d`.
std::string delta_line(const std::string& d) { return "data: {\"choices\":[{\"delta\":" + d + "}]}\n\n"; }

}  // namespace

// dump() escapes line breaks inside strings, so the event always fits on one data line.
std::string delta(const json& d) { return delta_line(d.dump()); }

// The element is passed on as it is, so a test decides which of index, id, name and arguments a
// fragment carries.
std::string call_fragment(const json& element) { return delta_line("{\"tool_calls\":[" + element.dump() + "]}"); }

std::string whole_call(const std::string& id, const std::string& name) {
    // Dumping the name and id as JSON strings adds their quotes and escapes. No index is given.
    return call_fragment(json::parse(R"({"function":{"arguments":"{}","name":)" + json(name).dump() + R"(},"id":)" +
                                     json(id).dump() + "}"));
}

void Chat::SetUp() {
    configure("x", stub.base_url(), "sk-1");
    host = TestHost::make();
    // This is the host's own state object, so limits changed by a test apply to the chats it
    // starts.
    state = host->state().get<ChatState>();
    state->limits.http = {5s, 2s};
    // Short enough that a test with an unanswered tool call ends quickly.
    state->limits.tool_wait = 300ms;
}

void Chat::configure(std::string provider, std::string base_url, std::string key) {
    config::LlmConfig llm;
    llm.provider = std::move(provider);
    llm.base_url = std::move(base_url);
    llm.api_key = std::move(key);
    llm.model = "m-1";
    // A failed ASSERT leaves only this function, and the calling test carries on.
    ASSERT_TRUE(config::save_llm_config(llm));
}

json Chat::args(std::string messages, std::string tools, std::string context) {
    // The first three values are JSON texts inside strings, which lets tests pass malformed input.
    return {{"messagesJson", messages}, {"toolsJson", tools}, {"contextJson", context}, {"onEvent", "__CHANNEL__:7"}};
}

std::vector<json> Chat::events() const {
    std::vector<json> out;
    for (const auto& m : host->channel_messages()) out.push_back(json::parse(m.message));
    return out;
}

std::thread Chat::answer_tools(std::function<std::pair<bool, std::string>(const json&)> respond) {
    // The thread uses the fixture through this, so a test must set stop_answering and join before
    // it ends.
    return std::thread([this, respond = std::move(respond)] {
        // Kept across polls, so each event is looked at once and no call is answered twice.
        std::size_t seen = 0;
        while (!stop_answering) {
            auto all = events();
            for (; seen < all.size(); ++seen) {
                if (all[seen]["type"] != "tool_call") continue;
                auto [ok, content] = respond(all[seen]);
                host->call("chat_tool_result", {{"id", all[seen]["id"]}, {"success", ok}, {"content", content}});
            }
            std::this_thread::sleep_for(2ms);
        }
    });
}

}  // namespace calivorn_self_teaching_lib::chat
