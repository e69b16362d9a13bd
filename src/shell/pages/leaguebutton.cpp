/*
 * Builds a fixed 104-by-100 start-page button for one league, showing the decoded logo or else the
 * bold caption split by LeagueButtonFace. A right click becomes an edit or delete request carrying
 * the league id.
 */
#include "shell/pages/leaguebutton.h"

#include "competition/leagues.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPixmap>

QString LeagueButtonFace(const QString& caption) {
  QString r;
  int blanks = 0;
  for (QChar c : caption) {
    // The counter advances only on blanks; odd blanks stay and even ones become breaks, so "A B C
    // D" gives "A B" and "C D" on two lines.
    if (c == QLatin1Char(' ') && ++blanks % 2 == 0) {
      r += QLatin1Char('\n');
      continue;
    }
    r += c;
  }
  return r;
}

TLeagueButton::TLeagueButton(const competition::TLeagueItem& league, QWidget* parent) : QToolButton(parent) {
  setObjectName(QStringLiteral("btnLeague%1").arg(league.liID));
  // leagueId() reads this property back.
  setProperty("tag", league.liID);
  setFixedSize(104, 100);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(league.liCaption);
  QImage logo;
  if (league.liLogo) logo = competition::DecodeLeagueLogo(*league.liLogo);
  if (!logo.isNull()) {
    setIcon(QPixmap::fromImage(logo));
    setIconSize(QSize(88, 88));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolTip(league.liCaption);
  } else {
    setText(LeagueButtonFace(league.liCaption));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont f = font();
    f.setBold(true);
    setFont(f);
  }
}

void TLeagueButton::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  QAction* edit = menu.addAction(QStringLiteral("  Edit"));
  edit->setObjectName(QStringLiteral("miEditLeague"));
  QAction* del = menu.addAction(QStringLiteral("  Delete"));
  del->setObjectName(QStringLiteral("miDeleteLeague"));
  // exec blocks until the menu closes and returns null when it is dismissed; no signal is sent
  // then.
  QAction* chosen = menu.exec(e->globalPos());
  if (chosen == edit) Q_EMIT editRequested(leagueId());
  if (chosen == del) Q_EMIT deleteRequested(leagueId());
}
