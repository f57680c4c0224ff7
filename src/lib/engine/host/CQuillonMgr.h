#pragma once

#include "CQuillonEntity.h"
#include "corvane.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CQuillon;

// The registry of loaded reader plug-ins, keyed by library file name in byte order (so "B"
// comes before "a"); every loop that asks each plug-in runs in that order. It is filled once by
// CORVANE_Initialize and emptied by CORVANE_UnInitialize, and read by many threads in between
// without a lock: nothing may change it while engine calls run.
class CQuillonMgr {
public:
    CQuillonMgr() = default;
    // Uninitialises and unloads every plug-in.
    virtual ~CQuillonMgr();

    CQuillonMgr(const CQuillonMgr &) = delete;
    CQuillonMgr &operator=(const CQuillonMgr &) = delete;

    // Loads the plug-ins below the engine library's own folder.
    void LoadPlugins();
    // Loads the plug-ins of programFolder + "plugin/quillon_*/libquillon_*.so" (programFolder
    // ends with '/'). A name already registered keeps its first library.
    void LoadPlugins(const std::string &programFolder);
    void UnloadPlugins();

    // First plug-in answering 0: its name into pluginName (a CORVANE_PLUGINNAME) and 0; none: 1.
    int CheckFileName(const char *fileName, char *pluginName);
    // First plug-in answering 0 or 3: its name into pluginName and its answer; none: 1.
    int CheckFolder(const char *folder, const char *password, int passwordLength, int checkPassword,
                    char *pluginName, QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *ioNames);
    // The named plug-in's search result; an unknown name: 1.
    int SearchDay(const char *folder, const char *pluginName, void *user,
                  CORVANE_SearchDayCallBack fn);
    int SearchFile(const char *folder, const char *pluginName, void *user,
                   CORVANE_SearchFileCallBack fn);
    int SearchEvent(const char *folder, const char *pluginName, void *user,
                    CORVANE_SearchEventCallBack fn);
    // Opens a recording with the named plug-in, or with the first that opens it when pluginName
    // is null (a plug-in answering 2 ends that search). The plug-in's code goes into *result;
    // an unknown name leaves *result as the caller set it. Null on failure.
    CQuillon *OpenFile(const char *pluginName, const char *fileName, int channel,
                       const char *password, int passwordLength, int checkPassword, int *result);

    // The plug-in registered under the name (exact match), or null.
    CQuillonEntity *Find(const char *pluginName) const;
    // The registered names in registry order.
    std::vector<std::string> Names() const;

private:
    void LoadOne(const std::string &path, const std::string &fileName);

    // std::string orders its characters as unsigned bytes.
    std::map<std::string, std::unique_ptr<CQuillonEntity>> m_plugins;
};

// The process-wide manager, made on first use.
CQuillonMgr *GetQuillonMgr();
// Deletes the manager (unloading the plug-ins); the next GetQuillonMgr makes a new one.
void ReleaseQuillonMgr();
