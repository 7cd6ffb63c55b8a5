// The whole controller from launch to quit: the real binary, a second launch, and a stop at Quit
// that outlives the controller.
#include "FakeTools.h"
#include "Files.h"
#include "OtherUser.h"
#include "Printing.h"
#include "Programs.h"
#include "RecordingHost.h"
#include "Sandbox.h"
#include "app/AppDelegate.h"
#include "common/BuildInfo.h"
#include "platform/ReopenChannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tolvane::testing {
namespace {

using ::testing::IsSupersetOf;

constexpr int WaitMs = 60000;
const QByteArray RunningNotice = "Running, you can now click on 'Open in Browser' menu.";

// Listens on the path, answers "ok" to whatever comes, and writes what came into the log file.
const QString ImpostorScript = QStringLiteral(R"(
import os, signal, socket, sys
signal.alarm(120)
path, log = sys.argv[1], sys.argv[2]
try:
    os.unlink(path)
except OSError:
    pass
server = socket.socket(socket.AF_UNIX)
server.bind(path)
os.chmod(path, 0o777)
server.listen(8)
open(log, 'a').close()
while True:
    client, _ = server.accept()
    client.settimeout(5)
    try:
        got = client.recv(100)
    except OSError:
        got = b''
    with open(log, 'ab') as out:
        out.write(got)
    try:
        client.sendall(b'ok\n')
    except OSError:
        pass
    client.close()
)");

// Sends a reopen and prints the answer, if any.
const QString ReopenerScript = QStringLiteral(R"(
import socket, sys
client = socket.socket(socket.AF_UNIX)
client.settimeout(5)
client.connect(sys.argv[1])
client.sendall(b'reopen\n')
try:
    print('answer:', client.recv(100))
except OSError as error:
    print('no answer:', error)
)");

// The records of the system log in what the controller wrote to standard error, where each one is
// mirrored on a line that starts with the time and "Tolvane[<pid>] "; a record that starts with a line
// break goes on with the line that follows.
QStringList logRecords(const QByteArray& output)
{
    static const QRegularExpression recordStart(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Tolvane\\[\\d+\\] (.*)$"));
    QStringList records;
    bool startedWithABreak = false;
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = recordStart.match(line);
        if (match.hasMatch()) {
            records.append(match.captured(1));
            startedWithABreak = records.last().isEmpty();
        } else if (startedWithABreak) {
            records.last() += QLatin1Char('\n') + line;
            startedWithABreak = false;
        }
    }
    return records;
}

// A user of its own: home, configuration, runtime and data folders, the stand-in server.
class LifecycleTest : public ::testing::Test {
protected:
    LifecycleTest()
    {
        environment = sandbox.environment(QStringLiteral(TOLVANE_SERVER_PATH));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    ~LifecycleTest() override
    {
        for (QProcess* controller : {&first, &second}) {
            if (controller->state() != QProcess::NotRunning) {
                controller->terminate();
                controller->waitForFinished(10000);
            }
        }
        serverStatus(QStringLiteral("stop"));
    }

    int serverStatus(const QString& word = QStringLiteral("status"))
    {
        return runServer(QStringLiteral(TOLVANE_SERVER_PATH), word, sandbox.data);
    }
    void launch(QProcess& controller)
    {
        controller.setProcessEnvironment(environment);
        controller.setProcessChannelMode(QProcess::MergedChannels);
        controller.start(QStringLiteral(TOLVANE_CONTROLLER_PATH), {});
        ASSERT_TRUE(controller.waitForStarted(10000));
    }
    bool outputContains(QProcess& controller, const QByteArray& text)
    {
        output += controller.readAll();
        return output.contains(text);
    }

    Sandbox sandbox;
    QProcessEnvironment environment;
    QProcess first;
    QProcess second;
    QByteArray output;
};

TEST_F(LifecycleTest, TheControllerBringsTheServerUpByItselfAndASecondLaunchReopensIt)
{
    launch(first);
    ASSERT_TRUE(RecordingHost::waitFor(
        [&] { return outputContains(first, "Running, you can now click on 'Open in Browser' menu."); },
        WaitMs))
        << output.toStdString();
    EXPECT_EQ(serverStatus(), 0);

    launch(second);
    ASSERT_TRUE(second.waitForFinished(WaitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(
        RecordingHost::waitFor([&] { return outputContains(first, "Tolvane was opened again."); }, WaitMs));
    EXPECT_EQ(first.state(), QProcess::Running);

    // The platform's own request to end it: the termination step says why, the server keeps running.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(WaitMs));
    EXPECT_TRUE(outputContains(first, "Tolvane is now stopped and quit."));
    EXPECT_EQ(serverStatus(), 0);
}

TEST_F(LifecycleTest, WithoutTheExecutableTheLaunchAlertsAndEnds)
{
    environment.insert(QStringLiteral("TOLVANE_PEX"), sandbox.filePath(QStringLiteral("missing.pex")));
    launch(first);
    // The alert is modal; on the offscreen platform nobody answers it, so close it from outside by
    // ending the process politely once it is up.
    ASSERT_TRUE(RecordingHost::waitFor(
        [&] { return outputContains(first, "The Tolvane executable cannot be found."); }, WaitMs));
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(WaitMs));
    EXPECT_TRUE(outputContains(first, "Tolvane was quit because the required setup is incomplete."));
    EXPECT_FALSE(QFile::exists(sandbox.config + QStringLiteral("/Tolvane/tolvane.conf")));
    // The system log's records, as the controller mirrors them to standard error, each compared whole:
    // the one the alert sends the user to names both places it looked and the variable it read.
    EXPECT_THAT(
        logRecords(output),
        IsSupersetOf({QStringLiteral("\n* The Tolvane executable cannot be found."),
                      QStringLiteral("The Tolvane executable was looked for at '%1', which TOLVANE_PEX "
                                     "names, and at '%2'.")
                          .arg(sandbox.filePath(QStringLiteral("missing.pex")), DefaultTolvaneExecutable),
                      QStringLiteral("Tolvane was quit because the required setup is incomplete.")}));
}

TEST_F(LifecycleTest, ALaunchWhileTheControllerIsStoppedSaysSoAndNeverBecomesASecondOne)
{
    launch(first);
    ASSERT_TRUE(RecordingHost::waitFor([&] { return outputContains(first, RunningNotice); }, WaitMs))
        << output.toStdString();
    const QString socket = sandbox.runtime + QStringLiteral("/tolvane-controller.socket");
    ASSERT_TRUE(QFile::exists(socket));

    // Held still, the running controller cannot answer: the second launch waits, says so and ends.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);
    launch(second);
    const bool secondEnded = second.waitForFinished(WaitMs);
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    ASSERT_TRUE(secondEnded);
    const QByteArray said = second.readAll();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(said.contains("Tolvane is already running but does not answer")) << said.toStdString();
    // It neither polled nor started anything, and the running one's socket is still there.
    EXPECT_FALSE(said.contains("Fetching")) << said.toStdString();
    EXPECT_TRUE(QFile::exists(socket));

    // Going on, the running controller takes the next reopen.
    QProcess third;
    launch(third);
    ASSERT_TRUE(third.waitForFinished(WaitMs));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_TRUE(
        RecordingHost::waitFor([&] { return outputContains(first, "Tolvane was opened again."); }, WaitMs));
}

TEST_F(LifecycleTest, ALaunchWhileTheLoginStepRunsLongIsAnsweredAtOnce)
{
    // The login step at the first launch runs a slow stand-in for the session tool.
    FakeTools tools;
    QTemporaryDir slowBin;
    const QString started = slowBin.filePath(QStringLiteral("started"));
    const QString ended = slowBin.filePath(QStringLiteral("ended"));
    ASSERT_TRUE(writeScript(
        slowBin.filePath(QStringLiteral("dbus-update-activation-environment")),
        QStringLiteral("#!/bin/sh\ntouch '%1'\nsleep 8\ntouch '%2'\n").arg(started, ended).toUtf8()));
    const QProcessEnvironment fakes = tools.environment();
    environment.insert(QStringLiteral("PATH"),
                       slowBin.path() + QLatin1Char(':') + fakes.value(QStringLiteral("PATH")));
    environment.insert(QString::fromLatin1(FakeTools::LogVariable),
                       fakes.value(QString::fromLatin1(FakeTools::LogVariable)));

    launch(first);
    ASSERT_TRUE(RecordingHost::waitFor([&] { return QFile::exists(started); }, WaitMs))
        << output.toStdString();
    launch(second);
    ASSERT_TRUE(second.waitForFinished(WaitMs));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(
        RecordingHost::waitFor([&] { return outputContains(first, "Tolvane was opened again."); }, WaitMs))
        << output.toStdString();
    // The running controller took the reopen while the tool still ran: its loop never waited for it.
    EXPECT_FALSE(QFile::exists(ended));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(LifecycleTest, WithoutARuntimeFolderTheControllerMakesAPrivateOneAndIgnoresOtherUsers)
{
    QString why;
    const std::optional<OtherUser> other = otherUser(&why);
    if (!other)
        GTEST_SKIP() << why.toStdString();
    // Another user listens where a shared temporary folder would be, under the name a controller of
    // this user could be expected at, and answers every request.
    QTemporaryDir shared(QStringLiteral("/tmp/tolvane-shared-XXXXXX"));
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777)));
    const QString log = shared.filePath(QStringLiteral("impostor.log"));
    QProcess impostor;
    const QStringList command = other->command(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), ImpostorScript,
         QDir::tempPath() + QStringLiteral("/tolvane-controller-%1.socket").arg(::getuid()), log});
    impostor.start(command.first(), command.mid(1));
    ASSERT_TRUE(RecordingHost::waitFor([&] { return QFile::exists(log); }, WaitMs));

    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    launch(first);
    ASSERT_TRUE(RecordingHost::waitFor([&] { return outputContains(first, RunningNotice); }, WaitMs))
        << output.toStdString();
    const QString own = sandbox.home + QStringLiteral("/.cache/tolvane-runtime");
    const QFileInfo folder(own);
    EXPECT_TRUE(folder.isDir() && !folder.isSymLink());
    EXPECT_EQ(folder.ownerId(), ::getuid());
    EXPECT_EQ(folder.permissions() & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());
    EXPECT_TRUE(QFile::exists(own + QStringLiteral("/tolvane-controller.socket")));
    EXPECT_EQ(readFile(log), QByteArray());
    impostor.kill();
    impostor.waitForFinished();
    QFile::remove(QDir::tempPath() + QStringLiteral("/tolvane-controller-%1.socket").arg(::getuid()));
}

TEST_F(LifecycleTest, RunFromAFolderOthersCanWriteItWritesNoLoginEntryAndSaysWhy)
{
    // An archive unpacked in a folder that every user may write.
    QTemporaryDir unpacked;
    ASSERT_TRUE(QFile::setPermissions(unpacked.path(), QFileDevice::Permissions(0x7777)));
    const QString copy = unpacked.filePath(QStringLiteral("tolvane-controller"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_CONTROLLER_PATH), copy));
    FakeTools tools;
    const QProcessEnvironment fakes = tools.environment();
    environment.insert(QStringLiteral("PATH"), fakes.value(QStringLiteral("PATH")));
    environment.insert(QString::fromLatin1(FakeTools::LogVariable),
                       fakes.value(QString::fromLatin1(FakeTools::LogVariable)));

    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(copy, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first run's login step refuses; its alert waits for the user, its record says why.
    ASSERT_TRUE(RecordingHost::waitFor(
        [&] {
            return outputContains(first,
                                  "Tolvane did not set up your login items: other users could replace");
        },
        WaitMs))
        << output.toStdString();
    EXPECT_TRUE(outputContains(first, unpacked.path().toUtf8() + "' can be written by every user"))
        << output.toStdString();
    EXPECT_TRUE(folderEntries(sandbox.config + QStringLiteral("/autostart")).isEmpty());
    EXPECT_TRUE(folderEntries(sandbox.config + QStringLiteral("/environment.d")).isEmpty());
    EXPECT_TRUE(tools.invocations(QStringLiteral("dbus-update-activation-environment")).empty());
}

TEST_F(LifecycleTest, ADataLocationThatIsNotTextIsRefusedAndNothingTakesItsPlace)
{
    // TOLVANE_HOME names an existing folder by bytes that are not UTF-8; the folder in the home folder,
    // which the controller would otherwise fall back to, exists too.
    const QByteArray notText = QFile::encodeName(sandbox.data) + "/caf\xe9";
    ASSERT_EQ(::mkdir(notText.constData(), 0700), 0);
    ASSERT_TRUE(QDir().mkpath(sandbox.home + QStringLiteral("/.tolvane")));
    FakeTools tools;
    const QProcessEnvironment fakes = tools.environment();
    environment.insert(QStringLiteral("PATH"), fakes.value(QStringLiteral("PATH")));
    environment.insert(QString::fromLatin1(FakeTools::LogVariable),
                       fakes.value(QString::fromLatin1(FakeTools::LogVariable)));
    environment.insert(QStringLiteral("DATA_ROOT"), sandbox.data);
    // A stand-in server that starts nothing and writes down the data folder of each command: the
    // controller's commands inherit the variable's bytes as they are, and a real server started in that
    // folder would hold the port after the test.
    const QString standIn = sandbox.data + QStringLiteral("/stand-in-server");
    {
        QFile script(standIn);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"${TOLVANE_HOME:-}\" >> \"$DATA_ROOT/homes\"\nexit 1\n");
        script.close();
        ASSERT_TRUE(
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    environment.insert(QStringLiteral("TOLVANE_PEX"), standIn);

    // The variable's bytes go in through the shell, as a login would set them.
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("TOLVANE_HOME=\"$DATA_ROOT\"/$(printf 'caf\\351') exec \"$0\""),
                 QStringLiteral(TOLVANE_CONTROLLER_PATH)});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(RecordingHost::waitFor(
        [&] {
            return outputContains(first, "The path in TOLVANE_HOME is not text in this system's encoding");
        },
        WaitMs))
        << output.toStdString();
    ASSERT_TRUE(RecordingHost::waitFor(
        [&] { return outputContains(first, "The default Tolvane data path is nil"); }, WaitMs))
        << output.toStdString();
    // Nothing stored, no login entry, no server in the home folder's place.
    EXPECT_FALSE(readFile(sandbox.config + QStringLiteral("/Tolvane/tolvane.conf")).contains(".tolvane"));
    EXPECT_TRUE(folderEntries(sandbox.config + QStringLiteral("/environment.d")).isEmpty());
    EXPECT_FALSE(QFile::exists(sandbox.home + QStringLiteral("/.tolvane/tolvane.pid")));
    EXPECT_FALSE(outputContains(first, "Running, you can now click")) << output.toStdString();
    EXPECT_FALSE(readFile(sandbox.data + QStringLiteral("/homes")).contains(".tolvane"));
}

TEST_F(LifecycleTest, ALaunchThatCannotTakeTheLockNeverBecomesAController)
{
    // A runtime folder that takes no new file (as a full one): the lock cannot be made, so nothing
    // could tell this launch from a second controller.
    LockedFolder locked(sandbox.runtime);
    if (!locked.isLocked())
        GTEST_SKIP() << "the runtime folder cannot be made to refuse new files here";
    launch(first);
    ASSERT_TRUE(first.waitForFinished(WaitMs));
    const QByteArray said = first.readAll();
    EXPECT_NE(first.exitCode(), 0);
    EXPECT_TRUE(
        said.contains("Tolvane cannot start: it cannot make sure that it is the only Tolvane running"))
        << said.toStdString();
    EXPECT_FALSE(said.contains("Fetching")) << said.toStdString();
    EXPECT_EQ(serverStatus(), 1);
}

TEST(ReopenChannelTest, ASecondLaunchHandsOverToTheRunningOne)
{
    QTemporaryDir run;
    ReopenChannel running(run.path());
    int reopened = 0;
    ASSERT_EQ(running.claim(), LaunchRole::Controller);
    ASSERT_TRUE(running.listen([&] { ++reopened; }));

    // The second launch waits for the answer, which the running one gives from its event loop.
    LaunchRole role = LaunchRole::Controller;
    std::atomic<bool> finished{false};
    std::thread launcher([&] {
        ReopenChannel later(run.path());
        role = later.claim();
        finished = true;
    });
    const bool ended = RecordingHost::waitFor([&] { return finished.load(); }, WaitMs);
    launcher.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(role, LaunchRole::HandedOver);
    EXPECT_EQ(reopened, 1);
}

TEST(ReopenChannelTest, ASocketLeftByAControllerThatDiedIsTakenOver)
{
    QTemporaryDir run;
    ReopenChannel next(run.path());
    // A controller killed outright leaves its bound socket file behind, with nobody listening; its lock
    // went with it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(next.socketPath());
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFile::exists(next.socketPath()));

    EXPECT_EQ(next.claim(), LaunchRole::Controller);
    int reopened = 0;
    EXPECT_TRUE(next.listen([&] { ++reopened; }));
    ReopenChannel later(run.path());
    std::atomic<bool> finished{false};
    std::thread launcher([&] {
        EXPECT_EQ(later.claim(), LaunchRole::HandedOver);
        finished = true;
    });
    const bool ended = RecordingHost::waitFor([&] { return finished.load(); }, WaitMs);
    launcher.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(reopened, 1);
}

// Another local user: it may reach a socket only where the folder lets it, and even then neither side
// takes the other for the controller's own user.
class ReopenChannelOtherUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        other = otherUser(&why);
        if (!other)
            GTEST_SKIP() << why.toStdString();
        // A folder both may use, as a shared temporary folder is.
        ASSERT_TRUE(QFile::setPermissions(run.path(), QFileDevice::Permissions(0x7777)));
        // The python of the system: the other user cannot reach one below root's home.
        ASSERT_TRUE(QFile::exists(Python));
    }
    QProcess* asOther(const QString& script, const QStringList& arguments)
    {
        auto* process = new QProcess;
        processes.emplace_back(process);
        const QStringList command =
            other->command(Python, QStringList{QStringLiteral("-c"), script} + arguments);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(command.first(), command.mid(1));
        return process;
    }

    static inline const QString Python = QStringLiteral("/usr/bin/python3");
    std::optional<OtherUser> other;
    QTemporaryDir run;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ReopenChannelOtherUserTest, AReopenFromAnotherUserIsRefused)
{
    ReopenChannel running(run.path());
    ASSERT_EQ(running.claim(), LaunchRole::Controller);
    int reopened = 0;
    ASSERT_TRUE(running.listen([&] { ++reopened; }));
    // Opened to everybody here, so that only the check of the peer stands in the way.
    ASSERT_TRUE(QFile::setPermissions(running.socketPath(), QFileDevice::Permissions(0x7777)));

    QProcess* reopener = asOther(ReopenerScript, {running.socketPath()});
    ASSERT_TRUE(RecordingHost::waitFor([&] { return reopener->state() == QProcess::NotRunning; }, WaitMs));
    const QByteArray said = reopener->readAll();
    EXPECT_FALSE(said.contains("ok")) << said.toStdString();
    EXPECT_EQ(reopened, 0);
}

TEST_F(ReopenChannelOtherUserTest, AListenerOfAnotherUserIsNeverTakenForTheController)
{
    // The controller holds the lock but its socket is not there yet; another user listens in its place.
    ReopenChannel running(run.path());
    ASSERT_EQ(running.claim(), LaunchRole::Controller);
    const QString log = run.filePath(QStringLiteral("impostor.log"));
    QProcess* impostor = asOther(ImpostorScript, {running.socketPath(), log});
    ASSERT_TRUE(RecordingHost::waitFor([&] { return QFile::exists(log); }, WaitMs))
        << impostor->readAll().toStdString();

    ReopenChannel later(run.path(), std::chrono::milliseconds(3000));
    EXPECT_EQ(later.claim(), LaunchRole::CannotTell);
    EXPECT_THAT(later.failure().toStdString(), ::testing::HasSubstr("belongs to another user"));
    EXPECT_FALSE(readFile(log).contains("reopen"));
    impostor->kill();
    impostor->waitForFinished();
}

// Quit in-process: confirmed, the stop is launched, the application ends at once; the stop, slowed
// down here, finishes after the controller and its host are gone.
TEST(QuitTest, TheStopSentAtQuitOutlivesTheController)
{
    Sandbox sandbox;
    const QString slowServer = sandbox.writeScript(
        QStringLiteral("slow-server.pex"),
        QStringLiteral(
            "#!/bin/sh\n[ \"$1\" = stop ] && sleep 2 && echo \"stopping late\"\nexec '%1' \"$@\"\n")
            .arg(QStringLiteral(TOLVANE_SERVER_PATH))
            .toUtf8());
    ASSERT_FALSE(slowServer.isEmpty());
    sandbox.apply(slowServer);

    ASSERT_EQ(runServer(slowServer, QStringLiteral("start"), sandbox.data), 0);
    {
        RecordingHost recorder;
        ScopedHost installed(recorder);
        AppDelegate controller;
        controller.loadInterface();
        controller.applicationWillFinishLaunching();
        controller.quitApplcation(nullptr);
        EXPECT_EQ(recorder.alerts,
                  QStringList{QStringLiteral("This will stop and quit Tolvane, are you sure?")});
        EXPECT_EQ(recorder.terminateCalls, 1);
        EXPECT_EQ(recorder.launchedCommandLines.filter(QStringLiteral(" stop")).size(), 1);
    }
    // The controller is gone; the stop it sent goes on and stops the server.
    const bool stopped = RecordingHost::waitFor(
        [&] { return runServer(slowServer, QStringLiteral("status"), sandbox.data) == 1; }, WaitMs);
    if (!stopped)
        runServer(QStringLiteral(TOLVANE_SERVER_PATH), QStringLiteral("stop"), sandbox.data);
    EXPECT_TRUE(stopped);
}

} // namespace
} // namespace tolvane::testing
