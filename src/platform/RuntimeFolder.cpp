// Finding or making the user's private runtime folder.
#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

const QString RuntimeVariable = QStringLiteral("XDG_RUNTIME_DIR");
// Below the home folder when the session names no runtime folder of its own.
const QString HomeRuntimeFolder = QStringLiteral("/.cache/tolvane-runtime");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool isPrivateFolder(const QString& path, QString* why)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (why)
            *why = QStringLiteral("'%1' cannot be read: %2").arg(path, systemError(errno));
        return false;
    }
    QString reason;
    if (!S_ISDIR(info.st_mode))
        reason = QStringLiteral("'%1' is not a folder").arg(path);
    else if (info.st_uid != ::getuid())
        reason = QStringLiteral("'%1' belongs to another user").arg(path);
    else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        reason = QStringLiteral("'%1' is open to other users (mode %2)")
                     .arg(path)
                     .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (why)
        *why = reason;
    return reason.isEmpty();
}

RuntimeFolder privateRuntimeFolder(const QProcessEnvironment& environment, const QString& homeDirectory)
{
    QString sessionWhy;
    const QString session = environment.value(RuntimeVariable);
    if (!session.isEmpty() && QDir::isAbsolutePath(session) && isPrivateFolder(session, &sessionWhy))
        return RuntimeFolder{session, QString()};

    const QString own = QDir::cleanPath(homeDirectory + HomeRuntimeFolder);
    QDir().mkpath(QFileInfo(own).path());
    // Made closed from the start; one that was already there must be ours and closed as well.
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return RuntimeFolder{QString(),
                             QStringLiteral("'%1' cannot be made: %2").arg(own, systemError(errno))};
    QString why;
    struct stat info = {};
    // A folder of ours that was left open is closed; a link or another user's folder is refused.
    if (!isPrivateFolder(own, &why) && ::lstat(QFile::encodeName(own).constData(), &info) == 0 &&
        S_ISDIR(info.st_mode) && info.st_uid == ::getuid())
        ::chmod(QFile::encodeName(own).constData(), 0700);
    if (!isPrivateFolder(own, &why))
        return RuntimeFolder{QString(), why};
    return RuntimeFolder{own, QString()};
}

} // namespace tolvane
