#pragma once
// How the station's FFT plans are made, and the FFTW wisdom it keeps.
//
// Measuring a plan (FFTW_MEASURE) takes 0.1 s for 512 points and half a
// second or more for 16384 on a station laptop; an estimated plan
// (FFTW_ESTIMATE) is ready in about a millisecond but transforms two to three
// times slower. So the station keeps FFTW's wisdom (the measured plans of
// earlier runs) in a file of the station directory and plans like this:
//
//  - The wisdom file is read the first time any plan is needed. A file that
//    cannot be read, or that another FFTW build wrote, is ignored with a log
//    line (and replaced by the next save).
//  - A size the wisdom knows gets its measured plan at once.
//  - Otherwise, with rigor Quick, the size gets an estimated plan at once and
//    is queued for the background planner, which measures it off the calling
//    thread; transforms made afterwards use the measured plan. Without a
//    wisdom file nothing is measured in the background: the work would be
//    lost at exit.
//  - With rigor Thorough (the default: tests and benchmarks, which want the
//    same plan every time), the size is measured at once.
//  - After new measured plans the wisdom is written back through
//    core::WriteFileAtomically.
//
// Every plan made afresh is logged once with the time it took. Plans are
// never destroyed: a transform object keeps the plan it was made with even
// after a better one has replaced it in the table.

#include <QByteArray>
#include <QString>

#include <vector>

namespace FftPlans {

enum class TRigor { Thorough, Quick };

// The file name of the wisdom inside the station directory.
inline constexpr const char* kWisdomFileName = "fftw-wisdom.txt";

// Sets the rigor and the wisdom file (empty: none). The file is read when the
// next plan is needed (at most once per file name).
void Configure(TRigor rigor, const QString& wisdomFile);
// Configure with the station directory's wisdom file; the directory is only
// looked up when the first plan is needed, so a command that never
// transforms never touches it.
void UseStationWisdom(TRigor rigor);
TRigor Rigor();

// Queues measured planning of real transforms of these sizes on the
// background planner (sizes already measured are skipped). Does nothing
// without a wisdom file.
void PlanInBackground(const std::vector<int>& realSizes);
// Waits until the background planner has nothing left and its wisdom is
// saved. With `abandon`, sizes not yet begun are dropped (the one being
// measured is finished and saved).
void FinishBackground(bool abandon = false);

// Reads a wisdom file now. A missing or empty file is not an error (true,
// nothing read); an unreadable or foreign one is logged and gives false.
bool LoadWisdom(const QString& path);
// Hands wisdom text (a file's bytes) to FFTW; false when FFTW refuses it
// (damaged, or from another build), the wisdom then stays as it was.
bool ImportWisdomText(const QByteArray& bytes);
// Writes the process's wisdom to the file now; false with *error on failure.
bool SaveWisdom(const QString& path, QString* error = nullptr);

// Whether the table holds a measured real-transform plan for n points (true
// also for plans that came from wisdom).
bool RealPlanMeasured(int n);

// For the transform objects (fftwrap.cpp): the plan of a kind and size,
// made as described above. Kind 0 real forward, 1 complex forward,
// 2 complex inverse. Throws EVarnabyError when FFTW cannot plan.
void* PlanFor(int kind, int n);

}  // namespace FftPlans
