#pragma once

#include "CThreadBase.h"
#include "corvane.h"

#include <atomic>
#include <memory>
#include <mutex>

class CSrcFile;

// Reads one recording from where it stands to its end on a worker thread of its own and hands
// every audio and side-data frame to the caller's frame callback, without decoding anything;
// the message callback hears (1, 0) when the file was read to its end. The caller's thread
// opens, starts, stops and closes; the callbacks run on the worker.
class CGPSDataSeparation {
public:
    CGPSDataSeparation();
    virtual ~CGPSDataSeparation();

    CGPSDataSeparation(const CGPSDataSeparation &) = delete;
    CGPSDataSeparation &operator=(const CGPSDataSeparation &) = delete;

    // Opens the file (password: one entry of up to 39 characters, or null) and stands before its
    // first frame. 0 or the plug-in's code (2 = password).
    int Open(const char *pluginName, const char *fileName, int channel, const char *password);
    void SetMsgCallBack(void *user, CORVANE_GPSDataMsgCallBack callback);
    void SetFrameCallBack(void *user, CORVANE_GPSDataFrameCallBack callback);
    // 0 started; 1 while running or when the thread cannot be started.
    int Start();
    // Stops a running worker and waits for it; 0.
    int Stop();

private:
    static int STDCALL SeparationProcess(void *self);
    int Run();

    CORVANE_GPSDataMsgCallBack m_pMsgCallBack = nullptr;
    void *m_pMsgUser = nullptr;
    CORVANE_GPSDataFrameCallBack m_pFrameCallBack = nullptr;
    void *m_pFrameUser = nullptr;
    std::unique_ptr<CSrcFile> m_pSource;
    CThreadBase m_worker;
    // True from a start until the worker's body returned.
    std::atomic<bool> m_bRunning{false};
    // Set by Stop before it signals the worker: checked at every step without a system call.
    std::atomic<bool> m_bStopping{false};
};
