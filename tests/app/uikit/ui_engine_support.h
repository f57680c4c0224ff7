// Pieces of the window tests that run the real engine: the engine (and a map library) up for the
// whole test program, waiting on the event loop for a condition, paths as Qt strings, and a
// scripted answer to the recording password question.
#pragma once

#include "CPasswordPrompt.h"
#include "corvane.h"

#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace tsr::test {

// Starts the engine, then the map library when one is given, before the first test, and stops
// them in the opposite order after the last.
class EngineEnvironment : public testing::Environment {
public:
    EngineEnvironment(void (*startMap)(), void (*stopMap)())
        : m_startMap(startMap)
        , m_stopMap(stopMap)
    {}

    void SetUp() override
    {
        CORVANE_Initialize();
        if (m_startMap != nullptr) {
            m_startMap();
        }
    }

    void TearDown() override
    {
        if (m_stopMap != nullptr) {
            m_stopMap();
        }
        CORVANE_UnInitialize();
    }

private:
    void (*m_startMap)();
    void (*m_stopMap)();
};

inline const testing::Environment *AddEngineEnvironment(void (*startMap)() = nullptr,
                                                        void (*stopMap)() = nullptr)
{
    return testing::AddGlobalTestEnvironment(new EngineEnvironment(startMap, stopMap));
}

// Runs the event loop in steps of stepMs until pred holds or ms have passed; answers pred.
inline bool waitFor(const std::function<bool()> &pred, int ms, int stepMs = 10)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < ms) {
        QTest::qWait(stepMs);
    }
    return pred();
}

inline QString qpath(const std::filesystem::path &p)
{
    return QString::fromStdString(p.string());
}

// Answers the recording password question from a script: each call runs the next step (which
// may add a password to the settings' list) and answers its result; no step left answers false.
// Notes whether each question said that the password typed before was wrong.
class ScriptedPrompt : public CPasswordPrompt {
public:
    std::vector<std::function<bool()>> steps;
    std::vector<bool> wrong;
    int calls = 0;

    bool AskPassword(QWidget *, bool wrongPassword) override
    {
        wrong.push_back(wrongPassword);
        const std::size_t step = static_cast<std::size_t>(calls++);
        return step < steps.size() && steps[step]();
    }
};

} // namespace tsr::test
