// Dynamic libraries and module paths over the system loader.

#include "winport.h"

#include <cstring>
#include <string>

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Per-thread message read by GetLastLoadError; the pointer it hands out stays valid until this
// thread's next failing call.
thread_local std::string t_lastLoadError;

void rememberLoadError()
{
    // dlerror returns the pending message and clears it. It may be null when nothing failed, for
    // example when dlsym finds a symbol whose value is null.
    const char *text = ::dlerror();
    t_lastLoadError = text ? text : "unknown loader error";
}

std::string executablePath()
{
    char buf[PATH_MAX];
    // readlink does not terminate the text, so one byte is kept for the terminator. An empty
    // result means the path is unknown.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    buf[n] = '\0';
    return buf;
}

std::string canonical(const char *path)
{
    char buf[PATH_MAX];
    // An unresolvable path is returned unchanged.
    if (::realpath(path, buf) == nullptr) {
        return path;
    }
    return buf;
}

} // namespace

extern "C" {

HMODULE LoadLibraryA(LPCSTR path)
{
    if (path == nullptr || *path == '\0') {
        t_lastLoadError = "empty library path";
        return nullptr;
    }
    // RTLD_NOW resolves every symbol at load, so missing ones fail here and not at first call.
    // RTLD_LOCAL keeps the library's symbols out of later lookups.
    void *handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        rememberLoadError();
    }
    return handle;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    ::dlerror();
    void *symbol = ::dlsym(module, name);
    if (symbol == nullptr) {
        rememberLoadError();
    }
    return symbol;
}

BOOL FreeLibrary(HMODULE module)
{
    if (module == nullptr) {
        return FALSE;
    }
    return ::dlclose(module) == 0 ? TRUE : FALSE;
}

HMODULE GetModuleFromAddress(const void *address)
{
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return nullptr;
    }
    // Paths are compared after resolution; a null answer means the executable, as
    // GetModuleFileNameA reads it.
    if (canonical(info.dli_fname) == executablePath()) {
        return nullptr; // the executable
    }
    // RTLD_NOLOAD only finds a library that is already loaded and never loads one.
    void *handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    // The module stays loaded while its own code runs; drop the reference NOLOAD took.
    ::dlclose(handle);
    return handle;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size)
{
    if (out == nullptr || size == 0) {
        return 0;
    }
    out[0] = '\0';
    std::string path;
    if (module == nullptr) {
        path = executablePath();
    } else {
        link_map *map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
            return 0;
        }
        // An empty l_name stands for the main program.
        path = (map->l_name && *map->l_name) ? canonical(map->l_name) : executablePath();
    }
    // The text and its terminator must fit: a size of 10 takes at most 9 characters, and the count
    // returned excludes the terminator.
    if (path.empty() || path.size() + 1 > size) {
        return 0; // refused rather than cut
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

LPCSTR GetLastLoadError(void)
{
    return t_lastLoadError.c_str();
}

} // extern "C"
