/*
 * Copies engine output into the plot views. A spectrum feed is applied only when it is unlocked
 * and its update counter has moved. Wave blocks and level histories are written into layer 0 of
 * the view's data, which is re-dimensioned only when its size, type, rate or minimum differs.
 * ShowChannelWave chooses between those two forms, and ShowLampFromFlags turns the lamp bits into
 * one colour, with red taking priority over yellow and yellow over green.
 */
#include "display/plotfeed.h"

#include "display/fftplot.h"
#include "display/wavewindow.h"

#include <algorithm>
#include <cstring>

bool FeedSpectrumPlot(TFFTPlot32& view, const TSpectrumPlotFeed& feed) {
  // A feed the engine is still writing (Lock) waits for the next call.
  if (feed.Lock || view.FeedUpdatesSeen == feed.updates) return false;
  // Storing the counter before applying means each feed is applied at most once. A later call with
  // the same counter returns false and does not repaint.
  view.FeedUpdatesSeen = feed.updates;
  view.Model.ApplyFeed(feed);
  view.Refresh();
  return true;
}

void ShowWaveBlock(TWaveWindow32& view, const float* samples, int n, int sampleRate) {
  TData& d = view.Data;
  // SetAllParams runs only when a shape parameter differs, so blocks of the same length reuse the
  // storage. Enable, colour, alpha and zero level are passed back unchanged.
  if (d.Size() != n || d.DataType() != dtWave || d.SamplingRate() != double(sampleRate) || d.Min() != 0)
    d.SetAllParams(n, 0, sampleRate, dtWave, d.Enable, d.Props[0].lpLineColor32, d.Alfa, d.db_Zero());
  // The copy also requires the size to equal n after re-dimensioning. A null layer, null samples
  // or a size that did not take leave the previous data in place.
  if (float* dst = d.LayerData(0); dst && samples && d.Size() == n) std::memcpy(dst, samples, size_t(n) * sizeof(float));
  d.MarkChanged();
  view.FormMode = fmWave;
  view.Plot.Zoom100percentSymmetry();
}

void ShowLevelInTime(TWaveWindow32& view, const std::vector<float>& values, bool halve, double pointsPerSecond) {
  TData& d = view.Data;
  // Halving rounds the count up and halves the rate: 5 values at 20 points per second become 3
  // points at 10 per second.
  const int count = halve ? int((values.size() + 1) / 2) : int(values.size());
  const double rate = halve ? pointsPerSecond / 2 : pointsPerSecond;
  if (d.Size() != count || d.DataType() != dtInTime || d.SamplingRate() != rate || d.Min() != 0)
    d.SetAllParams(count, 0, rate, dtInTime, d.Enable, d.Props[0].lpLineColor32, d.Alfa, d.db_Zero());
  view.FormMode = fmInTime;
  if (d.Size() == count && count > 0) {
    float* dst = d.LayerData(0);
    if (halve) {
      for (int i = 0; i < count; ++i) {
        // b is clamped to the last index, so an odd trailing value pairs with itself: with 5
        // values, i = 2 gives a = 4 and b = min(5, 4) = 4.
        const size_t a = size_t(2 * i), b = std::min(a + 1, values.size() - 1);
        dst[i] = std::max(values[a], values[b]);
      }
    } else {
      std::memcpy(dst, values.data(), size_t(count) * sizeof(float));
    }
  }
  d.MarkChanged();
  view.Plot.Zoom100percent();
}

void ShowChannelWave(TWaveWindow32& view, const TChannelState& channel, TPageMode activeMode, const float* samples,
                     int blockSize, int sampleRate, int waveViewChoice) {
  if (waveViewChoice == 0) {
    ShowWaveBlock(view, samples, blockSize, sampleRate);
    return;
  }
  const bool halve = activeMode == pmRTA || activeMode == pmSQL_LGAMES;
  // Level points arrive once per block: 48000 Hz with 4800-sample blocks gives 10 per second. A
  // zero or negative block size falls back to 1.
  const double perSecond = blockSize > 0 ? double(sampleRate) / blockSize : 1.0;
  ShowLevelInTime(view, channel.levelInTime, halve, perSecond);
}

void ShowLampFromFlags(TWaveWindow32& view, int flags, int channel, bool power) {
  // Each bit group is four wide, so channels outside 0..3 are ignored.
  if (channel < 0 || channel > 3) return;
  TLedColor c;
  // Red is tested first, then yellow, then green: flags 0x111 on channel 0 light red.
  if (flags & (1 << (8 + channel)))
    c = lcRed;
  else if (flags & (1 << (4 + channel)))
    c = lcYellow;
  else if (flags & (1 << channel))
    c = lcGreen;
  else
    return;
  if (power)
    view.ShowPWRLed(c);
  else
    view.ShowSPLLed(c);
}
