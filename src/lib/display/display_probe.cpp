/*
 * Keeps one process-wide probe behind a mutex. displayProbe builds the default on first use and
 * hands out shared pointers, so a caller keeps the probe it got even after setDisplayProbe swaps
 * or clears it. After clearing, the next call rebuilds the default from the environment.
 */
#include "display_probe.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tsr {
namespace {

std::mutex g_probeLock;
std::shared_ptr<const DisplayProbe> g_probe; // guarded by g_probeLock

std::shared_ptr<const DisplayProbe> defaultProbe()
{
    auto probe = std::make_shared<DisplayProbe>();
    const char *choice = std::getenv("TESSARO_DISPLAY");
    if (choice != nullptr &&
        (std::strcmp(choice, "ddraw") == 0 || std::strcmp(choice, "gdi") == 0)) {
        probe->softwareOnlyKey = true;
        probe->softwareOnly = 1;
        // "ddraw" leaves DirectDraw creation working, while "gdi" makes it fail too.
        probe->ddCreate = std::strcmp(choice, "gdi") != 0;
    }
    return probe;
}

} // namespace

std::shared_ptr<const DisplayProbe> displayProbe()
{
    std::lock_guard<std::mutex> guard(g_probeLock);
    if (g_probe == nullptr) {
        g_probe = defaultProbe();
    }
    return g_probe;
}

void setDisplayProbe(std::shared_ptr<const DisplayProbe> probe)
{
    std::lock_guard<std::mutex> guard(g_probeLock);
    g_probe = std::move(probe);
}

} // namespace tsr
