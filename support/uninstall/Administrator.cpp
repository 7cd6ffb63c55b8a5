// Both sides of the administrator step: the tool's administrator mode, and the user's run that talks to it.
#include "Administrator.h"

#include "Descriptors.h"
#include "FileIdentity.h"
#include "Log.h"
#include "Platform.h"
#include "Runner.h"
#include "Signals.h"
#include "common/NameBytes.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::uninstall {

namespace {

const QByteArray RequestStart = "tolvane-uninstall-administrator 1";
// No request of a real plan comes near it; a larger one is no plan's.
constexpr qsizetype MaxInput = 1 << 20;
// How long the request itself may take to arrive once the mode runs.
constexpr std::chrono::seconds RequestLimit{60};

QByteArray hexOf(const QString& text)
{
    return nameBytes(text).value_or(text.toUtf8()).toHex();
}

std::optional<QByteArray> fromHex(const QByteArray& hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(hex);
}

// ---------------------------------------------------------------- the administrator mode

// Lines from the input, each bounded by a deadline; words to the output, whole.
class Channel {
public:
    Channel(int in, int out) : m_in(in), m_out(out) {}

    // The next line without its end; absent at the end of the input, at the deadline or past the limit.
    std::optional<QByteArray> nextLine(const QDeadlineTimer& deadline)
    {
        for (;;) {
            if (const qsizetype end = m_buffer.indexOf('\n'); end >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                return line;
            }
            if (m_closed || m_read > MaxInput)
                return std::nullopt;
            pollfd wait{m_in, POLLIN, 0};
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                return std::nullopt;
            const int ready =
                ::poll(&wait, 1, left < 0 ? -1 : static_cast<int>(std::min<qint64>(left, 1000)));
            if (ready < 0 && errno != EINTR)
                return std::nullopt;
            if (ready <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(m_in, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_closed = true;
                continue;
            }
            m_buffer.append(chunk, got);
            m_read += got;
        }
    }

    void say(const QByteArray& words)
    {
        // The user's run may be gone: a write that fails is no reason to stop (SIGPIPE is ignored).
        QByteArray line = words + '\n';
        while (!line.isEmpty()) {
            const ssize_t written = ::write(m_out, line.constData(), static_cast<size_t>(line.size()));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            line.remove(0, written);
        }
    }

private:
    int m_in;
    int m_out;
    QByteArray m_buffer;
    qsizetype m_read = 0;
    bool m_closed = false;
};

// Log lines go to the system log and, as "log" words, to the user's run, which shows them in its log.
class ReportingLog : public Log {
public:
    explicit ReportingLog(Channel& channel) : m_channel(channel) {}
    void line(const QString& text) override
    {
        systemLogLine(text);
        m_channel.say("log " + hexOf(text));
    }

private:
    Channel& m_channel;
};

struct Entry {
    QString path;
    FileId planned;
    QStringList keep;
    bool last = false;
};

std::optional<Entry> parseEntry(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 4 || (fields[0] != "now" && fields[0] != "last"))
        return std::nullopt;
    Entry entry;
    entry.last = fields[0] == "last";
    bool deviceOk = false;
    bool inodeOk = false;
    entry.planned = {static_cast<dev_t>(fields[1].toULongLong(&deviceOk)),
                     static_cast<ino_t>(fields[2].toULongLong(&inodeOk))};
    const auto path = fromHex(fields[3]);
    if (!deviceOk || !inodeOk || !path || !path->startsWith('/') || path->contains('\0'))
        return std::nullopt;
    entry.path = nameFromBytes(*path);
    if (entry.last && fields.size() > 4)
        return std::nullopt;
    for (qsizetype i = 4; i < fields.size(); ++i) {
        const auto name = fromHex(fields[i]);
        if (!name || name->isEmpty() || name->contains('/') || name->contains('\0') || *name == "." ||
            *name == "..")
            return std::nullopt;
        entry.keep.append(nameFromBytes(*name));
    }
    return entry;
}

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Why the reached entry must never be removed with administrator rights, whatever the request says: the
// root, a system folder or a folder that holds one, a home folder or a disk where those live.
QString systemFolderGuard(const Reached& reached)
{
    const FileId entry{reached.entry->st_dev, reached.entry->st_ino};
    struct stat holder;
    const bool holderKnown = ::fstat(reached.folder.get(), &holder) == 0;
    for (const SystemFolder& folder : systemFolders()) {
        QString at = resolved(folder.path);
        if (at.isEmpty())
            continue;
        if (folder.holdsUserData && holderKnown) {
            const auto id = identityOf(at);
            if (id && *id == FileId{holder.st_dev, holder.st_ino})
                return QStringLiteral("it is a home folder or a disk in %1").arg(folder.path);
        }
        for (;;) {
            const auto id = identityOf(at);
            if (id && *id == entry)
                return QStringLiteral("it is the system folder %1 or holds it").arg(folder.path);
            if (at == QLatin1String("/"))
                break;
            at = parentPath(at);
        }
    }
    return {};
}

// Each entry reached by descriptor and checked against the plan; absent (the refusal logged) when one is
// not the planned entry any more or is guarded.
std::optional<std::vector<Reached>> reachAll(const std::vector<Entry>& entries, Log& log)
{
    std::vector<Reached> all;
    for (const Entry& entry : entries) {
        QString why;
        auto reached = reachPlanned(entry.path, entry.planned, &why);
        if (reached && reached->entry) {
            why = systemFolderGuard(*reached);
            // Removal never enters another mount; one found now refuses the step before anything goes.
            if (why.isEmpty())
                why = mountAtOrBelow(*reached, entry.path);
        }
        if (!reached || !why.isEmpty()) {
            log.line(
                refusalLine({Action::Kind::Refuse, entry.path, QStringLiteral("the product path"), why}));
            return std::nullopt;
        }
        all.push_back(std::move(*reached));
    }
    return all;
}

bool removeAll(const std::vector<Entry>& entries, std::vector<Reached>& reached, Log& log)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (!reached[i].entry) {
            log.line(QStringLiteral("%1 was already gone").arg(entry.path));
            continue;
        }
        if (const QString why = removeByDescriptor(reached[i], entry.path, entry.keep); !why.isEmpty()) {
            log.line(
                QStringLiteral("could not remove %1 with administrator rights: %2").arg(entry.path, why));
            return false;
        }
        log.line(
            entry.keep.isEmpty()
                ? QStringLiteral("removed %1 with administrator rights").arg(entry.path)
                : QStringLiteral("removed everything in %1 but %2, which go last, with administrator rights")
                      .arg(entry.path, entry.keep.join(QStringLiteral(" and "))));
    }
    return true;
}

enum class Next { Go, Pause, Stop };

// Waits for the word: "pause" ends this run of the mode with nothing more done, for another run to go on
// from there; anything else, the end of the input or the deadline stops it.
Next awaitWord(Channel& channel, const QByteArray& word, std::chrono::milliseconds limit)
{
    const auto line = channel.nextLine(QDeadlineTimer(limit));
    if (line && *line == word)
        return Next::Go;
    return line && *line == "pause" ? Next::Pause : Next::Stop;
}

// The package of a "package" line: a name as the package manager writes it, nothing else.
std::optional<QString> parsePackage(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 2 || fields[0] != "package")
        return std::nullopt;
    const auto name = fromHex(fields[1]);
    if (!name)
        return std::nullopt;
    const QString package = QString::fromLatin1(*name);
    if (!isPackageName(package))
        return std::nullopt;
    return package;
}

} // namespace

int runAdministratorMode(int in, int out)
{
    std::signal(SIGPIPE, SIG_IGN);
    Channel channel(in, out);
    ReportingLog log(channel);
    const QString nothing = QStringLiteral("nothing was removed with administrator rights");
    const QDeadlineTimer requestDeadline(RequestLimit);
    const auto start = channel.nextLine(requestDeadline);
    std::vector<Entry> now;
    std::vector<Entry> last;
    std::optional<QString> package;
    bool complete = start && *start == RequestStart;
    while (complete) {
        const auto line = channel.nextLine(requestDeadline);
        if (!line) {
            complete = false;
        } else if (*line == "end") {
            break;
        } else if (const auto entry = parseEntry(*line)) {
            (entry->last ? last : now).push_back(*entry);
        } else if (const auto name = parsePackage(*line); name && !package) {
            package = name;
        } else {
            complete = false;
        }
    }
    if (!complete || (now.empty() && last.empty() && !package)) {
        log.line(QStringLiteral("the administrator mode got no complete request; %1").arg(nothing));
        return 2;
    }
    // Everything is checked before the user's run goes on (it stops the server next).
    std::vector<Entry> all = now;
    all.insert(all.end(), last.begin(), last.end());
    if (!reachAll(all, log)) {
        log.line(nothing);
        return 1;
    }
    // The only package it removes is the one this very program came with.
    if (package) {
        const QString self = ownExecutablePath();
        const auto owner = owningPackageAsAdministrator(self, log);
        if (owner != package) {
            log.line(refusalLine({Action::Kind::Refuse, *package, QStringLiteral("the package"),
                                  QStringLiteral("it is not the package of %1").arg(self)}));
            log.line(nothing);
            return 1;
        }
    }
    channel.say("ready");
    if (const Next next = awaitWord(channel, "remove", AdministratorLimit); next != Next::Go) {
        if (next == Next::Pause)
            return 0;
        log.line(QStringLiteral("the uninstall did not go on; %1").arg(nothing));
        return 1;
    }
    const QString stays =
        QStringLiteral("the uninstall tool and its marker stay, so that the uninstall can run again");
    auto reached = reachAll(now, log);
    if (!reached) {
        log.line(nothing);
        return 1;
    }
    if (!removeAll(now, *reached, log)) {
        log.line(stays);
        return 1;
    }
    channel.say("removed");
    if (last.empty() && !package)
        return 0;
    // The tool and its marker only once the user's part is done: without "finish" they stay.
    const Next next = awaitWord(channel, "finish", AdministratorLimit);
    if (next == Next::Pause && !arrivedTerminationSignal())
        return 0;
    if (next != Next::Go || arrivedTerminationSignal()) {
        log.line(QStringLiteral("the rest of the uninstall did not finish; %1").arg(stays));
        return 1;
    }
    reached = reachAll(last, log);
    if (!reached || !removeAll(last, *reached, log)) {
        log.line(stays);
        return 1;
    }
    // The package takes the tool with it: the very last step.
    if (package && !removePackageAsAdministrator(*package, log)) {
        log.line(QStringLiteral("could not remove the package %1; the uninstall tool stays with it, so that "
                                "the uninstall can run again")
                     .arg(*package));
        return 1;
    }
    channel.say("finished");
    return 0;
}

QByteArray administratorRequest(const std::vector<Action>& removals, const std::optional<QString>& package)
{
    QByteArray request = RequestStart + '\n';
    if (package)
        request += "package " + package->toLatin1().toHex() + '\n';
    for (const Action& action : removals) {
        if (!action.identity)
            continue; // not there when planned: nothing to remove
        request += (action.last ? "last " : "now ") + QByteArray::number(quint64(action.identity->device)) +
                   ' ' + QByteArray::number(quint64(action.identity->inode)) + ' ' + hexOf(action.subject);
        for (const QString& name : action.keep)
            request += ' ' + hexOf(name);
        request += '\n';
    }
    return request + "end\n";
}

// ---------------------------------------------------------------- the user's side

namespace {

std::vector<Action> lastOf(const std::vector<Action>& removals)
{
    std::vector<Action> last;
    for (const Action& action : removals) {
        if (action.last)
            last.push_back(action);
    }
    return last;
}

} // namespace

Prompt systemPrompt(const QProcessEnvironment& environment)
{
    return {administratorConverses(),
            [environment](const QStringList& command, QString* missing) {
                return administratorCommand(command, environment, missing);
            },
            administratorSteps};
}

AdministratorStep::AdministratorStep(const std::vector<Action>& removals,
                                     const std::optional<QString>& package, const QString& tool,
                                     Prompt prompt, Log& log)
    : m_request(administratorRequest(removals, package)),
      m_lastRequest(administratorRequest(lastOf(removals), package)), m_tool(tool),
      m_prompt(std::move(prompt)), m_log(log)
{
    QStringList paths;
    for (const Action& action : removals)
        paths.append(action.subject);
    paths.removeDuplicates();
    if (package)
        paths.append(QStringLiteral("the package %1").arg(*package));
    m_asking =
        QStringLiteral("asking for administrator rights to remove: %1").arg(paths.join(QStringLiteral(", ")));
}

AdministratorStep::~AdministratorStep()
{
    end();
}

void AdministratorStep::handle(const QByteArray& line, const QByteArray& word, bool* found)
{
    const QByteArray text = line.trimmed();
    if (text.startsWith("log ")) {
        if (const auto bytes = fromHex(text.mid(4)))
            m_log.line(nameFromBytes(*bytes));
    } else if (!word.isEmpty() && text == word) {
        *found = true;
    } else if (!m_prompt.converses && text.startsWith("exit ")) {
        m_stepEnded = true;
    } else if (!m_prompt.converses && !text.isEmpty() && text != "ready" && text != "removed" &&
               text != "finished") {
        // What the prompt itself said (a cancel, an error of its script).
        m_said.append(QString::fromUtf8(text));
    }
}

bool AdministratorStep::await(const QByteArray& word)
{
    bool found = false;
    m_stepEnded = false;
    // A step's run of the mode answers whole, its exit status last: read to there, so that nothing of it
    // is left for the next step.
    const auto done = [&] { return m_prompt.converses ? found : m_stepEnded; };
    for (;;) {
        while (!done() && m_process.canReadLine()) {
            // A prompt that hands the output back at its end may end its lines with CR.
            for (const QByteArray& line : m_process.readLine().split('\r'))
                handle(line, word, &found);
        }
        if (done())
            return found;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        const qint64 left = m_deadline.remainingTime();
        if (left == 0) {
            m_log.line(
                QStringLiteral("the administrator step did not answer within %1 minutes")
                    .arg(std::chrono::duration_cast<std::chrono::minutes>(AdministratorLimit).count()));
            return false;
        }
        m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 1000)));
    }
}

bool AdministratorStep::start(const Command& admin)
{
    m_log.line(m_asking);
    m_process.setProgram(admin.program);
    m_process.setArguments(admin.arguments);
    // A prompt that runs the mode once a step answers on its standard error, where its script logs.
    m_process.setProcessChannelMode(m_prompt.converses ? QProcess::SeparateChannels
                                                       : QProcess::MergedChannels);
    const bool ownSession = !admin.asksOnTerminal;
    m_process.setChildProcessModifier([ownSession] {
        if (ownSession)
            ::setsid();
        releaseTerminationSignalsInChild();
    });
    m_process.start();
    if (!m_process.waitForStarted(30000)) {
        m_log.line(m_process.errorString());
        return false;
    }
    m_started = true;
    return true;
}

bool AdministratorStep::step(const QByteArray& word, const QByteArray& answer)
{
    m_deadline = QDeadlineTimer(AdministratorLimit);
    return say(word) && await(answer);
}

bool AdministratorStep::say(const QByteArray& word)
{
    if (m_prompt.converses)
        return m_process.write(word + '\n') == word.size() + 1;
    // The next step's word, whole or not at all: the prompt's script takes it when the file appears.
    const QString next = m_steps->filePath(QStringLiteral("step"));
    QFile file(next + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly) || file.write(word) != word.size() || !file.flush()) {
        m_log.line(QStringLiteral("could not hand the administrator step its next step: %1")
                       .arg(file.errorString()));
        return false;
    }
    file.close();
    if (::rename(encoded(file.fileName()).constData(), encoded(next).constData()) != 0) {
        m_log.line(
            QStringLiteral("could not hand the administrator step its next step: %1").arg(errorText(errno)));
        return false;
    }
    return true;
}

bool AdministratorStep::open()
{
    QString missing;
    std::optional<Command> admin;
    if (m_prompt.converses) {
        admin = m_prompt.command({m_tool, QString::fromLatin1(AdministratorOption)}, &missing);
    } else {
        // The system's prompt runs the administrator mode to its end each time: one run a step, each
        // given the request again and checking it again, under the one prompt's authorization.
        m_steps = std::make_unique<QTemporaryDir>();
        if (!m_steps->isValid()) {
            m_log.line(QStringLiteral("could not make a folder for the administrator step: %1")
                           .arg(m_steps->errorString()));
            return false;
        }
        admin = m_prompt.steps(m_tool, m_request, m_lastRequest, m_steps->filePath(QStringLiteral("step")),
                               &missing);
    }
    if (!admin) {
        m_log.line(missing);
        return false;
    }
    if (!start(*admin))
        return false;
    bool ready = false;
    if (m_prompt.converses) {
        m_deadline = QDeadlineTimer(AdministratorLimit);
        m_process.write(m_request);
        ready = await("ready");
    } else {
        ready = step("check", "ready");
    }
    if (ready)
        return true;
    end();
    m_log.line(QStringLiteral("the administrator step was cancelled or refused (exit status %1); nothing was "
                              "changed, and the uninstall can run again")
                   .arg(m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1));
    return false;
}

bool AdministratorStep::remove()
{
    m_removed = step("remove", "removed");
    if (!m_removed)
        end();
    return m_removed;
}

bool AdministratorStep::finish()
{
    m_finished = step("finish", "finished");
    end();
    return m_finished;
}

void AdministratorStep::end()
{
    if (!m_started || m_ended)
        return;
    m_ended = true;
    // The end of its input tells the administrator mode that nothing more comes; a prompt that runs it a
    // step at a time is told by a step it does not know.
    if (!m_prompt.converses)
        say("end");
    m_process.closeWriteChannel();
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ignored = false;
    while (m_process.canReadLine())
        handle(m_process.readLine(), {}, &ignored);
    for (const QByteArray& line : m_process.readAllStandardOutput().split('\n'))
        handle(line, {}, &ignored);
    m_said +=
        QString::fromUtf8(m_process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!m_said.isEmpty())
        m_log.line(
            QStringLiteral("the administrator command said: %1").arg(m_said.join(QStringLiteral(" | "))));
}

} // namespace tolvane::uninstall
