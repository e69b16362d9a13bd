#pragma once
// A league's button on the start page: the league's logo when it has one
// (the caption then becomes the tool-tip), otherwise the caption broken over
// lines. A right click offers "  Edit" and "  Delete".

#include <QToolButton>

namespace competition {
class TLeagueItem;
}

class TLeagueButton : public QToolButton {
  Q_OBJECT
 public:
  TLeagueButton(const competition::TLeagueItem& league, QWidget* parent);
  int leagueId() const { return property("tag").toInt(); }

 Q_SIGNALS:
  void editRequested(int leagueId);
  void deleteRequested(int leagueId);

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
};

// The caption as the button shows it: every second blank becomes a line break.
QString LeagueButtonFace(const QString& caption);
