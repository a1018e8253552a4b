/*
 * Pins down how the host types behave without a window: how replies deliver, how state is found by
 * type, which texts name a channel and how JSON is written. The Reply tests mostly collect what
 * reaches the sink in an Answers and compare the whole list, so an extra delivery fails the size
 * check as surely as a missing one.
 */
#include "host/host.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::host {
namespace {

struct Answers {
    std::vector<std::pair<bool, std::string>> got;
    // The sink captures this object's address, so the Answers must be declared before the replies
    // that use it and outlive them.
    Reply::Sink sink() {
        return [this](bool ok, std::string json) { got.emplace_back(ok, std::move(json)); };
    }
};

TEST(Reply, AnswersOnceAndADroppedReplyRejects) {
    Answers a;
    {
        Reply r(a.sink());
        r.set_command("read_starter");
        r.resolve(json_string("x\"y"));
        EXPECT_FALSE(r.pending());
        // The sink is already gone, so this adds no entry; otherwise the count below would be
        // four.
        r.reject("second answer is ignored");
    }
    {
        Reply r(a.sink());
        r.set_command("get_course");
        // The move takes both the sink and the command name: only `moved` rejects on destruction,
        // and its message still names get_course.
        Reply moved = std::move(r);
        EXPECT_FALSE(r.pending());
        EXPECT_TRUE(moved.pending());
    }  // dropped unanswered
    {
        Reply r(a.sink());
        r.answer(qv::fail(std::string("Asset not found: a\\b")));
    }
    ASSERT_EQ(a.got.size(), 3u);
    EXPECT_EQ(a.got[0], std::make_pair(true, std::string(R"("x\"y")")));
    EXPECT_EQ(a.got[1], std::make_pair(false, std::string(R"("command get_course ended without an answer")")));
    EXPECT_EQ(a.got[2], std::make_pair(false, std::string(R"("Asset not found: a\\b")")));
}

TEST(Reply, ObjectRejectionsCarryTheObjectText) {
    Answers a;
    Reply(a.sink()).answer(qv::fail(Rejection::object(JsonText::raw(R"({"kind":"timeout","limit_ms":30000})"))));
    Reply(a.sink()).reject_object(JsonText::raw(R"({"kind":"internal","message":"m"})"));
    // A plain message that looks like an object stays a JSON string.
    Reply(a.sink()).answer(qv::fail(std::string(R"({"kind":"x"})")));
    ASSERT_EQ(a.got.size(), 3u);
    EXPECT_EQ(a.got[0], std::make_pair(false, std::string(R"({"kind":"timeout","limit_ms":30000})")));
    EXPECT_EQ(a.got[1], std::make_pair(false, std::string(R"({"kind":"internal","message":"m"})")));
    EXPECT_EQ(a.got[2], std::make_pair(false, std::string(R"("{\"kind\":\"x\"}")")));
}

TEST(Reply, ASinkThatThrowsDoesNotEscape) {
    // resolve is noexcept, so an exception leaving it would end the process instead of failing an
    // expectation.
    Reply r([](bool, std::string) { throw std::runtime_error("host gone"); });
    r.resolve(json_null());
    EXPECT_FALSE(r.pending());
}

struct Store {
    int v = 0;
};
struct Other {};

TEST(StateRegistry, OneObjectPerTypeFirstWins) {
    StateRegistry reg;
    auto first = std::make_shared<Store>();
    first->v = 1;
    EXPECT_TRUE(reg.manage(first));
    // The second Store has v 0; the pointer comparison below shows that it did not replace the
    // first.
    EXPECT_FALSE(reg.manage(std::make_shared<Store>()));
    EXPECT_EQ(reg.get<Store>(), first);
    EXPECT_EQ(reg.get<Other>(), nullptr);
    EXPECT_EQ(type_name(typeid(Store)), "calivorn_self_teaching_lib::host::(anonymous namespace)::Store");
}

// 4294967295 is the largest 32-bit value, so one more is refused, while leading zeros are
// accepted: 007 gives 7.
TEST(Channel, ReferencesAreThePrefixAndADecimalU32) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> id;
    } cases[] = {
        {"__CHANNEL__:0", 0u},
        {"__CHANNEL__:4294967295", 4294967295u},
        {"__CHANNEL__:007", 7u},
        {"__CHANNEL__:4294967296", std::nullopt},
        {"__CHANNEL__:", std::nullopt},
        {"__CHANNEL__:-1", std::nullopt},
        {"__CHANNEL__:1.5", std::nullopt},
        {"__CHANNEL__: 1", std::nullopt},
        {"__channel__:1", std::nullopt},
        {"x__CHANNEL__:1", std::nullopt},
        {"12", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Channel::parse(c.text), c.id) << c.text;
}

TEST(JsonText, ValuesFollowTheWriterRules) {
    // Keys come out sorted, 1.0 keeps its fraction and the escaped letter is written as itself.
    EXPECT_EQ(json_value(nlohmann::json::parse(R"({"b":1,"a":[1.0,"\u00e9"]})")).text(), R"({"a":[1.0,"é"],"b":1})");
    EXPECT_EQ(json_string("tab\there").text(), R"("tab\there")");
    EXPECT_EQ(json_bool(false).text(), "false");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::host
