"""The AC/DC page with two channels in the same mode against the simulated
Tamsel unit: both AC, then both DC; each channel shows its own sensor's
volts, amperes and power within 0.5 %."""

import sys

from power_e2e import RUNS, run


def main():
    for r in RUNS[1:]:
        run(*r)
    return 0


if __name__ == "__main__":
    sys.exit(main())
