// The login step of Apply and of the first run: TOLVANE_HOME set for the session, then the login entry.
#include "ControllerTest.h"
#include "FakeTools.h"
#include "Files.h"
#include "LoginRows.h"
#include "Programs.h"
#include "app/Messages.h"

namespace tolvane::testing {
namespace {

// These texts are compared whole against notifications and log records, so they must match the
// controller's wording character for character.
const QString DataFolderNotFound = QStringLiteral("Tolvane data folder is not found. Click the `Start "
                                                  "Tolvane` button to auto-create the Tolvane data folder.");
const QString SetFailed = QStringLiteral("Failed to set TOLVANE_HOME env.");
// Compared with startsWith, because the rest of the record is the entry as it was written.
const QString WritingPrefix =
    QStringLiteral("Writing the .plist for the TOLVANE_HOME environment variable... ");
// The only notification the user sees when writing the entries fails. The reason goes to the log.
const QString LoginItemsNotWritten = QStringLiteral(
    "Tolvane could not write its login items, so they were left as they were. The system log says why.");
// The log record expected whenever an entry file could not be saved.
const QString SaveFailed = QStringLiteral("Failed to save .plist file!  Result: 0");

// The first notification of every run of the step. When there is no location it reads "(null)", as
// the test without a data location shows.
QString settingNotice(const QString& location)
{
    return QStringLiteral("Setting TOLVANE_HOME environment variable to %1...").arg(location);
}

// Each test drives setEnvVarsAndPlist through the fake host and then checks what it notified,
// logged, ran in the shell and wrote under the fake home.
class LoginStepTest : public ControllerTest {
protected:
    void SetUp() override
    {
        // A held code different from the one before, so that both can be told apart afterwards.
        controller->setNewStatus(ServerStatusStopped);
        // After this line the status is Running and the last status is Stopped. The step should
        // then leave Undetermined and Running, as expectStatusRecorded checks.
        controller->setNewStatus(ServerStatusRunning);
    }

    // The default data folder under the fake home. A test makes this folder to give the step a
    // location; without it the step finds none.
    QString location() const { return fake.home + QStringLiteral("/.tolvane"); }
    // The login entry as this platform's adapter writes it.
    const LoginRows rows = loginRows(fake.home);

    // Runs the step to its end (the fake host answers the session tool at once) and answers its result.
    bool loginStep()
    {
        // The optional stays empty if the callback has not run by the time setEnvVarsAndPlist
        // returns. The test then fails at the check below and is given false.
        std::optional<bool> result;
        controller->setEnvVarsAndPlist([&result](bool ended) { result = ended; });
        EXPECT_TRUE(result.has_value()) << "the login step did not end";
        return result.value_or(false);
    }

    // Whatever the outcome, the next status result is presented as a change.
    void expectStatusRecorded() const
    {
        // The held code has moved to the last status and the current one is undetermined, so the
        // next result counts as a change whether the step succeeded or not.
        EXPECT_EQ(controller->status(), ServerStatusUndetermined);
        EXPECT_EQ(controller->lastStatus(), ServerStatusRunning);
    }
};

TEST_F(LoginStepTest, SetsTheVariableWritesTheEntriesAndSaysSo)
{
    // With the data folder there, the location resolves to location().
    makeFolder(location());
    // None of the entry folders exist yet, so the check after the step shows that the step made
    // them.
    for (const QString& folder : rows.folders)
        ASSERT_FALSE(QFileInfo::exists(folder));

    EXPECT_TRUE(loginStep());

    expectStatusRecorded();
    for (const QString& folder : rows.folders)
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    // Exactly one shell command: the set tool, a space, then arguments that include the location.
    ASSERT_EQ(fake.systemCommands.size(), 1);
    EXPECT_TRUE(fake.systemCommands[0].startsWith(rows.setTool + QLatin1Char(' ')));
    EXPECT_TRUE(fake.systemCommands[0].contains(location()));
    EXPECT_EQ(fake.notificationSubtitles(),
              (QStringList{settingNotice(location()),
                           QStringLiteral("Successfully set TOLVANE_HOME env to %1.").arg(location())}));
    // The log holds each notification, the entry as written, and where it went, in that order. Every
    // notification also logs its empty informative text as a record of its own; those are left out.
    QStringList records = fake.logRecords;
    // Removes the empty informative-text records, leaving four.
    records.removeAll(QString());
    ASSERT_EQ(records.size(), 4) << records.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(records[0], settingNotice(location()));
    EXPECT_TRUE(records[1].startsWith(WritingPrefix));
    // Only the first entry file is named in the "Saved" record, even when the platform writes more
    // than one.
    EXPECT_EQ(records[2], QStringLiteral("Saved .plist file to %1").arg(rows.entryFiles.first()));
    for (const QString& entry : rows.entryFiles)
        EXPECT_TRUE(QFileInfo::exists(entry)) << entry.toStdString();
    // The file that sets the variable at login must hold every text this platform's rows expect
    // for the location.
    const QString variableEntry = readText(rows.variableFile);
    for (const QString& text : rows.variableTexts(location()))
        EXPECT_TRUE(variableEntry.contains(text))
            << text.toStdString() << " in " << variableEntry.toStdString();
}

TEST_F(LoginStepTest, AnEntryFolderThatCannotBeMadeStopsTheStepAndSaysSo)
{
    makeFolder(location());
    // A file where the first entry folder's parent would go.
    const QString folder = rows.folders.first();
    // Dropping the last character before taking the path gives the folder's parent whether or not
    // its name ends in a slash. A plain file at that path makes creating the folder fail.
    makeFile(QFileInfo(folder.chopped(1)).path());

    EXPECT_FALSE(loginStep());

    expectStatusRecorded();
    EXPECT_EQ(fake.logRecords.first(), QStringLiteral("Failed to create %1 directory").arg(folder));
    EXPECT_EQ(fake.notificationSubtitles(), QStringList{LoginItemsNotWritten});
    // The folders are made before the variable is set, so when one fails the shell is never run.
    EXPECT_TRUE(fake.systemCommands.isEmpty());
}

TEST_F(LoginStepTest, ATranslocatedCopyTellsTheUserToMoveTolvaneAndWritesNothing)
{
    makeFolder(location());
    // Opening at login is turned on, so the refusal does not depend on that choice being off.
    fake.userDefaults().setValue(QStringLiteral("autoLoadOnLogin"), true);
    fake.translocated = true;

    EXPECT_FALSE(loginStep());

    expectStatusRecorded();
    EXPECT_EQ(fake.alertMessages(), QStringList{TranslocatedText.english()});
    EXPECT_TRUE(fake.systemCommands.isEmpty());
    // Not even the "Setting..." notification appears: the translocation check comes before
    // anything else.
    EXPECT_TRUE(fake.notifications.empty());
    for (const QString& folder : rows.folders)
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    for (const QString& entry : rows.entryFiles)
        EXPECT_FALSE(QFileInfo::exists(entry)) << entry.toStdString();
}

TEST_F(LoginStepTest, AProgramOthersCouldReplaceGetsNoLoginEntryAndTheUserLearnsWhy)
{
    makeFolder(location());
    fake.userDefaults().setValue(QStringLiteral("autoLoadOnLogin"), true);
    // The fake reports the program's location as replaceable, with this reason. The alert quotes
    // the reason in parentheses at the end of its first sentence.
    fake.replaceable = QStringLiteral("'/tmp/unpacked' can be written by every user");

    EXPECT_FALSE(loginStep());

    expectStatusRecorded();
    ASSERT_EQ(fake.alertMessages().size(), 1);
    // Compared with startsWith, so the alert may go on with more text after the reason.
    EXPECT_TRUE(fake.alertMessages().first().startsWith(
        QStringLiteral("Tolvane did not set up your login items: other users could replace the Tolvane "
                       "program where it is now ('/tmp/unpacked' can be written by every user).")))
        << fake.alertMessages().first().toStdString();
    EXPECT_TRUE(fake.systemCommands.isEmpty());
    EXPECT_TRUE(fake.notifications.empty());
    for (const QString& entry : rows.entryFiles)
        EXPECT_FALSE(QFileInfo::exists(entry)) << entry.toStdString();
}

TEST_F(LoginStepTest, WithoutADataLocationNothingIsSet)
{
    // No data folder is made and TOLVANE_HOME is not set, so the step finds no location at all.
    EXPECT_FALSE(loginStep());

    expectStatusRecorded();
    EXPECT_EQ(fake.notificationSubtitles(),
              (QStringList{settingNotice(QStringLiteral("(null)")), DataFolderNotFound}));
    EXPECT_TRUE(fake.systemCommands.isEmpty());
    for (const QString& entry : rows.entryFiles)
        EXPECT_FALSE(QFileInfo::exists(entry)) << entry.toStdString();
}

// The parameter is what the fake shell returns for the set command.
class SetCommandFailureTest : public LoginStepTest, public ::testing::WithParamInterface<int> {};

// Entry files that already exist must keep their old contents: the entries are written only after
// the set command succeeds, which is why no "Writing" record appears.
TEST_P(SetCommandFailureTest, LeavesTheEntriesAsTheyWere)
{
    makeFolder(location());
    for (const QString& folder : rows.folders)
        makeFolder(folder);
    for (const QString& entry : rows.entryFiles) {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old entry\n");
    }
    const int answer = GetParam();
    // Each value means failure. 1 is an exit status, 256 is exit status 1 in raw wait-status form
    // (1 shifted left by 8), and -1 is the shell not starting.
    fake.systemAnswer = [answer](const QString&) { return answer; };

    EXPECT_FALSE(loginStep());

    expectStatusRecorded();
    EXPECT_EQ(fake.notificationSubtitles(), (QStringList{settingNotice(location()), SetFailed}));
    for (const QString& entry : rows.entryFiles)
        EXPECT_EQ(readText(entry), QStringLiteral("old entry\n")) << entry.toStdString();
    EXPECT_TRUE(fake.logRecords.filter(WritingPrefix).isEmpty());
}

// An exit status, a raw wait status, and the shell not run at all.
INSTANTIATE_TEST_SUITE_P(Answers, SetCommandFailureTest, ::testing::Values(1, 256, -1));

// Two ways writing an entry can fail after the variable is set: a folder stands where the first
// entry file goes, or the location holds a line break.
enum class WriteFailure { EntryPathIsAFolder, LocationHoldsALineFeed };

// Gives GoogleTest a readable name for each cause in failure output.
void PrintTo(WriteFailure cause, std::ostream* os)
{
    *os << (cause == WriteFailure::EntryPathIsAFolder ? "EntryPathIsAFolder" : "LocationHoldsALineFeed");
}

class WriteFailureTest : public LoginStepTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailureTest, IsLoggedWithoutTheSuccessNotice)
{
    QString used = location();
    if (GetParam() == WriteFailure::EntryPathIsAFolder) {
        makeFolder(rows.entryFiles.first());
    } else {
        // Platforms whose entry format can hold a line feed in a value cannot produce this
        // failure, so the row is skipped there.
        if (!rows.lineFeedRefused)
            GTEST_SKIP() << "this platform's login entry holds a line feed in a value";
        // Neither entry file can hold a line break in a value.
        used = fake.home + QStringLiteral("/two\nlines");
        // A TOLVANE_HOME value takes the place of the default folder as the location.
        fake.env.insert(QStringLiteral("TOLVANE_HOME"), used);
    }
    // The location has to exist, or the step stops at "not found" before it tries to write.
    makeFolder(used);

    EXPECT_FALSE(loginStep());

    expectStatusRecorded();
    // The user hears that nothing was written; the log says why.
    EXPECT_EQ(fake.notificationSubtitles(), (QStringList{settingNotice(used), LoginItemsNotWritten}));
    // The save failure is logged, and the success record never appears.
    EXPECT_TRUE(fake.logRecords.contains(SaveFailed));
    EXPECT_TRUE(fake.logRecords.filter(QStringLiteral("Saved .plist file")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Causes, WriteFailureTest,
                         ::testing::Values(WriteFailure::EntryPathIsAFolder,
                                           WriteFailure::LocationHoldsALineFeed),
                         [](const auto& row) {
                             // The generator gives each row a short name of its own for the test
                             // list.
                             return row.param == WriteFailure::EntryPathIsAFolder
                                        ? std::string("EntryPathIsAFolder")
                                        : std::string("LineFeed");
                         });

TEST_F(LoginStepTest, TheSetCommandGivesTheShellTheLocationUnchanged)
{
    // Double quotes, $, backticks, a backslash, single quotes, !, % and a semicolon followed by a
    // command. If the location were not quoted properly, the shell would expand or run some of
    // these.
    const QString awkward =
        fake.home + QStringLiteral("/data \"quoted\" $HOME `id` \\back 'single' !bang %p ; rm -rf x");
    makeFolder(awkward);
    fake.env.insert(QStringLiteral("TOLVANE_HOME"), awkward);
    ASSERT_TRUE(loginStep());
    ASSERT_EQ(fake.systemCommands.size(), 1);

    // The standard shell runs the command against recording stand-ins for every session tool, so that
    // it never changes the real session of whoever runs the test.
    FakeTools tools;
    // The command runs in a real shell, but against recording tools, and must exit with 0.
    ASSERT_EQ(tools.runShell(fake.systemCommands[0]), 0);
    // Only the set tool ran. The text after the semicolon did not become a command of its own.
    EXPECT_EQ(tools.ran(), QStringList{rows.setTool});
    const std::optional<Invocation> run = tools.invocation(rows.setTool);
    ASSERT_TRUE(run.has_value());
    // The tool received the location byte for byte, inside the arguments this platform expects.
    EXPECT_EQ(run->arguments, rows.setArguments(awkward));
}

// A stored value for "autoLoadOnLogin", and whether the login entry should then open the
// controller.
struct OpenAtLogin {
    const char* name;
    QVariant stored; // invalid: absent
    bool opens;
};

void PrintTo(const OpenAtLogin& row, std::ostream* os)
{
    *os << row.name;
}

class OpenAtLoginTest : public LoginStepTest, public ::testing::WithParamInterface<OpenAtLogin> {};

// The entry names the controller's launch text and bundle only when the stored value is true. An
// absent value counts as no, unlike the Preferences boxes, where an absent value shows as checked.
TEST_P(OpenAtLoginTest, TheEntryOpensTheControllerOnlyWhenTheStoreSaysYes)
{
    makeFolder(location());
    if (GetParam().stored.isValid())
        fake.userDefaults().setValue(QStringLiteral("autoLoadOnLogin"), GetParam().stored);

    ASSERT_TRUE(loginStep());

    const QString entry = readText(rows.entryFiles.first());
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_EQ(entry.contains(rows.opensController), GetParam().opens) << entry.toStdString();
    EXPECT_EQ(entry.contains(fake.bundle), GetParam().opens) << entry.toStdString();
    // The variable is set at every login either way.
    const QString variableEntry = readText(rows.variableFile);
    for (const QString& text : rows.variableTexts(location()))
        EXPECT_TRUE(variableEntry.contains(text)) << text.toStdString();
}

// True, false, and no key at all.
INSTANTIATE_TEST_SUITE_P(Stores, OpenAtLoginTest,
                         ::testing::Values(OpenAtLogin{"True", true, true},
                                           OpenAtLogin{"False", false, false},
                                           OpenAtLogin{"Absent", QVariant(), false}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tolvane::testing
