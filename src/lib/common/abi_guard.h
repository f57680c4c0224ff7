// The guard around every exported function: no exception leaves a library.
#pragma once

#include "CLogWriter.h"

#include <exception>
#include <new>

namespace tsr {

// Runs body and answers its result; an exception is logged and answered with failure.
template <class Body, class Result = int>
Result guardAbi(const char *function, Body &&body, Result failure = 1) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        GetLogWriter()->WriteLog(2, "%s: out of memory", function);
    } catch (const std::exception &e) {
        GetLogWriter()->WriteLog(2, "%s: %s", function, e.what());
    } catch (...) {
        GetLogWriter()->WriteLog(2, "%s: unknown exception", function);
    }
    return failure;
}

} // namespace tsr
