/*
 * Builds the launcher that a tab shows before it becomes a page of one kind, and swaps that
 * launcher with the page's content. buildLauncher makes four groups of picture buttons and a
 * scrolling grid of league buttons. Each group and button keeps its catalogue key in a property,
 * so relabelLauncher can re-read the texts after a language change. The buttons only emit the
 * page's signals, and whoever is connected to them does the work. setContent and showLauncher
 * switch between launcher and content, while fillLeagueButtons and resizeEvent keep the league
 * grid wrapped to the box's width.
 */
#include "shell/page.h"

#include "competition/leagues.h"
#include "core/localisation.h"
#include "shell/pages/leaguebutton.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// Paints a 96x96 transparent pixmap with a rounded badge inset by 4 px. The badge has a vertical
// gradient from a lighter to a darker shade of `colour`, with `word` centred in white.
QIcon LauncherIcon(const QString& word, const QColor& colour) {
  QPixmap pm(96, 96);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 96);
  g.setColorAt(0, colour.lighter(125));
  g.setColorAt(1, colour.darker(120));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(4, 4, 88, 88), 18, 18);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setBold(true);
  int px = 30;
  f.setPixelSize(px);
  while (px > 10 && QFontMetrics(f).horizontalAdvance(word) > 76) f.setPixelSize(--px);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(4, 4, 88, 88), Qt::AlignCenter, word);
  return QIcon(pm);
}

TPage::TPage(QWidget* parent) : QWidget(parent) {
  // This one vertical layout holds both the launcher and any later content; showLauncher hides
  // whichever is not current.
  box_ = new QVBoxLayout(this);
  box_->setContentsMargins(8, 8, 8, 8);
}

namespace {
// The launcher's texts come from the catalogue: each widget keeps its key so
// that a language change can re-label it (TPage::relabelLauncher).
const char* const kCaptionKey = "captionKey";

QToolButton* makeButton(QWidget* parent, const QString& name, const QString& key, const QString& word,
                        const QColor& colour) {
  auto b = new QToolButton(parent);
  b->setObjectName(name);
  // The key stays on the button so relabelLauncher can translate it again later; the tool-tip
  // simply copies the current text.
  b->setProperty(kCaptionKey, key);
  b->setText(CatalogueText(key));
  b->setToolTip(b->text());
  b->setIcon(LauncherIcon(word, colour));
  b->setIconSize(QSize(64, 64));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  b->setMinimumSize(104, 100);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}
QGroupBox* makeGroup(QWidget* parent, const char* name, const char* key) {
  auto g = new QGroupBox(CatalogueText(QLatin1String(key)), parent);
  g->setObjectName(QLatin1String(name));
  g->setProperty(kCaptionKey, QLatin1String(key));
  return g;
}
}  // namespace

// Only widgets carrying a non-empty captionKey property are re-labelled; any other group or button
// keeps its text.
void TPage::relabelLauncher() {
  if (!launcher) return;
  for (QGroupBox* g : launcher->findChildren<QGroupBox*>()) {
    const QString key = g->property(kCaptionKey).toString();
    if (!key.isEmpty()) g->setTitle(CatalogueText(key));
  }
  for (QToolButton* b : launcher->findChildren<QToolButton*>()) {
    const QString key = b->property(kCaptionKey).toString();
    if (key.isEmpty()) continue;
    b->setText(CatalogueText(key));
    b->setToolTip(b->text());  // a mode button's tool-tip is the mode's caption
  }
}

void TPage::buildLauncher() {
  launcher = new QWidget(this);
  launcher->setObjectName(QStringLiteral("pnlLauncher"));
  auto grid = new QGridLayout(launcher);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);

  const QColor blue(0x1E, 0x6F, 0xD9), teal(0x12, 0x9C, 0x8C), orange(0xE0, 0x7B, 0x1A), purple(0x7A, 0x4C, 0xC9),
      grey(0x5A, 0x64, 0x70), red(0xC8, 0x3A, 0x32);

  // The system group holds the configuration button, which emits confRequested. Next to it is a
  // label, left empty here, that takes the rest of the row through stretch factor 1.
  grpSysOps = makeGroup(launcher, "grpSysOps", "CSTR_SYSOPS_CAPTION");
  {
    auto l = new QHBoxLayout(grpSysOps);
    btnConf = makeButton(grpSysOps, QStringLiteral("btnConf"), QStringLiteral("CSTR_CONF_CAPTION"),
                         QStringLiteral("CONF"), grey);
    connect(btnConf, &QToolButton::clicked, this, &TPage::confRequested);
    l->addWidget(btnConf);
    lblBuildFeatures = new QLabel(grpSysOps);
    lblBuildFeatures->setObjectName(QStringLiteral("lblBuildFeatures"));
    l->addWidget(lblBuildFeatures, 1);
  }

  struct ModeBtn {
    const char* name;
    const char* key;
    const char* word;
    TPageMode mode;
    QColor colour;
  };
  // Each mode button stores its mode as an int in the "pageMode" property and is appended to
  // modeButtons. The lambda captures the mode by value, so every button emits modeRequested with
  // its own mode.
  auto addModes = [this](QGroupBox* g, std::initializer_list<ModeBtn> list) {
    auto l = new QHBoxLayout(g);
    for (const ModeBtn& m : list) {
      auto b = makeButton(g, QLatin1String(m.name), QLatin1String(m.key), QLatin1String(m.word), m.colour);
      b->setProperty("pageMode", int(m.mode));
      connect(b, &QToolButton::clicked, this, [this, mode = m.mode] { Q_EMIT modeRequested(mode); });
      modeButtons << b;
      l->addWidget(b);
    }
    l->addStretch(1);
  };

  grpMajorModes = makeGroup(launcher, "grpMajorModes", "CSTR_MAJORMODES_CAPTION");
  addModes(grpMajorModes, {{"btnSPL", "CSTR_SPL_CAPTION", "SPL", pmSPL, blue},
                           {"btnRTA", "CSTR_RTA_CAPTION", "RTA", pmRTA, teal},
                           {"btnSQL", "CSTR_SQL_CAPTION", "SQL", pmSQL_LGAMES, purple},
                           {"btnAVG", "CSTR_AVG_CAPTION", "AVG", pmAVG_BASSRIDE, orange},
                           {"btnACDC", "CSTR_ACDC_CAPTION", "PWR", pmACDC, red},
                           {"btnNEW", "CSTR_DELAY_FINDER_CAPTION", "DELAY", pmDelayFinder, grey}});

  grpEvents = makeGroup(launcher, "grpEvents", "CSTR_EVENTMODE_CAPTION");
  {
    auto l = new QHBoxLayout(grpEvents);
    auto past = makeButton(grpEvents, QStringLiteral("btnPastEvents"), QStringLiteral("CSTR_PASTEVENTS_CAPTION"),
                           QStringLiteral("EVENT"), blue.darker(115));
    auto award = makeButton(grpEvents, QStringLiteral("btnAwardWizard"),
                            QStringLiteral("CSTR_AWARDWIZARD_CAPTION"), QStringLiteral("AWARD"), orange.darker(110));
    connect(past, &QToolButton::clicked, this, &TPage::pastEventsRequested);
    // The award button is shown but disabled and has no click connection.
    award->setEnabled(false);
    l->addWidget(past);
    l->addWidget(award);
    l->addStretch(1);
  }

  grpSpecialModes = makeGroup(launcher, "grpSpecialModes", "CSTR_SPECIALMODES_CAPTION");
  addModes(grpSpecialModes, {{"btnWIND", "CSTR_WIND_CAPTION", "WIND", pmWind, teal.darker(115)},
                             {"btnRealSPL", "CSTR_REALSPL_CAPTION", "REAL", pmRealSPL, blue.darker(125)},
                             {"btnAllAroundSPL", "CSTR_ALLAROUNDSPL_CAPTION", "3CH", pmAllAroundSPL, purple.darker(115)},
                             {"btnSubsonicSuicide", "CSTR_SUBSONICSUICIDE_CAPTION", "SUB", pmSubsonicSuicide, red.darker(115)}});

  grpUserModes = makeGroup(launcher, "grpUserModes", "CSTR_USERMODES_CAPTION");
  {
    auto l = new QVBoxLayout(grpUserModes);
    // widgetResizable makes leagueBox follow the scroll area's width, which is the width
    // fillLeagueButtons divides into columns.
    auto scroll = new QScrollArea(grpUserModes);
    scroll->setObjectName(QStringLiteral("sbLeagues"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    leagueBox = new QWidget(scroll);
    leagueBox->setObjectName(QStringLiteral("pnlLeagues"));
    auto flow = new QGridLayout(leagueBox);
    flow->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btnNewLeague = makeButton(leagueBox, QStringLiteral("btnNewLeague"),
                              QStringLiteral("CSTR_NEWLEAGUE_CAPTION"), QStringLiteral("+"), grey);
    connect(btnNewLeague, &QToolButton::clicked, this, &TPage::newLeagueRequested);
    flow->addWidget(btnNewLeague, 0, 0);
    scroll->setWidget(leagueBox);
    l->addWidget(scroll);
    // At build time leagueBox may still have zero width, so fillLeagueButtons falls back to an
    // assumed 900 px.
    fillLeagueButtons();
  }

  // Row 0 holds system and major modes, and row 1 holds events and special modes. The user-mode
  // row spans both columns and takes all spare height.
  grid->addWidget(grpSysOps, 0, 0);
  grid->addWidget(grpMajorModes, 0, 1);
  grid->addWidget(grpEvents, 1, 0);
  grid->addWidget(grpSpecialModes, 1, 1);
  grid->addWidget(grpUserModes, 2, 0, 1, 2);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(1, 1);
  box_->addWidget(launcher);
}

void TPage::showLauncher(bool on) {
  if (launcher) launcher->setVisible(on);
  if (content) content->setVisible(!on);
}

// The old content is deleted only later, through deleteLater, while the new widget is reparented
// to the page and added to its layout. Passing nullptr brings the launcher back.
void TPage::setContent(QWidget* w) {
  if (content) {
    content->deleteLater();
    content = nullptr;
  }
  content = w;
  if (w) {
    w->setParent(this);
    box_->addWidget(w);
  }
  showLauncher(w == nullptr);
}

void TPage::fillLeagueButtons() {
  if (!leagueBox) return;
  auto grid = qobject_cast<QGridLayout*>(leagueBox->layout());
  if (!grid) return;
  // Every existing league button is taken out of the grid first, so rebuilding never stacks
  // duplicates.
  for (TLeagueButton* b : leagueBox->findChildren<TLeagueButton*>()) {
    grid->removeWidget(b);
    b->deleteLater();
  }
  // As many columns as fit the box; "New League" keeps the first cell.
  const int cellWidth = 104 + grid->horizontalSpacing() + 4;
  const int columns = std::max(1, (leagueBox->width() > 0 ? leagueBox->width() : 900) / cellWidth);
  // "New League" is re-added so it always takes cell (0,0) ahead of the leagues.
  grid->removeWidget(btnNewLeague);
  grid->addWidget(btnNewLeague, 0, 0);
  int cell = 1;
  for (const auto& league : competition::Leagues()) {
    auto b = new TLeagueButton(*league, leagueBox);
    const int id = league->liID;
    connect(b, &QToolButton::clicked, this, [this, id] { Q_EMIT leagueRequested(id); });
    connect(b, &TLeagueButton::editRequested, this, &TPage::leagueEditRequested);
    connect(b, &TLeagueButton::deleteRequested, this, &TPage::leagueDeleteRequested);
    // Cells are filled row by row from index 1. With 7 columns, cell 6 lands at (0,6) and cell 7
    // wraps to (1,0).
    grid->addWidget(b, cell / columns, cell % columns);
    ++cell;
  }
  // The column count is stored so resizeEvent can rebuild the grid only when the count actually
  // changes.
  leagueBox->setProperty("columns", columns);
}

void TPage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Re-flow the league buttons when the number of columns changes.
  if (leagueBox && launcher && launcher->isVisible()) {
    // The count uses a fixed 120-px cell. For example, widening the box to 960 px gives 8 columns
    // against a stored 7, which triggers a rebuild.
    const int cellWidth = 104 + 16;
    const int columns = std::max(1, leagueBox->width() / cellWidth);
    if (columns != leagueBox->property("columns").toInt()) fillLeagueButtons();
  }
}
