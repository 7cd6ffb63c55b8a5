// The data-location control: shows a folder path and lets the user choose another folder.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace tolvane {

class PathControl : public QWidget {
    Q_OBJECT
public:
    explicit PathControl(QWidget* parent = nullptr);

    void setStringValue(const QString& path);
    QString stringValue() const;
    // The folder shown, as a file URL; empty when no path is shown.
    QUrl url() const;

    // Shows the chosen folder and reports the choice, as a choice in the folder dialog does.
    void choose(const QString& path);

    // The label that names the control: its mnemonic brings the keyboard to the field, and a screen
    // reader reads it as the field's name.
    void setLabel(QLabel* label);

protected:
    bool event(QEvent* event) override;

signals:
    // Sent after the user has chosen a folder.
    void activated();

private:
    void chooseWithDialog();

    QLineEdit* m_path;
    QPushButton* m_chooseButton;
};

} // namespace tolvane
