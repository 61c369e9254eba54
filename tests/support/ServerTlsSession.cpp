/*
 * Wraps an OpenSSL server context, loaded once with the certificate chain and key, and one session
 * for the accepted connection. accept must run before pending, read, write, requestRenegotiation
 * or sendCloseNotify, since those all act on the session it made; the Free deleter releases both
 * through OpenSSL.
 */
#include "tests/support/ServerTlsSession.h"

#include <openssl/ssl.h>

#include <stdexcept>

void ServerTlsSession::Free::operator()(ssl_ctx_st *context) const
{
    SSL_CTX_free(context);
}

void ServerTlsSession::Free::operator()(ssl_st *ssl) const
{
    SSL_free(ssl);
}

ServerTlsSession::ServerTlsSession(const std::filesystem::path &certificate, const std::filesystem::path &key)
    : m_context(SSL_CTX_new(TLS_server_method()))
{
    if (!m_context || SSL_CTX_use_certificate_chain_file(m_context.get(), certificate.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(m_context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the test server's certificate " + certificate.string());
}

ServerTlsSession::~ServerTlsSession() = default;

bool ServerTlsSession::accept(int connection, HighestVersion highest)
{
    // Each accept replaces and frees the previous session; the TLS 1.2 cap is set before the
    // handshake, where it takes effect.
    m_ssl.reset(SSL_new(m_context.get()));
    if (m_ssl && highest == HighestVersion::Tls12)
        SSL_set_max_proto_version(m_ssl.get(), TLS1_2_VERSION);
    return m_ssl && SSL_set_fd(m_ssl.get(), connection) == 1 && SSL_accept(m_ssl.get()) == 1;
}

bool ServerTlsSession::pending() const
{
    return SSL_pending(m_ssl.get()) > 0;
}

long ServerTlsSession::read(char *buffer, std::size_t size)
{
    std::size_t read = 0;
    return SSL_read_ex(m_ssl.get(), buffer, size, &read) == 1 ? long(read) : -1;
}

bool ServerTlsSession::write(std::string_view bytes)
{
    std::size_t written = 0;
    // An empty write succeeds without calling OpenSSL.
    return bytes.empty() || SSL_write_ex(m_ssl.get(), bytes.data(), bytes.size(), &written) == 1;
}

bool ServerTlsSession::requestRenegotiation()
{
    return SSL_renegotiate(m_ssl.get()) == 1 && SSL_do_handshake(m_ssl.get()) == 1;
}

void ServerTlsSession::sendCloseNotify()
{
    SSL_shutdown(m_ssl.get());
}
