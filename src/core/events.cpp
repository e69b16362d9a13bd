/*
 * Function-local static: one shared instance, built on first call.
 */
#include "core/events.h"

StationEvents& StationEvents::instance() {
  static StationEvents e;
  return e;
}
