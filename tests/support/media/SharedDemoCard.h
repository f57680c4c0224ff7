// A demo card written once per process for each set of families (all six when none are named),
// short and small, by the demo card tool's own code: each test runs in a process of its own, and
// writing the whole card is most of a short test's time. For test programs that link the demo
// card kit.
#pragma once

#include "DemoCard.h"
#include "TempDir.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tsr::test {

struct SharedDemoCard {
    TempDir dir;
    tsr::democard::Card card;
};

inline const SharedDemoCard &sharedDemoCard(int seconds,
                                            const std::vector<std::string> &families = {})
{
    // Left to the end of the process on purpose: the folders outlive every test of it.
    static auto *cards = new std::map<std::pair<int, std::vector<std::string>>, SharedDemoCard *>;
    SharedDemoCard *&shared = (*cards)[{seconds, families}];
    if (shared == nullptr) {
        auto *written = new SharedDemoCard;
        tsr::democard::Options options;
        options.seconds = seconds;
        options.width = 176;
        options.height = 144;
        options.families = families;
        written->card = tsr::democard::writeCard(written->dir.path() / "card", options);
        shared = written;
    }
    return *shared;
}

} // namespace tsr::test
