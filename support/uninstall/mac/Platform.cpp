// The macOS side of the uninstall: the system's own list of the user's folders, the preferences domain
// and the launch agent, the mount table of getmntinfo, and the administrator prompt of osascript.
#include "../Platform.h"

#include "../Descriptors.h"
#include "../FileIdentity.h"
#include "../Log.h"
#include "../Runner.h"
#include "common/BuildInfo.h"
#include "common/ShellText.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvane::uninstall {

QString ownExecutablePath()
{
    return QCoreApplication::applicationFilePath();
}

std::vector<NamedFolder> wellKnownFolders(const QProcessEnvironment&, const QString& home, const QString&)
{
    std::vector<NamedFolder> folders;
    const std::pair<QStandardPaths::StandardLocation, const char*> locations[] = {
        {QStandardPaths::DesktopLocation, "Desktop"},    {QStandardPaths::DocumentsLocation, "Documents"},
        {QStandardPaths::DownloadLocation, "Downloads"}, {QStandardPaths::MoviesLocation, "Movies"},
        {QStandardPaths::MusicLocation, "Music"},        {QStandardPaths::PicturesLocation, "Pictures"}};
    for (const auto& [location, name] : locations) {
        for (const QString& path : QStandardPaths::standardLocations(location))
            folders.push_back({QString::fromLatin1(name), path});
    }
    for (const char* name : {"Library", "Public", "Applications"})
        folders.push_back({QString::fromLatin1(name), home + QLatin1Char('/') + QString::fromLatin1(name)});
    return folders;
}

std::vector<SystemFolder> systemFolders()
{
    std::vector<SystemFolder> folders;
    for (const char* path : {"/Applications", "/Library", "/System", "/usr", "/etc", "/opt", "/var", "/bin",
                             "/sbin", "/private", "/cores", "/dev"})
        folders.push_back({QString::fromLatin1(path), false});
    for (const char* path : {"/Users", "/Volumes"})
        folders.push_back({QString::fromLatin1(path), true});
    return folders;
}

QStringList settingsPaths(const QString& home, const QString&)
{
    return {home + QStringLiteral("/Library/LaunchAgents/") + LoginEntryName + QStringLiteral(".plist"),
            home + QStringLiteral("/Library/Preferences/") + PreferencesDomain + QStringLiteral(".plist")};
}

QStringList settingsFolders(const QString&, const QString&)
{
    return {};
}

QStringList mountPoints()
{
    // Qt reads the system's mount table (getmntinfo) and lists every mounted volume.
    QStringList points;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        points.append(volume.rootPath());
    return points;
}

std::optional<QString> owningPackage(const QString&, Log&)
{
    return std::nullopt;
}

std::optional<QString> owningPackageAsAdministrator(const QString&, Log&)
{
    return std::nullopt;
}

bool removePackageAsAdministrator(const QString& package, Log& log)
{
    log.line(QStringLiteral("this system has no package %1 to remove").arg(package));
    return false;
}

bool administratorConverses()
{
    // "do shell script" gives the command no standard input of the caller's and hands its output back only
    // when it has ended.
    return false;
}

std::optional<Command> administratorCommand(const QStringList& command, const QProcessEnvironment&,
                                            QString* missing, const QByteArray& input)
{
    const QString osascript = findProgram(QStringLiteral("osascript"));
    if (osascript.isEmpty()) {
        *missing = QStringLiteral("cannot get administrator rights: osascript is missing");
        return std::nullopt;
    }
    // The command reaches the script as an argument, never as part of its source; each word is quoted
    // for the shell that "do shell script" runs.
    QStringList words;
    for (const QString& word : command)
        words.append(shellQuoted(word));
    // The input reaches the command as its standard input, as a quoted word of the script, never a file.
    if (!input.isEmpty())
        words.prepend(QStringLiteral("printf '%s' %1 |").arg(shellQuoted(QString::fromLatin1(input))));
    return Command{osascript,
                   {QStringLiteral("-e"), QStringLiteral("on run argv"), QStringLiteral("-e"),
                    QStringLiteral("do shell script (item 1 of argv) with administrator privileges"),
                    QStringLiteral("-e"), QStringLiteral("end run"), words.join(QLatin1Char(' '))},
                   false};
}

QStringList packageRemovalCommand(const QString& package)
{
    return {package};
}

bool isMountRoot(int at, const QByteArray&, const struct stat& info)
{
    // macOS has no bind mounts: another device is another mount.
    struct stat folder;
    return ::fstat(at, &folder) != 0 || folder.st_dev != info.st_dev;
}

QString attributesForbidChange(const QString&)
{
    // The file flags (chflags uchg, uappnd) are not read here yet: the Finder's own move reports a locked
    // item. Part of what only a Mac can prove.
    return {};
}

bool renameNoReplace(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to)
{
    // The Finder does the moves on macOS; this is for a name that was free when the info file took its own.
    struct stat taken;
    if (::fstatat(toFolder, to.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFolder, from.constData(), toFolder, to.constData()) == 0;
}

std::optional<TrashPlace> planTrash(const QString& entry, const Facts& facts, QString* why)
{
    // The Finder's Trash of the user's own disk; other disks keep their own, which the Finder chooses.
    TrashPlace place;
    place.folder = facts.home + QStringLiteral("/.Trash");
    place.name = entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1);
    const auto trash = identityOf(place.folder);
    const auto subject = entryIdentityOf(entry);
    if (!trash || !subject || trash->device != subject->device) {
        *why = QStringLiteral("it is not on the disk of the Trash %1; move the folder yourself")
                   .arg(place.folder);
        return std::nullopt;
    }
    if (const QString attributes = attributesForbidChange(entry); !attributes.isEmpty()) {
        *why = attributes;
        return std::nullopt;
    }
    return place;
}

QString moveToTrash(const Reached&, const QString& path, const TrashPlace&, QString* where)
{
    // The identity was checked by descriptor just before; the Finder's Trash keeps its own records.
    if (!QFile::moveToTrash(path, where))
        return QStringLiteral("the Trash did not take it");
    return {};
}

void beforeRemovingSetting(const QString& path, Log& log)
{
    // Through defaults first, so that the preferences daemon drops its cached copy too.
    if (!path.endsWith(PreferencesDomain + QStringLiteral(".plist")))
        return;
    const RunResult result =
        runBounded(QStringLiteral("defaults"), {QStringLiteral("delete"), PreferencesDomain}, {});
    log.line(result.exitCode == 0
                 ? QStringLiteral("deleted the preferences domain %1").arg(PreferencesDomain)
                 : QStringLiteral("no preferences domain %1 to delete").arg(PreferencesDomain));
}

void unsetSessionVariable(const QString& name, Log& log)
{
    const RunResult result = runBounded(QStringLiteral("launchctl"), {QStringLiteral("unsetenv"), name}, {});
    log.line(result.exitCode == 0
                 ? QStringLiteral("unset %1 in the login session").arg(name)
                 : QStringLiteral("launchctl unsetenv %1 failed; it goes at the next login").arg(name));
}

} // namespace tolvane::uninstall
