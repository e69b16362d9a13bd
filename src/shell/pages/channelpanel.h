#pragma once
// A measuring channel on a page: the scoreboard, wave and spectrum elements,
// each with a title row of controls (a flow panel that wraps when narrow) and
// a content area that the scoreboard and plot widgets fill.

#include "core/types.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TTablo;
class TFFTPlot32;
class TWaveWindow32;
struct TChannelState;
class TTablo;

// A title row: controls placed left to right in their order, a control held
// with the next one stays on its row; a group that does not fit wraps to a
// new row indented by 80 pixels. The panel's height follows its rows.
class TPanel2 : public QWidget {
  Q_OBJECT
 public:
  explicit TPanel2(QWidget* parent = nullptr);
  void AddItem(QWidget* w, int order, bool holdWithNext);
  // Sorting by order happens when automatic sizing is switched on.
  void SetAutoSizeChilds(bool on);
  void Realign();

  int FshiftX = 6;
  int FshiftY = 25;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  struct Item {
    QPointer<QWidget> w;
    int order;
    bool hold;
  };
  std::vector<Item> items_;
  bool auto_ = false;
  bool busy_ = false;
};

enum TElementMode { emTablo, emWave, emSpectrum };

class TElementPanel : public QWidget {
  Q_OBJECT
 public:
  TElementPanel(TElementMode mode, QWidget* parent);
  TElementMode mode() const { return mode_; }

  TPanel2* TitlePanel = nullptr;
  QWidget* ContentPanel = nullptr;  // the scoreboard or plot goes here

  QCheckBox* chbShowResult = nullptr;  // roll-up switch
  QCheckBox* chkShowEx = nullptr;
  // emTablo
  QCheckBox* chkWindowed = nullptr;
  QPushButton* btnPowerCalibration = nullptr;
  // emWave
  QLabel* lblWaveView = nullptr;
  QComboBox* cbbWaveView = nullptr;
  // emSpectrum
  QCheckBox* chkAutoSpectrum = nullptr;
  QCheckBox* chkLogScale = nullptr;
  QLabel* lblDBRange = nullptr;
  QComboBox* cbbDBRangeMin = nullptr;
  QComboBox* cbbDBRangeMax = nullptr;
  QLabel* lblHzRange = nullptr;
  QComboBox* cbbHzRangeMin = nullptr;
  QComboBox* cbbHzRangeMax = nullptr;
  QCheckBox* chkRTAAverage = nullptr;
  QLabel* lblOctave = nullptr;
  QComboBox* cbbOctave = nullptr;
  QLabel* lblWeighting = nullptr;
  QComboBox* cbbWeighting = nullptr;
  QToolButton* btnBank[4] = {};
  QCheckBox* chkBank[4] = {};
  QPushButton* btnExport = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnLoad = nullptr;

  // Expanded: the content shows.
  bool expanded() const;
  int titleHeight() const;
  // Re-lays out the title row for the current width.
  void relayoutTitle();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  TElementMode mode_;
};

class TChannelPanel : public QWidget {
  Q_OBJECT
 public:
  TChannelPanel(int tag, TChannelState* state, TPageMode activeMode, QWidget* parent);
  ~TChannelPanel() override;
  // The scoreboards take the mode and the decimals of the page.
  void SetTabloMode(TPageMode mode, int roundDigits);

  int tag() const { return tag_; }
  TChannelState* state() const { return state_; }

  TElementPanel* TabloPanel = nullptr;
  TElementPanel* WavePanel = nullptr;
  TElementPanel* SpectrumPanel = nullptr;

  // The channel's scoreboard (filling the scoreboard element) and its copy
  // for the windowed scoreboard (owned here, shown in that window while the
  // "Windowed" box is ticked).
  TTablo* tablo = nullptr;
  TTablo* TabloWindowed = nullptr;

  // Where the scoreboard, the wave view and the spectrum plot are placed.
  QWidget* scoreboardHost() const { return TabloPanel->ContentPanel; }
  QWidget* waveHost() const { return WavePanel->ContentPanel; }
  QWidget* spectrumHost() const { return SpectrumPanel->ContentPanel; }
  // The channel's two plots, placed in their hosts when the panel is built.
  TWaveWindow32* waveView() const;
  TFFTPlot32* spectrumView() const;

  // The channel's caption on its scoreboard (empty: the channel number).
  void SetCaption(const QString& caption);
  // One event line "[dd.mm.yy hh:nn:ss zzz] text" in the channel's log.
  void AddMeasureLog(const QString& text);
  // The power-settings frame above the elements (hidden unless a power pairing needs it).
  QWidget* powerSettingsFrame() const { return powerFrame_; }

  // Shares the height among the expanded elements.
  void LayoutElements();

 Q_SIGNALS:
  void rollUpChanged(int element, bool expanded);  // element: TElementMode
  void windowedChanged(bool on);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  int tag_;
  TChannelState* state_;
  QWidget* powerFrame_ = nullptr;

};

// Texts of the time stamp of a channel's event lines.
QString MeasureLogLine(const QDateTime& when, const QString& text);
