// The uninstall action: runs the uninstall tool installed beside the application, then quits.
#include "app/AppDelegate.h"
#include "app/Messages.h"
#include "common/ShellText.h"
#include "prefs/Checkbox.h"
#include "server/Paths.h"
#include "uninstall/UninstallTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressDialog>
#include <chrono>

namespace tolvane {

namespace {

const UserText ToolMissingFormat = QT_TRANSLATE_NOOP(
    "Tolvane",
    "The Tolvane uninstall script is not found at '%1'. You need to reinstall the Tolvane application.");
const UserText UninstallQuestion =
    QT_TRANSLATE_NOOP("Tolvane", "Are you sure that you want to uninstall the Tolvane application?");
// The plan only reads; the run may wait for the server's stop and for the administrator prompt, each bounded
// by the tool itself: these bounds stand behind the tool's own.
constexpr std::chrono::minutes PlanTimeLimit{2};
constexpr std::chrono::minutes RunTimeLimit{20};

const UserText UninstallFailedText = QT_TRANSLATE_NOOP(
    "Tolvane", "The Tolvane uninstall did not succeed. You can see the logs at the Console application.");

// The tool's refusal lines, each with its reason: the user sees why in the log view without the system log.
QStringList refusalLines(const QByteArray& errors)
{
    const QString start = UninstallLogIdent + QStringLiteral(": ") + UninstallRefusalStart;
    QStringList lines;
    for (const QString& line : QString::fromUtf8(errors).split(QLatin1Char('\n'))) {
        if (line.startsWith(start))
            lines.append(line);
    }
    return lines;
}

// What the tool's plan (its --plan output: one action a line, tab-separated, names escaped) says it will
// do, for the user to read before answering.
struct ToolPlan {
    QStringList removed;
    QStringList trashed;
    QStringList kept;
    QStringList refusals;
    bool empty() const
    {
        return removed.isEmpty() && trashed.isEmpty() && kept.isEmpty() && refusals.isEmpty();
    }
};

ToolPlan readPlan(const QByteArray& text)
{
    ToolPlan plan;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 2)
            continue;
        const QString& kind = fields[0];
        const QString& subject = fields[1];
        if (kind == QLatin1String("user-remove") || kind == QLatin1String("remove-setting"))
            plan.removed.append(subject);
        else if (kind == QLatin1String("admin-remove"))
            plan.removed.append(
                QCoreApplication::translate("Uninstall", "%1 (with administrator rights)").arg(subject));
        else if (kind == QLatin1String("remove-package"))
            plan.removed.append(QCoreApplication::translate("Uninstall", "the package %1").arg(subject));
        else if (kind == QLatin1String("trash"))
            plan.trashed.append(subject);
        else if (kind == QLatin1String("keep"))
            plan.kept.append(subject);
        else if (kind == QLatin1String("refuse") && fields.size() >= 3)
            plan.refusals.append(
                subject == QLatin1String("-") ? fields[2] : QStringLiteral("%1: %2").arg(subject, fields[2]));
    }
    plan.removed.removeDuplicates();
    return plan;
}

QString section(const QString& heading, const QStringList& lines)
{
    if (lines.isEmpty())
        return {};
    return heading + QLatin1Char('\n') + QStringLiteral("  ") + lines.join(QStringLiteral("\n  ")) +
           QStringLiteral("\n\n");
}

QString planDetails(const ToolPlan& plan)
{
    return (section(QCoreApplication::translate("Uninstall", "Removed:"), plan.removed) +
            section(QCoreApplication::translate("Uninstall", "Moved to the Trash:"), plan.trashed) +
            section(QCoreApplication::translate("Uninstall", "Kept:"), plan.kept))
        .trimmed();
}

} // namespace

void AppDelegate::tolvaneUninstall(QObject*)
{
    // A translocated copy has nothing beside it: the tool is where the user put the product.
    if (host().bundleIsTranslocated()) {
        alert(TranslocatedText);
        return;
    }
    const QString folder = QFileInfo(host().bundlePath()).path();
    const QString toolPath = standardizePath(folder + QLatin1Char('/') + UninstallToolName);
    if (!pathExists(toolPath)) {
        alert(ToolMissingFormat.arg(toolPath));
        return;
    }
    const bool deleteData = outlets.deleteTolvaneData && checkboxState(*outlets.deleteTolvaneData) == StateOn;
    const QString answers = deleteData ? QStringLiteral("yes yes") : QStringLiteral("yes no");

    // The tool's plan first (it changes nothing): its standard output, the plan, is read through the
    // standard error that the host hands back, and the tool's own log lines are left out. The windows keep
    // painting meanwhile.
    QByteArray planOutput;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const int planStatus = host().runSystemShowingProgress(
        QStringLiteral("%1 --plan %2 1>&2 2>/dev/null").arg(shellQuoted(toolPath), answers), &planOutput,
        PlanTimeLimit, [](const QByteArray&) {});
    QGuiApplication::restoreOverrideCursor();
    const ToolPlan plan = readPlan(planOutput);
    if (!plan.refusals.isEmpty()) {
        // Nothing to ask: the tool would refuse, and says why.
        for (const QString& refusal : plan.refusals)
            displayLogs(QStringLiteral("%1: %2%3").arg(UninstallLogIdent, UninstallRefusalStart, refusal));
        AlertRequest request;
        request.messageText = QCoreApplication::translate(
            "Uninstall",
            "The Tolvane uninstall cannot go ahead, and nothing was changed. Show the details for why.");
        request.detailedText = plan.refusals.join(QLatin1Char('\n'));
        host().runModalAlert(request);
        return;
    }
    // Uninstalling cannot be undone: Return must not say yes to it.
    if (!confirm(UninstallQuestion, ConfirmDefault::Cancel, planStatus == 0 ? planDetails(plan) : QString()))
        return;

    // The tool path is quoted, so that an installation folder with a blank works.
    const QString command = QStringLiteral("%1 %2").arg(shellQuoted(toolPath), answers);
    // While the tool runs (the server's stop, the administrator prompt), a window says which step is under
    // way, from the tool's own log lines, and keeps painting.
    const QString uninstalling = QCoreApplication::translate("Uninstall", "Uninstalling Tolvane…");
    QProgressDialog progress(uninstalling, QString(), 0, 0);
    progress.setWindowTitle(QCoreApplication::translate("Uninstall", "Uninstall Tolvane"));
    progress.setAccessibleName(QCoreApplication::translate("Uninstall", "Uninstall progress"));
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.setWindowFlag(Qt::WindowStaysOnTopHint);
    progress.show();
    const QString linePrefix = UninstallLogIdent + QStringLiteral(": ");
    QByteArray errors;
    const int status =
        host().runSystemShowingProgress(command, &errors, RunTimeLimit, [&](const QByteArray& line) {
            QString text = QString::fromUtf8(line);
            if (!text.startsWith(linePrefix))
                return;
            text.remove(0, linePrefix.size());
            // The tool's line is a log record, in English as in the log: shown under the window's own words,
            // not inside a translated sentence.
            progress.setLabelText(uninstalling + QLatin1Char('\n') + text);
        });
    progress.close();
    if (status != 0) {
        for (const QString& line : refusalLines(errors))
            displayLogs(line);
        alert(UninstallFailedText);
        return;
    }
    setQuitReason(QuitReasonUninstall);
    host().terminate();
}

} // namespace tolvane
