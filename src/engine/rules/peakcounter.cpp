#include "engine/rules/peakcounter.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void TPeakCounter::Create(int level, int minDur, int maxDur) {
  Level = level;
  minDuration = minDur;
  maxDuration = maxDur;
  Clear();
  LastFreq = 0;
}

void TPeakCounter::Clear() {
  isPeak = false;
  GoodPeakCounter = 0;
  Counter = 0;
  sampleCnt = 0;
  FreqList.clear();
  labels.clear();
}

void TPeakCounter::endTone(int tenthsPerBlock) {
  sampleCnt *= tenthsPerBlock;
  ++Counter;
  isPeak = false;
  // The label shows the frequency rounded up; the list keeps the same whole
  // number, so a tone is "new" exactly when its shown frequency is.
  const int freq = int(std::abs(std::ceil(LastFreq)));
  TToneLabel label;
  label.counter = Counter;
  label.freq = freq;
  label.tenths = sampleCnt;
  label.text = Format(" %d. %d Hz %d.%d sec", {Counter, freq, sampleCnt / 10, sampleCnt % 10});
  const int seconds = sampleCnt / 10;
  const bool seen = std::find(FreqList.begin(), FreqList.end(), freq) != FreqList.end();
  if (minDuration <= seconds && seconds <= maxDuration && !seen) {
    ++GoodPeakCounter;
    label.colour = TToneColour::Good;
  } else if (seconds > maxDuration) {
    label.colour = TToneColour::TooLong;
  }
  FreqList.push_back(freq);
  labels.push_back(label);
}

bool TPeakCounter::Step(double s, double f, int tenthsPerBlock) {
  bool ended = false;
  if (isPeak) {
    ++sampleCnt;
    if (s < Level || f != LastFreq) {
      endTone(tenthsPerBlock);
      ended = true;
    }
  }
  // A tone that ended on a new frequency starts the next one at once.
  if (!isPeak && s >= Level) {
    TimeStart = QDateTime::currentDateTime();
    sampleCnt = 0;
    LastFreq = f;
    isPeak = true;
  }
  return ended;
}

bool TPeakCounter::Close(int tenthsPerBlock) {
  if (!isPeak) return false;
  ++sampleCnt;
  endTone(tenthsPerBlock);
  return true;
}
