// Identity by device and inode, and the walks that need it.
#include "FileIdentity.h"

#include "common/NameBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane::uninstall {

QByteArray encoded(const QString& path)
{
    // A path that cannot be one (a NUL in it) gives an empty text, which names nothing.
    return nameBytes(path).value_or(QByteArray());
}

namespace {

std::optional<struct stat> statOf(const QString& path, bool followLinks)
{
    struct stat info;
    const QByteArray name = encoded(path);
    if (name.isEmpty())
        return std::nullopt;
    const int result = followLinks ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    if (result != 0)
        return std::nullopt;
    return info;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

std::optional<FileId> identityOf(const QString& path)
{
    const auto info = statOf(path, true);
    if (!info)
        return std::nullopt;
    return FileId{info->st_dev, info->st_ino};
}

std::optional<FileId> entryIdentityOf(const QString& path)
{
    const auto info = statOf(path, false);
    if (!info)
        return std::nullopt;
    return FileId{info->st_dev, info->st_ino};
}

bool entryExists(const QString& path)
{
    return !path.isEmpty() && statOf(path, false).has_value();
}

bool isFolder(const QString& path)
{
    const auto info = statOf(path, true);
    return info && S_ISDIR(info->st_mode);
}

bool isLink(const QString& path)
{
    const auto info = statOf(path, false);
    return info && S_ISLNK(info->st_mode);
}

bool isRegularFile(const QString& path)
{
    const auto info = statOf(path, false);
    return info && S_ISREG(info->st_mode);
}

std::optional<QByteArray> readWholeFile(const QString& path)
{
    const QByteArray name = encoded(path);
    if (name.isEmpty())
        return std::nullopt;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, got);
    }
    ::close(fd);
    return text;
}

bool accessible(const QString& path, int mode)
{
    const QByteArray name = encoded(path);
    return !name.isEmpty() && ::access(name.constData(), mode) == 0;
}

QString resolved(const QString& path)
{
    const QByteArray name = encoded(path);
    if (name.isEmpty())
        return {};
    char* real = ::realpath(name.constData(), nullptr);
    if (!real)
        return {};
    const QString result = nameFromBytes(real);
    std::free(real);
    return result;
}

QString resolvedEntry(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return {};
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const QString name = nameOf(trimmed);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return resolved(trimmed);
    const QString folder = resolved(parentOf(trimmed));
    if (folder.isEmpty())
        return {};
    return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

QString resolvedAsFarAsItExists(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return {};
    if (const QString entry = resolvedEntry(path); !entry.isEmpty())
        return entry;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    qsizetype i = 0;
    for (; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String("."))
            continue;
        const QString next = current == QLatin1String("/") ? QLatin1Char('/') + parts[i]
                                                           : current + QLatin1Char('/') + parts[i];
        if (parts[i] != QLatin1String("..") && !entryExists(next))
            break;
        current = resolved(next);
        if (current.isEmpty())
            return {};
    }
    QStringList rest = parts.mid(i);
    if (rest.contains(QStringLiteral("..")))
        return {};
    rest.removeAll(QStringLiteral("."));
    const QString tail = rest.join(QLatin1Char('/'));
    if (tail.isEmpty())
        return current;
    return current == QLatin1String("/") ? QLatin1Char('/') + tail : current + QLatin1Char('/') + tail;
}

namespace {

// The identities on the way from the entry up to the root: the entry itself (a link as a link), then
// each folder above it. An entry that does not exist starts at its nearest existing folder.
std::vector<FileId> identitiesUpward(const QString& path)
{
    std::vector<FileId> ids;
    QString current = resolvedEntry(path);
    if (current.isEmpty()) {
        // Not resolvable as a whole: start from the nearest folder above it that exists.
        QString above = QDir::cleanPath(path);
        while (above != QLatin1String("/") && resolved(above).isEmpty())
            above = parentOf(above);
        current = resolved(above);
    }
    if (current.isEmpty())
        return ids;
    if (const auto own = entryIdentityOf(current))
        ids.push_back(*own);
    // A link's target counts too: the entry "is" the folder it leads to.
    if (const auto target = identityOf(current); target && (ids.empty() || !(*target == ids.front())))
        ids.push_back(*target);
    while (current != QLatin1String("/")) {
        current = parentOf(current);
        if (const auto id = identityOf(current))
            ids.push_back(*id);
    }
    return ids;
}

} // namespace

bool isAtOrBelow(const QString& path, const QString& folder)
{
    const auto folderId = identityOf(folder);
    if (!folderId)
        return false;
    for (const FileId& id : identitiesUpward(path)) {
        if (id == *folderId)
            return true;
    }
    return false;
}

bool isBelow(const QString& path, const QString& folder)
{
    const auto folderId = identityOf(folder);
    if (!folderId)
        return false;
    const QString entry = resolvedEntry(path);
    if (entry.isEmpty() || entry == QLatin1String("/"))
        return false;
    // The entry itself may be the folder (or a link to it): only the folders above it count.
    return isAtOrBelow(parentOf(entry), folder);
}

QString otherDeviceBelow(const QString& folder, bool* unreadable)
{
    *unreadable = false;
    const auto top = statOf(folder, false);
    if (!top)
        return folder;
    std::vector<QString> pending{folder};
    while (!pending.empty()) {
        const QString current = pending.back();
        pending.pop_back();
        DIR* dir = ::opendir(encoded(current).constData());
        if (!dir) {
            *unreadable = true;
            return current;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = nameFromBytes(entry->d_name);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            const QString child = current + QLatin1Char('/') + name;
            const auto info = statOf(child, false);
            if (!info)
                continue;
            if (info->st_dev != top->st_dev) {
                ::closedir(dir);
                return child;
            }
            if (S_ISDIR(info->st_mode))
                pending.push_back(child);
        }
        ::closedir(dir);
    }
    return {};
}

void forEachBelow(const QString& folder, const std::function<bool(const QString&)>& visit)
{
    const auto top = statOf(folder, false);
    if (!top)
        return;
    std::vector<QString> pending{folder};
    while (!pending.empty()) {
        const QString current = pending.back();
        pending.pop_back();
        DIR* dir = ::opendir(encoded(current).constData());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = nameFromBytes(entry->d_name);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            const QString child = current + QLatin1Char('/') + name;
            const auto info = statOf(child, false);
            if (!info || info->st_dev != top->st_dev)
                continue;
            if (!visit(child)) {
                ::closedir(dir);
                return;
            }
            if (S_ISDIR(info->st_mode))
                pending.push_back(child);
        }
        ::closedir(dir);
    }
}

namespace {

// Whether the user may take the entry out of its folder (unlink or rename it): the folder must be writable
// and searchable, and in a shared folder with the sticky bit the folder or the entry must be the user's.
// With mayChangeRights, a folder of the user's counts as writable, since the user may change its rights.
enum class Unlinking { Allowed, NoWriteAccess, OthersInSticky };

Unlinking userUnlinking(const QString& folder, const std::optional<struct stat>& folderInfo,
                        const struct stat& entry, bool mayChangeRights)
{
    const uid_t user = ::geteuid();
    if (!folderInfo)
        return Unlinking::NoWriteAccess;
    const bool own = folderInfo->st_uid == user;
    if (!(mayChangeRights && own) && ::access(encoded(folder).constData(), W_OK | X_OK) != 0)
        return Unlinking::NoWriteAccess;
    if (user != 0 && (folderInfo->st_mode & S_ISVTX) && !own && entry.st_uid != user)
        return Unlinking::OthersInSticky;
    return Unlinking::Allowed;
}

QString whyNotRemovable(const QString& entry, const struct stat& info)
{
    const QString folder = parentOf(entry);
    switch (userUnlinking(folder, statOf(folder, true), info, false)) {
    case Unlinking::NoWriteAccess:
        return QStringLiteral("the user may not remove it: no write access to the folder %1 that holds it")
            .arg(folder);
    case Unlinking::OthersInSticky:
        return QStringLiteral(
                   "the user may not remove it: it belongs to someone else in the shared folder %1")
            .arg(folder);
    case Unlinking::Allowed:
        break;
    }
    // A folder that moves or empties needs write access to itself as well.
    if (S_ISDIR(info.st_mode) && ::access(encoded(entry).constData(), W_OK | X_OK | R_OK) != 0)
        return QStringLiteral("the user may not remove it: no write access to %1").arg(entry);
    return {};
}

} // namespace

QString whyUserMayNotRemove(const QString& entry, bool wholeTree)
{
    const auto info = statOf(entry, false);
    if (!info)
        return {};
    if (QString why = whyNotRemovable(entry, *info); !why.isEmpty())
        return why;
    if (!wholeTree || !S_ISDIR(info->st_mode))
        return {};
    std::vector<QString> pending{entry};
    while (!pending.empty()) {
        const QString current = pending.back();
        pending.pop_back();
        DIR* dir = ::opendir(encoded(current).constData());
        if (!dir)
            return QStringLiteral("the user may not remove it: cannot read %1").arg(current);
        while (const dirent* child = ::readdir(dir)) {
            const QString name = nameFromBytes(child->d_name);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            const QString path = current + QLatin1Char('/') + name;
            const auto childInfo = statOf(path, false);
            if (!childInfo)
                continue;
            if (QString why = whyNotRemovable(path, *childInfo); !why.isEmpty()) {
                ::closedir(dir);
                return why;
            }
            if (S_ISDIR(childInfo->st_mode))
                pending.push_back(path);
        }
        ::closedir(dir);
    }
    return {};
}

namespace {

// Why something else could be put in place of the file at the absolute path: the first folder, from the
// file's own up to the root, in which the user may take the entry on the way out (and so put another in
// its place), or which anybody may write without the sticky bit's protection. Empty when there is none.
QString whyReplaceableOnPath(const QString& path)
{
    QString entry = QDir::cleanPath(path);
    while (entry != QLatin1String("/")) {
        const QString folder = parentOf(entry);
        const auto info = statOf(entry, false);
        const auto folderInfo = statOf(folder, true);
        if (!info || !folderInfo)
            return QStringLiteral("%1 cannot be examined").arg(info ? folder : entry);
        if (userUnlinking(folder, folderInfo, *info, true) == Unlinking::Allowed)
            return QStringLiteral("you may replace it in %1").arg(folder);
        if ((folderInfo->st_mode & S_IWOTH) && !(folderInfo->st_mode & S_ISVTX))
            return QStringLiteral("anybody may replace it in %1").arg(folder);
        entry = folder;
    }
    return {};
}

} // namespace

QString whyToolIsReplaceable(const QString& tool)
{
    const QString file = resolved(tool);
    const auto info = statOf(file, true);
    if (file.isEmpty() || !info)
        return QStringLiteral("it cannot be found");
    // A file of the user's the user may make writable; one that anybody may write, anybody may change.
    if (info->st_uid == ::geteuid() || accessible(file, W_OK))
        return QStringLiteral("you may change it");
    if (info->st_mode & S_IWOTH)
        return QStringLiteral("anybody may change it");
    // The path as it is run, with any link on it, and the path of the file that is really run.
    const QString written = QDir::cleanPath(tool);
    if (written != file && QDir::isAbsolutePath(written)) {
        if (QString why = whyReplaceableOnPath(written); !why.isEmpty())
            return why;
    }
    return whyReplaceableOnPath(file);
}

} // namespace tolvane::uninstall
