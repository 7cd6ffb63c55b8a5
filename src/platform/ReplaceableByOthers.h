// Whether another user could put a program of their own where a path names ours: the file itself or any
// folder above it writable by somebody else (a shared temporary folder included: once our copy is gone,
// anybody may make the name again), or owned by a user other than this one or the administrator.
#pragma once

#include <QString>
#include <optional>

namespace tolvane {

// The reason, naming the first place that others could change; absent when only this user and the
// administrator can.
std::optional<QString> replaceableByOthers(const QString& path);

} // namespace tolvane
