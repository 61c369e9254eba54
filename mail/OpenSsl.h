#pragma once

// Declarations only: OpenSSL is loaded at run time (openSsl()), never linked.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

// The OpenSSL 3 functions the TLS channel calls, each under its own name.
// clang-format off
#define VORPA_OPENSSL_FUNCTIONS(F)                                                                                     \
    F(TLS_client_method) F(SSL_CTX_new) F(SSL_CTX_free) F(SSL_CTX_ctrl) F(SSL_CTX_set_verify)                          \
    F(SSL_CTX_load_verify_dir) F(SSL_CTX_load_verify_file) F(SSL_CTX_load_verify_locations) F(X509_get_default_cert_dir)\
    F(SSL_new) F(SSL_free) F(SSL_set_bio) F(SSL_set_connect_state) F(SSL_set_options) F(SSL_set_msg_callback)          \
    F(SSL_ctrl) F(SSL_get0_param) F(SSL_set_hostflags) F(SSL_set1_host) F(SSL_get_rbio) F(SSL_get_wbio)                \
    F(SSL_do_handshake) F(SSL_get_error) F(SSL_get_verify_result) F(SSL_write_ex) F(SSL_read_ex) F(SSL_has_pending)    \
    F(SSL_get_version) F(SSL_get_current_cipher) F(SSL_CIPHER_get_name)                                                \
    F(BIO_new) F(BIO_s_mem) F(BIO_free) F(BIO_ctrl) F(BIO_ctrl_pending) F(BIO_write) F(BIO_read)                       \
    F(X509_VERIFY_PARAM_set1_ip_asc) F(X509_VERIFY_PARAM_set1_ip) F(X509_verify_cert_error_string)                     \
    F(X509_STORE_new) F(X509_STORE_load_file) F(X509_STORE_free)                                                       \
    F(X509_get_default_cert_dir_env) F(X509_get_default_cert_file) F(X509_get_default_cert_file_env)                   \
    F(ERR_peek_last_error) F(ERR_reason_error_string) F(ERR_clear_error)                                               \
    F(SSL_set_ex_data) F(SSL_get_ex_data) F(SSL_get_ex_data_X509_STORE_CTX_idx) F(X509_STORE_CTX_get_ex_data)          \
    F(X509_STORE_CTX_get_error) F(SSL_get1_peer_certificate) F(X509_free) F(X509_digest) F(EVP_sha256)                 \
    F(X509_get_subject_name) F(X509_get_issuer_name) F(X509_NAME_get_index_by_NID) F(X509_NAME_get_entry)              \
    F(X509_NAME_ENTRY_get_data) F(ASN1_STRING_get0_data) F(ASN1_STRING_length) F(X509_get_ext_d2i)                     \
    F(OPENSSL_sk_num) F(OPENSSL_sk_value) F(GENERAL_NAMES_free) F(X509_get0_notBefore) F(X509_get0_notAfter)           \
    F(ASN1_TIME_to_tm)
// clang-format on

// OpenSSL as the TLS channel reaches it: resolved from the system's libssl.so.3 (which brings
// its libcrypto) the first time a TLS send needs it, and kept until the process ends. Loading
// the libraries costs a program some 3 MB of memory from its start, which a send without TLS
// is spared.
struct OpenSsl {
// A member per function, named as the function: `name` is a name, never an expression.
#define VORPA_OPENSSL_POINTER(name) decltype(&::name) name = nullptr; // NOLINT(bugprone-macro-parentheses)
    VORPA_OPENSSL_FUNCTIONS(VORPA_OPENSSL_POINTER)
#undef VORPA_OPENSSL_POINTER
};

// The functions, or nullptr when the library cannot be loaded or lacks one of them; then
// openSslFailure() says why ("libssl.so.3: cannot open shared object file ...").
const OpenSsl *openSsl();
const std::string &openSslFailure();
