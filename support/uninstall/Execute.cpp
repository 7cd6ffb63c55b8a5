// The run: the plan's actions in order, each step finished before a held signal is looked at.
#include "Administrator.h"
#include "Descriptors.h"
#include "FileIdentity.h"
#include "Log.h"
#include "Platform.h"
#include "Runner.h"
#include "Signals.h"
#include "Uninstall.h"
#include "server/DataLocation.h"
#include "uninstall/UninstallTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>

namespace tolvane::uninstall {

namespace {

using Kind = Action::Kind;

// How long a server command may take.
constexpr std::chrono::seconds ServerCommandLimit{30};
// A stop that returns before the server has exited gets this many looks, a second apart.
constexpr int StatusLooks = 5;

// Example: kind name, a space, then the subject; used for the done and not-done lists of an
// interrupted run.
QString described(const Action& action)
{
    return kindName(action.kind) + QLatin1Char(' ') + action.subject;
}

// Removes the planned entry with the user's own rights, reached by descriptor and checked to be the one
// planned; a link goes as a link. Answers why it failed, or empty; an entry already gone counts as removed.
QString removePlanned(const Action& action, bool* gone)
{
    // An entry that is no longer the planned one is refused with the reason from reachPlanned; one
    // that is gone sets gone, and removeByDescriptor then answers empty for it.
    QString why;
    const auto reached = reachPlanned(action.subject, action.identity, &why);
    if (!reached)
        return why;
    *gone = !reached->entry;
    return removeByDescriptor(*reached, action.subject, action.keep);
}

// Carries out a plan's actions in order, remembering each finished one for the report when a
// signal stops the run; the administrator step, when needed, is opened once before the first
// action and used by the AdminRemove and RemovePackage actions.
class Run {
public:
    Run(const Plan& plan, const Facts& facts, const QProcessEnvironment& environment, Log& log)
        : m_plan(plan), m_facts(facts), m_environment(environment), m_log(log)
    {
    }

    int run();

private:
    bool stopServer(const QString& executable);
    bool openAdministratorStep();
    bool removePackage(const QString& package);
    RunResult runAsAdministrator(const QStringList& command);
    void interrupted(int signal, std::size_t next);

    const Plan& m_plan;
    const Facts& m_facts;
    const QProcessEnvironment& m_environment;
    Log& m_log;
    QStringList m_done;
    // The administrator mode of the tool, when the plan needs administrator rights.
    std::unique_ptr<AdministratorStep> m_admin;
};

// next is the index of the first action not carried out; it and every later action are listed as
// not done.
void Run::interrupted(int signal, std::size_t next)
{
    QStringList notDone;
    for (std::size_t i = next; i < m_plan.actions.size(); ++i)
        notDone.append(described(m_plan.actions[i]));
    m_log.line(QStringLiteral("stopped by %1; done: %2; not done: %3")
                   .arg(QString::fromLatin1(signalName(signal)),
                        m_done.isEmpty() ? QStringLiteral("nothing") : m_done.join(QStringLiteral(", ")),
                        notDone.isEmpty() ? QStringLiteral("nothing") : notDone.join(QStringLiteral(", "))));
}

// The server is stopped with the data folder as its home, resolved where possible and as recorded
// otherwise; the stop command's own result is only logged, and whether the server has stopped is
// decided by the status command alone.
bool Run::stopServer(const QString& executable)
{
    RunOptions options;
    options.limit = ServerCommandLimit;
    QProcessEnvironment environment = m_environment;
    if (m_facts.dataFolder) {
        const QString folder = resolved(*m_facts.dataFolder);
        environment.insert(ServerHomeVariable, folder.isEmpty() ? *m_facts.dataFolder : folder);
    }
    options.environment = environment;
    m_log.line(QStringLiteral("stopping the server with %1").arg(executable));
    const RunResult stop = runBounded(executable, {QStringLiteral("stop")}, options);
    if (!stop.said().isEmpty())
        m_log.line(QStringLiteral("the server's stop command said: %1").arg(stop.said()));
    if (stop.ended)
        m_log.line(QStringLiteral("the server's stop command did not end within %1 seconds and was ended")
                       .arg(ServerCommandLimit.count()));
    else if (stop.exitCode != 0)
        m_log.line(QStringLiteral("the server's stop command failed (exit status %1)").arg(stop.exitCode));
    // The first look is made at once and each further one after a second, so five status commands
    // at most; all exiting 0, or none of them starting, answers false.
    for (int look = 0; look < StatusLooks; ++look) {
        if (look > 0)
            QThread::sleep(1);
        const RunResult status = runBounded(executable, {QStringLiteral("status")}, options);
        if (status.ended) {
            m_log.line(
                QStringLiteral("the server's status command did not end within %1 seconds and was ended")
                    .arg(ServerCommandLimit.count()));
            // A status that does not answer cannot tell that the server has stopped.
            return false;
        }
        // Exit status 0 means the server still runs.
        if (status.started && status.exitCode != 0)
            return true;
    }
    return false;
}

RunResult Run::runAsAdministrator(const QStringList& command)
{
    RunOptions options;
    options.limit = AdministratorLimit;
    // A run that already has the rights runs the command itself; otherwise the system's way of
    // asking wraps it, and without one the reason is answered as the failure with nothing run.
    if (m_facts.privileged)
        return runBounded(command.first(), command.mid(1), options);
    QString missing;
    const std::optional<Command> admin = administratorCommand(command, m_environment, &missing);
    if (!admin) {
        RunResult none;
        none.failure = missing;
        return none;
    }
    // A prompt that does not ask on the terminal gets the command in its own session.
    options.ownSession = !admin->asksOnTerminal;
    return runBounded(admin->program, admin->arguments, options);
}

bool Run::openAdministratorStep()
{
    // Collects every AdminRemove action and the package; a later RemovePackage action replaces an
    // earlier one's subject.
    std::vector<Action> removals;
    std::optional<QString> package;
    for (const Action& action : m_plan.actions) {
        if (action.kind == Kind::AdminRemove)
            removals.push_back(action);
        // The package goes last, through the administrator mode, unless the tool has the rights itself.
        if (action.kind == Kind::RemovePackage && !m_facts.privileged)
            package = action.subject;
    }
    // Nothing for the administrator mode means no prompt and success.
    if (removals.empty() && !package)
        return true;
    // Each still the entry that was planned before the prompt: a changed one asks for nothing.
    for (const Action& action : removals) {
        QString why;
        if (!reachPlanned(action.subject, action.identity, &why)) {
            m_log.line(refusalLine({Kind::Refuse, action.subject, QStringLiteral("the product path"), why}));
            m_log.line(
                QStringLiteral("the removal with administrator rights was not asked for; nothing of the "
                               "user's was touched, and the uninstall can run again"));
            return false;
        }
    }
    // One prompt, before anything changes: the administrator mode then waits for each of its steps.
    m_admin = std::make_unique<AdministratorStep>(removals, package, m_facts.tool,
                                                  systemPrompt(m_environment), m_log);
    return m_admin->open();
}

// Through the administrator mode, finish is asked only when remove succeeded; otherwise the
// package removal command runs with administrator rights and counts as done on exit status 0.
bool Run::removePackage(const QString& package)
{
    bool removed = false;
    if (m_admin) {
        // The administrator mode, asked before anything changed, removes the package only now.
        removed = m_admin->remove() && m_admin->finish();
    } else {
        m_log.line(QStringLiteral("removing the Debian package %1").arg(package));
        const RunResult result = runAsAdministrator(packageRemovalCommand(package));
        if (!result.failure.isEmpty())
            m_log.line(result.failure);
        if (!result.said().isEmpty())
            m_log.line(QStringLiteral("the package removal said: %1").arg(result.said()));
        removed = result.exitCode == 0;
    }
    // Success also needs the tool to be gone: a package removal that exited 0 but left the tool in
    // place counts as failed.
    const bool toolStays = entryExists(m_facts.tool);
    if (removed && !toolStays) {
        m_log.line(QStringLiteral("removed the package %1").arg(package));
        return true;
    }
    m_log.line(toolStays
                   ? QStringLiteral("could not remove the package %1; the uninstall tool stays with it, so "
                                    "that the uninstall can run again")
                         .arg(package)
                   : QStringLiteral("could not remove the package %1").arg(package));
    return false;
}

int Run::run()
{
    bool failed = false;
    const auto& actions = m_plan.actions;
    // The prompt comes before the first action, so a cancelled prompt or a refused entry leaves
    // everything as it was.
    if (!openAdministratorStep())
        return 1;
    std::size_t i = 0;
    while (i < actions.size()) {
        // A held signal is looked at only between steps, so each step runs to its end first.
        if (const auto signal = arrivedTerminationSignal()) {
            interrupted(*signal, i);
            return 1;
        }
        const Action& action = actions[i];
        // next is the index after this step; an AdminRemove step moves it past its whole group.
        std::size_t next = i + 1;
        // A failed setting removal keeps the "last" actions (the tool and its marker) from
        // running; the loop ends and the failure is reported with exit status 1 below.
        if (action.last && failed) {
            m_log.line(
                QStringLiteral("the uninstall tool and its marker stay in %1, so that the uninstall can "
                               "run again")
                    .arg(m_facts.productFolder));
            break;
        }
        switch (action.kind) {
        case Kind::Refuse:
            m_log.line(refusalLine(action));
            return 1;
        case Kind::StopServer:
            if (!stopServer(action.subject)) {
                m_log.line(refusalLine(
                    {Kind::Refuse, QStringLiteral("-"), QStringLiteral("the uninstall"),
                     QStringLiteral("the Tolvane server is still running; stop it and try again")}));
                return 1;
            }
            break;
        case Kind::AdminRemove: {
            // The administrator mode removes them all at once: the product first, the tool, its marker and
            // their folder when everything else is done.
            for (next = i; next < actions.size() && actions[next].kind == Kind::AdminRemove &&
                           actions[next].last == action.last;
                 ++next) {
            }
            if (!m_admin || !(action.last ? m_admin->finish() : m_admin->remove())) {
                m_log.line(
                    QStringLiteral("the removal with administrator rights did not finish; nothing of the "
                                   "user's was touched by it, and the uninstall can run again"));
                return 1;
            }
            break;
        }
        case Kind::RemovePackage:
            if (!removePackage(action.subject))
                return 1;
            break;
        case Kind::UserRemove: {
            bool gone = false;
            // A user entry that cannot be removed ends the run at once, unlike a setting, which
            // only marks the run as failed and lets it go on.
            if (const QString why = removePlanned(action, &gone); !why.isEmpty()) {
                m_log.line(QStringLiteral("could not remove %1: %2; the uninstall did not finish")
                               .arg(action.subject, why));
                return 1;
            }
            m_log.line(gone ? QStringLiteral("%1 was already gone").arg(action.subject)
                       : action.keep.isEmpty()
                           ? QStringLiteral("removed %1").arg(action.subject)
                           : QStringLiteral("removed everything in %1 but %2, which go last")
                                 .arg(action.subject, action.keep.join(QStringLiteral(" and "))));
            break;
        }
        case Kind::RemoveSetting: {
            beforeRemovingSetting(action.subject, m_log);
            bool gone = false;
            if (const QString why = removePlanned(action, &gone); !why.isEmpty()) {
                m_log.line(QStringLiteral("could not remove %1: %2").arg(action.subject, why));
                failed = true;
            } else {
                m_log.line(gone ? QStringLiteral("%1 was already gone").arg(action.subject)
                                : QStringLiteral("removed %1").arg(action.subject));
            }
            break;
        }
        case Kind::UnsetEnvironment:
            unsetSessionVariable(action.subject, m_log);
            break;
        case Kind::Trash: {
            QString why;
            const auto reached = reachPlanned(action.subject, action.identity, &why);
            if (!reached) {
                m_log.line(
                    refusalLine({Kind::Refuse, action.subject, QStringLiteral("the Trash step for"), why}));
                m_log.line(QStringLiteral("%1 stays where it is").arg(action.subject));
                return 1;
            }
            // Read before the absence check; a present entry that is a symbolic link is moved as
            // the link itself, and the log tells which.
            const bool isData = !reached->entry || !S_ISLNK(reached->entry->st_mode);
            if (!reached->entry) {
                m_log.line(QStringLiteral("%1 is no longer there; nothing to move").arg(action.subject));
                break;
            }
            QString where;
            if (const QString failure = moveToTrash(*reached, action.subject, *action.trash, &where);
                !failure.isEmpty()) {
                m_log.line(QStringLiteral("could not move %1 to the Trash: %2; it stays where it is")
                               .arg(action.subject, failure));
                return 1;
            }
            m_log.line(
                isData
                    ? QStringLiteral("moved the data folder %1 to the Trash: %2").arg(action.subject, where)
                    : QStringLiteral("moved the link %1, which led to the data folder, to the Trash: %2")
                          .arg(action.subject, where));
            break;
        }
        case Kind::Keep:
            m_log.line(QStringLiteral("keeping the data folder %1").arg(action.subject));
            break;
        }
        // Every action of the step, a whole AdminRemove group included, is recorded as done.
        for (std::size_t done = i; done < next; ++done)
            m_done.append(described(actions[done]));
        i = next;
    }
    // A signal held during the last step is still reported, with nothing left undone.
    if (const auto signal = arrivedTerminationSignal()) {
        interrupted(*signal, actions.size());
        return 1;
    }
    if (failed) {
        m_log.line(
            QStringLiteral("the uninstall did not finish: some things could not be removed (see above)"));
        return 1;
    }
    m_log.line(QStringLiteral("uninstall done"));
    return 0;
}

} // namespace

int execute(const Plan& plan, const Facts& facts, const QProcessEnvironment& environment, Log& log)
{
    return Run(plan, facts, environment, log).run();
}

namespace {

// Logs the problem and the usage line and answers exit status 2, kept apart from a refusal's 1.
int usage(Log& log, const QString& problem)
{
    log.line(problem);
    log.line(
        QStringLiteral("usage: %1 [--plan] yes yes|no (confirm; also move the data folder to the Trash or "
                       "keep it); nothing removed")
            .arg(UninstallToolName));
    return 2;
}

} // namespace

int runTool(const QStringList& arguments, const QProcessEnvironment& environment, const QString& toolPath,
            Log& log)
{
    QStringList answers = arguments;
    // Examples: "yes no" uninstalls and keeps the data folder; "--plan yes yes" only prints the
    // plan; "no yes" ends with status 1; "no maybe" is a usage error, because the second answer is
    // checked before the first.
    const bool planOnly = !answers.isEmpty() && answers.first() == QLatin1String("--plan");
    if (planOnly)
        answers.removeFirst();
    if (answers.size() != 2)
        return usage(log, QStringLiteral("expected 2 arguments, got %1").arg(answers.size()));
    if (answers[1] != QLatin1String("yes") && answers[1] != QLatin1String("no"))
        return usage(log,
                     QStringLiteral("the second argument must be yes or no, not \"%1\"").arg(answers[1]));
    if (answers[0] == QLatin1String("no")) {
        log.line(QStringLiteral("the uninstall was not confirmed; nothing removed"));
        return 1;
    }
    if (answers[0] != QLatin1String("yes"))
        return usage(log, QStringLiteral("the first argument must be yes, not \"%1\"").arg(answers[0]));
    const bool removeData = answers[1] == QLatin1String("yes");

    // One run at a time: the tool's own file is locked for the whole run, before anything is planned. The
    // tool is removed last, and the lock stays with the open file.
    Descriptor lock;
    // Only a real run locks; a plan-only run can go alongside one. LOCK_NB makes a second run
    // refuse at once (EWOULDBLOCK) instead of waiting.
    if (!planOnly) {
        const QByteArray tool = encoded(toolPath);
        // A tool path without bytes gives an invalid descriptor and so a refusal.
        lock = Descriptor(tool.isEmpty() ? -1 : ::open(tool.constData(), O_RDONLY | O_CLOEXEC));
        if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            log.line(
                refusalLine({Action::Kind::Refuse, QStringLiteral("-"), QStringLiteral("the uninstall"),
                             errno == EWOULDBLOCK
                                 ? QStringLiteral("another uninstall is running")
                                 : QStringLiteral("the tool cannot lock itself: %1").arg(errorText(errno))}));
            return 1;
        }
    }
    // The facts are gathered only once the lock is held.
    const Facts facts = gatherFacts(environment, toolPath, removeData, log);
    log.line(QStringLiteral("uninstalling Tolvane (product folder %1; move the data folder to the Trash: %2)")
                 .arg(facts.productFolder, answers[1]));
    if (facts.dataFolder)
        log.line(QStringLiteral("data folder: %1").arg(*facts.dataFolder));
    else
        log.line(QStringLiteral("no data folder found"));
    const Plan plan = makePlan(facts);
    if (planOnly) {
        std::fputs(planText(plan).toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
    // Every refusal is told, each on its line; then nothing is done.
    for (const Action& refusal : plan.of(Action::Kind::Refuse))
        log.line(refusalLine(refusal));
    // A refused plan answers 1 whether or not only the plan was asked for; a plan-only run without
    // refusals answers 0 and nothing is executed.
    if (planOnly || plan.refused())
        return plan.refused() ? 1 : 0;
    return execute(plan, facts, environment, log);
}

} // namespace tolvane::uninstall
