/*
 * Keeps one raw DEFLATE compressor and one decompressor for the object's life, both started in the
 * constructor and ended in the destructor. Each compress() or decompress() call continues the same
 * stream, so calls must come in the order the bytes travel. Both grow their output in 64 KB steps
 * and trim the unused tail after each zlib call.
 */
#include "engine/nntp/DeflateStream.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace {

constexpr int rawDeflate = -15; // window bits: a 32 KB window, no zlib header
// This is the room each deflate or inflate call gets, so output longer than this takes several
// passes of the loop.
constexpr qsizetype outputStep = 64 * 1024;

} // namespace

struct DeflateStream::Streams {
    z_stream deflater = {};
    z_stream inflater = {};
};

DeflateStream::DeflateStream()
    : m_streams(std::make_unique<Streams>())
{
    if (deflateInit2(&m_streams->deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, rawDeflate, 8, Z_DEFAULT_STRATEGY)
        != Z_OK)
        throw std::runtime_error("zlib: cannot start compressing");
    if (inflateInit2(&m_streams->inflater, rawDeflate) != Z_OK) {
        // A constructor that throws runs no destructor, so the compressor started above has to be
        // ended here.
        deflateEnd(&m_streams->deflater);
        throw std::runtime_error("zlib: cannot start decompressing");
    }
}

DeflateStream::~DeflateStream()
{
    deflateEnd(&m_streams->deflater);
    inflateEnd(&m_streams->inflater);
}

QByteArray DeflateStream::compress(QByteArrayView plain)
{
    z_stream &stream = m_streams->deflater;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    stream.avail_in = uInt(plain.size());
    QByteArray compressed;
    // A sync flush is done when it leaves room in the output (zlib's deflate manual).
    do {
        const qsizetype used = compressed.size();
        compressed.resize(used + outputStep);
        stream.next_out = reinterpret_cast<Bytef *>(compressed.data() + used);
        stream.avail_out = uInt(outputStep);
        if (deflate(&stream, Z_SYNC_FLUSH) == Z_STREAM_ERROR)
            throw std::runtime_error("zlib: compressing failed");
        // Trims off the room zlib left unused: 10 KB of output in a 64 KB step leaves the array 10
        // KB longer than before.
        compressed.resize(used + outputStep - qsizetype(stream.avail_out));
    } while (stream.avail_out == 0);
    return compressed;
}

void DeflateStream::decompress(QByteArrayView compressed, QByteArray &plain)
{
    z_stream &stream = m_streams->inflater;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    // Done when a call leaves room in the output: all the input is taken (zlib's manual).
    do {
        const qsizetype used = plain.size();
        plain.resize(used + outputStep);
        stream.next_out = reinterpret_cast<Bytef *>(plain.data() + used);
        stream.avail_out = uInt(outputStep);
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        plain.resize(used + outputStep - qsizetype(stream.avail_out));
        if (result == Z_STREAM_END) {
            if (stream.avail_in > 0)
                throw std::runtime_error("the server's compressed data goes on past its end");
            return;
        }
        // Z_BUF_ERROR only means no progress was possible, as when the input ran out just as the
        // last step filled the output; it is not treated as a fault.
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw std::runtime_error(std::string("the server's compressed data cannot be read: ")
                                     + (stream.msg ? stream.msg : "zlib error"));
    } while (stream.avail_out == 0);
}
