#pragma once
// The class parameters ("class-params" of a league class): every key with its
// type, the classes it belongs to, its default and the rule that rejects a
// value. One table serves the league editor (what to show and write, what to
// refuse), the measuring pages (what a key means when it is missing) and the
// documentation.

#include "core/types.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace competition {

// Mode bits of a class being composed: the measuring mode's bit plus one bit
// for its hybrid quantity.
enum ClassModeBit : quint32 {
  mbSPL = 1, mbRTA = 2, mbAVG = 4, mbSQL = 8, mbRealSPL = 16, mbAllAroundSPL = 32, mbSubsonicSuicide = 64,
  mbPWR = 128, mbWind = 256, mbHybridPWR = 512, mbHybridSQL = 1024, mbHybridSPL = 2048
};
quint32 ModeBit(TPageMode mode);          // 0 for a mode that is not a class mode
quint32 HybridBit(THybridMode hybrid);    // 0 for hmNONE
quint32 ClassModeBits(TPageMode mode, THybridMode hybrid);

enum class ParamType { Integer, Float, Text, TextArray, Object, Array };

struct ClassParamDef {
  QString group;
  QString key;
  ParamType type;
  quint32 onlyModes = 0;  // mode bits the key is limited to within its group (0: all of the group)
  QString values;         // what the values mean (for people)
  // The value the editor shows when the key is missing; undefined: unset.
  std::function<QJsonValue(TPageMode, THybridMode)> defaultFor;
  // A value the page always uses for some modes, whatever the file says.
  std::function<std::optional<QJsonValue>(TPageMode)> fixedFor;
  // Empty when the value is accepted, else the rejection message (the
  // catalogue text of `rejectKey`, or the conversion error's own message).
  std::function<QString(const QJsonValue&, TPageMode, THybridMode)> check;
  QString rejectKey;  // the CSTR_ key of the message, when there is one
};

// Every key, grouped, groups in the editor's order.
const std::vector<ClassParamDef>& ClassParamTable();
const ClassParamDef* FindClassParam(const QString& key);

// The groups a class writes, in the editor's writing order (the keys written
// for every class, the hybrid group, then the mode's groups).
QStringList ClassParamGroups(TPageMode mode, THybridMode hybrid);
// The keys a class writes, in writing order.
QStringList ClassParamKeys(TPageMode mode, THybridMode hybrid);

// A new class's parameters: every key of the class with its default (unset
// keys are left out).
QJsonObject DefaultClassParams(TPageMode mode, THybridMode hybrid);

// The value a page uses: the fixed value for the mode, else the stored value,
// else the default (undefined when unset).
QJsonValue ClassParamValue(const QJsonObject& params, const QString& key, TPageMode mode, THybridMode hybrid);

// The first rejection, in writing order; `key` empty when the class is accepted.
struct ClassParamProblem {
  QString key;
  QString catalogueKey;
  QString message;
  bool ok() const { return key.isEmpty(); }
};
ClassParamProblem CheckClassParams(TPageMode mode, THybridMode hybrid, const QJsonObject& params);

// The device models a class may name in "device-list", with their modes.
struct DeviceModelEntry {
  QString name;
  quint32 modes;  // mode bits
};
const std::vector<DeviceModelEntry>& DeviceModelTable();
QStringList DevicesForMode(TPageMode mode);

// The editor's value lists that defaults are taken from.
QList<double> AvgAmplitudeMinList();   // 0 .. 185
QList<double> AvgAmplitudeMaxList();   // 99.99 .. 199.99
QList<double> SqlAmplitudeMinList();
QList<double> SqlAmplitudeMaxList();
QList<int> FrequencyList();            // 10 .. 22000
// The points table of a new RTA class.
QJsonArray DefaultEjectionsArray();

}  // namespace competition
