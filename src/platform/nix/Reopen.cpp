// A second launch of the controller hands the reopen to the running one over a local socket in the
// user's private runtime folder, where the running one holds its lock.
#include "platform/Reopen.h"

#include "platform/ReopenChannel.h"
#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QProcessEnvironment>
#include <optional>

namespace tolvane {

namespace {

class ChannelReopenSource final : public ReopenSource {
public:
    LaunchRole claim() override
    {
        const RuntimeFolder folder =
            privateRuntimeFolder(QProcessEnvironment::systemEnvironment(), QDir::homePath());
        if (folder.path.isEmpty()) {
            m_failure = QStringLiteral("No private runtime folder: %1").arg(folder.failure);
            return LaunchRole::CannotTell;
        }
        m_channel.emplace(folder.path);
        const LaunchRole role = m_channel->claim();
        m_failure = m_channel->failure();
        return role;
    }
    QString failure() const override { return m_failure; }
    bool listen(std::function<void()> onReopen) override
    {
        return m_channel && m_channel->listen(std::move(onReopen));
    }

private:
    std::optional<ReopenChannel> m_channel;
    QString m_failure;
};

} // namespace

std::unique_ptr<ReopenSource> makeReopenSource()
{
    return std::make_unique<ChannelReopenSource>();
}

} // namespace tolvane
