// What the engine library does when it is loaded into a process and when it leaves it.

#include "CLogWriter.h"
#include "CXvidEncore.h"
#include "engine_module.h"
#include "runtime_helpers.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// libavcodec reports damaged frames of recordings on its own; its texts go to the debug output
// like the engine's other diagnostics instead of standard error.
void routeCodecMessage(void *, int level, const char *format, va_list args)
{
    if (level > av_log_get_level()) {
        return;
    }
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    DebugPrint("libavcodec: %s", text);
}

__attribute__((constructor)) void engineLoaded()
{
    tsr::setEngineModule(
            GetModuleFromAddress(reinterpret_cast<const void *>(&tsr::setEngineModule)));
    GetLogWriter()->SetModuleName("libcorvane");
    av_log_set_callback(routeCodecMessage);
    // The MPEG-4 encoder's global state (its tables, the processor's features) is set up once
    // for the process, before any conversion makes an encoder.
    CXvidEncore::GlobalInit();
}

__attribute__((destructor)) void engineUnloaded()
{
    av_log_set_callback(av_log_default_callback);
    ReleaseLogWriter();
}

} // namespace
