#include "engine/enginestate.h"

#include <cmath>

TChannelState::TChannelState(int tag)
    : Tag(tag),
      Name(QStringLiteral("ChannelPanel%1").arg(tag)),
      accumFFTPairs(MakeFFTPairs()),
      accumFFTHybrid(MakeFFTPairs()) {
  levelInTime.reserve(4096);
}

void TChannelState::AddInTime(float v) {
  // The history keeps its reserved length: the oldest half goes when full,
  // so adding a value never allocates during a run.
  if (levelInTime.size() == levelInTime.capacity() && !levelInTime.empty())
    levelInTime.erase(levelInTime.begin(), levelInTime.begin() + long(levelInTime.size() / 2));
  levelInTime.push_back(v);
}

double TSqlOctaveCorrections::GetCorrection(double f) const {
  // Each row's band starts at its centre divided by 2^(1/6).
  const double shift = std::pow(2.0, 1.0 / 6.0);
  if (f < Freqs[0] / shift) return 1.0;
  for (int i = int(Freqs.size()) - 1; i >= 0; --i)
    if (f >= Freqs[size_t(i)] / shift) return factors[size_t(i)];
  return 1.0;
}

TPageState::TPageState() {
  for (int i = 0; i < 4; ++i) channels[size_t(i)] = std::make_unique<TChannelState>(i);
}

bool IsSplFamily(TPageMode m) {
  return m == pmSPL || m == pmAVG_BASSRIDE || m == pmRealSPL || m == pmAllAroundSPL || m == pmSubsonicSuicide ||
         m == pmWind;
}

bool IsPeakBinMode(TPageMode m) { return m == pmSPL || m == pmRealSPL || m == pmWind; }

bool IsAvgFamily(TPageMode m) { return m == pmAVG_BASSRIDE || m == pmAllAroundSPL || m == pmSubsonicSuicide; }
