// Paths as the file system holds them. A name on a memory card is a string of bytes that need not
// be UTF-8 (a recorder, or a computer set to another code page, wrote it), and the program must
// act on exactly that file. The program carries paths in QString: every byte that is not part of
// a UTF-8 sequence is kept as one character U+DC80..U+DCFF (a lone surrogate that no decoded name
// holds), so the bytes come back unchanged. Qt's own file names (QFile::decodeName) replace such a
// byte by U+FFFD and cannot, so a path is handed to the file system, the engine or a plug-in only
// through PathBytes, and shown (or logged) only through ShownPath.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string_view>

namespace tsr {

// The path of the bytes; every byte kept (see above).
QString PathFromBytes(std::string_view bytes);

inline QString PathFromBytes(const QByteArray &bytes)
{
    return PathFromBytes(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The bytes of the path: the inverse of PathFromBytes. A lone surrogate that stands for no byte
// (typed, never read from a disk) becomes U+FFFD.
QByteArray PathBytes(const QString &path);

// The path as a window, a message or a log shows it, on one line: a line break, a control
// character or a byte that is not text shows as a visible escape ("\n", "\x1b", "\xff";
// escapeText), so the name can neither break or reshape a question nor hide a byte.
QString ShownPath(const QString &path);

// The program's arguments as given (argv after the toolkit took its own options out), every
// byte kept: a folder or file named on the command line is opened as it is named.
QStringList ProgramArguments(int argc, const char *const *argv);

// Whether the path names a folder (symbolic links followed), by its bytes.
bool IsFolder(const QString &path);

// The path made absolute against the current folder, by its bytes, with "." and ".." parts and
// doubled separators taken out as written (links are not resolved).
QString AbsolutePath(const QString &path);

} // namespace tsr
