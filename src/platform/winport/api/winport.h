// The Windows services the player's libraries and program are written against, provided on
// Linux by libwinport. Types keep their Windows sizes (LONG and DWORD are 32 bits on every
// build); narrow text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifndef WINPORT_API
#define WINPORT_API __attribute__((visibility("default")))
#endif

// Calling conventions do not exist on this platform; the macros keep declarations readable.
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDCALL

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::int32_t BOOL;
typedef std::int32_t INT;
typedef std::uint32_t UINT;
typedef std::int16_t SHORT;
typedef std::uint16_t USHORT;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t INT_PTR;
typedef DWORD COLORREF;
typedef char CHAR;
typedef char16_t WCHAR;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef const WCHAR *LPCWSTR;
typedef WCHAR *LPWSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef void *HANDLE;
typedef void *HMODULE;
typedef HMODULE HINSTANCE;
typedef void *FARPROC;
typedef struct HWND__ *HWND;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define WAVE_FORMAT_PCM 1

// Message box types (the low four bits of a message box's style).
#define MB_OK 0x0u
#define MB_OKCANCEL 0x1u
#define MB_ABORTRETRYIGNORE 0x2u
#define MB_YESNOCANCEL 0x3u
#define MB_YESNO 0x4u
#define MB_RETRYCANCEL 0x5u
#define MB_TYPEMASK 0xFu

#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

#define LOWORD(l) ((WORD)(((std::uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((std::uintptr_t)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// 100-nanosecond intervals since 1601-01-01.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

#pragma pack(push, 1)

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

#pragma pack(pop)

static_assert(sizeof(RECT) == 16);
static_assert(sizeof(POINT) == 8);
static_assert(sizeof(SIZE) == 8);
static_assert(sizeof(SYSTEMTIME) == 16);
static_assert(sizeof(FILETIME) == 8);
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4);
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12);
static_assert(offsetof(WAVEFORMATEX, cbSize) == 16);

extern "C" {

// ---- Profile (INI) files -------------------------------------------------------------------
// Section and key names match regardless of case. A missing file, section or key gives the
// default. Writes go to the file at once, as a whole (ReplaceFileContent), keeping comments and
// order. UTF-8 files and UTF-16LE files with a byte-order mark are read; a file is written back
// in its own encoding.
//
// GetPrivateProfileStringA copies at most size - 1 bytes and a terminator and answers the count
// copied. A null section lists the section names, a null key the section's keys, each
// zero-terminated with a final extra zero.
// A profile file is read only when it is a regular file of at most PROFILE_FILE_MAX_BYTES (see
// ReadUserFile); any other (a pipe, a device, a huge file, one that cannot be read) reads as
// missing, and a write to it fails and leaves it as it is. Settings, language, theme and key
// files are a few kilobytes: one far larger is no such file, and reading it at every look-up
// would hold the program up.
#define PROFILE_FILE_MAX_BYTES (256u * 1024u)
WINPORT_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText,
                                           LPSTR out, DWORD size, LPCSTR fileName);
// The leading decimal number of the value ("12abc" is 12, "abc" is 0); the default when the
// key is missing.
WINPORT_API UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue,
                                       LPCSTR fileName);
// A null key deletes the section, a null value deletes the key. FALSE when the file could not
// be written.
WINPORT_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                            LPCSTR fileName);
WINPORT_API DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText,
                                           LPWSTR out, DWORD size, LPCWSTR fileName);
WINPORT_API UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue,
                                       LPCWSTR fileName);
WINPORT_API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                            LPCWSTR fileName);
// Writes count keys of one section with their values in one replacement of the file, as that
// many WritePrivateProfileStringW calls would leave it: values that belong together cost the
// file one replacement, not one each. FALSE when an argument is null or the file could not be
// written (then none is).
WINPORT_API BOOL WritePrivateProfileValuesW(LPCWSTR section, const LPCWSTR *keys,
                                            const LPCWSTR *values, DWORD count, LPCWSTR fileName);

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

// ---- Whole-file replacement -----------------------------------------------------------------
// Replaces the file's content as one step: a new hidden file in the same folder (made
// exclusively) is written fully and synced, then renamed over the path, so that a reader, or the
// file left by a writer killed at any moment, holds either the old or the new content. A link is
// followed and its target replaced. An existing file keeps its permissions; a new one is made
// with mode less the umask. With REPLACE_FILE_EXACT_MODE the file gets exactly mode, whatever
// it had (for secrets). FALSE when any step failed or the existing file is not writable; the old
// file then stays as it was and no new file is left behind.
// With REPLACE_FILE_NOT_THROUGH_LINK no link is followed: a link under the name is refused
// (ELOOP), when the replacement begins and again at the moment the new file takes the name (for
// files of the program's own that a link must never redirect, such as stored passwords).
#define REPLACE_FILE_EXACT_MODE 0x1u
#define REPLACE_FILE_NOT_THROUGH_LINK 0x4u
WINPORT_API BOOL ReplaceFileContent(LPCSTR path, const void *data, std::size_t sizeBytes, UINT mode,
                                    DWORD flags);
// Removes the hidden copies that writers of path (ReplaceFileContent) killed half way left
// beside it: only those of processes that no longer run, and only files. Answers how many.
WINPORT_API int RemoveReplaceLeftovers(LPCSTR path);

// ---- Files the user names or keeps -----------------------------------------------------------
// A still picture, a report, a conversion: written beside the chosen name and given that name
// only once whole, so that a failure at any step (a full disk, a killed writer) leaves whatever
// the user had under the name as it was. FileReplacement (file_replacement.h) wraps the three.
//
// BeginFileReplacement looks at what has the name without following it: nothing, or a regular
// file that may be written, is fine; a link (ELOOP), a folder (EISDIR), a pipe, a device or a
// socket (ENXIO) and a write-protected file (EACCES) are refused. It then makes a new hidden
// file of a fresh name in the same folder, only where nothing is (no file that is there is ever
// opened or removed), with the permissions of the file it will replace or else mode less the
// umask, and copies its path into temporary. Answers its descriptor (blocking, closed on exec),
// or -1 with errno set and nothing made.
WINPORT_API int BeginFileReplacement(LPCSTR path, UINT mode, LPSTR temporary, DWORD size);
// Gives the written (and closed) temporary file the name: its content is synced to the disk,
// then what has the name is looked at again and the file is renamed over it only when that is
// nothing or a regular file; with REPLACE_FILE_NEW_NAME only when nothing has it (EEXIST
// otherwise), also on file systems that cannot rename without replacing (memory cards). FALSE
// with errno set when any step failed: the temporary file is then removed (except after EEXIST,
// so that another name may be tried) and what has the name stays as it was.
#define REPLACE_FILE_NEW_NAME 0x2u
WINPORT_API BOOL CommitFileReplacement(LPCSTR temporary, LPCSTR path, DWORD flags);
// Removes a temporary file of BeginFileReplacement that is not to be kept.
WINPORT_API void DiscardFileReplacement(LPCSTR temporary);

// ---- Files a user or a card may replace ----------------------------------------------------
// Settings, language, theme, map and key files, stored passwords and users: any of them may have
// been replaced by a pipe, a device, a folder or a file of any size. ReadUserFile reads one whole
// without ever waiting: the open does not block, the type and size are taken from what was
// opened (not from the name, which may change meanwhile), and only a regular file of at most
// maxBytes is read. A link is followed. The bytes go into the buffer that reserve answers for
// their count (context is handed to it; it may answer null to refuse).
#define USER_FILE_READ 0    // read whole
#define USER_FILE_MISSING 1 // no file of that name
#define USER_FILE_DAMAGED 2 // unreadable, not a regular file, larger than maxBytes, or cut
typedef char *(*USER_FILE_RESERVE)(void *context, std::size_t sizeBytes);
WINPORT_API int ReadUserFile(LPCSTR path, std::size_t maxBytes, USER_FILE_RESERVE reserve,
                             void *context);
// Answers USER_FILE_READ, USER_FILE_MISSING or USER_FILE_DAMAGED for the file as ReadUserFile
// would find it, without reading it.
WINPORT_API int CheckUserFile(LPCSTR path, std::size_t maxBytes);

// ---- The user's own folders -----------------------------------------------------------------
// The user's home folder: $HOME when it is an absolute path other than the root, otherwise the
// home the system's user database gives the effective user, under the same rule. The length
// copied, or 0 when there is none or it does not fit (the buffer then holds an empty text).
WINPORT_API DWORD GetUserHomeFolder(LPSTR out, DWORD size);
// A folder of this user's own below $TMPDIR (or /tmp) that no one else may enter, for what has no
// home: "tessaro.<uid>/", made with mode 0700 or kept when it already is this user's own real
// folder closed to others. When another has that name (another user's folder, a link, a file,
// one open to others), a folder is made exclusively under a new name, once per process, and
// removed with everything in it when the process ends. Ends with '/'; the length copied, or 0
// when none could be made or it does not fit.
WINPORT_API DWORD GetPrivateUserFolder(LPSTR out, DWORD size);

// ---- Dynamic libraries and module paths ------------------------------------------------------
// A module handle is the handle of the loader; null stands for the executable.
WINPORT_API HMODULE LoadLibraryA(LPCSTR path);
WINPORT_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
WINPORT_API BOOL FreeLibrary(HMODULE module);
// The loaded module that contains the given address (a function or object of that module),
// without taking a reference. Null when the address belongs to no module.
WINPORT_API HMODULE GetModuleFromAddress(const void *address);
// The module's full path. Answers the length copied, or 0 when the module is unknown or the
// path does not fit (the buffer then holds an empty text).
WINPORT_API DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size);
// Text of the last loader error of this thread, for log lines; never null.
WINPORT_API LPCSTR GetLastLoadError(void);

// ---- Time ------------------------------------------------------------------------------------
// Milliseconds since an arbitrary start, in 32 bits: wraps after 49.7 days like the system's.
WINPORT_API DWORD GetTickCount(void);
WINPORT_API void Sleep(DWORD milliseconds);
WINPORT_API void GetLocalTime(SYSTEMTIME *out);
WINPORT_API void GetSystemTime(SYSTEMTIME *out);
WINPORT_API BOOL SystemTimeToFileTime(const SYSTEMTIME *in, FILETIME *out);
WINPORT_API BOOL FileTimeToSystemTime(const FILETIME *in, SYSTEMTIME *out);
// Local time conversions follow the time zone's daylight saving rules.
WINPORT_API BOOL FileTimeToLocalFileTime(const FILETIME *in, FILETIME *out);
WINPORT_API BOOL LocalFileTimeToFileTime(const FILETIME *in, FILETIME *out);

// ---- Threads and events ----------------------------------------------------------------------
WINPORT_API DWORD GetCurrentThreadId(void);
// Events are the only waitable objects. A manual-reset event stays signalled until reset; an
// auto-reset one releases one waiter and resets.
WINPORT_API HANDLE CreateEventA(void *security, BOOL manualReset, BOOL initialState, LPCSTR name);
WINPORT_API BOOL SetEvent(HANDLE event);
WINPORT_API BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a null or closed handle.
WINPORT_API DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);
WINPORT_API BOOL CloseHandle(HANDLE event);

// ---- Text conversions -----------------------------------------------------------------------
// The narrow code page is UTF-8: CP_ACP and CP_UTF8 mean the same. Invalid sequences become
// U+FFFD. With a length of -1 the input runs to its terminator, which is converted too. With an
// output size of 0 the needed size is answered; otherwise 0 when the output does not fit.
#define CP_ACP 0u
#define CP_UTF8 65001u
WINPORT_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                                    int outSize);
WINPORT_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                                    int outSize, LPCSTR defaultChar, BOOL *usedDefault);

// ---- Debug output ----------------------------------------------------------------------------
// Written to standard error when the environment variable TESSARO_DEBUG is set (to anything but
// "0"); dropped otherwise.
WINPORT_API void OutputDebugStringA(LPCSTR text);

} // extern "C"

namespace winport {

// ReadUserFile into a string (empty unless the answer is USER_FILE_READ).
inline int readUserFile(LPCSTR path, std::size_t maxBytes, std::string &out)
{
    out.clear();
    const int result = ReadUserFile(
            path, maxBytes,
            [](void *context, std::size_t sizeBytes) -> char * {
                auto *text = static_cast<std::string *>(context);
                text->resize(sizeBytes);
                return text->data();
            },
            &out);
    if (result != USER_FILE_READ) {
        out.clear();
    }
    return result;
}

} // namespace winport

// Names without the A suffix, as the narrow build of the system uses them.
#define GetPrivateProfileString GetPrivateProfileStringA
#define GetPrivateProfileInt GetPrivateProfileIntA
#define WritePrivateProfileString WritePrivateProfileStringA
#define LoadLibrary LoadLibraryA
#define GetModuleFileName GetModuleFileNameA
#define CreateEvent CreateEventA
#define OutputDebugString OutputDebugStringA

// =============================================================================================
// Windows, posted messages and presented pictures
// =============================================================================================
// A window is an id issued here for a widget that registers itself (its owner). Ids are never
// reused, so a stale id answers failure exactly like a destroyed window. Every call below is safe
// from any thread and none of them waits for the owner's (user-interface) thread.

// A device context handed to a drawing callback: a canvas of 32-bit pixels in the byte order
// blue, green, red, unused, top row first, stride in bytes. The receiver may draw on it while it
// holds it and must not keep the pointer.
struct HDC__ {
    BYTE *bits;
    int width;
    int height;
    int stride;
};
typedef struct HDC__ *HDC;

// One picture of a window's present mailbox: BGRX pixels as in HDC__, plus the mailbox's own
// token (leave it alone).
struct WINPORT_PICTURE {
    BYTE *bits;
    int width;
    int height;
    int stride;
    void *token;
};

extern "C" {

// Called on the poster's thread for every message posted to the window; must not block (the Qt
// side queues an event for the user-interface thread).
typedef void (*WINPORT_MESSAGEPROC)(void *owner, UINT message, WPARAM wParam, LPARAM lParam);
// Called on the presenter's thread after a new picture entered the mailbox; must not block.
typedef void (*WINPORT_PRESENTPROC)(void *owner);

// Registers a window for its owner; either procedure may be null. The client area is empty
// until the owner sets it.
WINPORT_API HWND CreatePortWindow(void *owner, WINPORT_MESSAGEPROC onMessage,
                                  WINPORT_PRESENTPROC onPresent);
// Unregisters the window. When it returns, neither procedure runs any more nor will, so the
// owner may go. FALSE for an unknown or already destroyed id.
WINPORT_API BOOL DestroyPortWindow(HWND window);
// The owner's report of its client area in screen coordinates (its size is the client size).
// An inverted rectangle is refused.
WINPORT_API BOOL SetPortWindowRect(HWND window, const RECT *screenClientRect);

WINPORT_API BOOL IsWindow(HWND window);
// (0, 0, client width, client height).
WINPORT_API BOOL GetClientRect(HWND window, RECT *out);
// The window's rectangle in screen coordinates; our windows have no frame, so it is the client
// area's place on the screen.
WINPORT_API BOOL GetWindowRect(HWND window, RECT *out);
// Hands the message to the owner's procedure and returns at once. FALSE for a null, unknown or
// destroyed window; a block passed in wParam or lParam then still belongs to the poster.
WINPORT_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Present mailbox, producer side. BeginPresent hands out a buffer of the given size to draw the
// next picture into (never one the owner is showing); EndPresent with show TRUE makes it the
// newest picture and drops an older one the owner has not taken yet, with FALSE gives it back.
// Every BeginPresent that succeeded must be ended, also when the window went away meanwhile
// (EndPresent then answers FALSE). The producer never waits for the owner.
WINPORT_API BOOL BeginPresent(HWND window, int width, int height, WINPORT_PICTURE *out);
WINPORT_API BOOL EndPresent(HWND window, WINPORT_PICTURE *picture, BOOL show);

// Pictures made ahead of their time. While a tag other than 0 is set, each picture the setting
// thread ends with show TRUE is held under that tag instead of becoming the newest (EndPresent
// answers TRUE; the owner hears nothing); shows from other threads go on as always. Tag 0 ends
// holding. ShowHeldPresent makes the picture held under tag the newest, gives back those held
// before it and tells the owner; FALSE when none is held under tag or it was made for another
// client size (the producer then draws that picture anew). DropHeldPresents gives back every
// held picture. A window holds at most eight: the oldest gives way.
WINPORT_API BOOL HoldPresents(HWND window, DWORD tag);
WINPORT_API BOOL ShowHeldPresent(HWND window, DWORD tag);
WINPORT_API BOOL DropHeldPresents(HWND window);

// Present mailbox, owner side: takes the newest picture (or keeps the one taken before when
// nothing newer came) and holds it until UnlockPresentedPicture; serial counts the pictures
// presented so far. FALSE when the window has never been given a picture.
WINPORT_API BOOL LockPresentedPicture(HWND window, WINPORT_PICTURE *out, DWORD *serial);
WINPORT_API BOOL UnlockPresentedPicture(HWND window);

} // extern "C"

#define PostMessage PostMessageA
