// webread over TLS against a loopback listener whose certificate is made by the test: refused when
// untrusted, read when its certificate is the CA file, and no downgrade to http on a redirect.
#include "common/http/testing/tls_server.hpp"
#include "marvex/marvex-runtime/builtins/io/http/http_test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/http/transport.hpp"

namespace marvex_runtime::testing::http {
namespace {

namespace web = marvex_runtime::builtins::io::http;
using qv::http::testing::Reply;

// The CA file is process-wide state, so the destructor resets it even when an ASSERT returns
// early; otherwise a later test would inherit this one's trust.
struct TrustFile {
    explicit TrustFile(std::string path) { web::set_transport_ca_file(std::move(path)); }
    ~TrustFile() { web::set_transport_ca_file({}); }
};

TEST(WebreadHttps, UntrustedCertificateFails) {
    qv::http::testing::TlsServer tls([](const auto&) { return Reply::full(200, "secret", "text/plain"); });
    auto r = call("webread", {str(tls.url() + "/a")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().identifier, std::optional<std::string>("Marvex:webread:Transport"));
    const auto* t = web::transport_error_of(r.error());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, web::TransportErrorKind::Connect) << t->detail;
    EXPECT_NE(t->detail.find("certificate"), std::string::npos) << t->detail;
    // The failure comes in the handshake, before any HTTP is sent, so the handler has seen no
    // request.
    EXPECT_TRUE(tls.requests().empty());
}

TEST(WebreadHttps, TrustedCertificateReads) {
    qv::http::testing::TlsServer tls([](const auto&) { return Reply::full(200, "{\"a\":1}", "application/json"); });
    TrustFile trust(tls.ca_file());
    auto r = call("webread", values_of("'" + tls.url() + "/a', 'Username', 'u'"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, value_of("struct('a', 1)"));
    // One recorded request shows that the credentials went out at once, not after a 401 challenge.
    ASSERT_EQ(tls.requests().size(), 1u);
    EXPECT_EQ(tls.requests()[0].header("authorization"), std::optional<std::string>("Basic dTo="));
}

TEST(WebreadHttps, RedirectToHttpIsRefused) {
    // The plain server and the target are declared before the TLS server, whose handler reads
    // target by reference, so both outlive it.
    Echo plain;
    plain.reply(200, "Content-Type: text/plain\r\n", "downgraded");
    const std::string target = plain.url() + "/b";
    qv::http::testing::TlsServer tls([&](const auto&) {
        return Reply().send(Reply::head(302, "Location: " + target + "\r\nContent-Length: 0\r\n"));
    });
    TrustFile trust(tls.ca_file());
    auto r = call("webread", {str(tls.url() + "/a")});
    ASSERT_FALSE(r);
    // The message names the https URL first asked for, not the target of the redirect.
    EXPECT_EQ(r.error().message, "webread: failed to contact " + tls.url() + "/a: redirect from https to http refused");
    EXPECT_EQ(web::transport_error_of(r.error())->kind, web::TransportErrorKind::Other);
    // An empty record proves that the redirect was refused before contact, not after the plain
    // reply had been read.
    EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace marvex_runtime::testing::http
