// The base of every recording reader: one object per opened file. The file handle that
// QUILLON_FEOpenFile gives out is this object.
#pragma once

#include "CMutexLock.h"
#include "quillon.h"

#include <cstdint>

class CRecFile {
public:
    CRecFile();
    // A subclass destructor calls its own Close; Close must be harmless when repeated.
    virtual ~CRecFile();

    CRecFile(const CRecFile &) = delete;
    CRecFile &operator=(const CRecFile &) = delete;

    // Opens the file and fills m_fileInfo and the audio description. 0, or the error 1, 2
    // (QUILLON_BAD_PASSWORD) or 4 (QUILLON_NO_KEY). The password arguments come unchanged from
    // the caller.
    virtual int Open(const char *path, int channel, const char *password, int passwordLength,
                     int checkPassword) = 0;
    virtual int Close() = 0;
    // The next read starts at the first frame; 1 when no file is open.
    virtual int SeekBegin() = 0;
    // The next frame into *frame; some formats put a video frame's side data into *side. On
    // entry side->nType may carry a request code (QUILLON_REQ_*). 0, or 1 at the end or on
    // failure.
    virtual int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) = 0;
    // The next read starts at a key frame for the 64-bit time stamp (microseconds).
    virtual int SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved = 0) = 0;
    // Reads on to the next key frame and returns it (the engine's forward step).
    virtual int BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) = 0;
    // Steps back to the previous key frame where the format supports it (the engine's backward
    // step); 1 where it does not.
    virtual int ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) = 0;
    // Sets the sample rate, channels, bits and audio type; the frame bytes become 8192 for AAC
    // (type 4) and 1280 otherwise, the block align channels x bits / 8. The format tag, the
    // average byte rate and the sub-type keep their values.
    virtual void SetAudioFormat(int audioType, int channels, int sampleRate, int bits);

    // Copies of the reader's blocks for the exports. Any out pointer may be null.
    int GetWaveFormat(WAVEFORMATEX *format, int *frameBytes, int *audioType,
                      int *audioSubType) const;
    int GetFileInfo(QUILLON_FILEINFO *info) const;
    // 0 when m_bTerminalValid is set, else 1; the block is copied either way.
    int GetTerminalInfo(QUILLON_TERMINALINFO *terminal) const;
    // 0 when m_bIONameValid is set, else 1; the block is copied either way.
    int GetIOName(QUILLON_IONAME *names) const;

protected:
    // Subclasses take it in Close, seek and step (and, per format, read) so that one handle may
    // be used by the engine's channel thread and its seeking thread.
    CMutexLock m_lock;
    char m_szName[MAX_PATH] = {}; // a subclass may keep the opened path here
    // Decoded sound: PCM, 1 channel, 8000 Hz, 16000 bytes/s, block align 2, 16 bits.
    WAVEFORMATEX m_waveFormat;
    std::int32_t m_nFrameBytes = 1280; // one coded audio frame
    std::int32_t m_nAudioType = 0;     // the engine's decoder choice
    std::int32_t m_nAudioSubType = 1;
    QUILLON_FILEINFO m_fileInfo = {}; // frame rate 25, else zero
    std::int32_t m_bTerminalValid = 0;
    QUILLON_TERMINALINFO m_terminalInfo = {};
    std::int32_t m_bIONameValid = 0;
    QUILLON_IONAME m_ioName = {};
    std::int32_t m_nWork[5] = {}; // working values of the subclasses
};
