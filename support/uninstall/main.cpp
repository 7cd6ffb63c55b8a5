// Tolvane_Uninstall.tool: removes the Tolvane controller, its settings and login entries and, when asked,
// moves the server's data folder to the user's Trash. The controller runs it from the product folder.
//
// Usage: Tolvane_Uninstall.tool [--plan] yes yes|no
//   first answer   "yes" confirms the uninstall
//   second answer  "yes" also moves the data folder to the Trash, "no" keeps it untouched
//   --plan         prints what the run would do, one action a line, and changes nothing
//
// Tolvane_Uninstall.tool --remove-as-administrator is the tool as the run starts it with administrator
// rights: it removes what the run hands it on its standard input (see Administrator.h), and nothing else.
//
// Exit status: 0 when everything asked for was done; 1 when something was refused or failed, the
// uninstall was not confirmed, a signal stopped it or the server kept running; 2 on a usage error.
#include "Administrator.h"
#include "Log.h"
#include "Platform.h"
#include "Signals.h"
#include "Uninstall.h"
#include "common/NameBytes.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstring>
#include <unistd.h>

extern char** environ;

namespace {

// Qt's own warnings (a Trash it cannot find, a runtime folder) become log lines like every other.
void logQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    static tolvane::uninstall::Log log;
    log.line(QStringLiteral("Qt: %1").arg(message));
}

// The environment with every value read as the bytes it is (Qt's own reading replaces the bytes of a
// name that is not UTF-8).
QProcessEnvironment environmentAsNames()
{
    QProcessEnvironment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray pair(*entry);
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            environment.insert(QString::fromLatin1(pair.left(equals)),
                               tolvane::nameFromBytes(pair.mid(equals + 1)));
    }
    return environment;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread exists, so that every thread holds them too.
    tolvane::uninstall::holdTerminationSignals();
    // With administrator rights the tool reads nothing of the environment: no application object, no
    // plugins, no settings; its only input is its standard input.
    if (argc == 2 && std::strcmp(argv[1], tolvane::uninstall::AdministratorOption) == 0)
        return tolvane::uninstall::runAdministratorMode(STDIN_FILENO, STDOUT_FILENO);
    qInstallMessageHandler(logQtMessage);
    QCoreApplication application(argc, argv);
    tolvane::uninstall::Log log;
    return tolvane::uninstall::runTool(QCoreApplication::arguments().mid(1), environmentAsNames(),
                                       tolvane::uninstall::ownExecutablePath(), log);
}
