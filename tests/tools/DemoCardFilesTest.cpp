// The demo card's files are made as any file a user makes: readable as the umask allows.
#include "DemoCard.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Sets the process umask while it lives and restores the previous one when destroyed. The umask is
// process-wide, so it also covers the writer's pool threads.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    {}

    ~Umask() { ::umask(m_old); }

    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_old;
};

TEST(DemoCardFiles, EveryFileFollowsTheUmask)
{
    tsr::democard::Options options;
    options.seconds = 2;
    options.width = 64;
    options.height = 48;
    options.threads = 2;
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        tsr::test::TempDir dir;
        {
            // The block ends before the listing, so the old mask is back when the files are
            // checked.
            const Umask umask(mask);
            tsr::democard::writeCard(dir.path() / "card", options);
        }
        int files = 0;
        for (const auto &entry : fs::recursive_directory_iterator(dir.path() / "card")) {
            struct stat st {};

            ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
            if (S_ISREG(st.st_mode)) {
                ++files;
                // Files made with mode 0666 lose the mask's bits, e.g. mask 027 gives 0640.
                EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << entry.path();
            }
        }
        // Keeps an empty card from passing.
        EXPECT_GT(files, 0);
    }
}

} // namespace
