/*
 * Gives each channel panel of a measuring page its bank controls. One TChannelBankControls per
 * panel holds the page, the channel index and the start/stop control, and turns clicks into calls
 * on the engine's bank functions. After a capture, show change or load it redraws the spectrum
 * plot, unless a measurement is running. Save, Load and Export pick files through askFile in the
 * station's "banks" folder. Failures are logged and shown to the user.
 */
#include "shell/banks/channelbanklink.h"

#include "core/localisation.h"
#include "core/log.h"
#include "core/safefile.h"
#include "core/stationdir.h"
#include "core/ui/msgbox.h"
#include "display/fftplot.h"
#include "display/plotfeed.h"
#include "engine/banks/channelbanks.h"
#include "shell/mainwindow.h"
#include "shell/page.h"
#include "shell/pages/channelpanel.h"
#include "shell/pages/measurepage.h"
#include "shell/startstop.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

// Makes sure the folder exists on every call; mkpath also succeeds when the folder is already
// there.
QString banksFolder() {
  const QString dir = StationDir::file(QStringLiteral("banks"));
  QDir().mkpath(dir);
  return dir;
}

// A file dialog of the station's own kind (the same on every desktop, and
// readable by assistive technology).
QString askFile(QWidget* owner, bool save, const QString& filter, const QString& suffix) {
  // The dialog opens in the banks folder. An empty result means the user cancelled or picked
  // nothing, and every caller then returns without doing anything.
  QFileDialog dlg(owner, QString(), banksFolder(), filter);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!save) dlg.setFileMode(QFileDialog::ExistingFile);
  // The suffix is added only when the typed name has none, so "run1" is saved as "run1.bank".
  dlg.setDefaultSuffix(suffix);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return dlg.selectedFiles().first();
}

// One channel panel's bank controls.
class TChannelBankControls {
 public:
  // The panel pointer is read once here; InstallChannelBanks only builds controls for channels
  // whose spectrum panel exists.
  TChannelBankControls(TMeasurePage* page, int c, TStartStop* control)
      : page_(page), c_(c), control_(control), panel_(page->ChannelPanel[c]->SpectrumPanel) {}

  void wire() {
    // Banks are numbered 0 to 3. The page is the context object, so these connections end when the
    // page is destroyed.
    for (int b = 0; b < 4; ++b) {
      QObject::connect(panel_->btnBank[b], &QToolButton::clicked, page_, [this, b] { capture(b); });
      QObject::connect(panel_->chkBank[b], &QCheckBox::clicked, page_, [this, b] { show(b); });
    }
    QObject::connect(panel_->btnSave, &QPushButton::clicked, page_, [this] { save(); });
    QObject::connect(panel_->btnLoad, &QPushButton::clicked, page_, [this] { load(); });
    QObject::connect(panel_->btnExport, &QPushButton::clicked, page_, [this] { exportCsv(); });
  }

 private:
  TMeasureEngine& engine() { return control_->Engine(); }
  TPageState& state() { return page_->state; }
  bool measuring() const { return control_->Measuring(); }

  // The plot takes the feed with the new bank curves (while a measurement
  // runs its next block does that).
  void redraw() {
    // While measuring, nothing is drawn here; the next processed block draws the curves instead.
    if (measuring()) return;
    banks::RefreshChannelBanks(engine(), state(), c_);
    if (TFFTPlot32* view = page_->ChannelPanel[c_]->spectrumView()) FeedSpectrumPlot(*view, state().channel(c_).spectrumPlot);
  }

  void tick(int b) {
    // Blocks the box's signals so that ticking it from code does not reach listeners of toggled or
    // stateChanged.
    const QSignalBlocker block(panel_->chkBank[b]);
    panel_->chkBank[b]->setChecked(true);
  }

  // There is now something to save or export, so both buttons are enabled. The bank is ticked and
  // shown before the capture, and the current measuring state is passed on with it.
  void capture(int b) {
    panel_->btnExport->setEnabled(true);
    panel_->btnSave->setEnabled(true);
    tick(b);
    banks::ShowChannelBank(engine(), state(), c_, b, true);
    banks::CaptureChannelBank(engine(), state(), c_, b, measuring());
    redraw();
  }

  void show(int b) {
    // Clicking the box of an empty bank captures into it instead. For example, with bank 2 empty,
    // clicking its box fills it and leaves the box ticked.
    if (!banks::ChannelHasBank(engine(), state(), c_, b)) {
      capture(b);
      return;
    }
    banks::ShowChannelBank(engine(), state(), c_, b, panel_->chkBank[b]->isChecked());
    redraw();
  }

  void save() {
    const QString path = askFile(page_, true, QStringLiteral("Binary file (*.bank)"), QStringLiteral("bank"));
    if (path.isEmpty()) return;
    QString why;
    // On success nothing is shown; a failure is logged and reported with the path in native form.
    if (banks::SaveChannelBanks(path, engine(), state(), c_, &why)) return;
    // The old file of that name is untouched; say why the new one is not there.
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("save bank except: ") + why);
    MsgError(page_, QDir::toNativeSeparators(path) + QStringLiteral(": ") + why);
  }

  void load() {
    const QString path = askFile(page_, false, QStringLiteral("Bank file (*.bank)"), QStringLiteral("bank"));
    if (path.isEmpty()) return;
    // Export is enabled before the outcome is known, so it stays enabled even when loading fails.
    panel_->btnExport->setEnabled(true);
    QString why;
    // Loaded, IncompatibleMode and UnknownFormat each end in an information box with their
    // catalogue text. ReadError shows an error box and returns early.
    const banks::TLoadOutcome outcome = banks::LoadChannelBanks(path, engine(), state(), c_, &why);
    QString key;
    switch (outcome) {
      case banks::TLoadOutcome::Loaded:
        key = QStringLiteral("CSTR_BANK_LOADED");
        break;
      case banks::TLoadOutcome::IncompatibleMode:
        key = QStringLiteral("CSTR_BANK_UNCOMPATIBLE_MODE");
        break;
      case banks::TLoadOutcome::UnknownFormat:
        key = QStringLiteral("CSTR_BANK_UNKNOWN_FORMAT");
        break;
      case banks::TLoadOutcome::ReadError:
        LogLine(QStringLiteral("QUELMAR"), QStringLiteral("load bank except: ") + why);
        MsgError(page_, QDir::toNativeSeparators(path) + QStringLiteral(": ") + why);
        return;
    }
    // Only a successful load redraws; the other outcomes log their reason.
    if (outcome != banks::TLoadOutcome::Loaded)
      LogLine(QStringLiteral("QUELMAR"), QStringLiteral("load bank except: ") + why);
    else
      redraw();
    MsgInfo(page_, CatalogueText(key));
  }

  // The fraction of the octave box while the log scale is ticked ("1/3"
  // gives 3, "1/1" gives 1); 0 for the linear export.
  int exportFraction() {
    const TChannelState& P = state().channel(c_);
    if (!P.chkLogScale || !P.cbbOctave.startsWith(QLatin1String("1/"))) return 0;
    bool ok = false;
    // "1/5" parses to 5, which is not in the list, so it gives 0; a non-numeric tail such as "1/x"
    // also gives 0.
    const int x = P.cbbOctave.mid(2).trimmed().toInt(&ok);
    return ok && (x == 1 || x == 3 || x == 6 || x == 9 || x == 12 || x == 24) ? x : 0;
  }

  void exportCsv() {
    const QString path = askFile(page_, true, QStringLiteral("CSV file (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty()) return;
    const QStringList lines =
        banks::ChannelBankCsv(engine(), state(), c_, exportFraction(), banks::UserDecimalPoint());
    // When there are no lines, no file is written and no message is shown.
    if (lines.isEmpty()) return;  // nothing to write
    QString why;
    if (core::WriteFileAtomically(path, banks::CsvBytes(lines), &why)) return;
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("export bank except: ") + why);
    MsgError(page_, QDir::toNativeSeparators(path) + QStringLiteral(": ") + why);
  }

  TMeasurePage* page_;
  int c_;
  TStartStop* control_;
  TElementPanel* panel_;
};

}  // namespace

// Every measuring page the window creates gets controls for its four channels, 0 to 3. Pages
// without a measure part are skipped, and so are channels without a spectrum panel or Save button.
void InstallChannelBanks(TfmMain* window, TStartStop* control) {
  QObject::connect(window, &TfmMain::measurePageCreated, control, [control](TPage* page) {
    TMeasurePage* mp = page ? page->measure : nullptr;
    if (!mp) return;
    for (int c = 0; c < 4; ++c) {
      TChannelPanel* cp = mp->ChannelPanel[c];
      if (!cp || !cp->SpectrumPanel || !cp->SpectrumPanel->btnSave) continue;
      // The controls live as long as the page.
      auto* controls = new TChannelBankControls(mp, c, control);
      controls->wire();
      // This connection has no context object, so it still deletes the controls when the page goes
      // away.
      QObject::connect(mp, &QObject::destroyed, [controls] { delete controls; });
    }
  });
}
