// What the user sees of a status code: the six Start/Stop/Open controls, the status item's image and
// tooltip, a notification for some codes, and the data-location control. The rows are data
// (PresentationRows); here the controller applies one.
#include "app/AppDelegate.h"
#include "app/Messages.h"
#include "prefs/PathControl.h"
#include "server/Paths.h"
#include "server/PresentationRows.h"

namespace tolvane {

namespace {

const UserText SelectDataPathTip = QT_TRANSLATE_NOOP("Tolvane", "Select Tolvane data path.");
const UserText StillRunningTip =
    QT_TRANSLATE_NOOP("Tolvane", "Tolvane is still running. Stop Tolvane to select data path.");

// Applies an enabled state only through a live pointer, so a control that was never connected or
// has been destroyed is skipped.
template <typename Control> void setEnabled(const QPointer<Control>& control, bool enabled)
{
    if (control)
        control->setEnabled(enabled);
}

const QString& imageName(StatusImage image)
{
    switch (image) {
    case StatusImage::Loading:
        return LoadingImage;
    case StatusImage::Stop:
        return StopImage;
    case StatusImage::Exclaim:
        return ExclaimImage;
    case StatusImage::Favicon:
        break;
    }
    // Favicon, and any value outside the listed cases, lands here.
    return FaviconImage;
}

} // namespace

void AppDelegate::showStatus(std::int32_t code)
{
    showStatus(code, std::nullopt);
}

void AppDelegate::showStatus(std::int32_t code, const std::optional<FailedStart>& failedStart)
{
    // The row depends on the code, on whether the executable exists and on whether a status was
    // presented before, so one code can look different before and after the first presentation.
    const Presentation row = presentationFor(code, tolvaneExists(), isLoaded());
    setEnabled(outlets.startTolvane, row.startTolvane);
    setEnabled(outlets.startButton, row.startButton);
    setEnabled(outlets.stopTolvane, row.stopTolvane);
    setEnabled(outlets.stopButton, row.stopButton);
    setEnabled(outlets.openInBrowserMenu, row.openInBrowserMenu);
    setEnabled(outlets.openBrowserButton, row.openBrowserButton);

    if (StatusItem* item = outlets.statusItem.get()) {
        // The row decides whether the tooltip is set before or after the image; a row without a
        // tooltip leaves the current one.
        if (row.toolTip && row.toolTipBeforeImage)
            item->setToolTip(row.toolTip->shown());
        item->setImage(imageName(row.image));
        if (row.toolTip && !row.toolTipBeforeImage)
            item->setToolTip(row.toolTip->shown());
    }
    const std::optional<NotificationAction> showLog =
        failedStart ? std::optional(failedStart->showLog) : std::nullopt;
    // The row's own notification wins; the failed-start notification is shown only when the row
    // has none and the failure asks to be told always.
    if (row.notification)
        showNotification(*row.notification, QString(), showLog);
    else if (failedStart && failedStart->notifyAlways)
        showNotification(FailedToStartText, QString(), showLog);
    // Without a value in the row, the data-location control keeps its state.
    if (row.dataLocationEnabled)
        toggleTolvaneDataPath(*row.dataLocationEnabled);
    // Marks that a status has been presented, which later calls pass to presentationFor.
    setIsLoaded(true);
}

void AppDelegate::toggleTolvaneDataPath(bool flag)
{
    if (!outlets.customTolvaneData)
        return;
    outlets.customTolvaneData->setEnabled(flag);
    outlets.customTolvaneData->setToolTip((flag ? SelectDataPathTip : StillRunningTip).shown());
}

} // namespace tolvane
