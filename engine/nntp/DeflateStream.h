#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// Both directions of a connection compressed with DEFLATE as COMPRESS DEFLATE has it
// (RFC 8054 2.2.2: raw DEFLATE, RFC 1951, without the zlib header and check): what is sent is
// flushed to a byte boundary with each write, so that the server can act on every command at
// once; what arrives is inflated as it comes.
class DeflateStream {
public:
    DeflateStream();
    ~DeflateStream();
    DeflateStream(const DeflateStream &) = delete;
    DeflateStream &operator=(const DeflateStream &) = delete;

    // The bytes to send for `plain`, ending on a sync flush.
    QByteArray compress(QByteArrayView plain);
    // Appends what `compressed` inflates to; std::runtime_error when it is no DEFLATE data
    // or goes on past the end of the stream.
    void decompress(QByteArrayView compressed, QByteArray &plain);

private:
    struct Streams;
    std::unique_ptr<Streams> m_streams;
};
