// The words that tell the user what went wrong and with which file: the reason a file could not
// be written, and where a reader keeps the key that its enciphered recordings need.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

namespace tsr {

// Why a file at path could not be written, as a few words of the language file: err is the
// errno of the failed call (0 when the writer did not tell one, as a print job does not). A
// missing folder, a write-protected folder or disk and a full disk are found by looking at the
// file's folder when err does not say; any other error is told in the system's own words.
QString WriteFailureReason(const QString &path, int err);

// Writes bytes as the whole content of the file at path (made with the user's umask; a file of
// that name is replaced only by the whole new content, and a link, a folder, a pipe or a device
// under the name is refused). 0 when written; otherwise the errno of the failure: no partial
// file stays and an earlier file of that name is as it was.
int WriteWholeFile(const QString &path, const QByteArray &bytes);

// The errno that the folder of path explains a failed write of that file with (ENOENT, ENOTDIR,
// EROFS, EACCES, ENOSPC: less than 1 MiB free); 0 when the folder looks writable. Asked before
// the failed writer's part file is removed, which would free the space it took.
int FolderWriteError(const QString &path);

// When no folder can keep the log files (see refusedProgramFolders of the common library; the
// program folder exeFolder), writes one line to fd naming the folders refused, each with its
// reason: the one place left to tell it, the standard error of a program started from a
// terminal. Writes nothing when a folder keeps them.
void TellRefusedLogFolders(int fd, const std::string &exeFolder);

// The message for a recording that could not be opened because its reader's key is missing or
// malformed: names the recording and the key file.
QString NoKeyMessage(const QString &recording, const QString &keyFile);

// Why the recording at path could not be read, as a few words of the language file: it is gone,
// may not be read, or a folder, a pipe or a device now has its name, as the name is now; when a
// readable file is there, it is cut short or damaged (its reader refused it). Looks without
// waiting on a pipe or a device.
QString ReadFailureReason(const QString &path);

// The message for a group of recordings that could not be opened: names the first of its files
// that is gone (deleted, or its card taken out), may not be read or is no file, with that reason;
// when every file is there and readable, the first file, cut short or damaged (its reader
// refused it). Looks
// at the files as they are now, without following a pipe or waiting on a device.
QString OpenFailureMessage(const QStringList &files);

} // namespace tsr
