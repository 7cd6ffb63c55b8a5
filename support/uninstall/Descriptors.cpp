// The walks by descriptor: openat with O_NOFOLLOW and O_DIRECTORY, fstatat without following, unlinkat.
#include "Descriptors.h"

#include "Platform.h"
#include "common/NameBytes.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tolvane::uninstall {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace {

// Folders are opened read-only and must be directories; O_NOFOLLOW makes the open fail when the
// last component is a symbolic link, and O_CLOEXEC keeps the descriptor out of programs started
// later.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Retries an open cut short by a signal (EINTR), so a held signal does not turn into a refused
// folder; on any other failure it answers -1 with errno still set for the caller.
int openFolderAt(int at, const char* name)
{
    int fd;
    do
        fd = ::openat(at, name, FolderFlags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The components of an absolute path's bytes; absent when it is no absolute path or has "." or "..".
std::optional<std::vector<QByteArray>> componentsOf(const QString& path)
{
    // Example: "/opt//tolvane/" gives "opt" and "tolvane", because the empty parts from doubled or
    // trailing slashes are skipped; "/opt/../etc" is refused; "/" gives an empty list; a relative
    // path or one without bytes is refused.
    const auto bytes = nameBytes(path);
    if (!bytes || !bytes->startsWith('/'))
        return std::nullopt;
    std::vector<QByteArray> parts;
    for (const QByteArray& part : bytes->split('/')) {
        if (part.isEmpty())
            continue;
        if (part == "." || part == "..")
            return std::nullopt;
        parts.push_back(part);
    }
    return parts;
}

// Opens the root, then the first count components, each relative to the descriptor of the one
// before, so no component is looked up through a path string; with count one less than the number
// of parts it stops at the holding folder.
std::optional<Descriptor> walk(const std::vector<QByteArray>& parts, std::size_t count, const QString& path,
                               QString* why)
{
    Descriptor current(openFolderAt(AT_FDCWD, "/"));
    if (!current.valid()) {
        *why = QStringLiteral("cannot open the root folder: %1").arg(errorText(errno));
        return std::nullopt;
    }
    // The path reached so far, kept only for the reasons told on failure.
    QByteArray reached = "";
    for (std::size_t i = 0; i < count; ++i) {
        reached += '/' + parts[i];
        Descriptor next(openFolderAt(current.get(), parts[i].constData()));
        if (!next.valid()) {
            // Saved before fstatat, which may overwrite errno.
            const int error = errno;
            struct stat info;
            // A component that cannot be opened is told apart: a symbolic link, which O_NOFOLLOW
            // refused, gets its own reason, and anything else gets the system's error.
            const bool link =
                ::fstatat(current.get(), parts[i].constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode);
            *why = link ? QStringLiteral("%1 is now a symbolic link, not the folder that was planned")
                              .arg(nameFromBytes(reached))
                        : QStringLiteral("cannot open the folder %1: %2")
                              .arg(nameFromBytes(reached), errorText(error));
            return std::nullopt;
        }
        // The move closes the previous folder's descriptor, so at most two folders are open during
        // the walk.
        current = std::move(next);
    }
    (void)path;
    return current;
}

} // namespace

// Every component is walked, so "/" answers the root itself.
std::optional<Descriptor> openFolderNoLinks(const QString& path, QString* why)
{
    const auto parts = componentsOf(path);
    if (!parts) {
        *why = QStringLiteral("%1 is no plain absolute path").arg(path);
        return std::nullopt;
    }
    return walk(*parts, parts->size(), path, why);
}

// Walks to the holding folder and only looks at the last component without following it; "/" is
// refused because the root has no holding folder.
std::optional<Reached> reachEntry(const QString& path, QString* why)
{
    const auto parts = componentsOf(path);
    if (!parts || parts->empty()) {
        *why = QStringLiteral("%1 is no plain absolute path below the root").arg(path);
        return std::nullopt;
    }
    auto folder = walk(*parts, parts->size() - 1, path, why);
    if (!folder)
        return std::nullopt;
    Reached reached{std::move(*folder), parts->back(), std::nullopt};
    struct stat info;
    // A missing entry is still a success with no entry, so callers count it as already gone; any
    // other failure of the look refuses the entry.
    if (::fstatat(reached.folder.get(), reached.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        reached.entry = info;
    else if (errno != ENOENT) {
        *why = QStringLiteral("cannot look at %1: %2").arg(path, errorText(errno));
        return std::nullopt;
    }
    return reached;
}

std::optional<Reached> reachPlanned(const QString& path, const std::optional<FileId>& planned, QString* why)
{
    auto reached = reachEntry(path, why);
    if (!reached)
        return std::nullopt;
    // The identities are compared only when the entry exists and the plan recorded one; a gone
    // entry, or one without a planned identity, passes.
    if (reached->entry && planned && !(FileId{reached->entry->st_dev, reached->entry->st_ino} == *planned)) {
        *why = QStringLiteral("it is no longer the entry that was planned (another file now has its name)");
        return std::nullopt;
    }
    return reached;
}

namespace {

// Removes the entry name in the folder at, which must lie on device; a folder is emptied first.
QString removeAt(int at, const QByteArray& name, dev_t device, const QString& shown, int depth,
                 const QList<QByteArray>& keep = {})
{
    struct stat info;
    // A name gone between the listing and this look counts as removed (empty answer).
    if (::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? QString()
                               : QStringLiteral("cannot look at %1: %2").arg(shown, errorText(errno));
    // Anything but a folder, including a symbolic link, is unlinked itself, so a link's target is
    // never touched.
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(at, name.constData(), 0) != 0 && errno != ENOENT)
            return QStringLiteral("cannot remove %1: %2").arg(shown, errorText(errno));
        return {};
    }
    // device is the top entry's own device, passed unchanged down the recursion, so any folder on
    // another file system, or a mount root on the same one, stops the removal before it is
    // entered.
    if (info.st_dev != device || isMountRoot(at, name, info))
        return QStringLiteral("%1 is a mount point; nothing on it was touched").arg(shown);
    // Bounds the recursion, one level for each nested folder.
    if (depth > 4096)
        return QStringLiteral("%1 lies too deep").arg(shown);
    Descriptor folder(openFolderAt(at, name.constData()));
    if (!folder.valid())
        return errno == ENOENT ? QString()
                               : QStringLiteral("cannot open %1: %2").arg(shown, errorText(errno));
    struct stat opened;
    // The folder was looked at by name and then opened by name; comparing device and inode of what
    // was opened with what was looked at refuses a folder swapped in between.
    if (::fstat(folder.get(), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
        return QStringLiteral("%1 changed while it was being removed").arg(shown);
    // The names first, then each removed: the listing is not changed while it is read.
    std::vector<QByteArray> names;
    {
        // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate
        // is listed while folder keeps its own for the openat and unlinkat calls below.
        const int listFd = ::dup(folder.get());
        DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!list) {
            if (listFd >= 0)
                ::close(listFd);
            return QStringLiteral("cannot read %1: %2").arg(shown, errorText(errno));
        }
        while (const dirent* entry = ::readdir(list)) {
            const QByteArray child(entry->d_name);
            // keep is only checked at this level: the recursive calls pass none, so a kept name is
            // kept only directly in the top folder.
            if (child != "." && child != ".." && !keep.contains(child))
                names.push_back(child);
        }
        ::closedir(list);
    }
    // The first failure ends the removal; what was removed before it stays removed.
    for (const QByteArray& child : names) {
        const QString why =
            removeAt(folder.get(), child, device, shown + QLatin1Char('/') + nameFromBytes(child), depth + 1);
        if (!why.isEmpty())
            return why;
    }
    // With any kept names the folder itself stays, even when none of them was in it.
    if (!keep.isEmpty())
        return {};
    // The folder is empty by now and goes with AT_REMOVEDIR; one already gone counts as removed.
    if (::unlinkat(at, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return QStringLiteral("cannot remove %1: %2").arg(shown, errorText(errno));
    return {};
}

// Walks the tree as removeAt does but changes nothing: a name that cannot be looked at, or that is
// no folder, answers empty; the first mount point or unreadable folder answers its reason.
QString mountAt(int at, const QByteArray& name, dev_t device, const QString& shown, int depth)
{
    struct stat info;
    if (::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
        return {};
    if (info.st_dev != device || isMountRoot(at, name, info))
        return QStringLiteral("%1 is a mount point").arg(shown);
    if (depth > 4096)
        return QStringLiteral("%1 lies too deep").arg(shown);
    Descriptor folder(openFolderAt(at, name.constData()));
    // Duplicated for the same reason as in removeAt: closedir closes the descriptor handed to
    // fdopendir, while folder is still needed for the walk below.
    const int listFd = folder.valid() ? ::dup(folder.get()) : -1;
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0)
            ::close(listFd);
        return QStringLiteral("cannot read %1: %2").arg(shown, errorText(errno));
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(list)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..")
            names.push_back(child);
    }
    ::closedir(list);
    for (const QByteArray& child : names) {
        if (const QString why = mountAt(folder.get(), child, device,
                                        shown + QLatin1Char('/') + nameFromBytes(child), depth + 1);
            !why.isEmpty())
            return why;
    }
    return {};
}

} // namespace

QString mountAtOrBelow(const Reached& reached, const QString& shownPath)
{
    // A gone entry has nothing below it, so no reason.
    if (!reached.entry)
        return {};
    struct stat folder;
    if (::fstat(reached.folder.get(), &folder) != 0)
        return QStringLiteral("cannot look at the folder of %1: %2").arg(shownPath, errorText(errno));
    // The device compared against is that of the holding folder, so an entry that is itself on
    // another device is reported as a mount point.
    return mountAt(reached.folder.get(), reached.name, folder.st_dev, shownPath, 0);
}

QString removeByDescriptor(const Reached& reached, const QString& shownPath, const QStringList& keep)
{
    // A gone entry counts as removed.
    if (!reached.entry)
        return {};
    QList<QByteArray> kept;
    // The kept names become bytes so that they can be compared with the names the folder listing
    // gives.
    for (const QString& name : keep)
        kept.append(encoded(name));
    return removeAt(reached.folder.get(), reached.name, reached.entry->st_dev, shownPath, 0, kept);
}

} // namespace tolvane::uninstall
