// Installation paths and the setup check.
#include "server/Paths.h"

#include "app/AppDelegate.h"
#include "common/BuildInfo.h"
#include "platform/Host.h"
#include "prefs/Preferences.h"

#include <utility>

namespace tolvane {

namespace {
const QString MissingExecutableDetail = QStringLiteral("%1\n* The Tolvane executable cannot be found.");
const QString LookedForFormat =
    QStringLiteral("The Tolvane executable was looked for at '%1'; set %2 to use another one.");
// When the variable is set but names nothing, the user is told that it was read, and where it led.
const QString OverrideMissingFormat =
    QStringLiteral("The Tolvane executable was looked for at '%1', which %2 names, and at '%3'.");
// A path whose bytes are not text is refused rather than replaced by another.
const QString NotTextFormat = QStringLiteral(
    "The path in %1 is not text in this system's encoding, so Tolvane cannot use it; nothing is used in "
    "its place. Rename the folder or file so that its name is text, or set %1 to another path.");
} // namespace

std::optional<QString> getEnvVar(const QString& name)
{
    const QProcessEnvironment environment = host().environment();
    if (!environment.contains(name))
        return std::nullopt;
    return environment.value(name);
}

QString standardizePath(const QString& path)
{
    return standardizePath(path, host().homeDirectory());
}

QString getTolvaneExecutable()
{
    const std::optional<QString> overridden = getEnvVar(ExecutableVariable);
    if (pathExists(overridden))
        return *overridden;
    // Named by bytes that are not text: nothing is run in its place, and the setup is incomplete.
    if (overridden && lostInDecoding(*overridden))
        return *overridden;
    return DefaultTolvaneExecutable;
}

bool checkTolvaneExecutable()
{
    return pathExists(getTolvaneExecutable());
}

bool tolvaneExists()
{
    return checkTolvaneExecutable();
}

std::optional<QString> getTolvaneDataPath()
{
    const std::optional<QString> named = getEnvVar(ServerHomeVariable);
    if (named && lostInDecoding(*named)) {
        // Said once: the path is looked up at every poll.
        static bool told = false;
        if (!std::exchange(told, true))
            host().log(NotTextFormat.arg(ServerHomeVariable));
    }
    return dataLocation(host().userDefaults().value(CustomTolvaneDataKey), host().environment(),
                        host().homeDirectory());
}

QString executableLookedFor()
{
    const std::optional<QString> overridden = getEnvVar(ExecutableVariable);
    if (overridden && lostInDecoding(*overridden))
        return NotTextFormat.arg(ExecutableVariable);
    if (overridden && !overridden->isEmpty())
        return OverrideMissingFormat.arg(*overridden, ExecutableVariable, getTolvaneExecutable());
    return LookedForFormat.arg(getTolvaneExecutable(), ExecutableVariable);
}

bool AppDelegate::checkSetup(bool)
{
    if (checkTolvaneExecutable())
        return true;
    // The launch alert sends the user to the system log for the details.
    host().log(MissingExecutableDetail.arg(QString()));
    host().log(executableLookedFor());
    return false;
}

} // namespace tolvane
