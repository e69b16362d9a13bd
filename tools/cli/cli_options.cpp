// The options of varnaby-cli's commands, declared for the option parser,
// --help, the manual page and the bash completion. Kept here, in one table,
// for the commands written before declarations existed; a new command may
// declare its options beside its own CliCommand instead.

#include "cli.h"

namespace {

// One help text for --mode, shared by analyze and measure so both list the same modes. Adjacent
// string literals join at compile time into a single const char*, which fits CliOption::help.
#define MODE_HELP "measuring mode: pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, pmRealSPL, pmAllAroundSPL, " \
                  "pmSubsonicSuicide or pmWind"

// Each table is a namespace-scope const object kept only for its constructor, which registers
// these options under the command's name. A nullptr value marks a flag, so giving --peak-hold a
// value is refused.
const CliOptions analyzeOptions(
    "analyze", "analyze FILE --mode MODE [options]",
    {{"mode", "MODE", MODE_HELP},
     {"rate", "HZ", "sample rate (default: the file's)"},
     {"block", "N", "block length, a power of two from 256 to 32768 (default: the mode's)"},
     {"ref", "DB", "reference level added to every level (default 0)"},
     {"range", "MIN:MAX", "level range in dB, or frequency range in Hz for spectrum modes"},
     {"bound", "HZ", "frequency bound (default 120)"},
     {"fraction", "F", "octave fraction of the bands: 1, 3, 6, 9, 12, 24 or 48"},
     {"peak-hold", nullptr, "hold the peaks"},
     {"weighting", "A|B|C|D", "frequency weighting"},
     {"channel", "C", "channel of the file to print (default 1)"}});

// Options are keyed by command, so measure may repeat analyze's names (mode, rate, block) with its
// own help texts. The defaults and ranges quoted here are help text only, because the table checks
// no value.
const CliOptions measureOptions(
    "measure", "measure FILE --mode MODE [options]",
    {{"mode", "MODE", MODE_HELP},
     {"rate", "HZ", "sample rate (default: the file's)"},
     {"block", "N", "block length, a power of two from 256 to 32768"},
     {"ref", "DB", "reference level"},
     {"range", "MIN:MAX", "level or frequency range"},
     {"fraction", "F", "octave fraction of the bands"},
     {"weighting", "A|B|C|D", "frequency weighting"},
     {"period", "S", "measure period in seconds of audio, or none"},
     {"stop-after-block", "K", "press Stop once block K (from 0) was shown"},
     {"peak-hold", nullptr, "the page's peak hold box"},
     {"freq-detector", nullptr, "the page's frequency detector box"},
     {"decimals", "1|2", "rounding of the levels (default 1)"},
     {"bound", "HZ", "frequency bound"},
     {"avg-period", "N", "AVG period in blocks, 1 to 20 (bass ride)"},
     {"class", "MIN:MAX", "the available amplitudes of the class"},
     {"min-spl", "DB", "Real SPL minimum level (default 135)"},
     {"freq-indent", "HZ", "Real SPL frequency indent (default 10)"},
     {"target", "F:K", "target frequency and coefficient"},
     {"wind", "UNIT:ALGO:COEFF", "wind unit (m/s, km/h, mph), algorithm (AMP, RMS, FZ) and coefficient"},
     {"rta-display", "peak|points|thd|average|integral", "what the RTA main screen shows"},
     {"points-base", "average|DB", "base of the RTA points"},
     {"max-score", "N", "maximum RTA score (default 100)"},
     {"rules", "E,S,K;...", "RTA point rules"},
     {"tone", "LEVEL:COUNT:MINDUR:MAXDUR", "tick the tone counter (pmSPL, pmAVG_BASSRIDE)"}});

// The allowed system keys appear only in this help line; the table lets any value through for
// --system.
const CliOptions calibrationOptions(
    "calibration", "calibration --id \"HARDWARE ID\" [--model M] [--system KEY]",
    {{"id", "ID", "hardware identifier of the device"},
     {"model", "M", "device model"},
     {"system", "KEY", "system key: WINXP, WINVISTA, WIN7 or WIN8"}});

// Every option here takes a value, so a bare --out with nothing after it is refused as a missing
// value before capture runs.
const CliOptions captureOptions(
    "capture", "capture --device DEVICE --rate HZ --channels 1|2 --seconds S --out FILE",
    {{"device", "DEVICE", "caption or endpoint id of the capture device"},
     {"rate", "HZ", "sample rate, 1 to 384000"},
     {"channels", "1|2", "number of channels"},
     {"seconds", "S", "length of the recording, above 0 and at most 3600"},
     {"out", "FILE", "WAV file to write"}});

// The actions list supplies "list" as the word bash completion offers right after "daq", and the
// word shown beside the command in the manual page.
const CliOptions daqOptions("daq", "daq list [--library PATH]",
                            {{"library", "PATH", "the vendor library to load (default: the setting)"}}, {"list"});

// These names must stay the same as those cli_devices::ScanOptions::fromArgs reads and
// ScanOptionNames lists. A flag missing here is refused as unknown before the scan runs.
const CliOptions devicesOptions("devices", "devices [--no-bluetooth] [--no-network] [--no-daq]",
                                {{"no-bluetooth", nullptr, "skip the Bluetooth meters"},
                                 {"no-network", nullptr, "skip the Tamsel unit on the network"},
                                 {"no-daq", nullptr, "skip the DAQ board"}});

// The table is flat: the parser accepts each option with any action, so the action names in
// parentheses in the help texts only guide the user.
const CliOptions eventOptions(
    "event", "event list|export|import|bracket DB [options]",
    {{"with-foreign", "DIR", "also read the other stations' databases in DIR (list, import)"},
     {"event", "E", "the event, by caption or guid (export, import, bracket)"},
     {"format", "html|csv", "export format"},
     {"out", "FILE", "file to export to"},
     {"bracket", "CLASS", "export the bracket of CLASS"},
     {"result-mode", "best|last|average|summation", "how a member's measurements make a result"},
     {"count", "N", "measurements counted by the result mode"},
     {"csv", "FILE", "member list to import"},
     {"class", "CLASS", "the class of the bracket"},
     {"seed", nullptr, "seed a fresh bracket"},
     {"tick", "LEVEL:SLOT", "tick the winner of a pair"},
     {"untick", "LEVEL:SLOT", "untick the winner of a pair"},
     {"third-place", "on|off", "the pair for third place"}},
    {"list", "export", "import", "bracket"});

// An empty option list still counts as a declaration, so any --name given to eventdb is refused as
// unknown instead of being read as an option with a value.
const CliOptions eventdbOptions("eventdb", "eventdb decrypt FILE | encrypt XMLFILE OUT | check FILE | resave IN OUT", {},
                                {"decrypt", "encrypt", "check", "resave"});

// As with eventdb, there are no options and only actions, so the files in the synopsis arrive as
// positional words.
const CliOptions leagueOptions("league", "league check FILE | decrypt FILE | sign JSONFILE OUT", {},
                               {"check", "decrypt", "sign"});

// The synopsis marks --timeout-ms as optional. Its default and range, like the even byte count,
// are stated here only as help.
const CliOptions meterOptions("meter", "meter read --port PATH --bytes N [--timeout-ms T]",
                              {{"port", "PATH", "serial port of the meter"},
                               {"bytes", "N", "bytes to read (even, 2 or more)"},
                               {"timeout-ms", "T", "how long to wait, 1 to 3600000 ms (default 3000)"}},
                              {"read"});

// No password option exists, so --password is refused as unknown and only the name of a file
// holding the password can be given. The two flags stand for answering Yes to the questions named
// in their help.
const CliOptions syncOptions(
    "sync", "sync [options]",
    {{"host", "HOST", "FTP server (default: the setting)"},
     {"port", "PORT", "FTP port, 1 to 65535"},
     {"login", "NAME", "FTP login"},
     {"password-file", "FILE", "file holding the FTP password (never on the command line)"},
     {"station", "NAME", "this station's subdivision name"},
     {"tls", "try|require|off", "FTP over TLS"},
     {"ca-file", "PEM", "certificate authorities to trust"},
     {"upload-smaller", nullptr, "answer Yes to uploading a database smaller than the server's"},
     {"download-own", nullptr, "answer Yes to replacing the local database with the server's copy"}});

// --seconds serves both record and discover under one name, because options belong to the command
// and not to its actions.
const CliOptions tamselOptions("tamsel", "tamsel probe TARGET | record TARGET --seconds S [--mask M] | discover [--seconds S]",
                               {{"seconds", "S", "how long to record or listen"},
                                {"mask", "M", "channel mask of the recording"}},
                               {"probe", "record", "discover"});

// The parser does not tie export-only options such as --csv to export, so they also pass with
// dump.
const CliOptions bankOptions("bank", "bank dump FILE | bank export FILE --csv OUT [options]",
                             {{"csv", "OUT", "CSV file to write (export)"},
                              {"units", "ms|m|phase|amplitude", "units of the delay columns"},
                              {"octave", "1|3|6|9|12|24", "octave fraction of the spectrum columns"},
                              {"ref", "DB", "reference level"},
                              {"bin-width", "HZ", "width of a spectrum bin"}},
                             {"dump", "export"});

// The last three flags repeat the devices table's scan switches under the same names, with the
// help prefix "device scan:". --store and --reset are separate flags, and the table does not
// forbid giving both.
const CliOptions calibrateOptions(
    "calibrate", "calibrate --device D --level DB [--mode spl|rta] [--freq HZ] [--seconds S] [--store|--reset]",
    {{"device", "D", "caption, endpoint, port or serial number of the device"},
     {"level", "DB", "the known level the meter is exposed to"},
     {"mode", "spl|rta", "level family to calibrate"},
     {"freq", "HZ", "expected frequency of the test tone"},
     {"seconds", "S", "length of the measurement, 1 to 60"},
     {"store", nullptr, "store the calibration"},
     {"reset", nullptr, "drop the stored calibration"},
     {"no-bluetooth", nullptr, "device scan: skip the Bluetooth meters"},
     {"no-network", nullptr, "device scan: skip the Tamsel unit on the network"},
     {"no-daq", nullptr, "device scan: skip the DAQ board"}});

// Two forms share one option table: --reference and --recording for files, --play and --record for
// live runs. The "(live)" and "(from files)" marks are help text, and the parser accepts any mix.
const CliOptions delayOptions(
    "delay", "delay --reference REF.wav --recording REC.wav [options] | delay --play SINK --record SOURCE [options]",
    {{"reference", "REF.wav", "reference signal (from files)"},
     {"recording", "REC.wav", "recorded signal (from files)"},
     {"play", "SINK", "sound server sink to play the test signal on (live)"},
     {"record", "SOURCE", "sound server source to record (live)"},
     {"sync", "SOURCE", "source of the synchronisation channel (live)"},
     {"channels", "1|2", "channels recorded (live)"},
     {"out-recording", "FILE.wav", "keep the recording (live)"},
     {"out-reference", "FILE.wav", "keep the reference (live)"},
     {"from", "HZ", "lowest band (default 20)"},
     {"to", "HZ", "highest band (default 16000)"},
     {"units", "ms|m|phase|amplitude", "units of the delays"}});

// The multipliers' range of 0 to 100 and the defaults are help text only; the table checks no
// value.
const CliOptions powerOptions(
    "power", "power FILE.wav [options]",
    {{"mode", "ac|dc", "current kind (default ac)"},
     {"noise-reduction", "on|off", "noise reduction (default on)"},
     {"ref-volts", "V", "reference voltage"},
     {"ref-amps", "A", "reference current"},
     {"volts-divider", "D", "voltage divider"},
     {"amps-divider", "D", "current divider"},
     {"mult-volt", "M", "voltage multiplier, 0 to 100"},
     {"mult-amp", "M", "current multiplier, 0 to 100"},
     {"hold", "NAME", "hold of the shown values (default None)"},
     {"csv", "OUT", "also write the blocks as CSV"}});

// Declared empty so that version refuses an unknown option instead of reading the word after it as
// that option's value.
const CliOptions versionOptions("version", "version", {});

}  // namespace
