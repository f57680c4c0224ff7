/*
 * Reads the plug-in's DES key from the ini file beside the library that holds this code and turns
 * its text into eight bytes. loadPluginKey finds the module from an address inside it, builds the
 * ini path from the module's folder, reads the [DES] KEY value and hands it to parseKeyText, which
 * reads each pair of hexadecimal digits as one byte.
 */
#include "plugin_key.h"

#include "CLogWriter.h"
#include "runtime_helpers.h"
#include "winport.h"

#include <string>

namespace tsr::ombra {

namespace {

// Any object of this library tells the loader which file the library came from.
const char kModuleAnchor = 0;

// Accepts both cases of hexadecimal digit; -1 marks any other character, and parseKeyText then
// rejects the whole text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<DesKey> parseKeyText(std::string_view text)
{
    // Exactly sixteen characters; for example "0A" as the first pair gives high 0 and low 10, so
    // key[0] = 0*16 + 10 = 10.
    if (text.size() != 2 * DesKey{}.size()) {
        return std::nullopt;
    }
    DesKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

std::optional<DesKey> loadPluginKey()
{
    // The anchor's address lies inside this library, so the folder found is the plug-in's own
    // rather than the host program's.
    const HMODULE module = GetModuleFromAddress(&kModuleAnchor);
    if (module == nullptr) {
        return std::nullopt;
    }
    char folder[MAX_PATH] = {};
    GetModuleFolder(module, folder, sizeof folder);
    if (folder[0] == '\0') {
        return std::nullopt;
    }
    const std::string iniPath = std::string(folder) + kKeyFileName;
    char text[64] = {};
    // The empty default makes a missing file, section or key all end as empty text, which returns
    // nothing without logging.
    GetPrivateProfileStringA(kKeySection, kKeyName, "", text, sizeof text, iniPath.c_str());
    if (text[0] == '\0') {
        return std::nullopt;
    }
    std::optional<DesKey> key = parseKeyText(text);
    if (!key) {
        // The value itself stays out of the log: it is a secret of the recorders.
        GetLogWriter()->WriteLog(2, "%s: [%s] %s is not 16 hexadecimal digits", iniPath.c_str(),
                                 kKeySection, kKeyName);
    }
    return key;
}

} // namespace tsr::ombra
