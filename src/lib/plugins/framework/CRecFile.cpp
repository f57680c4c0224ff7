/*
 * Holds the audio and file description shared by every recording reader: the constructor sets
 * defaults of 8 kHz 16-bit mono PCM and 25 frames per second, a subclass's Open may change the
 * audio through SetAudioFormat, and the const getters copy the blocks out for the exports, leaving
 * any null out pointer untouched.
 */
#include "CRecFile.h"

#include <cstring>

CRecFile::CRecFile()
{
    m_waveFormat.wFormatTag = WAVE_FORMAT_PCM;
    m_waveFormat.nChannels = 1;
    m_waveFormat.nSamplesPerSec = 8000;
    // 8000 samples per second times the 2-byte block align.
    m_waveFormat.nAvgBytesPerSec = 16000;
    m_waveFormat.nBlockAlign = 2;
    m_waveFormat.wBitsPerSample = 16;
    m_waveFormat.cbSize = 0;
    m_fileInfo.nFrameRate = 25;
}

CRecFile::~CRecFile() = default;

void CRecFile::SetAudioFormat(int audioType, int channels, int sampleRate, int bits)
{
    m_waveFormat.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    m_waveFormat.nChannels = static_cast<WORD>(channels);
    m_waveFormat.wBitsPerSample = static_cast<WORD>(bits);
    m_nAudioType = audioType;
    // AAC frames are decoded in 8 KiB pieces; the voice codecs in 1280-byte frames.
    m_nFrameBytes = audioType == 4 ? 8192 : 1280;
    // Worked from the new values: 2 channels of 16 bits give 4, 1 channel of 8 bits gives 1.
    m_waveFormat.nBlockAlign = static_cast<WORD>(channels * bits / 8);
}

int CRecFile::GetWaveFormat(WAVEFORMATEX *format, int *frameBytes, int *audioType,
                            int *audioSubType) const
{
    if (format != nullptr) {
        std::memcpy(format, &m_waveFormat, sizeof(WAVEFORMATEX));
    }
    if (frameBytes != nullptr) {
        *frameBytes = m_nFrameBytes;
    }
    if (audioType != nullptr) {
        *audioType = m_nAudioType;
    }
    if (audioSubType != nullptr) {
        *audioSubType = m_nAudioSubType;
    }
    // Always 0, unlike the terminal and I/O name getters.
    return 0;
}

int CRecFile::GetFileInfo(QUILLON_FILEINFO *info) const
{
    if (info != nullptr) {
        *info = m_fileInfo;
    }
    return 0;
}

int CRecFile::GetTerminalInfo(QUILLON_TERMINALINFO *terminal) const
{
    if (terminal != nullptr) {
        *terminal = m_terminalInfo;
    }
    return m_bTerminalValid != 0 ? 0 : 1;
}

int CRecFile::GetIOName(QUILLON_IONAME *names) const
{
    if (names != nullptr) {
        *names = m_ioName;
    }
    return m_bIONameValid != 0 ? 0 : 1;
}
