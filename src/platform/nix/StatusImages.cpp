// A Linux panel draws the status images as they are, on a background of its own choosing, light or
// dark. So each image is drawn in a colour that stays readable on both (the build makes one per colour
// scheme from the template images), in the tone for the colour scheme the desktop states through the
// settings portal, and it carries its name in the icon theme, so that a StatusNotifierItem host may
// draw the installed symbolic icon in its own panel's colours instead. Without a portal, or where the
// desktop states no scheme, the middle tone serves, which reads on black and on white alike.
#include "platform/StatusImages.h"

#include "platform/nix/StatusImageNames.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>

namespace tolvane {

namespace {

// The settings portal and the desktop's colour scheme in it: 0 no preference, 1 dark, 2 light.
const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString AppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString ColourSchemeKey = QStringLiteral("color-scheme");
const QString SettingChangedSignal = QStringLiteral("SettingChanged");
// ReadOne gives the value; Read, which portals before ReadOne have, gives it wrapped once more.
const QString ReadOneMethod = QStringLiteral("ReadOne");
const QString ReadMethod = QStringLiteral("Read");
constexpr int CallTimeoutMs = 2000;
constexpr uint PrefersDark = 1;
constexpr uint PrefersLight = 2;

// The suffix that the icon theme gives a symbolic icon's name.
const QString SymbolicSuffix = QStringLiteral("-symbolic");

// The colour schemes the images are made for, as the resources name them.
const QString DefaultScheme = QStringLiteral("default");
const QString DarkScheme = QStringLiteral("dark");
const QString LightScheme = QStringLiteral("light");

QString schemeFor(uint portalValue)
{
    switch (portalValue) {
    case PrefersDark:
        return DarkScheme;
    case PrefersLight:
        return LightScheme;
    default:
        return DefaultScheme;
    }
}

// The colour scheme the desktop states through the settings portal: asked once at start, again
// whenever a portal comes onto the bus, and followed through the portal's change signal.
class PortalColourScheme final : public StatusImageStyle {
    Q_OBJECT
public:
    explicit PortalColourScheme(QObject* parent)
        : StatusImageStyle(parent), m_bus(QDBusConnection::sessionBus())
    {
        if (!m_bus.isConnected())
            return;
        // From whichever connection owns the portal's name, now or later.
        m_bus.connect(QString(), PortalPath, SettingsInterface, SettingChangedSignal, this,
                      SLOT(settingChanged(QString, QString, QDBusVariant)));
        auto* watcher =
            new QDBusServiceWatcher(PortalService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { ask(ReadOneMethod); });
        ask(ReadOneMethod);
    }

    QString scheme() const { return m_scheme; }

private slots:
    void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value)
    {
        if (settingNamespace != AppearanceNamespace || key != ColourSchemeKey)
            return;
        // An answer to an earlier question is older than this.
        ++m_changes;
        take(value.variant());
    }

private:
    void ask(const QString& method)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(PortalService, PortalPath, SettingsInterface, method);
        call << AppearanceNamespace << ColourSchemeKey;
        const int changes = m_changes;
        auto* answer = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeoutMs), this);
        connect(answer, &QDBusPendingCallWatcher::finished, this,
                [this, method, changes](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusPendingReply<QDBusVariant> reply = *w;
                    if (reply.isError()) {
                        if (reply.error().type() == QDBusError::UnknownMethod && method != ReadMethod)
                            ask(ReadMethod);
                        return;
                    }
                    if (changes == m_changes)
                        take(reply.value().variant());
                });
    }

    void take(QVariant value)
    {
        while (value.userType() == qMetaTypeId<QDBusVariant>())
            value = qvariant_cast<QDBusVariant>(value).variant();
        bool isNumber = false;
        const uint number = value.toUInt(&isNumber);
        const QString scheme = isNumber ? schemeFor(number) : DefaultScheme;
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        emit changed();
    }

    QDBusConnection m_bus;
    QString m_scheme = DefaultScheme;
    int m_changes = 0;
};

PortalColourScheme& portalColourScheme()
{
    static QPointer<PortalColourScheme> scheme;
    if (!scheme)
        scheme = new PortalColourScheme(QCoreApplication::instance());
    return *scheme;
}

// Draws the coloured image and names the themed icon, which a StatusNotifierItem host receives as the
// item's icon name beside the pixels.
class StatusImageEngine final : public QIconEngine {
public:
    StatusImageEngine(QIcon drawn, QString themedName)
        : m_drawn(std::move(drawn)), m_themedName(std::move(themedName))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_drawn.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_drawn.pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return m_drawn.pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_drawn.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_drawn.availableSizes(mode, state);
    }
    QString iconName() override { return m_themedName; }
    bool isNull() override { return m_drawn.isNull(); }
    QString key() const override { return QStringLiteral("tolvane-status"); }
    QIconEngine* clone() const override { return new StatusImageEngine(*this); }

private:
    QIcon m_drawn;
    QString m_themedName;
};

// The image's symbolic name in the icon theme, when the theme has it (the product installs it);
// otherwise none, and a host draws the pixels.
QString themedName(const QString& imageName)
{
    for (const auto& [name, themed] : StatusImageThemeNames) {
        if (name == imageName) {
            const QString symbolic = themed + SymbolicSuffix;
            return QIcon::hasThemeIcon(symbolic) ? symbolic : QString();
        }
    }
    return {};
}

} // namespace

QIcon statusBarImage(const QString& imageName)
{
    const QString scheme = portalColourScheme().scheme();
    QIcon drawn(QStringLiteral(":/images/status/%1-%2.svg").arg(imageName, scheme));
    return QIcon(new StatusImageEngine(std::move(drawn), themedName(imageName)));
}

StatusImageStyle& statusImageStyle()
{
    return portalColourScheme();
}

} // namespace tolvane

#include "StatusImages.moc"
