// The uninstall action: the uninstall tool beside the application, asked for, run, then the quit.
#include "ControllerTest.h"
#include "Files.h"
#include "Programs.h"
#include "app/Messages.h"

namespace tolvane::testing {
namespace {

// The confirmation's exact text. Tests tell the confirmation apart from other alerts by it.
const QString Question = QStringLiteral("Are you sure that you want to uninstall the Tolvane application?");
// The alert shown after the tool's run did not succeed.
const QString Failed =
    QStringLiteral("The Tolvane uninstall did not succeed. You can see the logs at the Console application.");

// Builds on ControllerTest's fake host. It records each alert and shell command, scripts the
// answers to both, and counts terminate calls.
class UninstallTest : public ControllerTest {
protected:
    // The tool beside the application.
    QString toolPath() const
    {
        // The tool is looked for in the folder that holds the bundle, not inside it: ".../My
        // Apps/Tolvane.app" gives ".../My Apps/Tolvane_Uninstall.tool".
        return QFileInfo(fake.bundle).path() + QStringLiteral("/Tolvane_Uninstall.tool");
    }
    // An empty file is enough for the controller to find the tool. A test that needs it to run
    // overwrites it with writeScript.
    void installTool() { makeFile(toolPath()); }
    // The plan the controller asks the tool for before it asks the user: its standard output is read
    // through the standard error that the host hands back.
    QString planCommand(const QString& answers) const
    {
        // The redirections apply left to right. Standard output goes to the original standard
        // error, then standard error goes to /dev/null, so the host returns the plan and the
        // tool's own errors are dropped. The path is unquoted here, so this matches only bundle
        // paths without blanks.
        return toolPath() + QStringLiteral(" --plan ") + answers + QStringLiteral(" 1>&2 2>/dev/null");
    }
    // The box whose state decides the second answer passed to the tool.
    QCheckBox& deleteData() { return *controller->outlets.deleteTolvaneData; }
};

TEST_F(UninstallTest, AMissingToolIsReportedWithoutAskingAnything)
{
    controller->tolvaneUninstall(nullptr);

    // The missing tool is named by its full path. There are no buttons to choose from, and nothing
    // runs or quits.
    EXPECT_EQ(
        fake.alertMessages(),
        QStringList{QStringLiteral("The Tolvane uninstall script is not found at '%1'. You need to reinstall "
                                   "the Tolvane application.")
                        .arg(toolPath())});
    EXPECT_TRUE(fake.alerts[0].buttons.isEmpty());
    EXPECT_TRUE(fake.systemCommands.isEmpty());
    EXPECT_EQ(fake.terminateCalls, 0);
}

TEST_F(UninstallTest, ATranslocatedCopyTellsTheUserToMoveTolvaneAndRunsNothing)
{
    installTool(); // even a tool beside the copy is not the installed one
    // A translocated copy is refused even though a tool sits beside it.
    fake.translocated = true;

    controller->tolvaneUninstall(nullptr);

    EXPECT_EQ(fake.alertMessages(), QStringList{TranslocatedText.english()});
    EXPECT_TRUE(fake.alerts[0].buttons.isEmpty());
    EXPECT_TRUE(fake.systemCommands.isEmpty());
    EXPECT_EQ(fake.terminateCalls, 0);
}

TEST_F(UninstallTest, CancelRunsNothingButThePlan)
{
    installTool();
    // The second button of the dialog, Cancel.
    fake.alertAnswers = {FirstButtonReturn + 1};

    controller->tolvaneUninstall(nullptr);

    ASSERT_EQ(fake.alerts.size(), 1u);
    EXPECT_EQ(fake.alerts[0].messageText, Question);
    EXPECT_EQ(fake.alerts[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    // Uninstalling cannot be undone: Return must not say yes to it.
    EXPECT_EQ(fake.alerts[0].defaultButton, 1);
    // Only the plan, which changes nothing.
    EXPECT_EQ(fake.systemCommands, QStringList{planCommand(QStringLiteral("yes no"))});
    // Cancelling leaves no quit reason behind.
    EXPECT_EQ(controller->quitReason(), QuitReasonNone);
    EXPECT_EQ(fake.terminateCalls, 0);
}

// A box state and the answers the tool must get. The first word is "yes" in every row, and the
// second says whether the data goes.
struct DeleteChoice {
    const char* name;
    Qt::CheckState box;
    const char* answers;
};

void PrintTo(const DeleteChoice& row, std::ostream* os)
{
    *os << row.name;
}

class UninstallAnswersTest : public UninstallTest, public ::testing::WithParamInterface<DeleteChoice> {};

TEST_P(UninstallAnswersTest, TheToolIsToldWhetherToDeleteTheData)
{
    installTool();
    // The box is set before the call, because the controller reads it during tolvaneUninstall.
    deleteData().setCheckState(GetParam().box);

    controller->tolvaneUninstall(nullptr);

    EXPECT_EQ(fake.alertMessages(), QStringList{Question});
    const QString answers = QLatin1String(GetParam().answers);
    // The plan comes first, then the run with the same answers and no redirection.
    EXPECT_EQ(fake.systemCommands,
              (QStringList{planCommand(answers), toolPath() + QLatin1Char(' ') + answers}));
}

// Only a box that is plainly on deletes the data.
INSTANTIATE_TEST_SUITE_P(Boxes, UninstallAnswersTest,
                         ::testing::Values(DeleteChoice{"Checked", Qt::Checked, "yes yes"},
                                           DeleteChoice{"Unchecked", Qt::Unchecked, "yes no"},
                                           DeleteChoice{"Mixed", Qt::PartiallyChecked, "yes no"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(UninstallTest, AnInstallationFolderWithABlankIsQuoted)
{
    // The bundle folder holds a blank.
    fake.bundle = fake.folder.filePath(QStringLiteral("My Apps/Tolvane.app"));
    installTool();

    controller->tolvaneUninstall(nullptr);

    // The whole tool path is single-quoted and the answers stay outside the quotes. Paths without
    // blanks appear bare in the other tests.
    EXPECT_EQ(fake.systemCommands.last(),
              QStringLiteral("'%1/My Apps/Tolvane_Uninstall.tool' yes no").arg(fake.folder.path()));
}

TEST_F(UninstallTest, TheShellRunsTheToolWhateverItsFolderHolds)
{
    // The folder name holds a single quote, a dollar sign, backquotes and double quotes. The
    // command is checked by running it through /bin/sh rather than by its text.
    fake.bundle = fake.folder.filePath(QStringLiteral("it's $HOME `x` \"q\"/Tolvane.app"));
    const QString answersFile = fake.folder.filePath(QStringLiteral("answers"));
    installTool();
    // The script writes each argument it receives on a line of its own.
    ASSERT_TRUE(writeScript(
        toolPath(), QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(answersFile).toUtf8()));
    deleteData().setCheckState(Qt::Checked);

    controller->tolvaneUninstall(nullptr);
    // Two commands, the plan and the run. Index 1 is the run.
    ASSERT_EQ(fake.systemCommands.size(), 2);

    QByteArray errors;
    EXPECT_EQ(runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), fake.systemCommands[1]}, nullptr,
                         &errors),
              0)
        << errors.toStdString();
    QFile answers(answersFile);
    // The file exists only if the shell reached the tool through that folder. "yes\nyes\n" shows
    // that the answers arrived as two separate arguments.
    ASSERT_TRUE(answers.open(QIODevice::ReadOnly)) << "the tool did not run";
    EXPECT_EQ(answers.readAll(), QByteArray("yes\nyes\n"));
}

class UninstallResultTest : public UninstallTest, public ::testing::WithParamInterface<int> {};

TEST_P(UninstallResultTest, AFailureIsReportedAndTheApplicationStays)
{
    installTool();
    const int status = GetParam();
    // The same status answers the plan too. The question is still asked, so a status alone,
    // without refusal lines, does not stop the uninstall before the run.
    fake.systemAnswer = [status](const QString&) { return status; };

    controller->tolvaneUninstall(nullptr);

    EXPECT_EQ(fake.alertMessages(), (QStringList{Question, Failed}));
    EXPECT_EQ(controller->quitReason(), QuitReasonNone);
    EXPECT_EQ(fake.terminateCalls, 0);
}

// An exit status, a raw wait status, and the shell not run at all.
INSTANTIATE_TEST_SUITE_P(Statuses, UninstallResultTest, ::testing::Values(1, 256, -1));

// The tool's refusal, with its reason, reaches the log view; the alert stays as it is, and the tool's
// other lines stay in the system log.
TEST_F(UninstallTest, ARefusalsReasonIsShownInTheLogView)
{
    installTool();
    // 1 << 8 is 256, the raw wait status of exit code 1.
    fake.systemAnswer = [](const QString&) { return 1 << 8; };
    // Of these lines, only the two that begin with the tool's name and say it refuses something
    // are expected in the log view. The data-folder line lacks a refusal, and the last line lacks
    // the tool's name.
    fake.systemErrors = [](const QString&) {
        return QByteArray(
            "Tolvane_Uninstall: data folder: /home/a/.tolvane\n"
            "Tolvane_Uninstall: refusing the data folder /home/a: it is the home folder /home/a or "
            "holds it; nothing removed\n"
            "Tolvane_Uninstall: refusing the marker line /etc/passwd: it is neither inside the product "
            "folder nor one of its files; nothing removed\n"
            "refusing without the tool's name\n");
    };

    controller->tolvaneUninstall(nullptr);

    EXPECT_EQ(fake.alertMessages(), (QStringList{Question, Failed}));
    const QString logs = controller->outlets.taskLogs->toPlainText();
    QStringList texts;
    // Drops the first two blank-separated fields of each entry, whatever prefix the view adds, and
    // keeps the text from the third on.
    for (const QString& entry : logs.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        texts.append(entry.section(QLatin1Char(' '), 2));
    EXPECT_EQ(texts, (QStringList{
                         QStringLiteral("Tolvane_Uninstall: refusing the data folder /home/a: it is the home "
                                        "folder /home/a or holds it; nothing removed"),
                         QStringLiteral("Tolvane_Uninstall: refusing the marker line /etc/passwd: it is "
                                        "neither inside the product folder nor one of its files; nothing "
                                        "removed")}))
        << logs.toStdString();
}

TEST_F(UninstallTest, SuccessQuitsForTheUninstall)
{
    installTool();

    controller->tolvaneUninstall(nullptr);

    EXPECT_EQ(fake.alertMessages(), QStringList{Question});
    EXPECT_EQ(fake.systemCommands.size(), 2);
    // Success sets the uninstall quit reason and terminates once.
    EXPECT_EQ(controller->quitReason(), QuitReasonUninstall);
    EXPECT_EQ(fake.terminateCalls, 1);
}

// The question keeps its words; its details (the dialog's "Show Details…") say what the tool will remove,
// move to the Trash and keep, from the tool's own plan.
TEST_F(UninstallTest, ThePlanIsInTheQuestionsDetails)
{
    installTool();
    deleteData().setCheckState(Qt::Checked);
    // Only the plan command gets these lines, so the run would see no errors.
    fake.systemErrors = [](const QString& command) {
        if (!command.contains(QLatin1String("--plan")))
            return QByteArray();
        // Each line is a kind, a tab and a path or name.
        return QByteArray("stop-server\t/opt/t/tolvane.pex\n"
                          "admin-remove\t/usr/bin/tolvane-controller\n"
                          "user-remove\t/opt/t\n"
                          "remove-setting\t/home/a/.config/Tolvane\n"
                          "unset-environment\tTOLVANE_HOME\n"
                          "trash\t/home/a/My\\x1bData\n"
                          "user-remove\t/opt/t/Tolvane_Uninstall.tool\n"
                          "user-remove\t/opt/t\n");
    };
    // Cancel, so only the plan runs.
    fake.alertAnswers = {FirstButtonReturn + 1};

    controller->tolvaneUninstall(nullptr);

    ASSERT_EQ(fake.alerts.size(), 1u);
    EXPECT_EQ(fake.alerts[0].messageText, Question);
    // Traced: stop-server and unset-environment lines are not listed. admin-remove gains "(with
    // administrator rights)". user-remove and remove-setting lines fall under "Removed:" in plan
    // order, with the second "/opt/t" dropped. trash falls under "Moved to the Trash:" after a
    // blank line. The backslash sequence comes through exactly as written.
    EXPECT_EQ(fake.alerts[0].detailedText,
              QStringLiteral("Removed:\n"
                             "  /usr/bin/tolvane-controller (with administrator rights)\n"
                             "  /opt/t\n"
                             "  /home/a/.config/Tolvane\n"
                             "  /opt/t/Tolvane_Uninstall.tool\n"
                             "\n"
                             "Moved to the Trash:\n"
                             "  /home/a/My\\x1bData"));
}

// A plan with refusals is shown instead of the question: nothing is asked and nothing is run but the plan.
TEST_F(UninstallTest, APlanWithRefusalsShowsThemInsteadOfAsking)
{
    installTool();
    // The status is 256, as in a refusal run, but the refusal lines below are what turn the
    // question into a report.
    fake.systemAnswer = [](const QString&) { return 1 << 8; };
    fake.systemErrors = [](const QString&) {
        // Each refusal is "refuse", a path and a reason. A "-" path gives the reason alone in the
        // details, and any other path gives "path: reason".
        return QByteArray("refuse\t/home/a\tit is the home folder /home/a or holds it\n"
                          "refuse\t-\tanother uninstall is running\n");
    };

    controller->tolvaneUninstall(nullptr);

    ASSERT_EQ(fake.alerts.size(), 1u);
    // A report with no buttons in place of the question.
    EXPECT_NE(fake.alerts[0].messageText, Question);
    EXPECT_TRUE(fake.alerts[0].buttons.isEmpty());
    EXPECT_EQ(
        fake.alerts[0].detailedText,
        QStringLiteral("/home/a: it is the home folder /home/a or holds it\nanother uninstall is running"));
    // Only the plan ran. Nothing was removed, and there was no second command.
    EXPECT_EQ(fake.systemCommands, QStringList{planCommand(QStringLiteral("yes no"))});
    // Each refusal also reaches the log view, worded as the tool's own "refusing" line.
    EXPECT_TRUE(controller->outlets.taskLogs->toPlainText().contains(
        QStringLiteral("Tolvane_Uninstall: refusing /home/a: it is the home folder /home/a or holds it")));
    EXPECT_EQ(fake.terminateCalls, 0);
}

} // namespace
} // namespace tolvane::testing
