// How busy the test's own process, or its user-interface thread, keeps the processors over a
// second of its event loop: a program that should idle must not go round in the background.
#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tsr::test {

// The processor time, in seconds, that a /proc stat file gives (user and system time).
inline double statCpuSeconds(const std::string &path)
{
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t bracket = text.rfind(')');
    if (bracket == std::string::npos || bracket + 2 > text.size()) {
        return -1;
    }
    // Fields after the command's closing bracket: state is field 3, utime 14 and stime 15.
    std::istringstream fields(text.substr(bracket + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() < 13) {
        return -1;
    }
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Cores kept busy over the next second by every thread of the process (`wholeProcess`) or by
// its user-interface thread alone (the process's main thread).
inline double loadOverASecond(bool wholeProcess)
{
    const std::string path = wholeProcess
                                     ? std::string("/proc/self/stat")
                                     : "/proc/self/task/" + std::to_string(::getpid()) + "/stat";
    const double before = statCpuSeconds(path);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(1000);
    return (statCpuSeconds(path) - before) / (static_cast<double>(clock.elapsed()) / 1000.0);
}

} // namespace tsr::test
