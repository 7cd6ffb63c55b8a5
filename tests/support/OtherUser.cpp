// The second local user.
#include "OtherUser.h"

#include "Programs.h"

#include <pwd.h>
#include <unistd.h>

namespace tolvane::testing {

namespace {
// One fixed account name is shared by every test program, so the user is made once and then found
// by each later run.
const QString UserName = QStringLiteral("tolvane-other");
} // namespace

// setpriv's --reuid and --regid set both real and effective IDs, and --clear-groups drops
// supplementary groups; the program follows the options, then its arguments. For uid 999 and gid
// 998, command("env", {}) gives setpriv --reuid=999 --regid=998 --clear-groups env.
QStringList OtherUser::command(const QString& program, const QStringList& arguments) const
{
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid),
                       QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--clear-groups"), program} +
           arguments;
}

std::optional<OtherUser> otherUser(QString* why)
{
    // A process that is not root returns here without reading the password database.
    if (::geteuid() != 0) {
        if (why)
            *why = QStringLiteral("only root can make a second user and run programs as it");
        return std::nullopt;
    }
    const QByteArray name = UserName.toUtf8();
    if (::getpwnam(name.constData()) == nullptr) {
        QByteArray errors;
        // The user is made as a system account with no home folder and /bin/sh as its shell; its
        // standard error is kept in errors to explain a failure.
        const int made = runProgram(QStringLiteral("useradd"),
                                    {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                     QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"),
                                     QStringLiteral("--shell"), QStringLiteral("/bin/sh"), UserName},
                                    nullptr, &errors);
        // Two test programs may make it at the same moment: the other one's success counts.
        if (made != 0 && ::getpwnam(name.constData()) == nullptr) {
            if (why)
                *why = QStringLiteral("useradd failed: %1").arg(QString::fromLocal8Bit(errors));
            return std::nullopt;
        }
    }
    // The entry is read again even after useradd succeeds, so uid and gid always come from the
    // database.
    const passwd* entry = ::getpwnam(name.constData());
    if (entry == nullptr) {
        if (why)
            *why = QStringLiteral("the second user is not in the password database");
        return std::nullopt;
    }
    // pw_gid is the user's primary group, which command passes to --regid.
    return OtherUser{UserName, entry->pw_uid, entry->pw_gid};
}

} // namespace tolvane::testing
