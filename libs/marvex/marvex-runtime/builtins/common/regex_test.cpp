#include "marvex/marvex-runtime/builtins/common/regex.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace marvex_runtime::builtins::common::regex {
namespace {

TEST(Regex, SearchesUnanchoredWithAnchorsAndUnicode) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool found;
    };
    const Case cases[] = {
        {"b", "abc", true},   {"^b", "abc", false}, {"c$", "abc", true},   {"^a.c$", "a\xC3\xA9" "c", true},
        {"", "", true},       {"\\d+", "x12", true}, {"(?<n>x)\\k<n>", "xx", true}, {"(?=a)a", "ba", true},
        {"\\w", "\xC3\xA9", true}, {"x", "\xFF" "x", true},
    };
    for (const Case& c : cases) {
        auto r = Regex::compile(c.pattern);
        ASSERT_TRUE(r) << c.pattern;
        EXPECT_EQ(r->search(c.subject), c.found) << c.pattern << " in " << c.subject;
    }
}

TEST(Regex, CompileErrorsCarryMessageAndOffset) {
    auto r = Regex::compile("a(b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().offset, 3u);
    EXPECT_NE(r.error().message.find("missing closing parenthesis"), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().text(), r.error().message + " at offset 3");
    EXPECT_FALSE(Regex::compile("[z-a]"));
}

TEST(Regex, OneCompiledPatternSearchesOnSeveralThreads) {
    auto r = Regex::compile("^v[0-9]+$");
    ASSERT_TRUE(r);
    const Regex re = *r;
    std::vector<std::thread> threads;
    std::vector<int> hits(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) hits[t] += re.search("v" + std::to_string(i)) ? 1 : 0;
        });
    }
    for (auto& th : threads) th.join();
    for (int h : hits) EXPECT_EQ(h, 1000);
}

}  // namespace
}  // namespace marvex_runtime::builtins::common::regex
