/*
 * Turns desktop requests into GIO calls and hands failures back as text in a Result. To show an
 * item, its path becomes a file URI that goes to the file manager over the session bus; if that
 * fails, the parent folder is opened with the default handler instead. Errors that GLib allocates
 * pass to a unique_ptr, so early returns free them too.
 */
#include "platform/desktop/scrivania.h"

#include <gio/gio.h>

#include <memory>

namespace ql::platform {

namespace {

struct LiberaErrore {
  void operator()(GError* e) const { g_error_free(e); }
};
using Errore = std::unique_ptr<GError, LiberaErrore>;

// The ShowItems call blocks its thread, so a file manager that never answers holds it for 5
// seconds before the folder is tried.
constexpr int kAttesaDbusMs = 5000;

std::string messaggio(GError* e) { return e != nullptr ? e->message : "unknown error"; }

Result<std::string, std::string> indirizzo_di(const std::filesystem::path& p) {
  GError* grezzo = nullptr;
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(p).c_str(), nullptr, &grezzo);
  Errore errore(grezzo);
  if (uri == nullptr) return fail(messaggio(errore.get()));
  std::string testo(uri);
  g_free(uri);
  return testo;
}

// GIO's "Operation not supported" here means that no program is set up
// for that kind of address: the cause is known, and said plainly.
Result<void, std::string> apri_con_gestore(const std::string& indirizzo) {
  GError* grezzo = nullptr;
  if (!g_app_info_launch_default_for_uri(indirizzo.c_str(), nullptr, &grezzo)) {
    Errore errore(grezzo);
    if (g_error_matches(errore.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
      return fail(std::string("nothing on this computer is set up to open it"));
    }
    return fail(messaggio(errore.get()));
  }
  return {};
}

// Asks the file manager to open the item's folder with the item selected.
Result<void, std::string> mostra_via_dbus(const std::string& indirizzo) {
  GError* grezzo = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &grezzo);
  Errore errore(grezzo);
  if (bus == nullptr) return fail(messaggio(errore.get()));
  GVariantBuilder elementi;
  g_variant_builder_init(&elementi, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&elementi, "s", indirizzo.c_str());
  grezzo = nullptr;
  // In "(ass)", "as" takes the builder's contents and the last "s" is the startup id, left empty.
  // The call consumes the floating GVariant, so only the reply needs an unref.
  GVariant* risposta = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &elementi, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kAttesaDbusMs, nullptr, &grezzo);
  Errore errore_chiamata(grezzo);
  g_object_unref(bus);
  if (risposta == nullptr) return fail(messaggio(errore_chiamata.get()));
  g_variant_unref(risposta);
  return {};
}

class ScrivaniaGio final : public Scrivania {
 public:
  Result<void, std::string> apri_indirizzo(const std::string& indirizzo) override {
    return apri_con_gestore(indirizzo);
  }

  Result<void, std::string> mostra_elemento(const std::filesystem::path& percorso) override {
    auto indirizzo = indirizzo_di(percorso);
    if (!indirizzo.ok()) return fail(indirizzo.error());
    // The D-Bus error is dropped here: the caller learns only of a failure in the fallback.
    if (mostra_via_dbus(*indirizzo).ok()) return {};
    auto cartella = indirizzo_di(std::filesystem::absolute(percorso).parent_path());
    if (!cartella.ok()) return fail(cartella.error());
    return apri_con_gestore(*cartella);
  }
};

}  // namespace

Scrivania& scrivania_di_sistema() {
  static ScrivaniaGio scrivania;
  return scrivania;
}

}  // namespace ql::platform
