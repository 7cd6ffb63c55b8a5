// Bounded runs through QProcess; the program leads a process group of its own so that the whole group
// can be ended.
#include "Runner.h"

#include "Signals.h"
#include "common/NameBytes.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

namespace tolvane::uninstall {

namespace {

constexpr std::chrono::seconds GraceBeforeKill{5};

void signalGroup(qint64 pid, int signal, bool group)
{
    if (pid <= 0)
        return;
    ::kill(group ? -static_cast<pid_t>(pid) : static_cast<pid_t>(pid), signal);
}

// The program, its arguments and its environment as the exact bytes that execve gets, prepared before the
// fork: QProcess would encode each value through the locale, which changes a name that is not UTF-8.
class ExactCommand {
public:
    ExactCommand(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        m_words.push_back(nameBytes(program).value_or(program.toLocal8Bit()));
        for (const QString& argument : arguments)
            m_words.push_back(nameBytes(argument).value_or(argument.toLocal8Bit()));
        for (const QString& key : environment.keys()) {
            // A value that no byte string can be (a NUL in it) is left out rather than changed.
            if (const auto value = nameBytes(environment.value(key)))
                m_environment.push_back(key.toLatin1() + '=' + *value);
        }
        for (const QByteArray& word : m_words)
            m_argv.push_back(word.constData());
        m_argv.push_back(nullptr);
        for (const QByteArray& entry : m_environment)
            m_envp.push_back(entry.constData());
        m_envp.push_back(nullptr);
    }

    // In the child between fork and exec: only execve and _exit, which are safe there.
    [[noreturn]] void exec() const
    {
        ::execve(m_argv.front(), const_cast<char* const*>(m_argv.data()),
                 const_cast<char* const*>(m_envp.data()));
        ::_exit(127);
    }

private:
    std::vector<QByteArray> m_words;
    std::vector<QByteArray> m_environment;
    std::vector<const char*> m_argv;
    std::vector<const char*> m_envp;
};

} // namespace

QString RunResult::said() const
{
    QStringList lines;
    for (const QByteArray* stream : {&output, &errors}) {
        for (const QString& line : QString::fromUtf8(*stream).split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                lines.append(line.trimmed());
        }
    }
    return lines.join(QStringLiteral(" | "));
}

QString findProgram(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

RunResult runBounded(const QString& program, const QStringList& arguments, const RunOptions& options)
{
    RunResult result;
    const QString path = program.contains(QLatin1Char('/')) ? program : findProgram(program);
    if (path.isEmpty()) {
        result.failure = QStringLiteral("%1 is not installed").arg(program);
        return result;
    }
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const bool ownSession = options.ownSession;
    // With an environment of its own, the program is started by this process's own execve, at the end of
    // the steps QProcess takes in the child (descriptors, folder, session).
    std::shared_ptr<const ExactCommand> exact;
    if (options.environment)
        exact = std::make_shared<const ExactCommand>(path, arguments, *options.environment);
    process.setChildProcessModifier([ownSession, exact] {
        if (ownSession)
            ::setsid();
        releaseTerminationSignalsInChild();
        if (exact)
            exact->exec();
    });
    process.start();
    if (!process.waitForStarted(30000)) {
        result.failure = process.errorString();
        return result;
    }
    result.started = true;
    const qint64 pid = process.processId();
    if (!process.waitForFinished(static_cast<int>(options.limit.count()))) {
        result.ended = true;
        signalGroup(pid, SIGTERM, ownSession);
        if (!process.waitForFinished(static_cast<int>(std::chrono::milliseconds(GraceBeforeKill).count()))) {
            signalGroup(pid, SIGKILL, ownSession);
            process.waitForFinished(-1);
        }
    }
    // What the group left behind after its leader ended goes as well, when the leader was ended.
    if (result.ended && ownSession)
        signalGroup(pid, SIGKILL, true);
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit && !result.ended ? process.exitCode() : -1;
    return result;
}

} // namespace tolvane::uninstall
