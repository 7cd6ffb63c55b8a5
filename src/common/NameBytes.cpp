// Strict UTF-8 both ways, with the bytes that are not UTF-8 kept as unpaired surrogates.
#include "common/NameBytes.h"

namespace tolvane {

namespace {

// Byte B maps to U+DC00+B. Only bytes 0x80..0xFF ever fail to decode, so escapes fall in
// U+DC80..U+DCFF, which decoding valid UTF-8 never yields.
constexpr char16_t EscapedByteBase = 0xDC00;

// The length of the well-formed UTF-8 sequence at i and its code point; 0 when none starts there.
int sequenceAt(QByteArrayView bytes, qsizetype i, char32_t* codePoint)
{
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(bytes[at]); };
    const unsigned char lead = byte(i);
    // ASCII, NUL included, is always one valid byte.
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    // Leads 110xxxxx, 1110xxxx and 11110xxx give 2, 3 and 4 bytes. `least` is the smallest code
    // point that length may carry, so C0 80 (value 0, least 0x80) is rejected as overlong.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or F8..FF cannot start a sequence.
        return 0;
    }
    // A sequence cut short by the end of the bytes is not one, so only its lead is escaped.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return 0;
        // For E2 82 AC: value starts at 0x2, becomes (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C =
        // 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    *codePoint = value;
    return length;
}

} // namespace

QString nameFromBytes(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const int length = sequenceAt(bytes, i, &codePoint);
        // Only the one bad byte is escaped and decoding resumes at i+1, so the valid bytes after a
        // bad lead are still read as characters.
        if (length == 0) {
            name += QChar(static_cast<char16_t>(EscapedByteBase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        const char32_t one[] = {codePoint};
        // fromUcs4 writes a surrogate pair for code points above U+FFFF.
        name += QString::fromUcs4(one, 1);
        i += length;
    }
    return name;
}

std::optional<QByteArray> nameBytes(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        char32_t codePoint = unit;
        // A proper high/low pair is joined into one code point, and both units are consumed.
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            codePoint = QChar::surrogateToUcs4(unit, name[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // Only U+DC80..U+DCFF stand for bytes; any other unpaired surrogate fails the whole
            // name.
            if (unit < EscapedByteBase + 0x80 || unit > EscapedByteBase + 0xFF)
                return std::nullopt;
            bytes += static_cast<char>(unit - EscapedByteBase);
            continue;
        }
        // NUL fails the name, since a file name cannot hold it. An escaped byte is never 0,
        // because escapes start at 0x80.
        if (codePoint == 0)
            return std::nullopt;
        const char32_t one[] = {codePoint};
        bytes += QString::fromUcs4(one, 1).toUtf8();
    }
    return bytes;
}

QString escapedName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // The backslash is doubled so that a literal "\x41" in a name cannot look like an escape.
        if (unit == u'\\')
            out += QLatin1String("\\\\");
        else if (unit == u'\t')
            out += QLatin1String("\\t");
        else if (unit == u'\n')
            out += QLatin1String("\\n");
        else if (unit == u'\r')
            out += QLatin1String("\\r");
        else if (unit < 0x20 || unit == 0x7F)
            out += QStringLiteral("\\x%1").arg(unsigned(unit), 2, 16, QLatin1Char('0'));
        else if (unit >= 0x80 && unit <= 0x9F)
            out += QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
        else if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
                 QChar::isLowSurrogate(name[i + 1].unicode()))
            out += name[i], out += name[++i];
        else if (QChar::isSurrogate(unit))
            // A byte that is not UTF-8 (U+DC80..U+DCFF), or a lone surrogate no byte stands for.
            out +=
                unit >= EscapedByteBase + 0x80 && unit <= EscapedByteBase + 0xFF
                    ? QStringLiteral("\\x%1").arg(unsigned(unit - EscapedByteBase), 2, 16, QLatin1Char('0'))
                    : QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
        else
            out += QChar(unit);
    }
    return out;
}

} // namespace tolvane
