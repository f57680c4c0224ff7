// A library that logs through its own copy of the common library.

#include "CLogWriter.h"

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
