#include "firmware/installa.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "firmware/test/prova_firmware.h"
#include "firmware/scarica.h"
#include "library/oggetti.h"
#include "testing/supporto/fifo_muta.h"

namespace ql::firmware {
namespace {

using namespace std::chrono_literals;
using prova::PortaFinta;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A fifo whose writer waits to hand its bytes to the first reader that
// opens it. A test that nobody opened it for reads it itself at the end, so
// the writer ends.
class FifoInAttesa {
 public:
  // Opening a fifo for writing blocks until a reader opens it, so the open and the write happen on
  // a thread of their own. The fifo must exist before that thread starts. The thread works on its
  // own copies of the path and the bytes.
  FifoInAttesa(const std::filesystem::path& p, std::string byte) : p_(p) {
    std::filesystem::create_directories(p.parent_path());
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
    scrittore_ = std::thread([p, byte = std::move(byte)] {
      // A reader that opens the fifo only to refuse it closes it at once:
      // the write then fails with EPIPE, and the signal that comes with it
      // must not end the test program.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      // The signal mask belongs to the thread, so blocking SIGPIPE here leaves the rest of the
      // test program as it was.
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      (void)::write(fd, byte.data(), byte.size());
      ::close(fd);
    });
  }
  // A non-blocking open for reading succeeds at once, with or without a writer, and releases a
  // writer still waiting in its own open. Nothing drains the fifo here, so the bytes given to the
  // constructor must fit in the pipe's buffer or the join would never return.
  ~FifoInAttesa() {
    // Kept open until the writer is done, so that it never writes into a
    // fifo nobody reads.
    const int fd = ::open(p_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    scrittore_.join();
    if (fd >= 0) ::close(fd);
  }
  // The object owns a running thread and the one release of it, so it stays where it was built.
  FifoInAttesa(const FifoInAttesa&) = delete;
  FifoInAttesa& operator=(const FifoInAttesa&) = delete;

 private:
  std::filesystem::path p_;
  std::thread scrittore_;
};

// Starts each test from a state in which `spedisci(percorso())` succeeds, so a refusal comes from
// what the test itself changed.
class Installa : public prova::Firmware {
 protected:
  void SetUp() override {
    prova::Firmware::SetUp();
    conosci_scheda();
    immagine_ = prova::immagine({{0x08020000, 640}});
    metti_immagine(percorso(), immagine_);
    // The version the instrument reports after a successful run. A run that stops leaves it at
    // 1.2.0, which is how the tests tell the two apart.
    standin_.set_next_version("1.3.0");
    entra_in_aggiornamento();
  }

  std::filesystem::path percorso() const { return unita_dir() / "firmware" / "qv.bin"; }
  // Writes the bytes and, beside them, the hex fingerprint computed from those same bytes. Tests
  // that want a stale or absent fingerprint write the image file again, or for the first time,
  // with `scrivi_file`, which leaves the fingerprint alone.
  static void metti_immagine(const std::filesystem::path& p, const std::string& byte) {
    prova::scrivi_file(p, byte);
    prova::scrivi_file(file_impronta(p), library::impronta_esadecimale(library::impronta_di(byte)));
  }
  Result<prova::Json, std::string> spedisci(const std::filesystem::path& p) {
    return chiama("firmware_spedisci", {{"percorso", p.string()}});
  }

  // Kept so that tests can compare it with what was installed, or write it again elsewhere.
  std::string immagine_;
};

// The limit is a fixed 180 s plus 53 ms for each unit of the argument: 10000 gives 180 s + 530 s =
// 710 s. The values 1 and 2 catch rounding of the small part to whole seconds.
TEST_F(Installa, TheTimeLimitGrowsWithTheImage) {
  EXPECT_EQ(limite_installazione(1), 180053000000ns);
  EXPECT_EQ(limite_installazione(2), 180106000000ns);
  EXPECT_EQ(limite_installazione(10000), 710000000000ns);
}

TEST_F(Installa, InstallsThroughTrivoWithProgress) {
  auto r = spedisci(percorso());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 100);
  EXPECT_EQ(standin_.version_now(), "1.3.0");
  const auto installata = standin_.installed_image();
  ASSERT_TRUE(installata.has_value());
  EXPECT_EQ(std::string(installata->begin(), installata->end()), immagine_);
  const auto ev = eventi("firmware_avanzamento");
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back()["percento"], 100);
  // Compares neighbours only: the same percentage must not be announced twice in a row.
  for (std::size_t i = 1; i < ev.size(); ++i) EXPECT_NE(ev[i]["percento"], ev[i - 1]["percento"]);
  ASSERT_EQ(standin_.runs().size(), 1u);
  EXPECT_EQ(standin_.runs()[0][0], "upgrade_fw");
}

TEST_F(Installa, ARunThatStopsIsTrivosText) {
  // The 40 given here must come back as the percentage in the error text.
  standin_.set_faults("stop_at=40");
  auto r = spedisci(percorso());
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(),
              StartsWith("the update stopped at 40%. The instrument is still in the "
                         "bootloader: hold transpose while powering it on and start again.\n"));
  EXPECT_EQ(standin_.version_now(), "1.2.0");
}

// Two things are wrong at once, the missing tool and an image that does not exist. The error must
// name the tool, which fixes the order of the checks.
TEST_F(Installa, TrivoMissingComesFirst) {
  std::filesystem::remove_all(standin_.root() / "trivo");
  auto r = spedisci(cartella_ / "nothing-here.bin");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot find TRIVO, the tool that installs the firmware.");
}

TEST_F(Installa, RefusalsLeaveTheInstrumentAlone) {
  const std::filesystem::path fuori = cartella_ / "elsewhere" / "qv.bin";
  metti_immagine(fuori, immagine_);
  const std::filesystem::path vuota = unita_dir() / "firmware" / "empty.bin";
  // The fingerprint matches the empty content, so the refusal has to come from the content itself.
  metti_immagine(vuota, "");
  const std::filesystem::path cambiata = unita_dir() / "firmware" / "changed.bin";
  metti_immagine(cambiata, immagine_);
  // Replaces the 640-byte image with a 64-byte one while the fingerprint still describes the
  // first. The new content is a well-formed image, so the mismatch is what gets it refused.
  prova::scrivi_file(cambiata, prova::immagine({{0x08020000, 64}}));
  const std::filesystem::path senza = unita_dir() / "firmware" / "unchecked.bin";
  prova::scrivi_file(senza, immagine_);
  const std::filesystem::path giro = unita_dir() / "firmware" / ".." / "firmware" / "qv.bin";

  const std::pair<std::filesystem::path, std::string> casi[] = {
      {cartella_ / "none.bin",
       "The image could not be read: No such file or directory (os error 2)"},
      {vuota, "this file is not a valid update: "},
      {fuori, "Only an image downloaded for this unit, in its firmware folder, can be installed."},
      {cambiata, "This image is not the one that was downloaded and checked."},
      {senza, "This image is not the one that was downloaded and checked."},
  };
  for (const auto& [p, atteso] : casi) {
    auto r = spedisci(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_THAT(r.error(), StartsWith(atteso)) << p;
  }
  // Must come before the last call, which succeeds and so adds a run.
  EXPECT_THAT(standin_.runs(), IsEmpty());
  // A path that only walks around inside the folder is the same image.
  auto r = spedisci(giro);
  EXPECT_TRUE(r.ok()) << r.error();
}

// An image kept from an earlier run is asked about before anything is
// offered: the answer is the installation's own, and needs neither TRIVO
// nor the instrument.
TEST_F(Installa, AnImageIsCheckedAsTheInstallationWouldCheckIt) {
  const std::filesystem::path fuori = cartella_ / "elsewhere" / "qv.bin";
  metti_immagine(fuori, immagine_);
  const std::filesystem::path cambiata = unita_dir() / "firmware" / "changed.bin";
  metti_immagine(cambiata, immagine_);
  prova::scrivi_file(cambiata, prova::immagine({{0x08020000, 64}}));
  const std::filesystem::path senza = unita_dir() / "firmware" / "unchecked.bin";
  prova::scrivi_file(senza, immagine_);
  const std::filesystem::path casi[] = {cartella_ / "none.bin", fuori, cambiata, senza};
  for (const auto& p : casi) {
    auto chiesta = chiama("firmware_immagine", {{"percorso", p.string()}});
    auto installata = spedisci(p);
    ASSERT_FALSE(chiesta.ok()) << p;
    ASSERT_FALSE(installata.ok()) << p;
    // Compares the whole texts, so the check and the installation cannot drift apart in wording or
    // in which fault they report first.
    EXPECT_EQ(chiesta.error(), installata.error()) << p;
  }
  EXPECT_THAT(standin_.runs(), IsEmpty());

  // Done after the loop, because without TRIVO `spedisci` would fail on the missing tool before
  // looking at the image.
  std::filesystem::remove_all(standin_.root() / "trivo");
  emu_->set_update_mode(false);
  auto r = chiama("firmware_immagine", {{"percorso", percorso().string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 20);

  *p_.stato().uid_scheda.blocca() = std::string();
  // With the uid of the board emptied there is no unit whose folder the image could belong to, so
  // even the good image is refused.
  auto senza_unita = chiama("firmware_immagine", {{"percorso", percorso().string()}});
  ASSERT_FALSE(senza_unita.ok());
  EXPECT_EQ(senza_unita.error(), "read the instrument first, so we know which unit this is");
}

TEST_F(Installa, NothingIsReadBeforeItsPlaceAndSizeAreChecked) {
  const std::filesystem::path cartella = unita_dir() / "firmware";
  // Larger than any image; sparse, so it takes no room.
  const std::filesystem::path grande = cartella / "huge.bin";
  prova::scrivi_file(grande, "");
  // One byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(grande, kMassimoImmagine + 1);
  // A fingerprint file is present, so its absence cannot be the reason for the refusal. The size
  // has to be reported first.
  prova::scrivi_file(file_impronta(grande), std::string(64, '0'));
  const std::filesystem::path dispositivo = cartella / "device.bin";
  // The link sits in the folder but leads out of it, so the expected answer is the one about the
  // place, not one about the kind of file.
  std::filesystem::create_symlink("/dev/null", dispositivo);
  const FifoInAttesa fifo(cartella / "fifo.bin", "");
  // A checked image whose fingerprint is a fifo that would vouch for it.
  const std::filesystem::path con_fifo = cartella / "fifo-beside.bin";
  prova::scrivi_file(con_fifo, immagine_);
  // If this fifo were read it would yield the right fingerprint and the image would pass. The
  // expected refusal shows that a fingerprint is not accepted from a fifo.
  const FifoInAttesa impronta_fifo(file_impronta(con_fifo),
                                   library::impronta_esadecimale(library::impronta_di(immagine_)));

  const std::string fuori =
      "Only an image downloaded for this unit, in its firmware folder, can be installed. Nothing "
      "was sent to the instrument.";
  const std::pair<std::filesystem::path, std::string> casi[] = {
      {grande,
       "The image could not be read: it is larger than any firmware image can be (at most " +
           std::to_string(kMassimoImmagine) + " bytes)."},
      {dispositivo, fuori},
      {cartella / "fifo.bin",
       "The image could not be read: it is a named pipe (FIFO), not a regular file"},
      {con_fifo,
       "This image is not the one that was downloaded and checked. Download it again. Nothing was "
       "sent to the instrument."},
  };
  for (const auto& [p, atteso] : casi) {
    auto r = spedisci(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error(), atteso) << p;
  }
  EXPECT_THAT(standin_.runs(), IsEmpty());
}

// A disk that puts something else in the image's place at the moment it is
// opened for reading, after every check made on its path, and keeps the
// most bytes any read of that path brought back.
class DiscoCheScambia : public library::DiscoReale {
 public:
  // The path is compared as given, so it must be in the form the code under test reads by. The
  // test passes the canonical one.
  DiscoCheScambia(std::filesystem::path immagine, std::function<void()> scambia)
      : immagine_(std::move(immagine)), scambia_(std::move(scambia)) {}

  library::RisultatoIo<std::string> leggi(const library::Percorso& p,
                                          std::uint64_t massimo) override {
    // Both ways of reading go through `conta`, so the swap happens whichever of them the code
    // under test uses.
    return conta(p, [&] { return DiscoReale::leggi(p, massimo); });
  }
  library::RisultatoIo<std::string> leggi_file(const library::Percorso& p,
                                               std::uint64_t massimo) override {
    return conta(p, [&] { return DiscoReale::leggi_file(p, massimo); });
  }
  std::size_t piu_letti() const { return piu_letti_.load(); }

 private:
  // Reads of other paths pass straight through. For the image's path, `exchange` lets the first
  // read alone run the swap, before the real read starts. A later read sees what was put there.
  // Failed reads do not count towards the largest size.
  template <class F>
  library::RisultatoIo<std::string> conta(const library::Percorso& p, F leggi) {
    if (p != immagine_) return leggi();
    if (!scambiato_.exchange(true)) scambia_();
    auto r = leggi();
    if (r.ok() && r->size() > piu_letti_.load()) piu_letti_ = r->size();
    return r;
  }

  std::filesystem::path immagine_;
  std::function<void()> scambia_;
  std::atomic<bool> scambiato_{false};
  std::atomic<std::size_t> piu_letti_{0};
};

TEST_F(Installa, WhatTakesTheImagesPlaceAfterTheChecksIsNeverReadWhole) {
  // Resolved once, while the file exists: the swaps later remove it.
  const std::filesystem::path file = std::filesystem::canonical(percorso());
  std::optional<ql::prova::FifoMuta> fifo;
  struct Caso {
    const char* nome;
    std::function<void()> scambia;
    std::string atteso;
  } casi[] = {
      {"a file of 64 MiB",
       [&] {
         std::filesystem::remove(file);
         prova::scrivi_file(file, "");
         // Sparse: it takes no room, yet reads as 64 MiB.
         std::filesystem::resize_file(file, 64u << 20);
       },
       "The image could not be read: it is larger than any firmware image can be (at most " +
           std::to_string(kMassimoImmagine) + " bytes)."},
      {"a fifo nobody writes to",
       [&] {
         std::filesystem::remove(file);
         fifo.emplace(file);
       },
       "The image could not be read: it is a named pipe (FIFO), not a regular file"},
  };
  library::Disco* const reale = ambiente_.disco;
  for (const Caso& c : casi) {
    // Each command gets a fresh image and a fresh disk, since the swap works once per disk and
    // destroys the image.
    for (const char* comando : {"firmware_immagine", "firmware_spedisci"}) {
      SCOPED_TRACE(std::string(c.nome) + ", " + comando);
      metti_immagine(percorso(), immagine_);
      fifo.reset();
      DiscoCheScambia disco(file, c.scambia);
      ambiente_.disco = &disco;
      auto r = ql::prova::entro(
          20s,
          [&] {
            return chiama(comando, {{"percorso", percorso().string()}});
          },
          [&] {
            // Releases a read stuck on the fifo, so that a failure shows up as a missing result
            // and not as a test that hangs.
            if (fifo) fifo->sblocca();
          });
      // Put back before the assertions: a failed ASSERT leaves the test at once, and the
      // environment would keep pointing at a local disk that is gone.
      ambiente_.disco = reale;
      ASSERT_TRUE(r.has_value()) << "the read waited on what took the image's place";
      ASSERT_FALSE(r->ok());
      EXPECT_EQ(r->error(), c.atteso);
      // One byte past the limit is enough to know that a file is too large, so a bounded read
      // never needs more than that.
      EXPECT_LE(disco.piu_letti(), kMassimoImmagine + 1);
      // Clears away the fifo or the large file. Otherwise the next round would write its image
      // into a fifo and wait for a reader.
      std::filesystem::remove(file);
    }
  }
  EXPECT_THAT(standin_.runs(), IsEmpty());
}

TEST_F(Installa, APathHoldingANulIsRefusedNotCut) {
  // The part before the NUL is the path of the good image, so a path cut there would be accepted.
  // The NUL is added as a counted string because a literal "\0" would append nothing.
  const std::string con_nul = percorso().string() + std::string(1, '\0') + "ignored";
  for (const char* comando : {"firmware_immagine", "firmware_spedisci"}) {
    auto r = chiama(comando, {{"percorso", con_nul}});
    ASSERT_FALSE(r.ok()) << comando;
    EXPECT_EQ(r.error(),
              "The image could not be read: its path holds a NUL character, which no file name "
              "can hold.");
  }
  EXPECT_THAT(standin_.runs(), IsEmpty());
}

TEST_F(Installa, TheFingerprintBesideTheFileItselfDecides) {
  // A link placed elsewhere, with a fingerprint of its own beside it, to an
  // image of the folder that has none.
  const std::filesystem::path senza = unita_dir() / "firmware" / "unchecked.bin";
  prova::scrivi_file(senza, immagine_);
  const std::filesystem::path altrove = cartella_ / "elsewhere";
  std::filesystem::create_directories(altrove);
  std::filesystem::create_symlink(senza, altrove / "vouched.bin");
  prova::scrivi_file(file_impronta(altrove / "vouched.bin"),
                     library::impronta_esadecimale(library::impronta_di(immagine_)));
  // The link leads into the folder, so the place is accepted. The refusal then concerns the
  // fingerprint, which shows that it is looked for beside the target and not beside the link.
  auto rifiutata = spedisci(altrove / "vouched.bin");
  ASSERT_FALSE(rifiutata.ok());
  EXPECT_THAT(rifiutata.error(),
              StartsWith("This image is not the one that was downloaded and checked."));
  EXPECT_THAT(standin_.runs(), IsEmpty());

  // A link to the checked image: TRIVO is handed the file that was checked,
  // not a link that could be pointed elsewhere meanwhile.
  std::filesystem::create_symlink(percorso(), altrove / "checked.bin");
  auto r = spedisci(altrove / "checked.bin");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(standin_.runs().size(), 1u);
  EXPECT_EQ(standin_.runs()[0],
            (std::vector<std::string>{"upgrade_fw", std::filesystem::canonical(percorso())}));
}

// The four calls build on one another: two instruments in update mode, then just the foreign one,
// then none, then the right one with the unit no longer known.
TEST_F(Installa, OnlyTheUnitInUseAloneInUpdateMode) {
  altre_porte_ = {
      PortaFinta{"/dev/ttyACM5", device::kUpdateVid, device::kUpdatePid, "AAAAAAAA0000"}};
  auto due = spedisci(percorso());
  ASSERT_FALSE(due.ok());
  EXPECT_EQ(due.error(),
            "There is not exactly one Quiverel in update mode (2 found). Nothing was sent to the "
            "instrument.");

  // Leaves one port, with a serial that is not this unit's. The count is now right, so the
  // identity check is what refuses.
  emulatore_collegato_ = false;
  auto altra = spedisci(percorso());
  ASSERT_FALSE(altra.ok());
  EXPECT_EQ(
      altra.error(),
      "The Quiverel in update mode is not the unit in use. Nothing was sent to the instrument.");

  altre_porte_.clear();
  auto nessuna = spedisci(percorso());
  ASSERT_FALSE(nessuna.ok());
  EXPECT_THAT(nessuna.error(),
              StartsWith("There is not exactly one Quiverel in update mode (0 found)."));

  p_.stato().uid_scheda.blocca()->clear();
  // The emulator is back, so the number of instruments is right again and the empty uid is what
  // remains to be reported.
  emulatore_collegato_ = true;
  auto ignota = spedisci(percorso());
  ASSERT_FALSE(ignota.ok());
  EXPECT_EQ(ignota.error(), "read the instrument first, so we know which unit this is");
  EXPECT_THAT(standin_.runs(), IsEmpty());
}

}  // namespace
}  // namespace ql::firmware
