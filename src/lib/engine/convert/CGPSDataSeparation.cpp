/*
 * Runs a worker thread that steps one opened CSrcFile until it ends or a stop is asked for, so the
 * source's frame callback fires on that worker. Open builds the source and keeps it only when the
 * plug-in's open returned 0. Start hands the stored frame callback to the source, clears the stop
 * flag and launches the worker; Stop raises the flag and waits for the worker. Run reports (1, 0)
 * through the message callback only when its loop ended without a stop request.
 */
#include "CGPSDataSeparation.h"

#include "CSrcFile.h"

#include <cstring>

CGPSDataSeparation::CGPSDataSeparation()
{
    m_worker.SetThreadName("GPSSeparation");
}

CGPSDataSeparation::~CGPSDataSeparation()
{
    Stop();
    m_pSource.reset();
}

int CGPSDataSeparation::Open(const char *pluginName, const char *fileName, int channel,
                             const char *password)
{
    char entry[QUILLON_PASSWORD_BYTES] = {};
    int count = 0;
    if (password != nullptr) {
        const std::size_t length = strnlen(password, sizeof entry);
        if (length >= sizeof entry) {
            return 1; // no room for its terminator: not a password entry
        }
        std::memcpy(entry, password, length);
        count = 1;
    }
    auto source = std::make_unique<CSrcFile>();
    const int result =
            source->Open(pluginName, fileName, channel, 0, count ? entry : nullptr, count);
    if (result != 0) {
        return result;
    }
    // The stored source is replaced only after a successful open, so a failed Open leaves any
    // earlier source in place.
    m_pSource = std::move(source);
    return 0;
}

void CGPSDataSeparation::SetMsgCallBack(void *user, CORVANE_GPSDataMsgCallBack callback)
{
    m_pMsgUser = user;
    m_pMsgCallBack = callback;
}

void CGPSDataSeparation::SetFrameCallBack(void *user, CORVANE_GPSDataFrameCallBack callback)
{
    m_pFrameUser = user;
    m_pFrameCallBack = callback;
}

int CGPSDataSeparation::Start()
{
    if (m_bRunning || !m_pSource) {
        return 1;
    }
    // Collect a worker that finished on its own before starting the next.
    m_worker.StopThread(INFINITE);
    // The frame callback is passed on here, not in SetFrameCallBack, so it must be set before
    // Start to reach the source.
    m_pSource->SetFrameCallBack(m_pFrameCallBack, m_pFrameUser);
    m_bStopping = false;
    m_bRunning = true;
    if (!m_worker.StartThread(&CGPSDataSeparation::SeparationProcess, this)) {
        m_bRunning = false;
        return 1;
    }
    return 0;
}

int CGPSDataSeparation::Stop()
{
    m_bStopping = true;
    m_worker.StopThread(INFINITE);
    m_bRunning = false;
    return 0;
}

int STDCALL CGPSDataSeparation::SeparationProcess(void *self)
{
    return static_cast<CGPSDataSeparation *>(self)->Run();
}

int CGPSDataSeparation::Run()
{
    bool stopped = false;
    for (;;) {
        if (m_bStopping) {
            stopped = true;
            break;
        }
        // A ReadStep of 0 ends the loop as an ended file does; neither sets stopped, so both count
        // as reading to the end and raise the message.
        if (m_pSource->IsEnded() || m_pSource->ReadStep() == 0) {
            break;
        }
    }
    if (!stopped && m_pMsgCallBack != nullptr) {
        m_pMsgCallBack(1, 0, m_pMsgUser);
    }
    m_bRunning = false;
    return 0;
}
