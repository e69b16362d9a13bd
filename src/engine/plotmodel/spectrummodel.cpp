/*
 * Lays out and labels a bar spectrum view. ApplyFeed copies one analyser feed into the per-bar
 * Levels and the four PlotBanks, and SetLevelCount keeps these at the same length. Layout must run
 * after ApplyFeed, because it turns each level's frequency span and level into the pixel columns
 * and heights that BarFill, XLabels and BarAtX read. The grid, axis-label, red-line and readout
 * queries only compute results; the caller does the drawing. SelectBarAt takes a snapshot of a
 * bar's index, frequency and level, which the readout and hint texts then use.
 */
#include "engine/plotmodel/spectrummodel.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace {

// One-third-octave preferred numbers from 8 Hz to 25 kHz.
constexpr std::array<double, 36> kNominal = {8,    10,   12.5, 16,   20,   25,    31.5,  40,    50,
                                             63,   80,   100,  125,  160,  200,   250,   315,   400,
                                             500,  630,  800,  1000, 1250, 1600,  2000,  2500,  3150,
                                             4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000, 25000};

QString TrimZeros(double v, int decimals) {
  QString s = QString::number(v, 'f', decimals);
  // Zeros are trimmed only from a fractional part, so 100 keeps its zeros while 12.500 becomes
  // 12.5.
  if (s.contains(QLatin1Char('.'))) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  }
  return s;
}

QString HybridText(float u, float i, float p, const QString& unit, float r, float kpd) {
  return Format(" %0.1f V %0.1f A %0.1f %s %0.1f Ohm %0.1f dB%%", {u, i, p, unit, r, kpd});
}

// Places labels in order of priority, dropping any that would overlap one
// already placed (with a gap of 4 pixels).
void Thin(std::vector<TAxisLabel>& labels, const std::function<int(const QString&)>& textWidth) {
  std::vector<TAxisLabel> placed;
  std::vector<std::pair<int, int>> spans;
  std::vector<size_t> order(labels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // stable_sort keeps the incoming order among equal priorities, so the earlier label wins a tie.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return labels[a].priority < labels[b].priority; });
  std::vector<bool> keep(labels.size(), false);
  for (size_t k : order) {
    const int w = textWidth(labels[k].text);
    // The span reaches 2 pixels past each side of the text, so two kept labels are at least 4
    // pixels apart. An odd width puts the extra pixel on the right.
    const int a = labels[k].x - w / 2 - 2, b = labels[k].x + (w + 1) / 2 + 2;
    bool clash = false;
    for (const auto& s : spans)
      if (a < s.second && s.first < b) clash = true;
    if (clash) continue;
    spans.emplace_back(a, b);
    keep[k] = true;
  }
  // The labels that survive keep their original order, not the priority order.
  for (size_t i = 0; i < labels.size(); ++i)
    if (keep[i]) placed.push_back(labels[i]);
  labels.swap(placed);
}

}  // namespace

QString LogAxisLabelText(double f) {
  if (!(f >= 1)) return QStringLiteral("%1").arg(std::max(0LL, (long long)std::floor(std::max(f, 0.0))));
  // Each range keeps one leading digit: 3.7 gives 3, 47 gives 40, 470 gives 400 and 4700 gives 4K.
  // From 10 kHz up the text counts tens of kHz, so 47000 gives 40K.
  if (f < 10) return QString::number((long long)std::floor(f));
  if (f < 100) return QString::number((long long)(std::floor(f / 10) * 10));
  if (f < 1000) return QString::number((long long)(std::floor(f / 100) * 100));
  if (f < 10000) return QString::number((long long)std::floor(f / 1000)) + QLatin1Char('K');
  return QString::number((long long)(std::floor(f / 10000) * 10)) + QLatin1Char('K');
}

QString NominalBandText(double f, int fraction, int* seriesIndex) {
  if (!(f > 0) || fraction < 1) return {};
  // The tolerance is half a band on a log scale. For third octaves it is 2^(1/6)-1, about 0.122,
  // so 1100 Hz still names 1K.
  const double tol = std::pow(2.0, 1.0 / (2.0 * fraction)) - 1.0;
  int best = -1;
  double bestDist = 0;
  for (int i = 0; i < int(kNominal.size()); ++i) {
    const double d = std::fabs(f - kNominal[size_t(i)]) / kNominal[size_t(i)];
    // The smallest relative distance wins; on a tie the lower nominal value stays.
    if (d <= tol && (best < 0 || d < bestDist)) {
      best = i;
      bestDist = d;
    }
  }
  if (best < 0) return {};
  // seriesIndex is left unchanged when nothing matches.
  if (seriesIndex) *seriesIndex = best;
  const double n = kNominal[size_t(best)];
  // 12500 gives 12.5K, and 31.5 stays 31.5.
  if (n >= 1000) return TrimZeros(n / 1000.0, 3) + QLatin1Char('K');
  return TrimZeros(n, 1);
}

TSpectrumModel::TSpectrumModel() {
  const TColor32 colors[4] = {0xFFFF0000u, 0xFFFFFF00u, 0xFF0000FFu, 0xFFFF00FFu};
  for (int b = 0; b < 4; ++b) PlotBanks[size_t(b)].pbColor = colors[b];
  SetLevelCount(32);
}

void TSpectrumModel::SetLevelCount(int n) {
  // A negative count gives 0. Existing entries keep their values, and added bank levels start at
  // 0.
  n = std::max(0, n);
  Levels.resize(size_t(n));
  for (TPlotBank& b : PlotBanks) {
    b.pbLevels.resize(size_t(n), 0.0f);
    b.pbLevX.resize(size_t(n), 0.0f);
    b.pbHybValues.resize(size_t(n));
  }
}

void TSpectrumModel::ClearLevels() {
  // Only Position is cleared; frequencies, peaks and the layout stay as they are.
  for (TLevel& l : Levels) l.Position = 0;
}

bool TSpectrumModel::BandMode() const {
  // In this mode Layout gives the bars equal widths instead of placing them by frequency.
  return LogScale && (Mode == pmRTA || Mode == pmSQL_LGAMES) && OctaveFraction >= 2;
}

bool TSpectrumModel::Raised3D() const {
  return IsSplFamily(Mode) || (LogScale && (Mode == pmRTA || Mode == pmSQL_LGAMES));
}

bool TSpectrumModel::Drawable() const {
  return MaxAmp != 0 && MaxAmp > MinAmp && std::isfinite(MaxAmp) && std::isfinite(MinAmp) && FreqMax > FreqMin &&
         width_ > 0 && height_ > 0;
}

double TSpectrumModel::XOfFreq(double f) const {
  if (!(FreqMax > FreqMin)) return left_;
  if (LogScale && FreqMin > 0 && f > 0)
    return left_ + std::log10(f / FreqMin) / std::log10(FreqMax / FreqMin) * width_;
  // The linear formula also handles a log scale when a frequency is not positive.
  return left_ + (f - FreqMin) / (FreqMax - FreqMin) * width_;
}

int TSpectrumModel::LevelToY(double v) const {
  if (!(MaxAmp > MinAmp)) return Bottom() - 1;
  const double s = double(height_) / (MaxAmp - MinAmp);
  // MinAmp maps to Bottom()-1 and MaxAmp to height pixels above it. For example, a range of
  // -100..0 over 200 pixels puts -50 at Bottom()-101. The clamp keeps the rounded value within
  // int.
  const double d = std::clamp(v * s - MinAmp * s, -1e6, 1e6);
  return Bottom() - 1 - int(std::lround(d));
}

void TSpectrumModel::Layout(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  const int n = LevelCount();
  const bool band = BandMode();
  // In band mode the width is shared equally; for example, width 600 with 31 levels gives 20
  // pixels per bar.
  const double w = band ? double(width_) / double(std::max(1, n - 1)) : 0;
  const bool canDraw = Drawable();
  for (int i = 0; i < n; ++i) {
    TLevel& l = Levels[size_t(i)];
    // XMax below XMin marks a bar that is not placed, and BarAtX and XLabels skip such bars.
    l.XMin = 0;
    l.XMax = -1;
    l.yZero = Bottom();
    l.levelYPos = Bottom();
    if (!canDraw || !(l.FMax >= l.FMin)) continue;
    double x0, x1;
    if (band) {
      x0 = left_ + i * w;
      x1 = x0 + w;
    } else {
      // A log axis cannot place zero or negative frequencies, so these bars stay unplaced.
      if (LogScale && (!(l.FMin > 0) || !(FreqMin > 0))) continue;
      x0 = XOfFreq(l.FMin);
      x1 = XOfFreq(l.FMax);
    }
    if (!std::isfinite(x0) || !std::isfinite(x1)) continue;
    int a = int(std::lround(std::clamp(x0, -1e6, 1e6)));
    int b = int(std::lround(std::clamp(x1, -1e6, 1e6)));
    // Example: x0 20.4 and x1 40.6 round to 20 and 41 and are stored as 20..40. Bars narrower than
    // two pixels keep their width.
    if (b - a >= 2) b -= 1;  // a gap between wide bars
    l.XMin = a;
    l.XMax = std::max(a, b);
    // The level mark never goes above the plot's top.
    l.levelYPos = std::max(top_, LevelToY(l.Position));
  }
}

TBarFill TSpectrumModel::BarFill(int i) const {
  TBarFill f;
  const TLevel& l = Levels[size_t(i)];
  // In real-SPL mode the manually marked peaks are painted solid; in the other modes only the bar
  // at IndexOfMax is.
  const bool red = Mode == pmRealSPL ? l.ManualPeak : i == IndexOfMax;
  if (red) {
    f.solid = true;
    f.color = ColorMax;
    return f;
  }
  f.yFrom = l.yZero;
  const int yPos = LevelToY(l.Position);
  const int yPeak = LevelToY(l.Max);
  // Only the first stopCount entries of stops are used.
  if (yPos < top_) {
    // Above the plot: orange to red over the full height.
    f.yTo = top_;
    f.stops = {ColorMid2, ColorMax, ColorMax};
    f.stopCount = 2;
  } else if (l.Max > l.Position) {
    f.yTo = std::max(top_, yPeak);
    f.stops = {ColorMin, ColorMid1, ColorMid2};
    f.stopCount = 3;
  } else {
    f.yTo = yPos;
    f.stops = {ColorMin, ColorMid1, ColorMax};
    f.stopCount = 3;
  }
  return f;
}

void TSpectrumModel::YGrid(std::vector<TGridLine>& out) const {
  out.clear();
  if (!Drawable()) return;
  if (PowerStyle()) {
    double step = (MaxAmp - MinAmp) / 10.0;
    double scale = 1;
    // The step's mantissa is brought to 10 or less. For example, a range of 0..300 gives a step of
    // 30, mantissa 3 and scale 10, so lines fall at 30, 60 .. 300.
    while (step > 10) {
      step /= 10;
      scale *= 10;
    }
    // A step that rounds to nothing would never advance: one unit at least.
    step = std::max(1.0, double(RoundHalfEven(step))) * scale;
    // The first line sits one step above the multiple at or below MinAmp, so MinAmp itself never
    // gets a line.
    const double first = (std::floor(MinAmp / step) + 1) * step;
    for (double v = first; v <= MaxAmp && out.size() < 1000; v += step)
      out.push_back({LevelToY(v), Format("%d", {(long long)std::llround(v)})});
    return;
  }
  // Every multiple of 10; coarser when the lines would touch.
  double step = 10;
  while ((MaxAmp - MinAmp) / step > std::max(1, height_ / 4)) step *= 10;
  for (double v = std::ceil(MinAmp / step) * step; v <= MaxAmp; v += step)
    out.push_back({LevelToY(v), Format("%.0f", {v})});
}

void TSpectrumModel::ThinGridLabels(std::vector<TGridLine>& grid, int labelHeight) {
  if (grid.size() < 2 || labelHeight <= 0) return;
  int spacing = 1 << 30;
  for (size_t i = 1; i < grid.size(); ++i) spacing = std::min(spacing, std::abs(grid[i].y - grid[i - 1].y));
  const int every = spacing <= 0 ? int(grid.size()) : (labelHeight + spacing - 1) / spacing;
  if (every <= 1) return;
  for (size_t i = 0; i < grid.size(); ++i)
    if (i % size_t(every) != 0) grid[i].text.clear();
}

void TSpectrumModel::XLabels(std::vector<TAxisLabel>& out,
                             const std::function<int(const QString&)>& textWidth) const {
  out.clear();
  if (!Drawable()) return;
  if (Mode == pmACDC) {
    // In pmACDC mode there are five evenly spaced values from FreqMin to FreqMax, and they are not
    // thinned.
    for (int k = 0; k < 5; ++k) {
      const double v = FreqMin + (FreqMax - FreqMin) * k / 4.0;
      out.push_back({left_ + int(std::lround(width_ * k / 4.0)), Format("%.1f", {v}), 0});
    }
    return;
  }
  if (BandMode()) {
    std::vector<int> seen;
    for (const TLevel& l : Levels) {
      if (l.XMax < l.XMin) continue;
      int idx = -1;
      const QString t = NominalBandText(l.FMin, OctaveFraction, &idx);
      // A frequency that names no band, or a band that already has a label, gets no label.
      if (t.isEmpty() || std::find(seen.begin(), seen.end(), idx) != seen.end()) continue;
      seen.push_back(idx);
      // Octave centres first, then the thirds between them.
      const int prio = idx % 3;
      // Example: 1000 Hz is entry 21 of the series and gets priority 0; 1250 Hz is entry 22 and
      // gets priority 1.
      out.push_back({(l.XMin + l.XMax + 1) / 2, t, prio});
    }
    Thin(out, textWidth);
    return;
  }
  if (LogScale) {
    QString prev;
    for (const TLevel& l : Levels) {
      if (l.XMax < l.XMin) continue;
      const QString t = LogAxisLabelText(l.FMin);
      // Neighbouring bars whose frequencies give the same text are labelled only once.
      if (t == prev) continue;
      prev = t;
      // Round decades carry more weight than the steps between them.
      const bool decade = t.startsWith(QLatin1Char('1')) && !t.startsWith(QStringLiteral("1.")) &&
                          (t.size() == 1 || t.at(1) == QLatin1Char('0') || t.at(1) == QLatin1Char('K'));
      // 1, 10, 100, 1K and 10K count as decades; 20 and 2K do not.
      out.push_back({(l.XMin + l.XMax + 1) / 2, t, decade ? 0 : 1});
    }
    Thin(out, textWidth);
    return;
  }
  // Linear axis: multiples of the feeder's frequency scale, coarser until
  // the labels fit.
  double step = FreqScale > 0 ? FreqScale : 10;
  const int minGap = std::max(1, textWidth(QStringLiteral("20000")) + 8);
  const double pxPerHz = width_ / (FreqMax - FreqMin);
  static const double mult[3] = {2, 2.5, 2};
  // From a start of 10 the steps run 10, 20, 50, 100, 200, 500 and so on. For example, 0..20000 Hz
  // over 800 pixels with a 38-pixel gap needs 950 Hz, so the step becomes 1000.
  for (int k = 0; step * pxPerHz < minGap && k < 60; ++k) step *= mult[k % 3];
  // The 1e-9 slack keeps FreqMax itself when the added-up steps land just above it.
  for (double v = std::ceil(FreqMin / step) * step; v <= FreqMax + 1e-9; v += step) {
    // 2500 becomes 2.5K, and 500 stays 500.
    QString t = v >= 1000 ? TrimZeros(v / 1000.0, 2) + QLatin1Char('K') : TrimZeros(v, 1);
    out.push_back({int(std::lround(XOfFreq(v))), t, 0});
  }
  Thin(out, textWidth);
}

TRedLineGeometry TSpectrumModel::RedLineGeometry() const {
  TRedLineGeometry g;
  // A RedLine of 0 means no line.
  if (RedLine == 0 || !Drawable()) return g;
  g.text = Format("%.0f", {RedLine});
  const int y = LevelToY(RedLine);
  // Outside the plot only the text is shown, pinned to the nearer edge.
  if (y < top_) {
    g.y = top_;
  } else if (y > Bottom() - 1) {
    g.y = Bottom() - 1;
  } else {
    g.y = y;
    g.line = true;
  }
  return g;
}

int TSpectrumModel::BarAtX(int x) const {
  for (int i = 0; i < LevelCount(); ++i) {
    const TLevel& l = Levels[size_t(i)];
    // The bounds are inclusive.
    if (l.XMax >= l.XMin && x >= l.XMin && x <= l.XMax) return i;
  }
  // Between two bars (the gap): the bar on the left.
  for (int i = LevelCount() - 1; i >= 0; --i) {
    const TLevel& l = Levels[size_t(i)];
    if (l.XMax >= l.XMin && x > l.XMax && x <= l.XMax + 1) return i;
  }
  return -1;
}

void TSpectrumModel::SelectBarAt(int x) {
  const int i = BarAtX(x);
  if (i < 0) return;
  indexBin = i;
  // This is a snapshot: later feeds leave freqBin and levelBin as they are until the next
  // selection.
  freqBin = Levels[size_t(i)].FMin;
  levelBin = Levels[size_t(i)].Position;
}

bool TSpectrumModel::AnyBankVisible() const {
  for (const TPlotBank& b : PlotBanks)
    if (b.pbVisible) return true;
  return false;
}

QString TSpectrumModel::ReadoutText(int mouseX) const {
  if (indexBin < 0 || indexBin >= LevelCount()) return {};
  if (Mode == pmACDC) {
    if (FOnShowHint) {
      for (const TPlotBank& b : PlotBanks) {
        // Only the first visible bank in X mode is used, and ApplyFeed clears pbModeX on every
        // bank.
        if (!b.pbVisible || !b.pbModeX) continue;
        // The bank point nearest the mouse, within 1/100 of the X span.
        const double span = FreqMax - FreqMin;
        const double fx = FreqMin + (width_ > 0 ? double(mouseX - left_) / width_ * span : 0);
        int best = -1;
        double bestD = std::fabs(span) / 100.0;
        for (int j = 0; j < int(b.pbLevX.size()); ++j) {
          const double d = std::fabs(b.pbLevX[size_t(j)] - fx);
          // Using <= lets a later point at an equal distance win.
          if (d <= bestD) {
            bestD = d;
            best = j;
          }
        }
        return best >= 0 ? FOnShowHint(best) : QString();
      }
      return FOnShowHint(indexBin);
    }
    // Without a callback only the first three banks are read, shown as volts, amps and watts.
    static const char* kUnits[3] = {" %0.2f V", " %0.2f A", " %0.2f W"};
    QString s;
    for (int b = 0; b < 3; ++b) {
      const TPlotBank& bank = PlotBanks[size_t(b)];
      if (bank.pbVisible && indexBin < int(bank.pbLevels.size()))
        s += Format(kUnits[b], {bank.pbLevels[size_t(indexBin)]});
    }
    return s;
  }
  const TLevel& l = Levels[size_t(indexBin)];
  // The frequency and level come from the selection snapshot, not from the current Levels entry.
  QString s = Format("%0.2f Hz %0.2f %s", {freqBin, levelBin, fftEI});
  if (l.showHyb) s += HybridText(l.hybU, l.hybI, l.hybP, l.hybPedIzm, l.hybR, l.hybKpd);
  return s;
}

QString TSpectrumModel::BankHintText(int bank) const {
  if (bank < 0 || bank > 3 || indexBin < 0) return {};
  const TPlotBank& b = PlotBanks[size_t(bank)];
  if (indexBin >= int(b.pbLevels.size())) return {};
  QString s = Format("%0.2f %s", {b.pbLevels[size_t(indexBin)], fftEI});
  if (indexBin < int(b.pbHybValues.size())) {
    const THybridValues& h = b.pbHybValues[size_t(indexBin)];
    if (h.showHyb)
      s += HybridText(h.Volt, h.Amp, h.Pow, h.PowEdIzm ? QStringLiteral("W") : QStringLiteral("VA"), h.Res, h.Kpd);
  }
  return s;
}

void TSpectrumModel::ApplyFeed(const TSpectrumPlotFeed& feed) {
  // Lock stays set while the copy runs.
  Lock = true;
  Mode = feed.mode;
  FreqScale = feed.freqScale;
  LogScale = feed.logScale;
  OctaveFraction = feed.octaveFraction;
  const int n = int(feed.points.size());
  // The arrays are resized only when the count changes; each entry up to n is written below.
  if (n != LevelCount()) SetLevelCount(n);
  MinAmp = feed.levelMin;
  MaxAmp = feed.levelMax;
  FreqMin = feed.freqMin;
  FreqMax = feed.freqMax;
  IndexOfMax = feed.indexOfMax;
  RedLine = feed.redLine;
  static const QString kW = QStringLiteral("W"), kVA = QStringLiteral("VA");
  for (int i = 0; i < n; ++i) {
    const TSpectrumPoint& p = feed.points[size_t(i)];
    TLevel& l = Levels[size_t(i)];
    l.FMin = p.freq;
    l.FMax = p.nextFreq;
    l.Position = p.level;
    l.Max = p.plotMax;
    l.ManualPeak = p.realSplMark;
    // Levels beyond the end of powerValues show no hybrid readout.
    if (i < int(feed.powerValues.size())) {
      const THybridValues& h = feed.powerValues[size_t(i)];
      l.hybU = h.Volt, l.hybI = h.Amp, l.hybP = h.Pow, l.hybR = h.Res, l.hybKpd = h.Kpd;
      l.hybPedIzm = h.PowEdIzm ? kW : kVA;
      l.showHyb = h.showHyb;
    } else {
      l.showHyb = false;
    }
    for (int b = 0; b < 4; ++b) PlotBanks[size_t(b)].pbLevels[size_t(i)] = p.bank[size_t(b)];
  }
  // pbLevX is not written by a feed.
  for (int b = 0; b < 4; ++b) {
    TPlotBank& bank = PlotBanks[size_t(b)];
    bank.pbVisible = feed.bankShown[size_t(b)];
    // Every feed turns X mode off on all banks.
    bank.pbModeX = false;
    const auto& hv = feed.bankPowerValues[size_t(b)];
    for (int i = 0; i < n; ++i) bank.pbHybValues[size_t(i)] = i < int(hv.size()) ? hv[size_t(i)] : THybridValues{};
  }
  Lock = false;
}
