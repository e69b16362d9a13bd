// Fake board library: the eight entry points of the vendor's library over a
// scripted set of boards and a simulated continuous scan.
#include "fakedaq.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

// C linkage and default visibility export the entry points under their plain names from the shared
// library.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A board as set by the script line "board NUM TYPE NAME", keyed by its number in State.
struct Board {
  int32_t type = 0;
  std::string name;
};

// The upper fields are set by the script and choose each entry point's outcome; the lower fields
// are the simulated scan.
struct State {
  bool scripted = false;
  std::map<int32_t, Board> boards;
  int32_t count = -1;
  bool countSet = false;
  int32_t countError = 0;
  std::set<int32_t> typeErrors;
  int32_t revisionError = 0;
  bool allocFail = false;
  int32_t ainscanError = 0;
  int32_t statusError = 0;
  bool idle = false;
  int32_t stopError = 0;
  int32_t stopErrorTimes = -1;  // -1: every stop fails
  bool countIndex = false;
  int32_t perStatus = 0;
  bool countFixed = false;

  // Every buffer handed out and not yet freed. Frees and scans accept only these, and their number
  // is reported as liveBuffers.
  std::set<uint16_t*> buffers;
  bool running = false;
  // ring is the scan's buffer, ringSize its length in samples, index the next write position, and
  // taken the samples produced since the scan started.
  uint16_t* ring = nullptr;
  int32_t ringSize = 0;
  int32_t index = 0;
  int64_t taken = 0;
  FakeDaqInfo info{};
};

// Every exported function takes this lock, so calls from different threads change the state one at
// a time.
std::mutex mu;
State st;

// Reads one keyword per line; text after '#' is dropped, and blank lines and unknown keywords are
// skipped.
void applyScript(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::string word;
    if (!(ls >> word)) continue;
    if (word == "board") {
      int32_t num = 0;
      Board b;
      ls >> num >> b.type;
      // The name is the rest of the line after leading blanks, so it may contain spaces.
      std::getline(ls >> std::ws, b.name);
      st.boards[num] = b;
    } else if (word == "count") {
      ls >> st.count;
      st.countSet = true;
    } else if (word == "count-error") {
      ls >> st.countError;
    } else if (word == "type-error") {
      int32_t n = 0;
      ls >> n;
      st.typeErrors.insert(n);
    } else if (word == "revision-error") {
      ls >> st.revisionError;
    } else if (word == "alloc-fail") {
      st.allocFail = true;
    } else if (word == "ainscan-error") {
      ls >> st.ainscanError;
    } else if (word == "status-error") {
      ls >> st.statusError;
    } else if (word == "idle") {
      st.idle = true;
    } else if (word == "stop-error") {
      ls >> st.stopError;
      // Without a second number every stop fails; "stop-error 5 2" refuses two stops and lets the
      // third through.
      if (!(ls >> st.stopErrorTimes)) st.stopErrorTimes = -1;
    } else if (word == "per-status") {
      ls >> st.perStatus;
    } else if (word == "count-fixed") {
      st.countFixed = true;
    } else if (word == "count-index") {
      st.countIndex = true;
    }
  }
  // Without a "count" line the count is the highest board number (boards 0 and 2 give 2), or -1
  // with no boards.
  if (!st.countSet) st.count = st.boards.empty() ? -1 : st.boards.rbegin()->first;
}

void reset(const char* text) {
  // Live buffers are freed before the state is replaced, so re-scripting leaks none and no scan
  // survives.
  for (uint16_t* b : st.buffers) std::free(b);
  st = State{};
  st.scripted = true;
  // The script comes from the given text, else the FAKEDAQ_SCRIPT file, else it is empty.
  if (text) {
    applyScript(text);
  } else if (const char* file = std::getenv("FAKEDAQ_SCRIPT")) {
    std::ifstream f(file);
    std::stringstream ss;
    ss << f.rdbuf();
    applyScript(ss.str());
  } else {
    applyScript("");
  }
}

// Every entry point starts here: a process that never scripted the fake
// reads the FAKEDAQ_SCRIPT file.
void ensureScripted() {
  if (!st.scripted) reset(nullptr);
}

// Writes the low 16 bits of the running sample count at index and wraps. With ringSize 4, six
// samples leave 4,5,2,3 with index 2. Does nothing while no scan runs.
void advance(int64_t n) {
  if (!st.running || !st.ring) return;
  for (int64_t k = 0; k < n; ++k) {
    st.ring[st.index] = static_cast<uint16_t>(st.taken & 0xFFFF);
    st.index = (st.index + 1) % st.ringSize;
    ++st.taken;
  }
}

}  // namespace

EXPORT void FakeDaqScript(const char* text) {
  std::lock_guard<std::mutex> g(mu);
  reset(text);
}

EXPORT void FakeDaqAdvance(int32_t samples) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  advance(samples);
}

EXPORT void FakeDaqGetInfo(FakeDaqInfo* info) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  // Only liveBuffers and taken are filled in at call time; the rest of info is recorded by the
  // other entry points.
  st.info.liveBuffers = static_cast<int32_t>(st.buffers.size());
  st.info.taken = st.taken;
  *info = st.info;
}

EXPORT int32_t cbDeclareRevision(float* RevLevel) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  // The declared revision is recorded; the scripted error is returned either way.
  if (RevLevel) st.info.revision = *RevLevel;
  return st.revisionError;
}

// Only two queries are answered: InfoType 1 with item 38 gives the count, and InfoType 2 with item
// 1 gives the type of BoardNum. Anything else returns 2.
EXPORT int32_t cbGetConfig(int32_t InfoType, int32_t BoardNum, int32_t DevNum, int32_t ConfigItem, int32_t* ConfigVal) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  if (InfoType == 1 && ConfigItem == 38) {
    if (st.countError) return st.countError;
    *ConfigVal = st.count;
    return 0;
  }
  if (InfoType == 2 && ConfigItem == 1) {
    const auto it = st.boards.find(BoardNum);
    if (it == st.boards.end() || st.typeErrors.count(BoardNum)) return 1;  // bad board number
    *ConfigVal = it->second.type;
    return 0;
  }
  return 2;
}

EXPORT int32_t cbGetBoardName(int32_t BoardNum, char* BoardName) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  const auto it = st.boards.find(BoardNum);
  if (it == st.boards.end()) return 1;
  // The library fills all 26 bytes of a long name, without a terminating NUL.
  const std::string& n = it->second.name;
  // 26 bytes are always written, so the caller's buffer must hold that many; a name of 26 or more
  // characters ends without a NUL.
  std::memset(BoardName, 0, 26);
  std::memcpy(BoardName, n.data(), n.size() < 26 ? n.size() : 26);
  return 0;
}

EXPORT void* cbWinBufAlloc(int32_t NumPoints) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  // Memory comes zeroed and tracked; alloc-fail or a non-positive size gives null.
  if (st.allocFail || NumPoints <= 0) return nullptr;
  auto* p = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(NumPoints), sizeof(uint16_t)));
  if (p) st.buffers.insert(p);
  return p;
}

EXPORT int32_t cbWinBufFree(void* MemHandle) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  auto* p = static_cast<uint16_t*>(MemHandle);
  if (!st.buffers.erase(p)) return 3;  // not ours (or freed twice)
  // Freeing the scan's own buffer ends the scan, so advance never writes into freed memory.
  if (st.ring == p) {
    st.running = false;
    st.ring = nullptr;
  }
  std::free(p);
  return 0;
}

EXPORT int32_t cbAInScan(int32_t BoardNum, int32_t LowChan, int32_t HighChan, int32_t Count, int32_t* Rate,
                         int32_t Gain, void* MemHandle, int32_t Options) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  // Arguments are recorded before any check, so tests can inspect even a refused call.
  st.info.board = BoardNum;
  st.info.lowChan = LowChan;
  st.info.highChan = HighChan;
  st.info.count = Count;
  st.info.rate = Rate ? *Rate : 0;
  st.info.gain = Gain;
  st.info.options = Options;
  if (st.ainscanError) return st.ainscanError;
  auto* p = static_cast<uint16_t*>(MemHandle);
  // The handle must be a live buffer and Count positive, else 4; Count becomes the ring length,
  // and the counters restart at zero.
  if (!st.buffers.count(p) || Count <= 0) return 4;
  st.ring = p;
  st.ringSize = Count;
  st.index = 0;
  st.taken = 0;
  st.running = true;
  ++st.info.scans;
  return 0;
}

EXPORT int32_t cbGetStatus(int32_t BoardNum, int16_t* Status, int32_t* CurCount, int32_t* CurIndex,
                           int32_t FunctionType) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  if (st.statusError) return st.statusError;
  // A scripted error returns before any samples are produced. Each successful call produces
  // perStatus samples, and Status is 1 while running unless idle is scripted. CurCount is 0 with
  // count-fixed, index with count-index, or else taken cut to 32 bits, so it wraps. CurIndex is -1
  // until a running scan has a sample.
  advance(st.perStatus);
  *Status = st.running && !st.idle ? 1 : 0;
  *CurCount = st.countFixed ? 0 : st.countIndex ? st.index : static_cast<int32_t>(static_cast<uint32_t>(st.taken));
  *CurIndex = st.running && st.taken > 0 ? st.index : -1;
  return 0;
}

EXPORT int32_t cbStopBackground(int32_t BoardNum, int32_t FunctionType) {
  std::lock_guard<std::mutex> g(mu);
  ensureScripted();
  // Every call is counted, refused or not; a refused stop leaves the scan running.
  ++st.info.stops;
  if (st.stopError != 0 && st.stopErrorTimes != 0) {
    if (st.stopErrorTimes > 0) --st.stopErrorTimes;
    return st.stopError;  // refused: the scan goes on
  }
  st.running = false;
  return 0;
}
