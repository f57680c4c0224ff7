/*
 * Converts file names between raw bytes and QString without losing a byte. PathFromBytes decodes
 * valid UTF-8 sequences and stores each other byte b as the character U+DC00+b, and PathBytes
 * turns those characters back into the same bytes. ShownPath, IsFolder and AbsolutePath all pass
 * through PathBytes, so what they show or test is the name as it is on disk.
 */
#include "path_bytes.h"

#include "text_escape.h"

#include <QDir>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace {

// Byte 0xFF is kept as U+DCFF. Only bytes 0x80..0xFF are ever kept, since each byte below 0x80 is
// a valid sequence on its own.
constexpr char16_t kKeptByteBase = 0xDC00;

// Length of the valid UTF-8 sequence at the start of bytes, 0 when it is none: overlong forms,
// encoded surrogates and values past U+10FFFF are not valid.
std::size_t sequenceLength(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    // Lead 0xC0 or 0xC1 could only start an overlong form, and 0xF5 or above would pass U+10FFFF.
    // Those leads and stray continuation bytes 0x80..0xBF give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range does the other checks: it must be at least 0xA0 after 0xE0, at
        // most 0x9F after 0xED, at least 0x90 after 0xF0 and at most 0x8F after 0xF4. So
        // "\xED\xA0\x80" gives 0.
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is not valid: "\xC3" alone gives 0.
    if (bytes.size() < length) {
        return 0;
    }
    if (at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool isKeptByte(char16_t c)
{
    return c >= kKeptByteBase + 0x80 && c <= kKeptByteBase + 0xFF;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

QString PathFromBytes(std::string_view bytes)
{
    QString path;
    // Each byte yields at most one UTF-16 unit, so the byte count bounds the length.
    path.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        const std::size_t length = sequenceLength(bytes);
        // Only the first byte is kept, and decoding starts again at the next one: "\xC3A" gives
        // U+DCC3, then "A".
        if (length == 0) {
            path += QChar(
                    static_cast<char16_t>(kKeptByteBase + static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
            continue;
        }
        path += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(length));
        bytes.remove_prefix(length);
    }
    return path;
}

QByteArray PathBytes(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = path[i].unicode();
        // A proper pair is one code point above U+FFFF and goes out as four UTF-8 bytes.
        if (QChar::isHighSurrogate(c) && i + 1 < size &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            ++i;
        } else if (isKeptByte(c)) {
            out += static_cast<char>(c - kKeptByteBase);
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

QString ShownPath(const QString &path)
{
    const QByteArray bytes = PathBytes(path);
    return QString::fromStdString(escapeText(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

QStringList ProgramArguments(int argc, const char *const *argv)
{
    QStringList arguments;
    // A null entry ends the list, even before argc entries are read.
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        arguments.append(PathFromBytes(std::string_view(argv[i])));
    }
    return arguments;
}

bool IsFolder(const QString &path)
{
    struct stat info {};

    return !path.isEmpty() && ::stat(PathBytes(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

QString AbsolutePath(const QString &path)
{
    if (path.isEmpty()) {
        return path;
    }
    QString absolute = path;
    if (!path.startsWith(QLatin1Char('/'))) {
        // getcwd with a null buffer allocates one of the needed size, which std::free releases.
        // When the current folder cannot be named, the result is empty. The folder's bytes go
        // through PathFromBytes like the path does.
        std::unique_ptr<char, void (*)(void *)> here(::getcwd(nullptr, 0), &std::free);
        if (here == nullptr) {
            return {};
        }
        absolute = PathFromBytes(std::string_view(here.get())) + QLatin1Char('/') + path;
    }
    // cleanPath works on the separators and dot parts only; the kept bytes pass unchanged.
    return QDir::cleanPath(absolute);
}

} // namespace tsr
