// Names as bytes: every byte string comes back exactly, well-formed UTF-8 reads as its characters, and the
// shown form keeps different names apart on one line each.
#include "common/NameBytes.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(NameBytes, EveryByteStringComesBackExactly)
{
    std::vector<QByteArray> rows = {
        "plain",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", // é, €, an emoji
        "\xff\xfe",                                  // never UTF-8
        "\xc0\x80",                                  // an overlong NUL
        "\xed\xa0\x80\xed\xb2\x80",                  // surrogates written as UTF-8
        "\xf4\x90\x80\x80",                          // past U+10FFFF
        "\xe2\x82",                                  // cut short
        "a\xc3",                                     // cut short at the end
        "\xef\xbf\xbd",                              // U+FFFD itself, well-formed
    };
    for (int byte = 1; byte < 256; ++byte)
        rows.push_back(QByteArray(1, static_cast<char>(byte)));
    for (const QByteArray& bytes : rows) {
        const QString name = nameFromBytes(bytes);
        const auto back = nameBytes(name);
        ASSERT_TRUE(back.has_value()) << bytes.toHex().toStdString();
        EXPECT_EQ(*back, bytes) << bytes.toHex().toStdString();
    }
}

TEST(NameBytes, WellFormedUtf8ReadsAsItsCharactersAndOtherBytesAsNoCharacter)
{
    EXPECT_EQ(nameFromBytes("caf\xc3\xa9"), QStringLiteral("café"));
    // The byte FF and the character U+FFFD are different names.
    EXPECT_NE(nameFromBytes("\xff"), nameFromBytes("\xef\xbf\xbd"));
    EXPECT_NE(nameFromBytes("\xff"), QString(QChar::ReplacementCharacter));
}

TEST(NameBytes, ANulOrACharacterNoByteStandsForIsNoName)
{
    EXPECT_FALSE(nameBytes(QStringLiteral("a") + QChar(0) + QStringLiteral("b")).has_value());
    EXPECT_FALSE(nameBytes(QString(QChar(0xD800))).has_value()); // a lone high surrogate
    EXPECT_FALSE(nameBytes(QString(QChar(0xDC20))).has_value()); // stands for no byte above 7F
    EXPECT_TRUE(nameBytes(QStringLiteral("/tmp/x")).has_value());
}

TEST(NameBytes, TheShownFormIsOneLineAndKeepsNamesApart)
{
    struct Row {
        QByteArray bytes;
        QString shown;
    };
    const Row rows[] = {
        {"a\nb", QStringLiteral("a\\nb")},
        {"a\\nb", QStringLiteral("a\\\\nb")},
        {"t\tr\r", QStringLiteral("t\\tr\\r")},
        {"\x1b[31m", QStringLiteral("\\x1b[31m")},
        {"\x7f", QStringLiteral("\\x7f")},
        {"\xc2\x85", QStringLiteral("\\u0085")}, // C1 NEL as a character
        {"\x85", QStringLiteral("\\x85")},       // the byte 85, not UTF-8
        {"\xc2\x9b", QStringLiteral("\\u009b")}, // C1 CSI
        {"caf\xc3\xa9", QStringLiteral("café")},
    };
    QStringList shown;
    for (const Row& row : rows) {
        EXPECT_EQ(escapedName(nameFromBytes(row.bytes)), row.shown) << row.bytes.toHex().toStdString();
        shown.append(escapedName(nameFromBytes(row.bytes)));
    }
    shown.removeDuplicates();
    EXPECT_EQ(shown.size(), static_cast<qsizetype>(std::size(rows)));
    // Every byte alone: no control character is left, and no two look alike.
    QStringList each;
    for (int byte = 1; byte < 256; ++byte) {
        const QString text = escapedName(nameFromBytes(QByteArray(1, static_cast<char>(byte))));
        for (const QChar c : text)
            EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)) << byte;
        each.append(text);
    }
    each.removeDuplicates();
    EXPECT_EQ(each.size(), 255);
}

} // namespace
} // namespace tolvane
