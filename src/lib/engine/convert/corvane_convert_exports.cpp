// The exported CORVANE_ functions of the conversion to AVI and the GPS data separation; each
// guards its body so that no exception leaves the library. Handles are looked up in the
// registries of the open ones, as playback handles are: a closed handle answers like a null one,
// and one closed while another thread is inside a call (or from its own callback) is torn down
// once that call has returned.

#include "CAVConvert.h"
#include "CGPSDataSeparation.h"
#include "CSrcData.h"
#include "HandleRegistry.h"
#include "abi_guard.h"
#include "corvane.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using ConvertRegistry = tsr::HandleRegistry<CAVConvert>;
using SeparationRegistry = tsr::HandleRegistry<CGPSDataSeparation>;

// Runs body with the open object of the handle; a null or closed handle answers 1.
template <class T, class Body>
int withObject(const char *function, T *handle, Body &&body)
{
    return tsr::guardAbi(function, [&] {
        const std::shared_ptr<T> object = tsr::HandleRegistry<T>::instance().Find(handle);
        return object != nullptr ? body(*object) : 1;
    });
}

constexpr std::size_t kMaxListItems = 16;
// The plug-in name of the text form: what fits the 32-byte field callers keep it in.
constexpr std::size_t kMaxPluginNameChars = 31;

// The items of a ';'-separated list, empty ones left out; false when more than the table holds
// or an item is longer than maxChars (such an item is refused, never cut).
bool splitList(const char *list, std::size_t maxChars, std::vector<std::string_view> &items)
{
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view item = rest.substr(0, end);
        if (!item.empty()) {
            if (item.size() > maxChars || items.size() == kMaxListItems) {
                return false;
            }
            items.push_back(item);
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return true;
}

bool parseNumber(std::string_view text, int &value)
{
    const char *first = text.data();
    const char *last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

int openConvert(const char *pluginName, const char (*names)[MAX_PATH], const int *channels,
                int count, int encode, int audioSource, const char *passwords, int passwordCount,
                int *widths, int *heights, CAVConvert **handle)
{
    if (handle == nullptr || names == nullptr || channels == nullptr) {
        return 1;
    }
    if (count < 1 || count > CSrcData::kMaxSources) {
        return 1; // a job has room for ten sources
    }
    auto job = std::make_unique<CAVConvert>();
    const int result = job->Open(pluginName, names, channels, count, encode, audioSource, passwords,
                                 passwordCount, widths, heights);
    if (result != 0) {
        return result;
    }
    *handle = ConvertRegistry::instance().Add(std::move(job));
    return 0;
}

int openConvertEx(const char *pluginList, const char *nameList, const char *channelList, int count,
                  int encode, int audioSource, const char *passwordList, int passwordFlag,
                  int *widths, int *heights, CAVConvert **handle)
{
    if (pluginList == nullptr || nameList == nullptr || channelList == nullptr ||
        passwordList == nullptr || handle == nullptr) {
        return 1;
    }
    // Only the first plug-in item names the plug-in; whatever follows it is not used.
    std::string_view plugin(pluginList);
    plugin = plugin.substr(0, plugin.find(';'));
    if (plugin.empty() || plugin.size() > kMaxPluginNameChars) {
        return 1;
    }
    char pluginName[kMaxPluginNameChars + 1] = {};
    std::memcpy(pluginName, plugin.data(), plugin.size());

    std::vector<std::string_view> nameItems;
    std::vector<std::string_view> channelItems;
    std::vector<std::string_view> passwordItems;
    if (!splitList(nameList, MAX_PATH - 1, nameItems) ||
        !splitList(channelList, 11, channelItems) ||
        (passwordFlag != 0 &&
         !splitList(passwordList, QUILLON_PASSWORD_BYTES - 1, passwordItems))) {
        return 1;
    }
    // Every source needs its file and its channel.
    if (count < 1 || static_cast<std::size_t>(count) > nameItems.size() ||
        static_cast<std::size_t>(count) > channelItems.size()) {
        return 1;
    }

    char names[kMaxListItems][MAX_PATH] = {};
    int channels[kMaxListItems] = {};
    char passwords[kMaxListItems][QUILLON_PASSWORD_BYTES] = {};
    for (std::size_t i = 0; i < nameItems.size(); ++i) {
        std::memcpy(names[i], nameItems[i].data(), nameItems[i].size());
    }
    for (std::size_t i = 0; i < channelItems.size(); ++i) {
        if (!parseNumber(channelItems[i], channels[i])) {
            return 1;
        }
    }
    for (std::size_t i = 0; i < passwordItems.size(); ++i) {
        std::memcpy(passwords[i], passwordItems[i].data(), passwordItems[i].size());
    }
    // The plug-in reads as many entries as it is told: the passwords that were given.
    const int passwordCount = static_cast<int>(passwordItems.size());
    return openConvert(pluginName, names, channels, count, encode, audioSource,
                       passwordCount > 0 ? passwords[0] : nullptr, passwordCount, widths, heights,
                       handle);
}

} // namespace

extern "C" {

CORVANE_API int STDCALL CORVANE_OpenConvert(const char *pluginName, const char names[][MAX_PATH],
                                            const int channels[], int count, int encode,
                                            int audioSource, const char *password,
                                            int passwordLength, int widths[16], int heights[16],
                                            CAVConvert **handle)
{
    return tsr::guardAbi("CORVANE_OpenConvert", [&] {
        return openConvert(pluginName, names, channels, count, encode, audioSource, password,
                           passwordLength, widths, heights, handle);
    });
}

CORVANE_API int STDCALL CORVANE_OpenConvertEx(const char *pluginList, const char *nameList,
                                              const char *channelList, int count, int encode,
                                              int audioSource, const char *passwordList,
                                              int passwordFlag, int *widths, int *heights,
                                              CAVConvert **handle)
{
    return tsr::guardAbi("CORVANE_OpenConvertEx", [&] {
        return openConvertEx(pluginList, nameList, channelList, count, encode, audioSource,
                             passwordList, passwordFlag, widths, heights, handle);
    });
}

CORVANE_API int STDCALL CORVANE_SetConvertCallBack(CAVConvert *handle, void *user,
                                                   CORVANE_ConvertCallBack callback)
{
    return withObject("CORVANE_SetConvertCallBack", handle, [&](CAVConvert &job) {
        job.SetCallBack(user, callback);
        return 0;
    });
}

CORVANE_API int STDCALL CORVANE_StartConvert(CAVConvert *handle, int startMs, int endMs,
                                             const char *aviPath, int maxGap)
{
    return withObject("CORVANE_StartConvert", handle,
                      [&](CAVConvert &job) { return job.Start(startMs, endMs, aviPath, maxGap); });
}

CORVANE_API int STDCALL CORVANE_StopConvert(CAVConvert *handle)
{
    return withObject("CORVANE_StopConvert", handle, [](CAVConvert &job) { return job.Stop(); });
}

CORVANE_API int STDCALL CORVANE_CloseConvert(CAVConvert *handle)
{
    // The job stops (its file completed) and closes its sources as it goes.
    return tsr::guardAbi("CORVANE_CloseConvert",
                         [&] { return ConvertRegistry::instance().Close(handle); });
}

CORVANE_API int STDCALL CORVANE_OpenGPSDataSeparation(const char *pluginName, const char *fileName,
                                                      int channel, const char *password,
                                                      CGPSDataSeparation **handle)
{
    return tsr::guardAbi("CORVANE_OpenGPSDataSeparation", [&] {
        if (handle == nullptr) {
            return 1;
        }
        auto separation = std::make_unique<CGPSDataSeparation>();
        const int result = separation->Open(pluginName, fileName, channel, password);
        if (result != 0) {
            return result;
        }
        *handle = SeparationRegistry::instance().Add(std::move(separation));
        return 0;
    });
}

CORVANE_API int STDCALL CORVANE_SetGPSDataMsgCallBack(CGPSDataSeparation *handle, void *user,
                                                      CORVANE_GPSDataMsgCallBack callback)
{
    return withObject("CORVANE_SetGPSDataMsgCallBack", handle, [&](CGPSDataSeparation &separation) {
        separation.SetMsgCallBack(user, callback);
        return 0;
    });
}

CORVANE_API int STDCALL CORVANE_SetGPSDataFrameCallBack(CGPSDataSeparation *handle, void *user,
                                                        CORVANE_GPSDataFrameCallBack callback)
{
    return withObject("CORVANE_SetGPSDataFrameCallBack", handle,
                      [&](CGPSDataSeparation &separation) {
                          separation.SetFrameCallBack(user, callback);
                          return 0;
                      });
}

CORVANE_API int STDCALL CORVANE_StartSeparation(CGPSDataSeparation *handle)
{
    return withObject("CORVANE_StartSeparation", handle,
                      [](CGPSDataSeparation &separation) { return separation.Start(); });
}

CORVANE_API int STDCALL CORVANE_StopSeparation(CGPSDataSeparation *handle)
{
    return withObject("CORVANE_StopSeparation", handle,
                      [](CGPSDataSeparation &separation) { return separation.Stop(); });
}

CORVANE_API int STDCALL CORVANE_CloseSeparation(CGPSDataSeparation *handle)
{
    // The worker is stopped and the source closed as the handle goes.
    return tsr::guardAbi("CORVANE_CloseSeparation",
                         [&] { return SeparationRegistry::instance().Close(handle); });
}

} // extern "C"
