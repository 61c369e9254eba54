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

// What a verification error says against the certificate.
int faultOf(int verifyError)
{
    switch (verifyError) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return TlsChannel::SelfSigned;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return TlsChannel::UnknownIssuer;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TlsChannel::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TlsChannel::NotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TlsChannel::OtherName;
    default:
        return TlsChannel::OtherFault;
    }
}

std::string entryText(const ASN1_STRING *text)
{
    return std::string(reinterpret_cast<const char *>(api().ASN1_STRING_get0_data(text)),
                       std::size_t(std::max(0, api().ASN1_STRING_length(text))));
}

// The common name of a certificate's subject or issuer, or empty.
std::string commonName(const X509_NAME *name)
{
    const int index = api().X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0)
        return {};
    return entryText(api().X509_NAME_ENTRY_get_data(api().X509_NAME_get_entry(name, index)));
}

// RFC 6125: whom a certificate is for, its DNS names and IPv4 addresses, else its common name.
std::string holderOf(const X509 *certificate)
{
    std::string holders;
    auto *names = static_cast<GENERAL_NAMES *>(
        api().X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    const int count = names ? api().OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK *>(names)) : 0;
    for (int i = 0; i < count; ++i) {
        const auto *name = static_cast<const GENERAL_NAME *>(
            api().OPENSSL_sk_value(reinterpret_cast<const OPENSSL_STACK *>(names), i));
        std::string holder;
        if (name->type == GEN_DNS) {
            holder = entryText(name->d.dNSName);
        } else if (name->type == GEN_IPADD && api().ASN1_STRING_length(name->d.iPAddress) == 4) {
            const unsigned char *octets = api().ASN1_STRING_get0_data(name->d.iPAddress);
            holder = std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "."
                     + std::to_string(octets[3]);
        }
        if (!holder.empty())
            holders += (holders.empty() ? "" : ", ") + holder;
    }
    api().GENERAL_NAMES_free(names);
    return holders.empty() ? commonName(api().X509_get_subject_name(certificate)) : holders;
}

std::time_t timeOf(const ASN1_TIME *time)
{
    std::tm parts{};
    return time && api().ASN1_TIME_to_tm(time, &parts) == 1 ? ::timegm(&parts) : 0;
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
    m_failureKind = FailureKind::None;
    m_faults = 0;
    m_untrusted.reset();
    m_receivedAny = false;
    m_noTls = false;
    m_serverName = settings.serverName;
    m_verify = settings.verify;
    m_trustedSha256 = settings.trustedSha256;
    if (!openSsl())
        return fail("TLS cannot be started: " + openSslFailure());
    api().ERR_clear_error();
    m_context.reset(api().SSL_CTX_new(api().TLS_client_method()));
    if (!m_context)
        return fail("TLS cannot be started: " + lastErrorReason("out of memory"));
    api().SSL_CTX_ctrl(m_context.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    if (settings.verify) {
        // Every fault is noted and the handshake goes on: judgeCertificate() decides at its end.
        api().SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_PEER, &TlsChannel::noteVerification);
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
    api().SSL_set_ex_data(m_ssl.get(), 0, this);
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
    // RFC 8446 5.1: a record starts with its content type, 20 to 24; a server speaking in the
    // clear starts with a digit ("220 ...", "200 ...").
    if (!m_receivedAny && !bytes.empty()) {
        m_receivedAny = true;
        const auto type = static_cast<unsigned char>(bytes.front());
        m_noTls = !m_handshakeDone && (type < SSL3_RT_CHANGE_CIPHER_SPEC || type > 24);
    }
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
        if (!judgeCertificate())
            return Progress::Failed;
        m_handshakeDone = true;
        return Progress::Done;
    }
    if (api().SSL_get_error(m_ssl.get(), result) == SSL_ERROR_WANT_READ)
        return Progress::Pending;
    if (m_noTls)
        fail("TLS handshake failed: the server does not speak TLS on this port", FailureKind::NoTls);
    else
        fail("TLS handshake failed: " + lastErrorReason("the server ended it"));
    return Progress::Failed;
}

bool TlsChannel::judgeCertificate()
{
    if (!m_verify || m_faults == 0)
        return true;
    X509 *peer = api().SSL_get1_peer_certificate(m_ssl.get());
    Certificate certificate;
    certificate.faults = m_faults;
    if (peer) {
        certificate.subject = holderOf(peer);
        certificate.issuer = commonName(api().X509_get_issuer_name(peer));
        certificate.validFrom = timeOf(api().X509_get0_notBefore(peer));
        certificate.validUntil = timeOf(api().X509_get0_notAfter(peer));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (api().X509_digest(peer, api().EVP_sha256(), digest, &length) == 1)
            certificate.sha256.assign(reinterpret_cast<const char *>(digest), length);
        api().X509_free(peer);
    }
    m_untrusted = certificate;
    // Only a certificate in doubt for its issuer alone may stand on the user's trust.
    const bool issuerOnly = (m_faults & ~(SelfSigned | UnknownIssuer)) == 0;
    if (issuerOnly && !m_trustedSha256.empty() && certificate.sha256 == m_trustedSha256)
        return true;
    const long verification = api().SSL_get_verify_result(m_ssl.get());
    return fail("certificate not trusted for " + m_serverName + ": "
                    + api().X509_verify_cert_error_string(verification),
                FailureKind::Certificate);
}

// OpenSSL's verification reports each fault of the chain here; the handshake goes on, and
// judgeCertificate() weighs them all once it is done.
int TlsChannel::noteVerification(int preverified, x509_store_ctx_st *store)
{
    if (preverified == 0) {
        auto *ssl = static_cast<SSL *>(
            api().X509_STORE_CTX_get_ex_data(store, api().SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (auto *self = ssl ? static_cast<TlsChannel *>(api().SSL_get_ex_data(ssl, 0)) : nullptr)
            self->m_faults |= faultOf(api().X509_STORE_CTX_get_error(store));
    }
    return 1;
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

bool TlsChannel::fail(std::string_view what, FailureKind kind)
{
    m_failure = what;
    m_failureKind = kind;
    return false;
}
