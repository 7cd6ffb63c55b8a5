// The facts: from the environment, the preferences store and the file system, nothing changed.
#include "FileIdentity.h"
#include "InstalledLayout.h"
#include "Log.h"
#include "Platform.h"
#include "Uninstall.h"
#include "common/NameBytes.h"
#include "platform/UserDefaults.h"
#include "server/DataLocation.h"

#include <QDir>
#include <QFileInfo>
#include <unistd.h>

namespace tolvane::uninstall {

// Builds the install layout from compile-time macros: the controller file name, the server's path
// inside the product, the prefix relative to the product, and the files installed outside it.
Layout buildLayout()
{
    return {QStringLiteral(TOLVANE_UNINSTALL_CONTROLLER_FILE),
            QStringLiteral(TOLVANE_UNINSTALL_SERVER_IN_PRODUCT),
            QStringLiteral(TOLVANE_UNINSTALL_PREFIX_FROM_PRODUCT),
            QStringList{TOLVANE_UNINSTALL_OUTSIDE_FILES}};
}

// Reads everything the planner needs and changes nothing. removeData is only passed through, and
// log gets a line when no server executable is found.
Facts gatherFacts(const QProcessEnvironment& environment, const QString& toolPath, bool removeData, Log& log)
{
    const Layout layout = buildLayout();
    Facts facts;
    facts.removeData = removeData;
    facts.home = environment.value(QStringLiteral("HOME"));
    // Trailing slashes are dropped so that paths compare equal, but a lone "/" stays: "/home/u//"
    // becomes "/home/u".
    while (facts.home.size() > 1 && facts.home.endsWith(QLatin1Char('/')))
        facts.home.chop(1);
    facts.configFolder = userConfigFolder(environment, facts.home);
    // A relative XDG_DATA_HOME counts as unset, as the XDG rules say.
    const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    // For example, XDG_DATA_HOME "data" or an unset value both give HOME + "/.local/share".
    facts.dataHome = QDir::isAbsolutePath(dataHome) ? dataHome : facts.home + QStringLiteral("/.local/share");
    facts.tool = toolPath;
    const QString toolFolder = QFileInfo(toolPath).path();
    const QString productFolder = environment.value(QStringLiteral("TOLVANE_PRODUCT_DIR"));
    // A non-empty TOLVANE_PRODUCT_DIR wins over the tool's own folder, but the controller is still
    // looked for beside the tool.
    facts.productFolder = productFolder.isEmpty() ? toolFolder : productFolder;
    facts.controller = toolFolder + QLatin1Char('/') + layout.controllerFile;

    QString executable = toolFolder + QLatin1Char('/') + layout.serverInProduct;
    // The environment override counts only when its path exists; otherwise the server beside the
    // tool is checked.
    if (environment.contains(ExecutableVariable) && pathExists(environment.value(ExecutableVariable)))
        executable = environment.value(ExecutableVariable);
    // An empty serverExecutable later means the plan has no stop-server step.
    if (accessible(executable, X_OK) && !isFolder(executable))
        facts.serverExecutable = executable;
    else
        log.line(QStringLiteral("no server executable at %1, so no server to stop").arg(executable));

    // The data location exactly as the controller reads it.
    const auto store = openUserDefaults(environment, facts.home);
    const QVariant stored = store->value(CustomTolvaneDataKey);
    // dataLocation chooses the folder from the stored value; the checks below only replace it when
    // the stored text cannot name a folder.
    facts.dataFolder = dataLocation(stored, environment, facts.home);
    if (stored.isValid() && stored.canConvert<QString>()) {
        // The store decodes its text lossily: U+FFFD stands for bytes it could not read, and "\0" reads as
        // a NUL. Neither names a folder for sure, so no folder is chosen in its place.
        const QString text = stored.toString();
        // Only the first reason found is kept: NUL first, then characters nameBytes rejects, then
        // U+FFFD.
        if (text.contains(QChar(0)))
            facts.dataFolderUnreadable =
                QStringLiteral("the stored data location holds a NUL, which no file name can");
        else if (!nameBytes(text))
            facts.dataFolderUnreadable =
                QStringLiteral("the stored data location holds a character no file name can");
        else if (text.contains(QChar(QChar::ReplacementCharacter)))
            facts.dataFolderUnreadable = QStringLiteral(
                "the stored data location holds U+FFFD, which stands for bytes the settings could not read");
        // The raw stored text replaces the chosen folder, so that the planner's refusal names what
        // was stored.
        if (!facts.dataFolderUnreadable.isEmpty())
            facts.dataFolder = text;
    }

    facts.wellKnownFolders = wellKnownFolders(environment, facts.home, facts.configFolder);
    facts.systemFolders = systemFolders();
    facts.settings = settingsPaths(facts.home, facts.configFolder);
    facts.settingsFolders = settingsFolders(facts.home, facts.configFolder);
    facts.package = owningPackage(toolPath, log);
    facts.prefixFromProduct = layout.prefixFromProduct;
    facts.outsideFiles = layout.outsideFiles;
    facts.mountPoints = mountPoints();
    // An effective user id of 0 means the tool already has administrator rights.
    facts.privileged = ::geteuid() == 0;
    // Only whether an administrator command can be formed matters here; adminMissing later serves
    // as the planner's refusal reason when none can.
    facts.adminAvailable =
        administratorCommand({QStringLiteral("/bin/true")}, environment, &facts.adminMissing).has_value();
    return facts;
}

} // namespace tolvane::uninstall
