// The status item's images as the platform draws them in its menu bar or tray.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

namespace tolvane {

// The status image of the given name ("favicon", "loading", "stop", "exclaim"), made for the status
// bar. On macOS a template image from the resources, which the menu bar tints for light and dark mode.
// The platform's room provides it.
QIcon statusBarImage(const QString& imageName);

// Says when the images that statusBarImage makes would look different from those made before: the
// desktop has changed its colour scheme. The status item then asks for its image again.
class StatusImageStyle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

// The application's one StatusImageStyle, made at the first call (after the application object) and
// gone with the application object. The platform's room provides it; on macOS it never signals, as the
// menu bar tints template images by itself.
StatusImageStyle& statusImageStyle();

} // namespace tolvane
