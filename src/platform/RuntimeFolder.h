// The folder where the controller keeps what only its user may reach: the lock that makes it the one
// controller of this user, and the socket a second launch hands its reopen over.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tolvane {

struct RuntimeFolder {
    QString path;    // empty when no private folder could be found or made
    QString failure; // why, when `path` is empty (English, for the log)
};

// The session's runtime folder (XDG_RUNTIME_DIR) when it is a folder of this user that nobody else can
// enter; otherwise a folder of the user's own below the home folder, made with mode 0700 and checked
// after it was made. Never the shared temporary folder, where another user could have made the name
// first.
RuntimeFolder privateRuntimeFolder(const QProcessEnvironment& environment, const QString& homeDirectory);

// True when `path` is a folder (not a link to one) owned by this user and closed to everybody else.
// Otherwise false, with the reason in `why`.
bool isPrivateFolder(const QString& path, QString* why);

} // namespace tolvane
