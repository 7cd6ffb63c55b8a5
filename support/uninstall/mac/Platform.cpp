// The macOS side of the uninstall: the system's own list of the user's folders, the preferences domain
// and the launch agent, the mount table of getmntinfo, and the administrator prompt of osascript.
#include "../Platform.h"

#include "../Administrator.h"
#include "../Descriptors.h"
#include "../FileIdentity.h"
#include "../Log.h"
#include "../Runner.h"
#include "common/BuildInfo.h"
#include "common/NameBytes.h"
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

bool isPackageName(const QString&)
{
    // The tool comes with no system package here.
    return false;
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

namespace {

std::optional<QString> osascript(QString* missing)
{
    const QString program = findProgram(QStringLiteral("osascript"));
    if (program.isEmpty()) {
        *missing = QStringLiteral("cannot get administrator rights: osascript is missing");
        return std::nullopt;
    }
    return program;
}

QStringList scriptArguments(const QStringList& lines)
{
    QStringList arguments;
    for (const QString& line : lines)
        arguments << QStringLiteral("-e") << line;
    return arguments;
}

} // namespace

std::optional<Command> administratorCommand(const QStringList& command, const QProcessEnvironment&,
                                            QString* missing)
{
    const auto program = osascript(missing);
    if (!program)
        return std::nullopt;
    // The command reaches the script as an argument, never as part of its source; each word is quoted
    // for the shell that "do shell script" runs.
    QStringList words;
    for (const QString& word : command)
        words.append(shellQuoted(word));
    return Command{
        *program,
        scriptArguments({QStringLiteral("on run argv"),
                         QStringLiteral("do shell script (item 1 of argv) with administrator privileges"),
                         QStringLiteral("end run")})
            << words.join(QLatin1Char(' ')),
        false};
}

std::optional<Command> administratorSteps(const QString& tool, const QByteArray& request,
                                          const QByteArray& lastRequest, const QString& stepFile,
                                          QString* missing)
{
    const auto program = osascript(missing);
    if (!program)
        return std::nullopt;
    // One script asks once: within its run, "do shell script" keeps the authorization it was given for a
    // few minutes, so each step's run of the administrator mode asks nothing more. It waits for each
    // step's file as the user, without administrator rights, at most as long as the run waits for a step;
    // the words it gives the mode are its own, chosen by the step's name, and everything it is given goes
    // to the shell quoted. "log" writes each run's output to its standard error as the run ends.
    constexpr std::chrono::milliseconds Look{200};
    const QStringList script{
        QStringLiteral("on run argv"),
        QStringLiteral("set theTool to quoted form of (item 1 of argv)"),
        QStringLiteral("set theStepFile to quoted form of (item 4 of argv)"),
        QStringLiteral("set theLooks to item 5 of argv"),
        QStringLiteral("repeat"),
        QStringLiteral(
            "set theStep to do shell script \"i=0; while [ ! -e \" & theStepFile & \" ] && [ $i -lt \" & "
            "theLooks & \" ]; do sleep %1; i=$((i + 1)); done; cat \" & theStepFile & \" 2>/dev/null; "
            "rm -f \" & theStepFile")
            .arg(QString::number(static_cast<double>(Look.count()) / 1000.0)),
        QStringLiteral("if theStep is \"check\" then"),
        QStringLiteral("set theInput to (item 2 of argv) & \"pause\" & linefeed"),
        QStringLiteral("else if theStep is \"remove\" then"),
        QStringLiteral("set theInput to (item 2 of argv) & \"remove\" & linefeed & \"pause\" & linefeed"),
        QStringLiteral("else if theStep is \"finish\" then"),
        QStringLiteral("set theInput to (item 3 of argv) & \"remove\" & linefeed & \"finish\" & linefeed"),
        QStringLiteral("else"),
        QStringLiteral("exit repeat"),
        QStringLiteral("end if"),
        QStringLiteral(
            "log (do shell script \"printf '%s' \" & quoted form of theInput & \" | \" & theTool & \" %1; "
            "echo exit $?\" with administrator privileges without altering line endings)")
            .arg(QString::fromLatin1(AdministratorOption)),
        QStringLiteral("end repeat"),
        QStringLiteral("end run")};
    return Command{*program,
                   scriptArguments(script)
                       << tool << QString::fromLatin1(request) << QString::fromLatin1(lastRequest) << stepFile
                       << QString::number(std::chrono::milliseconds(AdministratorLimit) / Look),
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

namespace {

// The file flags that forbid removing or moving an entry (chflags uchg, schg, uappnd, sappnd).
constexpr char LockingFlags[] = "+uchg,schg,uappnd,sappnd";
constexpr std::chrono::seconds FlagsLimit{60};

// The first entry of the tree at path (only path itself with justThis) whose file flags forbid a change,
// as find(1) finds it without leaving the entry's own disk and without following links; absent when none
// does; the reason when find could not look.
std::optional<QString> lockedEntry(const QString& path, bool justThis, QString* failure)
{
    QStringList arguments{QStringLiteral("-x"), path};
    if (justThis)
        arguments << QStringLiteral("-prune");
    arguments << QStringLiteral("-flags") << QString::fromLatin1(LockingFlags) << QStringLiteral("-print0");
    RunOptions options;
    options.limit = FlagsLimit;
    const RunResult result = runBounded(QStringLiteral("/usr/bin/find"), arguments, options);
    if (!result.started || result.ended) {
        *failure = QStringLiteral("the file flags in %1 could not be read within %2 seconds")
                       .arg(path)
                       .arg(FlagsLimit.count());
        return std::nullopt;
    }
    // Entries find may not read (an administrator's folder) are the administrator mode's to meet.
    if (result.output.isEmpty())
        return std::nullopt;
    return nameFromBytes(result.output.left(result.output.indexOf('\0')));
}

QString locked(const QString& entry)
{
    return QStringLiteral(
               "%1 is locked or append-only (chflags uchg or uappnd), so it cannot be removed or moved")
        .arg(entry);
}

} // namespace

QString attributesForbidChange(const QString& path)
{
    QString failure;
    const auto entry = lockedEntry(path, true, &failure);
    return entry ? locked(*entry) : failure;
}

QString attributesBelow(const QString& path)
{
    const QString holder = path.left(std::max<qsizetype>(1, path.lastIndexOf(QLatin1Char('/'))));
    if (const QString why = attributesForbidChange(holder); !why.isEmpty())
        return why;
    QString failure;
    const auto entry = lockedEntry(path, false, &failure);
    return entry ? locked(*entry) : failure;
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
