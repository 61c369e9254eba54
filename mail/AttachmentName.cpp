/*
 * Names a part after a path's last component, keeping undecodable bytes raw, and labels the name
 * ISO-8859-1 or UTF-8 as its characters allow.
 */
#include "mail/AttachmentName.h"

#include "mail/mime/AttachmentNames.h"

#include <QFile>

#include <algorithm>

AttachmentName attachmentNameOfPath(const std::string &path)
{
    const QByteArray bytes = QByteArray::fromStdString(fileNamePart(path));
    const QString name = QFile::decodeName(bytes);
    // A round trip that alters the bytes shows that they did not decode.
    if (QFile::encodeName(name) != bytes)
        return {bytes.toStdString()};
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() <= 0xff; }))
        return {name.toLatin1().toStdString()};
    return {bytes.toStdString(), "UTF-8"};
}
