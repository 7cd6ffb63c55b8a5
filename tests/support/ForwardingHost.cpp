// The forwarding host.
#include "ForwardingHost.h"

namespace tolvane::testing {

// Wires the real host's two signals to this host. The end of a task goes through the virtual
// forwardTermination, so a subclass can record or change it. The tray host's arrival is passed
// straight on, signal to signal.
ForwardingHost::ForwardingHost()
{
    // A lambda is used rather than connecting the two signals directly, so that the call reaches a
    // subclass's override of forwardTermination; a direct signal-to-signal connection would pass
    // over it.
    connect(&real, &Host::taskDidTerminate, this,
            [this](const TaskTermination& termination) { forwardTermination(termination); });
    connect(&real, &Host::trayHostAppeared, this, &Host::trayHostAppeared);
}

// By default the termination goes out unchanged as this host's own taskDidTerminate. An override
// that does not call this keeps the end from every listener of this host.
void ForwardingHost::forwardTermination(const TaskTermination& termination)
{
    emit taskDidTerminate(termination);
}

// The output handler is moved into the real host, which calls it; the end of the task comes back
// through the connection made in the constructor.
bool ForwardingHost::launchTask(const TaskSpec& spec, OutputHandler handler, QString* failure)
{
    return real.launchTask(spec, std::move(handler), failure);
}

// The context and the done callback are handed on as they are, so done is called by the real host
// and not through any signal of this one.
void ForwardingHost::runSystemAsync(const QString& command, std::chrono::milliseconds timeLimit,
                                    QObject* context, SystemDone done)
{
    real.runSystemAsync(command, timeLimit, context, std::move(done));
}

int ForwardingHost::runSystem(const QString& command, QByteArray* errors)
{
    return real.runSystem(command, errors);
}

int ForwardingHost::runModalAlert(const AlertRequest& request)
{
    return real.runModalAlert(request);
}

void ForwardingHost::deliverNotification(const UserNotification& notification)
{
    real.deliverNotification(notification);
}

bool ForwardingHost::openUrl(const QUrl& url)
{
    return real.openUrl(url);
}

void ForwardingHost::log(const QString& record)
{
    real.log(record);
}

void ForwardingHost::scheduleTimer(std::chrono::milliseconds interval, bool repeats, TimerCallback callback)
{
    // The timer runs on the real event loop, so a test using this host waits real time for it to
    // fire.
    real.scheduleTimer(interval, repeats, std::move(callback));
}

void ForwardingHost::terminate()
{
    real.terminate();
}

QProcessEnvironment ForwardingHost::environment() const
{
    return real.environment();
}

QString ForwardingHost::homeDirectory() const
{
    return real.homeDirectory();
}

QString ForwardingHost::bundlePath() const
{
    return real.bundlePath();
}

void ForwardingHost::activateApplication()
{
    real.activateApplication();
}

bool ForwardingHost::bundleIsTranslocated() const
{
    return real.bundleIsTranslocated();
}

QDateTime ForwardingHost::currentDateTime() const
{
    return real.currentDateTime();
}

void ForwardingHost::setNotificationFallback(QSystemTrayIcon* trayIcon)
{
    real.setNotificationFallback(trayIcon);
}

bool ForwardingHost::trayAvailable() const
{
    return real.trayAvailable();
}

bool ForwardingHost::statusItemFindsLaterTrays() const
{
    return real.statusItemFindsLaterTrays();
}

bool ForwardingHost::statusItemRegistered() const
{
    return real.statusItemRegistered();
}

QSettings& ForwardingHost::userDefaults()
{
    return real.userDefaults();
}

bool ForwardingHost::synchronizeUserDefaults()
{
    return real.synchronizeUserDefaults();
}

} // namespace tolvane::testing
