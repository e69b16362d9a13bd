// daq list [--library PATH]: the DAQ boards the board library lists, one JSON
// object a line, named as the device selector names them.
#include "cli.h"

#include "core/format.h"
#include "core/inifile.h"
#include "core/jsonwriter.h"
#include "devices/mccdevices.h"

#include <QFileInfo>

namespace {

int daqList(const cli::Args& a) {
  // An explicit path is taken relative to the working folder; the station's
  // own setting must be absolute.
  QString setting = a.value(QStringLiteral("library"));
  if (!setting.isEmpty())
    setting = QFileInfo(setting).absoluteFilePath();
  else
    setting = SettingLoad(QString::fromLatin1(kMccSettingsSection), QString::fromLatin1(kMccSettingsKey));
  QString why;
  const QString file = MccLibraryFileFromSetting(setting, &why);
  if (file.isEmpty()) return cli::fail(why);
  TMCCDevices mcc(file);
  if (!mcc.Loaded()) return cli::fail(QStringLiteral("the board library %1 could not be used").arg(file));
  mcc.ReScan();
  const auto& list = mcc.mccDevList();
  int count = 0;
  for (const TMCCDevInfo& info : list) {
    ++count;
    // The selector numbers the boards "USB-1208LS #n" and drops the number
    // when there is only one.
    const QString caption = list.size() == 1 ? QStringLiteral("USB-1208LS")
                                             : Format("%s #%d", {QStringLiteral("USB-1208LS"), count});
    OrderedJsonObject o;
    o.insert(QStringLiteral("caption"), caption);
    o.insert(QStringLiteral("board"), info.diNumber);
    o.insert(QStringLiteral("name"), info.diName);
    cli::out(o.toText());
  }
  return 0;
}

}  // namespace

static CliCommand cmdDaq("daq", "DAQ boards: daq list [--library PATH]", [](const QStringList& args) -> int {
  if (args.isEmpty() || args.first() != QStringLiteral("list"))
    return cli::fail(QStringLiteral("usage: daq list [--library PATH]"), 2);
  const cli::Args a(args.mid(1));
  if (!a.error().isEmpty()) return cli::fail(a.error(), 2);
  const QStringList unknown = a.unknown({QStringLiteral("library")});
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("unknown option --%1").arg(unknown.first()), 2);
  return daqList(a);
});
