// Alerts, questions and notifications go through the host, so that tests can answer and record them.
#include "app/Messages.h"

#include "platform/Host.h"

namespace tolvane {

// The request sets no buttons, so the host decides what the lone dismissal button is; only the
// warning style and the translated text are chosen here.
void alert(const UserText& message)
{
    AlertRequest request;
    request.messageText = message.shown();
    request.style = AlertStyle::Warning;
    host().runModalAlert(request);
}

bool confirm(const UserText& message, ConfirmDefault defaultButton, const QString& details)
{
    AlertRequest request;
    request.buttons = {translated(OkButtonTitle), translated(CancelButtonTitle)};
    // Button indices follow the order of `buttons`: 0 is OK and 1 is Cancel. Cancel is always the
    // cancel button, so Escape answers false; ConfirmDefault::Cancel only moves Return's default
    // onto it.
    request.defaultButton = defaultButton == ConfirmDefault::Cancel ? 1 : 0;
    request.cancelButton = 1;
    request.messageText = message.shown();
    request.detailedText = details;
    // Only the first button, OK, counts as agreement; any other return, Cancel included, is false.
    return host().runModalAlert(request) == FirstButtonReturn;
}

void showNotification(const UserText& subtitle, const std::optional<QString>& informativeText,
                      std::optional<NotificationAction> action)
{
    UserNotification notification;
    notification.title = NotificationTitle;
    notification.subtitle = subtitle.shown();
    notification.informativeText = informativeText;
    notification.soundName = NotificationSoundName;
    notification.action = std::move(action);
    host().deliverNotification(notification);

    // The log gets the untranslated text, while the notification above shows the translated
    // subtitle.
    host().log(subtitle.english());
    if (informativeText)
        host().log(*informativeText);
}

} // namespace tolvane
