/*
 * Defines the version command: it prints the station's version and returns 0.
 */
#include "cli.h"

#include "core/version.h"

static CliCommand cmdVersion("version", "print the station's version", [](const QStringList&) {
  cli::out(StationVersion());
  return 0;
});
