// The data-location control and its folder dialog.
#include "prefs/PathControl.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>

namespace tolvane {

PathControl::PathControl(QWidget* parent)
    : QWidget(parent), m_path(new QLineEdit(this)), m_chooseButton(new QPushButton(tr("C&hoose…"), this))
{
    m_path->setObjectName(QStringLiteral("pathField"));
    m_path->setReadOnly(true);
    m_path->setPlaceholderText(tr("No Tolvane data folder"));
    m_chooseButton->setObjectName(QStringLiteral("chooseButton"));
    m_chooseButton->setAccessibleName(tr("Choose the Tolvane data folder"));
    setFocusProxy(m_path);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_path, 1);
    layout->addWidget(m_chooseButton);
    connect(m_chooseButton, &QPushButton::clicked, this, &PathControl::chooseWithDialog);
}

void PathControl::setLabel(QLabel* label)
{
    label->setBuddy(this);
    // The field is the label's nephew, not its sibling, so Qt does not name it after the label: it
    // takes the label's words, without the mnemonic's marker.
    QString words;
    const QString text = label->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        words += text.at(i);
    }
    m_path->setAccessibleName(words);
}

bool PathControl::event(QEvent* event)
{
    // The control's tooltip says what can be done with it now; the field a screen reader reads
    // describes itself with it, rather than with its placeholder.
    if (event->type() == QEvent::ToolTipChange) {
        m_path->setToolTip(toolTip());
        m_path->setAccessibleDescription(toolTip());
    }
    return QWidget::event(event);
}

void PathControl::setStringValue(const QString& path)
{
    m_path->setText(path);
    m_path->setCursorPosition(0);
}

QString PathControl::stringValue() const
{
    return m_path->text();
}

QUrl PathControl::url() const
{
    return m_path->text().isEmpty() ? QUrl() : QUrl::fromLocalFile(m_path->text());
}

void PathControl::choose(const QString& path)
{
    setStringValue(path);
    emit activated();
}

void PathControl::chooseWithDialog()
{
    // Qt's own dialog, so that it looks the same everywhere and a path can be typed into it.
    QFileDialog dialog(window(), tr("Choose the Tolvane data folder"),
                       stringValue().isEmpty() ? QDir::homePath() : stringValue());
    dialog.setObjectName(QStringLiteral("dataFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    choose(QDir::cleanPath(dialog.selectedFiles().constFirst()));
}

} // namespace tolvane
