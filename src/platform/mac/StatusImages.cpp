// The status images are black on transparent: as template images the menu bar draws them in the colour
// of its mode, light or dark.
#include "platform/StatusImages.h"

#include <QCoreApplication>
#include <QPointer>

namespace tolvane {

QIcon statusBarImage(const QString& imageName)
{
    QIcon icon(QStringLiteral(":/images/%1.svg").arg(imageName));
    icon.setIsMask(true);
    return icon;
}

StatusImageStyle& statusImageStyle()
{
    static QPointer<StatusImageStyle> style;
    if (!style)
        style = new StatusImageStyle(QCoreApplication::instance());
    return *style;
}

} // namespace tolvane
