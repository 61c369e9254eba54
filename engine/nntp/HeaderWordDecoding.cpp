/*
 * Turns a raw header value into display text. unfold() first joins folded lines.
 * decodeHeaderValue() then scans for "=?" and lets encodedWordAt() parse and Q- or B-decode each
 * word. The octets of adjacent words in one character set build up a run, which flushRun()
 * converts in one piece. Text between words, and after the last one, goes through decodeRawText().
 */
#include "engine/nntp/HeaderWordDecoding.h"

#include <QByteArray>
#include <QStringDecoder>

#include <optional>

namespace {

struct EncodedWord {
    QByteArray charset;
    QByteArray bytes; // the decoded octets, still in charset
    qsizetype end = 0; // index just past "?="
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// RFC 2047 4.2: "_" is a space and "=XX" an octet.
std::optional<QByteArray> decodeQ(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            // An "=" needs two more characters: in "a=4" with i = 1, i + 2 = 3 is not below the
            // size 3, so the word is malformed.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // For example "=C3" gives 12 * 16 + 3 = 195.
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<QByteArray> decodeB(QByteArrayView text)
{
    // Any character outside Base64 fails the whole word instead of being skipped.
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// An encoded word "=?charset?encoding?text?=" starting at start, or nothing.
std::optional<EncodedWord> encodedWordAt(QByteArrayView raw, qsizetype start)
{
    if (!raw.sliced(start).startsWith("=?"))
        return std::nullopt;
    const qsizetype charsetEnd = raw.indexOf('?', start + 2);
    // The charset ends at the first "?", and the encoding must be exactly one character followed
    // by another "?", as in "=?utf-8?Q?".
    if (charsetEnd < 0 || charsetEnd + 2 >= raw.size() || raw[charsetEnd + 2] != '?')
        return std::nullopt;
    const qsizetype textStart = charsetEnd + 3;
    const qsizetype textEnd = raw.indexOf("?=", textStart);
    if (textEnd < 0)
        return std::nullopt;
    const QByteArrayView text = raw.sliced(textStart, textEnd - textStart);
    // Encoded text holds no blanks, so a match that spans one is not taken as a word.
    if (text.contains(' ') || text.contains('\t'))
        return std::nullopt;
    QByteArray charset = raw.sliced(start + 2, charsetEnd - start - 2).toByteArray();
    // RFC 2231 5: "charset*language"
    if (const qsizetype star = charset.indexOf('*'); star >= 0)
        charset.truncate(star);
    if (charset.isEmpty())
        return std::nullopt;
    std::optional<QByteArray> bytes;
    switch (raw[charsetEnd + 1]) {
    case 'Q':
    case 'q':
        bytes = decodeQ(text);
        break;
    case 'B':
    case 'b':
        bytes = decodeB(text);
        break;
    default:
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    // The charset is lowercased so that runs in "UTF-8" and "utf-8" compare equal.
    return EncodedWord{charset.toLower(), *bytes, textEnd + 2};
}

std::optional<QString> decodeCharset(const QByteArray &charset, const QByteArray &bytes)
{
    // Stateless: each call decodes its bytes on their own and carries nothing into the next run.
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    return QString(decoder(bytes));
}

QByteArray unfold(QByteArrayView raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // A CR LF, a lone CR or a lone LF followed by a blank is dropped and the blank is kept, so
        // "a\r\n b" becomes "a b"; a break with no blank after it stays.
        if (c == '\r' || c == '\n') {
            qsizetype next = i + 1;
            if (c == '\r' && next < raw.size() && raw[next] == '\n')
                ++next;
            if (next < raw.size() && (raw[next] == ' ' || raw[next] == '\t')) {
                i = next - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool isBlank(QByteArrayView text)
{
    for (const char c : text) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

} // namespace

QString decodeHeaderValue(QByteArrayView folded)
{
    const QByteArray raw = unfold(folded);
    QString out;
    qsizetype plainStart = 0;
    // Octets of adjacent encoded words in one character set are joined before decoding, so that
    // a character split between two words comes out whole.
    QByteArray runCharset;
    QByteArray runBytes;
    auto flushRun = [&] {
        if (runCharset.isEmpty())
            return;
        // Every charset in a run passed the validity check in the loop below, so the optional is
        // always set here.
        out += *decodeCharset(runCharset, runBytes);
        runCharset.clear();
        runBytes.clear();
    };
    qsizetype i = 0;
    while (i < raw.size()) {
        const qsizetype start = raw.indexOf("=?", i);
        if (start < 0)
            break;
        std::optional<EncodedWord> word = encodedWordAt(raw, start);
        // A word that fails to parse or names an unknown charset is skipped past its "=?" only, so
        // its text stays in the gap and is copied as written.
        if (!word || !QStringDecoder(word->charset.constData()).isValid()) {
            i = start + 2;
            continue;
        }
        const QByteArrayView gap = QByteArrayView(raw).sliced(plainStart, start - plainStart);
        // Only blanks between two words are dropped; any other gap ends the run and is added as
        // raw text.
        const bool joinsPrevious = !runCharset.isEmpty() && isBlank(gap);
        if (!joinsPrevious) {
            flushRun();
            out += decodeRawText(gap);
        }
        // A new charset after a blank gap still flushes the old run, but the gap stays dropped.
        if (!runCharset.isEmpty() && runCharset != word->charset)
            flushRun();
        runCharset = word->charset;
        runBytes += word->bytes;
        plainStart = i = word->end;
    }
    flushRun();
    out += decodeRawText(QByteArrayView(raw).sliced(plainStart));
    return out;
}

QString decodeRawText(QByteArrayView bytes)
{
    // A fresh decoder on each call, so hasError() speaks of these bytes only.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // Opening the code page costs more than decoding a line with it: one per thread.
    thread_local QStringDecoder windows1252("windows-1252", QStringConverter::Flag::Stateless);
    return windows1252(bytes);
}
