#pragma once
// The USB-1208LS data-acquisition board, reached through the vendor's board
// library, which is loaded at run time (nothing of it is linked at build
// time). TMCCDevices lists the boards of the accepted types for the device
// scan and runs one continuous background analogue-input scan into a ring
// buffer that the library fills; the measurement thread takes the samples
// one 16-bit raw converter value at a time, channels interleaved (0, 1, 0, …).
//
// Where the library is: settings.ini, section [DAQ], key LibraryPath, an
// absolute path of the library file or of the folder that holds it (the
// platform's file name, kMccLibraryFileName, is then joined to the folder as
// a path). No setting, a relative path, a missing file, a library that does
// not load, lacks an entry point or refuses the revision declaration: no
// board is ever listed and nothing is shown to the user.
//
// Calling order per measurement (main thread unless noted):
//   StartMeasure(rate, channels, board)   false: do not start; LastError() says why
//   FillBuffer(channels)                  >0 samples now in the transfer buffer,
//                                         0 none yet, -1 failure or overrun
//   DataCount() / GetData()               measurement thread, under its lock,
//                                         never overlapping a FillBuffer
//   StopMeasure()
// FillBuffer takes everything the board took since the last fill (the tail
// of the ring first after a wrap), so that polls 50 ms apart lose nothing at
// any rate; the transfer buffer holds up to one ring. When the board has
// overwritten samples that were not read yet (it lapped the reader: told
// from the index and the time between fills, never from CurCount), the fill
// reports -1, counts the overrun, drops the overwritten stretch and carries
// on from the board's newest samples at the channel the reader expects next,
// so stale ring contents are never handed out and the channels never swap.
// A scan that refuses to stop keeps its ring until a later stop succeeds.

#include <QLibrary>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#ifdef _WIN32
#define MCC_CALL __stdcall
#else
#define MCC_CALL
#endif

// The board library's entry points (every one returns an error code, 0 for
// success, except cbWinBufAlloc, which returns the ring's handle or null).
// The handle is also the address of the ring's 16-bit samples.
extern "C" {
using MccBufHandle = void*;
using TcbDeclareRevision = int32_t(MCC_CALL*)(float* RevLevel);
using TcbGetConfig = int32_t(MCC_CALL*)(int32_t InfoType, int32_t BoardNum, int32_t DevNum, int32_t ConfigItem,
                                        int32_t* ConfigVal);
using TcbGetBoardName = int32_t(MCC_CALL*)(int32_t BoardNum, char* BoardName);
using TcbWinBufAlloc = MccBufHandle(MCC_CALL*)(int32_t NumPoints);
using TcbWinBufFree = int32_t(MCC_CALL*)(MccBufHandle MemHandle);
using TcbAInScan = int32_t(MCC_CALL*)(int32_t BoardNum, int32_t LowChan, int32_t HighChan, int32_t Count,
                                      int32_t* Rate, int32_t Gain, MccBufHandle MemHandle, int32_t Options);
using TcbGetStatus = int32_t(MCC_CALL*)(int32_t BoardNum, int16_t* Status, int32_t* CurCount, int32_t* CurIndex,
                                        int32_t FunctionType);
using TcbStopBackground = int32_t(MCC_CALL*)(int32_t BoardNum, int32_t FunctionType);
}

#ifdef _WIN32
inline constexpr const char* kMccLibraryFileName = "cbw32.dll";
#else
inline constexpr const char* kMccLibraryFileName = "libcbw.so";
#endif
// Where the station keeps the library's location in settings.ini.
inline constexpr const char* kMccSettingsSection = "DAQ";
inline constexpr const char* kMccSettingsKey = "LibraryPath";

// One listed board.
struct TMCCDevInfo {
  QString diName;        // the board's name as the library reports it
  int32_t diNumber = 0;  // the library's board number (the record's portNum)
};

class TMCCDevices {
 public:
  static constexpr int kTransferSize = 1024;
  static constexpr float kRevision = 6.1f;
  // Board type codes accepted as a USB-1208LS.
  static constexpr int32_t kBoardTypes[2] = {122, 45};
  // Board numbers above this are not queried, whatever count the library gives.
  static constexpr int32_t kMaxBoardNumber = 255;

  // Loads the library file (an absolute path), resolves the eight entry
  // points and declares the revision. Loaded() tells whether all of it worked.
  explicit TMCCDevices(const QString& libraryFile);
  ~TMCCDevices();
  TMCCDevices(const TMCCDevices&) = delete;
  TMCCDevices& operator=(const TMCCDevices&) = delete;

  bool Loaded() const { return loaded_; }
  QString LibraryFile() const { return library_.fileName(); }

  // Relists the boards of the accepted types; true when one or more is listed.
  bool ReScan();
  const std::vector<TMCCDevInfo>& mccDevList() const { return mccDevList_; }

  // Starts the continuous scan of channels 0 … NumChannels-1 on board PortNum
  // into a ring of one second (NumChannels × SampleRate samples). A refused
  // start frees what it allocated and leaves LastError() set.
  bool StartMeasure(int32_t SampleRate, int32_t NumChannels, int32_t PortNum);
  // Takes the next piece of new samples into the transfer buffer.
  int32_t FillBuffer(int32_t numChannels);
  int32_t DataCount() const { return FBufCount - FBufReadPos; }
  // The next sample; 0 (and no advance) when none is left.
  uint16_t GetData();
  // Stops the scan and frees the buffers, also after a refused start.
  void StopMeasure();

  bool Running() const { return running_; }
  QString LastError() const { return lastError_; }
  // Overruns since StartMeasure, and the samples they lost.
  int64_t OverrunCount() const { return overruns_; }
  // Tests: the clock (microseconds) that tells how far the board got between
  // two fills; empty restores the steady clock.
  void SetClockForTest(std::function<int64_t()> microseconds) { clock_ = std::move(microseconds); }
  int64_t LostSamples() const { return lostSamples_; }

 private:
  bool resolve();
  void freeRing();

  QLibrary library_;
  bool loaded_ = false;

  TcbDeclareRevision cbDeclareRevision = nullptr;
  TcbGetConfig cbGetConfig = nullptr;
  TcbGetBoardName cbGetBoardName = nullptr;
  TcbAInScan cbAInScan = nullptr;
  TcbWinBufAlloc cbWinBufAlloc = nullptr;
  TcbWinBufFree cbWinBufFree = nullptr;
  TcbGetStatus cbGetStatus = nullptr;
  TcbStopBackground cbStopBackground = nullptr;

  std::vector<TMCCDevInfo> mccDevList_;

  int32_t FBufCount = 0;
  int32_t FBufReadPos = 0;
  std::vector<uint16_t> FTempBuf;
  int32_t mccLastIndex = 0;
  int32_t mccBufSize = 0;
  int32_t mccPortNum = 0;
  int32_t mccNumChannels = 1;
  MccBufHandle mccMemHandle = nullptr;
  bool started_ = false;  // a start was tried: StopMeasure has a scan to stop
  bool running_ = false;  // the scan was accepted

  // Running sample counts of the scan, for telling an overrun: what the
  // board has taken (from its index and the time between fills) and what
  // was handed to the transfer buffer or dropped.
  int32_t lastBoardIndex_ = 0;
  int64_t lastFillUs_ = 0;
  std::function<int64_t()> clock_;
  int64_t nowUs() const;
  int64_t boardTotal_ = 0;
  int64_t readTotal_ = 0;
  int64_t overruns_ = 0;
  int64_t lostSamples_ = 0;
  QString lastError_;
};

// The library file named by a LibraryPath setting: a file as it stands, a
// folder joined with kMccLibraryFileName. Empty when the setting is empty or
// not absolute (`why` then says so).
QString MccLibraryFileFromSetting(const QString& setting, QString* why = nullptr);

// The station's one board object, created on first use when the configured
// library loads; null otherwise. The settings are read once; ReleaseMCCDevices
// (process end, or tests) destroys the object and forgets what was read.
TMCCDevices* MCCDevices();
bool MCCLibraryPresent();
void ReleaseMCCDevices();
