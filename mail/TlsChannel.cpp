#include "mail/TlsChannel.h"

#include "mail/OpenSsl.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// OpenSSL, once a channel has loaded it: begin() and caFileFault() load it first.
const OpenSsl &api()
{
    return *openSsl();
}

// The reason of OpenSSL's latest error ("wrong version number"), or what stands for it.
std::string lastErrorReason(std::string_view otherwise)
{
    const unsigned long code = api().ERR_peek_last_error();
    const char *reason = code != 0 ? api().ERR_reason_error_string(code) : nullptr;
    return reason ? std::string(reason) : std::string(otherwise);
}

// Whether the directory holds certificates under their subject's hash ("5ad8a5d6.0"), as
// c_rehash and update-ca-certificates leave them.
bool holdsHashedCertificates(const char *directory)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(::opendir(directory), ::closedir);
    if (!entries)
        return false;
    while (const dirent *entry = ::readdir(entries.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() == 10 && name.substr(8) == ".0" && std::all_of(name.begin(), name.begin() + 8, [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            }))
            return true;
    }
    return false;
}

// The system's trust store, where OpenSSL's defaults or SSL_CERT_DIR and SSL_CERT_FILE name
// it. A certificate in a hashed directory is read when a chain asks for it; a bundle file is
// read whole, some 140 certificates and a megabyte of memory. The system's bundle holds what
// its hashed directory holds, so it is read only when that directory holds none, or when the
// environment names another place.
void trustSystemStore(SSL_CTX *context)
{
    const char *namedDirectory = std::getenv(api().X509_get_default_cert_dir_env());
    const char *namedFile = std::getenv(api().X509_get_default_cert_file_env());
    const char *systemDirectory = api().X509_get_default_cert_dir();
    api().SSL_CTX_load_verify_dir(context, namedDirectory ? namedDirectory : systemDirectory);
    if (namedDirectory || namedFile || !holdsHashedCertificates(systemDirectory))
        api().SSL_CTX_load_verify_file(context, namedFile ? namedFile : api().X509_get_default_cert_file());
    // A missing store is no error here: the CA file may be all that is trusted.
    api().ERR_clear_error();
}

} // namespace

void TlsChannel::ContextDeleter::operator()(ssl_ctx_st *context) const
{
    api().SSL_CTX_free(context);
}

void TlsChannel::SessionDeleter::operator()(ssl_st *ssl) const
{
    api().SSL_free(ssl);
}

std::string TlsChannel::caFileFault(const std::string &path)
{
    const std::string prefix = "cannot read the CA file " + path + ": ";
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
    // A directory opens, and fails at its first read.
    if (!file || (std::fgetc(file.get()) == EOF && std::ferror(file.get())))
        return prefix + std::strerror(errno);
    if (!openSsl())
        return prefix + "TLS cannot be started: " + openSslFailure();
    api().ERR_clear_error();
    X509_STORE *store = api().X509_STORE_new();
    const bool loaded = store && api().X509_STORE_load_file(store, path.c_str()) == 1;
    api().X509_STORE_free(store);
    return loaded ? std::string() : prefix + "holds no PEM certificate";
}

TlsChannel::TlsChannel() = default;

TlsChannel::~TlsChannel() = default;

bool TlsChannel::begin(const Settings &settings)
{
    end();
    m_failure.clear();
    m_handshakeDone = false;
    m_renegotiationAsked = false;
    m_closedByServer = false;
    m_serverName = settings.serverName;
    m_verify = settings.verify;
    if (!openSsl())
        return fail("TLS cannot be started: " + openSslFailure());
    api().ERR_clear_error();
    m_context.reset(api().SSL_CTX_new(api().TLS_client_method()));
    if (!m_context)
        return fail("TLS cannot be started: " + lastErrorReason("out of memory"));
    api().SSL_CTX_ctrl(m_context.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    if (settings.verify) {
        api().SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_PEER, nullptr);
        trustSystemStore(m_context.get());
        if (!settings.caFile.empty()
            && api().SSL_CTX_load_verify_locations(m_context.get(), settings.caFile.c_str(), nullptr) != 1) {
            const std::string fault = caFileFault(settings.caFile);
            return fail(!fault.empty() ? fault : "cannot read the CA file " + settings.caFile);
        }
    }
    m_ssl.reset(api().SSL_new(m_context.get()));
    BIO *in = api().BIO_new(api().BIO_s_mem());
    BIO *out = api().BIO_new(api().BIO_s_mem());
    if (!m_ssl || !in || !out) {
        api().BIO_free(in);
        api().BIO_free(out);
        return fail("TLS cannot be started: " + lastErrorReason("out of memory"));
    }
    // An empty input buffer means "more is to come", not the end of the connection.
    api().BIO_ctrl(in, BIO_C_SET_BUF_MEM_EOF_RETURN, -1, nullptr);
    api().SSL_set_bio(m_ssl.get(), in, out);
    api().SSL_set_connect_state(m_ssl.get());
    // RFC 5246 7.4.1.1: a server may ask for a new handshake at any time. This client never
    // takes part in one; noteMessage sees the request, and open() ends the session on it.
    api().SSL_set_options(m_ssl.get(), SSL_OP_NO_RENEGOTIATION);
    api().SSL_set_msg_callback(m_ssl.get(), &TlsChannel::noteMessage);
    api().SSL_ctrl(m_ssl.get(), SSL_CTRL_SET_MSG_CALLBACK_ARG, 0, this);
    // RFC 6125: an address is matched against the certificate's IP addresses, a name against
    // its DNS names (and sent as SNI, RFC 6066 3, which takes no address).
    X509_VERIFY_PARAM *param = api().SSL_get0_param(m_ssl.get());
    if (api().X509_VERIFY_PARAM_set1_ip_asc(param, m_serverName.c_str()) != 1) {
        api().SSL_ctrl(m_ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, m_serverName.data());
        if (settings.verify) {
            api().SSL_set_hostflags(m_ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            api().SSL_set1_host(m_ssl.get(), m_serverName.c_str());
        }
    } else if (!settings.verify) {
        api().X509_VERIFY_PARAM_set1_ip(param, nullptr, 0);
    }
    return true;
}

void TlsChannel::end()
{
    m_ssl.reset();
    m_context.reset();
    m_outgoing.clear();
}

bool TlsChannel::established() const
{
    return m_ssl && m_handshakeDone;
}

void TlsChannel::receive(std::string_view bytes)
{
    BIO *in = api().SSL_get_rbio(m_ssl.get());
    while (!bytes.empty()) {
        const int size = int(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int written = api().BIO_write(in, bytes.data(), size);
        if (written <= 0)
            return;
        bytes.remove_prefix(std::size_t(written));
    }
}

TlsChannel::Progress TlsChannel::handshake()
{
    api().ERR_clear_error();
    const int result = api().SSL_do_handshake(m_ssl.get());
    outgoing();
    if (result == 1) {
        m_handshakeDone = true;
        return Progress::Done;
    }
    if (api().SSL_get_error(m_ssl.get(), result) == SSL_ERROR_WANT_READ)
        return Progress::Pending;
    // The chain is checked even when nothing depends on it; its result counts only when it does.
    const long verification = api().SSL_get_verify_result(m_ssl.get());
    if (m_verify && verification != X509_V_OK)
        fail("certificate not trusted for " + m_serverName + ": " + api().X509_verify_cert_error_string(verification));
    else
        fail("TLS handshake failed: " + lastErrorReason("the server ended it"));
    return Progress::Failed;
}

bool TlsChannel::seal(std::string_view text)
{
    api().ERR_clear_error();
    while (!text.empty()) {
        std::size_t written = 0;
        if (api().SSL_write_ex(m_ssl.get(), text.data(), text.size(), &written) != 1)
            return fail("TLS error: " + lastErrorReason("the session cannot send"));
        text.remove_prefix(written);
    }
    outgoing();
    return true;
}

bool TlsChannel::open(std::string &text)
{
    api().ERR_clear_error();
    char buffer[16384];
    for (;;) {
        std::size_t read = 0;
        const int result = api().SSL_read_ex(m_ssl.get(), buffer, sizeof buffer, &read);
        if (m_renegotiationAsked)
            return fail("TLS error: the server asked to renegotiate the session, which is refused");
        if (result == 1) {
            text.append(buffer, read);
            continue;
        }
        const int error = api().SSL_get_error(m_ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ)
            break; // nothing whole is left
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_closedByServer = true;
            break;
        }
        return fail("TLS error: " + lastErrorReason("the server sent a broken record"));
    }
    // Answers to what the server sent after the handshake (a key update) go out with the next
    // text.
    outgoing();
    return true;
}

bool TlsChannel::holdsPartialRecord() const
{
    return m_ssl && (api().SSL_has_pending(m_ssl.get()) || api().BIO_ctrl_pending(api().SSL_get_rbio(m_ssl.get())) > 0);
}

std::string &TlsChannel::outgoing()
{
    if (m_ssl) {
        BIO *out = api().SSL_get_wbio(m_ssl.get());
        const std::size_t waiting = api().BIO_ctrl_pending(out);
        if (waiting > 0) {
            const std::size_t start = m_outgoing.size();
            m_outgoing.resize(start + waiting);
            const int read = api().BIO_read(out, m_outgoing.data() + start,
                                            int(std::min<std::size_t>(waiting, INT_MAX)));
            m_outgoing.resize(start + std::size_t(std::max(read, 0)));
        }
    }
    return m_outgoing;
}

std::string TlsChannel::description() const
{
    if (!m_ssl)
        return {};
    return std::string(api().SSL_get_version(m_ssl.get())) + " "
           + api().SSL_CIPHER_get_name(api().SSL_get_current_cipher(m_ssl.get()));
}

// OpenSSL's report of each protocol message. A HelloRequest (RFC 5246 7.4.1.1) after the
// handshake asks for a renegotiation; during the handshake a client ignores it.
void TlsChannel::noteMessage(int written, int, int contentType, const void *message, std::size_t length, ssl_st *,
                             void *channel)
{
    if (written == 0 && contentType == SSL3_RT_HANDSHAKE && length > 0
        && *static_cast<const unsigned char *>(message) == SSL3_MT_HELLO_REQUEST) {
        TlsChannel *self = static_cast<TlsChannel *>(channel);
        if (self->m_handshakeDone)
            self->m_renegotiationAsked = true;
    }
}

bool TlsChannel::fail(std::string_view what)
{
    m_failure = what;
    return false;
}
