// Event database files of any content: the envelope, the XML and the object
// mapping must never crash, and whatever loads must save and load again with
// the same events and members.
//
// First byte odd: the rest is a whole file (envelope included). Even: the
// rest is the plain XML, enciphered here so that the parser is reached.

#include "competition/ciphers.h"
#include "competition/eventdb.h"
#include "core/log.h"

#include <QCoreApplication>

#include <cstdlib>

using namespace competition;

namespace {
size_t memberCount(const EventDatabase& db) {
  size_t n = 0;
  for (const auto& e : db.events) n += e->MemberList.size();
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    SetLogSink([](const QString&) {});
    return true;
  }();
  (void)init;
  if (size < 1) return 0;
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const QByteArray file = (data[0] & 1) ? rest : SealEventDb(rest);

  EventDatabase own;
  if (LoadEventDbData(file, QStringLiteral("eventmode.db"), own, true)) {
    for (auto& e : own.events) {
      e->ReCalcMembersRate();
      for (auto& m : e->MemberList) {
        for (auto& ms : m->lstMeasures) {
          (void)ms->GetResultStrForStanding();
          (void)ms->GetExResultStr();
          QString t;
          FormatAcdcResult(ms->ResultAdditData, t);
        }
        (void)e->GetMemberStandRate(m.get());
        (void)m->SpeakerRate();
      }
    }
    std::vector<const TEvent*> list;
    for (const auto& e : own.events) list.push_back(e.get());
    EventDatabase again;
    if (!LoadEventDbData(SealEventDb(EventDbDocument(list)), QStringLiteral("eventmode.db"), again, true)) std::abort();
    if (again.events.size() != own.events.size() || memberCount(again) != memberCount(own)) std::abort();
  }

  EventDatabase foreign;
  LoadEventDbData(file, QStringLiteral("Lane2.db"), foreign, false);
  return 0;
}
