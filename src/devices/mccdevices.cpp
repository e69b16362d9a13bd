#include "devices/mccdevices.h"

#include "core/inifile.h"
#include "core/log.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kFunctionAnalogIn = 1;
constexpr int16_t kStatusRunning = 1;
constexpr int32_t kOptionsBackgroundContinuous = 3;
constexpr int32_t kBoardNameBytes = 26;

void debugOut(const QString& text) { LogFormat("%s", {text}); }

}  // namespace

TMCCDevices::TMCCDevices(const QString& libraryFile) {
  const QFileInfo fi(libraryFile);
  if (libraryFile.isEmpty() || !fi.isAbsolute() || !fi.isFile()) {
    LogLine(QStringLiteral("MCC: no board library at \"%1\"").arg(libraryFile));
    return;
  }
  library_.setFileName(fi.absoluteFilePath());
  if (!library_.load()) {
    LogLine(QStringLiteral("MCC: the board library did not load: %1").arg(library_.errorString()));
    return;
  }
  if (!resolve()) {
    LogLine(QStringLiteral("MCC: the board library lacks an entry point: %1").arg(library_.fileName()));
    library_.unload();
    return;
  }
  float rev = kRevision;
  const int32_t e = cbDeclareRevision(&rev);
  if (e != 0) {
    LogLine(QStringLiteral("MCC: the board library refused the revision declaration: %1").arg(e));
    return;  // stays loaded (the entry points are never used) and unloads with the object
  }
  loaded_ = true;
}

TMCCDevices::~TMCCDevices() {
  if (started_) StopMeasure();
  mccDevList_.clear();
  if (mccMemHandle) {
    // The board never confirmed the stop: its ring stays allocated and the
    // library loaded rather than let a running scan write into freed memory.
    LogLine(QStringLiteral("MCC: the scan of board %1 did not stop; its ring buffer is kept").arg(mccPortNum));
    return;
  }
  if (library_.isLoaded()) library_.unload();
}

int64_t TMCCDevices::nowUs() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool TMCCDevices::resolve() {
  auto get = [this](const char* name) { return library_.resolve(name); };
  cbDeclareRevision = reinterpret_cast<TcbDeclareRevision>(get("cbDeclareRevision"));
  cbGetConfig = reinterpret_cast<TcbGetConfig>(get("cbGetConfig"));
  cbGetBoardName = reinterpret_cast<TcbGetBoardName>(get("cbGetBoardName"));
  cbWinBufAlloc = reinterpret_cast<TcbWinBufAlloc>(get("cbWinBufAlloc"));
  cbWinBufFree = reinterpret_cast<TcbWinBufFree>(get("cbWinBufFree"));
  cbAInScan = reinterpret_cast<TcbAInScan>(get("cbAInScan"));
  cbGetStatus = reinterpret_cast<TcbGetStatus>(get("cbGetStatus"));
  cbStopBackground = reinterpret_cast<TcbStopBackground>(get("cbStopBackground"));
  return cbDeclareRevision && cbGetConfig && cbGetBoardName && cbWinBufAlloc && cbWinBufFree && cbAInScan &&
         cbGetStatus && cbStopBackground;
}

bool TMCCDevices::ReScan() {
  mccDevList_.clear();
  if (!loaded_) return false;
  int32_t n = -1;
  if (cbGetConfig(1, 0, 0, 38, &n) != 0 || n < 0) return false;
  // The count names the highest board number to look at; a library that
  // reports nonsense must not keep the scan busy.
  n = std::min(n, kMaxBoardNumber);
  for (int32_t i = 0; i <= n; ++i) {
    int32_t type = 0;
    if (cbGetConfig(2, i, 0, 1, &type) != 0) continue;
    if (type != kBoardTypes[0] && type != kBoardTypes[1]) continue;
    char name[kBoardNameBytes + 1];
    std::memset(name, 0, sizeof name);
    if (cbGetBoardName(i, name) != 0) name[0] = 0;
    name[kBoardNameBytes] = 0;  // a name that fills the buffer still ends
    mccDevList_.push_back({QString::fromLatin1(name, static_cast<qsizetype>(std::strlen(name))), i});
  }
  return !mccDevList_.empty();
}

void TMCCDevices::freeRing() {
  if (mccMemHandle && cbWinBufFree) cbWinBufFree(mccMemHandle);
  mccMemHandle = nullptr;
}

bool TMCCDevices::StartMeasure(int32_t SampleRate, int32_t NumChannels, int32_t PortNum) {
  if (started_) StopMeasure();  // one scan at a time; never leak the previous ring
  if (mccMemHandle) {
    // The previous scan refused to stop: its ring is still the board's.
    lastError_ = QStringLiteral("the previous scan of board %1 did not stop").arg(mccPortNum);
    LogLine(QStringLiteral("MCC.StartMeasure: ") + lastError_);
    return false;
  }
  lastError_.clear();
  FTempBuf.assign(kTransferSize, 0);
  mccLastIndex = 0;
  FBufCount = 0;
  FBufReadPos = 0;
  lastBoardIndex_ = 0;
  boardTotal_ = 0;
  readTotal_ = 0;
  overruns_ = 0;
  lostSamples_ = 0;
  auto refuse = [this](const QString& why) {
    lastError_ = why;
    LogLine(QStringLiteral("MCC.StartMeasure: ") + why);
    freeRing();
    FTempBuf.clear();
    running_ = false;
    started_ = false;
    return false;
  };
  if (!loaded_) return refuse(QStringLiteral("the board library is not loaded"));
  if (SampleRate <= 0 || NumChannels < 1 || NumChannels > 8 ||
      static_cast<int64_t>(SampleRate) * NumChannels > std::numeric_limits<int32_t>::max())
    return refuse(QStringLiteral("unsupported rate %1 with %2 channels").arg(SampleRate).arg(NumChannels));
  mccNumChannels = NumChannels;
  mccBufSize = NumChannels * SampleRate;
  // Each fill may take everything the board took since the last one (up to
  // a whole ring), so that no sample is lost at any rate.
  FTempBuf.assign(size_t(std::max(mccBufSize, kTransferSize)), 0);
  mccPortNum = PortNum;
  started_ = true;
  mccMemHandle = cbWinBufAlloc(mccBufSize);
  if (!mccMemHandle) return refuse(QStringLiteral("the ring buffer of %1 samples was not allocated").arg(mccBufSize));
  int32_t rate = SampleRate;  // the library may write back the rate it chose; not used
  const int32_t e = cbAInScan(PortNum, 0, NumChannels - 1, mccBufSize, &rate, 0, mccMemHandle,
                              kOptionsBackgroundContinuous);
  if (e != 0) {
    // The board may have half-started: stop it before the ring goes away.
    if (cbStopBackground(PortNum, kFunctionAnalogIn) != 0) {
      lastError_ = QStringLiteral("board %1 refused the scan, error %2").arg(PortNum).arg(e);
      LogLine(QStringLiteral("MCC.StartMeasure: ") + lastError_);
      FTempBuf.clear();
      return false;  // started_ stays set: the ring is freed once a stop succeeds
    }
    return refuse(QStringLiteral("board %1 refused the scan, error %2").arg(PortNum).arg(e));
  }
  running_ = true;
  lastFillUs_ = nowUs();
  return true;
}

int32_t TMCCDevices::FillBuffer(int32_t numChannels) {
  QString failure;
  int16_t status = kStatusRunning;
  int32_t curCount = numChannels;  // overwritten by the library; not used (see below)
  int32_t curIndex = -1;
  if (!running_ || !mccMemHandle) {
    failure = QStringLiteral("no scan running");
  } else {
    const int32_t e = cbGetStatus(mccPortNum, &status, &curCount, &curIndex, kFunctionAnalogIn);
    if (e != 0)
      failure = QStringLiteral("cbGetStatus except: %1").arg(e);
    else if (status != kStatusRunning)
      failure = QStringLiteral("MCCDevices.cbGetStatus: mccStatus = IDLE");
    else if (curIndex >= mccBufSize)
      failure = QStringLiteral("MCCDevices.cbGetStatus: CurIndex %1 outside the ring of %2").arg(curIndex).arg(mccBufSize);
  }
  if (!failure.isEmpty()) {
    debugOut(QStringLiteral("MCC.FillBuffer except: ") + failure);
    return -1;
  }
  const int32_t c = curIndex;
  const int64_t now = nowUs();
  if (c < 0) {
    lastFillUs_ = now;  // the board has not begun: time counts from its first sample
    return 0;
  }

  // What the board has taken in all. The ring index alone cannot tell a
  // whole lap from nothing new, and the library's CurCount has no
  // documented meaning to rely on (a running total on one library, a ring
  // position on another), so the laps come from the time since the last
  // fill: the board takes one ring a second. Polls are 50 ms apart, so the
  // clocks' drift never comes near the half ring that rounding allows.
  const int64_t moved = c >= lastBoardIndex_ ? c - lastBoardIndex_ : int64_t(mccBufSize) - lastBoardIndex_ + c;
  const double byTime = double(now - lastFillUs_) * double(mccBufSize) / 1e6;
  const int64_t laps = std::max<int64_t>(0, std::llround((byTime - double(moved)) / double(mccBufSize)));
  boardTotal_ += moved + laps * mccBufSize;
  lastBoardIndex_ = c;
  lastFillUs_ = now;

  const int64_t unread = boardTotal_ - readTotal_;
  if (unread >= mccBufSize) {
    // The board lapped the reader. Go on from the newest samples, at a
    // position of the channel that the reader expects next (what it has
    // been handed and what was dropped before are whole channel rounds
    // apart), so the channels never swap.
    const int64_t resume = boardTotal_ - (boardTotal_ - readTotal_) % mccNumChannels;
    const int64_t lost = resume - readTotal_;
    ++overruns_;
    lostSamples_ += lost;
    if (overruns_ == 1)
      debugOut(QStringLiteral("MCC.FillBuffer overrun: the board lapped the reader, %1 samples lost").arg(lost));
    readTotal_ = resume;
    mccLastIndex = int32_t(resume % mccBufSize);
    FBufCount = 0;
    FBufReadPos = 0;
    return -1;
  }

  // Everything the board took since the last fill, the tail of the ring
  // first when the scan passed its end.
  const int32_t L = mccLastIndex;
  const int32_t n = int32_t(unread);
  if (n <= 0) return 0;
  const auto* ring = static_cast<const uint16_t*>(mccMemHandle);
  const int32_t first = std::min(n, mccBufSize - L);
  std::memcpy(FTempBuf.data(), ring + L, static_cast<size_t>(first) * sizeof(uint16_t));
  if (n > first) std::memcpy(FTempBuf.data() + first, ring, static_cast<size_t>(n - first) * sizeof(uint16_t));
  mccLastIndex = int32_t((int64_t(L) + n) % mccBufSize);
  readTotal_ += n;
  FBufCount = n;
  FBufReadPos = 0;
  return n;
}

uint16_t TMCCDevices::GetData() {
  if (FBufReadPos >= FBufCount || FBufReadPos >= static_cast<int32_t>(FTempBuf.size())) return 0;
  return FTempBuf[static_cast<size_t>(FBufReadPos++)];
}

void TMCCDevices::StopMeasure() {
  bool stopped = true;
  if (started_ && cbStopBackground) {
    const int32_t e = cbStopBackground(mccPortNum, kFunctionAnalogIn);
    if (e != 0) {
      debugOut(QStringLiteral("MCCDevices.cbStopBackground error: %1").arg(e));
      stopped = false;
    }
  }
  if (overruns_ > 0)
    debugOut(QStringLiteral("MCC: %1 overruns, %2 samples lost").arg(overruns_).arg(lostSamples_));
  FTempBuf.clear();
  FBufCount = 0;
  FBufReadPos = 0;
  running_ = false;
  if (!stopped && mccMemHandle) {
    // The board may still be writing into the ring: keep it (and try the
    // stop again at the next StopMeasure or StartMeasure).
    debugOut(QStringLiteral("MCC: board %1 did not stop; its ring buffer is kept until it does").arg(mccPortNum));
    return;
  }
  freeRing();
  started_ = false;
}

QString MccLibraryFileFromSetting(const QString& setting, QString* why) {
  const QString path = setting.trimmed();
  if (path.isEmpty()) {
    if (why) *why = QStringLiteral("no library path is configured");
    return {};
  }
  const QFileInfo fi(path);
  if (!fi.isAbsolute()) {
    if (why) *why = QStringLiteral("the library path \"%1\" is not absolute").arg(path);
    return {};
  }
  if (fi.isDir()) return QDir::cleanPath(QDir(path).filePath(QString::fromLatin1(kMccLibraryFileName)));
  return QDir::cleanPath(path);
}

namespace {
struct MccState {
  bool checked = false;
  QString libraryFile;  // empty: no usable setting
  std::unique_ptr<TMCCDevices> devices;
};
MccState& mccState() {
  static MccState s;
  return s;
}

// Reads the setting once and notes whether the file is there; nothing is
// reported to the user when it is not.
void CheckMCCLibrary() {
  MccState& s = mccState();
  if (s.checked) return;
  s.checked = true;
  QString why;
  const QString file = MccLibraryFileFromSetting(
      SettingLoad(QString::fromLatin1(kMccSettingsSection), QString::fromLatin1(kMccSettingsKey)), &why);
  if (file.isEmpty()) {
    if (!why.startsWith(QStringLiteral("no library"))) LogLine(QStringLiteral("MCC: ") + why);
    return;
  }
  if (!QFileInfo(file).isFile()) {
    LogLine(QStringLiteral("MCC: no board library at \"%1\"").arg(file));
    return;
  }
  s.libraryFile = file;
}
}  // namespace

TMCCDevices* MCCDevices() {
  MccState& s = mccState();
  CheckMCCLibrary();
  if (s.libraryFile.isEmpty()) return nullptr;
  if (!s.devices) s.devices = std::make_unique<TMCCDevices>(s.libraryFile);
  return s.devices->Loaded() ? s.devices.get() : nullptr;
}

bool MCCLibraryPresent() { return MCCDevices() != nullptr; }

void ReleaseMCCDevices() {
  MccState& s = mccState();
  s.devices.reset();
  s.libraryFile.clear();
  s.checked = false;
}
