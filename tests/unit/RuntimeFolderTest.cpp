// The private runtime folder: the session's when only this user can enter it, otherwise one of the
// user's own below the home folder, and never one that somebody else made or can enter.
#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::testing {
namespace {

// Each test gets its own temporary root. The session, home and own paths are only named here, not
// created, and all of them lie under that root. They are computed from root in declaration order,
// so root must stay the first member.
struct Place {
    QTemporaryDir root;
    QString session = root.filePath(QStringLiteral("run"));
    QString home = root.filePath(QStringLiteral("home"));
    // The own folder is two levels below home. A row that needs its parent without the folder
    // itself, as OwnFolderIsALink does, must create home/.cache on its own.
    QString own = home + QStringLiteral("/.cache/tolvane-runtime");
};

struct RuntimeRow {
    const char* name;
    // Prepares the place; false when this machine cannot (the row is skipped).
    std::function<bool(Place&)> prepare;
    // Says whether XDG_RUNTIME_DIR is set to the session path in the environment handed over.
    // Without it, the session folder is never offered, even when a row created it.
    bool withSessionVariable;
    // The folder privateRuntimeFolder must return. None means an empty path together with a
    // non-empty failure text.
    enum { Session, Own, None } expected;
};

// Lets gtest print a failing row by its name rather than by its raw bytes.
void PrintTo(const RuntimeRow& row, std::ostream* os)
{
    *os << row.name;
}

// The mode is set with chmod after mkpath because mkpath's permissions follow the umask. Only the
// last folder gets the mode, and parents keep what mkpath gave them. The result is false if either
// step fails.
bool makeFolder(const QString& path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

class PrivateRuntimeFolder : public ::testing::TestWithParam<RuntimeRow> {};

TEST_P(PrivateRuntimeFolder, IsOnlyEverAFolderOfThisUserClosedToOthers)
{
    const RuntimeRow& row = GetParam();
    Place place;
    // Home exists before the row runs, so each row only adds the folders it is about.
    ASSERT_TRUE(QDir().mkpath(place.home));
    // Rows about another user's folder call chown, which these rows attempt only as root.
    if (!row.prepare(place))
        GTEST_SKIP() << "this row needs root";
    // The environment starts empty, so XDG_RUNTIME_DIR, when a row sets it, is the only variable
    // the function can see.
    QProcessEnvironment environment;
    if (row.withSessionVariable)
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), place.session);

    const RuntimeFolder folder = privateRuntimeFolder(environment, place.home);
    switch (row.expected) {
    case RuntimeRow::Session:
        EXPECT_EQ(folder.path, place.session);
        break;
    case RuntimeRow::Own:
        EXPECT_EQ(folder.path, place.own);
        break;
    // A refused folder has nothing to inspect, so the checks on permissions below are skipped.
    case RuntimeRow::None:
        EXPECT_TRUE(folder.path.isEmpty()) << folder.path.toStdString();
        EXPECT_FALSE(folder.failure.isEmpty());
        return;
    }
    // An accepted folder must pass isPrivateFolder itself and show exactly 0700 through lstat,
    // which does not follow links. OwnFolderLeftOpen starts at 0777, so it passes only if the
    // function tightened it.
    QString why;
    EXPECT_TRUE(isPrivateFolder(folder.path, &why)) << why.toStdString();
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder.path).constData(), &info), 0);
    // Masking with 0777 keeps only the permission bits. A directory's mode 040700 gives 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    RuntimeFolder, PrivateRuntimeFolder,
    ::testing::Values(
        RuntimeRow{"SessionFolderOfThisUser", [](Place& p) { return makeFolder(p.session, 0700); }, true,
                   RuntimeRow::Session},
        RuntimeRow{"SessionFolderOthersCanEnter", [](Place& p) { return makeFolder(p.session, 0755); }, true,
                   RuntimeRow::Own},
        RuntimeRow{"SessionFolderIsALink",
                   [](Place& p) {
                       // The link points at a private folder of this user, so the link itself is
                       // the only reason the session folder is rejected and the result falls back
                       // to own.
                       return makeFolder(p.root.filePath(QStringLiteral("elsewhere")), 0700) &&
                              QFile::link(p.root.filePath(QStringLiteral("elsewhere")), p.session);
                   },
                   true, RuntimeRow::Own},
        RuntimeRow{"NoSessionFolder", [](Place&) { return true; }, false, RuntimeRow::Own},
        RuntimeRow{"OwnFolderLeftOpen", [](Place& p) { return makeFolder(p.own, 0777); }, false,
                   RuntimeRow::Own},
        RuntimeRow{"OwnFolderIsALink",
                   [](Place& p) {
                       // Making QFileInfo(p.own).path() creates home/.cache so the link can sit at
                       // the own path itself. Unlike a link at the session path, this leaves no
                       // folder at all (None).
                       return makeFolder(p.root.filePath(QStringLiteral("elsewhere")), 0700) &&
                              QDir().mkpath(QFileInfo(p.own).path()) &&
                              QFile::link(p.root.filePath(QStringLiteral("elsewhere")), p.own);
                   },
                   false, RuntimeRow::None},
        RuntimeRow{"OwnFolderOfAnotherUser",
                   [](Place& p) {
                       // geteuid() == 0 is checked first, so for a non-root user nothing is
                       // created and the row is skipped.
                       return ::geteuid() == 0 && makeFolder(p.own, 0700) &&
                              ::chown(QFile::encodeName(p.own).constData(), 54321, 54321) == 0;
                   },
                   false, RuntimeRow::None},
        RuntimeRow{"SessionFolderOfAnotherUser",
                   [](Place& p) {
                       // A session folder owned by another user is passed over for the own folder,
                       // just as one that others can enter is.
                       return ::geteuid() == 0 && makeFolder(p.session, 0700) &&
                              ::chown(QFile::encodeName(p.session).constData(), 54321, 54321) == 0;
                   },
                   true, RuntimeRow::Own}),
    [](const ::testing::TestParamInfo<RuntimeRow>& row) { return std::string(row.param.name); });

} // namespace
} // namespace tolvane::testing
