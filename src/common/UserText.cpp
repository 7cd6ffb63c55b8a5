#include "common/UserText.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>

namespace tolvane {

namespace {

// Fills the markers in one pass, as QString::arg with several values does: the lowest-numbered
// marker takes the first value, and a value that holds a marker of its own ("%2" in a folder name) is
// never filled again.
QString filled(const QString& text, const QStringList& values)
{
    if (values.isEmpty())
        return text;
    static const QRegularExpression marker(QStringLiteral("%([1-9][0-9]?)"));
    QList<int> numbers;
    for (const QRegularExpressionMatch& match : marker.globalMatch(text))
        numbers.append(match.captured(1).toInt());
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QString result;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : marker.globalMatch(text)) {
        const qsizetype place = numbers.indexOf(match.captured(1).toInt());
        if (place >= values.size())
            continue;
        result += QStringView(text).mid(from, match.capturedStart() - from);
        result += values.at(place);
        from = match.capturedEnd();
    }
    result += QStringView(text).mid(from);
    return result;
}

} // namespace

UserText::UserText(const QString& source) : m_source(source) {}

UserText::UserText(const char* source) : m_source(QString::fromUtf8(source)) {}

UserText UserText::arg(const QString& value) const
{
    UserText text = *this;
    text.m_values.append(value);
    return text;
}

UserText UserText::arg(long long value) const
{
    return arg(QString::number(value));
}

QString UserText::english() const
{
    return filled(m_source, m_values);
}

QString UserText::shown() const
{
    return filled(translated(m_source), m_values);
}

QString translated(const QString& source)
{
    if (source.isEmpty())
        return source;
    return QCoreApplication::translate(UserText::Context, source.toUtf8().constData());
}

} // namespace tolvane
