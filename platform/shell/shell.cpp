#include "platform/shell/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>

#include "core/text.h"
#include "platform/shell/interfaccia_script.h"
#include "platform/shell/messaggio_pagina.h"
#include "platform/shell/permessi.h"

namespace ql::platform::shell {

namespace {

constexpr const char* kSchema = "quiverel";
constexpr const char* kOrigine = "quiverel://localhost/";

std::string gettone_casuale() {
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 32; ++i) s += core::kHexDigits[rd() % 16];
  return s;
}

// The accelerator text of the menu model, shown beside an item.
bool leggi_acceleratore(const std::string& a, guint* tasto, GdkModifierType* mod) {
  *tasto = 0;
  *mod = static_cast<GdkModifierType>(0);
  std::string resto = a;
  for (;;) {
    auto p = resto.find('+');
    if (p == std::string::npos || p + 1 == resto.size()) break;
    std::string m = resto.substr(0, p);
    if (m == "CmdOrCtrl" || m == "Ctrl" || m == "Control") {
      *mod = static_cast<GdkModifierType>(*mod | GDK_CONTROL_MASK);
    } else if (m == "Shift") {
      *mod = static_cast<GdkModifierType>(*mod | GDK_SHIFT_MASK);
    } else if (m == "Alt") {
      *mod = static_cast<GdkModifierType>(*mod | GDK_MOD1_MASK);
    } else {
      return false;
    }
    resto = resto.substr(p + 1);
  }
  if (resto == "Enter") {
    *tasto = GDK_KEY_Return;
  } else if (resto.size() == 1) {
    *tasto = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(resto[0])));
  } else {
    *tasto = gdk_keyval_from_name(resto.c_str());
  }
  return *tasto != 0 && *tasto != GDK_KEY_VoidSymbol;
}

// How long the settings portal may take to answer; the window does not wait.
constexpr int kAttesaPortaleMs = 500;

// The desktop's light or dark choice, as the settings portal reports it
// (org.freedesktop.appearance color-scheme: 1 prefers dark, 2 light). GTK 3
// does not follow it by itself; the web view follows GTK's setting.
void segui_tema(GVariant* valore) {
  while (valore != nullptr && g_variant_is_of_type(valore, G_VARIANT_TYPE_VARIANT)) {
    GVariant* dentro = g_variant_get_variant(valore);
    g_variant_unref(valore);
    valore = dentro;
  }
  if (valore == nullptr) return;
  if (g_variant_is_of_type(valore, G_VARIANT_TYPE_UINT32)) {
    guint32 schema = g_variant_get_uint32(valore);
    if (schema == 1 || schema == 2) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   schema == 1 ? TRUE : FALSE, nullptr);
    }
  }
  g_variant_unref(valore);
}

void su_impostazione_portale(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* parametri, gpointer) {
  const gchar* spazio = nullptr;
  const gchar* chiave = nullptr;
  GVariant* valore = nullptr;
  g_variant_get(parametri, "(&s&sv)", &spazio, &chiave, &valore);
  if (g_strcmp0(spazio, "org.freedesktop.appearance") == 0 &&
      g_strcmp0(chiave, "color-scheme") == 0) {
    segui_tema(valore);
  } else if (valore != nullptr) {
    g_variant_unref(valore);
  }
}

void su_risposta_portale(GObject* bus, GAsyncResult* esito, gpointer) {
  GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), esito, nullptr);
  if (r == nullptr) return;  // no portal, or no answer in time: the theme's default stays
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  segui_tema(v);
  g_variant_unref(r);
}

// The change signal is subscribed before the question is asked, so a choice
// made while the answer travels is not lost. The connection stays open for
// the life of the process, for that signal.
void su_bus_sessione(GObject*, GAsyncResult* esito, gpointer) {
  GDBusConnection* bus = g_bus_get_finish(esito, nullptr);
  if (bus == nullptr) return;
  g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, su_impostazione_portale,
      nullptr, nullptr);
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read",
                         g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kAttesaPortaleMs, nullptr,
                         su_risposta_portale, nullptr);
}

// Asked without waiting: the window comes up at once in the GTK theme's
// default and turns light or dark when the answer arrives on the main loop,
// so a slow settings service never delays the first window. Only with a
// session bus already there: never start one just to ask.
void segui_tema_del_desktop() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, su_bus_sessione, nullptr);
}

class ElementoGtk : public ElementoMenu {
 public:
  explicit ElementoGtk(GtkWidget* w) : w_(w) {}
  void imposta_testo(const std::string& t) override {
    gtk_menu_item_set_label(GTK_MENU_ITEM(w_), t.c_str());
  }
  void imposta_abilitata(bool a) override { gtk_widget_set_sensitive(w_, a); }

 private:
  GtkWidget* w_;
};

class ShellGtk;

// What answers and events from other threads hold on to: the shell while it
// runs, nothing afterwards.
struct Ponte {
  std::mutex mutex;
  ShellGtk* shell = nullptr;
};

class ShellGtk : public Shell {
 public:
  ShellGtk(const Impostazioni& imp, Ganci g) : imp_(imp), ganci_(std::move(g)) {}
  ~ShellGtk() override;

  Result<void, std::string> avvia();

  Result<std::map<std::string, ElementoMenu*>, std::string> imposta_menu(
      const std::vector<VoceModello>& barra) override;
  void ascolta_menu(std::function<void(const std::string&)> a) override {
    ascoltatore_menu_ = std::move(a);
  }
  void emetti(const std::string& nome, const std::string& payload_json) override;
  std::function<void(const std::string&, const std::string&)> emettitore() override;

 private:
  struct Invio {  // one call into the page, carried to the main thread
    ShellGtk* shell;
    std::string script;
  };

  static gboolean su_pronto(gpointer self);
  static gboolean su_prepara_script(gpointer);
  static gboolean su_invio(gpointer p);
  static void su_schema(WebKitURISchemeRequest* r, gpointer self);
  static void su_messaggio(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self);
  static gboolean su_decisione(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                               gpointer self);
  static void su_drop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* dati, guint, guint,
                      gpointer self);
  static void su_voce_menu(GtkMenuItem* item, gpointer self);
  static void su_automazione(WebKitWebContext*, WebKitAutomationSession* s, gpointer self);
  static WebKitWebView* su_crea_vista(WebKitAutomationSession*, gpointer self);
  static void su_chiudi_vista(WebKitWebView*, gpointer self);
  static gboolean su_chiusura(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean su_attesa_scaduta(gpointer self);
  static void su_caricamento(WebKitWebView*, WebKitLoadEvent evento, gpointer self);
  static void su_pagina_persa(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void su_distrutta(GtkWidget*, gpointer self);
  static gboolean su_segnale_fine(gpointer self);
  static gboolean su_permesso(WebKitWebView*, WebKitPermissionRequest* r, gpointer);

  static void in_pagina(const std::shared_ptr<Ponte>& ponte, std::string script);  // any thread
  static std::string script_evento(const std::string& nome, const std::string& payload_json);
  static std::string script_risposta(long id, const Result<std::string, std::string>& r);
  void rispondi(long id, const Result<std::string, std::string>& r) {
    in_pagina(ponte_, script_risposta(id, r));
  }
  static void scarta(const std::string& perche);
  void gestisci(const std::string& testo);
  void esegui_messaggio(MessaggioPagina m);
  void plugin(long id, const std::string& nome, const nlohmann::json& args);
  void apri_cartella(long id, const nlohmann::json& args);
  void apri_fuori(const char* uri);
  void risposta_chiusura(long id, const nlohmann::json& args);
  void ferma_attesa_chiusura();
  void chiudi_finestra();
  GtkWidget* costruisci(const VoceModello& v, std::map<std::string, ElementoMenu*>& voci,
                        std::string* errore);

  Impostazioni imp_;
  Ganci ganci_;
  std::string gettone_ = gettone_casuale();
  std::shared_ptr<Ponte> ponte_ = std::make_shared<Ponte>();
  GtkWidget* finestra_ = nullptr;
  GtkWidget* scatola_ = nullptr;
  WebKitWebView* vista_ = nullptr;
  WebKitWebContext* contesto_ = nullptr;
  std::vector<std::unique_ptr<ElementoGtk>> elementi_;
  std::function<void(const std::string&)> ascoltatore_menu_;
  std::optional<std::string> errore_avvio_;
  long prossimo_ascoltatore_ = 1;
  // Whether the page loaded now listens for the close request; whether a
  // close request was handed to it; the bound on its answer while one is
  // awaited (0: none).
  bool pagina_ascolta_chiusura_ = false;
  bool chiusura_chiesta_ = false;
  guint attesa_chiusura_ = 0;
  // The sources that hear the end signals, while they listen.
  std::vector<guint> segnali_fine_;
};

ShellGtk::~ShellGtk() {
  {
    std::lock_guard<std::mutex> l(ponte_->mutex);
    ponte_->shell = nullptr;
  }
  if (contesto_ != nullptr) g_object_unref(contesto_);
}

Result<void, std::string> ShellGtk::avvia() {
  ponte_->shell = this;
  for (const auto& c : ganci_.controlli_plugin) {
    QL_TRY(c());
  }

  WebKitWebsiteDataManager* dati = webkit_website_data_manager_new(
      "base-data-directory", (imp_.cartella_dati_web + "/data").c_str(), "base-cache-directory",
      (imp_.cartella_dati_web + "/cache").c_str(), nullptr);
  contesto_ = webkit_web_context_new_with_website_data_manager(dati);
  g_object_unref(dati);
  webkit_web_context_register_uri_scheme(contesto_, kSchema, su_schema, this, nullptr);
  if (imp_.automazione) {
    webkit_web_context_set_automation_allowed(contesto_, TRUE);
    g_signal_connect(contesto_, "automation-started", G_CALLBACK(su_automazione), this);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string segnale = std::string("script-message-received::") + kGestoreMessaggi;
  g_signal_connect(ucm, segnale.c_str(), G_CALLBACK(su_messaggio), this);
  webkit_user_content_manager_register_script_message_handler(ucm, kGestoreMessaggi);
  WebKitUserScript* script = webkit_user_script_new(
      script_interfaccia(gettone_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  WebKitSettings* impostazioni = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-javascript", TRUE, "enable-html5-local-storage",
      TRUE, "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls",
      FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
  vista_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", contesto_, "user-content-manager", ucm, "settings",
      impostazioni, "is-controlled-by-automation", imp_.automazione ? TRUE : FALSE, nullptr));
  g_object_unref(impostazioni);
  g_object_unref(ucm);
  g_signal_connect(vista_, "decide-policy", G_CALLBACK(su_decisione), this);
  g_signal_connect(vista_, "drag-data-received", G_CALLBACK(su_drop), this);
  g_signal_connect(vista_, "close", G_CALLBACK(su_chiudi_vista), this);
  g_signal_connect(vista_, "permission-request", G_CALLBACK(su_permesso), this);
  g_signal_connect(vista_, "load-changed", G_CALLBACK(su_caricamento), this);
  g_signal_connect(vista_, "web-process-terminated", G_CALLBACK(su_pagina_persa), this);

  finestra_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(finestra_, "main");
  gtk_window_set_title(GTK_WINDOW(finestra_), imp_.titolo.c_str());
  gtk_window_set_default_size(GTK_WINDOW(finestra_), imp_.larghezza, imp_.altezza);
  GdkGeometry g{};
  g.min_width = imp_.larghezza_minima;
  g.min_height = imp_.altezza_minima;
  gtk_window_set_geometry_hints(GTK_WINDOW(finestra_), nullptr, &g, GDK_HINT_MIN_SIZE);
  if (imp_.lato_icona > 0 &&
      imp_.icona_rgba.size() == static_cast<std::size_t>(imp_.lato_icona * imp_.lato_icona * 4)) {
    GBytes* b = g_bytes_new(imp_.icona_rgba.data(), imp_.icona_rgba.size());
    GdkPixbuf* icona = gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, imp_.lato_icona,
                                                 imp_.lato_icona, imp_.lato_icona * 4);
    g_bytes_unref(b);
    gtk_window_set_icon(GTK_WINDOW(finestra_), icona);
    g_object_unref(icona);
  }
  g_signal_connect(finestra_, "delete-event", G_CALLBACK(su_chiusura), this);
  g_signal_connect(finestra_, "destroy", G_CALLBACK(su_distrutta), this);
  scatola_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(finestra_), scatola_);
  gtk_box_pack_end(GTK_BOX(scatola_), GTK_WIDGET(vista_), TRUE, TRUE, 0);

  for (int numero : {SIGTERM, SIGINT, SIGHUP}) {
    segnali_fine_.push_back(g_unix_signal_add(numero, su_segnale_fine, this));
  }
  g_idle_add(su_pronto, this);
  gtk_main();
  for (guint id : segnali_fine_) g_source_remove(id);
  segnali_fine_.clear();
  if (errore_avvio_) return fail(*errore_avvio_);
  return {};
}

gboolean ShellGtk::su_pronto(gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  if (self->ganci_.avvio) {
    auto r = self->ganci_.avvio(*self);
    if (!r.ok()) {
      self->errore_avvio_ = r.error();
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
  }
  // Asked to end while the hook ran: the window is already gone.
  if (self->finestra_ == nullptr) return G_SOURCE_REMOVE;
  gtk_widget_show_all(self->finestra_);
  std::string uri = std::string(kOrigine) + self->imp_.pagina;
  webkit_web_view_load_uri(self->vista_, uri.c_str());
  g_idle_add(su_prepara_script, nullptr);
  return G_SOURCE_REMOVE;
}

// The page's messages are read in this process's script engine, which the
// first of them would set up (some 10 ms) while the page waits for its
// answer to draw: it is set up while the web process starts instead.
gboolean ShellGtk::su_prepara_script(gpointer) {
  g_object_unref(jsc_context_new());
  return G_SOURCE_REMOVE;
}

GtkWidget* ShellGtk::costruisci(const VoceModello& v, std::map<std::string, ElementoMenu*>& voci,
                                std::string* errore) {
  if (v.tipo == VoceModello::Tipo::Separatore) return gtk_separator_menu_item_new();
  GtkWidget* item = gtk_menu_item_new_with_label(v.testo.c_str());
  gtk_widget_set_sensitive(item, v.abilitata);
  if (v.tipo == VoceModello::Tipo::Sottomenu) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& f : v.figli) {
      GtkWidget* w = costruisci(f, voci, errore);
      if (w == nullptr) return nullptr;
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    return item;
  }
  if (!v.acceleratore.empty()) {
    // Shown only: the page handles the keys itself, so nothing is bound here.
    guint tasto;
    GdkModifierType mod;
    if (!leggi_acceleratore(v.acceleratore, &tasto, &mod)) {
      *errore = "invalid accelerator " + v.acceleratore + " for menu item " + v.id;
      return nullptr;
    }
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), tasto, mod);
  }
  g_object_set_data_full(G_OBJECT(item), "ql-id", g_strdup(v.id.c_str()), g_free);
  g_signal_connect(item, "activate", G_CALLBACK(su_voce_menu), this);
  elementi_.push_back(std::make_unique<ElementoGtk>(item));
  voci[v.id] = elementi_.back().get();
  return item;
}

Result<std::map<std::string, ElementoMenu*>, std::string> ShellGtk::imposta_menu(
    const std::vector<VoceModello>& barra) {
  std::map<std::string, ElementoMenu*> voci;
  std::string errore;
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& v : barra) {
    GtkWidget* w = costruisci(v, voci, &errore);
    if (w == nullptr) {
      gtk_widget_destroy(bar);
      return fail(errore);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), w);
  }
  gtk_box_pack_start(GTK_BOX(scatola_), bar, FALSE, FALSE, 0);
  return voci;
}

void ShellGtk::su_voce_menu(GtkMenuItem* item, gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "ql-id"));
  if (id != nullptr && self->ascoltatore_menu_) self->ascoltatore_menu_(id);
}

gboolean ShellGtk::su_invio(gpointer p) {
  std::unique_ptr<Invio> invio(static_cast<Invio*>(p));
  webkit_web_view_evaluate_javascript(invio->shell->vista_, invio->script.c_str(),
                                      static_cast<gssize>(invio->script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

void ShellGtk::in_pagina(const std::shared_ptr<Ponte>& ponte, std::string script) {
  std::lock_guard<std::mutex> l(ponte->mutex);
  if (ponte->shell == nullptr) return;  // the window is gone: nobody to tell
  g_idle_add(su_invio, new Invio{ponte->shell, std::move(script)});
}

namespace {

// Arguments travel as ASCII-only JSON string literals: nothing the engine
// sends can break out of them.
std::string letterale(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string ShellGtk::script_evento(const std::string& nome, const std::string& payload_json) {
  return "window.__SHELL__.__evento(" + letterale(nome) + "," + letterale(payload_json) + ");";
}

void ShellGtk::emetti(const std::string& nome, const std::string& payload_json) {
  in_pagina(ponte_, script_evento(nome, payload_json));
}

std::function<void(const std::string&, const std::string&)> ShellGtk::emettitore() {
  return [ponte = ponte_](const std::string& nome, const std::string& payload_json) {
    in_pagina(ponte, script_evento(nome, payload_json));
  };
}

std::string ShellGtk::script_risposta(long id, const Result<std::string, std::string>& r) {
  std::string testo = r.ok() ? *r
                             : nlohmann::json(r.error()).dump(
                                   -1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "window.__SHELL__.__risposta(" + std::to_string(id) + "," + (r.ok() ? "true" : "false") +
         "," + letterale(testo) + ");";
}

// Nothing a page posts may end the program or leave its call unanswered:
// no exception goes back into GTK, and a message that names its call is
// answered whatever went wrong.
void ShellGtk::su_messaggio(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  try {
    // Only the page this program serves may talk to the engine.
    const char* uri = webkit_web_view_get_uri(self->vista_);
    if (uri == nullptr || g_str_has_prefix(uri, kOrigine) == FALSE) return;
    JSCValue* v = webkit_javascript_result_get_js_value(r);
    if (!jsc_value_is_string(v)) {
      scarta(std::string("the message is not text"));
      return;
    }
    // Each of its UTF-16 units takes at least one byte as UTF-8: a longer
    // one is refused before it is copied out.
    if (JSCValue* lunghezza = jsc_value_object_get_property(v, "length")) {
      const double unita = jsc_value_to_double(lunghezza);
      g_object_unref(lunghezza);
      if (unita > static_cast<double>(kMessaggioMassimo)) {
        scarta(testo_messaggio_troppo_lungo());
        return;
      }
    }
    char* testo = jsc_value_to_string(v);
    std::string s = testo != nullptr ? testo : "";
    g_free(testo);
    self->gestisci(s);
  } catch (const std::exception& e) {
    scarta(std::string("it could not be handled: ") + e.what());
  } catch (...) {
    scarta(std::string("it could not be handled"));
  }
}

// Logged without the message itself, which carries this run's token.
void ShellGtk::scarta(const std::string& perche) {
  std::fprintf(stderr, "quiverel: a message from the page was dropped: %s\n", perche.c_str());
}

void ShellGtk::gestisci(const std::string& testo) {
  auto letto = leggi_messaggio(testo, gettone_);
  if (!letto.ok()) {
    if (letto.error().id) {
      rispondi(*letto.error().id, fail(letto.error().testo));
    } else {
      scarta(letto.error().testo);
    }
    return;
  }
  const long id = letto->id;
  try {
    esegui_messaggio(std::move(*letto));
  } catch (const std::exception& e) {
    rispondi(id, fail(std::string("the shell could not handle this call: ") + e.what()));
  } catch (...) {
    rispondi(id, fail(std::string("the shell could not handle this call")));
  }
}

void ShellGtk::esegui_messaggio(MessaggioPagina m) {
  const long id = m.id;
  if (m.cmd == kComandoChiusura) {
    risposta_chiusura(id, m.args);
    return;
  }
  if (e_comando_plugin(m.cmd)) {
    if (permesso(m.cmd) != Permesso::Ammesso) {
      rispondi(id, fail(testo_rifiuto_acl(m.cmd)));
      return;
    }
    plugin(id, m.cmd, m.args);
    return;
  }
  Richiesta richiesta{m.cmd,
                      m.byte ? std::nullopt : std::optional<nlohmann::json>(std::move(m.args)),
                      [ponte = ponte_, id](Result<std::string, std::string> r) {
                        in_pagina(ponte, script_risposta(id, r));
                      }};
  if (!ganci_.comando || !ganci_.comando(std::move(richiesta))) {
    rispondi(id, fail(testo_comando_sconosciuto(m.cmd)));
  }
}

void ShellGtk::plugin(long id, const std::string& nome, const nlohmann::json& args) {
  if (nome == "plugin:event|listen") {
    if (args.contains("event") && args["event"] == kEventoChiusura) pagina_ascolta_chiusura_ = true;
    rispondi(id, std::to_string(prossimo_ascoltatore_++));
  } else if (nome == "plugin:event|unlisten") {
    rispondi(id, std::string("null"));
  } else if (nome == "plugin:dialog|open") {
    apri_cartella(id, args);
  } else {
    rispondi(id, fail(testo_non_supportato(nome)));
  }
}

struct Scelta {
  ShellGtk* shell;
  long id;
  std::function<void(long, Result<std::string, std::string>)> rispondi;
};

void ShellGtk::apri_cartella(long id, const nlohmann::json& args) {
  auto opzioni = leggi_opzioni_cartella(args);
  if (!opzioni.ok()) {
    rispondi(id, fail(opzioni.error()));
    return;
  }
  GtkFileChooserNative* d =
      gtk_file_chooser_native_new(opzioni->titolo.c_str(), GTK_WINDOW(finestra_),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  if (opzioni->cartella_iniziale) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), opzioni->cartella_iniziale->c_str());
  }
  auto* s =
      new Scelta{this, id, [this](long i, Result<std::string, std::string> r) { rispondi(i, r); }};
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkNativeDialog* dd, gint risposta, gpointer p) {
                     std::unique_ptr<Scelta> sc(static_cast<Scelta*>(p));
                     std::string json = "null";
                     if (risposta == GTK_RESPONSE_ACCEPT) {
                       char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dd));
                       if (f != nullptr) {
                         gchar* mostrato = g_filename_display_name(f);
                         json = nlohmann::json(std::string(mostrato)).dump();
                         g_free(mostrato);
                         g_free(f);
                       }
                     }
                     sc->rispondi(sc->id, json);
                     g_object_unref(dd);
                   }),
                   s);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

void ShellGtk::apri_fuori(const char* uri) {
  if (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") ||
      g_str_has_prefix(uri, "mailto:")) {
    gtk_show_uri_on_window(GTK_WINDOW(finestra_), uri, GDK_CURRENT_TIME, nullptr);
  }
}

gboolean ShellGtk::su_decisione(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  if (t != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      t != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* a =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  if (t == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
      g_str_has_prefix(uri, kOrigine)) {
    return FALSE;  // our own pages
  }
  if (uri != nullptr && webkit_navigation_action_is_user_gesture(a)) self->apri_fuori(uri);
  webkit_policy_decision_ignore(d);
  return TRUE;
}

void ShellGtk::su_drop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* dati, guint,
                       guint, gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  gchar** uris = gtk_selection_data_get_uris(dati);
  if (uris == nullptr) return;
  nlohmann::json percorsi = nlohmann::json::array();
  for (gchar** u = uris; *u != nullptr; ++u) {
    gchar* f = g_filename_from_uri(*u, nullptr, nullptr);
    if (f == nullptr) continue;
    gchar* mostrato = g_filename_display_name(f);
    percorsi.push_back(std::string(mostrato));
    g_free(mostrato);
    g_free(f);
  }
  g_strfreev(uris);
  if (percorsi.empty()) return;
  self->emetti(kEventoDrop, nlohmann::json{{"paths", percorsi}}.dump());
}

void ShellGtk::su_schema(WebKitURISchemeRequest* r, gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  const char* grezzo = webkit_uri_scheme_request_get_path(r);
  gchar* percorso = g_uri_unescape_string(grezzo != nullptr ? grezzo : "/", nullptr);
  std::string cercato = percorso != nullptr ? percorso : "/";
  g_free(percorso);
  const Asset* a = cerca_asset(self->imp_.asset, cercato);
  Result<std::string, std::string> corpo = fail(std::string("not found"));
  if (a != nullptr) corpo = scompatta(*a);
  if (!corpo.ok()) {
    GError* e =
        g_error_new_literal(g_quark_from_static_string("quiverel"), 404, corpo.error().c_str());
    webkit_uri_scheme_request_finish_error(r, e);
    g_error_free(e);
    return;
  }
  auto* byte = new std::string(std::move(*corpo));
  GBytes* b = g_bytes_new_with_free_func(
      byte->data(), byte->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, byte);
  GInputStream* flusso = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse* risposta =
      webkit_uri_scheme_response_new(flusso, static_cast<gint64>(g_bytes_get_size(b)));
  g_bytes_unref(b);
  std::string mime(tipo_mime(a->percorso));
  webkit_uri_scheme_response_set_content_type(risposta, mime.c_str());
  webkit_uri_scheme_response_set_status(risposta, 200, nullptr);
  if (mime == "text/html") {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Security-Policy", self->imp_.politica.c_str());
    webkit_uri_scheme_response_set_http_headers(risposta, h);
  }
  webkit_uri_scheme_request_finish_with_response(r, risposta);
  g_object_unref(risposta);
  g_object_unref(flusso);
}

gboolean ShellGtk::su_permesso(WebKitWebView*, WebKitPermissionRequest* r, gpointer) {
  webkit_permission_request_deny(r);  // no camera, location, notifications
  return TRUE;
}

void ShellGtk::su_automazione(WebKitWebContext*, WebKitAutomationSession* s, gpointer p) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quiverel-librarian");
  webkit_automation_session_set_application_info(s, info);
  webkit_application_info_unref(info);
  g_signal_connect(s, "create-web-view", G_CALLBACK(su_crea_vista), p);
}

WebKitWebView* ShellGtk::su_crea_vista(WebKitAutomationSession*, gpointer p) {
  return static_cast<ShellGtk*>(p)->vista_;
}

// The view's own close (WebDriver closing the window): at once, as the
// driver expects; the page has nothing to ask there.
void ShellGtk::su_chiudi_vista(WebKitWebView*, gpointer p) {
  static_cast<ShellGtk*>(p)->chiudi_finestra();
}

void ShellGtk::chiudi_finestra() {
  if (finestra_ != nullptr) gtk_widget_destroy(finestra_);
}

void ShellGtk::ferma_attesa_chiusura() {
  if (attesa_chiusura_ != 0) g_source_remove(attesa_chiusura_);
  attesa_chiusura_ = 0;
}

// A second request while an answer is awaited changes nothing: the first
// bound still runs. Once the page has answered that it asks the user, a new
// request goes to it again with a bound of its own, so a page that hangs
// during its question still lets the window go.
gboolean ShellGtk::su_chiusura(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  if (!self->pagina_ascolta_chiusura_) return FALSE;
  self->chiusura_chiesta_ = true;
  if (self->attesa_chiusura_ == 0) {
    self->attesa_chiusura_ = g_timeout_add(kAttesaChiusuraMs, su_attesa_scaduta, self);
    self->emetti(kEventoChiusura, "{}");
  }
  return TRUE;
}

// A page that did not answer in time is busy for good, or as good as: its
// web process is ended with the window, or it would go on spinning after
// the window is gone until WebKit's own watchdog noticed.
gboolean ShellGtk::su_attesa_scaduta(gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  self->attesa_chiusura_ = 0;
  webkit_web_view_terminate_web_process(self->vista_);
  self->chiudi_finestra();
  return G_SOURCE_REMOVE;
}

void ShellGtk::risposta_chiusura(long id, const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("chiudi") || !args["chiudi"].is_boolean()) {
    rispondi(id, fail(std::string(kComandoChiusura) + " answers {\"chiudi\": true or false}"));
    return;
  }
  if (!chiusura_chiesta_) {
    rispondi(id, fail(std::string("no close request is waiting for an answer")));
    return;
  }
  ferma_attesa_chiusura();
  if (args["chiudi"].get<bool>()) {
    chiudi_finestra();  // the page goes with the window: nobody is left to answer
    return;
  }
  rispondi(id, std::string("null"));
}

// A page loaded anew has not asked for the close request yet.
void ShellGtk::su_caricamento(WebKitWebView*, WebKitLoadEvent evento, gpointer p) {
  if (evento == WEBKIT_LOAD_STARTED) static_cast<ShellGtk*>(p)->pagina_ascolta_chiusura_ = false;
}

void ShellGtk::su_pagina_persa(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer p) {
  static_cast<ShellGtk*>(p)->pagina_ascolta_chiusura_ = false;
}

// The sources go first: with none left, GLib gives the signals back their
// default action, so a second one ends the process while the work the
// first one stopped winds down.
gboolean ShellGtk::su_segnale_fine(gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  // This signal's own source goes as the callback returns.
  for (guint id : self->segnali_fine_) {
    if (g_main_context_find_source_by_id(nullptr, id) != g_main_current_source()) {
      g_source_remove(id);
    }
  }
  self->segnali_fine_.clear();
  if (self->ganci_.fine_chiesta) self->ganci_.fine_chiesta();
  self->ferma_attesa_chiusura();
  self->chiudi_finestra();
  return G_SOURCE_REMOVE;
}

void ShellGtk::su_distrutta(GtkWidget*, gpointer p) {
  auto* self = static_cast<ShellGtk*>(p);
  self->finestra_ = nullptr;
  self->ferma_attesa_chiusura();
  gtk_main_quit();
}

}  // namespace

Result<void, std::string> esegui(const Impostazioni& impostazioni, Ganci ganci) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail(std::string("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)"));
  }
  segui_tema_del_desktop();
  ShellGtk shell(impostazioni, std::move(ganci));
  return shell.avvia();
}

}  // namespace ql::platform::shell
