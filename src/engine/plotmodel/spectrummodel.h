#pragma once
// The spectrum view as data: its bars (`TLevel`), the four stored bank
// curves (`TPlotBank`), the axis settings the feeder writes, and every
// piece of geometry and text the view draws: bar spans for linear,
// logarithmic and band axes, level-to-pixel mapping, bar gradients, grid
// lines, X labels, the reference line and the read-out texts. The widget
// (display/fftplot.h) only paints what this computes, so all of it is
// tested without a window.

#include "core/types.h"
#include "engine/enginestate.h"
#include "engine/plotmodel/plotdata.h"

#include <QString>

#include <array>
#include <functional>
#include <vector>

struct TLevel {
  bool ManualPeak = false;
  float Max = 0;       // held peak: the bar's top mark
  float Position = 0;  // current level
  float FMin = 0, FMax = 0;  // frequency span of the bar
  // Power read-out of a hybrid pairing.
  float hybU = 0, hybI = 0, hybP = 0, hybR = 0, hybKpd = 0;
  QString hybPedIzm;   // "W" or "VA"
  bool showHyb = false;
  // Pixel geometry of the last layout.
  int XMin = 0, XMax = -1;  // column span (XMax < XMin: not placed)
  int levelYPos = 0;        // top of the bar
  int yZero = 0;            // bottom
};

struct TPlotBank {
  TColor32 pbColor = 0xFFFF0000u;
  bool pbVisible = false;
  bool pbModeX = false;  // the curve has its own X values (drawn as dots)
  std::vector<float> pbLevels;
  std::vector<float> pbLevX;
  std::vector<THybridValues> pbHybValues;
  int pbPrevXMax = 0, pbPrevYPos = 0, pbYPos = 0;
};

// A vertical colour run of one bar, from yFrom (bottom) to yTo (top).
struct TBarFill {
  bool solid = false;
  TColor32 color = 0;                  // when solid
  int yFrom = 0, yTo = 0;              // gradient span
  std::array<TColor32, 3> stops{};     // bottom, middle, top
  int stopCount = 0;                   // 2 or 3
};

struct TGridLine {
  int y = 0;
  QString text;
};

struct TAxisLabel {
  int x = 0;       // centre
  QString text;
  int priority = 0;
};

struct TRedLineGeometry {
  bool line = false;  // the line itself is inside the plot
  int y = 0;          // line row, or the edge the label sits at
  QString text;
};

// Text of a logarithmic-axis label: f rounded down to a step of its decade,
// "%d" below 1000 and "%dK" above ("20", "300", "2K", "20K").
QString LogAxisLabelText(double f);
// Nominal one-third-octave number nearest f within the band tolerance of
// 1/fraction octave, or empty. Gives "31.5", "100", "1.25K", "2K".
QString NominalBandText(double f, int fraction, int* seriesIndex = nullptr);

class TSpectrumModel {
 public:
  TSpectrumModel();

  std::vector<TLevel> Levels;
  void SetLevelCount(int n);  // also sizes every bank's arrays
  int LevelCount() const { return int(Levels.size()); }
  void ClearLevels();

  double FreqMin = 10, FreqMax = 120;
  double MinAmp = 0, MaxAmp = 300;
  bool LogScale = false;
  int FreqScale = 10;
  int IndexOfMax = 0;
  TPageMode Mode = pmSPL;
  int OctaveFraction = 1;  // 1 = no bands; 2 = whole octaves, 3 = thirds, ...
  bool YTextEnabled = true;
  bool HideGraph = false;
  bool Lock = false;
  double RedLine = 0;
  QString fftEI = QStringLiteral("dB");
  TColor32 ColorMin = 0xFF008000u, ColorMid1 = 0xFFFFFF00u, ColorMid2 = 0xFFFF8000u, ColorMax = 0xFFFF0000u;
  std::array<TPlotBank, 4> PlotBanks;
  std::function<QString(int)> FOnShowHint;

  // Bar under the mouse.
  int indexBin = -1;
  double freqBin = 0, levelBin = 0;

  bool PowerStyle() const { return Mode == pmACDC || Mode == pmDelayFinder; }
  bool BandMode() const;
  bool Raised3D() const;
  // Nothing is drawn for an empty level or frequency span.
  bool Drawable() const;

  // Places every bar in the plot rectangle (left, top, width, height).
  void Layout(int left, int top, int width, int height);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Bottom() const { return top_ + height_; }

  int LevelToY(double v) const;
  double XOfFreq(double f) const;  // pixel column of a frequency on this axis
  TBarFill BarFill(int i) const;
  void YGrid(std::vector<TGridLine>& out) const;
  // Empties the texts of grid lines whose label would overlap another at
  // this label height: every k-th line keeps its text (k as small as
  // fits), counted from the first, so the labels stay evenly spaced. The
  // lines themselves all stay.
  static void ThinGridLabels(std::vector<TGridLine>& grid, int labelHeight);
  // Labels already thinned so that none overlaps; textWidth measures a text.
  void XLabels(std::vector<TAxisLabel>& out, const std::function<int(const QString&)>& textWidth) const;
  TRedLineGeometry RedLineGeometry() const;

  // Read-out: choose the bar at pixel column x (keeps the last one between bars).
  void SelectBarAt(int x);
  int BarAtX(int x) const;
  bool AnyBankVisible() const;
  QString ReadoutText(int mouseX = 0) const;
  QString BankHintText(int bank) const;

  // Copies one engine feed into the bars and banks.
  void ApplyFeed(const TSpectrumPlotFeed& feed);

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};
