// The output of commands that outlive the controller: read and discarded until their pipes close.
#pragma once

#include <vector>

namespace tolvane {

// Hands the reading ends of the pipes to a small process of its own, which reads and discards until
// every pipe is closed or the bound has passed, whichever comes first, so that a command that ends soon
// after the controller (the stop sent at Quit) never writes into a closed pipe, and one that never ends
// is read by nobody once the bound is over: its next write then fails. Returns at once; the caller
// closes its own copies of the pipes afterwards.
void drainUntilClosed(const std::vector<int>& readFds, int boundMs);

// How long the drainer reads at most.
inline constexpr int DrainBoundMs = 10000;

} // namespace tolvane
