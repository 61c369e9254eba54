#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Puts `bytes` in place of the file at `path` so that a crash, a full disk or a refused write
// leaves either the old file or the new one whole: the bytes go to a new file beside it, every
// write checked, then fsync, rename over the old name, and fsync of the directory. The new
// file keeps the old one's permissions. Returns why it failed (the old file stays), or nothing.
std::optional<QString> replaceFile(const QString &path, QByteArrayView bytes);

// Writes all of `bytes` to the file, again after an interrupted write; false (errno says why)
// when the system takes no more.
bool writeAll(int fd, QByteArrayView bytes);

// Whether replaceFile could put a file at `path` where there is none yet: a file is made
// beside it and removed. Returns why not, or nothing.
std::optional<QString> checkNewFile(const QString &path);
