#include "app/Desktop.h"

#include "common/BuildInfo.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

namespace tolvane {

namespace {

// Where the build puts the controller's compiled catalogues, in its resources ("tolvane_de.qm").
const QString CatalogueFolder = QStringLiteral(":/i18n");
const QString CatalogueName = QStringLiteral("tolvane");
// Qt's catalogue of its own widgets' texts: the log view's context menu, the folder dialog.
const QString QtCatalogueName = QStringLiteral("qtbase");
const QString ProductIcon = QStringLiteral(":/images/tolvane.svg");
const QString ProductIconName = QStringLiteral("tolvane");

void install(QCoreApplication& application, const QString& name, const QString& folder)
{
    auto* translator = new QTranslator(&application);
    if (translator->load(QLocale(), name, QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

// Qt leaves popup windows out of the application's children, so a screen reader walking the tree
// from the application never finds an open menu or the help popover. This application interface
// lists the visible popups after the windows Qt lists.
class ApplicationWithPopups : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        return popups().value(index - windows);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0)
            return index;
        const qsizetype popup = popups().indexOf(const_cast<QAccessibleInterface*>(child));
        return popup < 0 ? -1 : QAccessibleApplication::childCount() + int(popup);
    }

private:
    static QList<QAccessibleInterface*> popups()
    {
        QList<QAccessibleInterface*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowType() == Qt::Popup && widget->isVisible()) {
                if (QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(widget))
                    found.append(popup);
            }
        }
        return found;
    }
};

QAccessibleInterface* applicationInterface(const QString& className, QObject* object)
{
    if (object == qApp && className == QLatin1String("QApplication"))
        return new ApplicationWithPopups;
    return nullptr;
}

} // namespace

void installTranslations(QCoreApplication& application)
{
    install(application, QtCatalogueName, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    install(application, CatalogueName, CatalogueFolder);
}

void settleIntoDesktop()
{
    // The icon theme's, where the product is installed; the built-in picture elsewhere.
    QApplication::setWindowIcon(QIcon::fromTheme(ProductIconName, QIcon(ProductIcon)));
    // The desktop matches the windows with the desktop entry by this name (Wayland's app id).
    QGuiApplication::setDesktopFileName(DesktopEntryName);
    QAccessible::installFactory(applicationInterface);
}

} // namespace tolvane
