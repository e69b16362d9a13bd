#pragma once
// The tone counter of a channel: counts the tones (a run of blocks at one
// frequency above a level) and how many of them are "good" (long enough,
// not too long, at a frequency not heard before). Each closed tone becomes
// a label of the page's tone box.

#include <QDateTime>
#include <QString>

#include <vector>

// How a label is drawn: white on dark grey (TColor 4210752), lime for a good
// tone, red for one longer than the maximum.
enum class TToneColour { Normal, Good, TooLong };

struct TToneLabel {
  QString text;       // " %d. %d Hz %d.%d sec"
  int counter = 0;
  int freq = 0;       // Hz, as the label shows it
  int tenths = 0;     // duration in tenths of a second
  TToneColour colour = TToneColour::Normal;
};

class TPeakCounter {
 public:
  bool isPeak = false;
  QDateTime TimeStart;
  int GoodPeakCounter = 0;
  int Counter = 0;
  int minDuration = 1;  // seconds
  int maxDuration = 2;
  int Level = 100;      // dB
  int sampleCnt = 0;
  double LastFreq = 0;
  std::vector<int> FreqList;
  std::vector<TToneLabel> labels;  // the tone box of this channel

  void Create(int level, int minDur, int maxDur);
  void Clear();

  // One block with slave level s and frequency f. `tenthsPerBlock` is 5 for
  // the half-second blocks of the bass-ride page, 10 otherwise. Returns true
  // when a tone ended (a label was added).
  bool Step(double s, double f, int tenthsPerBlock);
  // Closes an open tone at the end of a measurement (counting the last block
  // like any other); the tone keeps its own frequency.
  bool Close(int tenthsPerBlock);

 private:
  void endTone(int tenthsPerBlock);
};
