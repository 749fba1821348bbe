// A stand-in for the maker's TRIVO tool, for tests. It prints what the real
// tool prints where the program reads it (port menu, "Opening", progress,
// "Done.", the verbs' answer lines) and keeps the instrument's state in the
// folder named by QL_TRIVO_STATE. QL_TRIVO_FAULTS, a comma-separated list,
// switches on misbehaviour; see standin.h for the list.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testing/trivo/layout.h"

namespace fs = std::filesystem;
using namespace ql::testing_trivo;

namespace {

// Filled once by load_faults before a verb runs. A fault given without a value is stored with an
// empty one, so being present is what switches it on.
std::map<std::string, std::string> g_faults;
// Stays empty when the variable is unset or empty. State reads then give their defaults and state
// writes are skipped.
fs::path g_state;
// Set in main before the dispatch, because hold_if_asked compares it with the verb named in the
// hold fault.
std::string g_verb;

void load_faults() {
  const char* env = std::getenv("QL_TRIVO_FAULTS");
  std::stringstream list(env ? env : "");
  std::string item;
  while (std::getline(list, item, ',')) {
    if (item.empty()) continue;
    // Splits at the first equals sign: "stop_at=40,hang_at_stop" stores stop_at with "40" and
    // hang_at_stop with "", while a later equals sign stays part of the value.
    auto eq = item.find('=');
    if (eq == std::string::npos) {
      g_faults[item] = "";
    } else {
      g_faults[item.substr(0, eq)] = item.substr(eq + 1);
    }
  }
  const char* state = std::getenv("QL_TRIVO_STATE");
  if (state && *state) g_state = state;
}

bool fault(const std::string& name) { return g_faults.count(name) != 0; }
// A fault that is present without a number counts as 0, not as the fallback: a bare stop_at stops
// at 0%.
long fault_number(const std::string& name, long otherwise) {
  auto it = g_faults.find(name);
  return it == g_faults.end() ? otherwise : std::atol(it->second.c_str());
}

void say(const std::string& line) {
  if (fault("colour")) {
    std::printf("\x1b]0;TRIVO\x07\x1b[32m%s\x1b[0m\n", line.c_str());
  } else {
    std::printf("%s\n", line.c_str());
  }
}

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

// Ends the process, so a verb never returns to main. The exit_code fault replaces the code of
// successes and failures alike.
[[noreturn]] void finish(int code) {
  std::fflush(stdout);
  std::exit(static_cast<int>(fault_number("exit_code", code)));
}

// hold=VERB: a run of VERB, its port open, leaves the file "held" in the
// state folder and waits until the test puts "release" there.
void hold_if_asked() {
  auto it = g_faults.find("hold");
  if (it == g_faults.end() || it->second != g_verb || g_state.empty()) return;
  // Written before the first look for release, so a test that sees it knows the port step was
  // reached. If release already exists, held is still written but the run does not wait.
  write_text(g_state / "held", "");
  while (!fs::exists(g_state / "release")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void log_run(int argc, char** argv) {
  if (g_state.empty()) return;
  // Appending lets every process add its own line. It happens before the verb is checked, so runs
  // that end in the usage message are logged too.
  std::ofstream log(g_state / "runs.log", std::ios::app);
  for (int i = 1; i < argc; ++i) log << (i > 1 ? "\t" : "") << argv[i];
  log << "\n";
}

std::string state_text(const char* name, const std::string& otherwise) {
  if (g_state.empty()) return otherwise;
  auto t = read_text(g_state / name);
  // Only a missing file gives the fallback; a file that exists but is blank gives an empty string.
  if (!t) return otherwise;
  while (!t->empty() && (t->back() == '\n' || t->back() == '\r' || t->back() == ' ')) t->pop_back();
  return *t;
}

void set_state_text(const char* name, const std::string& value) {
  if (!g_state.empty()) write_text(g_state / name, value + "\n");
}

Bytes instrument_setlists() {
  if (!g_state.empty()) {
    if (auto b = read_bytes(g_state / "setlists.bin")) return *b;
  }
  return default_setlists();
}

// Versions compare number by number: 1.1.10 is newer than 1.1.5.
bool older_than_1_1_5(const std::string& version) {
  std::vector<long> parts;
  std::stringstream s(version);
  std::string p;
  while (std::getline(s, p, '.')) parts.push_back(std::atol(p.c_str()));
  parts.resize(3, 0);
  std::vector<long> oldest{1, 1, 5};
  return parts < oldest;
}

// The numbered device menu; returns after a valid answer.
void port_menu(bool update_mode) {
  if (fault("hang_before_menu")) hang();
  if (fault("no_menu")) {
    say("No serial devices found.");
    finish(3);
  }
  if (fault("done_before_menu")) say("Done.");
  say("Looking for devices...");
  std::string quiverel = update_mode ? "Quiverel bootloader (ttyACM0)" : "Quiverel (ttyACM0)";
  say("0 - Serial port (ttyS0)");
  long mine = 1;
  if (!fault("no_quiverel")) {
    say("1 - " + quiverel);
    if (fault("repaint_menu")) {
      // The cursor moves up and the same entry is printed again, so the raw output holds number 1
      // twice. A reader has to merge equal numbers, as menu_unico in the console does.
      std::printf("\x1b[2A\r");
      say("1 - " + quiverel);
      say("");
    }
  }
  if (fault("two_quiverels")) say("2 - Quiverel (ttyACM1)");
  std::printf("Select device: ");
  std::fflush(stdout);
  if (fault("exit_at_menu")) finish(0);
  char line[64];
  // Waits for a whole line. The console ends its answer with a carriage return, which a terminal
  // in its default mode turns into the newline needed here; end of input exits with code 2.
  if (!std::fgets(line, sizeof line, stdin)) finish(2);
  char* end = nullptr;
  long chosen = std::strtol(line, &end, 10);
  // Only 1 is accepted, even when a second Quiverel is listed. The end pointer catches an answer
  // without digits.
  if (end == line || chosen != mine || fault("no_quiverel")) {
    say("Invalid device.");
    finish(2);
  }
}

// After the answer: the port is opened and the instrument asked.
void open_port() {
  if (fault("hang_before_opening")) hang();
  say("Opening /dev/ttyACM0...");
  hold_if_asked();
  if (fault("hang_after_opening")) hang();
  // Checked last, so an old instrument still prints "Opening" and can still be held before it
  // times out. upgrade_fw does not come through here, which lets it update a version that answers
  // no other verb.
  if (older_than_1_1_5(state_text("version", kDefaultVersion))) {
    say("Timed out waiting for the instrument.");
    finish(1);
  }
}

int upgrade_fw(const std::string& file) {
  port_menu(true);
  // Read after the menu answer but before the port opens, so an unreadable image fails without
  // "Opening" being printed.
  auto image = read_bytes(file);
  if (!image) {
    say("Cannot read " + file);
    finish(1);
  }
  if (fault("hang_before_opening")) hang();
  say("Opening /dev/ttyACM0...");
  hold_if_asked();
  long stop = fault_number("stop_at", -1);
  long step_ms = fault_number("step_ms", 2);
  // Progress goes 0, 5, ... 100, so stop_at takes effect only on a multiple of 5 in that range: 40
  // ends the run at the ninth step, 42 lets it complete. The default of -1 never matches.
  for (long p = 0; p <= 100; p += 5) {
    if (!fault("no_progress")) std::printf("\r[%3ld%%] Writing flash", p);
    std::fflush(stdout);
    if (p == stop) {
      std::printf("\n");
      if (fault("hang_at_stop")) hang();
      say("Write failed.");
      finish(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
  }
  std::printf("\n");
  // Reached only after the full loop, so a stopped upgrade leaves the installed image and the
  // version as they were.
  if (!g_state.empty()) write_bytes(g_state / "installed.bin", *image);
  std::string next = state_text("next_version", "");
  if (!next.empty()) {
    set_state_text("version", next);
    std::error_code ec;
    // Consumes the pending version, so another upgrade keeps the current one until a test sets a
    // new one.
    fs::remove(g_state / "next_version", ec);
  }
  say("Done.");
  finish(0);
}

int upload(const std::string& file) {
  port_menu(false);
  open_port();
  auto b = read_bytes(file);
  if (!b || b->size() < kFileSize) {
    say("Set List file missing or too short.");
    finish(1);
  }
  if (fault("upload_hang")) hang();
  if (!g_state.empty() && !fault("edit_ignored") && !fault("upload_ignored")) {
    Bytes kept = *b;
    // "N:name": the instrument keeps list N under another name than sent.
    if (auto it = g_faults.find("upload_renames"); it != g_faults.end()) {
      // For example "3:Live" gives list 3 the name "Live". Without a colon the whole value is read
      // as the number and the name becomes empty.
      const auto colon = it->second.find(':');
      const unsigned n = static_cast<unsigned>(std::atol(it->second.substr(0, colon).c_str()));
      set_list_name(kept, n, std::string(kNameSize, '\0'));
      set_list_name(kept, n, colon == std::string::npos ? "" : it->second.substr(colon + 1));
    }
    write_bytes(g_state / "setlists.bin", kept);
  }
  // Written even when the upload was told to change nothing. It stays in the state folder, where a
  // later download process finds it for download_fails_after_upload.
  set_state_text("uploaded", "yes");
  say("Sent 9 Set Lists.");
  say("Done.");
  finish(0);
}

int download(const std::string& file) {
  port_menu(false);
  open_port();
  if (fault("download_fails_after_upload") && !state_text("uploaded", "").empty()) {
    say("Timed out waiting for the instrument.");
    finish(1);
  }
  if (!fault("no_file")) {
    Bytes b = instrument_setlists();
    long short_by = fault_number("short_file", -1);
    // Can only shorten: 1999 drops the last byte of a 2,000-byte file, 5000 leaves it whole.
    if (short_by >= 0 && static_cast<size_t>(short_by) < b.size())
      b.resize(static_cast<size_t>(short_by));
    if (!write_bytes(file, b)) {
      say("Cannot write " + file);
      finish(1);
    }
  }
  say("Received 9 Set Lists.");
  say("Done.");
  finish(0);
}

int change_program(const std::string& slot) {
  port_menu(false);
  open_port();
  char* end = nullptr;
  long n = std::strtol(slot.c_str(), &end, 10);
  // The whole text must be a number, so "12a" is refused. The empty check is needed because an
  // empty text would otherwise parse as slot 0.
  if (slot.empty() || *end != 0 || n < 0 || n > 499) {
    say("Invalid program number.");
    finish(1);
  }
  if (!fault("edit_ignored")) set_state_text("program", std::to_string(n));
  say("Program changed.");
  say("Done.");
  finish(0);
}

int get_program() {
  port_menu(false);
  open_port();
  say("Current program: " + state_text("program", "0"));
  say("Done.");
  finish(0);
}

int get_fw_version() {
  port_menu(false);
  open_port();
  // open_port has already ended the run for versions below 1.1.5, so those are never printed here.
  say("FW version: " + state_text("version", kDefaultVersion));
  say("Done.");
  finish(0);
}

// The file verbs never open a port. Each needs a whole Set List file.
Bytes file_or_exit(const std::string& file) {
  // Comes before the file is read, so describe, rename and replace hang whether or not their file
  // is valid.
  if (fault("hang")) hang();
  auto b = read_bytes(file);
  if (!b || b->size() < kFileSize) {
    say("Error: " + file + " is not a Set List file.");
    finish(1);
  }
  return *b;
}

unsigned list_or_exit(const std::string& list) {
  // Text without a leading number becomes 0 and is refused by the range check.
  long n = std::atol(list.c_str());
  if (n < 1 || n > static_cast<long>(kLists)) {
    say("Error: Set List number must be 1 to 9.");
    finish(1);
  }
  return static_cast<unsigned>(n);
}

int describe(const std::string& file, const std::string& list) {
  Bytes b = file_or_exit(file);
  unsigned n = list_or_exit(list);
  if (!fault("describe_no_name")) say("Setlist name: '" + list_name(b, n) + "'");
  say("Content:");
  auto entries = list_entries(b, n);
  // A count above 100 wraps round to the first entries: 101 prints entry 0 again at the end.
  long count = fault_number("describe_count", kEntriesPerList);
  for (long i = 0; i < count; ++i)
    say(std::to_string(entries[static_cast<size_t>(i) % kEntriesPerList]));
  finish(0);
}

int rename_list(const std::string& file, const std::string& list, const std::string& name) {
  Bytes b = file_or_exit(file);
  unsigned n = list_or_exit(list);
  if (!fault("edit_ignored")) set_list_name(b, n, name);
  write_bytes(file, b);
  say("Renamed.");
  finish(0);
}

int replace_list(const std::string& file, const std::string& list, const std::string& numbers) {
  Bytes b = file_or_exit(file);
  unsigned n = list_or_exit(list);
  std::ifstream in(numbers);
  std::array<uint16_t, kEntriesPerList> entries{};
  size_t count = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (count == kEntriesPerList) {
      // A line beyond the hundredth makes the count 101 and ends the loop before the array is
      // overrun, so the check below refuses it. Blank lines count as entries of 0.
      count++;
      break;
    }
    entries[count++] = static_cast<uint16_t>(std::atol(line.c_str()));
  }
  if (count != kEntriesPerList) {
    say("Error: expected 100 numbers.");
    finish(1);
  }
  // List numbers start at 1, so the default of 0 matches none. Failing here, before the write,
  // leaves the file untouched.
  if (fault_number("replace_fails", 0) == static_cast<long>(n)) {
    say("Error: Set List " + std::to_string(n) + " could not be written.");
    finish(1);
  }
  if (!fault("edit_ignored")) set_list_entries(b, n, entries);
  write_bytes(file, b);
  say("Replaced.");
  finish(0);
}

}  // namespace

int main(int argc, char** argv) {
  // Without buffering, the prompt and the progress text, which end in no newline, reach the reader
  // at once, and output printed before a hang is not held back.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Must come first: the signal choice needs the faults and log_run needs the state folder.
  load_faults();
  if (fault("ignore_term")) std::signal(SIGTERM, SIG_IGN);
  log_run(argc, argv);
  std::vector<std::string> a(argv + 1, argv + argc);
  auto verb = a.empty() ? std::string() : a[0];
  g_verb = verb;
  // The argument count must match exactly; otherwise the run falls through to the usage message
  // and exits with 1 without showing a menu.
  if (verb == "upgrade_fw" && a.size() == 2) return upgrade_fw(a[1]);
  if (verb == "upload_all_setlists" && a.size() == 2) return upload(a[1]);
  if (verb == "download_all_setlists" && a.size() == 2) return download(a[1]);
  if (verb == "change_program" && a.size() == 2) return change_program(a[1]);
  if (verb == "get_program" && a.size() == 1) return get_program();
  if (verb == "get_fw_version" && a.size() == 1) return get_fw_version();
  if (verb == "describe_setlist" && a.size() == 3) return describe(a[1], a[2]);
  if (verb == "rename_setlist" && a.size() == 4) return rename_list(a[1], a[2], a[3]);
  if (verb == "replace_setlist" && a.size() == 4) return replace_list(a[1], a[2], a[3]);
  say("usage: quiverel <verb> [arguments]");
  finish(1);
}
