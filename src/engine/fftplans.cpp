#include "engine/fftplans.h"
#include "engine/fftwisdomcheck.h"

#include "core/errors.h"
#include "core/format.h"
#include "core/log.h"
#include "core/safefile.h"
#include "core/stationdir.h"

#include <fftw3.h>

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace FftPlans {
namespace {

enum PlanKind { kRealForward = 0, kComplexForward = 1, kComplexInverse = 2 };

struct Entry {
  fftwf_plan plan = nullptr;
  bool measured = false;
};

// A wisdom file larger than this is not FFTW's (the station's sizes need a
// few kilobytes).
constexpr qint64 kMaxWisdomBytes = 4 * 1024 * 1024;

// All planning state. FFTW's planner is not thread-safe: every planner call
// (plan, import, export) happens under `planMutex`, which also guards the
// table and the settings. Executing a plan needs no lock.
struct Planner {
  std::mutex planMutex;
  std::map<std::pair<int, int>, Entry> table;
  TRigor rigor = TRigor::Thorough;
  bool stationWisdom = false;   // the file is the station directory's, found at first use
  QString wisdomFile;           // resolved path, or empty
  QString loadedFile;           // the file already read
  bool dirty = false;           // measured plans not yet saved

  // The background planner.
  std::mutex queueMutex;
  std::condition_variable queueCv;
  std::deque<std::pair<int, int>> queue;
  bool busy = false;            // measuring or saving
  bool exiting = false;
  std::thread worker;
};

Planner& planner() {
  // Never destroyed: plans are in use until the process ends.
  static auto* p = new Planner();
  return *p;
}

// Joins the background planner at exit without saving what it has not yet
// begun (FinishBackground is the orderly way; this only keeps a running
// thread from outliving main).
struct ExitGuard {
  ~ExitGuard() {
    Planner& p = planner();
    {
      std::lock_guard<std::mutex> lock(p.queueMutex);
      p.exiting = true;
      p.queue.clear();
    }
    p.queueCv.notify_all();
    if (p.worker.joinable()) p.worker.join();
  }
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

const char* kindText(int kind) {
  return kind == kRealForward ? "real" : kind == kComplexForward ? "complex forward" : "complex inverse";
}

// One planner call (planMutex held). Measuring writes into the arrays, so
// the plan gets arrays of its own with fftwf_malloc's alignment, which every
// transform object's arrays share.
fftwf_plan makePlan(int kind, int n, unsigned flags) {
  fftwf_plan plan = nullptr;
  if (kind == kRealForward) {
    float* in = static_cast<float*>(fftwf_malloc(sizeof(float) * size_t(n)));
    auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n / 2 + 1)));
    if (in && out) plan = fftwf_plan_dft_r2c_1d(n, in, out, flags);
    fftwf_free(in);
    fftwf_free(out);
  } else {
    auto* data = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n)));
    if (data) plan = fftwf_plan_dft_1d(n, data, data, kind == kComplexForward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
    fftwf_free(data);
  }
  return plan;
}

// planMutex held. A failed import leaves the wisdom as it was (FFTW
// restores its table). The text ends at the first NUL byte, as FFTW reads it.
bool importText(const QByteArray& bytes) {
  QString why;
  if (!WisdomTextIsWellFormed(bytes, &why)) {
    LogLine(QStringLiteral("FFT"), QStringLiteral("FFT wisdom refused before FFTW reads it: ") + why);
    return false;
  }
  return fftwf_import_wisdom_from_string(bytes.constData()) != 0;
}

// planMutex held.
bool importWisdom(const QString& path) {
  QFile f(path);
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    LogLine(QStringLiteral("FFT"), Format("FFT wisdom %s cannot be read (%s); plans are made afresh",
                                          {path, f.errorString()}));
    return false;
  }
  if (f.size() > kMaxWisdomBytes) {
    LogLine(QStringLiteral("FFT"), Format("FFT wisdom %s is too large to be FFTW's; ignored", {path}));
    return false;
  }
  const QByteArray bytes = f.readAll();
  if (bytes.trimmed().isEmpty()) return true;
  if (!importText(bytes)) {
    LogLine(QStringLiteral("FFT"),
            Format("FFT wisdom %s is damaged or from another FFTW build; ignored, plans are made afresh", {path}));
    return false;
  }
  return true;
}

// planMutex held.
void ensureWisdomLoaded(Planner& p) {
  if (p.stationWisdom && p.wisdomFile.isEmpty()) p.wisdomFile = StationDir::file(QString::fromLatin1(kWisdomFileName));
  if (p.wisdomFile.isEmpty() || p.loadedFile == p.wisdomFile) return;
  p.loadedFile = p.wisdomFile;
  importWisdom(p.wisdomFile);
}

// planMutex held.
QByteArray exportWisdom() {
  char* text = fftwf_export_wisdom_to_string();
  if (!text) return {};
  QByteArray bytes(text);
  std::free(text);
  return bytes;
}

// Saves the wisdom when measured plans were added; called without planMutex.
void saveIfDirty(Planner& p) {
  QByteArray bytes;
  QString path;
  {
    std::lock_guard<std::mutex> lock(p.planMutex);
    if (!p.dirty || p.wisdomFile.isEmpty()) return;
    bytes = exportWisdom();
    path = p.wisdomFile;
    p.dirty = false;
  }
  if (bytes.isEmpty()) return;
  QString error;
  if (!core::WriteFileAtomically(path, bytes, &error))
    LogLine(QStringLiteral("FFT"), Format("FFT wisdom %s not saved: %s", {path, error}));
}

// Measures one queued plan (planMutex taken here).
void measureJob(Planner& p, std::pair<int, int> job) {
  std::lock_guard<std::mutex> lock(p.planMutex);
  Entry& e = p.table[job];
  if (e.measured) return;
  const auto t0 = std::chrono::steady_clock::now();
  fftwf_plan plan = makePlan(job.first, job.second, FFTW_MEASURE);
  if (!plan) return;  // the estimated plan (if any) stays
  // An estimated plan it replaces stays alive: objects made with it use it.
  e.plan = plan;
  e.measured = true;
  p.dirty = true;
  LogLine(QStringLiteral("FFT"), Format("FFT plan for %d points (%s) measured in the background in %.1f ms",
                                        {job.second, QString::fromLatin1(kindText(job.first)), msSince(t0)}));
}

void workerLoop() {
  Planner& p = planner();
  std::unique_lock<std::mutex> lock(p.queueMutex);
  for (;;) {
    p.queueCv.wait(lock, [&] { return p.exiting || !p.queue.empty(); });
    while (!p.queue.empty() && !p.exiting) {
      const auto job = p.queue.front();
      p.queue.pop_front();
      lock.unlock();
      measureJob(p, job);
      lock.lock();
    }
    if (p.exiting) {
      p.busy = false;
      p.queueCv.notify_all();
      return;
    }
    lock.unlock();
    saveIfDirty(p);
    lock.lock();
    if (p.queue.empty()) {
      p.busy = false;
      p.queueCv.notify_all();
    }
  }
}

// queueMutex held.
void enqueue(Planner& p, int kind, int n) {
  const auto key = std::make_pair(kind, n);
  for (const auto& q : p.queue)
    if (q == key) return;
  p.queue.push_back(key);
  p.busy = true;
  if (!p.worker.joinable()) {
    static ExitGuard guard;
    p.worker = std::thread(workerLoop);
  }
  p.queueCv.notify_all();
}

}  // namespace

void Configure(TRigor rigor, const QString& wisdomFile) {
  Planner& p = planner();
  std::lock_guard<std::mutex> lock(p.planMutex);
  p.rigor = rigor;
  p.stationWisdom = false;
  p.wisdomFile = wisdomFile;
}

void UseStationWisdom(TRigor rigor) {
  Planner& p = planner();
  std::lock_guard<std::mutex> lock(p.planMutex);
  p.rigor = rigor;
  p.stationWisdom = true;
  p.wisdomFile.clear();
}

TRigor Rigor() {
  Planner& p = planner();
  std::lock_guard<std::mutex> lock(p.planMutex);
  return p.rigor;
}

void PlanInBackground(const std::vector<int>& realSizes) {
  Planner& p = planner();
  {
    std::lock_guard<std::mutex> lock(p.planMutex);
    ensureWisdomLoaded(p);
    if (p.wisdomFile.isEmpty()) return;
  }
  for (int n : realSizes) {
    {
      std::lock_guard<std::mutex> lock(p.planMutex);
      const auto it = p.table.find({kRealForward, n});
      if (it != p.table.end() && it->second.measured) continue;
      // Known to the wisdom: take it now, nothing to measure.
      if (it == p.table.end()) {
        if (fftwf_plan plan = makePlan(kRealForward, n, FFTW_MEASURE | FFTW_WISDOM_ONLY)) {
          p.table[{kRealForward, n}] = Entry{plan, true};
          continue;
        }
      }
    }
    std::lock_guard<std::mutex> lock(p.queueMutex);
    enqueue(p, kRealForward, n);
  }
}

void FinishBackground(bool abandon) {
  Planner& p = planner();
  std::unique_lock<std::mutex> lock(p.queueMutex);
  if (!p.worker.joinable()) return;
  if (abandon) p.queue.clear();
  p.queueCv.notify_all();
  p.queueCv.wait(lock, [&] { return p.queue.empty() && !p.busy; });
}

bool LoadWisdom(const QString& path) {
  Planner& p = planner();
  std::lock_guard<std::mutex> lock(p.planMutex);
  return importWisdom(path);
}

bool ImportWisdomText(const QByteArray& bytes) {
  Planner& p = planner();
  std::lock_guard<std::mutex> lock(p.planMutex);
  return importText(bytes);
}

bool SaveWisdom(const QString& path, QString* error) {
  Planner& p = planner();
  QByteArray bytes;
  {
    std::lock_guard<std::mutex> lock(p.planMutex);
    bytes = exportWisdom();
  }
  return core::WriteFileAtomically(path, bytes, error);
}

bool RealPlanMeasured(int n) {
  Planner& p = planner();
  std::lock_guard<std::mutex> lock(p.planMutex);
  const auto it = p.table.find({kRealForward, n});
  return it != p.table.end() && it->second.measured;
}

void* PlanFor(int kind, int n) {
  Planner& p = planner();
  bool queue = false;
  bool save = false;
  fftwf_plan plan = nullptr;
  {
    std::lock_guard<std::mutex> lock(p.planMutex);
    const auto key = std::make_pair(kind, n);
    const auto it = p.table.find(key);
    if (it != p.table.end() && it->second.plan) return it->second.plan;
    ensureWisdomLoaded(p);
    const auto t0 = std::chrono::steady_clock::now();
    plan = makePlan(kind, n, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    Entry e{plan, true};
    const char* how = "from wisdom";
    if (!plan) {
      if (p.rigor == TRigor::Quick) {
        plan = makePlan(kind, n, FFTW_ESTIMATE);
        e = Entry{plan, false};
        queue = !p.wisdomFile.isEmpty();
        how = queue ? "estimated; measuring in the background" : "estimated";
      } else {
        plan = makePlan(kind, n, FFTW_MEASURE);
        e = Entry{plan, true};
        p.dirty = true;
        save = !p.wisdomFile.isEmpty();
        how = "measured";
      }
    }
    if (!plan) throw EVarnabyError(QStringLiteral("FFT plan for %1 points failed").arg(n));
    p.table[key] = e;
    LogLine(QStringLiteral("FFT"), Format("FFT plan for %d points (%s) in %.1f ms (%s)",
                                          {n, QString::fromLatin1(kindText(kind)), msSince(t0),
                                           QString::fromLatin1(how)}));
  }
  if (queue) {
    std::lock_guard<std::mutex> lock(p.queueMutex);
    enqueue(p, kind, n);
  }
  if (save) saveIfDirty(p);
  return plan;
}

}  // namespace FftPlans
