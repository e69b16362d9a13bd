#pragma once
// The "League Wizard" window: creates a league or changes a loaded one.
//
// The window is a view over TLeagueWizardModel (the league's fields, the
// class list and the class composer); every control hands its action to the
// model and the window redraws from it. It is created once and reused.

#include "competition/leaguewizard/leaguewizardmodel.h"
#include "competition/leaguewizard/logoview.h"

#include <QDialog>
#include <QImage>
#include <QMap>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QVBoxLayout;

namespace competition {

class TfmCustomWizard : public QDialog {
  Q_OBJECT
 public:
  // How the window was closed.
  enum Result { wrCancel = 0, wrOk = 1, wrCopy = 2 };

  explicit TfmCustomWizard(QWidget* parent = nullptr);
  // The one window of the run.
  static TfmCustomWizard* instance(QWidget* parent);

  TLeagueWizardModel& model() { return model_; }
  // The folder a league is written into (the one the start page shows).
  void setLeagueFolder(const QString& folder) { leagueFolder_ = folder; }
  // The file written by the last successful "Save" or "Save as copy".
  QString savedPath() const { return savedPath_; }

  // Empties every field for a new league.
  void prepareNew();
  // Fills the window from a league (after the password check).
  void prepareEdit(const TLeagueItem& league, const QString& enteredPassword);

  // The picture shown in the logo view (null: no logo).
  void setLogoPicture(const QImage& picture);
  QImage logoView() const { return logoView_; }

  // Handlers, named as the window's parts are.
  void btnCustom_AddClassClick(bool update);
  void btnCustom_RemoveClassClick();
  void sbCustomEditClick();
  void sbCustomUpClick();
  void sbCustomDownClick();
  void btnFinishClick();
  void btnSaveAsCopyClick();
  void btnCustom_LogoFileBrowseClick();
  // Loads a picture file into the logo view; false with the message shown.
  bool loadLogoFile(const QString& path);

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void buildCommonTab(QWidget* page);
  void buildClassTab(QWidget* page);
  QWidget* buildPanel(const TWizardPanel& panel);
  void pullLeagueFields();
  void syncAll();
  void syncClassTab();
  void syncClassList();
  void syncLogo();
  void save(bool asCopy);
  QString itemsText(const QString& name, const QStringList& english) const;

  TLeagueWizardModel model_;
  QString leagueFolder_;
  QString savedPath_;
  bool syncing_ = false;
  QImage logoPicture_;
  QImage logoView_;

  QTabWidget* PageControl1 = nullptr;
  QLineEdit* edtCustom_Caption = nullptr;
  QLineEdit* edtPassword = nullptr;
  QCheckBox* chkShowPassword = nullptr;
  QLineEdit* edtReferee = nullptr;
  QPlainTextEdit* memCustom_ContactInformation = nullptr;
  QLabel* imgLogo = nullptr;
  QSlider* gbScale = nullptr;
  QLabel* lblScale = nullptr;
  QComboBox* cbbResampler = nullptr;
  QComboBox* cbbScaleMode = nullptr;

  QListWidget* lstCustom_MeasureMode = nullptr;
  QLineEdit* edtCustom_ClassCaption = nullptr;
  QVBoxLayout* FSandwich = nullptr;
  QTreeWidget* lstCustom_Classes = nullptr;
  QPushButton* btnCustom_AddClass = nullptr;
  QPushButton* btnCustom_UpdateClass = nullptr;
  QPushButton* btnSaveAsCopy = nullptr;

  QMap<QString, QWidget*> panels_;
  QMap<QString, QComboBox*> combos_;
  QMap<QString, QLabel*> labels_;
  QMap<QString, QWidget*> rows_;
  QMap<QString, QCheckBox*> checks_;
  QListWidget* lstDevices = nullptr;
  QTableWidget* sgPointsRanges = nullptr;
  QComboBox* cbbGridValue = nullptr;
  QTableWidget* sgOctaveCorrections = nullptr;
  QWidget* octaveRow_ = nullptr;
};

// The mode's icon (index as in the mode list).
QIcon ModeIcon(int modeIndex);

// "New League": the window comes back with everything kept until the league
// is saved or the user cancels. Returns the new league's number, 0 when
// nothing was saved.
int ShowFormCustomWizard_NewCustom(QWidget* owner, const QString& leagueFolder);
// "  Edit" of a league button: the password check, then the window once.
// Returns true when the league list changed.
bool EditLeague(QWidget* owner, int leagueId, const QString& leagueFolder);

}  // namespace competition
