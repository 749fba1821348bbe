// The floor of the start benchmark: the program's page in a bare WebKitGTK
// window, with nothing of the program behind it. The window, the view's
// settings, the page's scheme, origin and security policy and the way the
// page is rasterised are the program's; the page files are read from a
// folder (the build's ui-assets, the files the program compiles in), and
// the page has no shell to call, so it opens on its empty states as it
// does in an ordinary browser. The start probe (sonda.h) says when its
// first drawing is painted.
//
// Usage: finestra_nuda <page folder> <web data folder>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "app/configurazione.h"
#include "bench/avvio/sonda.h"
#include "platform/shell/asset.h"
#include "platform/shell/raster.h"

namespace {

constexpr const char* kSchema = "quiverel";
constexpr const char* kOrigine = "quiverel://localhost/";

struct Finestra {
  std::string cartella;
  std::string politica;
};

void rispondi_errore(WebKitURISchemeRequest* r, const char* perche) {
  GError* e = g_error_new_literal(g_quark_from_static_string("finestra-nuda"), 404, perche);
  webkit_uri_scheme_request_finish_error(r, e);
  g_error_free(e);
}

void su_schema(WebKitURISchemeRequest* r, gpointer p) {
  const auto* f = static_cast<const Finestra*>(p);
  const char* grezzo = webkit_uri_scheme_request_get_path(r);
  std::string percorso = grezzo != nullptr ? grezzo : "/";
  if (percorso.empty() || percorso.back() == '/') percorso += "index.html";
  if (percorso.find("..") != std::string::npos) {
    rispondi_errore(r, "not found");
    return;
  }
  gchar* byte = nullptr;
  gsize quanti = 0;
  if (!g_file_get_contents((f->cartella + percorso).c_str(), &byte, &quanti, nullptr)) {
    rispondi_errore(r, "not found");
    return;
  }
  GBytes* b = g_bytes_new_take(byte, quanti);
  GInputStream* flusso = g_memory_input_stream_new_from_bytes(b);
  g_bytes_unref(b);
  WebKitURISchemeResponse* risposta =
      webkit_uri_scheme_response_new(flusso, static_cast<gint64>(quanti));
  const std::string mime(ql::platform::shell::tipo_mime(percorso));
  webkit_uri_scheme_response_set_content_type(risposta, mime.c_str());
  webkit_uri_scheme_response_set_status(risposta, 200, nullptr);
  if (mime == "text/html") {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Security-Policy", f->politica.c_str());
    webkit_uri_scheme_response_set_http_headers(risposta, h);
  }
  webkit_uri_scheme_request_finish_with_response(r, risposta);
  g_object_unref(risposta);
  g_object_unref(flusso);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: finestra_nuda <page folder> <web data folder>\n");
    return 2;
  }
  ql::platform::shell::scegli_rasterizzazione();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "finestra_nuda: cannot open a display\n");
    return 1;
  }
  const ql::app::Configurazione c;
  Finestra f{argv[1], c.politica};
  const std::string dati(argv[2]);

  WebKitWebsiteDataManager* gestore =
      webkit_website_data_manager_new("base-data-directory", (dati + "/data").c_str(),
                                      "base-cache-directory", (dati + "/cache").c_str(), nullptr);
  WebKitWebContext* contesto = webkit_web_context_new_with_website_data_manager(gestore);
  g_object_unref(gestore);
  webkit_web_context_register_uri_scheme(contesto, kSchema, su_schema, &f, nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  ql::bench::aggiungi_sonda(ucm, webkit_user_content_manager_add_script);
  WebKitSettings* impostazioni = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-javascript", TRUE, "enable-html5-local-storage",
      TRUE, "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls",
      FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
  auto* vista =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contesto,
                                   "user-content-manager", ucm, "settings", impostazioni, nullptr));
  g_object_unref(impostazioni);
  g_object_unref(ucm);

  GtkWidget* finestra = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(finestra), c.finestra.titolo.c_str());
  gtk_window_set_default_size(GTK_WINDOW(finestra), c.finestra.larghezza, c.finestra.altezza);
  GdkGeometry g{};
  g.min_width = c.finestra.larghezza_minima;
  g.min_height = c.finestra.altezza_minima;
  gtk_window_set_geometry_hints(GTK_WINDOW(finestra), nullptr, &g, GDK_HINT_MIN_SIZE);
  g_signal_connect(finestra, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* scatola = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(finestra), scatola);
  gtk_box_pack_end(GTK_BOX(scatola), GTK_WIDGET(vista), TRUE, TRUE, 0);
  gtk_widget_show_all(finestra);
  webkit_web_view_load_uri(vista, (std::string(kOrigine) + c.finestra.pagina).c_str());
  gtk_main();
  g_object_unref(contesto);
  return 0;
}
