// A second local user made by the test, for what another user of the same machine could do: listen on
// a socket in a shared folder, connect to ours, place a program where ours lies.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace tolvane::testing {

struct OtherUser {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;

    // The program and arguments that run `program` with `arguments` as this user (setpriv, with no
    // supplementary groups and the user's own group).
    QStringList command(const QString& program, const QStringList& arguments) const;
};

// The test's second user, made once (useradd) when it does not exist yet. Absent when this process is
// not root or the user cannot be made; `why` then says why, for a skip.
std::optional<OtherUser> otherUser(QString* why);

} // namespace tolvane::testing
