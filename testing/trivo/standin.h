// Test support around the TRIVO stand-in: a private folder laid out the way
// a release lays out TRIVO (<root>/trivo/quiverel) with an instrument state
// folder beside it (layout.h says what the state files hold).
//
// The stand-in reads two environment variables, which a StandinFolder sets
// for the test process (and so for every TRIVO it starts) and clears again:
//   QL_TRIVO_STATE   the state folder
//   QL_TRIVO_FAULTS  comma-separated misbehaviour, any of:
//     no_menu              prints no menu and exits (code 3)
//     no_quiverel          the menu lists no Quiverel
//     two_quiverels        the menu lists two (numbers 1 and 2)
//     repaint_menu         the Quiverel line is painted twice
//     exit_at_menu         prints the menu and exits without reading
//     done_before_menu     prints "Done." before the menu
//     hang_before_menu     never shows the menu
//     hang_before_opening  after the answer, never prints "Opening"
//     hang_after_opening   prints "Opening", then nothing more
//     stop_at=N            upgrade_fw stops at N% (exit 1; with
//                          hang_at_stop it hangs there instead)
//     step_ms=N            pause between upgrade_fw progress steps (2 ms)
//     no_progress          upgrade_fw prints no percentage on its way
//     short_file=N         download_all_setlists writes only N bytes
//     no_file              download_all_setlists writes no file
//     describe_no_name     describe_setlist prints no name line
//     describe_count=N     describe_setlist prints N entries
//     edit_ignored         rename, replace, upload and change_program
//                          change nothing (and still report success)
//     upload_ignored       upload_all_setlists alone changes nothing (and
//                          still reports success)
//     upload_hang          upload_all_setlists prints "Opening", then
//                          nothing more
//     upload_renames=N:X   upload_all_setlists keeps list N named X
//     download_fails_after_upload
//                          once upload_all_setlists has run, the
//                          instrument stops answering download_all_setlists
//     replace_fails=N      replace_setlist of list N fails (exit 1)
//     hang                 the Set List file verbs hang
//     hold=VERB            a run of VERB, once it has opened the port,
//                          waits until release() (see held())
//     colour               every line in colour escapes under a title
//     ignore_term          SIGTERM is ignored
//     exit_code=N          every exit uses code N
// Not thread-safe: one StandinFolder per test, created before any TRIVO run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/supporto/cartella_temporanea.h"
#include "testing/trivo/layout.h"

namespace ql::testing_trivo {

std::filesystem::path standin_binary();

class StandinFolder {
 public:
  StandinFolder();
  ~StandinFolder();
  StandinFolder(const StandinFolder&) = delete;
  StandinFolder& operator=(const StandinFolder&) = delete;

  // The folder that plays the running program's folder.
  const std::filesystem::path& root() const { return cartella_.percorso(); }
  std::filesystem::path tool() const { return root() / "trivo" / "quiverel"; }
  std::filesystem::path state() const { return root() / "state"; }
  // A scratch folder for the test's own files.
  std::filesystem::path work() const { return root() / "work"; }

  void set_faults(const std::string& faults);
  void set_program(uint16_t slot);
  std::string program() const;
  void set_version(const std::string& version);
  // The version the instrument reports now (the default when none was set).
  std::string version_now() const;
  // What a successful upgrade_fw installs: the version reported afterwards.
  void set_next_version(const std::string& version);
  // The bytes of the image the last successful upgrade_fw read, if any.
  std::optional<Bytes> installed_image() const;
  void set_setlists(const Bytes& file);
  Bytes setlists() const;
  // The arguments of every run so far, one vector per run.
  std::vector<std::vector<std::string>> runs() const;
  // With hold=VERB: whether a run of VERB waits at the hold (or did), and
  // letting it (and every later one) go on.
  bool held() const;
  void release();

 private:
  prova::CartellaTemporanea cartella_;
};

}  // namespace ql::testing_trivo
