// The freedesktop Trash, done here step by step rather than by QFile::moveToTrash, because that cannot
// give what the uninstall needs: it decides where the entry goes only while moving it (so an impossible
// Trash is found after the product is gone), accepts a `.Trash-UID` that is a link or someone else's
// folder, retries without end when the info file's name is too long or no inode is left, does not sync the
// info file before the move, and works on path texts, not on the entry that was planned.
#include "../Descriptors.h"
#include "../Platform.h"
#include "common/NameBytes.h"

#include <QDateTime>
#include <QDir>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tolvane::uninstall {

namespace {

const QByteArray InfoSuffix = ".trashinfo";
// How many names of the form NAME, NAME.2 ... NAME.100 are tried before the move gives up.
constexpr int NameTries = 100;
// Room kept in a name for the ".100" of the last try.
constexpr int CounterRoom = 4;

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The nearest folder at or above the path that exists (links followed as the kernel would).
QString nearestExisting(const QString& path)
{
    QString current = path;
    while (current != QLatin1String("/") && !entryExists(current))
        current = parentOf(current);
    return current;
}

std::optional<struct stat> lookAt(const QString& path, bool follow)
{
    const QByteArray name = encoded(path);
    struct stat info;
    if (name.isEmpty() || (follow ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0)
        return std::nullopt;
    return info;
}

// Why the existing folder may not be part of the user's own Trash; empty when it may. A Trash folder at
// the top of a shared disk must be the user's, a real folder, and closed to others.
QString whyNotOwnFolder(const QString& path, bool closedToOthers)
{
    const auto info = lookAt(path, false);
    if (!info)
        return {};
    if (S_ISLNK(info->st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (!S_ISDIR(info->st_mode))
        return QStringLiteral("%1 is no folder").arg(path);
    if (info->st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to someone else").arg(path);
    if (closedToOthers && (info->st_mode & 077) != 0)
        return QStringLiteral("%1 is open to other users (mode %2, not 700)")
            .arg(path)
            .arg(info->st_mode & 0777, 3, 8, QLatin1Char('0'));
    if (!accessible(path, W_OK | X_OK))
        return QStringLiteral("%1 cannot be written").arg(path);
    return {};
}

// The mount's own identity of the folder (statx's mount id), or the device where the kernel has none.
std::optional<quint64> mountOf(const QString& path)
{
    const QByteArray name = encoded(path);
    struct statx info;
    if (name.isEmpty() || ::statx(AT_FDCWD, name.constData(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &info) != 0)
        return std::nullopt;
    if (info.stx_mask & STATX_MNT_ID)
        return info.stx_mnt_id;
    return (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
}

// The top folder of the mount that holds the folder: the highest folder above it on the same mount.
QString topOfMount(const QString& folder)
{
    const auto own = mountOf(folder);
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString up = parentOf(top);
        if (mountOf(up) != own)
            break;
        top = up;
    }
    return top;
}

QString fitName(const QString& name, long nameMax)
{
    // Both the entry and its info file must fit; a name too long is shortened by whole characters.
    const qsizetype room = nameMax - InfoSuffix.size() - CounterRoom;
    QString shortened = name;
    while (!shortened.isEmpty() && nameBytes(shortened).value_or(QByteArray()).size() > room)
        shortened.chop(shortened.size() >= 2 && shortened.back().isLowSurrogate() ? 2 : 1);
    return shortened;
}

} // namespace

std::optional<TrashPlace> planTrash(const QString& entry, const Facts& facts, QString* why)
{
    const auto subject = lookAt(entry, false);
    if (!subject) {
        *why = QStringLiteral("it cannot be looked at");
        return std::nullopt;
    }
    if (!QDir::isAbsolutePath(facts.dataHome)) {
        *why = QStringLiteral("the folder that holds the Trash is not known");
        return std::nullopt;
    }
    const QString homeTrash = facts.dataHome + QStringLiteral("/Trash");
    // The Trash may neither lie in what moves nor take what is already in it.
    const QString trashAsFar = resolvedAsFarAsItExists(homeTrash);
    if (S_ISDIR(subject->st_mode) && !trashAsFar.isEmpty() && isAtOrBelow(trashAsFar, entry)) {
        *why = QStringLiteral("the Trash %1 lies inside it").arg(homeTrash);
        return std::nullopt;
    }
    if (entryExists(homeTrash) && isAtOrBelow(entry, homeTrash)) {
        *why = QStringLiteral("it lies in the Trash %1 already").arg(homeTrash);
        return std::nullopt;
    }
    if (const QString attributes = attributesForbidChange(entry); !attributes.isEmpty()) {
        *why = attributes;
        return std::nullopt;
    }
    if (const QString attributes = attributesForbidChange(parentOf(entry)); !attributes.isEmpty()) {
        *why = attributes;
        return std::nullopt;
    }

    TrashPlace place;
    const auto entryMount = mountOf(parentOf(entry));
    const QString homeReach = nearestExisting(homeTrash);
    if (entryMount && mountOf(homeReach) == entryMount) {
        place.kind = TrashPlace::Kind::Home;
        place.folder = homeTrash;
        for (const QString& part : {facts.dataHome, homeTrash, homeTrash + QStringLiteral("/files"),
                                    homeTrash + QStringLiteral("/info")}) {
            if (const QString bad = whyNotOwnFolder(part, false); !bad.isEmpty() && part != facts.dataHome) {
                *why = QStringLiteral("the Trash cannot take it: %1").arg(bad);
                return std::nullopt;
            }
        }
        if (!accessible(homeReach, W_OK | X_OK)) {
            *why = QStringLiteral("the Trash cannot be made: %1 cannot be written").arg(homeReach);
            return std::nullopt;
        }
    } else {
        // Another file system: only a Trash at its top that is the user's own (freedesktop's rules).
        const QString top = topOfMount(parentOf(entry));
        place.top = top;
        const QString shared = (top == QLatin1String("/") ? QString() : top) + QStringLiteral("/.Trash");
        const QString uid = QString::number(::geteuid());
        const auto sharedInfo = lookAt(shared, false);
        QString sharedWhy;
        if (sharedInfo && S_ISDIR(sharedInfo->st_mode) && (sharedInfo->st_mode & S_ISVTX)) {
            const QString own = shared + QLatin1Char('/') + uid;
            sharedWhy = entryExists(own) ? whyNotOwnFolder(own, false)
                        : accessible(shared, W_OK | X_OK)
                            ? QString()
                            : QStringLiteral("%1 cannot be written").arg(shared);
            if (sharedWhy.isEmpty()) {
                place.kind = TrashPlace::Kind::TopTrashUser;
                place.folder = own;
            }
        }
        if (place.folder.isEmpty()) {
            const QString own =
                (top == QLatin1String("/") ? QString() : top) + QStringLiteral("/.Trash-") + uid;
            QString ownWhy = entryExists(own) ? whyNotOwnFolder(own, true)
                             : accessible(top, W_OK | X_OK)
                                 ? QString()
                                 : QStringLiteral("its top folder %1 cannot be written").arg(top);
            if (!ownWhy.isEmpty()) {
                *why = QStringLiteral(
                           "it lies on another file system than the home Trash, and that file system has no "
                           "Trash of the user's own (%1); move the folder yourself or choose another data "
                           "location")
                           .arg(ownWhy);
                return std::nullopt;
            }
            place.kind = TrashPlace::Kind::TopTrashOwn;
            place.folder = own;
        }
        for (const QString& part :
             {place.folder + QStringLiteral("/files"), place.folder + QStringLiteral("/info")}) {
            if (const QString bad = whyNotOwnFolder(part, false); !bad.isEmpty()) {
                *why = QStringLiteral("the Trash cannot take it: %1").arg(bad);
                return std::nullopt;
            }
        }
    }
    // The move must be one rename on one file system.
    const QString reach = nearestExisting(place.folder);
    const auto reachInfo = lookAt(reach, true);
    if (!reachInfo || reachInfo->st_dev != subject->st_dev || mountOf(reach) != entryMount) {
        *why = QStringLiteral("a move to the Trash %1 would cross file systems; move the folder yourself or "
                              "choose another data location")
                   .arg(place.folder);
        return std::nullopt;
    }
    // Room for the entry's name, its info file and the folders the Trash may still need.
    struct statvfs space;
    const QByteArray reachBytes = encoded(reach);
    if (::statvfs(reachBytes.constData(), &space) != 0) {
        *why = QStringLiteral("the free space at %1 cannot be read").arg(reach);
        return std::nullopt;
    }
    const long nameMax = space.f_namemax > 0 ? static_cast<long>(space.f_namemax) : 255;
    place.name = fitName(nameOf(entry), nameMax);
    if (place.name.isEmpty()) {
        *why = QStringLiteral("its name cannot be made to fit the Trash");
        return std::nullopt;
    }
    const quint64 infoSize = 64 + 3 * quint64(encoded(entry).size());
    const quint64 free = quint64(space.f_bavail) * quint64(space.f_frsize);
    if (free < infoSize + 4 * quint64(space.f_bsize)) {
        *why = QStringLiteral("the disk of the Trash %1 is full").arg(place.folder);
        return std::nullopt;
    }
    if (space.f_files > 0 && space.f_favail < 4) {
        *why = QStringLiteral("the disk of the Trash %1 has no free inodes").arg(place.folder);
        return std::nullopt;
    }
    return place;
}

namespace {

// Opens (making it, mode 700, when missing) the folder name in at, never through a link; checks that it is
// the user's own, and closed to others where asked.
std::optional<Descriptor> ownFolderAt(int at, const QByteArray& name, bool closedToOthers,
                                      const QString& shown, QString* why)
{
    if (::mkdirat(at, name.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot make %1: %2").arg(shown, errorText(errno));
        return std::nullopt;
    }
    Descriptor folder(::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0) {
        *why = QStringLiteral("cannot open %1 as a folder of its own: %2").arg(shown, errorText(errno));
        return std::nullopt;
    }
    if (info.st_uid != ::geteuid() || (closedToOthers && (info.st_mode & 077) != 0)) {
        *why = QStringLiteral("%1 is not the user's own closed folder").arg(shown);
        return std::nullopt;
    }
    return folder;
}

// Opens the folder at the absolute path, making the missing folders (mode 700) on the way.
std::optional<Descriptor> openOrMakeFolders(const QString& path, QString* why)
{
    const auto bytes = nameBytes(path);
    if (!bytes) {
        *why = QStringLiteral("%1 cannot name a folder").arg(path);
        return std::nullopt;
    }
    Descriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QString shown;
    for (const QByteArray& part : bytes->split('/')) {
        if (part.isEmpty())
            continue;
        shown += QLatin1Char('/') + nameFromBytes(part);
        Descriptor next(
            ::openat(current.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT) {
            auto made = ownFolderAt(current.get(), part, false, shown, why);
            if (!made)
                return std::nullopt;
            next = std::move(*made);
        }
        if (!next.valid()) {
            *why = QStringLiteral("cannot open the folder %1 (a link or no folder?): %2")
                       .arg(shown, errorText(errno));
            return std::nullopt;
        }
        current = std::move(next);
    }
    return current;
}

QByteArray percentEncoded(const QByteArray& bytes)
{
    // Path= is a URL path: every byte but the unreserved ones and "/" escaped.
    return bytes.toPercentEncoding("/");
}

bool writeWhole(int fd, const QByteArray& text)
{
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

} // namespace

QString moveToTrash(const Reached& reached, const QString& path, const TrashPlace& place, QString* where)
{
    QString why;
    std::optional<Descriptor> trash;
    QByteArray pathValue;
    if (place.kind == TrashPlace::Kind::Home) {
        trash = openOrMakeFolders(place.folder, &why);
        pathValue = encoded(path);
    } else {
        auto top = openFolderNoLinks(place.top, &why);
        if (!top)
            return why;
        if (place.kind == TrashPlace::Kind::TopTrashUser) {
            Descriptor shared(
                ::openat(top->get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat info;
            if (!shared.valid() || ::fstat(shared.get(), &info) != 0 || !(info.st_mode & S_ISVTX))
                return QStringLiteral("%1/.Trash is no longer a shared Trash folder").arg(place.top);
            trash = ownFolderAt(shared.get(), QByteArray::number(::geteuid()), false, place.folder, &why);
        } else {
            trash = ownFolderAt(top->get(), ".Trash-" + QByteArray::number(::geteuid()), true, place.folder,
                                &why);
        }
        // Relative to the top of the disk, as the freedesktop Trash rules ask for a Trash there.
        const QByteArray whole = encoded(path);
        const QByteArray topBytes = encoded(place.top);
        pathValue = topBytes == "/" ? whole.mid(1) : whole.mid(topBytes.size() + 1);
    }
    if (!trash)
        return why;
    auto files = ownFolderAt(trash->get(), "files", false, place.folder + QStringLiteral("/files"), &why);
    if (!files)
        return why;
    auto info = ownFolderAt(trash->get(), "info", false, place.folder + QStringLiteral("/info"), &why);
    if (!info)
        return why;
    struct stat filesInfo;
    if (::fstat(files->get(), &filesInfo) != 0 || filesInfo.st_dev != reached.entry->st_dev)
        return QStringLiteral("the Trash %1 lies on another file system; nothing moved").arg(place.folder);

    const QByteArray text =
        "[Trash Info]\nPath=" + percentEncoded(pathValue) + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
    const QByteArray base = encoded(place.name);
    for (int attempt = 1; attempt <= NameTries; ++attempt) {
        const QByteArray name = attempt == 1 ? base : base + '.' + QByteArray::number(attempt);
        const QByteArray infoName = name + InfoSuffix;
        const int fd = ::openat(info->get(), infoName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return QStringLiteral("cannot write the Trash's information file %1/info/%2: %3")
                .arg(place.folder, nameFromBytes(infoName), errorText(errno));
        struct stat taken;
        if (::fstatat(files->get(), name.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            ::close(fd);
            ::unlinkat(info->get(), infoName.constData(), 0);
            continue;
        }
        // The information file whole and on the disk before the move, so that the entry can be restored.
        const bool written = writeWhole(fd, text) && ::fsync(fd) == 0;
        const int writeError = errno;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlinkat(info->get(), infoName.constData(), 0);
            return QStringLiteral("cannot write the Trash's information file %1/info/%2: %3; nothing moved")
                .arg(place.folder, nameFromBytes(infoName), errorText(written ? errno : writeError));
        }
        ::fsync(info->get());
        if (!renameNoReplace(reached.folder.get(), reached.name, files->get(), name)) {
            const int error = errno;
            ::unlinkat(info->get(), infoName.constData(), 0);
            ::fsync(info->get());
            if (error == EEXIST)
                continue;
            return QStringLiteral("the move into %1 failed: %2; nothing moved")
                .arg(place.folder, errorText(error));
        }
        ::fsync(files->get());
        ::fsync(reached.folder.get());
        *where = place.folder + QStringLiteral("/files/") + nameFromBytes(name);
        struct stat moved;
        if (::fstatat(files->get(), name.constData(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
            moved.st_ino != reached.entry->st_ino || moved.st_dev != reached.entry->st_dev)
            return QStringLiteral("what arrived at %1 is not what was planned").arg(*where);
        return {};
    }
    return QStringLiteral("the Trash %1 has no free name for it after %2 tries; nothing moved")
        .arg(place.folder)
        .arg(NameTries);
}

} // namespace tolvane::uninstall
