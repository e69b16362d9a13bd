#pragma once
// The event database: all events of the station in "eventmode/eventmode.db"
// (an XML document in windows-1251 inside an AES envelope, see
// docs/file-formats.md), plus the read-only files of other stations ("*.db"
// beside it).
//
// An EventDatabase is one window's copy of the database: the event list with
// its rows, the selected row and whether the copy may be saved (DbLoaded).
// Loading never changes a file; saving writes only the own file, through a
// temporary file that the "*.db" listing never picks up, and merges per
// event with what another window may have saved since this copy was loaded.

#include "competition/model.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace competition {

// The database folder (the station directory's "eventmode") and own file.
QString EventDbFolder();
QString OwnEventDbPath(const QString& folder = QString());
constexpr const char* kOwnEventDbName = "eventmode.db";

// The name under which this station's own events are shown as their source:
// settings.ini, section "Settings", key "StationSubdivision"; the machine's
// host name when unset.
QString StationSubdivision();

// One row of the event list: date as "dd-mmm-yyyy hh:nn", caption, league,
// referee, and the source text (empty when there is none).
struct EventListRow {
  QString date;
  QString caption;
  QString league;
  QString referee;
  QString subdivision;
};
EventListRow EventRowOf(const TEvent& e);
QString EventListDate(TDateTime t);

class EventDatabase {
 public:
  explicit EventDatabase(const QString& folder = QString());
  ~EventDatabase();
  EventDatabase(const EventDatabase&) = delete;
  EventDatabase& operator=(const EventDatabase&) = delete;

  QString folder() const { return folder_; }
  QString ownPath() const { return OwnEventDbPath(folder_); }

  // The event list; every event has one row, in list order.
  std::vector<std::unique_ptr<TEvent>> events;
  std::vector<EventListRow> rows() const;
  int currentRow = -1;
  TEvent* SelectedEvent = nullptr;
  // The copy was loaded completely and may be saved.
  bool DbLoaded = false;

  // Why the last load failed (empty when it did not), as a sentence for the
  // user; and the foreign files that were skipped, one sentence each.
  QString problem;
  QStringList warnings;

  // Events of the own file that repeated the GUID of an earlier event and got
  // a new one at loading: they are not in the file under that GUID yet, so the
  // next save writes them instead of taking the file's copy.
  QSet<QString> guidsNotOnDisk;

  // Another window saved since this copy was loaded.
  bool IsStale() const;

  TEvent* AddEvent(std::unique_ptr<TEvent> e);
  // Removes and frees an event (the row goes with it).
  void RemoveEvent(TEvent* e);
  int IndexOf(const TEvent* e) const;
  void Clear();

 private:
  friend bool LoadEventDatabase(EventDatabase& db);
  friend bool LoadEventDbFile(const QString& path, EventDatabase& db);
  friend bool LoadEventDbFileAs(const QString& path, EventDatabase& db, bool own);
  friend bool LoadEventDbData(const QByteArray& fileBytes, const QString& fileName, EventDatabase& db, bool own);
  friend bool WriteEventDbFile(const QString& path, EventDatabase& db, QString* error);
  void rememberLoadedState();

  QString folder_;
  quint64 generation_ = 0;
  // What this copy last read from or wrote to the own file, per event GUID:
  // the basis of the per-event merge at saving.
  QHash<QString, QString> baseText_;
  // The same bases as element trees: when both this copy and another window
  // changed one event, the save merges per member and measurement (by GUID).
  QHash<QString, std::shared_ptr<XmlElement>> baseElem_;
  QSet<QString> knownGuids_;
};

// Loads every database file of the folder: the own file first (created
// empty when missing), then the others in name order. Returns false when the
// own file cannot be read or one of its events fails; the copy then stays
// unsaveable and `problem` says why. A foreign file that cannot be read is
// skipped with a warning.
bool LoadEventDatabase(EventDatabase& db);
// Loads one file (own when its name is "eventmode.db", ignoring case).
bool LoadEventDbFile(const QString& path, EventDatabase& db);
// Loads one file as own (read-write) or foreign, whatever its name.
bool LoadEventDbFileAs(const QString& path, EventDatabase& db, bool own);

// The same from a file's bytes already read (`fileName` names the source).
bool LoadEventDbData(const QByteArray& fileBytes, const QString& fileName, EventDatabase& db, bool own);

// Writes the copy's own events (those not read-only) to `path`. When `path`
// is the own file of a loaded copy, the save merges per event with what the
// file holds now: an event this copy did not change keeps the file's version
// (another window may have changed or removed it), and events another window
// added since this copy was loaded are kept. An own file that cannot be read
// is never replaced. When this copy and another window both changed an event,
// the two are merged: event and member fields this copy changed win, members
// and measurements either side added are kept (matched by GUID), and what
// one side removed stays removed unless the other side changed it.
bool WriteEventDbFile(const QString& path, EventDatabase& db, QString* error = nullptr);
// That merge for one event or member element: `ours` this copy, `base` what
// this copy last read or wrote, `theirs` what the file holds now.
std::unique_ptr<XmlElement> MergeElement(const XmlElement& ours, const XmlElement& base, const XmlElement& theirs);
// Writes the own file when the copy is loaded; logs "SaveDb...", then
// "SaveDb OK" or "SaveDb failed"; marks other copies stale.
bool SaveDb(EventDatabase& db, QString* error = nullptr);

// Saves every loaded copy that is alive (each event window holds one): what
// the main window runs when it closes. Returns false with the reasons when a
// copy could not be saved; true when there was nothing to save.
bool SaveAllEventDatabases(QString* error = nullptr);

// Moves a damaged own file aside as "eventmode.db.damaged-<time>" (a name the
// "*.db" listing ignores), so that the next load starts a new database while
// the old bytes stay on disk. Returns the new path, or empty on failure.
QString SetAsideDamagedEventDb(const QString& folder = QString(), QString* error = nullptr);

// The whole document of a list of events, as bytes in windows-1251 (not yet
// enciphered), and the reverse: the events of a document.
QByteArray EventDbDocument(const std::vector<const TEvent*>& events);

// Numbers as the database stores them: general format, up to 15
// significant digits, "." as separator. Reading also takes ",".
QString StoredFloatText(double v);
bool ParseStoredFloat(const QString& text, double* out);

// JSON values as attribute text: compact JSON with every '"' written as '|'
// (a '|' inside a string is written as \u007c first, so it survives).
QString JsonToAttr(const JsonField& v);
JsonField JsonFromAttr(const QString& text);

}  // namespace competition
