// The exported CORVANE_ functions: each guards its body so that no exception leaves the library.

#include "CQuillonMgr.h"
#include "ReleaseQueue.h"
#include "abi_guard.h"
#include "corvane.h"
#include "lumetra.h"

extern "C" {

// Loads the manager's plug-ins before initialising the LUMETRA library, and the body yields 0
// whenever it returns normally.
CORVANE_API int STDCALL CORVANE_Initialize(void)
{
    return tsr::guardAbi("CORVANE_Initialize", [] {
        GetQuillonMgr()->LoadPlugins();
        LUMETRA_Initialize();
        return 0;
    });
}

CORVANE_API int STDCALL CORVANE_UnInitialize(void)
{
    return tsr::guardAbi("CORVANE_UnInitialize", [] {
        // Handles closed from their own callbacks finish closing before their plug-ins go.
        tsr::ReleaseQueue::instance().drain();
        ReleaseQuillonMgr();
        return 0;
    });
}

// The lambda captures the caller's pointers by reference, and the manager's result becomes the
// export's result unchanged.
CORVANE_API int STDCALL CORVANE_CheckFileName(const char *fileName, char *pluginName)
{
    return tsr::guardAbi("CORVANE_CheckFileName",
                         [&] { return GetQuillonMgr()->CheckFileName(fileName, pluginName); });
}

// Forwards all seven arguments in their order, with the password accompanied by its explicit
// length.
CORVANE_API int STDCALL CORVANE_CheckFolder(const char *folder, const char *password,
                                            int passwordLength, int checkPassword, char *pluginName,
                                            QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *ioNames)
{
    return tsr::guardAbi("CORVANE_CheckFolder", [&] {
        return GetQuillonMgr()->CheckFolder(folder, password, passwordLength, checkPassword,
                                            pluginName, terminal, ioNames);
    });
}

// Like SearchFile and SearchEvent below, hands the folder, plug-in name, the caller's user pointer
// and the callback to the manager, then returns the manager's result.
CORVANE_API int STDCALL CORVANE_SearchDay(const char *folder, const char *pluginName, void *user,
                                          CORVANE_SearchDayCallBack callback)
{
    return tsr::guardAbi("CORVANE_SearchDay", [&] {
        return GetQuillonMgr()->SearchDay(folder, pluginName, user, callback);
    });
}

CORVANE_API int STDCALL CORVANE_SearchFile(const char *folder, const char *pluginName, void *user,
                                           CORVANE_SearchFileCallBack callback)
{
    return tsr::guardAbi("CORVANE_SearchFile", [&] {
        return GetQuillonMgr()->SearchFile(folder, pluginName, user, callback);
    });
}

CORVANE_API int STDCALL CORVANE_SearchEvent(const char *folder, const char *pluginName, void *user,
                                            CORVANE_SearchEventCallBack callback)
{
    return tsr::guardAbi("CORVANE_SearchEvent", [&] {
        return GetQuillonMgr()->SearchEvent(folder, pluginName, user, callback);
    });
}

} // extern "C"
