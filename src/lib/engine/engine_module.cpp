/*
 * Keeps the engine module handle in an atomic, so the setter and the getter may run on different
 * threads without a lock.
 */
#include "engine_module.h"

#include <atomic>

namespace tsr {

namespace {

std::atomic<HMODULE> g_engineModule{nullptr};

} // namespace

void setEngineModule(HMODULE module)
{
    g_engineModule.store(module);
}

HMODULE engineModule()
{
    HMODULE module = g_engineModule.load();
    return module != nullptr ? module
                             : GetModuleFromAddress(reinterpret_cast<const void *>(&engineModule));
}

} // namespace tsr
