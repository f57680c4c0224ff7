// libwinport: files the program makes by name, and what killed writers leave behind.
#pragma once

#include "winport.h"

extern "C" {

// ---- Files made by name ----------------------------------------------------------------------
// Opens a file the program writes by name (a log, a still picture, a report, a conversion, a
// temporary file) so that whatever else stands under that name is never followed, waited on or
// written into: a link at the name is refused (ELOOP), a pipe or a device is refused without
// waiting for its other end (ENXIO), a folder is refused (EISDIR); only a regular file is opened.
// A file that is missing is made with mode less the umask. The descriptor is blocking and closed
// on exec; -1 with errno set when nothing was opened. How:
#define WRITE_FILE_NEW 0u     // only where nothing stands (EEXIST otherwise); for writing
#define WRITE_FILE_APPEND 1u  // writes go to the end of the file
#define WRITE_FILE_REPLACE 2u // the file is cut to nothing once it is known to be a file
#define WRITE_FILE_UPDATE 3u  // for reading and writing, the content kept
WINPORT_API int OpenFileForWriting(LPCSTR path, UINT how, UINT mode);

// Removes the hidden copies that writers of path (ReplaceFileContent) killed half way left
// beside it: only those of processes that no longer run, and only files. Answers how many.
WINPORT_API int RemoveReplaceLeftovers(LPCSTR path);

} // extern "C"
