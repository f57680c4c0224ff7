// Writes the conversion's output: a RIFF AVI 1.0 file with one video stream, the audio streams
// and the system's own side-data records, laid out so that the recorders' AVI reader
// (libquillon_ombra) reads it back: a fixed 2048-byte header area, whose reserved words carry
// the frame rate and the recording range, the data list from offset 2036, and an idx1 index with
// absolute offsets. The side-data records form a data stream of their own ("dats"), declared
// after the sound streams, so that no player takes a record for a picture and the pictures keep
// their times. One thread uses a writer at a time.
#pragma once

#include "winport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tsr {

// Codes of the last failure of any writer in the process.
enum AviWriterError : int {
    kAviNoError = 0,
    kAviSizeLimit = 1,
    kAviCannotOpen = 2,
    kAviWriteFailed = 4,
    kAviIndexFailed = 5,
    kAviHeaderFailed = 6,
    kAviOutOfMemory = 8,
};

class AviWriter {
public:
    static constexpr std::size_t kHeaderBytes = 2048;
    static constexpr std::uint32_t kMoviListOffset = 2036;
    // The largest file, index included: stays clear of the 4 GiB that 32-bit offsets reach.
    static constexpr std::uint64_t kMaxFileBytes = 0xFEFFF7FFu;
    static constexpr int kMaxAudioTracks = 8;
    // The stream type of the side-data records.
    static constexpr char kTextStreamType[5] = "dats";

    // Creates the file (or reuses an existing one, cut to its new length at the close) with read
    // and write permission for the owner and reserves the header area. Null on failure.
    static std::unique_ptr<AviWriter> Open(const char *path);

    // Closes without finishing when Close was not called: the file keeps what was written.
    ~AviWriter();

    AviWriter(const AviWriter &) = delete;
    AviWriter &operator=(const AviWriter &) = delete;

    // The recording range, seconds in the recording's time base, kept in the main header.
    void SetRange(std::int32_t startSeconds, std::int32_t endSeconds);
    // Stores the video description (the code "RGB" is stored as 0) and writes the provisional
    // header. 0 or -1.
    int SetVideo(int width, int height, double frameRate, const char *codec);
    // Adds an audio track (at most 8), makes it current, and writes the provisional header. The
    // audio type, sub-type and frame size are the source's own description. 0 or -1.
    int SetAudio(int channels, int sampleRate, int bitsPerSample, int formatTag, int rateValue,
                 int frameBytes, int audioType, int audioSubType);
    // Adds a track of 16-bit PCM (at most 8 tracks), makes it current, and writes the provisional
    // header. Its stream header and format are the standard ones of PCM, so that every player
    // times and plays the sound as it is stored; the audio type and frame size (the wave output's
    // buffer size) ride in the handler and priority words, where the program's reader takes
    // them. 0 or -1.
    int SetPcmAudio(int channels, int sampleRate, int frameBytes, int audioType);
    // Leaves the last tracks out of the header while nothing was written to them, so that a file
    // without sound declares no sound stream.
    void DropEmptyAudioTracks();
    // The frame rate the final header declares; SetVideo's rate until this is called.
    void SetFrameRate(double frameRate);

    // One chunk with its index entry; a chunk that cannot be written leaves neither behind.
    // 0 or -1.
    int WriteFrame(const BYTE *data, int length, int key);
    int WriteAudio(const BYTE *data, int length);
    // A side-data record: a chunk "0<n>tx" of the data stream n, the stream after the sound
    // streams.
    int WriteText(const BYTE *data, int length);

    // Writes the index and the final header, cuts the file after the index and closes it.
    // 0, or -1 when the file could not be completed. Later calls answer -1.
    int Close();

    // The code of the last failure of any writer in the process (AviWriterError).
    static int LastError();

    int VideoFrames() const { return m_nVideoFrames; }

    std::uint64_t Position() const { return m_position; }

    // The header area as it stands, provisional or final.
    std::array<std::uint8_t, kHeaderBytes> BuildHeader(bool final) const;

private:
    struct AudioTrack {
        int formatTag = 0;
        int channels = 0;
        int sampleRate = 0;
        int bitsPerSample = 0;
        int rateValue = 0;
        std::uint64_t bytes = 0;
        std::uint32_t chunks = 0;
        bool pcm = false; // SetPcmAudio: the standard PCM stream header and format
    };

    struct IndexEntry {
        std::array<char, 4> id;
        std::uint32_t flags;
        std::uint32_t offset;
        std::uint32_t length;
    };

    explicit AviWriter(int fd);

    int WriteChunk(const char *id, const BYTE *data, int length, std::uint32_t flags);
    int WriteProvisionalHeader();
    // Gives the side-data chunks written so far the identifier of the data stream's final
    // number (the sound streams left out at the close change it). False when the file could
    // not be changed.
    bool RenumberTextChunks();
    bool WriteAt(std::uint64_t offset, const void *data, std::size_t size);

    int m_fd;
    int m_nWidth = 0;
    int m_nHeight = 0;
    double m_dFrameRate = 0.0;
    std::array<char, 5> m_codec{};
    int m_nVideoFrames = 0;
    std::uint32_t m_nLargestChunk = 0;
    std::vector<AudioTrack> m_tracks;
    int m_nCurrentTrack = -1;
    std::uint64_t m_position = kHeaderBytes;
    std::vector<IndexEntry> m_index;
    std::uint64_t m_lastVideoPosition = 0;
    std::uint32_t m_lastVideoLength = 0;
    std::int32_t m_nRangeStart = 0;
    std::int32_t m_nRangeEnd = 0;
    int m_nFrameBytes = 0;
    int m_nAudioType = 0;
    int m_nAudioSubType = 0;
    // The data stream of the side-data records: its number once a record was written, else -1.
    int m_nTextStream = -1;
    std::uint32_t m_nTextChunks = 0;
    std::uint32_t m_nLargestText = 0;
};

} // namespace tsr
