#include "common/http/testing/tls_server.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace qv::http::testing {

struct TlsServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() {
        if (ctx) SSL_CTX_free(ctx);
    }
};

namespace {

bool add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A P-256 key and a self-signed certificate for the IP address 127.0.0.1, valid for a day.
SSL_CTX* make_context(std::string& pem_path) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    SSL_CTX* ctx = nullptr;
    if (key && cert) {
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        bool ok = add_extension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
                  add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1") &&
                  add_extension(cert, NID_subject_key_identifier, "hash") && X509_sign(cert, key, EVP_sha256()) > 0;
        char path[] = "/tmp/qv-tls-ca-XXXXXX";
        int fd = ok ? ::mkstemp(path) : -1;
        if (fd >= 0) {
            FILE* f = ::fdopen(fd, "w");
            ok = f && PEM_write_X509(f, cert) == 1;
            if (f) std::fclose(f);
            pem_path = path;
        }
        if (ok) {
            ctx = SSL_CTX_new(TLS_server_method());
            if (ctx && (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)) {
                SSL_CTX_free(ctx);
                ctx = nullptr;
            }
        }
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

bool ssl_write_all(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        int n = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The request head and a body of the stated length.
std::optional<ReceivedRequest> read_request(SSL* ssl) {
    ReceivedRequest req;
    char buf[16384];
    std::size_t head_end = std::string::npos;
    while ((head_end = req.raw.find("\r\n\r\n")) == std::string::npos) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        req.raw.append(buf, static_cast<std::size_t>(n));
    }
    std::string_view head(req.raw.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    std::string_view first = head.substr(0, line_end);
    std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 <= sp1) return std::nullopt;
    req.method = std::string(first.substr(0, sp1));
    req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    std::size_t length = 0;
    while (line_end != std::string_view::npos && line_end < head.size()) {
        std::size_t next = head.find("\r\n", line_end + 2);
        std::string_view line = head.substr(line_end + 2, next == std::string_view::npos ? std::string_view::npos : next - line_end - 2);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            req.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
            if (iequals(line.substr(0, colon), "content-length")) std::from_chars(value.data(), value.data() + value.size(), length);
        }
        line_end = next;
    }
    while (req.raw.size() < head_end + 4 + length) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        req.raw.append(buf, static_cast<std::size_t>(n));
    }
    req.body = req.raw.substr(head_end + 4, length);
    return req;
}

}  // namespace

TlsServer::TlsServer(Server::Handler handler) : handler_(std::move(handler)), tls_(std::make_unique<Tls>()) {
    tls_->ctx = make_context(ca_file_);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd >= 0 && tls_->ctx && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        listen_fd_ = fd;
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    } else if (fd >= 0) {
        ::close(fd);
    }
}

TlsServer::~TlsServer() {
    stop();
    if (!ca_file_.empty()) ::unlink(ca_file_.c_str());
}

std::string TlsServer::url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<ReceivedRequest> TlsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TlsServer::stop() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

// One connection at a time: the tests send one request per exchange.
void TlsServer::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        serve(fd);
        ::close(fd);
    }
}

void TlsServer::serve(int fd) {
    SSL* ssl = SSL_new(tls_->ctx);
    if (!ssl) return;
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        if (auto req = read_request(ssl)) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*req);
            }
            Reply reply = handler_(*req);
            for (const Reply::Step& step : reply.steps) {
                bool ok = true;
                if (auto* s = std::get_if<Reply::Send>(&step)) ok = ssl_write_all(ssl, s->bytes);
                else if (auto* g = std::get_if<Reply::Generate>(&step)) ok = ssl_write_all(ssl, generated_body(g->size));
                if (!ok) break;
            }
            SSL_shutdown(ssl);
        }
    }
    ERR_clear_error();
    SSL_free(ssl);
}

}  // namespace qv::http::testing
