// The interface of a recording reader plug-in (libquillon_<family>.so): nineteen plain C
// functions and the records they exchange. The playback engine loads each plug-in at run time
// and binds the nineteen names; nothing else of a plug-in is reached. The records are shared
// byte for byte between separately built libraries, so every size and offset below is fixed.
//
// Records use 4-byte packing: a 64-bit field is aligned to 4 bytes only. Records that hold a
// pointer (QUILLON_FRAME) widen by the pointer on 64-bit builds; every other record has the same
// bytes on every build. Texts are narrow (UTF-8), zero-terminated; paths hold at most 259
// characters and their terminator.
#pragma once

#include "winport.h"

#include <cstddef>
#include <cstdint>

// Result codes of every QUILLON_ function.
#define QUILLON_OK 0
// Failure, end of file, not this format, folder missing, or a null file handle.
#define QUILLON_FAIL 1
// The recording is enciphered and the password is missing or wrong.
#define QUILLON_BAD_PASSWORD 2
// QUILLON_CheckFolder only: the folder holds recordings that belong to the sibling player.
#define QUILLON_HAND_OVER 3
// QUILLON_FEOpenFile with the password check asked for: the recording is enciphered and the
// reader's own key, with which the stored password is read, is missing or malformed, so no
// password can be checked (only libquillon_ombra gives it). The key lies in "<family>.ini" in the
// plug-in's folder ("plugin/quillon_ombra/ombra.ini"). Asking the user for a password does not
// help; the key must be put in place.
#define QUILLON_NO_KEY 4

// Request codes the engine puts in the kind field of the second frame record before
// QUILLON_FEReadFrame.
// Deliver the next side-data record only (into the first record); readers that do not keep
// side data apart read the next frame as usual.
#define QUILLON_REQ_SIDEDATA_ONLY ((std::int32_t)0xff000011u)
// The channel is the engine's play-mode channel; informative, no reader acts on it.
#define QUILLON_REQ_PLAY_CHANNEL ((std::int32_t)0xff000022u)

// Frame kinds (QUILLON_FRAME::nType).
#define QUILLON_FRAME_KEY 0
#define QUILLON_FRAME_VIDEO 1
#define QUILLON_FRAME_AUDIO 2
#define QUILLON_FRAME_SIDEDATA 3

// Audio type (QUILLON_FEGetWaveFormat) of sound stored as 16-bit PCM in the channels and rate of
// the wave format, played as it is stored: the sound of the engine's converted files, which
// other players play from the same bytes.
#define QUILLON_AUDIO_PCM 16

// Flags word of QUILLON_SIDEDATA.
#define QUILLON_SIDE_GPS 0x0001
#define QUILLON_SIDE_SENSOR 0x0002
#define QUILLON_SIDE_IO 0x0004

#define QUILLON_MAX_CHANNELS 16
#define QUILLON_PASSWORD_BYTES 40

#pragma pack(push, 4)

// One frame handed out by the read and step functions.
struct QUILLON_FRAME {
    std::int64_t llTimeStamp; // microseconds; each format has its own base
    // Points into a buffer of the reader (or of its side-data record); valid until the next call
    // on the same file handle.
    BYTE *pData;
    std::int32_t nAuxLength;  // some readers copy the payload length here; nothing relies on it
    std::int32_t nLength;     // payload length in bytes; 0 = the record is empty
    std::int32_t nAuxLength2; // as nAuxLength
    // QUILLON_FRAME_*; on entry to QUILLON_FEReadFrame the second record may carry a request
    // code (QUILLON_REQ_*).
    std::int32_t nType;
};

struct QUILLON_FILEINFO {
    SYSTEMTIME stStart;      // the recorder's wall-clock start; year to second always filled
    std::int32_t nDuration;  // milliseconds
    std::int32_t nChannel;   // recorded channel, 0 when the format does not tell
    std::int32_t nAlarm;     // 0 normal recording
    std::int64_t llBegin;    // time stamp of the first frame, microseconds
    std::int64_t llEnd;      // time stamp of the last frame, microseconds
    std::int32_t nFrameRate; // frames per second (25 when the format gives none)
};

struct QUILLON_TERMINALINFO {
    char szTerminalId[20];   // recorder identifier (shown as vehicle name when szVehicle is empty)
    char szTerminalText[20]; // a further recorder text
    char szVehicle[20];      // vehicle name (number plate)
    char szDriver[20];       // driver name
    char szShortText[10];    // a short recorder text
    BYTE bWatermark;         // non-zero: every frame is checked with QUILLON_CheckWaterMark
    BYTE reserved[9];
};

struct QUILLON_IONAME {
    char szName[16][20]; // name n of alarm input n + 1
    std::int32_t nCount; // number of valid names
    BYTE reserved[20];
};

// One acceleration sample.
struct QUILLON_SENSORINFO {
    std::int16_t nX;
    std::int16_t nY;
    std::int16_t nZ;
    std::int16_t nScale; // counts per g (1024 or 100 by format); 0 = no sample
    BYTE reserved[16];
};

struct QUILLON_GPSINFO {
    std::int32_t nValid;     // 1 = valid fix; 0 = no fix (position fields 0)
    std::int32_t nSpeedUnit; // 2 = miles per hour, any other value km/h
    WORD wCourse;            // degrees
    WORD wSpeed;             // speed x 100 in the unit above
    double dLongitude;       // degrees, west negative
    double dLatitude;        // degrees, south negative
    BYTE reserved[16];
};

// Input and output states.
struct QUILLON_IOINFO {
    BYTE bAcc;   // ignition state, non-zero = on
    BYTE bState; // a further state
    BYTE bBits;  // four state bits 0 to 3
    // Zero from every reader. The main program reads reserved1[2] (byte 5) as the switch of the
    // direction text in its vehicle popup.
    BYTE reserved1[4];
    BYTE bAlarmIn; // alarm-input bit mask, bit n = input n + 1
    std::int16_t nValue1;
    std::int16_t nValue2;
    BYTE reserved2[16];
};

// The payload of a side-data frame (kind 3); its length is the frame's length field. The blocks
// carry no lengths, so they sit at fixed places: the GPS block at offset 4, the first sensor
// block at 48 (at 4 without a GPS block), further sensor blocks every 24 bytes, and the
// input/output block after at most one sensor block. Build and parse it with the helpers of the
// plug-in framework (side_data.h); the largest record (GPS and ten sensor blocks) is 288 bytes.
struct QUILLON_SIDEDATA {
    WORD wFlags;  // QUILLON_SIDE_*
    WORD wLength; // 0 (one recorder family writes the total length 48 here)
    BYTE data[284];
};

struct QUILLON_DAYINFO {
    std::int32_t nYear;
    std::int32_t nMonth;
    std::int32_t nDay;
    char szPath[MAX_PATH]; // the day's folder: searched folder + name + separator
};

// The duration of a group whose files open but give no picture at all (cut before their picture
// data): listed as damaged rather than with a length it does not have.
#define QUILLON_DURATION_DAMAGED (-1)

// One recording: one file per channel.
struct QUILLON_FILEGROUP {
    char szPath[QUILLON_MAX_CHANNELS][MAX_PATH]; // in the order of nChannel
    std::int32_t nChannel[QUILLON_MAX_CHANNELS];
    std::int32_t nCount; // 1 to 16
    SYSTEMTIME stStart;
    std::int32_t nDuration; // milliseconds; QUILLON_DURATION_DAMAGED: no file gives a picture
    std::int32_t nAlarm;    // 0 normal, non-zero alarm recording
    QUILLON_IONAME ioName;
};

struct QUILLON_EVENTINFO {
    SYSTEMTIME stTime;
    std::int32_t nCategory;
    std::int32_t nEventCode; // 1001 to 1016 name the alarm inputs of QUILLON_IONAME
    BYTE reserved[8];
};

#pragma pack(pop)

static_assert(sizeof(void *) == 4 || sizeof(void *) == 8);

// The pointer in QUILLON_FRAME moves every later field by the pointer's extra width.
namespace tsr {
inline constexpr std::size_t kQuillonFrameWiden = sizeof(void *) - 4;
} // namespace tsr

static_assert(offsetof(QUILLON_FRAME, llTimeStamp) == 0);
static_assert(offsetof(QUILLON_FRAME, pData) == 8);
static_assert(offsetof(QUILLON_FRAME, nAuxLength) == 12 + tsr::kQuillonFrameWiden);
static_assert(offsetof(QUILLON_FRAME, nLength) == 16 + tsr::kQuillonFrameWiden);
static_assert(offsetof(QUILLON_FRAME, nAuxLength2) == 20 + tsr::kQuillonFrameWiden);
static_assert(offsetof(QUILLON_FRAME, nType) == 24 + tsr::kQuillonFrameWiden);
static_assert(sizeof(QUILLON_FRAME) == 28 + tsr::kQuillonFrameWiden);
static_assert(sizeof(void *) != 8 || sizeof(QUILLON_FRAME) == 32);
static_assert(sizeof(void *) != 8 || offsetof(QUILLON_FRAME, nType) == 28);

static_assert(sizeof(QUILLON_FILEINFO) == 48);
static_assert(offsetof(QUILLON_FILEINFO, stStart) == 0);
static_assert(offsetof(QUILLON_FILEINFO, nDuration) == 16);
static_assert(offsetof(QUILLON_FILEINFO, nChannel) == 20);
static_assert(offsetof(QUILLON_FILEINFO, nAlarm) == 24);
static_assert(offsetof(QUILLON_FILEINFO, llBegin) == 28);
static_assert(offsetof(QUILLON_FILEINFO, llEnd) == 36);
static_assert(offsetof(QUILLON_FILEINFO, nFrameRate) == 44);

static_assert(sizeof(QUILLON_TERMINALINFO) == 100);
static_assert(offsetof(QUILLON_TERMINALINFO, szTerminalId) == 0);
static_assert(offsetof(QUILLON_TERMINALINFO, szTerminalText) == 20);
static_assert(offsetof(QUILLON_TERMINALINFO, szVehicle) == 40);
static_assert(offsetof(QUILLON_TERMINALINFO, szDriver) == 60);
static_assert(offsetof(QUILLON_TERMINALINFO, szShortText) == 80);
static_assert(offsetof(QUILLON_TERMINALINFO, bWatermark) == 90);
static_assert(offsetof(QUILLON_TERMINALINFO, reserved) == 91);

static_assert(sizeof(QUILLON_IONAME) == 344);
static_assert(offsetof(QUILLON_IONAME, szName) == 0);
static_assert(offsetof(QUILLON_IONAME, nCount) == 320);
static_assert(offsetof(QUILLON_IONAME, reserved) == 324);

static_assert(sizeof(QUILLON_SENSORINFO) == 24);
static_assert(offsetof(QUILLON_SENSORINFO, nX) == 0);
static_assert(offsetof(QUILLON_SENSORINFO, nY) == 2);
static_assert(offsetof(QUILLON_SENSORINFO, nZ) == 4);
static_assert(offsetof(QUILLON_SENSORINFO, nScale) == 6);
static_assert(offsetof(QUILLON_SENSORINFO, reserved) == 8);

static_assert(sizeof(QUILLON_GPSINFO) == 44);
static_assert(offsetof(QUILLON_GPSINFO, nValid) == 0);
static_assert(offsetof(QUILLON_GPSINFO, nSpeedUnit) == 4);
static_assert(offsetof(QUILLON_GPSINFO, wCourse) == 8);
static_assert(offsetof(QUILLON_GPSINFO, wSpeed) == 10);
static_assert(offsetof(QUILLON_GPSINFO, dLongitude) == 12);
static_assert(offsetof(QUILLON_GPSINFO, dLatitude) == 20);
static_assert(offsetof(QUILLON_GPSINFO, reserved) == 28);

static_assert(sizeof(QUILLON_IOINFO) == 28);
static_assert(offsetof(QUILLON_IOINFO, bAcc) == 0);
static_assert(offsetof(QUILLON_IOINFO, bState) == 1);
static_assert(offsetof(QUILLON_IOINFO, bBits) == 2);
static_assert(offsetof(QUILLON_IOINFO, reserved1) == 3);
static_assert(offsetof(QUILLON_IOINFO, bAlarmIn) == 7);
static_assert(offsetof(QUILLON_IOINFO, nValue1) == 8);
static_assert(offsetof(QUILLON_IOINFO, nValue2) == 10);
static_assert(offsetof(QUILLON_IOINFO, reserved2) == 12);

static_assert(sizeof(QUILLON_SIDEDATA) == 288);
static_assert(offsetof(QUILLON_SIDEDATA, wFlags) == 0);
static_assert(offsetof(QUILLON_SIDEDATA, wLength) == 2);
static_assert(offsetof(QUILLON_SIDEDATA, data) == 4);

static_assert(sizeof(QUILLON_DAYINFO) == 272);
static_assert(offsetof(QUILLON_DAYINFO, nYear) == 0);
static_assert(offsetof(QUILLON_DAYINFO, nMonth) == 4);
static_assert(offsetof(QUILLON_DAYINFO, nDay) == 8);
static_assert(offsetof(QUILLON_DAYINFO, szPath) == 12);

static_assert(sizeof(QUILLON_FILEGROUP) == 4596);
static_assert(offsetof(QUILLON_FILEGROUP, szPath) == 0);
static_assert(offsetof(QUILLON_FILEGROUP, nChannel) == 4160);
static_assert(offsetof(QUILLON_FILEGROUP, nCount) == 4224);
static_assert(offsetof(QUILLON_FILEGROUP, stStart) == 4228);
static_assert(offsetof(QUILLON_FILEGROUP, nDuration) == 4244);
static_assert(offsetof(QUILLON_FILEGROUP, nAlarm) == 4248);
static_assert(offsetof(QUILLON_FILEGROUP, ioName) == 4252);

static_assert(sizeof(QUILLON_EVENTINFO) == 32);
static_assert(offsetof(QUILLON_EVENTINFO, stTime) == 0);
static_assert(offsetof(QUILLON_EVENTINFO, nCategory) == 16);
static_assert(offsetof(QUILLON_EVENTINFO, nEventCode) == 20);
static_assert(offsetof(QUILLON_EVENTINFO, reserved) == 24);

// Search callbacks: called on the thread that called the search, once per record, with the
// record (owned by the plug-in, valid only during the call) and the user value given to the
// search.
//
// A caller abandons a running search by writing the four characters "stop" at the start of the
// day's path or of the group's first path, or by answering non-zero from the group callback;
// the search then ends at once with 1. A group callback that lets the search go on answers 0.
typedef void(STDCALL *QUILLON_SearchDayCallBack)(QUILLON_DAYINFO *day, void *user);
typedef int(STDCALL *QUILLON_SearchFileCallBack)(QUILLON_FILEGROUP *group, void *user);
typedef void(STDCALL *QUILLON_SearchEventCallBack)(QUILLON_EVENTINFO *event, void *user);

#ifndef QUILLON_API
#define QUILLON_API __attribute__((visibility("default")))
#endif

// The exports, in ordinal (alphabetical) order. A file handle is the value given out by
// QUILLON_FEOpenFile; every QUILLON_FE function answers 1 for a null handle. The password
// arguments are the caller's list of 40-byte entries, its entry count and a check flag, handed
// through unchanged.
extern "C" {

// 0 when the file's name is of this plug-in's format, else 1.
QUILLON_API int STDCALL QUILLON_CheckFileName(const char *path);
// Looks for the first recording of this format under the folder, opens it with the password
// arguments and copies its terminal block and input names out (either may be null). 0 found,
// 1 none, 2 password missing or wrong, 3 folder of the sibling player.
QUILLON_API int STDCALL QUILLON_CheckFolder(const char *folder, const char *password,
                                            int passwordLength, int checkPassword,
                                            QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *names);
// Watermark test of one frame payload: 0 match, 1 no match.
QUILLON_API int STDCALL QUILLON_CheckWaterMark(const BYTE *data, int length);
// Reads on to the next key frame and returns it (the name is historical: it steps forward).
QUILLON_API int STDCALL QUILLON_FEBackwardIFrame(void *handle, QUILLON_FRAME *frame,
                                                 QUILLON_FRAME *side);
// Closes the file and frees the handle.
QUILLON_API int STDCALL QUILLON_FECloseFile(void *handle);
// Steps back to the previous key frame where the format supports it (the name is historical).
QUILLON_API int STDCALL QUILLON_FEForwardIFrame(void *handle, QUILLON_FRAME *frame,
                                                QUILLON_FRAME *side);
QUILLON_API int STDCALL QUILLON_FEGetFileInfo(void *handle, QUILLON_FILEINFO *info);
// 0 only when the reader filled the names; the block is copied either way.
QUILLON_API int STDCALL QUILLON_FEGetIOName(void *handle, QUILLON_IONAME *names);
// 0 only when the reader marked the block valid; the block is copied either way.
QUILLON_API int STDCALL QUILLON_FEGetTerminalInfo(void *handle, QUILLON_TERMINALINFO *terminal);
QUILLON_API int STDCALL QUILLON_FEGetWaveFormat(void *handle, WAVEFORMATEX *format, int *frameBytes,
                                                int *audioType, int *audioSubType);
// On 0 the new file handle is stored in *handle; otherwise *handle is untouched and the open
// error (1 or 2) answered. A null handle pointer answers 1.
QUILLON_API int STDCALL QUILLON_FEOpenFile(const char *path, int channel, const char *password,
                                           int passwordLength, int checkPassword, void **handle);
// The next frame into *frame (some formats also put a video frame's side data into *side);
// 1 at the end or on failure.
QUILLON_API int STDCALL QUILLON_FEReadFrame(void *handle, QUILLON_FRAME *frame,
                                            QUILLON_FRAME *side);
QUILLON_API int STDCALL QUILLON_FESeekBegin(void *handle);
// The next read starts at a key frame at or near the 64-bit time stamp (microseconds, the
// frames' base) given in two halves.
QUILLON_API int STDCALL QUILLON_FESeekIFrame(void *handle, std::uint32_t timeLow,
                                             std::uint32_t timeHigh);
QUILLON_API int STDCALL QUILLON_Initialize(void);
// Calls the callback once per day folder with recordings.
QUILLON_API int STDCALL QUILLON_SearchDay(const char *folder, void *user,
                                          QUILLON_SearchDayCallBack callback);
QUILLON_API int STDCALL QUILLON_SearchEvent(const char *folder, void *user,
                                            QUILLON_SearchEventCallBack callback);
// Lists this format's files, groups them and calls the callback once per recording group.
QUILLON_API int STDCALL QUILLON_SearchFile(const char *folder, void *user,
                                           QUILLON_SearchFileCallBack callback);
QUILLON_API int STDCALL QUILLON_UnInitialize(void);

} // extern "C"

// Function types of the exports, for the host that binds them by name.
typedef int(STDCALL *QUILLON_PFN_Initialize)(void);
typedef int(STDCALL *QUILLON_PFN_UnInitialize)(void);
typedef int(STDCALL *QUILLON_PFN_CheckFileName)(const char *);
typedef int(STDCALL *QUILLON_PFN_CheckFolder)(const char *, const char *, int, int,
                                              QUILLON_TERMINALINFO *, QUILLON_IONAME *);
typedef int(STDCALL *QUILLON_PFN_SearchDay)(const char *, void *, QUILLON_SearchDayCallBack);
typedef int(STDCALL *QUILLON_PFN_SearchFile)(const char *, void *, QUILLON_SearchFileCallBack);
typedef int(STDCALL *QUILLON_PFN_SearchEvent)(const char *, void *, QUILLON_SearchEventCallBack);
typedef int(STDCALL *QUILLON_PFN_FEOpenFile)(const char *, int, const char *, int, int, void **);
typedef int(STDCALL *QUILLON_PFN_FECloseFile)(void *);
typedef int(STDCALL *QUILLON_PFN_FEGetWaveFormat)(void *, WAVEFORMATEX *, int *, int *, int *);
typedef int(STDCALL *QUILLON_PFN_FEGetFileInfo)(void *, QUILLON_FILEINFO *);
typedef int(STDCALL *QUILLON_PFN_FEGetIOName)(void *, QUILLON_IONAME *);
typedef int(STDCALL *QUILLON_PFN_FEGetTerminalInfo)(void *, QUILLON_TERMINALINFO *);
typedef int(STDCALL *QUILLON_PFN_FESeekBegin)(void *);
typedef int(STDCALL *QUILLON_PFN_FEReadFrame)(void *, QUILLON_FRAME *, QUILLON_FRAME *);
typedef int(STDCALL *QUILLON_PFN_FESeekIFrame)(void *, std::uint32_t, std::uint32_t);
typedef int(STDCALL *QUILLON_PFN_FEBackwardIFrame)(void *, QUILLON_FRAME *, QUILLON_FRAME *);
typedef int(STDCALL *QUILLON_PFN_FEForwardIFrame)(void *, QUILLON_FRAME *, QUILLON_FRAME *);
typedef int(STDCALL *QUILLON_PFN_CheckWaterMark)(const BYTE *, int);

namespace tsr {

// The three-character tag of the watermark test, the same in every deliverable: a payload
// matches when its last four bytes, read little-endian, minus the payload length plus 4, begin
// with these characters.
inline constexpr char kWaterMarkTag[4] = "TSR";

} // namespace tsr
