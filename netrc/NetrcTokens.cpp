#include "netrc/NetrcTokens.h"

#include "netrc/Netrc.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A token in double quotes, from the quote at `at` to the closing one or the end of the line.
QByteArray quotedToken(QByteArrayView line, qsizetype &at)
{
    // Room for the rest of the line at once: a token that grows leaves pieces of a password in
    // the buffers it outgrew.
    QByteArray token;
    token.reserve(line.size() - at);
    for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) {
            const char escaped = line[++at];
            token += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
        } else {
            token += line[at];
        }
    }
    if (at < line.size())
        ++at; // the closing quote
    return token;
}

} // namespace

QList<NetrcToken> netrcTokens(const QByteArray &text)
{
    QList<NetrcToken> tokens;
    bool inMacro = false;
    for (qsizetype lineStart = 0; lineStart <= text.size();) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QByteArrayView line = QByteArrayView(text).sliced(lineStart, lineEnd - lineStart);
        const qsizetype next = lineEnd + 1;
        if (inMacro) {
            inMacro = !line.trimmed().isEmpty();
            lineStart = next;
            continue;
        }
        bool first = true;
        for (qsizetype at = 0; at < line.size();) {
            if (isBlank(line[at])) {
                ++at;
                continue;
            }
            if (first && line[at] == '#')
                break;
            first = false;
            NetrcToken token;
            token.begin = lineStart + at;
            if (line[at] == '"') {
                token.text = quotedToken(line, at);
            } else {
                const qsizetype start = at;
                while (at < line.size() && !isBlank(line[at]))
                    ++at;
                token.text = line.sliced(start, at - start).toByteArray();
            }
            token.end = lineStart + at;
            const bool macro = token.text == "macdef";
            tokens += std::move(token);
            if (macro) {
                inMacro = true;
                break;
            }
        }
        lineStart = next;
    }
    return tokens;
}

void eraseNetrcTokens(QList<NetrcToken> &tokens)
{
    for (NetrcToken &token : tokens)
        wipeSecret(token.text);
}
