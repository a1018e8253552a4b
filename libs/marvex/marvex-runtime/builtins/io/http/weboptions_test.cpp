// weboptions by name: the nine fields with their defaults and canonical values, and every error.
#include "marvex/marvex-runtime/builtins/io/http/http_test_support.hpp"

namespace marvex_runtime::testing::http {
namespace {

std::vector<std::string> field_names(const Value& v) {
    std::vector<std::string> names;
    for (const auto& [name, value] : v.as<StructValue>().fields) names.push_back(name);
    return names;
}

const Value& field(const Value& v, std::string_view name) { return *v.as<StructValue>().fields.find(name); }
const Value& field(const Value&& v, std::string_view name) = delete;  // the field would go with it

TEST(Weboptions, DefaultsAndCanonicalValues) {
    auto d = call("weboptions", std::vector<Value>{});
    ASSERT_TRUE(d);
    EXPECT_EQ(field_names(*d), (std::vector<std::string>{"ContentType", "Timeout", "HeaderFields", "UserAgent", "Username",
                                                         "Password", "RequestMethod", "MediaType", "QueryParameters"}));
    EXPECT_EQ(field(*d, "ContentType"), str("auto"));
    EXPECT_EQ(field(*d, "Timeout"), Value(60.0));
    EXPECT_EQ(field(*d, "HeaderFields"), Value(StructValue{}));
    EXPECT_EQ(field(*d, "Password"), str(""));
    EXPECT_EQ(field(*d, "MediaType"), str("auto"));

    struct Row {
        const char* args;
        const char* field;
        const char* expected;
    };
    const Row rows[] = {
        {"'timeout', 5", "Timeout", "5"},
        {"'Timeout', int32(30)", "Timeout", "30"},
        {"'ContentType', ' JSON '", "ContentType", "\"json\""},
        {"'ContentType', 'octet-stream'", "ContentType", "\"binary\""},
        {"'ContentType', 'raw'", "ContentType", "\"binary\""},
        {"'ContentType', \"char\"", "ContentType", "\"text\""},
        {"'RequestMethod', 'POST'", "RequestMethod", "\"post\""},
        {"'UserAgent', 'agent/1'", "UserAgent", "\"agent/1\""},
        {"'HeaderFields', {'Accept', 'application/json'}", "HeaderFields", "struct('Accept', \"application/json\")"},
        {"'HeaderFields', {'A', 'x'; 'B', 'y'; 'A', 'z'}", "HeaderFields", "struct('A', \"z\", 'B', \"y\")"},
        {"'QueryParameters', {'page', 2}", "QueryParameters", "struct('page', 2)"},
        {"'Username', 'alice'", "Username", "\"alice\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        auto r = call("weboptions", values_of(row.args));
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(field(*r, row.field), value_of(row.expected));
        EXPECT_EQ(field_names(*r).size(), 9u);
    }

    auto base = call("weboptions", values_of("'Timeout', 7, 'MediaType', 'text/csv'"));
    ASSERT_TRUE(base);
    auto copy = call("weboptions", {*base});
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, *base);
    auto changed = call("weboptions", {*base, str("Timeout"), Value(10.0)});
    ASSERT_TRUE(changed);
    EXPECT_EQ(field(*changed, "Timeout"), Value(10.0));
    EXPECT_EQ(field(*changed, "MediaType"), str("text/csv"));
    EXPECT_EQ(field_names(*changed), field_names(*base));
}

constexpr FailureRow kFailures[] = {
    {"abbreviation", "'Time', 5", "weboptions: unknown option 'Time'", "Marvex:weboptions:UnknownOption"},
    {"untrimmed name", "' Timeout', 5", "weboptions: unknown option ' Timeout'", "Marvex:weboptions:UnknownOption"},
    {"extra field", "struct('Retries', 1)", "weboptions: unknown option 'Retries'", "Marvex:weboptions:UnknownOption"},
    {"missing value first", "'Bogus'", "weboptions: missing value for name-value argument", "Marvex:weboptions:MissingOptionValue"},
    {"number name", "5, 1", "weboptions: option names must be character vectors or string scalars",
     "Marvex:weboptions:InvalidOptionName"},
    {"struct later", "'Timeout', 1, struct('a', 1), 2", "weboptions: option names must be character vectors or string scalars",
     "Marvex:weboptions:InvalidOptionName"},
    {"timeout 0", "'Timeout', 0", "weboptions: Timeout must be a finite, positive scalar", "Marvex:weboptions:InvalidOptionValue"},
    {"timeout NaN", "'Timeout', NaN", "weboptions: Timeout must be a finite, positive scalar", "Marvex:weboptions:InvalidOptionValue"},
    {"timeout Inf", "'Timeout', Inf", "weboptions: Timeout must be a finite, positive scalar", "Marvex:weboptions:InvalidOptionValue"},
    {"timeout true", "'Timeout', true", "weboptions: Timeout must be a finite, positive scalar", "Marvex:weboptions:InvalidOptionValue"},
    {"timeout row", "'Timeout', [1 2]", "weboptions: Timeout must be a finite, positive scalar", "Marvex:weboptions:InvalidOptionValue"},
    {"xml", "'ContentType', 'XML'", "weboptions: unsupported ContentType 'xml'; use 'auto', 'json', 'text', or 'binary'",
     "Marvex:weboptions:InvalidOptionValue"},
    {"head", "'RequestMethod', 'HEAD'", "weboptions: unsupported RequestMethod 'HEAD'; expected auto, get, post, put, patch, or delete",
     "Marvex:weboptions:InvalidOptionValue"},
    {"header column", "'HeaderFields', {'Accept'; 'application/json'}", "weboptions: HeaderFields cell array must have exactly two columns",
     "Marvex:weboptions:InvalidOptionValue"},
    {"blank header value", "'HeaderFields', {'Accept', '  '}", "weboptions: header values must not be empty",
     "Marvex:weboptions:InvalidOptionValue"},
    {"struct header value", "'HeaderFields', struct('A', 1)", "weboptions: HeaderFields values must be character vectors or string scalars",
     "Marvex:weboptions:InvalidOptionValue"},
    {"header kind", "'HeaderFields', 5", "weboptions: HeaderFields must be a struct or two-column cell array",
     "Marvex:weboptions:InvalidOptionValue"},
    {"query kind", "'QueryParameters', 5", "weboptions: QueryParameters must be a struct or two-column cell array",
     "Marvex:weboptions:InvalidOptionValue"},
    {"query name", "'QueryParameters', {1, 2}", "weboptions: query parameter names must be character vectors or string scalars",
     "Marvex:weboptions:InvalidOptionValue"},
    {"user agent number", "'UserAgent', 5", "weboptions: UserAgent must be a character vector or string scalar",
     "Marvex:weboptions:InvalidOptionValue"},
    {"password alone", "'Password', 'pw'", "weboptions: Password requires a Username option", "Marvex:weboptions:InvalidCredentials"},
    {"blank user", "'Username', '  ', 'Password', 'pw'", "weboptions: Password requires a Username option",
     "Marvex:weboptions:InvalidCredentials"},
};

TEST(Weboptions, Failures) { expect_failures("weboptions", kFailures); }

}  // namespace
}  // namespace marvex_runtime::testing::http
