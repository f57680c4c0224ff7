/*
 * Creates a uniquely named folder below $TMPDIR, or below /tmp when that is unset or empty, and
 * the destructor deletes it with everything in it.
 */
#include "TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tsr::test {

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    pattern += "/tsr-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp creates the folder exclusively with mode 0700.
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("TempDir: cannot create " + pattern + ": " + std::strerror(errno));
    }
    m_path = name.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Errors go into the error code, so the destructor never throws.
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace tsr::test
