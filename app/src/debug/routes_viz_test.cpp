/*
 * Checks the answers of the visualization debug routes by calling the route function directly and
 * comparing status line, content type and body text. One test reads fresh stores, the other fills
 * the visualization and state stores first and then reads them through the result, image,
 * comparison and summary paths. Bodies are compared as exact text, so a change in key order or
 * spacing fails here too.
 */
#include "debug/routes.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::debug {
namespace {

HttpResponse get(const ServerHandles& h, std::string path) {
    return debug_http_route({"GET", std::move(path), "", ""}, h);
}

void expect_json(const HttpResponse& r, std::string_view status, std::string_view body) {
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.content_type, "application/json");
    EXPECT_EQ(r.body, body);
}

TEST(VizRoutes, BeforeAnyResult) {
    // Default-built handles already carry usable stores, so a request needs no set-up.
    ServerHandles h;
    expect_json(get(h, "/debug/viz/results"), "200 OK", "{}");
    expect_json(get(h, "/debug/viz/summary"), "200 OK",
                R"({"frontendResults":{},"totalQuestions":0,"vizComparison":null})");
    // A missing id, a trailing slash or an extra segment gets the plain answer, without a
    // questionId.
    for (const char* path : {"/debug/viz/result", "/debug/viz/results/", "/debug/viz/a/b/c", "/debug/viz/"})
        expect_json(get(h, path), "404 Not Found", R"({"error":"not found"})");
    // The store is empty, yet the error names the action and not the id.
    expect_json(get(h, "/debug/viz/thumbnail/q1"), "404 Not Found", R"({"error":"unknown viz action"})");
    expect_json(get(h, "/debug/viz/result/q1"), "404 Not Found", R"({"error":"not found","questionId":"q1"})");
}

TEST(VizRoutes, ResultsImagesAndComparisons) {
    ServerHandles h;
    h.viz->put("q1", R"({"comparison":{"ok":true},"x":1})");
    // With both spellings present renderedImage wins, so the image route answers data:a; q3 shows
    // the fallback to rendered_image.
    h.viz->put("q2", R"({"rendered_image":"data:b","renderedImage":"data:a"})");
    h.viz->put("q3", R"({"rendered_image":"data:c"})");
    h.state->replace(
        R"({"course":{"lastAttemptResult":{"attempt":{"id":"att-9"},"vizComparison":{"matched":false}}}})");
    expect_json(get(h, "/debug/viz/result/q1"), "200 OK", R"({"comparison":{"ok":true},"x":1})");
    expect_json(get(h, "/debug/viz/image/q2"), "200 OK", R"({"image":"data:a","questionId":"q2"})");
    expect_json(get(h, "/debug/viz/image/q3"), "200 OK", R"({"image":"data:c","questionId":"q3"})");
    expect_json(get(h, "/debug/viz/image/q1"), "404 Not Found", R"({"error":"no image data","questionId":"q1"})");
    expect_json(get(h, "/debug/viz/image/q9"), "404 Not Found", R"({"error":"not found","questionId":"q9"})");
    // No result is stored under att-9; the id matches the last attempt in the state text, whose
    // vizComparison is returned.
    expect_json(get(h, "/debug/viz/comparison/att-9"), "200 OK", R"({"matched":false})");
    expect_json(get(h, "/debug/viz/comparison/q1"), "200 OK", R"({"ok":true})");
    // A stored result without a comparison is answered with 200 and an error body, whereas a
    // missing image is a 404.
    expect_json(get(h, "/debug/viz/comparison/q2"), "200 OK", R"({"error":"no comparison data","questionId":"q2"})");
    expect_json(get(h, "/debug/viz/comparison/q9"), "404 Not Found", R"({"error":"not found","questionId":"q9"})");
    const auto summary = get(h, "/debug/viz/summary").body;
    EXPECT_NE(summary.find(R"("totalQuestions":3,"vizComparison":{"matched":false}})"), std::string::npos) << summary;
    // The id is used as written, not percent-decoded.
    expect_json(get(h, "/debug/viz/result/q%31"), "404 Not Found", R"({"error":"not found","questionId":"q%31"})");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::debug
