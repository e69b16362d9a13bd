/*
 * Offers the station's style names and switches the running application between them. names()
 * merges two built-in names with the platform's Qt style keys, apply() checks a name against that
 * list and installs a style with a palette, and current() reports the last name applied.
 * "Windows10" and "Carbon" both use the Fusion style and differ only in the palette built here;
 * any other name uses its own style's standard palette. The only shared state is the applied name,
 * written solely after a successful apply().
 */
#include "shell/stationstyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {
// Name given to the last successful apply(); it stays empty until one succeeds, which current()
// relies on to fall back to kDefault.
QString g_current;

// Palette for "Windows10". Roles not set here keep QPalette defaults, and the Disabled entries
// grey out text, button text and window text.
QPalette lightPalette() {
  QPalette p;
  const QColor window(0xF3, 0xF4, 0xF6), base(Qt::white), text(0x1F, 0x23, 0x28), accent(0x1E, 0x6F, 0xD9);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF8, 0xFA));
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0xFB, 0xFB, 0xFC));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, accent);
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9A, 0xA0, 0xA6));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9A, 0xA0, 0xA6));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9A, 0xA0, 0xA6));
  return p;
}

// Palette for "Carbon". Alternate rows reuse the window colour and tooltips reuse the base colour,
// so both blend into the dark surfaces.
QPalette carbonPalette() {
  QPalette p;
  const QColor window(0x2B, 0x2D, 0x31), base(0x1E, 0x1F, 0x22), text(0xE6, 0xE7, 0xE9), accent(0xF0, 0x8A, 0x24);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x37, 0x3A, 0x3F));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::Link, accent);
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x73, 0x78));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x73, 0x78));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x73, 0x78));
  return p;
}
}  // namespace

namespace StationStyle {

QStringList names() {
  // The two own names are listed first only so that contains() skips a platform key of the same
  // spelling; the final sort decides the order.
  QStringList r{QStringLiteral("Carbon"), QStringLiteral("Windows10")};
  for (const QString& k : QStyleFactory::keys())
    if (k.compare(QLatin1String("Windows"), Qt::CaseInsensitive) != 0 && !r.contains(k)) r << k;
  r.sort(Qt::CaseInsensitive);
  return r;
}

bool apply(const QString& name) {
  // Validating against names() rejects the bare "Windows" key and any name the platform cannot
  // offer before anything changes.
  if (!names().contains(name)) return false;
  // Without a QApplication instance no widget style can be set, so the call fails and the current
  // name is kept.
  auto app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return false;
  if (name == QLatin1String("Windows10")) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(lightPalette());
  } else if (name == QLatin1String("Carbon")) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(carbonPalette());
  } else {
    QStyle* s = QStyleFactory::create(name);
    // QStyleFactory::create gives null when the key cannot be built; the application keeps its
    // style and the recorded name is unchanged.
    if (!s) return false;
    QApplication::setStyle(s);
    QApplication::setPalette(s->standardPalette());
  }
  g_current = name;
  return true;
}

// Before any apply() succeeds this reports "Windows10", even though nothing has been installed
// yet.
QString current() { return g_current.isEmpty() ? QString::fromLatin1(kDefault) : g_current; }

}  // namespace StationStyle
