// Identity by the file system: resolved paths, device and inode, never the spelling of a path.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace tolvane::uninstall {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of what the path leads to (links followed), or of the entry itself.
std::optional<FileId> identityOf(const QString& path);
std::optional<FileId> entryIdentityOf(const QString& path);
bool entryExists(const QString& path);

// The path's exact bytes for a system call (see common/NameBytes.h); empty when it cannot name a file.
QByteArray encoded(const QString& path);
// What the path is: a folder (links followed), a link, a plain file (the entry itself).
bool isFolder(const QString& path);
bool isLink(const QString& path);
bool isRegularFile(const QString& path);
// The whole of a plain file, its last component not followed; absent when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path);
// access(2) on the path's bytes.
bool accessible(const QString& path, int mode);

// The absolute path with every link and "." or ".." resolved; empty when it does not exist.
QString resolved(const QString& path);

// The entry the absolute path names: its folder resolved, its own name kept, so that a link names
// the link. Empty when the folder cannot be resolved or the name is "." or "..".
QString resolvedEntry(const QString& path);

// The absolute path with the part that exists resolved as resolvedEntry does and the rest (which does not
// exist) kept as written; empty when that rest holds ".." (it cannot be followed).
QString resolvedAsFarAsItExists(const QString& path);

// The path (an entry, resolved by resolvedEntry) is the folder or lies below it: some entry on the way
// from the path up to the root is the same file as the folder. A path that does not exist is
// judged by its nearest existing folder.
bool isAtOrBelow(const QString& path, const QString& folder);
// The same, with the path strictly below the folder.
bool isBelow(const QString& path, const QString& folder);

// The first folder at or below the folder (links not followed) that lies on another device, or that
// cannot be read; empty when the whole tree is on the folder's own device. Sets unreadable when the
// walk met a folder it could not read.
QString otherDeviceBelow(const QString& folder, bool* unreadable);

// Calls visit with every entry below the folder (links not followed, other devices not entered), until
// visit answers false.
void forEachBelow(const QString& folder, const std::function<bool(const QString&)>& visit);

// Why the user may not remove the entry with the user's own rights (the folder that holds it must be
// writable, a folder itself too, and a shared folder with the sticky bit needs the user to own the
// one or the other); empty when the user may. With wholeTree, every folder below must allow it too.
QString whyUserMayNotRemove(const QString& entry, bool wholeTree);

// Why something other than the tool could run in its place when the tool is run by its path, as it is with
// administrator rights: the user may change the file (it is writable, or the user's), anybody may write it,
// or on the way from the file up to the root there is a folder in which the user may take out the entry
// that leads to the tool (writable or the user's, unless it is sticky and neither it nor the entry is the
// user's) or which anybody may write and is not sticky. Empty when none of these holds.
QString whyToolIsReplaceable(const QString& tool);

} // namespace tolvane::uninstall
