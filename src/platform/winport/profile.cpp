// INI profile files with the semantics the system's settings, theme, language and log files
// rely on.

#include "text_utf.h"
#include "winport.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How loadIni found the file stored, so that saveIni writes it back in the same form: plain UTF-8,
// UTF-8 after the EF BB BF mark, or UTF-16 little-endian after FF FE.
enum class Encoding { Utf8, Utf8Bom, Utf16Le };

// A file held as lines without their line ends, plus what saveIni needs to give it back the same
// form: the encoding, "\r\n" when any CRLF was seen, and whether the last line had an end.
struct IniFile {
    Encoding encoding = Encoding::Utf8;
    std::string newline = "\n";
    bool endsWithNewline = true;
    std::vector<std::string> lines;
};

// All profile operations of the process are serialised, as the system's own are; a file lock
// keeps two processes from interleaving a read-modify-write.
std::mutex g_profileLock;

// Holds a flock on the file at a path for the object's lifetime. When the path cannot be opened,
// is no regular file, or keeps being replaced, it holds nothing, and the callers shown go on
// without the lock.
class FileLock {
public:
    // A write replaces the file by another one, so a lock won on a file that has been replaced
    // meanwhile guards nothing: it is given up and taken again on the file now at the path.
    FileLock(const char *path, bool exclusive)
    {
        // Bounds the retries when the file keeps being replaced. After 100 such rounds the object
        // holds no descriptor.
        constexpr int kMaxAttempts = 100;
        for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
            // The open does not wait: the name may lead to a pipe, which is no settings file
            // and is neither locked nor read.
            m_fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            // A missing file gives no lock. Readers then find nothing to load, and writeValues
            // creates the file beforehand for this reason.
            if (m_fd < 0) {
                return;
            }

            struct stat held {};

            // Only a regular file is locked. A directory or device leaves m_fd at -1.
            if (::fstat(m_fd, &held) != 0 || !S_ISREG(held.st_mode)) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);

            // After the wait for the lock, the path is looked up again. The same device and inode
            // mean that the locked file is still the one the caller will read or replace.
            struct stat current {};

            if (::stat(path, &current) == 0 && held.st_dev == current.st_dev &&
                held.st_ino == current.st_ino) {
                return;
            }
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // Closing the descriptor also releases the flock.
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    // A copy would close the same descriptor twice.
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd = -1;
};

// Case folding is ASCII only. Bytes outside A–Z, including every byte of a UTF-8 multi-byte
// character, must match exactly, so "Ä" and "ä" differ.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto la = static_cast<unsigned char>(a[i]);
        auto lb = static_cast<unsigned char>(b[i]);
        if (la >= 'A' && la <= 'Z') {
            la += 'a' - 'A';
        }
        if (lb >= 'A' && lb <= 'Z') {
            lb += 'a' - 'A';
        }
        if (la != lb) {
            return false;
        }
    }
    return true;
}

// Strips spaces, tabs and stray CR/LF at both ends. The result is a view into the caller's buffer,
// so it lives only as long as the line it came from.
std::string_view trim(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The file's lines, or nothing when it is missing or no settings file (see ReadUserFile);
// *damaged tells the second.
std::optional<IniFile> loadIni(const char *path, bool *damaged = nullptr)
{
    // At most PROFILE_FILE_MAX_BYTES are read. *damaged is true only for USER_FILE_DAMAGED, and
    // any result other than USER_FILE_READ yields nothing.
    std::string raw;
    const int read = winport::readUserFile(path, PROFILE_FILE_MAX_BYTES, raw);
    if (damaged != nullptr) {
        *damaged = read == USER_FILE_DAMAGED;
    }
    if (read != USER_FILE_READ) {
        return std::nullopt;
    }
    IniFile ini;
    std::string text;
    // Each later byte pair is one code unit, low byte first, so bytes 41 00 give u'A'. An odd
    // trailing byte is dropped.
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE) {
        ini.encoding = Encoding::Utf16Le;
        std::u16string wide;
        wide.reserve(raw.size() / 2);
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                                 (static_cast<unsigned char>(raw[i + 1]) << 8)));
        }
        text = winport::utf16ToUtf8(wide);
    } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        ini.encoding = Encoding::Utf8Bom;
        text = raw.substr(3);
    } else {
        text = std::move(raw);
    }
    // One CRLF anywhere makes every line end in CRLF when written back, so a file with mixed line
    // ends comes out uniform.
    if (text.find("\r\n") != std::string::npos) {
        ini.newline = "\r\n";
    }
    // Remembered so that a file without a final line end is saved without one too. Empty text
    // counts as ending in one.
    ini.endsWithNewline = text.empty() || text.back() == '\n';
    // Splits on LF and strips one CR per line, so "a\r\nb" gives {"a","b"}. A final LF adds no
    // empty last line, because the loop stops once start reaches text.size(); "a\n\n" gives
    // {"a",""}.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        ini.lines.push_back(std::move(line));
        start = end + 1;
    }
    return ini;
}

bool saveIni(const char *path, const IniFile &ini)
{
    // Joins the lines with the remembered newline. The last line gets one only when
    // endsWithNewline is set, so {"a","b"} with false gives "a\nb".
    std::string text;
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        text += ini.lines[i];
        if (i + 1 < ini.lines.size() || ini.endsWithNewline) {
            text += ini.newline;
        }
    }
    std::string raw;
    switch (ini.encoding) {
    case Encoding::Utf8:
        raw = std::move(text);
        break;
    case Encoding::Utf8Bom:
        raw = "\xEF\xBB\xBF" + text;
        break;
    // Each UTF-16 unit is written low byte first after the FF FE mark, the same layout that
    // loadIni decodes.
    case Encoding::Utf16Le: {
        const std::u16string wide = winport::utf8ToUtf16(text);
        raw = "\xFF\xFE";
        for (char16_t c : wide) {
            raw.push_back(static_cast<char>(c & 0xFF));
            raw.push_back(static_cast<char>(c >> 8));
        }
        break;
    }
    }
    // A new file replaces the old one whole: a writer killed half way must not leave a cut
    // settings file, which would read as every key at its default.
    return ReplaceFileContent(path, raw.data(), raw.size(), 0644, 0) != FALSE;
}

// The name of a section header line, or nothing when the line is no header.
std::optional<std::string_view> sectionName(std::string_view line)
{
    // A header is '[' after optional blanks. Text after the first ']' is ignored, and with no ']'
    // the rest of the line is taken, so "[Main] ; x" and "[Main" both name "Main".
    line = trim(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return trim(line.substr(1));
    }
    return trim(line.substr(1, close - 1));
}

// A line whose first non-blank character is ';' or '#' is a comment and never matches a key.
bool isComment(std::string_view line)
{
    line = trim(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// Views into a string in IniFile::lines. They become invalid once that line is changed or the
// vector reallocates.
struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// The key is everything before the first '=', trimmed, and the value everything after it. A line
// without '=' is a key with an empty value, so "Flag" is listed and reads as "". "=x" gives an
// empty key.
std::optional<KeyLine> keyLine(std::string_view line)
{
    if (isComment(line) || sectionName(line)) {
        return std::nullopt;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        const std::string_view key = trim(line);
        if (key.empty()) {
            return std::nullopt;
        }
        return KeyLine{key, {}};
    }
    return KeyLine{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

// [begin, end) of a section's lines after its header; begin == npos when missing.
struct SectionRange {
    // Stays npos while no header matches. Otherwise it holds the header line's own index, and the
    // section's lines start at header + 1.
    std::size_t header = std::string::npos;
    // One past the section's last line: the index of the next header, or lines.size().
    std::size_t end = 0;
};

SectionRange findSection(const IniFile &ini, std::string_view section)
{
    // The first header that matches case-insensitively wins, and a later duplicate section is
    // never read or written. For {"[A]","x=1","[B]","[a]","y=2"} and "a", this gives header 0 and
    // end 2.
    SectionRange range;
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        const auto name = sectionName(ini.lines[i]);
        if (!name) {
            continue;
        }
        if (range.header != std::string::npos) {
            range.end = i;
            return range;
        }
        if (equalNoCase(*name, section)) {
            range.header = i;
        }
    }
    // With no later header the section runs to the file's end. With no match at all, header stays
    // npos.
    range.end = ini.lines.size();
    return range;
}

std::optional<std::size_t> findKey(const IniFile &ini, const SectionRange &range,
                                   std::string_view key)
{
    // The first matching key in the section wins, so a duplicate key resolves to its earliest
    // line.
    if (range.header == std::string::npos) {
        return std::nullopt;
    }
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto kl = keyLine(ini.lines[i]);
        if (kl && equalNoCase(kl->key, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// A value written in matching quotes is read without them.
std::string_view unquote(std::string_view v)
{
    // Only a matching pair of ' or " is removed: "\"x\"" reads as x, while "\"x'" and a lone "\""
    // stay as written.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Copies a list of zero-terminated names with a final zero, cut to fit as the system does.
DWORD copyList(const std::vector<std::string> &names, LPSTR out, DWORD size)
{
    // With no room nothing is written. With one byte only the final zero fits.
    if (size == 0) {
        return 0;
    }
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    // Each name is followed by its zero, and the list by one more. {"A","BC"} becomes "A\0BC\0" (5
    // bytes) plus the terminator; this needs size 6 and returns 5.
    std::string joined;
    for (const auto &n : names) {
        joined += n;
        joined.push_back('\0');
    }
    if (joined.size() + 1 <= size) {
        std::memcpy(out, joined.data(), joined.size());
        out[joined.size()] = '\0';
        // An empty list still yields two zeros, since size is at least 2 here.
        if (joined.empty()) {
            out[1 < size ? 1 : 0] = '\0';
        }
        return static_cast<DWORD>(joined.size());
    }
    // When the list does not fit, size - 2 bytes are kept and two zeros close the buffer, even if
    // that cuts a name. With size 5, "A\0BC\0" becomes "A\0B\0\0" and the call returns 3.
    std::memcpy(out, joined.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

DWORD copyText(std::string_view text, LPSTR out, DWORD size)
{
    if (size == 0 || out == nullptr) {
        return 0;
    }
    // Longer text is cut to size - 1 bytes. The return is the count copied, without the
    // terminator.
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<DWORD>(n);
}

std::string readValue(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPCSTR fileName, bool *found)
{
    *found = false;
    // The default is trimmed like a stored value. It is returned whenever the file, the section or
    // the key is absent, and found stays false in those cases.
    std::string fallback = defaultText ? std::string(trim(defaultText)) : std::string();
    if (fileName == nullptr) {
        return fallback;
    }
    // The process mutex comes first, then a shared flock. Readers in several processes can proceed
    // together, while a writer's exclusive lock keeps them out.
    std::lock_guard<std::mutex> guard(g_profileLock);
    FileLock fileLock(fileName, false);
    const auto ini = loadIni(fileName);
    if (!ini) {
        return fallback;
    }
    const SectionRange range = findSection(*ini, section);
    const auto at = findKey(*ini, range, key);
    if (!at) {
        return fallback;
    }
    *found = true;
    // keyLine cannot fail here, because findKey matched this same line through it.
    return std::string(unquote(keyLine(ini->lines[*at])->value));
}

// Sets key to value in the loaded file, as a write of the key does.
void setValue(IniFile &ini, const std::string &section, const std::string &key,
              const std::string &value)
{
    const SectionRange range = findSection(ini, section);
    const auto at = findKey(ini, range, key);
    if (at) {
        // Keep the key's own spelling and any indentation before it.
        const std::string &old = ini.lines[*at];
        // A line without '=' keeps the whole line as key text, so "Flag" set to 1 becomes
        // "Flag=1". "  Size = 3" set to 5 becomes "  Size=5".
        const std::size_t eq = old.find('=');
        std::string keyText = eq == std::string::npos ? old : old.substr(0, eq);
        while (!keyText.empty() && (keyText.back() == ' ' || keyText.back() == '\t')) {
            keyText.pop_back();
        }
        ini.lines[*at] = keyText + "=" + value;
    } else if (range.header != std::string::npos) {
        // After the section's last non-blank line.
        std::size_t insertAt = range.end;
        // Blank lines that close the section stay after the new key, so the gap before the next
        // header is kept. A section made only of blanks gets the key right after its header.
        while (insertAt > range.header + 1 && trim(ini.lines[insertAt - 1]).empty()) {
            --insertAt;
        }
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                         key + "=" + value);
    } else {
        // A missing section is appended at the end of the file with its header. endsWithNewline is
        // set so that the new last line ends with a line end.
        ini.lines.push_back("[" + section + "]");
        ini.lines.push_back(key + "=" + value);
        ini.endsWithNewline = true;
    }
}

// Sets the keys of one section in one replacement of the file.
bool writeValues(const std::string &section,
                 const std::vector<std::pair<std::string, std::string>> &values,
                 const char *fileName)
{
    std::lock_guard<std::mutex> guard(g_profileLock);
    // Create the file first so that it can carry the lock.
    if (::access(fileName, F_OK) != 0) {
        // EEXIST means the file appeared between the access test and the open, which serves just
        // as well.
        const int fd = OpenFileForWriting(fileName, WRITE_FILE_NEW, 0644);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // The exclusive lock covers the load, the change and the replacement together, so another
    // writer that locks cannot interleave its own read-modify-write.
    FileLock fileLock(fileName, true);
    bool damaged = false;
    // A file that could not be read but is not damaged is treated as empty and rebuilt from the
    // new values.
    IniFile ini = loadIni(fileName, &damaged).value_or(IniFile{});
    if (damaged) {
        return false; // what is there stays: it is no settings file to write into
    }
    if (ini.lines.empty()) {
        ini.endsWithNewline = true;
    }
    // All pairs change one in-memory copy, so the file is replaced once. A later pair with the
    // same key overwrites an earlier one.
    for (const auto &[key, value] : values) {
        setValue(ini, section, key, value);
    }
    return saveIni(fileName, ini);
}

} // namespace

extern "C" {

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR out,
                               DWORD size, LPCSTR fileName)
{
    // Without a buffer nothing is read and 0 is returned.
    if (out == nullptr || size == 0) {
        return 0;
    }
    // A null section lists every header in file order, duplicates included. A null key lists the
    // keys of the first matching section. defaultText is not used for lists, and a missing file
    // gives an empty list.
    if (section == nullptr || key == nullptr) {
        std::vector<std::string> names;
        if (fileName != nullptr) {
            std::lock_guard<std::mutex> guard(g_profileLock);
            FileLock fileLock(fileName, false);
            if (const auto ini = loadIni(fileName)) {
                if (section == nullptr) {
                    for (const auto &line : ini->lines) {
                        if (const auto name = sectionName(line)) {
                            names.emplace_back(*name);
                        }
                    }
                } else {
                    const SectionRange range = findSection(*ini, section);
                    // The npos test in the loop condition keeps a missing section from being
                    // walked, since header + 1 would wrap to 0.
                    for (std::size_t i = range.header + 1;
                         range.header != std::string::npos && i < range.end; ++i) {
                        if (const auto kl = keyLine(ini->lines[i])) {
                            names.emplace_back(kl->key);
                        }
                    }
                }
            }
        }
        return copyList(names, out, size);
    }
    bool found = false;
    // The return counts the characters copied, whether they come from the value or from the
    // default.
    const std::string value = readValue(section, key, defaultText, fileName, &found);
    return copyText(value, out, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName)
{
    if (section == nullptr || key == nullptr) {
        return static_cast<UINT>(defaultValue);
    }
    bool found = false;
    const std::string value = readValue(section, key, nullptr, fileName, &found);
    // A missing key or an empty value yields the default. Otherwise an optional sign and the
    // leading digits are parsed up to the first other character, so "42px" gives 42 and "abc"
    // gives 0, not the default.
    if (!found || value.empty()) {
        return static_cast<UINT>(defaultValue);
    }
    std::size_t i = 0;
    bool negative = false;
    if (value[0] == '-' || value[0] == '+') {
        negative = value[0] == '-';
        i = 1;
    }
    // Digits accumulate modulo 2^32, and "-5" returns 0u - 5, the unsigned form of -5.
    std::uint32_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10u + static_cast<std::uint32_t>(value[i] - '0');
    }
    return negative ? 0u - number : number;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (section == nullptr || fileName == nullptr) {
        return FALSE;
    }
    // A key with a value sets it. A null value deletes the key, and a null key deletes the whole
    // section.
    if (key != nullptr && value != nullptr) {
        const std::vector<std::pair<std::string, std::string>> one = {{key, value}};
        return writeValues(section, one, fileName) ? TRUE : FALSE;
    }
    std::lock_guard<std::mutex> guard(g_profileLock);
    // Deleting from a missing file succeeds without creating it.
    if (::access(fileName, F_OK) != 0) {
        return TRUE; // nothing to delete
    }
    FileLock fileLock(fileName, true);
    bool damaged = false;
    IniFile ini = loadIni(fileName, &damaged).value_or(IniFile{});
    if (damaged) {
        return FALSE;
    }
    const SectionRange range = findSection(ini, section);
    if (key == nullptr) {
        if (range.header == std::string::npos) {
            return TRUE;
        }
        // Erases from the header up to range.end, so comment lines inside the section go too,
        // while the next header stays.
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(range.header),
                        ini.lines.begin() + static_cast<std::ptrdiff_t>(range.end));
        return saveIni(fileName, ini) ? TRUE : FALSE;
    }
    const auto at = findKey(ini, range, key);
    // A missing section or key counts as already deleted, and nothing is written.
    if (!at) {
        return TRUE;
    }
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return saveIni(fileName, ini) ? TRUE : FALSE;
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out,
                               DWORD size, LPCWSTR fileName)
{
    if (out == nullptr || size == 0) {
        return 0;
    }
    // Null pointers stay null, so the A function can still tell list requests from lookups.
    const auto narrow = [](LPCWSTR s) {
        return s ? std::optional<std::string>(winport::utf16ToUtf8(s)) : std::nullopt;
    };
    const auto s = narrow(section), k = narrow(key), d = narrow(defaultText), f = narrow(fileName);
    if (!s || !k) {
        // Lists: convert the zero-separated names one by one.
        std::vector<char> buf(65536);
        const DWORD n =
                GetPrivateProfileStringA(s ? s->c_str() : nullptr, k ? k->c_str() : nullptr,
                                         nullptr, buf.data(), 65536, f ? f->c_str() : nullptr);
        const std::u16string wide = winport::utf8ToUtf16(std::string_view(buf.data(), n));
        // The same cut as copyList, counted in UTF-16 units: with room the list gets its extra
        // zero; otherwise size - 2 units are kept and two zeros are added.
        if (wide.size() + 1 <= size) {
            std::copy(wide.begin(), wide.end(), out);
            out[wide.size()] = u'\0';
            if (wide.size() + 1 < size) {
                out[wide.size() + 1] = u'\0';
            }
            return static_cast<DWORD>(wide.size());
        }
        if (size < 2) {
            out[0] = u'\0';
            return 0;
        }
        std::copy(wide.begin(), wide.begin() + (size - 2), out);
        out[size - 2] = u'\0';
        out[size - 1] = u'\0';
        return size - 2;
    }
    bool found = false;
    const std::string value = readValue(s->c_str(), k->c_str(), d ? d->c_str() : nullptr,
                                        f ? f->c_str() : nullptr, &found);
    const std::u16string wide = winport::utf8ToUtf16(value);
    // The value is cut to size - 1 UTF-16 units, not characters.
    const std::size_t n = std::min<std::size_t>(wide.size(), size - 1);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = u'\0';
    return static_cast<DWORD>(n);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName)
{
    if (section == nullptr || key == nullptr || fileName == nullptr) {
        return static_cast<UINT>(defaultValue);
    }
    // The converted temporaries live until the end of the full expression, so their c_str pointers
    // remain valid through the call.
    return GetPrivateProfileIntA(winport::utf16ToUtf8(section).c_str(),
                                 winport::utf16ToUtf8(key).c_str(), defaultValue,
                                 winport::utf16ToUtf8(fileName).c_str());
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName)
{
    if (section == nullptr || fileName == nullptr) {
        return FALSE;
    }
    // The empty strings do not turn null into "": the pointers passed on test the original key and
    // value, so null still means delete.
    const std::string k = key ? winport::utf16ToUtf8(key) : std::string();
    const std::string v = value ? winport::utf16ToUtf8(value) : std::string();
    return WritePrivateProfileStringA(winport::utf16ToUtf8(section).c_str(),
                                      key ? k.c_str() : nullptr, value ? v.c_str() : nullptr,
                                      winport::utf16ToUtf8(fileName).c_str());
}

BOOL WritePrivateProfileValuesW(LPCWSTR section, const LPCWSTR *keys, const LPCWSTR *values,
                                DWORD count, LPCWSTR fileName)
{
    // A count of 0 with null arrays is accepted. writeValues then still creates and saves the file
    // with no keys.
    if (section == nullptr || fileName == nullptr ||
        (count != 0 && (keys == nullptr || values == nullptr))) {
        return FALSE;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (DWORD i = 0; i < count; ++i) {
        // A null entry fails the whole call before the file is touched.
        if (keys[i] == nullptr || values[i] == nullptr) {
            return FALSE;
        }
        pairs.emplace_back(winport::utf16ToUtf8(keys[i]), winport::utf16ToUtf8(values[i]));
    }
    return writeValues(winport::utf16ToUtf8(section), pairs, winport::utf16ToUtf8(fileName).c_str())
                   ? TRUE
                   : FALSE;
}

} // extern "C"
