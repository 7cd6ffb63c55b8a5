// The launchd adapter: its command texts, the shell's reading of them, the property list as an
// independent parser reads it back, and atomic writing.
#include "LoginTestTools.h"
#include "prefs/LoginIntegration.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing::FakeTools;
using testing::utf8;

const QString AgentFileName = QStringLiteral("org.veltran.tolvane.user.plist");

// The data locations of the shell checks: the awkward ones, and line breaks and a tab, which a property
// list and the shell both carry.
QStringList launchdDataLocations()
{
    // Line feed, carriage return and tab are appended to the shared list, so every launchd check
    // also sees paths whose control characters a shell could split on.
    return testing::awkwardDataLocations()
           << QStringLiteral("/tmp/line\nfeed") << QStringLiteral("/tmp/carriage\rreturn")
           << QStringLiteral("/tmp/tab\there");
}

// The folder is returned with a trailing slash, and the file path is that folder joined directly
// to the fixed file name.
TEST(LaunchdLoginIntegration, AgentFolderAndFileAreUnderTheUsersLaunchAgents)
{
    const auto integration = makeLaunchdLoginIntegration(QStringLiteral("/Users/a"));
    EXPECT_EQ(integration->agentFolders(), QStringList{QStringLiteral("/Users/a/Library/LaunchAgents/")});
    EXPECT_EQ(integration->agentFilePath(), QStringLiteral("/Users/a/Library/LaunchAgents/") + AgentFileName);
}

// The fields are plain C strings so the raw string literals in the table give the exact expected
// texts, backslashes included.
struct CommandCase {
    const char* dataLocation;
    bool openAtLogin;
    const char* bundlePath;
    const char* setCommand;
    const char* agentCommand;
};

// Tells googletest how to show a case in test names and failures. It shows only the inputs; the
// long expected commands would clutter the output.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << "{" << ::testing::PrintToString(std::string(c.dataLocation)) << ", open=" << c.openAtLogin << ", "
        << ::testing::PrintToString(std::string(c.bundlePath)) << "}";
}

class LaunchdCommandText : public ::testing::TestWithParam<CommandCase> {};

// The set command is checked against the same text in every case, so it must not depend on
// openAtLogin, the bundle or the version. The agent command uses all three, with the version fixed
// at 0.17.
TEST_P(LaunchdCommandText, IsTheExactText)
{
    const CommandCase& c = GetParam();
    const auto integration = makeLaunchdLoginIntegration(QStringLiteral("/Users/a"));
    EXPECT_EQ(integration->setCommand(QString::fromUtf8(c.dataLocation)), QString::fromUtf8(c.setCommand));
    LoginAgent agent;
    agent.dataLocation = QString::fromUtf8(c.dataLocation);
    agent.openAtLogin = c.openAtLogin;
    agent.bundlePath = QString::fromUtf8(c.bundlePath);
    agent.version = QStringLiteral("0.17");
    EXPECT_EQ(integration->agentCommand(agent), QString::fromUtf8(c.agentCommand));
}

// The first two rows differ only in openAtLogin: when it is false the agent command is exactly the
// set command, and when it is true " ; open <bundle>" is appended. The third row shows a bundle
// path with a space being single-quoted while a plain one stays bare.
INSTANTIATE_TEST_SUITE_P(
    Texts, LaunchdCommandText,
    ::testing::Values(
        CommandCase{"/Users/a/tolvane data", false, "/Applications/Tolvane.app",
                    R"(launchctl setenv TOLVANE_HOME "/Users/a/tolvane data")",
                    R"(launchctl setenv TOLVANE_HOME "/Users/a/tolvane data")"},
        CommandCase{
            "/Users/a/tolvane data", true, "/Applications/Tolvane.app",
            R"(launchctl setenv TOLVANE_HOME "/Users/a/tolvane data")",
            R"(launchctl setenv TOLVANE_HOME "/Users/a/tolvane data" ; open /Applications/Tolvane.app)"},
        CommandCase{
            "/Volumes/Data-2/tolvane_data.v1", true, "/Applications/Tolvane Controller.app",
            R"(launchctl setenv TOLVANE_HOME "/Volumes/Data-2/tolvane_data.v1")",
            R"(launchctl setenv TOLVANE_HOME "/Volumes/Data-2/tolvane_data.v1" ; open '/Applications/Tolvane Controller.app')"},
        // Escaping: a backslash before each character that double quotes leave special.
        CommandCase{R"(/tmp/a"b$c`d\e'f)", false, "",
                    R"(launchctl setenv TOLVANE_HOME "/tmp/a\"b\$c\`d\\e'f")",
                    R"(launchctl setenv TOLVANE_HOME "/tmp/a\"b\$c\`d\\e'f")"}));

class LaunchdSetCommand : public ::testing::TestWithParam<QString> {};

// Only launchctl is faked. The shell must hand it exactly three arguments, with the path
// byte-for-byte as given, and must run no other tool.
TEST_P(LaunchdSetCommand, GivesLaunchctlThePathUnchangedAndRunsNothingElse)
{
    FakeTools tools;
    ASSERT_TRUE(tools.isValid());
    tools.addTool(QStringLiteral("launchctl"));
    const auto integration = makeLaunchdLoginIntegration(QStringLiteral("/Users/a"));

    ASSERT_EQ(tools.runShell(integration->setCommand(GetParam())), 0);

    const std::optional<testing::Invocation> launchctl = tools.invocation(QStringLiteral("launchctl"));
    ASSERT_TRUE(launchctl.has_value());
    EXPECT_EQ(launchctl->arguments,
              utf8({QStringLiteral("setenv"), QStringLiteral("TOLVANE_HOME"), GetParam()}));
    EXPECT_EQ(tools.ran(), QStringList{QStringLiteral("launchctl")});
    // A path that the shell had expanded or executed would leave the marker file FakeTools watches
    // for, so its absence shows the quoting held.
    EXPECT_FALSE(QFileInfo::exists(tools.injectionMarker()));
}

INSTANTIATE_TEST_SUITE_P(AwkwardPaths, LaunchdSetCommand, ::testing::ValuesIn(launchdDataLocations()));

// The agent file as Python's plistlib reads it, as JSON.
std::optional<QJsonObject> parsedPropertyList(const QString& path, QString* problem)
{
    // Runs an independent parser on the written file: python3 loads it with plistlib and prints it
    // as JSON, so a property list bool becomes JSON true.
    QByteArray output;
    QByteArray errors;
    const int status = testing::runProgram(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import plistlib,sys,json; print(json.dumps(plistlib.load(open(sys.argv[1],'rb'))))"),
         path},
        &output, &errors);
    // A non-zero exit means the file could not be parsed; stderr goes into problem, which callers
    // must pass as non-null because it is dereferenced.
    if (status != 0) {
        *problem = QString::fromUtf8(errors);
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(output);
    // A top-level array or scalar also counts as a failure, since the agent file must be a
    // dictionary.
    if (!document.isObject()) {
        *problem = QStringLiteral("not a dictionary: ") + QString::fromUtf8(output);
        return std::nullopt;
    }
    return document.object();
}

struct AgentCase {
    QString dataLocation;
    bool openAtLogin;
    QString bundlePath;
    QString version;
};

void PrintTo(const AgentCase& c, std::ostream* os)
{
    *os << "{" << ::testing::PrintToString(c.dataLocation.toStdString()) << ", open=" << c.openAtLogin << ", "
        << ::testing::PrintToString(c.bundlePath.toStdString()) << ", "
        << ::testing::PrintToString(c.version.toStdString()) << "}";
}

// Builds two cases, closed and open at login, for each data location. It adds one extra case whose
// version holds XML-special characters, so there are 2N+1 cases for N locations.
std::vector<AgentCase> agentCases()
{
    const QStringList bundles = {
        QStringLiteral("/Applications/Tolvane.app"),
        QStringLiteral("/Applications/Tolvane Controller.app"),
        QStringLiteral("/Users/a/it's \"$(touch injected)\" `touch injected`/Tolvane.app"),
        QStringLiteral("/Applications/Tölväne & <Co>.app"),
    };
    std::vector<AgentCase> cases;
    const QStringList locations = launchdDataLocations();
    for (qsizetype i = 0; i < locations.size(); ++i) {
        // The bundles are reused in turn: location 5 gets bundles[5 % 4], that is bundles[1], the
        // path with a space.
        cases.push_back({locations[i], false, bundles[i % bundles.size()], QStringLiteral("0.17")});
        cases.push_back({locations[i], true, bundles[i % bundles.size()], QStringLiteral("0.17")});
    }
    cases.push_back(
        {QStringLiteral("/Users/a/tolvane data"), true, bundles[0], QStringLiteral("0.17 <beta> & \"x\"")});
    return cases;
}

class LaunchdAgentFile : public ::testing::TestWithParam<AgentCase> {};

TEST_P(LaunchdAgentFile, ReadsBackToTheFourKeysAndItsCommandRunsTheToolsWithThePathsUnchanged)
{
    // Without python3 the file cannot be read back by anything but the code under test, so the
    // test skips rather than checking the writer against itself.
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed: no independent property list parser to read the file back";
    const AgentCase& c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const auto integration = makeLaunchdLoginIntegration(home.path());
    LoginAgent agent{c.dataLocation, c.openAtLogin, c.bundlePath, c.version};

    ASSERT_TRUE(integration->writeAgent(agent));

    QString problem;
    const std::optional<QJsonObject> plist = parsedPropertyList(integration->agentFilePath(), &problem);
    ASSERT_TRUE(plist.has_value()) << problem.toStdString();
    // QJsonObject keeps its keys sorted, so this checks that exactly these four keys are present,
    // not the order they appear in the file. Capitals sort before lowercase, which puts "version"
    // last.
    EXPECT_EQ(plist->keys(), (QStringList{QStringLiteral("Label"), QStringLiteral("ProgramArguments"),
                                          QStringLiteral("RunAtLoad"), QStringLiteral("version")}));
    EXPECT_EQ(plist->value(QStringLiteral("Label")),
              QJsonValue(QStringLiteral("org.veltran.tolvane.user.plist")));
    // RunAtLoad is true even when openAtLogin is false, because the environment variable must
    // still be set at each login.
    EXPECT_EQ(plist->value(QStringLiteral("RunAtLoad")), QJsonValue(true));
    EXPECT_EQ(plist->value(QStringLiteral("version")), QJsonValue(c.version));
    const QJsonArray arguments = plist->value(QStringLiteral("ProgramArguments")).toArray();
    // This is an assert so that the indexing below never reads past a shorter array.
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments[0], QJsonValue(QStringLiteral("sh")));
    EXPECT_EQ(arguments[1], QJsonValue(QStringLiteral("-c")));
    ASSERT_TRUE(arguments[2].isString());
    // Matching agentCommand here ties the stored command to the text already checked in
    // LaunchdCommandText, and the shell run below then tests that very text.
    EXPECT_EQ(arguments[2].toString(), integration->agentCommand(agent));

    FakeTools tools;
    ASSERT_TRUE(tools.isValid());
    tools.addTool(QStringLiteral("launchctl"));
    tools.addTool(QStringLiteral("open"));
    ASSERT_EQ(tools.runShell(arguments[2].toString()), 0);

    const std::optional<testing::Invocation> launchctl = tools.invocation(QStringLiteral("launchctl"));
    ASSERT_TRUE(launchctl.has_value());
    EXPECT_EQ(launchctl->arguments,
              utf8({QStringLiteral("setenv"), QStringLiteral("TOLVANE_HOME"), c.dataLocation}));
    // The open tool must run after launchctl, and only when the agent opens at login. Its single
    // argument is the bundle path unchanged, spaces and quotes included.
    if (c.openAtLogin) {
        const std::optional<testing::Invocation> open = tools.invocation(QStringLiteral("open"));
        ASSERT_TRUE(open.has_value());
        EXPECT_EQ(open->arguments, utf8({c.bundlePath}));
        EXPECT_EQ(tools.ran(), (QStringList{QStringLiteral("launchctl"), QStringLiteral("open")}));
    } else {
        EXPECT_EQ(tools.ran(), QStringList{QStringLiteral("launchctl")});
    }
    EXPECT_FALSE(QFileInfo::exists(tools.injectionMarker()));
    // The write leaves the agent file alone in its folder: no temporary file behind.
    EXPECT_EQ(testing::folderEntries(integration->agentFolders().first()), QStringList{AgentFileName});
}

INSTANTIATE_TEST_SUITE_P(AwkwardPaths, LaunchdAgentFile, ::testing::ValuesIn(agentCases()));

// A fixture with an agent file already in place, for the writes that must fail and leave it alone.
class LaunchdAgentRewrite : public ::testing::Test {
protected:
    // Every test in this fixture starts from a real agent file written from oldAgent. Its bytes
    // are kept, and the non-empty check keeps the later comparison from passing on two empty
    // files.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        integration = makeLaunchdLoginIntegration(m_home.path());
        ASSERT_TRUE(integration->writeAgent(oldAgent));
        oldFile = testing::readFile(integration->agentFilePath());
        ASSERT_FALSE(oldFile.isEmpty());
    }

    // Checks both the bytes of the file and that the folder holds nothing else, so a failed write
    // has neither changed the file nor left a temporary file beside it.
    void expectOldFileIntact()
    {
        EXPECT_EQ(testing::readFile(integration->agentFilePath()), oldFile);
        EXPECT_EQ(testing::folderEntries(integration->agentFolders().first()), QStringList{AgentFileName});
    }

    // Members are destroyed in reverse order of declaration, so integration goes before the
    // temporary home it points into is removed.
    QTemporaryDir m_home;
    std::unique_ptr<LoginIntegration> integration;
    const LoginAgent oldAgent{QStringLiteral("/Users/a/old data"), true,
                              QStringLiteral("/Applications/Tolvane.app"), QStringLiteral("0.16")};
    const LoginAgent newAgent{QStringLiteral("/Users/a/new data"), false,
                              QStringLiteral("/Applications/Tolvane.app"), QStringLiteral("0.17")};
    QByteArray oldFile;
};

TEST_F(LaunchdAgentRewrite, ReplacesTheOldFile)
{
    ASSERT_TRUE(integration->writeAgent(newAgent));
    const QByteArray written = testing::readFile(integration->agentFilePath());
    EXPECT_TRUE(written.contains("/Users/a/new data"));
    EXPECT_FALSE(written.contains("/Users/a/old data"));
}

TEST_F(LaunchdAgentRewrite, AnUnwritableFolderLeavesTheOldFileIntact)
{
    // If the folder cannot be locked the test skips, because a write that succeeds there would
    // prove nothing.
    testing::LockedFolder locked(integration->agentFolders().first());
    if (!locked.isLocked())
        GTEST_SKIP()
            << "cannot make the agents folder unwritable here: chattr +i failed and the user is root";
    EXPECT_FALSE(integration->writeAgent(newAgent));
    expectOldFileIntact();
}

// Moves the real file elsewhere and leaves a symbolic link at the agent path. Writing must update
// the target's contents and keep the link, rather than replacing the link with a plain file.
TEST_F(LaunchdAgentRewrite, AnAgentFileThatIsALinkIsWrittenThroughAndStaysALink)
{
    const QString kept = m_home.path() + QStringLiteral("/dotfiles/agent.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).path()));
    ASSERT_TRUE(QFile::rename(integration->agentFilePath(), kept));
    ASSERT_TRUE(QFile::link(kept, integration->agentFilePath()));

    ASSERT_TRUE(integration->writeAgent(newAgent));
    EXPECT_EQ(QFileInfo(integration->agentFilePath()).symLinkTarget(), kept);
    EXPECT_TRUE(testing::readFile(kept).contains("/Users/a/new data"));
}

TEST(LaunchdAgentWrite, AnAgentPathThatIsAFolderFailsAndLeavesNoPartialFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const auto integration = makeLaunchdLoginIntegration(home.path());
    // Makes a directory where the agent file should be, so the final write cannot succeed.
    ASSERT_TRUE(QDir().mkpath(integration->agentFilePath()));

    EXPECT_FALSE(
        integration->writeAgent({QStringLiteral("/Users/a/data"), false,
                                 QStringLiteral("/Applications/Tolvane.app"), QStringLiteral("0.17")}));

    // The directory must survive the failed write, and the folder listing shows only it, so no
    // temporary file was left behind.
    EXPECT_TRUE(QFileInfo(integration->agentFilePath()).isDir());
    EXPECT_EQ(testing::folderEntries(integration->agentFolders().first()), QStringList{AgentFileName});
}

// Texts that XML 1.0 cannot hold: the write is refused rather than producing a file no parser reads.
struct UnwritableCase {
    // The name serves both as the printed value and as the test name given by the lambda at the
    // end of the instantiation. It must therefore be unique and contain only letters, digits or
    // underscores.
    const char* name;
    QString dataLocation;
    QString bundlePath;
    QString version;
};

void PrintTo(const UnwritableCase& row, std::ostream* os)
{
    *os << row.name;
}

// Inherits the rewrite fixture so that each refused write can be checked against an agent file
// that already exists.
class LaunchdUnwritableText : public LaunchdAgentRewrite,
                              public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(LaunchdUnwritableText, IsRefusedAndLeavesTheOldFileIntact)
{
    const UnwritableCase& c = GetParam();
    // openAtLogin is true so that the bundle path is part of the stored command; when it is false
    // the bundle path appears nowhere in the file and the InBundlePath case would test nothing.
    EXPECT_FALSE(integration->writeAgent({c.dataLocation, true, c.bundlePath, c.version}));
    expectOldFileIntact();
}

// Each case puts one character that XML 1.0 cannot hold into a single field. The first literal is
// split in two because a hex escape takes as many hex digits as follow it, so writing \x01
// directly before b would give a different character.
INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, LaunchdUnwritableText,
    ::testing::Values(UnwritableCase{"StartOfHeading",
                                     QStringLiteral("/tmp/a\x01"
                                                    "b"),
                                     QStringLiteral("/Applications/T.app"), QStringLiteral("0.17")},
                      UnwritableCase{"Escape", QStringLiteral("/tmp/\x1b[31mred"),
                                     QStringLiteral("/Applications/T.app"), QStringLiteral("0.17")},
                      UnwritableCase{"InBundlePath", QStringLiteral("/tmp/a"),
                                     QStringLiteral("/Applications/T\x7f\x08.app\x1f"),
                                     QStringLiteral("0.17")},
                      UnwritableCase{"InVersion", QStringLiteral("/tmp/a"),
                                     QStringLiteral("/Applications/T.app"), QStringLiteral("0.17\x07")},
                      UnwritableCase{"UnpairedSurrogate", QStringLiteral("/tmp/a") + QChar(0xD800),
                                     QStringLiteral("/Applications/T.app"), QStringLiteral("0.17")},
                      UnwritableCase{"NonCharacter", QStringLiteral("/tmp/a") + QChar(0xFFFE),
                                     QStringLiteral("/Applications/T.app"), QStringLiteral("0.17")}),
    [](const ::testing::TestParamInfo<UnwritableCase>& param) { return std::string(param.param.name); });

// The description uses the old text form of a property list. Keys are sorted, a bare word like sh
// is unquoted while "-c" is quoted, inner double quotes are backslash-escaped, and the bool is
// shown as 1.
TEST(LaunchdDescription, PrintsTheDictionaryTheFileHolds)
{
    const auto integration = makeLaunchdLoginIntegration(QStringLiteral("/Users/a"));
    const LoginAgent agent{QStringLiteral("/Users/a/tolvane data"), true,
                           QStringLiteral("/Applications/Tolvane.app"), QStringLiteral("0.17")};
    EXPECT_EQ(integration->describe(agent).toStdString(),
              "{\n"
              "    Label = \"org.veltran.tolvane.user.plist\";\n"
              "    ProgramArguments = (\n"
              "        sh,\n"
              "        \"-c\",\n"
              "        \"launchctl setenv TOLVANE_HOME \\\"/Users/a/tolvane data\\\" ; open "
              "/Applications/Tolvane.app\"\n"
              "    );\n"
              "    RunAtLoad = 1;\n"
              "    version = \"0.17\";\n"
              "}");
}

} // namespace
} // namespace tolvane
