#include "competition/leagues.h"

namespace competition {

int LoadLeagues(const QString&) { return 0; }
void ClearLeagues() {}

}  // namespace competition
