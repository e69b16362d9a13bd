#pragma once
// One tab of the main window. A page starts as the launcher (the start page)
// and is turned in place into the page of one kind; the configuration page
// remembers the kind the tab had before and gives it back when left.

#include "core/types.h"

#include <QWidget>

class QGroupBox;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QLabel;
class TMeasurePage;

class TPage : public QWidget {
  Q_OBJECT
 public:
  explicit TPage(QWidget* parent = nullptr);

  TPageMode Mode = pmStart;
  TPageMode ActiveMode = pmStart;
  TPageMode PrevMode = pmStart;  // the kind the tab had before it became the configuration page
  int AvailChannels = 1;
  TDevMode PageDevMode = dmNONE;
  bool WasMeasure = false;

  // Launcher (start page) content.
  QWidget* launcher = nullptr;
  QGroupBox* grpSysOps = nullptr;
  QGroupBox* grpMajorModes = nullptr;
  QGroupBox* grpEvents = nullptr;
  QGroupBox* grpSpecialModes = nullptr;
  QGroupBox* grpUserModes = nullptr;
  QToolButton* btnConf = nullptr;
  QLabel* lblBuildFeatures = nullptr;
  QWidget* leagueBox = nullptr;  // holds "New League" and the league buttons
  QToolButton* btnNewLeague = nullptr;
  QList<QToolButton*> modeButtons;

  // The content of a page of another kind (shown instead of the launcher).
  QWidget* content = nullptr;
  // Where the configuration panel is placed while this is the configuration page.
  QWidget* confHost = nullptr;

  // The measuring content of an SPL-family, WIND or league page (else nullptr).
  TMeasurePage* measure = nullptr;

  void buildLauncher();
  // One button per loaded league after "New League", in a wrapping grid.
  void fillLeagueButtons();
  // Re-reads the launcher's texts from the catalogue (after a language change).
  void relabelLauncher();
  void showLauncher(bool on);
  // Replaces the launcher by `w` (owned by the page).
  void setContent(QWidget* w);
  QVBoxLayout* layoutBox() const { return box_; }

 Q_SIGNALS:
  void modeRequested(int mode);
  void confRequested();
  void newLeagueRequested();
  void leagueRequested(int leagueId);
  void leagueEditRequested(int leagueId);
  void leagueDeleteRequested(int leagueId);
  void pastEventsRequested();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QVBoxLayout* box_;
};

// A launcher button's picture: a badge with a short word.
QIcon LauncherIcon(const QString& word, const QColor& colour);
