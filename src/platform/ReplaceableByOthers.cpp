// Walking from the file up to the root, with the links of the path resolved.
#include "platform/ReplaceableByOthers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

std::optional<QString> replaceableByOthers(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return QStringLiteral("'%1' cannot be found").arg(path);
    QString place = resolved;
    for (;;) {
        struct stat info = {};
        if (::lstat(QFile::encodeName(place).constData(), &info) != 0)
            return QStringLiteral("'%1' cannot be read").arg(place);
        if (info.st_uid != ::getuid() && info.st_uid != 0)
            return QStringLiteral("'%1' belongs to another user").arg(place);
        if ((info.st_mode & S_IWOTH) != 0)
            return QStringLiteral("'%1' can be written by every user").arg(place);
        // A group of the user's own (the one named like the user, as most systems make it) is the user.
        if ((info.st_mode & S_IWGRP) != 0 && !(info.st_gid == ::getgid() && info.st_uid == ::getuid()))
            return QStringLiteral("'%1' can be written by the members of its group").arg(place);
        if (place == QDir::rootPath())
            return std::nullopt;
        place = QFileInfo(place).path();
    }
}

} // namespace tolvane
