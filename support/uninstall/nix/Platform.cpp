// The freedesktop side of the uninstall: user-dirs.dirs, the INI store and its login entries, the mount
// table of /proc, dpkg, pkexec or sudo, and the environments of the systemd user manager and D-Bus.
#include "../Platform.h"

#include "../FileIdentity.h"
#include "../Log.h"
#include "../Runner.h"
#include "../UserDirs.h"
#include "common/BuildInfo.h"
#include "common/NameBytes.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::uninstall {

QString ownExecutablePath()
{
    // Qt's applicationFilePath() decodes the name and replaces bytes that are not UTF-8.
    QByteArray buffer(4096, '\0');
    for (;;) {
        const ssize_t length =
            ::readlink("/proc/self/exe", buffer.data(), static_cast<size_t>(buffer.size()));
        if (length < 0)
            return QCoreApplication::applicationFilePath();
        if (length < buffer.size())
            return nameFromBytes(buffer.left(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<NamedFolder> wellKnownFolders(const QProcessEnvironment& environment, const QString& home,
                                          const QString& configFolder)
{
    std::vector<NamedFolder> folders;
    if (const auto text = readWholeFile(configFolder + QStringLiteral("/user-dirs.dirs")))
        folders = parseUserDirs(nameFromBytes(*text), home);
    for (const QString& name : DefaultUserFolderNames)
        folders.push_back({name, home + QLatin1Char('/') + name});
    // The user's data folder holds the Trash itself.
    const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    folders.push_back({QStringLiteral("XDG_DATA_HOME"),
                       QDir::isAbsolutePath(dataHome) ? dataHome : home + QStringLiteral("/.local/share")});
    return folders;
}

std::vector<SystemFolder> systemFolders()
{
    std::vector<SystemFolder> folders;
    // The other system's names too: a folder of such a name is no user's data here either.
    for (const char* path :
         {"/usr", "/etc", "/opt", "/var", "/bin", "/sbin", "/boot", "/srv", "/root", "/dev", "/proc", "/sys",
          "/run", "/snap", "/Applications", "/Library", "/System"})
        folders.push_back({QString::fromLatin1(path), false});
    // /lib, /lib32, /lib64, /libx32, ...
    for (const QString& name :
         QDir(QStringLiteral("/")).entryList({QStringLiteral("lib*")}, QDir::AllEntries))
        folders.push_back({QLatin1Char('/') + name, false});
    // Where homes and disks live: the folders themselves, not what is inside them.
    for (const char* path : {"/home", "/media", "/mnt", "/Users", "/Volumes"})
        folders.push_back({QString::fromLatin1(path), true});
    return folders;
}

QStringList settingsPaths(const QString&, const QString& configFolder)
{
    return {configFolder + QLatin1Char('/') + PreferencesFile,
            configFolder + QStringLiteral("/autostart/") + LoginEntryName + QStringLiteral(".desktop"),
            configFolder + QStringLiteral("/environment.d/") + LoginEntryName + QStringLiteral(".conf")};
}

QStringList settingsFolders(const QString&, const QString& configFolder)
{
    const QString file = configFolder + QLatin1Char('/') + PreferencesFile;
    return {file.left(file.lastIndexOf(QLatin1Char('/')))};
}

namespace {

// A mountinfo field with its octal escapes (\040 for a blank) undone.
QString mountField(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return nameFromBytes(out);
}

} // namespace

QStringList mountPoints()
{
    QStringList points;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return points;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4)
            points.append(mountField(fields[4]));
    }
    return points;
}

bool isPackageName(const QString& name)
{
    static const QRegularExpression packageName(QStringLiteral("^[a-z0-9][a-z0-9+.:-]*$"));
    return packageName.match(name).hasMatch();
}

namespace {

// The package database's programs, where Debian keeps them: the administrator mode never looks them up.
const QString DpkgQuery = QStringLiteral("/usr/bin/dpkg-query");
const QString Dpkg = QStringLiteral("/usr/bin/dpkg");
// How long removing the package may take, its maintainer scripts included.
constexpr std::chrono::minutes PackageRemovalLimit{5};

// The package of dpkg-query -S's answer, when it names one.
std::optional<QString> packageOfQuery(const RunResult& result)
{
    if (result.exitCode != 0)
        return std::nullopt;
    for (const QString& line : QString::fromUtf8(result.output).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("diversion by ")) || !line.contains(QLatin1String(": ")))
            continue;
        const QString package =
            line.section(QLatin1String(": "), 0, 0).section(QLatin1Char(','), 0, 0).trimmed();
        if (isPackageName(package))
            return package;
    }
    return std::nullopt;
}

// The environment the package manager gets from the administrator mode: its own, fixed.
RunOptions administratorPackageOptions(std::chrono::milliseconds limit)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"),
                       QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // No maintainer script may wait for an answer that nobody can give.
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    RunOptions options;
    options.limit = limit;
    options.environment = environment;
    return options;
}

} // namespace

std::optional<QString> owningPackage(const QString& tool, Log& log)
{
    if (findProgram(QStringLiteral("dpkg-query")).isEmpty())
        return std::nullopt;
    const RunResult result = runBounded(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), tool}, {});
    if (result.ended)
        log.line(
            QStringLiteral("dpkg-query did not answer in time; the tool counts as belonging to no package"));
    return packageOfQuery(result);
}

std::optional<QString> owningPackageAsAdministrator(const QString& file, Log& log)
{
    const RunResult result = runBounded(DpkgQuery, {QStringLiteral("-S"), file},
                                        administratorPackageOptions(std::chrono::seconds(30)));
    if (!result.failure.isEmpty())
        log.line(result.failure);
    if (result.ended)
        log.line(QStringLiteral("dpkg-query did not answer in time"));
    return packageOfQuery(result);
}

bool removePackageAsAdministrator(const QString& package, Log& log)
{
    log.line(QStringLiteral("removing the Debian package %1").arg(package));
    const RunResult result =
        runBounded(Dpkg, {QStringLiteral("-r"), package}, administratorPackageOptions(PackageRemovalLimit));
    if (!result.failure.isEmpty())
        log.line(result.failure);
    if (!result.said().isEmpty())
        log.line(QStringLiteral("the package removal said: %1").arg(result.said()));
    if (result.ended)
        log.line(QStringLiteral("the package removal did not end within %1 minutes and was ended")
                     .arg(PackageRemovalLimit.count()));
    return result.started && !result.ended && result.exitCode == 0;
}

bool administratorConverses()
{
    // pkexec and sudo run the command in their own place: its standard input and output are the caller's.
    return true;
}

std::optional<Command> administratorCommand(const QStringList& command,
                                            const QProcessEnvironment& environment, QString* missing)
{
    const bool graphical = !environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
                           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    const QString pkexec = findProgram(QStringLiteral("pkexec"));
    const QString sudo = findProgram(QStringLiteral("sudo"));
    if (graphical && !pkexec.isEmpty())
        return Command{pkexec, command, false};
    if (!sudo.isEmpty())
        return Command{sudo, command, true};
    if (!pkexec.isEmpty())
        return Command{pkexec, command, false};
    *missing = QStringLiteral("cannot get administrator rights: neither pkexec nor sudo is installed");
    return std::nullopt;
}

std::optional<Command> administratorSteps(const QString&, const QByteArray&, const QByteArray&,
                                          const QString&, QString* missing)
{
    // pkexec and sudo converse: never asked for.
    *missing = QStringLiteral("cannot get administrator rights: this system's prompt converses");
    return std::nullopt;
}

QStringList packageRemovalCommand(const QString& package)
{
    QString dpkg = findProgram(QStringLiteral("dpkg"));
    if (dpkg.isEmpty())
        dpkg = QStringLiteral("/usr/bin/dpkg");
    return {dpkg, QStringLiteral("-r"), package};
}

bool isMountRoot(int at, const QByteArray& name, const struct stat& info)
{
    struct statx entry;
    if (::statx(at, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &entry) == 0) {
        if (entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            return entry.stx_attributes & STATX_ATTR_MOUNT_ROOT;
        struct statx folder;
        if ((entry.stx_mask & STATX_MNT_ID) &&
            ::statx(at, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_MNT_ID, &folder) == 0 &&
            (folder.stx_mask & STATX_MNT_ID))
            return entry.stx_mnt_id != folder.stx_mnt_id;
    }
    // Without statx's answer only another device tells.
    struct stat folderInfo;
    return ::fstat(at, &folderInfo) != 0 || folderInfo.st_dev != info.st_dev;
}

QString attributesForbidChange(const QString& path)
{
    // The attributes are read through a descriptor of the entry itself; a link has none to read.
    const QByteArray name = encoded(path);
    const int fd =
        name.isEmpty() ? -1 : ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    int flags = 0;
    const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (!read)
        return {};
    if (flags & FS_IMMUTABLE_FL)
        return QStringLiteral("%1 is immutable (chattr +i), so it cannot be removed or moved").arg(path);
    if (flags & FS_APPEND_FL)
        return QStringLiteral("%1 is append-only (chattr +a), so it cannot be removed or moved").arg(path);
    return {};
}

QString attributesBelow(const QString& path)
{
    const QString holder = path.left(std::max<qsizetype>(1, path.lastIndexOf(QLatin1Char('/'))));
    for (const QString& entry : {holder, path}) {
        if (const QString why = attributesForbidChange(entry); !why.isEmpty())
            return why;
    }
    if (!isFolder(path) || isLink(path))
        return {};
    QString found;
    forEachBelow(path, [&](const QString& entry) {
        found = attributesForbidChange(entry);
        return found.isEmpty();
    });
    return found;
}

bool renameNoReplace(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to)
{
    if (::renameat2(fromFolder, from.constData(), toFolder, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: the name was free when the info file took its own.
    struct stat taken;
    if (::fstatat(toFolder, to.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFolder, from.constData(), toFolder, to.constData()) == 0;
}

void beforeRemovingSetting(const QString&, Log&) {}

void unsetSessionVariable(const QString& name, Log& log)
{
    // The D-Bus activation environment has no way to drop a variable: an empty value is what reaches the
    // programs it starts, and an empty TOLVANE_HOME counts as none. The systemd user manager drops it.
    const QList<std::pair<QString, QStringList>> commands = {
        {QStringLiteral("dbus-update-activation-environment"), {name + QLatin1Char('=')}},
        {QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("unset-environment"), name}},
    };
    for (const auto& [program, arguments] : commands) {
        if (findProgram(program).isEmpty()) {
            log.line(
                QStringLiteral("%1 is not installed, so %2 stays in its environment until the next login")
                    .arg(program, name));
            continue;
        }
        const RunResult result = runBounded(program, arguments, {});
        const QString command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        if (result.exitCode == 0)
            log.line(QStringLiteral("%1: done").arg(command));
        else
            log.line(QStringLiteral("%1 failed (no session?): %2; %3 goes at the next login")
                         .arg(command, result.said().isEmpty() ? result.failure : result.said(), name));
    }
}

} // namespace tolvane::uninstall
