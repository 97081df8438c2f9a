// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_name.h"

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>

namespace {

// A byte that cannot be decoded becomes EscapeBase plus the byte, so byte 0xC3 becomes U+DCC3.
// Bytes below 0x80 always decode as themselves, so only offsets 0x80 to 0xFF ever occur.
constexpr char16_t EscapeBase = 0xDC00;

bool IsEscapedByte(char16_t unit)
{
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at `at`, and its code point; 0 when
// none starts there (also overlong forms, surrogates and values past U+10FFFF).
int Utf8Sequence(const QByteArray& bytes, qsizetype at, char32_t& code)
{
    // The cast to unsigned keeps comparisons such as `lead < 0x80` right where char is signed.
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    int length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name counts as invalid, and its lead byte is escaped.
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms are refused here: C0 80 decodes to 0, which is below the two-byte minimum of
    // 0x80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString DecodeFileName(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t code = 0;
        const int length = Utf8Sequence(bytes, at, code);
        if (length == 0) {
            // Only the failing byte is escaped, and decoding resumes at the next byte. For E2 28,
            // E2 becomes U+DCE2 and 0x28 stays '('.
            name += QChar(static_cast<char16_t>(EscapeBase + static_cast<std::uint8_t>(bytes[at])));
            ++at;
            continue;
        }
        // A code point above U+FFFF becomes a surrogate pair here.
        name += QString::fromUcs4(&code, 1);
        at += length;
    }
    return name;
}

QByteArray EncodeFileName(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype from = 0;
    const auto flush = [&](qsizetype to) {
        // Ordinary runs go through toUtf8, and escaped units are written as raw bytes between
        // runs.
        bytes += name.mid(from, to - from).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // A real pair can hold a unit in the escape range: U+10080 is D800 DC80. So a unit that
        // follows a high surrogate is text, not a byte.
        const bool paired = i > 0 && QChar::isHighSurrogate(name[i - 1].unicode());
        if (IsEscapedByte(unit) && !paired) {
            flush(i);
            // U+DCE2 minus EscapeBase gives back byte 0xE2.
            bytes += static_cast<char>(unit - EscapeBase);
            from = i + 1;
        }
    }
    flush(name.size());
    return bytes;
}

std::string NativePath(const QString& name)
{
    return EncodeFileName(name).toStdString();
}

bool MakeFolders(const QString& path)
{
    const std::string bytes = NativePath(path);
    // Every ancestor in turn, the folder last; one that is there already is
    // not an error, whatever it is: the last look says.
    for (std::size_t end = bytes.find('/', 1);; end = bytes.find('/', end + 1)) {
        const std::string folder = bytes.substr(0, end);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (end == std::string::npos)
            break;
    }
    struct stat status {};
    // EEXIST was accepted for anything, so only this check shows that the path ends in a folder.
    if (::stat(bytes.c_str(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool IsValidUtf8Name(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const bool paired = i > 0 && QChar::isHighSurrogate(name[i - 1].unicode());
        // Uses the same pairing rule as EncodeFileName.
        if (IsEscapedByte(name[i].unicode()) && !paired)
            return false;
    }
    return true;
}

bool PathExists(const QString& path)
{
    struct stat status {};
    // stat follows symbolic links, so a link that points to nothing reports false.
    return ::stat(NativePath(path).c_str(), &status) == 0;
}

bool IsRegularFile(const QString& path)
{
    struct stat status {};
    return ::stat(NativePath(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
