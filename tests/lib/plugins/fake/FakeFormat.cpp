// The reader and search of the test format (fake_format.h), built as a plug-in through the
// framework exactly like a real recorder family.

#include "ByteCursor.h"
#include "CAutoLock.h"
#include "CRecFile.h"
#include "CRecSearch.h"
#include "fake_format.h"
#include "text_fields.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file larger than this (16 MiB) is refused before it is read whole into memory.
constexpr std::size_t kMaxFileBytes = 16u << 20;

// offset is where the payload starts in m_bytes; payloads are never copied, and give hands out
// pointers into m_bytes that stay valid until Close clears it.
struct FrameEntry {
    std::int64_t stampUs;
    std::int32_t kind;
    std::size_t offset;
    std::uint32_t length;
};

// Open reads the whole file and indexes its frames; reads and seeks then move the cursor m_next
// over that index. Every public method holds m_lock.
class CFileFake : public CRecFile {
public:
    ~CFileFake() override { Close(); }

    int Open(const char *path, int channel, const char *password, int passwordLength,
             int checkPassword) override
    {
        // Answers 0 when opened, 1 for an unreadable or malformed file, and 2 when the enciphered
        // file's password is not given.
        CAutoLock guard(&m_lock);
        (void)channel;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return 1;
        }
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // tellg gives -1 on failure, which the size < 0 test refuses.
        if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) {
            return 1;
        }
        in.seekg(0);
        m_bytes.resize(static_cast<std::size_t>(size));
        if (!in.read(reinterpret_cast<char *>(m_bytes.data()), size)) {
            return 1;
        }
        tsr::ByteCursor c(m_bytes.data(), m_bytes.size());
        const auto magic = c.bytes(4);
        if (!c.ok() || std::memcmp(magic.data(), fake::kMagic, 4) != 0) {
            return 1;
        }
        const std::uint32_t flags = c.u32le();
        char stored[8] = {};
        c.copy(stored, sizeof stored);
        SYSTEMTIME &start = m_fileInfo.stStart;
        start.wYear = c.u16le();
        start.wMonth = c.u16le();
        start.wDay = c.u16le();
        start.wHour = c.u16le();
        start.wMinute = c.u16le();
        start.wSecond = c.u16le();
        m_fileInfo.nDuration = c.s32le();
        c.copy(m_terminalInfo.szVehicle, 20);
        // Byte 19 is forced to zero, so the vehicle keeps at most 19 characters.
        m_terminalInfo.szVehicle[19] = '\0';
        const std::uint32_t count = c.u32le();
        // Each frame needs at least 16 header bytes, so, for example, 100 remaining bytes allow at
        // most 6 frames; a larger count is refused before any frame is read.
        if (!c.ok() || count > c.remaining() / fake::kFrameHeaderBytes) {
            return 1;
        }
        // The password is checked only after the header passes, so a malformed enciphered file
        // answers 1 rather than 2.
        if ((flags & fake::kFlagEnciphered) != 0) {
            if (checkPassword == 0 || password == nullptr ||
                !passwordListed(stored, password, passwordLength)) {
                return 2;
            }
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            FrameEntry e{};
            e.stampUs = c.s64le();
            e.kind = c.s32le();
            e.length = c.u32le();
            // Checking each length against the remaining bytes keeps every payload wholly inside
            // m_bytes.
            if (!c.ok() || e.length > c.remaining()) {
                return 1;
            }
            e.offset = c.offset();
            c.skip(e.length);
            m_frames.push_back(e);
        }
        // Begin and end come from the first and last frames in file order, not from the smallest
        // and largest stamps.
        if (!m_frames.empty()) {
            m_fileInfo.llBegin = m_frames.front().stampUs;
            m_fileInfo.llEnd = m_frames.back().stampUs;
        }
        m_fileInfo.nChannel = channel;
        tsr::copyFixed(m_szName, path);
        m_open = true;
        return 0;
    }

    int Close() override
    {
        CAutoLock guard(&m_lock);
        // Clearing m_bytes invalidates every pData handed out earlier.
        m_open = false;
        m_frames.clear();
        m_bytes.clear();
        return 0;
    }

    int SeekBegin() override
    {
        CAutoLock guard(&m_lock);
        if (!m_open) {
            return 1;
        }
        m_next = 0;
        return 0;
    }

    int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override
    {
        CAutoLock guard(&m_lock);
        // side must not be null; it is only read, never filled.
        const bool sideOnly = side->nType == QUILLON_REQ_SIDEDATA_ONLY;
        // Frames skipped in side-only mode still advance m_next; running out answers 1.
        while (m_open && m_next < m_frames.size()) {
            const FrameEntry &e = m_frames[m_next++];
            if (sideOnly && e.kind != QUILLON_FRAME_SIDEDATA) {
                continue;
            }
            give(e, frame);
            return 0;
        }
        return 1;
    }

    int SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved) override
    {
        CAutoLock guard(&m_lock);
        (void)reserved;
        // Example: timeHigh 1 and timeLow 0 give 4294967296 us.
        const std::int64_t target =
                static_cast<std::int64_t>((std::uint64_t{timeHigh} << 32) | timeLow);
        // The result is the last key frame stamped at or before target. When no key frame is that
        // early, the first key frame in the file is used. With keys at 0, 2 s and 4 s, target 3 s
        // picks 2 s, and target -1 picks 0.
        std::size_t found = m_frames.size();
        for (std::size_t i = 0; i < m_frames.size(); ++i) {
            if (m_frames[i].kind == QUILLON_FRAME_KEY &&
                (m_frames[i].stampUs <= target || found == m_frames.size())) {
                found = i;
            }
        }
        if (!m_open || found == m_frames.size()) {
            return 1;
        }
        // The cursor sits on the key frame itself, so the next ReadFrame returns it.
        m_next = found;
        return 0;
    }

    int BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override
    {
        CAutoLock guard(&m_lock);
        (void)side;
        // The scan starts at the cursor and leaves it just past the key frame it hands out.
        for (std::size_t i = m_next; i < m_frames.size(); ++i) {
            if (m_frames[i].kind == QUILLON_FRAME_KEY) {
                m_next = i + 1;
                give(m_frames[i], frame);
                return 0;
            }
        }
        return 1;
    }

    int ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override
    {
        CAutoLock guard(&m_lock);
        (void)side;
        // The frame last handed out sits at m_next - 1; look before it.
        for (std::size_t i = m_next >= 2 ? m_next - 1 : 0; i-- > 0;) {
            if (m_frames[i].kind == QUILLON_FRAME_KEY) {
                m_next = i + 1;
                give(m_frames[i], frame);
                return 0;
            }
        }
        return 1;
    }

private:
    static bool passwordListed(const char *stored, const char *list, int count)
    {
        // list holds count slots of QUILLON_PASSWORD_BYTES each, and only the first 8 bytes of
        // each are compared; a count of zero or less never matches.
        for (int i = 0; i < count; ++i) {
            if (std::memcmp(list + i * QUILLON_PASSWORD_BYTES, stored, 8) == 0) {
                return true;
            }
        }
        return false;
    }

    void give(const FrameEntry &e, QUILLON_FRAME *frame)
    {
        frame->llTimeStamp = e.stampUs;
        frame->pData = m_bytes.data() + e.offset;
        frame->nLength = static_cast<std::int32_t>(e.length);
        // The aux length repeats the payload length and the second aux length is always 0.
        frame->nAuxLength = frame->nLength;
        frame->nAuxLength2 = 0;
        frame->nType = e.kind;
    }

    std::vector<std::uint8_t> m_bytes;
    std::vector<FrameEntry> m_frames;
    std::size_t m_next = 0;
    bool m_open = false;
};

// "<hex channels>_YYYYMMDD-HHMMSS_<type>.fake"
class CFakeSearch : public CRecSearch {
public:
    CRecFile *OpenFile(const char *path, int channel, const char *password, int passwordLength,
                       int checkPassword, int *error) override
    {
        // On failure the file is deleted and Open's code (1 or 2) goes to *error. On success the
        // caller receives the open file.
        auto *file = new CFileFake;
        const int code = file->Open(path, channel, password, passwordLength, checkPassword);
        if (code != 0) {
            delete file;
            *error = code;
            return nullptr;
        }
        return file;
    }

    const char *CheckFileName(const char *path) override
    {
        const char *slash = std::strrchr(path, '/');
        const char *base = slash != nullptr ? slash + 1 : path;
        const std::string name = base;
        const std::size_t bar = name.find('_');
        // Example: "03_20150109-104929_1.fake" gives bar 2 and the 23-character tail
        // "_20150109-104929_1.fake", with '-' at 9, '_' at 16 and ".fake" from 18. The channel
        // prefix must be non-empty hexadecimal.
        const std::string tail = bar == std::string::npos ? "" : name.substr(bar);
        // "_YYYYMMDD-HHMMSS_T.fake"
        if (bar == 0 || bar == std::string::npos || tail.size() != 23 || tail[9] != '-' ||
            tail[16] != '_' || tail.compare(18, 5, ".fake") != 0) {
            return nullptr;
        }
        for (std::size_t i = 0; i < bar; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(name[i]))) {
                return nullptr;
            }
        }
        // Tail positions 1 to 8 hold the date, 10 to 15 the time and 17 the type digit.
        for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17}) {
            if (!std::isdigit(static_cast<unsigned char>(tail[i]))) {
                return nullptr;
            }
        }
        // The answer points into path itself, at its last component.
        return base;
    }

    int GetChannels(const char *path, std::vector<int> *channels) override
    {
        const char *base = CheckFileName(path);
        if (base == nullptr) {
            return 0;
        }
        // One channel per hex digit, duplicates kept: "03" gives channels 0 and 3, and "1a" gives
        // 1 and 10.
        for (const char *p = base; *p != '_'; ++p) {
            const char digit[2] = {*p, '\0'};
            channels->push_back(static_cast<int>(std::strtol(digit, nullptr, 16)));
        }
        return 1;
    }

    int GetRecordType(const char *path) override
    {
        const char *base = CheckFileName(path);
        // base[len - 6] is the type digit just before ".fake", so "..._1.fake" gives 1; a rejected
        // name gives 0.
        return base != nullptr ? base[std::strlen(base) - 6] - '0' : 0;
    }

    int GetStartTime(const char *path, SYSTEMTIME *out) override
    {
        const char *base = CheckFileName(path);
        if (base == nullptr) {
            return 0;
        }
        // The tail starts at '_', so "_20150109-104929..." gives 2015, 1, 9, 10, 49, 29; values
        // are not range-checked.
        const std::string tail = std::strchr(base, '_');
        auto number = [&](std::size_t at, std::size_t width) {
            return static_cast<WORD>(std::stoi(tail.substr(at, width)));
        };
        out->wYear = number(1, 4);
        out->wMonth = number(5, 2);
        out->wDay = number(7, 2);
        out->wHour = number(10, 2);
        out->wMinute = number(12, 2);
        out->wSecond = number(14, 2);
        return 1;
    }

    int GetFrameRate(const char *path, int *out) override
    {
        (void)path;
        *out = 25;
        return 1;
    }

    // The pattern is looser than CheckFileName, which still vets each match.
    const char *filePattern() const override { return "*_*-*_*.fake"; }

    unsigned loggedExports() const override { return tsr::kLogInitialize; }
};

} // namespace

CRecSearch *tsr::createSearch()
{
    // Each call allocates a new search object.
    return new CFakeSearch;
}
