/*
 * Finds reader plug-in libraries below the engine library's folder, loads each into a
 * CQuillonEntity and keeps them in a registry keyed by library file name, which routes engine
 * requests. LoadPlugins walks from the program folder to a "plugin" folder matched without case,
 * then to sub-folders starting "quillon_", then to "libquillon_*.so" files, each level sorted by
 * name; LoadOne loads, initialises and registers each library. CheckFileName, CheckFolder and
 * OpenFile without a name ask the plug-ins in map order and stop at the first that claims the
 * input; the searches and a named OpenFile go to the one plug-in that Find returns. GetQuillonMgr
 * and ReleaseQuillonMgr make and delete the single process-wide manager under a mutex.
 */
#include "CQuillonMgr.h"

#include "CLogWriter.h"
#include "CQuillon.h"
#include "engine_module.h"
#include "runtime_helpers.h"
#include "text_fields.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPluginFolder = "plugin";
constexpr std::string_view kFolderPrefix = "quillon_";
constexpr std::string_view kLibraryPrefix = "libquillon_";
constexpr std::string_view kLibrarySuffix = ".so";

// One directory entry as listSorted saw it; when its type cannot be read, both flags stay false
// and LoadPlugins skips it.
struct Entry {
    std::string name;
    fs::path path;
    bool folder = false;
    bool file = false;
};

// The folder's entries sorted by name, so the result never depends on the file system's order.
std::vector<Entry> listSorted(const fs::path &folder)
{
    std::vector<Entry> entries;
    std::error_code ec;
    // A missing or unreadable folder sets ec and yields an empty list instead of throwing; an
    // error while advancing ends the walk with the entries read so far.
    fs::directory_iterator it(folder, ec);
    const fs::directory_iterator end;
    while (!ec && it != end) {
        std::error_code typeError;
        Entry entry;
        entry.name = it->path().filename().string();
        entry.path = it->path();
        entry.folder = it->is_directory(typeError);
        entry.file = !entry.folder && it->is_regular_file(typeError);
        entries.push_back(std::move(entry));
        it.increment(ec);
    }
    // A plain byte comparison, so "Plugin" sorts before "plugin" and wins the first match in
    // LoadPlugins.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return entries;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // Each char goes through unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isLibraryName(std::string_view name)
{
    // The bare name "libquillon_.so" (14 characters) still passes the length test.
    return name.size() >= kLibraryPrefix.size() + kLibrarySuffix.size() &&
           name.starts_with(kLibraryPrefix) && name.ends_with(kLibrarySuffix);
}

// The name a caller handed back in its CORVANE_PLUGINNAME, which may lack its terminator.
std::string_view callerName(const char *pluginName)
{
    return tsr::fixedText(pluginName, CORVANE_PLUGINNAME_BYTES);
}

// The folder of the file that holds this code: the engine library itself, not the executable.
std::string engineFolder()
{
    char folder[MAX_PATH] = {};
    // folder starts zeroed, so when nothing is written the result is empty and
    // LoadPlugins(programFolder) returns at once.
    GetModuleFolder(tsr::engineModule(), folder, sizeof folder);
    return folder;
}

// Guards only the g_manager pointer, not the registry inside the manager.
std::mutex g_managerLock;
CQuillonMgr *g_manager = nullptr;

} // namespace

CQuillonMgr::~CQuillonMgr()
{
    UnloadPlugins();
}

void CQuillonMgr::LoadPlugins()
{
    LoadPlugins(engineFolder());
}

void CQuillonMgr::LoadPlugins(const std::string &programFolder)
{
    if (programFolder.empty()) {
        return;
    }
    // The program's own folder name, found whatever case an install gave it.
    fs::path pluginRoot;
    for (const Entry &entry : listSorted(programFolder)) {
        if (entry.folder && equalsNoCase(entry.name, kPluginFolder)) {
            pluginRoot = entry.path;
            break;
        }
    }
    if (pluginRoot.empty()) {
        return;
    }
    for (const Entry &folder : listSorted(pluginRoot)) {
        // Unlike the "plugin" folder, the "quillon_" prefix must match case exactly.
        if (!folder.folder || !folder.name.starts_with(kFolderPrefix)) {
            continue;
        }
        // Sub-folders and the files within them are taken in name order; that order decides which
        // library keeps a file name found in more than one sub-folder.
        for (const Entry &file : listSorted(folder.path)) {
            if (file.file && isLibraryName(file.name)) {
                LoadOne(file.path.string(), file.name);
            }
        }
    }
}

void CQuillonMgr::LoadOne(const std::string &path, const std::string &fileName)
{
    // The name is handed out in a CORVANE_PLUGINNAME; one that cannot travel there whole could
    // never be asked for again.
    if (fileName.size() >= CORVANE_PLUGINNAME_BYTES) {
        GetLogWriter()->WriteLog(2, "%s: plug-in name longer than %d characters, not loaded",
                                 path.c_str(), CORVANE_PLUGINNAME_BYTES - 1);
        return;
    }
    auto entity = std::make_unique<CQuillonEntity>();
    // Load logs its own failure; the unique_ptr then frees the unloaded entity.
    if (entity->Load(path.c_str()) != 0) {
        return;
    }
    // The plug-in is initialised before the duplicate check, so a duplicate is initialised and
    // then undone.
    entity->Initialize();
    if (m_plugins.contains(fileName)) {
        // The same file name in a later sub-folder: the first one found keeps the name.
        GetLogWriter()->WriteLog(2, "%s: %s already registered, ignored", path.c_str(),
                                 fileName.c_str());
        // UnInitialize must come before Unload, which clears the entry points it would call.
        entity->UnInitialize();
        entity->Unload();
        return;
    }
    m_plugins.emplace(fileName, std::move(entity));
}

void CQuillonMgr::UnloadPlugins()
{
    // Every plug-in is uninitialised before its library is freed; clear then destroys the
    // entities.
    for (auto &[name, entity] : m_plugins) {
        entity->UnInitialize();
        entity->Unload();
    }
    m_plugins.clear();
}

int CQuillonMgr::CheckFileName(const char *fileName, char *pluginName)
{
    for (const auto &[name, entity] : m_plugins) {
        // With several plug-ins claiming the same file, the first in byte order of names wins.
        if (entity->CheckFileName(fileName) == 0) {
            tsr::copyFixed(pluginName, CORVANE_PLUGINNAME_BYTES, name);
            return 0;
        }
    }
    return 1;
}

int CQuillonMgr::CheckFolder(const char *folder, const char *password, int passwordLength,
                             int checkPassword, char *pluginName, QUILLON_TERMINALINFO *terminal,
                             QUILLON_IONAME *ioNames)
{
    for (const auto &[name, entity] : m_plugins) {
        const int code = entity->CheckFolder(folder, password, passwordLength, checkPassword,
                                             terminal, ioNames);
        // Any other answer moves on to the next plug-in, and that plug-in's code is lost: the
        // caller gets 1 when none claims the folder.
        if (code == QUILLON_OK || code == QUILLON_HAND_OVER) {
            tsr::copyFixed(pluginName, CORVANE_PLUGINNAME_BYTES, name);
            return code;
        }
    }
    return 1;
}

int CQuillonMgr::SearchDay(const char *folder, const char *pluginName, void *user,
                           CORVANE_SearchDayCallBack fn)
{
    CQuillonEntity *entity = Find(pluginName);
    return entity != nullptr ? entity->SearchDay(folder, user, fn) : 1;
}

int CQuillonMgr::SearchFile(const char *folder, const char *pluginName, void *user,
                            CORVANE_SearchFileCallBack fn)
{
    CQuillonEntity *entity = Find(pluginName);
    if (entity == nullptr) {
        GetLogWriter()->WriteLog(2, "CQuillonMgr::SearchFile  ---- 2");
        return 1;
    }
    // pluginName may lack a terminator, so it is copied to a bounded string before it reaches %s.
    const std::string name(callerName(pluginName));
    GetLogWriter()->WriteLog(2, "CQuillonMgr::SearchFile --- 1 %s", name.c_str());
    return entity->SearchFile(folder, user, fn);
}

int CQuillonMgr::SearchEvent(const char *folder, const char *pluginName, void *user,
                             CORVANE_SearchEventCallBack fn)
{
    CQuillonEntity *entity = Find(pluginName);
    return entity != nullptr ? entity->SearchEvent(folder, user, fn) : 1;
}

CQuillon *CQuillonMgr::OpenFile(const char *pluginName, const char *fileName, int channel,
                                const char *password, int passwordLength, int checkPassword,
                                int *result)
{
    // Only read after open has run at least once.
    int code = 1;
    auto open = [&](CQuillonEntity *entity) -> CQuillon * {
        void *handle = nullptr;
        code = entity->FEOpenFile(fileName, channel, password, passwordLength, checkPassword,
                                  &handle);
        // Set on every attempt, so in the loop *result ends holding the code of the last plug-in
        // asked.
        if (result != nullptr) {
            *result = code;
        }
        // The CQuillon is allocated with new and handed to the caller; on any other code the
        // plug-in's handle is not used.
        return code == QUILLON_OK ? new CQuillon(entity, handle) : nullptr;
    };

    // With a name, the loop is never reached, even when the name is unknown.
    if (pluginName != nullptr) {
        CQuillonEntity *entity = Find(pluginName);
        return entity != nullptr ? open(entity) : nullptr;
    }
    for (const auto &[name, entity] : m_plugins) {
        if (CQuillon *file = open(entity.get())) {
            return file;
        }
        // For example, if the first plug-in answers QUILLON_BAD_PASSWORD, no later plug-in is
        // asked and *result keeps that code.
        if (code == QUILLON_BAD_PASSWORD || code == QUILLON_NO_KEY) {
            return nullptr; // the recording is this plug-in's; asking on would hide the cause
        }
    }
    return nullptr;
}

CQuillonEntity *CQuillonMgr::Find(const char *pluginName) const
{
    if (pluginName == nullptr) {
        return nullptr;
    }
    // The lookup is exact and case-sensitive, over at most CORVANE_PLUGINNAME_BYTES of the
    // caller's buffer.
    const auto it = m_plugins.find(std::string(callerName(pluginName)));
    return it != m_plugins.end() ? it->second.get() : nullptr;
}

std::vector<std::string> CQuillonMgr::Names() const
{
    std::vector<std::string> names;
    for (const auto &[name, entity] : m_plugins) {
        names.push_back(name);
    }
    return names;
}

CQuillonMgr *GetQuillonMgr()
{
    std::lock_guard<std::mutex> hold(g_managerLock);
    // The lock makes threads racing on the first call share one manager.
    if (g_manager == nullptr) {
        g_manager = new CQuillonMgr;
    }
    return g_manager;
}

void ReleaseQuillonMgr()
{
    CQuillonMgr *manager = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_managerLock);
        // The pointer is cleared under the lock, but the manager is deleted outside it, so its
        // plug-ins unload without the lock held; a GetQuillonMgr in that window makes a new
        // manager.
        manager = g_manager;
        g_manager = nullptr;
    }
    delete manager;
}
