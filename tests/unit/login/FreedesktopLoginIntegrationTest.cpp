// The freedesktop adapter: its command texts, the shell's reading of them, the autostart entry as the
// validator and GLib read it, the environment.d line as systemd's generator reads it, and atomic writing.
#include "EnvironmentGenerator.h"
#include "LoginTestTools.h"
#include "prefs/LoginIntegration.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

using testing::FakeTools;
using testing::utf8;

const QString SetTool = QStringLiteral("dbus-update-activation-environment");

QString environmentFile(const QString& configHome)
{
    return configHome + QStringLiteral("/environment.d/org.veltran.tolvane.user.conf");
}

QString autostartFile(const QString& configHome)
{
    return configHome + QStringLiteral("/autostart/org.veltran.tolvane.user.desktop");
}

// The awkward paths, and a tab, the one control character both files carry.
QStringList freedesktopDataLocations()
{
    return testing::awkwardDataLocations() << QStringLiteral("/tmp/tab\there");
}

// agentFolders lists the autostart folder before the environment.d folder, each with a trailing
// slash, while agentFilePath names only the autostart entry and never the environment.d one.
TEST(FreedesktopLoginIntegration, EntriesAreUnderTheConfigurationFolder)
{
    const auto integration = makeFreedesktopLoginIntegration(QStringLiteral("/home/a/.config"));
    EXPECT_EQ(integration->agentFolders(), (QStringList{QStringLiteral("/home/a/.config/autostart/"),
                                                        QStringLiteral("/home/a/.config/environment.d/")}));
    EXPECT_EQ(integration->agentFilePath(), autostartFile(QStringLiteral("/home/a/.config")));
}

// One row of expected texts: setCommand depends only on dataLocation, while agentCommand also
// depends on openAtLogin and bundlePath.
struct CommandCase {
    const char* dataLocation;
    bool openAtLogin;
    const char* bundlePath;
    const char* setCommand;
    const char* agentCommand;
};

// Names a failing row by its inputs alone: the expected texts are left out of the printed name.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << "{" << ::testing::PrintToString(std::string(c.dataLocation)) << ", open=" << c.openAtLogin << ", "
        << ::testing::PrintToString(std::string(c.bundlePath)) << "}";
}

class FreedesktopCommandText : public ::testing::TestWithParam<CommandCase> {};

// Both texts are compared character for character; the version "0.17" goes into the agent but
// appears in neither text.
TEST_P(FreedesktopCommandText, IsTheExactText)
{
    const CommandCase& c = GetParam();
    const auto integration = makeFreedesktopLoginIntegration(QStringLiteral("/home/a/.config"));
    EXPECT_EQ(integration->setCommand(QString::fromUtf8(c.dataLocation)), QString::fromUtf8(c.setCommand));
    const LoginAgent agent{QString::fromUtf8(c.dataLocation), c.openAtLogin, QString::fromUtf8(c.bundlePath),
                           QStringLiteral("0.17")};
    EXPECT_EQ(integration->agentCommand(agent), QString::fromUtf8(c.agentCommand));
}

// In the rows, a closed agent's command equals the set command; an open one appends " ; " and the
// controller path, single-quoted in the row whose path has a blank. The last row shows double
// quote, dollar, backtick and backslash each backslash-escaped inside the double quotes, while the
// single quote stays as it is, being literal there.
INSTANTIATE_TEST_SUITE_P(
    Texts, FreedesktopCommandText,
    ::testing::Values(
        CommandCase{"/home/a/tolvane data", false, "/usr/bin/tolvane-controller",
                    R"(dbus-update-activation-environment --systemd TOLVANE_HOME="/home/a/tolvane data")",
                    R"(dbus-update-activation-environment --systemd TOLVANE_HOME="/home/a/tolvane data")"},
        CommandCase{
            "/home/a/tolvane data", true, "/usr/bin/tolvane-controller",
            R"(dbus-update-activation-environment --systemd TOLVANE_HOME="/home/a/tolvane data")",
            R"(dbus-update-activation-environment --systemd TOLVANE_HOME="/home/a/tolvane data" ; /usr/bin/tolvane-controller)"},
        CommandCase{
            "/srv/tolvane_data-2.v1", true, "/opt/Tolvane Controller/tolvane-controller",
            R"(dbus-update-activation-environment --systemd TOLVANE_HOME="/srv/tolvane_data-2.v1")",
            R"(dbus-update-activation-environment --systemd TOLVANE_HOME="/srv/tolvane_data-2.v1" ; '/opt/Tolvane Controller/tolvane-controller')"},
        CommandCase{R"(/tmp/a"b$c`d\e'f)", false, "",
                    R"(dbus-update-activation-environment --systemd TOLVANE_HOME="/tmp/a\"b\$c\`d\\e'f")",
                    R"(dbus-update-activation-environment --systemd TOLVANE_HOME="/tmp/a\"b\$c\`d\\e'f")"}));

class FreedesktopSetCommand : public ::testing::TestWithParam<QString> {};

// Runs the set command through the shell against a fake tool, so what matters is what the tool
// receives, not how the text looks.
TEST_P(FreedesktopSetCommand, GivesTheToolThePathUnchangedAndRunsNothingElse)
{
    FakeTools tools;
    ASSERT_TRUE(tools.isValid());
    tools.addTool(SetTool);
    const auto integration = makeFreedesktopLoginIntegration(QStringLiteral("/home/a/.config"));

    // A nonzero status here would mean the shell rejected the quoting before any check below could
    // run.
    ASSERT_EQ(tools.runShell(integration->setCommand(GetParam())), 0);

    const std::optional<testing::Invocation> set = tools.invocation(SetTool);
    ASSERT_TRUE(set.has_value());
    // The tool must get exactly two arguments, the second being "TOLVANE_HOME=" followed by the
    // path byte for byte, so quotes and escapes were all consumed by the shell.
    EXPECT_EQ(set->arguments,
              utf8({QStringLiteral("--systemd"), QStringLiteral("TOLVANE_HOME=") + GetParam()}));
    // Only the set tool ran, so nothing in the path split the line into a second command.
    EXPECT_EQ(tools.ran(), QStringList{SetTool});
    // The marker file appears only if a command substitution hidden in a path was executed.
    EXPECT_FALSE(QFileInfo::exists(tools.injectionMarker()));
}

INSTANTIATE_TEST_SUITE_P(AwkwardPaths, FreedesktopSetCommand,
                         ::testing::ValuesIn(freedesktopDataLocations()));

// The environment file is a version comment followed by one quoted assignment. The Exec line wraps
// the agent command in sh -c "…"; by the desktop entry rules the string unescaping of "\\" runs
// before the quoting rule, so the file's \\" becomes \" and then a plain " inside sh's argument.
// sh thus receives: dbus-update-activation-environment --systemd TOLVANE_HOME="/home/a/tolvane
// data" ; /usr/bin/tolvane-controller.
TEST(FreedesktopEntries, AreTheExactTexts)
{
    QTemporaryDir configHome;
    ASSERT_TRUE(configHome.isValid());
    const auto integration = makeFreedesktopLoginIntegration(configHome.path());
    ASSERT_TRUE(
        integration->writeAgent({QStringLiteral("/home/a/tolvane data"), true,
                                 QStringLiteral("/usr/bin/tolvane-controller"), QStringLiteral("0.17")}));

    EXPECT_EQ(testing::readFile(environmentFile(configHome.path())).toStdString(),
              "# Written by the Tolvane controller 0.17\n"
              "TOLVANE_HOME=\"/home/a/tolvane data\"\n");
    EXPECT_EQ(
        testing::readFile(autostartFile(configHome.path())).toStdString(),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tolvane\n"
        "Comment=Sets the Tolvane data folder for the session and opens the Tolvane controller\n"
        R"(Exec=sh -c "dbus-update-activation-environment --systemd TOLVANE_HOME=\\"/home/a/tolvane data\\" ; /usr/bin/tolvane-controller")"
        "\n"
        "Icon=tolvane\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=true\n"
        "X-Tolvane-Version=0.17\n");
}

// The escaping of the environment.d value, for machines without systemd's generator to read it back.
struct EnvironmentLineCase {
    const char* dataLocation;
    const char* line;
};

void PrintTo(const EnvironmentLineCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(std::string(c.dataLocation));
}

class FreedesktopEnvironmentLine : public ::testing::TestWithParam<EnvironmentLineCase> {};

TEST_P(FreedesktopEnvironmentLine, EscapesForTheEnvironmentDReader)
{
    QTemporaryDir configHome;
    ASSERT_TRUE(configHome.isValid());
    const auto integration = makeFreedesktopLoginIntegration(configHome.path());
    ASSERT_TRUE(integration->writeAgent(
        {QString::fromUtf8(GetParam().dataLocation), false, QString(), QStringLiteral("0.17")}));
    const QList<QByteArray> lines = testing::readFile(environmentFile(configHome.path())).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1], QByteArray(GetParam().line));
}

// The last row keeps leading and trailing blanks inside the quotes, where an unquoted value would
// lose them.
INSTANTIATE_TEST_SUITE_P(
    Escapes, FreedesktopEnvironmentLine,
    ::testing::Values(
        EnvironmentLineCase{"/home/a/data", R"(TOLVANE_HOME="/home/a/data")"},
        // "$" is doubled for the expansion the reader does after unquoting, then escaped for the quotes.
        EnvironmentLineCase{"/tmp/$HOME", R"(TOLVANE_HOME="/tmp/\$\$HOME")"},
        EnvironmentLineCase{R"(/tmp/a"b`c\d'e)", R"(TOLVANE_HOME="/tmp/a\"b\`c\\d'e")"},
        EnvironmentLineCase{"  blank  ", R"(TOLVANE_HOME="  blank  ")"}));

class FreedesktopEnvironmentEntry : public ::testing::TestWithParam<QString> {};

// Checks the escaping end to end with the real generator, skipping where it is absent since the
// fixed texts above already cover the line.
TEST_P(FreedesktopEnvironmentEntry, ReadsBackThroughSystemdsGeneratorUnchanged)
{
    if (!testing::environmentGeneratorInstalled())
        GTEST_SKIP() << "systemd's environment.d generator is not installed; the escaping is checked by "
                        "FreedesktopEnvironmentLine";
    QTemporaryDir configHome;
    ASSERT_TRUE(configHome.isValid());
    const auto integration = makeFreedesktopLoginIntegration(configHome.path());
    ASSERT_TRUE(integration->writeAgent({GetParam(), false, QString(), QStringLiteral("0.17")}));

    QByteArray output;
    QByteArray errors;
    ASSERT_EQ(testing::runEnvironmentGenerator(configHome.path(), QStringLiteral("/home/expanded"), &output,
                                               &errors),
              0)
        << errors.toStdString();

    // Exactly one TOLVANE_HOME must be printed; a value that broke into extra lines or assignments
    // fails here rather than in the comparison.
    const QList<QByteArray> found = testing::printedValues(output, "TOLVANE_HOME");
    ASSERT_EQ(found.size(), 1) << output.toStdString() << errors.toStdString();
    // generatorValue turns the printed assignment back into the raw value, which must equal the
    // location's UTF-8 bytes exactly.
    const std::optional<QByteArray> value = testing::generatorValue(found.first());
    ASSERT_TRUE(value.has_value()) << found.first().toStdString();
    EXPECT_EQ(*value, GetParam().toUtf8());
}

INSTANTIATE_TEST_SUITE_P(AwkwardPaths, FreedesktopEnvironmentEntry,
                         ::testing::ValuesIn(freedesktopDataLocations()));

// Where the fake controller lives, below the fakes' folder: blanks, quotes, a command substitution and
// a "%" that a field-code expansion would eat.
const QStringList ControllerLocations = {
    QStringLiteral("/bin/tolvane-controller"),
    QStringLiteral("/apps/Tolvane Controller/tolvane-controller"),
    QStringLiteral("/apps/it's \"$(touch injected)\" `touch injected` \\ %u %%/tolvane controller"),
    QStringLiteral("/apps/Tölväne/tolvane-controller"),
};

// controllerLocation begins with "/", so appending it to FakeTools::root() yields an absolute path
// inside the fakes' folder.
struct AutostartCase {
    QString dataLocation;
    bool openAtLogin;
    QString controllerLocation; // below FakeTools::root()
};

void PrintTo(const AutostartCase& c, std::ostream* os)
{
    *os << "{" << ::testing::PrintToString(c.dataLocation.toStdString()) << ", open=" << c.openAtLogin << ", "
        << ::testing::PrintToString(c.controllerLocation.toStdString()) << "}";
}

// Pairs each data location with a controller by cycling through ControllerLocations, and adds each
// pair once closed and once open, giving twice as many cases as locations. For example, the sixth
// location (i = 5) gets ControllerLocations[5 % 4], the "Tolvane Controller" folder. The
// field-code location is appended only here.
std::vector<AutostartCase> autostartCases()
{
    std::vector<AutostartCase> cases;
    const QStringList locations = freedesktopDataLocations() << QStringLiteral("/tmp/100% %u %f");
    for (qsizetype i = 0; i < locations.size(); ++i) {
        const QString& controller = ControllerLocations[i % ControllerLocations.size()];
        cases.push_back({locations[i], false, controller});
        cases.push_back({locations[i], true, controller});
    }
    return cases;
}

class FreedesktopAutostartEntry : public ::testing::TestWithParam<AutostartCase> {
protected:
    // Both fakes are registered before the write, so the Exec line names a program that really
    // exists. writeAgent must succeed for every case, including paths with "%", "$(…)" and
    // backticks.
    void SetUp() override
    {
        ASSERT_TRUE(configHome.isValid());
        ASSERT_TRUE(tools.isValid());
        tools.addTool(SetTool);
        controllerPath = tools.root() + GetParam().controllerLocation;
        tools.addToolAt(controllerPath);
        integration = makeFreedesktopLoginIntegration(configHome.path());
        // The agent is kept so the describe test can pass the same value that was written.
        agent = {GetParam().dataLocation, GetParam().openAtLogin, controllerPath, QStringLiteral("0.17")};
        ASSERT_TRUE(integration->writeAgent(agent));
    }

    QTemporaryDir configHome;
    FakeTools tools;
    QString controllerPath;
    // Built in SetUp; each test reads the files it wrote through it.
    std::unique_ptr<LoginIntegration> integration;
    LoginAgent agent;
};

// Passing needs exit status 0 and no output at all, so even warnings or hints count as failures.
TEST_P(FreedesktopAutostartEntry, PassesTheValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
    QByteArray output;
    QByteArray errors;
    EXPECT_EQ(testing::runProgram(validator, {integration->agentFilePath()}, &output, &errors), 0)
        << output.toStdString() << errors.toStdString();
    EXPECT_EQ(output + errors, QByteArray()) << "the validator has remarks";
}

// Launches the written entry through gio with the fakes' environment and folder, so the Exec line
// goes through GLib's own parsing rather than a hand-made one.
TEST_P(FreedesktopAutostartEntry, LaunchedByGLibRunsTheToolsWithThePathsUnchanged)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed (Debian package libglib2.0-bin): no desktop entry launcher";
    QByteArray errors;
    ASSERT_EQ(testing::runProgram(gio, {QStringLiteral("launch"), integration->agentFilePath()}, nullptr,
                                  &errors,
                                  {.environment = tools.environment(), .workingDirectory = tools.root()}),
              0)
        << errors.toStdString();

    // GLib starts the command and returns: the last tool of the command is awaited.
    const QString controllerLog = QFileInfo(controllerPath).fileName();
    // The ";" makes the controller run after the set tool, so when the agent opens the controller,
    // its log is the later one to wait for. The log is named by the controller's file name, e.g.
    // "tolvane controller" for the third location.
    ASSERT_TRUE(tools.waitForInvocation(GetParam().openAtLogin ? controllerLog : SetTool));
    const std::optional<testing::Invocation> set = tools.invocation(SetTool);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->arguments,
              utf8({QStringLiteral("--systemd"), QStringLiteral("TOLVANE_HOME=") + GetParam().dataLocation}));
    if (GetParam().openAtLogin) {
        const std::optional<testing::Invocation> controller = tools.invocation(controllerLog);
        ASSERT_TRUE(controller.has_value());
        // The controller was started by its full path, so the quoting survived the desktop-file
        // unescaping, GLib's field-code handling of "%u %%" and sh.
        EXPECT_EQ(controller->invokedAs, controllerPath.toUtf8());
        // No arguments, so no field code in the controller's path was expanded into one.
        EXPECT_TRUE(controller->arguments.isEmpty());
        EXPECT_EQ(tools.ran(), (QStringList{SetTool, controllerLog}));
    } else {
        EXPECT_EQ(tools.ran(), QStringList{SetTool});
    }
    // Neither the "$(touch injected)" nor the backtick form in the controller path was run.
    EXPECT_FALSE(QFileInfo::exists(tools.injectionMarker()));
}

TEST_P(FreedesktopAutostartEntry, IsDescribedWithTheEnvironmentEntry)
{
    // The description must include both files' texts verbatim and both paths, so it shows the
    // environment entry alongside the autostart one.
    const QString description = integration->describe(agent);
    EXPECT_TRUE(description.contains(QString::fromUtf8(testing::readFile(integration->agentFilePath()))));
    EXPECT_TRUE(
        description.contains(QString::fromUtf8(testing::readFile(environmentFile(configHome.path())))));
    EXPECT_TRUE(description.contains(integration->agentFilePath()));
    EXPECT_TRUE(description.contains(environmentFile(configHome.path())));
    // Both files, and nothing else, in each folder.
    EXPECT_EQ(testing::folderEntries(configHome.path() + QStringLiteral("/autostart")),
              QStringList{QStringLiteral("org.veltran.tolvane.user.desktop")});
    EXPECT_EQ(testing::folderEntries(configHome.path() + QStringLiteral("/environment.d")),
              QStringList{QStringLiteral("org.veltran.tolvane.user.conf")});
}

INSTANTIATE_TEST_SUITE_P(AwkwardPaths, FreedesktopAutostartEntry, ::testing::ValuesIn(autostartCases()));

// Old entries in place, for the writes that must fail and leave them alone.
class FreedesktopRewrite : public ::testing::Test {
protected:
    // The old pair is written as version 0.16 with the controller opened, so later failed writes
    // can be checked against those saved bytes; the non-empty checks keep that comparison
    // meaningful.
    void SetUp() override
    {
        ASSERT_TRUE(configHome.isValid());
        integration = makeFreedesktopLoginIntegration(configHome.path());
        ASSERT_TRUE(
            integration->writeAgent({QStringLiteral("/home/a/old data"), true,
                                     QStringLiteral("/usr/bin/tolvane-controller"), QStringLiteral("0.16")}));
        oldEnvironment = testing::readFile(environmentFile(configHome.path()));
        oldAutostart = testing::readFile(autostartFile(configHome.path()));
        ASSERT_FALSE(oldEnvironment.isEmpty());
        ASSERT_FALSE(oldAutostart.isEmpty());
    }

    // Besides the content, the folder listing must hold only the entry, so a failed write left no
    // temporary file beside it.
    void expectOldAutostartIntact()
    {
        EXPECT_EQ(testing::readFile(autostartFile(configHome.path())), oldAutostart);
        EXPECT_EQ(testing::folderEntries(configHome.path() + QStringLiteral("/autostart")),
                  QStringList{QStringLiteral("org.veltran.tolvane.user.desktop")});
    }

    void expectOldEnvironmentIntact()
    {
        EXPECT_EQ(testing::readFile(environmentFile(configHome.path())), oldEnvironment);
        EXPECT_EQ(testing::folderEntries(configHome.path() + QStringLiteral("/environment.d")),
                  QStringList{QStringLiteral("org.veltran.tolvane.user.conf")});
    }

    QTemporaryDir configHome;
    std::unique_ptr<LoginIntegration> integration;
    QByteArray oldEnvironment;
    QByteArray oldAutostart;
};

// The new agent is closed, so the controller's name disappearing from the autostart entry shows
// the file was replaced whole, not merged.
TEST_F(FreedesktopRewrite, ReplacesBothEntries)
{
    ASSERT_TRUE(
        integration->writeAgent({QStringLiteral("/home/a/new data"), false,
                                 QStringLiteral("/usr/bin/tolvane-controller"), QStringLiteral("0.17")}));
    EXPECT_TRUE(testing::readFile(environmentFile(configHome.path())).contains("/home/a/new data"));
    const QByteArray autostart = testing::readFile(autostartFile(configHome.path()));
    EXPECT_TRUE(autostart.contains("/home/a/new data"));
    EXPECT_FALSE(autostart.contains("tolvane-controller"));
}

// name labels the row in printed output and in the generated test name.
struct UnwritableCase {
    const char* name;
    QString dataLocation;
    bool openAtLogin;
    QString bundlePath;
};

void PrintTo(const UnwritableCase& row, std::ostream* os)
{
    *os << row.name;
}

class FreedesktopUnwritableText : public FreedesktopRewrite,
                                  public ::testing::WithParamInterface<UnwritableCase> {};

// Refusal must happen before either file is touched; the last row shows the controller path is
// checked too, not only the data location.
TEST_P(FreedesktopUnwritableText, IsRefusedAndTouchesNeitherEntry)
{
    const UnwritableCase& c = GetParam();
    EXPECT_FALSE(
        integration->writeAgent({c.dataLocation, c.openAtLogin, c.bundlePath, QStringLiteral("0.17")}));
    expectOldEnvironmentIntact();
    expectOldAutostartIntact();
}

// A tab is absent from these rows because both files accept it; see freedesktopDataLocations.
INSTANTIATE_TEST_SUITE_P(
    LineBreaksAndControlCharacters, FreedesktopUnwritableText,
    ::testing::Values(UnwritableCase{"LineFeed", QStringLiteral("/home/a/line\nfeed"), false, QString()},
                      UnwritableCase{"CarriageReturn", QStringLiteral("/home/a/carriage\rreturn"), false,
                                     QString()},
                      UnwritableCase{"Escape", QStringLiteral("/home/a/\x1b[31mred"), false, QString()},
                      UnwritableCase{"LineFeedInController", QStringLiteral("/home/a/data"), true,
                                     QStringLiteral("/opt/a\nb")}),
    [](const ::testing::TestParamInfo<UnwritableCase>& param) { return std::string(param.param.name); });

// The environment.d write is reached before the autostart one, yet this case still expects both
// old entries.
TEST_F(FreedesktopRewrite, AnUnwritableAutostartFolderFailsAndLeavesBothOldEntriesIntact)
{
    testing::LockedFolder locked(configHome.path() + QStringLiteral("/autostart"));
    if (!locked.isLocked())
        GTEST_SKIP()
            << "cannot make the autostart folder unwritable here: chattr +i failed and the user is root";
    EXPECT_FALSE(
        integration->writeAgent({QStringLiteral("/home/a/new data"), false,
                                 QStringLiteral("/usr/bin/tolvane-controller"), QStringLiteral("0.17")}));
    // The environment.d entry comes first and could be written: it must not be, or the next login would
    // set TOLVANE_HOME from the old autostart entry while environment.d holds the new location.
    expectOldEnvironmentIntact();
    expectOldAutostartIntact();
}

// Entries kept as links (a dotfiles setup): each link names a file elsewhere, in one of the ways a link
// can; the write lands in that file and the links stay as the user made them.
struct LinkedEntryCase {
    const char* name;
    // The link chain from the entry on: each element the text of one link, the last one naming the file;
    // "@" stands for the configuration folder, for a link that names an absolute path.
    QStringList links;
    // When false, the final link dangles, and the write must create the file at the link's
    // destination.
    bool targetExists;
};

void PrintTo(const LinkedEntryCase& row, std::ostream* os)
{
    *os << row.name;
}

class FreedesktopLinkedEntry : public FreedesktopRewrite,
                               public ::testing::WithParamInterface<LinkedEntryCase> {
protected:
    // Sits beside autostart in the configuration folder, so "../dotfiles" from the autostart
    // folder resolves to it.
    QString dotfiles() const { return configHome.path() + QStringLiteral("/dotfiles"); }
};

TEST_P(FreedesktopLinkedEntry, IsWrittenThroughAndStaysALink)
{
    const LinkedEntryCase& c = GetParam();
    // The "more" subfolder is the second hop for the TwoInARow case.
    ASSERT_TRUE(QDir().mkpath(dotfiles() + QStringLiteral("/more")));
    const QString entry = autostartFile(configHome.path());
    // The entry SetUp wrote must go first, because symlink refuses an existing path.
    ASSERT_TRUE(QFile::remove(entry));
    // Each link of the chain lies in the folder the one before it names; the entry is the first.
    QStringList links = c.links;
    links.replaceInStrings(QStringLiteral("@"), configHome.path());
    QString link = entry;
    // Each pass creates one link and then computes where it points, resolving relative text
    // against that link's own folder. For TwoInARow, the entry resolves to
    // <config>/dotfiles/tolvane.desktop; that path becomes a link with the text
    // "more/tolvane.desktop", so the target is <config>/dotfiles/more/tolvane.desktop.
    for (const QString& text : links) {
        ASSERT_EQ(::symlink(QFile::encodeName(text).constData(), QFile::encodeName(link).constData()), 0);
        link = QDir::isAbsolutePath(text)
                   ? text
                   : QDir::cleanPath(QFileInfo(link).absolutePath() + QLatin1Char('/') + text);
    }
    const QString target = link;
    // An existing target receives the old autostart text, so the write must overwrite it through
    // the chain.
    if (c.targetExists) {
        ASSERT_TRUE(testing::writeFile(target, oldAutostart));
    }

    ASSERT_TRUE(
        integration->writeAgent({QStringLiteral("/home/a/new data"), false,
                                 QStringLiteral("/usr/bin/tolvane-controller"), QStringLiteral("0.17")}));
    // readlink does not end the text with a null byte, hence the zeroed buffer and one byte kept
    // free; a failure returns -1, which is clamped to 0 so the check fails on an empty string.
    char text[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(entry).constData(), text, sizeof text - 1);
    // The entry still holds the first link's exact text, so the write neither replaced the link
    // with a file nor rewrote it as an absolute path.
    EXPECT_EQ(QString::fromUtf8(text, length > 0 ? length : 0), links.constFirst()) << "the entry's link";
    EXPECT_TRUE(testing::readFile(target).contains("/home/a/new data")) << qPrintable(target);
    EXPECT_EQ(testing::folderEntries(configHome.path() + QStringLiteral("/autostart")),
              QStringList{QStringLiteral("org.veltran.tolvane.user.desktop")});
    EXPECT_TRUE(testing::readFile(environmentFile(configHome.path())).contains("/home/a/new data"));
}

INSTANTIATE_TEST_SUITE_P(
    Links, FreedesktopLinkedEntry,
    ::testing::Values(LinkedEntryCase{"Relative", {QStringLiteral("../dotfiles/tolvane.desktop")}, true},
                      LinkedEntryCase{"Absolute", {QStringLiteral("@/dotfiles/tolvane.desktop")}, true},
                      LinkedEntryCase{"TwoInARow",
                                      {QStringLiteral("../dotfiles/tolvane.desktop"),
                                       QStringLiteral("more/tolvane.desktop")},
                                      true},
                      LinkedEntryCase{
                          "ToAFileNotThereYet", {QStringLiteral("../dotfiles/tolvane.desktop")}, false}),
    [](const ::testing::TestParamInfo<LinkedEntryCase>& param) { return std::string(param.param.name); });

// The entry and other.desktop point at each other, so no file can be reached. The old autostart
// bytes cannot be read back through the loop, so only the two links are checked.
TEST_F(FreedesktopRewrite, AnEntryThatIsALoopOfLinksFailsAndLeavesBothEntriesAsTheyWere)
{
    const QString entry = autostartFile(configHome.path());
    ASSERT_TRUE(QFile::remove(entry));
    const QString other = configHome.path() + QStringLiteral("/autostart/other.desktop");
    ASSERT_EQ(::symlink("other.desktop", QFile::encodeName(entry).constData()), 0);
    ASSERT_EQ(::symlink("org.veltran.tolvane.user.desktop", QFile::encodeName(other).constData()), 0);
    EXPECT_FALSE(
        integration->writeAgent({QStringLiteral("/home/a/new data"), false,
                                 QStringLiteral("/usr/bin/tolvane-controller"), QStringLiteral("0.17")}));
    expectOldEnvironmentIntact();
    EXPECT_EQ(QFileInfo(entry).isSymLink(), true);
    EXPECT_EQ(QFileInfo(other).isSymLink(), true);
}

// Follows links, and returns 0 when stat fails; used to tell the same file from a rewritten copy.
ino_t inode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A file given the immutable attribute for the life of the object; root cannot replace or remove it.
class ImmutableFile {
public:
    // chattr may succeed on file systems where the attribute has no effect, so the append probe
    // confirms the lock actually holds before isLocked reports true.
    explicit ImmutableFile(const QString& path) : m_path(path)
    {
        m_set = testing::runProgram(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        QFile probe(path);
        m_locked = m_set && !probe.open(QIODevice::Append);
    }
    // The attribute is cleared whenever it was set, since an immutable file would also stop the
    // temporary folder from being removed.
    ~ImmutableFile()
    {
        if (m_set)
            testing::runProgram(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
    }
    // Copies are refused so the attribute is cleared only once.
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool isLocked() const { return m_locked; }

private:
    QString m_path;
    bool m_set = false;
    bool m_locked = false;
};

// Records the old environment entry's inode to compare after the rollback.
TEST_F(FreedesktopRewrite, AnAutostartEntryThatCannotBeReplacedPutsTheReplacedEnvironmentEntryBack)
{
    // Both new texts can be written beside their entries; only putting the second in place fails, after
    // the first is already in place.
    const ino_t before = inode(environmentFile(configHome.path()));
    ImmutableFile locked(autostartFile(configHome.path()));
    if (!locked.isLocked())
        GTEST_SKIP() << "cannot make the autostart entry immutable here: chattr +i failed";
    EXPECT_FALSE(
        integration->writeAgent({QStringLiteral("/home/a/new data"), false,
                                 QStringLiteral("/usr/bin/tolvane-controller"), QStringLiteral("0.17")}));
    expectOldEnvironmentIntact();
    expectOldAutostartIntact();
    // The old entry itself is back, not a copy of it.
    EXPECT_EQ(inode(environmentFile(configHome.path())), before);
}

// The environment entry is removed first, so the write creates a new one; after the failure, the
// environment.d folder must be empty again, without the new entry or any temporary file.
TEST_F(FreedesktopRewrite, ANewPairWhereThereWasNoneIsRemovedAgainWhenTheSecondFails)
{
    ASSERT_TRUE(QFile::remove(environmentFile(configHome.path())));
    ImmutableFile locked(autostartFile(configHome.path()));
    if (!locked.isLocked())
        GTEST_SKIP() << "cannot make the autostart entry immutable here: chattr +i failed";
    EXPECT_FALSE(
        integration->writeAgent({QStringLiteral("/home/a/new data"), false,
                                 QStringLiteral("/usr/bin/tolvane-controller"), QStringLiteral("0.17")}));
    EXPECT_EQ(testing::folderEntries(configHome.path() + QStringLiteral("/environment.d")), QStringList{});
    expectOldAutostartIntact();
}

// With environment.d locked, the write must fail at its first step and leave the autostart entry
// unchanged as well.
TEST_F(FreedesktopRewrite, AnUnwritableEnvironmentFolderFailsBeforeTheAutostartEntry)
{
    testing::LockedFolder locked(configHome.path() + QStringLiteral("/environment.d"));
    if (!locked.isLocked())
        GTEST_SKIP()
            << "cannot make the environment.d folder unwritable here: chattr +i failed and the user is root";
    EXPECT_FALSE(
        integration->writeAgent({QStringLiteral("/home/a/new data"), false,
                                 QStringLiteral("/usr/bin/tolvane-controller"), QStringLiteral("0.17")}));
    expectOldEnvironmentIntact();
    expectOldAutostartIntact();
}

} // namespace
} // namespace tolvane
