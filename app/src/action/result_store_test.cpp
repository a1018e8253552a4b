#include "action/result_store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace calivorn_self_teaching_lib::action::result_store {
namespace {

ActionResult result_with_id(std::string id) {
    ActionResult r;
    r.request_id = std::move(id);
    r.action_type = "ui.click_submit";
    r.status = "completed";
    return r;
}

TEST(ActionResult, IsWrittenInFieldOrder) {
    ActionResult r = result_with_id("id-1");
    EXPECT_EQ(r.to_json(), R"({"requestId":"id-1","actionType":"ui.click_submit","params":null,"status":"completed",)"
                           R"("durationMs":0,"beforeSnapshot":"","afterSnapshot":"","diffs":[],"utilityScore":0.0,)"
                           R"("diagnostics":[]})");
    r.params = R"({"answer":"42"})";
    r.status = "timeout";
    r.duration_ms = 5012;
    r.before_snapshot = share_text(R"({"a":"x\"y"})");
    r.after_snapshot = share_text("{}\n");
    r.diffs = {{"a", "null", "1"}, {"b.c", R"("p")", "[true]"}};
    r.utility_score = 0.5;
    r.diagnostics = {{"warning", "Checkpoint path not found in snapshot: z (checkpoint name: ?)", 25},
                     {"error", "Action ui.set_answer timed out after 5000ms"}};
    EXPECT_EQ(r.to_json(),
              R"({"requestId":"id-1","actionType":"ui.click_submit","params":{"answer":"42"},"status":"timeout",)"
              R"("durationMs":5012,"beforeSnapshot":"{\"a\":\"x\\\"y\"}","afterSnapshot":"{}\n",)"
              R"("diffs":[{"path":"a","before":null,"after":1},{"path":"b.c","before":"p","after":[true]}],)"
              R"x("utilityScore":0.5,"diagnostics":[{"severity":"warning","message":"Checkpoint path not found )x"
              R"x(in snapshot: z (checkpoint name: ?)","count":25},{"severity":"error","message":"Action )x"
              R"x(ui.set_answer timed out after 5000ms","count":1}]})x");
}

TEST(ActionResult, ScoresAreWrittenInShortestFormAndNullWhenNotFinite) {
    const std::pair<double, std::string> cases[] = {{1.0, "1.0"},
                                                    {0.1 + 0.2, "0.30000000000000004"},
                                                    {2.0 / 3.0, "0.6666666666666666"},
                                                    {NAN, "null"},
                                                    {INFINITY, "null"}};
    for (const auto& [score, text] : cases) {
        ActionResult r = result_with_id("x");
        r.utility_score = score;
        const std::string json = r.to_json();
        EXPECT_NE(json.find("\"utilityScore\":" + text + ","), std::string::npos) << json;
    }
}

TEST(ActionResultStore, KeepsTheLatestThousandAndReadsRepeatedly) {
    ActionResultStore store;
    for (int i = 0; i < 1001; ++i) store.insert(result_with_id("r" + std::to_string(i)));
    EXPECT_FALSE(store.get("r0"));
    for (int i : {1, 500, 1000}) ASSERT_TRUE(store.get("r" + std::to_string(i))) << i;
    EXPECT_EQ(store.get("r7")->to_json(), store.get("r7")->to_json());
    EXPECT_FALSE(store.get(""));
}

TEST(ActionResultStore, SameIdReplacesTheStoredResult) {
    ActionResultStore store(2);
    store.insert(result_with_id("a"));
    ActionResult again = result_with_id("a");
    again.status = "timeout";
    store.insert(again);
    EXPECT_EQ(store.get("a")->status, "timeout");
    // The full map evicts by insertion order; the repeated id's second entry finds nothing to remove.
    store.insert(result_with_id("b"));
    store.insert(result_with_id("c"));
    EXPECT_FALSE(store.get("a"));
    store.insert(result_with_id("d"));
    EXPECT_FALSE(store.get("b"));
    EXPECT_TRUE(store.get("c"));
    EXPECT_TRUE(store.get("d"));
}

TEST(ActionResult, RequestIdsAreVersion4Uuids) {
    // xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx in lower-case hex.
    auto well_formed = [](const std::string& id) {
        if (id.size() != 36 || id[14] != '4' || std::string_view("89ab").find(id[19]) == std::string_view::npos)
            return false;
        for (std::size_t i = 0; i < id.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash != (id[i] == '-')) return false;
            if (!dash && std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) return false;
        }
        return true;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string id = new_request_id();
        EXPECT_TRUE(well_formed(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::action::result_store
