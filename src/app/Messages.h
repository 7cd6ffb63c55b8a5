// Alerts, OK/Cancel questions and user notifications, shared by the whole controller.
#pragma once

#include "common/UserText.h"
#include "platform/Host.h"

#include <QString>
#include <optional>

namespace tolvane {

inline const QString NotificationTitle = QStringLiteral("Tolvane");
inline const QString NotificationSoundName = QStringLiteral("Basso.aiff");

// What the controller says when it runs from a translocated copy (see Host::bundleIsTranslocated) and so
// cannot set anything up that names its own place, nor find the programs installed beside it.
inline const UserText TranslocatedText = QT_TRANSLATE_NOOP(
    "Tolvane",
    "Tolvane is running from a temporary copy that macOS made because it was opened where it was "
    "downloaded. Quit Tolvane, move the Tolvane folder into your Applications folder and open Tolvane "
    "from there; until then it cannot set up your login items or find its uninstall tool.");

// A modal warning with one "OK" button; returns once the user has dismissed it.
void alert(const UserText& message);

// Which button of a question Return presses: "OK", or "Cancel" where "OK" destroys something.
enum class ConfirmDefault { Ok, Cancel };

// A modal question with "OK" and "Cancel"; true exactly when the user chose "OK". Escape cancels. The
// details, when there are any, are shown on the user's request.
bool confirm(const UserText& message, ConfirmDefault defaultButton = ConfirmDefault::Ok,
             const QString& details = QString());

// Delivers a notification titled "Tolvane" at once and writes the subtitle, then the informative text
// when there is one, to the system log as separate records. The user reads the subtitle in their
// language; the system log keeps it in English. With an action, the notification offers it to the user.
void showNotification(const UserText& subtitle, const std::optional<QString>& informativeText,
                      std::optional<NotificationAction> action = std::nullopt);

} // namespace tolvane
