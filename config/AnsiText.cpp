#include "config/AnsiText.h"

#include <QCollator>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {
constexpr const char *codePage = "windows-1252";
}

QString fromAnsi(std::string_view bytes)
{
    // Opening the code page costs far more than decoding a line with it, and the window decodes
    // every name and term of a large list. A stateless decoder carries nothing from one call to
    // the next.
    thread_local QStringDecoder decoder(codePage, QStringConverter::Flag::Stateless);
    return decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::optional<std::string> toAnsi(const QString &text)
{
    QStringEncoder encoder(codePage);
    const QByteArray bytes = encoder(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes.toStdString();
}

std::string toAnsiReplacing(const QString &text)
{
    QString safe = text;
    safe.replace(QChar(0x1a), QLatin1Char('?'));
    QStringEncoder encoder(codePage);
    QByteArray bytes = encoder(safe);
    bytes.replace('\x1a', '?');
    return bytes.toStdString();
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b)
{
    QCollator collator; // the user's default locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(fromAnsi(a), fromAnsi(b)) == 0;
}
