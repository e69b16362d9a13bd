#pragma once
// The objects a competition is made of: an event (TEvent) holds members
// (TMember, the competitors); each member holds his measurements (TMeasure)
// and his bracket slots (TSand, TElim). On them sit the speaker-area rule, the
// per-class rating, the place after the bracket, the colours of a
// measurement's state and the texts in which results are shown.
//
// Everything here runs on the user-interface thread. Owners release what
// they own: an event its members, a member his measurements and slots.

#include "core/types.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace competition {

class XmlElement;

// Days since 30 December 1899; the fraction is the time of day (local time).
using TDateTime = double;
TDateTime DateTimeNow();
TDateTime ToDateTime(const QDateTime& dt);
QDateTime FromDateTime(TDateTime t);

// Colours are stored as 0x00BBGGRR; the constants below are written as RGB.
using TColor = std::uint32_t;
constexpr TColor ColorFromRgb(std::uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
constexpr std::uint32_t ColorToRgb(TColor c) { return ColorFromRgb(c); }

constexpr TColor clResultGood = ColorFromRgb(0x88C316);       // member cell: good result
constexpr TColor clResultBreaking = ColorFromRgb(0xF97355);   // stopped early, manual error
constexpr TColor clResultOut = ColorFromRgb(0xFFFF00);        // out of class, frequency or power
constexpr TColor clMeasureGrey = ColorFromRgb(0xC0C0C0);      // measurement: fictive or annulled
constexpr TColor clMeasureManual = ColorFromRgb(0xFF7F7F);    // measurement: manual error
constexpr TColor clMeasureNormal = ColorFromRgb(0xC0DCC0);    // measurement: normal
constexpr TColor clMeasureBreaking = ColorFromRgb(0xF97355);  // measurement: stopped early
constexpr TColor clMeasureOther = ColorFromRgb(0xFFFFE1);     // measurement: any other state

// A new identity in registry form: "{" 8-4-4-4-12 hexadecimal digits "}".
QString NewGuid();
constexpr const char* kNullGuid = "{00000000-0000-0000-0000-000000000000}";

enum TSortMembers : int {
  smNone, smNameAsc, smNameDesc, smCarAsc, smCarDesc, smClassAsc, smClassDesc, smResAsc, smResDesc,
  smCountAsc, smCountDesc, smMemberAsc, smMemberDesc, smNumberAsc, smNumberDesc, smSpeakerAsc, smSpeakerDesc
};

// A JSON value of a measurement: an object (or, for CommonAttr, the array of
// summary lines), or none. "None" is an undefined or null value.
using JsonField = QJsonValue;
inline bool HasJson(const JsonField& v) { return v.isObject() || v.isArray(); }
// The object inside a field (also an empty one), or nullptr when the field
// holds no object.
const QJsonObject* JsonObjectOf(const JsonField& v, QJsonObject* holder);

class TMember;

class TMeasure {
 public:
  TMeasure();

  QString GUID;
  int Number = 0;
  QStringList Log;
  JsonField CommonAttr;
  JsonField ResultSplData;
  JsonField ResultPWRdata;
  JsonField ResultSqlData;
  JsonField ResultAdditData;
  double ResultFrequency = 0;
  double ResultPower = 0;
  int ResultMeasureTime = 0;
  TResultFinal ResultFinal = rfNormal;
  TDateTime DatetimeOfMeasure = 0;
  QString Edizm = QStringLiteral("dB");
  bool FManualError = false;
  bool FArbitrError = false;
  int StandingLevel = 0;
  QString RefereComment;
  bool CanDeleted = false;
  bool Fictive = false;

  // Set the flag only.
  void SetMError(bool b) { FManualError = b; }
  void SetAError(bool b) { FArbitrError = b; }
  // Set the flag and tell the listeners (the member-detail window repaints
  // the measurement's row and clears the opposite tick).
  bool ManualError() const { return FManualError; }
  bool ArbitrError() const { return FArbitrError; }
  void setManualError(bool b);
  void setArbitrError(bool b);

  // Counted as a result: neither a manual error nor annulled, and not a
  // bracket measurement.
  bool IsValid() const { return !FManualError && !FArbitrError && StandingLevel <= 0; }

  TColor GetActualColor() const;
  QString GetResultStrForStanding() const;
  void AppendExResults(QString& text, bool bold) const;
  QString GetExResultStr() const;
};

class TSand {
 public:
  explicit TSand(int pos = 1) : Pos(pos) {}
  int Pos = 1;
  bool isWinner = false;
};

class TElim {
 public:
  TElim(int lp = 1, int yp = 1) : yPos(yp), levPos(lp) {}
  int yPos = 1;
  int levPos = 1;
  bool isWinnerElim = false;
};

class TMember {
 public:
  TMember();

  bool FRateAssigned = false;
  bool WasInLastMeasure = false;
  std::vector<std::unique_ptr<TMeasure>> lstMeasures;
  std::vector<std::unique_ptr<TSand>> SandList;
  std::vector<std::unique_ptr<TElim>> ElimList;
  std::array<int, 6> Speakers{};  // drivers of 6, 8, 10, 12, 15 and 18 inches
  int ConeArea = 0;
  int ConeAreaCalcType = 0;  // 0 imperial (square inches), 1 metric (square centimetres)
  QString sCount;
  QString sResultFinal;
  QString sOrder;
  QString sCarNumber;
  QString sRate;
  QString sSpeakers;
  QString sMemCaption;
  QString sMemClass;
  QString mClassName;
  QString GUID;
  double MaxResult = -1;
  QString ExResult;
  int Pos = -1;
  int cAction = 0;
  int FMeasureCount = 0;
  int FRating = 0;
  int Number = 0;
  int classIndex = -1;
  bool bVis = false;
  bool Foreign = false;
  bool bMeasChecked = false;
  TColor cResultFinal = 0;
  // Name of the foreign database file the member was read from (empty for
  // members of the station's own file); not stored.
  QString SourceFile;

  void SetSpeakers();
  int SpeakerRate() const;
  TMeasure* GetMesByStand(int pos) const;

  int Rating() const { return FRating; }
  void setRating(int r);
  int MeasureCountProperty() const { return FMeasureCount; }
  void setMeasureCountProperty(int n);
  QString CarNumber() const { return sCarNumber; }
  void setCarNumber(const QString& s) { sCarNumber = s; }

  // Appends a measurement and gives it its 1-based number.
  TMeasure* AddMeasure(std::unique_ptr<TMeasure> m);
};

class TEvent {
 public:
  TEvent();

  QString GUID;
  TDateTime CreateDate = 0;
  QString Referee;
  QString Caption;
  QString LeagueMD5;
  QString FShortFileName;
  QString LeagueName;
  QString Subdivision;
  std::vector<std::unique_ptr<TMember>> MemberList;
  bool ReadOnly = false;
  bool Locked = false;
  bool isThirdPlace = false;

  // Members of a class (ignoring case) that are not foreign, in list order;
  // the event keeps owning them.
  std::vector<TMember*> GetMembersByClass(const QString& className) const;
  int GetMemberStandRate(const TMember* mem) const;
  static void PrepareMeasures(TMember* member);
  void ReCalcMembersRate();

  // The event database mapping (eventdb.cpp).
  void SaveToXML(XmlElement& root) const;
  // On failure `error` gets the reason; what was read before stays.
  // `sourceFile` tags the members read from a foreign file.
  bool LoadFromXML(const XmlElement& eventElement, bool readWrite, bool foreign, QString* error = nullptr,
                   const QString& sourceFile = QString());

  TMember* AddMember(std::unique_ptr<TMember> m);
};

// Result texts. Each appends to `text` and leaves it unchanged when the
// value holds no object. Numbers are read tolerantly (missing: 0).
void FormatPwrResult(const JsonField& obj, QString& text, bool bold);
void FormatSqlResult(const JsonField& obj, QString& text, bool bold);
void FormatWindResult(const JsonField& obj, QString& text, bool bold);
void FormatAcdcResult(const JsonField& obj, QString& text);
void FormatAcdcChannel(const JsonField& obj, QString& text, int mode, const QString& suffix);

// Cone areas in square inches per driver size (6, 8, 10, 12, 15, 18 inches).
extern const std::array<double, 6> kSpeakerRatingArea;
extern const std::array<double, 6> kSpeakerDisplayArea;

// The member directory: every member ever seen in the loaded events.
struct TGlobalMember {
  QString gmGUID;
  QString gmFIO;
  QString gmCarNumber;
  QString gmClass;
  TDateTime gmLastMeasure = 0;
};
std::vector<TGlobalMember>& GlobalMemberList();
void AddGlobalMember(const QString& agmGuid, const QString& agmFio, const QString& agmClassName,
                     const QString& agmCarNumber, TDateTime agmLastMeasure);

// One row of an RTA points ejection table.
struct TPointsRangeItem {
  int priModeIndex = 0;
  QString priModeName;
  float priEjection = 0;
  float priSubstraction = 0;
};

// The tone (peak) counter state of one channel.
class TPeakCounter {
 public:
  TPeakCounter(int level = 0, int minDur = 0, int maxDur = 0) : minDuration(minDur), maxDuration(maxDur), Level(level) {}
  void Clear() {
    isPeak = false;
    GoodPeakCounter = 0;
    Counter = 0;
    sampleCnt = 0;
    FreqList.clear();
  }
  bool isPeak = false;
  TDateTime TimeStart = 0;
  int GoodPeakCounter = 0;
  int Counter = 0;
  int minDuration = 0;
  int maxDuration = 0;
  int Level = 0;
  int sampleCnt = 0;
  double LastFreq = 0;
  std::vector<int> FreqList;
};

// Told when a referee or arbiter flag of a measurement changes, so that the
// member forms can repaint the row (receivers run on the user-interface thread).
class MeasureNotifier : public QObject {
  Q_OBJECT
 public:
  static MeasureNotifier& instance();
  enum Flag { ManualErrorFlag = 0, ArbitrErrorFlag = 1 };
 Q_SIGNALS:
  void errorFlagChanged(competition::TMeasure* measure, int flag, bool value);

 private:
  MeasureNotifier() = default;
};

}  // namespace competition
