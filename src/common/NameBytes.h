// File names are bytes. The program carries them in QString through a lossless mapping: bytes that are
// well-formed UTF-8 become their characters, and every other byte B becomes the unpaired surrogate
// U+DC00+B, which well-formed UTF-8 never yields. So the exact bytes come back for every system call, and
// a name that is not UTF-8 is never replaced by another one.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace tolvane {

// The bytes as a name; lossless for any bytes.
QString nameFromBytes(QByteArrayView bytes);

// The name's exact bytes; absent when the name holds a NUL or a character no file name can have (an
// unpaired surrogate that no byte stands for).
std::optional<QByteArray> nameBytes(const QString& name);

// The name as one line of text: the backslash, every control character (C0, DEL, C1) and every byte
// that is not UTF-8 escaped, so that one line stays one line and two different names never look alike.
// Tab, line feed and carriage return are \t \n \r, the rest of C0 and DEL \xHH; a byte that is not UTF-8 is
// \xHH (80 to FF); a C1 character is \uHHHH; the backslash is "\\".
QString escapedName(const QString& name);

} // namespace tolvane
