// Opening the application again while it runs. On macOS the system sends the running application its
// reopen event; elsewhere a second launch hands the request to the running controller and exits. The
// platform's room provides the source.
#pragma once

#include "platform/ReopenChannel.h"

#include <functional>
#include <memory>

namespace tolvane {

class ReopenSource {
public:
    virtual ~ReopenSource() = default;
    // Whether this launch is the controller, or another controller of this user runs (and took the
    // reopen, or did not answer), or it cannot be told: only a Controller answer goes on.
    virtual LaunchRole claim() = 0;
    // Why the claim did not make this launch the controller (English, for the log).
    virtual QString failure() const = 0;
    // From now on every reopen calls `onReopen` on the main thread. False when reopen cannot be heard.
    virtual bool listen(std::function<void()> onReopen) = 0;
};

std::unique_ptr<ReopenSource> makeReopenSource();

} // namespace tolvane
