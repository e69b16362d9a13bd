/*
 * Holds the one process-wide StationConfig, built on the first call.
 */
#include "core/stationconfig.h"

StationConfig& Config() {
  static StationConfig c;
  return c;
}
