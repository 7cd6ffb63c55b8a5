// What differs between the systems the tool runs on; nix/ and mac/ each implement it, and the build
// picks one.
#pragma once

#include "Plan.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace tolvane::uninstall {

class Log;

// The folder entry name in the folder at (described by info) is the root of a mount, even of the same file
// system mounted again (a bind mount).
bool isMountRoot(int at, const QByteArray& name, const struct stat& info);
// Why the entry's attributes (immutable, append-only) forbid removing or moving it or changing the folder
// it is; empty when none does.
QString attributesForbidChange(const QString& path);
// Why an attribute forbids removing the entry or anything in it, or the folder that holds it; empty when
// none does.
QString attributesBelow(const QString& path);
// Renames without replacing anything; errno tells a failure.
bool renameNoReplace(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to);

// The Trash that the entry (a resolved path) will go to, checked: the user's own Trash folders only, on the
// entry's own file system, with room for its entry; absent with the reason when there is none.
std::optional<TrashPlace> planTrash(const QString& entry, const Facts& facts, QString* why);
// Moves the planned entry, reached by descriptor, to the Trash: the info file written whole and synced
// first, then one rename. Answers why it could not (nothing else is changed then), or empty, with the
// entry's place in the Trash in where.
struct Reached;
QString moveToTrash(const Reached& reached, const QString& path, const TrashPlace& place, QString* where);

// The tool's own file, resolved, as the bytes of its name.
QString ownExecutablePath();

// The user's well-known folders: on freedesktop systems those of user-dirs.dirs and their usual names,
// on macOS the system's own list.
std::vector<NamedFolder> wellKnownFolders(const QProcessEnvironment& environment, const QString& home,
                                          const QString& configFolder);
std::vector<SystemFolder> systemFolders();
// The user's Tolvane settings and login entries, and the folders of the product's own that hold them.
QStringList settingsPaths(const QString& home, const QString& configFolder);
QStringList settingsFolders(const QString& home, const QString& configFolder);
// Every mount point of the mount table, as this process sees it.
QStringList mountPoints();
// The system package that owns the tool, when the tool came with one.
std::optional<QString> owningPackage(const QString& tool, Log& log);
// A name as the system's package manager writes a package's name, and nothing else.
bool isPackageName(const QString& name);
// The same, asked by the administrator mode: the package database's own program at its fixed place, in a
// fixed environment, for that mode reads nothing of its caller's.
std::optional<QString> owningPackageAsAdministrator(const QString& file, Log& log);
// The package removed by the administrator mode, the same way; true when the package manager succeeded.
bool removePackageAsAdministrator(const QString& package, Log& log);

// The command that runs the given command (a program by its absolute path and its arguments) with
// administrator rights, asking the user; absent with the reason when there is no way to ask.
struct Command {
    QString program;
    QStringList arguments;
    // It asks on the terminal, so it keeps the terminal's session.
    bool asksOnTerminal = false;
};
// The command, whose standard input and output are the caller's own, so that the administrator mode can
// converse with the run; for a prompt that cannot (administratorConverses() is false), see below.
std::optional<Command> administratorCommand(const QStringList& command,
                                            const QProcessEnvironment& environment, QString* missing);
bool administratorConverses();
// A prompt that runs its command to the end and hands back the output only then: the command that asks
// once and then runs the tool's administrator mode once a step, each time the file stepFile appears with a
// step's word in it ("check", "remove", "finish"; any other ends it), given request (for "finish",
// lastRequest) and the step's words; each run's output, then "exit STATUS", on its standard error.
std::optional<Command> administratorSteps(const QString& tool, const QByteArray& request,
                                          const QByteArray& lastRequest, const QString& stepFile,
                                          QString* missing);
// The package's removal as a command for administratorCommand.
QStringList packageRemovalCommand(const QString& package);

// What goes before a setting's file is removed (on macOS the preferences daemon drops its copy).
void beforeRemovingSetting(const QString& path, Log& log);
// Removes TOLVANE_HOME from the login session's environments; best effort, logged.
void unsetSessionVariable(const QString& name, Log& log);

} // namespace tolvane::uninstall
