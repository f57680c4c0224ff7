// A library that logs through its own copy of the common library.

#include "CLogWriter.h"
#include "abi_guard.h"

#include <new>
#include <stdexcept>

extern "C" __attribute__((visibility("default"))) void logmodule_setup(const char *folder)
{
    GetLogWriter()->SetBaseFolder(folder);
    GetLogWriter()->SetModuleName(LOG_MODULE_NAME);
}

extern "C" __attribute__((visibility("default"))) void logmodule_write(const char *text)
{
    GetLogWriter()->WriteLog(2, "%s", text);
}

extern "C" __attribute__((visibility("default"))) void *logmodule_writer()
{
    return GetLogWriter();
}

// An export whose body fails in the given way (0: an exception with a message, 1: out of
// memory, 2: anything else thrown); the guard answers 1.
extern "C" __attribute__((visibility("default"))) int logmodule_fail(int kind)
{
    return tsr::guardAbi("logmodule_fail", [&]() -> int {
        if (kind == 0) {
            throw std::runtime_error("stream 3 missing");
        }
        if (kind == 1) {
            throw std::bad_alloc();
        }
        throw 42;
    });
}
