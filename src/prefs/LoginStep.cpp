// The login step of Apply: TOLVANE_HOME set at once for the programs the session starts from now on,
// and a login entry that repeats it at every login and, when asked, opens the controller.
#include "app/AppDelegate.h"
#include "app/Messages.h"
#include "prefs/LoginIntegration.h"
#include "prefs/Preferences.h"
#include "server/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <chrono>

namespace tolvane {

namespace {

const QString CreateFolderFailedFormat = QStringLiteral("Failed to create %1 directory");
const UserText SettingFormat =
    QT_TRANSLATE_NOOP("Tolvane", "Setting TOLVANE_HOME environment variable to %1...");
const UserText SetFailedText = QT_TRANSLATE_NOOP("Tolvane", "Failed to set TOLVANE_HOME env.");
const QString WritingFormat =
    QStringLiteral("Writing the .plist for the TOLVANE_HOME environment variable... %1");
const QString SavedFormat = QStringLiteral("Saved .plist file to %1");
const UserText SucceededFormat = QT_TRANSLATE_NOOP("Tolvane", "Successfully set TOLVANE_HOME env to %1.");
const QString SaveFailedFormat = QStringLiteral("Failed to save .plist file!  Result: %1");
// How long the session tool may take before it is ended and the step counts as failed.
constexpr std::chrono::seconds SetCommandTimeLimit{30};
// How an absent data location reads in the setting notice.
const QString AbsentValue = QStringLiteral("(null)");

QString loginItemsNotWritten()
{
    return QCoreApplication::translate(
        "LoginStep",
        "Tolvane could not write its login items, so they were left as they were. The system log "
        "says why.");
}

} // namespace

void AppDelegate::setEnvVarsAndPlist(std::function<void(bool)> done)
{
    const auto finish = [done = std::move(done)](bool result) {
        if (done)
            done(result);
    };
    // The next status result is presented as a change, whatever happens here.
    setNewStatus(ServerStatusUndetermined);

    // From a translocated copy the agent would name a bundle that is gone after the next restart:
    // nothing is set or written until the user has moved the product into place.
    if (host().bundleIsTranslocated()) {
        alert(TranslocatedText);
        finish(false);
        return;
    }

    // A login entry naming a program that somebody else can replace would run their program as this
    // user at every login: nothing is set or written, and the user learns why and what to do.
    if (const std::optional<QString> replaceable = host().bundleReplaceableByOthers()) {
        const QString text =
            QCoreApplication::translate("LoginStep",
                                        "Tolvane did not set up your login items: other users could replace "
                                        "the Tolvane program where it is now (%1). Move Tolvane to a folder "
                                        "that only you or the administrator can change, and open it from "
                                        "there.")
                .arg(*replaceable);
        host().log(text);
        alert(text);
        finish(false);
        return;
    }

    const std::unique_ptr<LoginIntegration> integration = makeLoginIntegration();
    for (const QString& folder : integration->agentFolders()) {
        if (!pathExists(folder) && !QDir().mkpath(folder)) {
            host().log(CreateFolderFailedFormat.arg(folder));
            showNotification(loginItemsNotWritten(), QString());
            finish(false);
            return;
        }
    }

    const std::optional<QString> dataPath = getTolvaneDataPath();
    showNotification(SettingFormat.arg(dataPath.value_or(AbsentValue)), QString());
    if (!dataPath) {
        showNotification(DataFolderNotFoundText, QString());
        finish(false);
        return;
    }

    // The session tool may take its time (or hang): the controller goes on meanwhile, and the entry is
    // written when the tool has ended, as a step of its own.
    const QString dataLocation = *dataPath;
    ++m_loginStepsRunning;
    host().runSystemAsync(integration->setCommand(dataLocation), SetCommandTimeLimit, this,
                          [this, dataLocation, finish](int status) {
                              --m_loginStepsRunning;
                              if (status != 0) {
                                  showNotification(SetFailedText, QString());
                                  finish(false);
                                  return;
                              }
                              finish(writeLoginEntry(dataLocation));
                          });
}

bool AppDelegate::writeLoginEntry(const QString& dataLocation)
{
    const std::unique_ptr<LoginIntegration> integration = makeLoginIntegration();
    LoginAgent agent;
    agent.dataLocation = dataLocation;
    // Only a stored yes opens the controller at login; registration and Apply store the choice first.
    agent.openAtLogin = host().userDefaults().value(AutoLoadOnLoginKey, false).toBool();
    agent.bundlePath = host().bundlePath();
    agent.version = version();
    host().log(WritingFormat.arg(integration->describe(agent)));

    if (!integration->writeAgent(agent)) {
        host().log(SaveFailedFormat.arg(0));
        showNotification(loginItemsNotWritten(), QString());
        return false;
    }
    host().log(SavedFormat.arg(integration->agentFilePath()));
    showNotification(SucceededFormat.arg(dataLocation), QString());
    return true;
}

} // namespace tolvane
