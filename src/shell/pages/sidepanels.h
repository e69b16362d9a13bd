#pragma once
// The panels beside a measuring page's channel area:
//  - the tone-counter (peak-counter) panel at the right, shown while the
//    "Peak counter" box is ticked: the counter's four settings and one tone
//    box per shown channel, the boxes sharing the panel's height equally;
//  - the sound-quality octave corrections at the left (145 pixels), shown
//    while "Show octave corrections" is ticked: one correction factor per
//    octave, written to the page's state and the value store as edited.

#include "engine/engine.h"
#include "engine/enginestate.h"
#include "engine/rules/peakcounter.h"

#include <QJsonObject>
#include <QWidget>

#include <array>
#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;
class QVBoxLayout;

class TPeakCounterPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TPeakCounterPanel(QWidget* parent = nullptr);

  // cbLevel ("100", "120", "130"), cbCount, cbDuration, cbMaxDuration
  // ("1" … "5"); each stored as text under its own name.
  QComboBox* cbLevel = nullptr;
  QComboBox* cbCount = nullptr;
  QComboBox* cbDuration = nullptr;
  QComboBox* cbMaxDuration = nullptr;

  // From the league class (locked) when `classParams` is given, otherwise
  // from the value store.
  void Load(const QJsonObject* classParams);
  int Level() const;
  int MinCount() const;
  int MinDuration() const;
  int MaxDuration() const;

  void SetShownChannels(int n);
  // The tone box of a channel shows these labels (new ones are appended).
  void ShowLabels(int channel, const std::vector<TToneLabel>& labels);
  void ClearLabels();
  // The labels of a channel's box as shown (tests, accessibility).
  QStringList LabelTexts(int channel) const;

 private:
  void onEdited(QComboBox* box);
  void store(QComboBox* box);
  std::array<QWidget*, 4> boxes_{};
  std::array<QVBoxLayout*, 4> boxLayouts_{};
  std::array<std::vector<QLabel*>, 4> labels_{};
  bool loading_ = false;
  bool locked_ = false;
};

class TOctaveCorrectionsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TOctaveCorrectionsPanel(TSqlOctaveCorrections* target, QWidget* parent = nullptr);

  // The factors from a league class's "sql-octave-corrections" (read-only)
  // when `classParams` is given, otherwise from the value store's
  // "sql-octave-calibrations". Keys "1" … "12", text values; a value that
  // is not a number counts as 1.
  void Load(const QJsonObject* classParams);
  QTableWidget* Grid() const { return grid_; }

 private:
  // sgFreqSetEditText: an edited cell goes to the state and the store.
  void sgFreqSetEditText(int row);
  QTableWidget* grid_ = nullptr;
  TSqlOctaveCorrections* target_;
  bool loading_ = false;
  bool readOnly_ = false;
};

// ---- RTA points rules ---------------------------------------------------------
// The left panel (265 pixels) shown while "Show ejections" is ticked: the
// page's points rules, one row each (ejection dB, kind, substraction, and the
// kind's index in a hidden column), with Add, Delete, Default, Save, Up and
// Down. A league page shows its class's rules read-only; other pages read
// and save the rules kept in settings.ini. The start control takes the rows
// as they stand in the grid.
class TEjectionsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TEjectionsPanel(QWidget* parent = nullptr);

  // From the league class when `classParams` is given (read-only), else from
  // settings.ini. A stored list that is refused shows the default rules.
  void Load(const QJsonObject* classParams);
  // The grid rows in order (an empty or non-numeric cell reads as 0).
  std::vector<TPointsRangeItem> Rows() const;
  void SetRows(const std::vector<TPointsRangeItem>& rows);
  QTableWidget* Grid() const { return grid_; }
  bool IsReadOnly() const { return readOnly_; }

  // The buttons' handlers (public for the keyboard and for tests).
  void btnAddClick();
  void btnDeleteClick();
  void btnDefaultClick();
  // Stores the grid; a row whose ejection or substraction is 0 is refused
  // with "Wrong values" and selected, the stored rules left as they were.
  bool btnSaveClick();
  void btnUpClick();
  void btnDownClick();

 private:
  void setRow(int row, const TPointsRangeItem& r);
  void swapRows(int a, int b);
  void retranslate();
  QTableWidget* grid_ = nullptr;
  std::vector<QWidget*> editButtons_;
  bool readOnly_ = false;
};
