#pragma once
// Texts made from the command registry: the manual page and the bash
// completion of varnaby-cli. Both are generated at build time (packaging/),
// so every registered command appears in them without further edits.

#include <QString>
#include <QStringList>

namespace cli {

struct DocOption {
  QString name;   // without the leading "--"
  QString value;  // the value's placeholder; empty for a flag
  QString help;
};

struct DocCommand {
  QString name;
  QString help;
  QStringList actions;  // sub-commands ("event list", "event export", ...)
  QList<DocOption> options;
};

// The manual page varnaby-cli(1) in man(7) markup.
QString ManPage(const QList<DocCommand>& commands, const QString& version, const QString& date);
// A bash completion script for varnaby-cli: commands, their actions and
// options; file names elsewhere.
QString BashCompletion(const QList<DocCommand>& commands);
// Escapes text for man(7): backslashes, minus signs, a leading dot or quote.
QString ManEscape(const QString& text);

}  // namespace cli
