// The nineteen exports of a reader plug-in. They forward to the plug-in's search object and to
// the reader object behind each file handle; a format changes their behaviour only through the
// virtual operations of its CRecSearch and CRecFile subclasses.

#include "CLogWriter.h"
#include "CRecFile.h"
#include "CRecSearch.h"
#include "abi_guard.h"
#include "folder_listing.h"
#include "quillon.h"

#include <atomic>
#include <mutex>
#include <string>

#ifndef TSR_PLUGIN_LOG_MODULE
#error "TSR_PLUGIN_LOG_MODULE names the plug-in's log module (set by tsr_add_plugin)"
#endif

namespace {

// Held only while the search object is made or deleted; readers of a search object already made
// take no lock.
std::mutex g_searchLock;
// Atomic so recSearch can answer an existing object without the mutex; the release store and
// acquire load make the fully built object visible to other threads.
std::atomic<CRecSearch *> g_search{nullptr};

// The caller must pass a handle answered by QUILLON_FEOpenFile and not yet deleted by
// QUILLON_FECloseFile; the cast does not check it.
CRecFile *reader(void *handle)
{
    return static_cast<CRecFile *>(handle);
}

void logEntry(unsigned bit, const char *name)
{
    // Reading the bits goes through recSearch, so the first export that logs on entry makes the
    // search object even when its bit is off. The log level is 2.
    if ((tsr::recSearch()->loggedExports() & bit) != 0) {
        GetLogWriter()->WriteLog(2, "%s", name);
    }
}

// Stands for the library's attach and detach: the log writer carries the plug-in's module name
// while the library is loaded, and the search object goes with the library.
__attribute__((constructor)) void onLibraryLoad()
{
    // Runs when the library is loaded, so log lines written by the exports carry the plug-in's
    // module name.
    GetLogWriter()->SetModuleName(TSR_PLUGIN_LOG_MODULE);
}

__attribute__((destructor)) void onLibraryUnload()
{
    // The search object is deleted first, then the log writer is released.
    tsr::releaseRecSearch();
    ReleaseLogWriter();
}

} // namespace

namespace tsr {

CRecSearch *recSearch()
{
    // Fast path: once the object exists it is answered without locking.
    CRecSearch *search = g_search.load(std::memory_order_acquire);
    if (search != nullptr) {
        return search;
    }
    std::lock_guard<std::mutex> guard(g_searchLock);
    // Checked again under the lock so that two callers racing on first use make only one object; a
    // relaxed load suffices because the mutex orders it.
    search = g_search.load(std::memory_order_relaxed);
    if (search == nullptr) {
        search = createSearch();
        g_search.store(search, std::memory_order_release);
    }
    return search;
}

void releaseRecSearch()
{
    std::lock_guard<std::mutex> guard(g_searchLock);
    // exchange empties the pointer before the delete, so a later recSearch makes a new object
    // instead of answering the deleted one.
    delete g_search.exchange(nullptr, std::memory_order_acq_rel);
}

} // namespace tsr

extern "C" {

int STDCALL QUILLON_Initialize(void)
{
    return tsr::guardAbi("QUILLON_Initialize", [] {
        logEntry(tsr::kLogInitialize, "QUILLON_Initialize");
        return 0;
    });
}

int STDCALL QUILLON_UnInitialize(void)
{
    // Answers 0 without touching the search object or the log writer; both go when the library is
    // unloaded.
    return 0;
}

int STDCALL QUILLON_CheckFileName(const char *path)
{
    return tsr::guardAbi("QUILLON_CheckFileName", [&] {
        logEntry(tsr::kLogCheckFileName, "QUILLON_CheckFileName");
        if (path == nullptr) {
            return 1;
        }
        // 0 when the name is of this format, 1 otherwise, including a null path.
        return tsr::recSearch()->CheckFileName(path) != nullptr ? 0 : 1;
    });
}

int STDCALL QUILLON_CheckFolder(const char *folder, const char *password, int passwordLength,
                                int checkPassword, QUILLON_TERMINALINFO *terminal,
                                QUILLON_IONAME *names)
{
    return tsr::guardAbi("QUILLON_CheckFolder", [&] {
        logEntry(tsr::kLogCheckFolder, "QUILLON_CheckFolder");
        if (folder == nullptr) {
            return 1;
        }
        // The folder gets a trailing '/' here, as CheckFolder and the searches expect one; the
        // temporary string lives until the call returns.
        return tsr::recSearch()->exportCheckFolder(tsr::withSeparator(folder).c_str(), password,
                                                   passwordLength, checkPassword, terminal, names);
    });
}

int STDCALL QUILLON_CheckWaterMark(const BYTE *data, int length)
{
    // Not logged on entry; data and length go to exportCheckWaterMark as given.
    return tsr::guardAbi("QUILLON_CheckWaterMark",
                         [&] { return tsr::recSearch()->exportCheckWaterMark(data, length); });
}

int STDCALL QUILLON_SearchDay(const char *folder, void *user, QUILLON_SearchDayCallBack callback)
{
    return tsr::guardAbi("QUILLON_SearchDay", [&] {
        logEntry(tsr::kLogSearchDay, "QUILLON_SearchDay");
        if (folder == nullptr) {
            return 1;
        }
        return tsr::recSearch()->exportSearchDay(tsr::withSeparator(folder).c_str(), user,
                                                 callback);
    });
}

int STDCALL QUILLON_SearchFile(const char *folder, void *user, QUILLON_SearchFileCallBack callback)
{
    return tsr::guardAbi("QUILLON_SearchFile", [&] {
        logEntry(tsr::kLogSearchFile, "QUILLON_SearchFile");
        if (folder == nullptr) {
            return 1;
        }
        return tsr::recSearch()->exportSearchFile(tsr::withSeparator(folder).c_str(), user,
                                                  callback);
    });
}

int STDCALL QUILLON_SearchEvent(const char *folder, void *user,
                                QUILLON_SearchEventCallBack callback)
{
    return tsr::guardAbi("QUILLON_SearchEvent", [&] {
        logEntry(tsr::kLogSearchEvent, "QUILLON_SearchEvent");
        // A null folder answers 1 before the search object is asked.
        if (folder == nullptr) {
            return 1;
        }
        return tsr::recSearch()->exportSearchEvent(tsr::withSeparator(folder).c_str(), user,
                                                   callback);
    });
}

int STDCALL QUILLON_FEOpenFile(const char *path, int channel, const char *password,
                               int passwordLength, int checkPassword, void **handle)
{
    return tsr::guardAbi("QUILLON_FEOpenFile", [&] {
        logEntry(tsr::kLogFEOpenFile, "QUILLON_FEOpenFile");
        if (handle == nullptr || path == nullptr) {
            return 1;
        }
        // error starts at 1 so that a null reader never answers 0; e.g. null with error 0 answers
        // 1, and null with error 2 answers 2.
        int error = 1;
        CRecFile *file = tsr::recSearch()->OpenFile(path, channel, password, passwordLength,
                                                    checkPassword, &error);
        if (file == nullptr) {
            return error != 0 ? error : 1;
        }
        *handle = file;
        return 0;
    });
}

int STDCALL QUILLON_FECloseFile(void *handle)
{
    return tsr::guardAbi("QUILLON_FECloseFile", [&] {
        if (handle == nullptr) {
            return 1;
        }
        // The handle must not be used after this call.
        delete reader(handle);
        return 0;
    });
}

int STDCALL QUILLON_FEGetWaveFormat(void *handle, WAVEFORMATEX *format, int *frameBytes,
                                    int *audioType, int *audioSubType)
{
    return tsr::guardAbi("QUILLON_FEGetWaveFormat", [&] {
        if (handle == nullptr) {
            return 1;
        }
        // Each reader export answers 1 for a null handle and otherwise the reader's own answer.
        return reader(handle)->GetWaveFormat(format, frameBytes, audioType, audioSubType);
    });
}

int STDCALL QUILLON_FEGetFileInfo(void *handle, QUILLON_FILEINFO *info)
{
    return tsr::guardAbi("QUILLON_FEGetFileInfo", [&] {
        if (handle == nullptr) {
            return 1;
        }
        return reader(handle)->GetFileInfo(info);
    });
}

int STDCALL QUILLON_FEGetIOName(void *handle, QUILLON_IONAME *names)
{
    return tsr::guardAbi("QUILLON_FEGetIOName", [&] {
        if (handle == nullptr) {
            return 1;
        }
        return reader(handle)->GetIOName(names);
    });
}

int STDCALL QUILLON_FEGetTerminalInfo(void *handle, QUILLON_TERMINALINFO *terminal)
{
    return tsr::guardAbi("QUILLON_FEGetTerminalInfo", [&] {
        if (handle == nullptr) {
            return 1;
        }
        return reader(handle)->GetTerminalInfo(terminal);
    });
}

int STDCALL QUILLON_FESeekBegin(void *handle)
{
    return tsr::guardAbi("QUILLON_FESeekBegin", [&] {
        if (handle == nullptr) {
            return 1;
        }
        return reader(handle)->SeekBegin();
    });
}

int STDCALL QUILLON_FEReadFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    return tsr::guardAbi("QUILLON_FEReadFrame", [&] {
        // Both the frame and the side record are needed; either one null answers 1 without
        // reading.
        if (handle == nullptr || frame == nullptr || side == nullptr) {
            return 1;
        }
        return reader(handle)->ReadFrame(frame, side);
    });
}

int STDCALL QUILLON_FESeekIFrame(void *handle, std::uint32_t timeLow, std::uint32_t timeHigh)
{
    return tsr::guardAbi("QUILLON_FESeekIFrame", [&] {
        if (handle == nullptr) {
            return 1;
        }
        // This export passes 0 as the third argument.
        return reader(handle)->SeekIFrame(timeLow, timeHigh, 0);
    });
}

int STDCALL QUILLON_FEBackwardIFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    return tsr::guardAbi("QUILLON_FEBackwardIFrame", [&] {
        if (handle == nullptr || frame == nullptr || side == nullptr) {
            return 1;
        }
        // Same argument checks as QUILLON_FEReadFrame; stepping back is left to the reader.
        return reader(handle)->BackwardIFrame(frame, side);
    });
}

int STDCALL QUILLON_FEForwardIFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    return tsr::guardAbi("QUILLON_FEForwardIFrame", [&] {
        if (handle == nullptr || frame == nullptr || side == nullptr) {
            return 1;
        }
        return reader(handle)->ForwardIFrame(frame, side);
    });
}

} // extern "C"
