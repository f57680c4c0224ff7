// What the engine library does when it is loaded into a process and when it leaves it.

#include "CLogWriter.h"
#include "engine_module.h"
#include "runtime_helpers.h"

#include <xvid.h>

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

// The interface version of the MPEG-4 encoder the conversion was written against.
constexpr int kXvidVersion = 0x10202;

// The encoder's global state (its tables and the processor's features) is set up once for the
// process, before any conversion makes an encoder.
void initialiseXvid()
{
    xvid_gbl_init_t init{};
    init.version = kXvidVersion;
    if (xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) < 0) {
        GetLogWriter()->WriteLog(1, "libcorvane: the MPEG-4 encoder could not be initialised");
    }
}

__attribute__((constructor)) void engineLoaded()
{
    tsr::setEngineModule(
            GetModuleFromAddress(reinterpret_cast<const void *>(&tsr::setEngineModule)));
    GetLogWriter()->SetModuleName("libcorvane");
    av_log_set_callback(routeCodecMessage);
    initialiseXvid();
}

__attribute__((destructor)) void engineUnloaded()
{
    av_log_set_callback(av_log_default_callback);
    ReleaseLogWriter();
}

} // namespace
