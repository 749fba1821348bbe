/*
 * Lays out a private folder tree with a copy of the tool, then steers and observes tool runs from
 * the test process. The constructor exports the two environment variables, which processes started
 * afterwards inherit, and the destructor unsets them. Setters leave files in the state folder and
 * getters read what a run left there. The object caches none of this, so a getter shows the files
 * as they are at the moment of the call.
 */
#include "testing/trivo/standin.h"

#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;

namespace ql::testing_trivo {

fs::path standin_binary() { return QL_TRIVO_STANDIN_PATH; }

StandinFolder::StandinFolder() : cartella_("ql_trivo") {
  fs::create_directories(root() / "trivo");
  fs::create_directories(state());
  fs::create_directories(work());
  // Needs the trivo folder created above; without it the copy throws and the test cannot start.
  fs::copy_file(standin_binary(), tool());
  ::setenv("QL_TRIVO_STATE", state().c_str(), 1);
  ::setenv("QL_TRIVO_FAULTS", "", 1);
}

StandinFolder::~StandinFolder() {
  ::unsetenv("QL_TRIVO_STATE");
  ::unsetenv("QL_TRIVO_FAULTS");
}

void StandinFolder::set_faults(const std::string& faults) {
  ::setenv("QL_TRIVO_FAULTS", faults.c_str(), 1);
}

void StandinFolder::set_program(uint16_t slot) {
  write_text(state() / "program", std::to_string(slot) + "\n");
}

std::string StandinFolder::program() const {
  auto t = read_text(state() / "program");
  // An empty result tells a test that no slot was ever stored, whereas get_program prints 0 in
  // that case.
  if (!t) return "";
  while (!t->empty() && t->back() == '\n') t->pop_back();
  return *t;
}

void StandinFolder::set_version(const std::string& version) {
  write_text(state() / "version", version + "\n");
}

std::string StandinFolder::version_now() const {
  auto t = read_text(state() / "version");
  if (!t) return kDefaultVersion;
  while (!t->empty() && (t->back() == '\n' || t->back() == '\r' || t->back() == ' ')) t->pop_back();
  return *t;
}

void StandinFolder::set_next_version(const std::string& version) {
  write_text(state() / "next_version", version + "\n");
}

std::optional<Bytes> StandinFolder::installed_image() const {
  return read_bytes(state() / "installed.bin");
}

void StandinFolder::set_setlists(const Bytes& file) { write_bytes(state() / "setlists.bin", file); }

Bytes StandinFolder::setlists() const {
  auto b = read_bytes(state() / "setlists.bin");
  return b ? *b : default_setlists();
}

bool StandinFolder::held() const { return fs::exists(state() / "held"); }

void StandinFolder::release() { write_text(state() / "release", ""); }

std::vector<std::vector<std::string>> StandinFolder::runs() const {
  std::vector<std::vector<std::string>> out;
  // A missing log reads as no runs. A run without arguments left an empty line, which still counts
  // and gives an empty vector.
  std::stringstream log(read_text(state() / "runs.log").value_or(""));
  std::string line;
  while (std::getline(log, line)) {
    std::vector<std::string> args;
    std::stringstream fields(line);
    std::string f;
    while (std::getline(fields, f, '\t')) args.push_back(f);
    out.push_back(args);
  }
  return out;
}

}  // namespace ql::testing_trivo
