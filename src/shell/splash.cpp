/*
 * Shows the startup splash window, whose picture is painted in code rather than loaded. The
 * constructor paints a level gauge and the title texts into a pixmap, lays the version and web
 * labels over it, starts a 5 s single-shot close timer and centres the window on the primary
 * screen. A key press, or a mouse release on any of the three labels (caught by the event filter),
 * closes it. WA_DeleteOnClose frees the widget on close, so every way of closing also deletes it.
 */
#include "shell/splash.h"

#include "core/version.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {
// The coordinates are fixed and assume the 755 x 211 window that the constructor passes in.
QPixmap splashPicture(QSize size) {
  QPixmap pm(size);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bg(0, 0, size.width(), size.height());
  bg.setColorAt(0, QColor(0x10, 0x14, 0x1C));
  bg.setColorAt(1, QColor(0x22, 0x2A, 0x38));
  p.fillRect(pm.rect(), bg);

  // A level gauge: an arc of coloured segments and a needle near the top.
  const QPointF c(120, 150);
  const double r = 95;
  // Draws 24 segments across the upper half circle, from angle π (left) to 0 (right). Each segment
  // covers 0.8 of its step, which leaves gaps: segment 0 runs from π to π·(1−0.8/24). Segments
  // 0..13 take the first colour, 14..19 the second and 20..23 the third. The sine is negated
  // because screen y grows downward.
  for (int i = 0; i < 24; ++i) {
    const double a0 = M_PI * (1.0 - i / 24.0);
    const double a1 = M_PI * (1.0 - (i + 0.8) / 24.0);
    QColor col = i < 14 ? QColor(0x3C, 0xC8, 0x6E) : i < 20 ? QColor(0xF0, 0xC0, 0x30) : QColor(0xE8, 0x4A, 0x3A);
    QPainterPath seg;
    seg.moveTo(c + QPointF(std::cos(a0) * (r - 18), -std::sin(a0) * (r - 18)));
    seg.lineTo(c + QPointF(std::cos(a0) * r, -std::sin(a0) * r));
    seg.lineTo(c + QPointF(std::cos(a1) * r, -std::sin(a1) * r));
    seg.lineTo(c + QPointF(std::cos(a1) * (r - 18), -std::sin(a1) * (r - 18)));
    seg.closeSubpath();
    p.fillPath(seg, col);
  }
  // The needle sits at 83% of the sweep, angle 0.17π, which is 19.92 steps along, just past
  // segment 19 near the start of the third colour band.
  const double an = M_PI * (1.0 - 0.83);
  p.setPen(QPen(QColor(0xF5, 0xF5, 0xF5), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c, c + QPointF(std::cos(an) * (r - 6), -std::sin(an) * (r - 6)));
  p.setBrush(QColor(0xF5, 0xF5, 0xF5));
  p.drawEllipse(c, 7, 7);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(64);
  title.setBold(true);
  title.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  p.setFont(title);
  p.setPen(QColor(0xF5, 0xF5, 0xF5));
  // The text rectangles start at x 250, to the right of the gauge, whose radius 95 around x 120
  // ends at x 215.
  p.drawText(QRect(250, 30, size.width() - 270, 80), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VARNABY"));
  QFont sub(QStringLiteral("DejaVu Sans"));
  sub.setPixelSize(18);
  p.setFont(sub);
  p.setPen(QColor(0xB8, 0xC2, 0xD0));
  p.drawText(QRect(254, 108, size.width() - 270, 28), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Sound pressure and spectrum measuring station"));
  p.setPen(QColor(0xF0, 0x8A, 0x24));
  p.drawText(QRect(254, 136, size.width() - 270, 24), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("SPL  \u00b7  RTA  \u00b7  SQL  \u00b7  PWR  \u00b7  Delay"));
  return pm;
}
}  // namespace

QString TfrmStart::WebAddress() { return QStringLiteral("https://www.quelmar.com"); }

// A frameless, always-on-top splash-type window.
TfrmStart::TfrmStart(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen) {
  setObjectName(QStringLiteral("TfrmStart"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(755, 211);
  imgLogo = new QLabel(this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setGeometry(0, 0, 755, 211);
  // The picture is painted at the fixed size set just above.
  imgLogo->setPixmap(splashPicture(size()));
  // Each label is given the event filter, so a click anywhere on the window reaches eventFilter.
  imgLogo->installEventFilter(this);

  lblVersion = new QLabel(StationVersion(), this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblVersion->setStyleSheet(QStringLiteral("color: #d0d6df; font-size: 13px;"));
  // Places the version right-aligned in an 80 x 20 box at (665, 181), in the bottom-right corner.
  lblVersion->setGeometry(755 - 90, 211 - 30, 80, 20);
  lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblVersion->installEventFilter(this);

  lblWeb = new QLabel(this);
  lblWeb->setObjectName(QStringLiteral("lblWeb"));
  lblWeb->setText(QStringLiteral("www.quelmar.com"));
  lblWeb->setStyleSheet(QStringLiteral("color: #7fb2ff; font-size: 13px; text-decoration: underline;"));
  lblWeb->setGeometry(254, 211 - 30, 300, 20);
  lblWeb->setCursor(Qt::PointingHandCursor);
  lblWeb->installEventFilter(this);

  tmrClose = new QTimer(this);
  tmrClose->setSingleShot(true);
  tmrClose->setInterval(5000);
  connect(tmrClose, &QTimer::timeout, this, &QWidget::close);
  // The timer starts here, so the 5 s count from construction.
  tmrClose->start();

  // Without a primary screen, the window keeps its default position.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void TfrmStart::keyPressEvent(QKeyEvent*) { close(); }

bool TfrmStart::eventFilter(QObject* o, QEvent* e) {
  // Any mouse release on a filtered label closes the window; the web label first opens the
  // address. Returning true stops the label from handling the event itself.
  if (e->type() == QEvent::MouseButtonRelease) {
    if (o == lblWeb) QDesktopServices::openUrl(QUrl(WebAddress()));
    close();
    return true;
  }
  return QWidget::eventFilter(o, e);
}
