// A reader plug-in for the engine's plug-in host tests. FAKE_ID names it; its answers come from
// the environment variable TSR_FAKE_ANSWERS ("B.folder=2;a.folder=0;a.open=0": plug-in id, call,
// answer; 1 when not given), and every call is appended to the file TSR_FAKE_LOG as "id call".

#include "quillon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Opens, appends and closes on every call, so each line is on disk at once and the test can read
// the log between calls. Without TSR_FAKE_LOG set, nothing is logged.
void record(const char *call)
{
    const char *path = std::getenv("TSR_FAKE_LOG");
    if (path == nullptr) {
        return;
    }
    if (std::FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %s\n", FAKE_ID, call);
        std::fclose(file);
    }
}

// Looks up "<id>.<call>=" in the answers and returns the number after it. A missing variable, or a
// missing entry, gives 1.
int answer(const char *call)
{
    const char *answers = std::getenv("TSR_FAKE_ANSWERS");
    if (answers == nullptr) {
        return 1;
    }
    const std::string key = std::string(FAKE_ID) + "." + call + "=";
    // The leading ';' lets the first entry match the same way as later ones. Searching for ";" +
    // key also stops "a.open=" from matching inside another id such as "Ba.open=".
    const std::string text = std::string(";") + answers;
    const std::size_t at = text.find(";" + key);
    // Example: id "a", call "folder", answers "B.folder=2;a.folder=0". The text
    // ";B.folder=2;a.folder=0" holds ";a.folder=" at 11, so atoi reads from 11 + 1 + 9 = 20 and
    // gives 0. atoi stops at the next ';' and gives 0 for text that is not a number.
    return at == std::string::npos ? 1 : std::atoi(text.c_str() + at + 1 + key.size());
}

// Counts the files opened and not yet closed. Its address is the handle that every successful open
// hands out, so all open files share that one handle.
int g_openFiles = 0;

} // namespace

extern "C" {

QUILLON_API int STDCALL QUILLON_Initialize(void)
{
    record("Initialize");
    return 0;
}

#ifndef FAKE_WITHOUT_UNINITIALIZE
QUILLON_API int STDCALL QUILLON_UnInitialize(void)
{
    record("UnInitialize");
    return 0;
}
#endif

QUILLON_API int STDCALL QUILLON_CheckFileName(const char *)
{
    record("CheckFileName");
    return answer("file");
}

QUILLON_API int STDCALL QUILLON_CheckFolder(const char *, const char *, int, int,
                                            QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *)
{
    record("CheckFolder");
    if (terminal != nullptr) {
        // Hands back FAKE_ID as the terminal id, so a test can tell which plug-in claimed the
        // folder. snprintf cuts the id to the field's size.
        std::snprintf(terminal->szTerminalId, sizeof terminal->szTerminalId, "%s", FAKE_ID);
    }
    return answer("folder");
}

QUILLON_API int STDCALL QUILLON_SearchDay(const char *folder, void *user,
                                          QUILLON_SearchDayCallBack callback)
{
    record("SearchDay");
    QUILLON_DAYINFO day{};
    // Reports one day, folder + FAKE_ID, through the callback before the answer is returned.
    std::snprintf(day.szPath, sizeof day.szPath, "%s%s", folder, FAKE_ID);
    callback(&day, user);
    return answer("search");
}

QUILLON_API int STDCALL QUILLON_SearchFile(const char *folder, void *user,
                                           QUILLON_SearchFileCallBack callback)
{
    record("SearchFile");
    QUILLON_FILEGROUP group{};
    std::snprintf(group.szPath[0], sizeof group.szPath[0], "%s%s", folder, FAKE_ID);
    callback(&group, user);
    return answer("search");
}

QUILLON_API int STDCALL QUILLON_SearchEvent(const char *, void *user,
                                            QUILLON_SearchEventCallBack callback)
{
    record("SearchEvent");
    QUILLON_EVENTINFO event{};
    event.nEventCode = 1001;
    callback(&event, user);
    return answer("search");
}

QUILLON_API int STDCALL QUILLON_FEOpenFile(const char *, int, const char *, int, int, void **handle)
{
    record("FEOpenFile");
    // A handle is given and the counter raised only when the answer is 0. On any other answer,
    // *handle is left untouched.
    const int code = answer("open");
    if (code == 0 && handle != nullptr) {
        *handle = &g_openFiles;
        ++g_openFiles;
    }
    return code;
}

QUILLON_API int STDCALL QUILLON_FECloseFile(void *handle)
{
    record("FECloseFile");
    // Any other pointer is refused with 1, and the counter stays as it was.
    if (handle != &g_openFiles) {
        return 1;
    }
    --g_openFiles;
    return 0;
}

QUILLON_API int STDCALL QUILLON_FEGetWaveFormat(void *, WAVEFORMATEX *, int *, int *, int *)
{
    return 1;
}

QUILLON_API int STDCALL QUILLON_FEGetFileInfo(void *handle, QUILLON_FILEINFO *info)
{
    if (handle != &g_openFiles) {
        return 1;
    }
    // The same begin and a 60000 ms duration for every open file.
    info->llBegin = 123456789;
    info->nDuration = 60000;
    return 0;
}

QUILLON_API int STDCALL QUILLON_FEGetIOName(void *, QUILLON_IONAME *)
{
    return 1;
}

// The watermark byte from the answers; the block is filled whatever is answered.
QUILLON_API int STDCALL QUILLON_FEGetTerminalInfo(void *, QUILLON_TERMINALINFO *terminal)
{
    // Only the low byte of the answer is kept; with no entry the byte is 1.
    terminal->bWatermark = static_cast<BYTE>(answer("watermark"));
    return 1;
}

QUILLON_API int STDCALL QUILLON_FESeekBegin(void *)
{
    return 0;
}

QUILLON_API int STDCALL QUILLON_FEReadFrame(void *, QUILLON_FRAME *, QUILLON_FRAME *)
{
    // Logged, but it always fails, so the engine never gets a frame from this plug-in.
    record("FEReadFrame");
    return 1;
}

#ifndef FAKE_WITHOUT_SEEKIFRAME
QUILLON_API int STDCALL QUILLON_FESeekIFrame(void *, std::uint32_t, std::uint32_t)
{
    return 0;
}
#endif

QUILLON_API int STDCALL QUILLON_FEBackwardIFrame(void *, QUILLON_FRAME *, QUILLON_FRAME *)
{
    return 1;
}

QUILLON_API int STDCALL QUILLON_FEForwardIFrame(void *, QUILLON_FRAME *, QUILLON_FRAME *)
{
    return 1;
}

// The frame passes when its first byte is 'V'.
QUILLON_API int STDCALL QUILLON_CheckWaterMark(const BYTE *data, int length)
{
    record("CheckWaterMark");
    // A length of 0 or less fails without reading data.
    return length > 0 && data[0] == 'V' ? 0 : 1;
}

} // extern "C"
