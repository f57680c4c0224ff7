// The fuzz target of one reader plug-in, built once per family with the family's reader linked
// in: TSR_FUZZ_FAMILY names the family, TSR_FUZZ_FOLDER chooses the folder-search target over
// the reader target. Each input becomes files in a private scratch folder and is driven
// through the nineteen exports; any breach aborts, so libFuzzer keeps the input.

#include "CLogWriter.h"
#include "CRecSearch.h"
#include "quillon_driver.h"
#include "scratch_folder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

#ifndef TSR_FUZZ_FAMILY
#error "TSR_FUZZ_FAMILY names the reader family"
#endif

namespace {

const tsr::fuzz::Exports &linkedExports()
{
    static const tsr::fuzz::Exports fn{
            QUILLON_Initialize,        QUILLON_UnInitialize,     QUILLON_CheckFileName,
            QUILLON_CheckFolder,       QUILLON_SearchDay,        QUILLON_SearchFile,
            QUILLON_SearchEvent,       QUILLON_FEOpenFile,       QUILLON_FECloseFile,
            QUILLON_FEGetWaveFormat,   QUILLON_FEGetFileInfo,    QUILLON_FEGetIOName,
            QUILLON_FEGetTerminalInfo, QUILLON_FESeekBegin,      QUILLON_FEReadFrame,
            QUILLON_FESeekIFrame,      QUILLON_FEBackwardIFrame, QUILLON_FEForwardIFrame,
            QUILLON_CheckWaterMark};
    return fn;
}

const tsr::fuzz::FamilyTraits *g_family = nullptr;
tsr::fuzz::ScratchFolder *g_scratch = nullptr;
// TSR_FUZZ_VERBOSE set: a line per input with what the run saw.
bool g_verbose = false;

[[noreturn]] void finding(const std::string &text)
{
    std::fprintf(stderr, "==tsr-fuzz== %s: %s\n", TSR_FUZZ_FAMILY, text.c_str());
    std::abort();
}

// Open file descriptors of the process: a reader that leaves one open per file runs a player out
// of them.
int openDescriptors()
{
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

void removeScratch()
{
    delete g_scratch;
    g_scratch = nullptr;
}

} // namespace

// The reader is linked into the program, so the program is the plug-in's module: files the
// plug-in looks for beside itself (the ombra.ini key) are looked for beside the fuzz target.
extern "C" HMODULE __wrap_GetModuleFromAddress(const void *)
{
    return static_cast<HMODULE>(::dlopen(nullptr, RTLD_NOW));
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_family = tsr::fuzz::familyTraits(TSR_FUZZ_FAMILY);
    if (g_family == nullptr) {
        finding("unknown family");
    }
    g_verbose = std::getenv("TSR_FUZZ_VERBOSE") != nullptr;
    g_scratch = new tsr::fuzz::ScratchFolder;
    std::atexit(removeScratch);
    // Plug-in log lines are written (their formatting is part of what runs), into the scratch
    // folder.
    GetLogWriter()->SetBaseFolder(g_scratch->logFolder().c_str());
    // The log file stays open from its first line on; open it before the first input counts.
    GetLogWriter()->WriteLog(2, "fuzz target of libquillon_%s", TSR_FUZZ_FAMILY);
    QUILLON_Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::filesystem::path work = g_scratch->freshWorkFolder();
    const int descriptors = openDescriptors();
#if TSR_FUZZ_FOLDER
    const tsr::fuzz::RunStats stats =
            tsr::fuzz::runFolderInput(*g_family, linkedExports(), work, {data, size}, finding);
#else
    const tsr::fuzz::RunStats stats =
            tsr::fuzz::runReaderInput(*g_family, linkedExports(), work, {data, size}, finding);
#endif
    if (g_verbose) {
        std::fprintf(stderr, "==tsr-fuzz== %zu bytes: %s\n", size,
                     tsr::fuzz::describe(stats).c_str());
    }
    // Each input meets a fresh search object, as after loading the plug-in.
    tsr::releaseRecSearch();
    if (const int left = openDescriptors() - descriptors; left > 0) {
        finding(std::to_string(left) + " file descriptors left open");
    }
    return 0;
}
