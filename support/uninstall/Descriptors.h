// Acting on what was planned: every subject is reached from the root one component at a time, without
// following a link, its identity (device and inode) compared with the plan's, and changed only relative
// to the descriptor of the folder that holds it. Removal is a walk by descriptor that never leaves the
// subject's file system.
#pragma once

#include "FileIdentity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/stat.h>

namespace tolvane::uninstall {

// An open descriptor, closed with the object.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor();
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// An entry reached by descriptor: the opened folder that holds it, its name there and what it is.
struct Reached {
    Descriptor folder;
    QByteArray name;
    // Absent when the entry is not there (any more).
    std::optional<struct stat> entry;
};

// Opens the folder at the absolute path, every component a real folder (no link followed); absent with
// the reason when a component is missing, a link or no folder.
std::optional<Descriptor> openFolderNoLinks(const QString& path, QString* why);

// Reaches the entry at the absolute path: its folder opened as openFolderNoLinks does, the entry itself
// looked at without following it. Absent with the reason when its folder cannot be reached.
std::optional<Reached> reachEntry(const QString& path, QString* why);

// Reaches the entry and checks that it is the one the plan recorded; absent with the reason when not. An
// entry that is gone is answered with no entry (nothing to do).
std::optional<Reached> reachPlanned(const QString& path, const std::optional<FileId>& planned, QString* why);

// Removes the entry (a folder with everything in it) relative to its folder's descriptor, never leaving
// the file system of the entry and never entering a mount point. Entries already gone count as removed.
// Answers why it could not remove everything, or empty.
// Names in keep (directly in the entry, a folder) stay, and the folder with them.
QString removeByDescriptor(const Reached& reached, const QString& shownPath, const QStringList& keep = {});

// The first mount point at or below the reached entry (a folder walked by descriptor, links not followed),
// or a folder that cannot be read, as a reason; empty when the whole tree lies on the entry's own mount.
QString mountAtOrBelow(const Reached& reached, const QString& shownPath);

// The system's words for an error number.
QString errorText(int error);

} // namespace tolvane::uninstall
