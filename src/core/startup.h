#pragma once
// Start-up switches: filled once from the command line, read by the device
// scan, the serial/Bluetooth meters and the measurement start.

#include <QStringList>

struct StartupSwitches {
  bool bRBRMode = false;            // "-RBRMODE": SQL octave corrections shown
  bool bNoMCCmode = false;          // "-NOMC": the scan skips the DAQ board
  bool scanBluetooth = true;        // "scanbluetooth"
  int wirelessPortSpeed = 115200;   // "cps9600" and the other exact speed words
  bool wirelessPortSpeedGiven = false;  // one of those words was on the command line
  // The line speed of the serial meter ports: the speed word when given,
  // else the meters' own 57 600.
  int meterPortSpeed() const { return wirelessPortSpeedGiven ? wirelessPortSpeed : 57600; }
  bool wirelessAveragingMaxP = false;  // any argument containing "averagingmaxp"
  int wirelessSampleRate = 512;
  int bluetoothFFTSize = 512;
  unsigned wirelessFFTConst = 0;    // shown in the start-up log only

  // Applies the command-line rules to the arguments (without the program
  // name). With five or more arguments every argument is ignored.
  void parseCommandLine(const QStringList& args);
  // Accepts 512, 1024 or 2048; any other value changes nothing.
  void setBluetoothFFTSize(int size);
};

// The station's switches (one per process).
StartupSwitches& Switches();
