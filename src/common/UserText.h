// A text a person reads: its English source, exact, and the same text in the user's language. The
// source is what the system log and the tests see; `shown()` is what a window, an alert or a
// notification shows, looked up in the translation catalogue when it is shown, so that a text made
// before the catalogue was loaded is shown translated all the same.
#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {

class UserText {
public:
    // The catalogue context of every text of the controller; lupdate finds the sources by it, marked
    // with QT_TRANSLATE_NOOP("Tolvane", "...").
    static constexpr const char* Context = "Tolvane";

    UserText() = default;
    // Implicit on purpose: every marked source is a user text as it stands.
    UserText(const QString& source); // NOLINT(google-explicit-constructor)
    UserText(const char* source);    // NOLINT(google-explicit-constructor)

    // The text with its lowest-numbered place marker filled, in the source and in the translation.
    [[nodiscard]] UserText arg(const QString& value) const;
    [[nodiscard]] UserText arg(long long value) const;

    // The source with its markers filled: for the system log, and the text the tests compare.
    QString english() const;
    // The text in the user's language, as the loaded catalogue has it; the English one without it.
    QString shown() const;

    bool isEmpty() const { return m_source.isEmpty(); }
    friend bool operator==(const UserText& text, const QString& english) { return text.english() == english; }
    friend bool operator==(const UserText& text, const char* english)
    {
        return text.english() == QString::fromUtf8(english);
    }
    bool operator==(const UserText& other) const
    {
        return m_source == other.m_source && m_values == other.m_values;
    }

private:
    QString m_source;
    QStringList m_values;
};

// The translation of one marked source that has no place markers.
QString translated(const QString& source);

} // namespace tolvane
