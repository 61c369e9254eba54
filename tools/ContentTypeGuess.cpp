#include "tools/ContentTypeGuess.h"

#include "mail/AttachmentSlot.h"

#include <QFile>
#include <QMimeDatabase>

std::string guessContentType(const std::string &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFile::decodeName(QByteArray::fromStdString(path)));
    std::string name = type.name().toStdString();
    // An empty file is "application/x-zerosize" to the database: a name for the size, not a
    // type a mail client knows.
    if (type.isDefault() || name == "application/x-zerosize"
        || name.size() > largestAttachmentTextBytes(AttachmentText::ContentType))
        return {};
    return name;
}
