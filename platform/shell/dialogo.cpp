#include "platform/shell/dialogo.h"

#include <gtk/gtk.h>

namespace ql::platform::shell {

void mostra_dialogo(const Dialogo& d) {
  GtkWidget* w = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL,
      d.tipo == Dialogo::Tipo::Errore ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING,
      d.tipo == Dialogo::Tipo::Errore ? GTK_BUTTONS_CLOSE : GTK_BUTTONS_OK, "%s",
      d.messaggio.c_str());
  // Markup is never parsed: paths and system texts are shown as they are.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(w), "%s", d.dettaglio.c_str());
  gtk_window_set_title(GTK_WINDOW(w), kTitoloDialogo);
  gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
  // A path is copied from the dialog to find the file it names.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(w));
  GList* figli = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* f = figli; f != nullptr; f = f->next) {
    if (GTK_IS_LABEL(f->data)) gtk_label_set_selectable(GTK_LABEL(f->data), TRUE);
  }
  g_list_free(figli);
  // The button holds the focus, not a label (whose text would show selected).
  const gint risposta = d.tipo == Dialogo::Tipo::Errore ? GTK_RESPONSE_CLOSE : GTK_RESPONSE_OK;
  gtk_dialog_set_default_response(GTK_DIALOG(w), risposta);
  if (GtkWidget* bottone = gtk_dialog_get_widget_for_response(GTK_DIALOG(w), risposta)) {
    gtk_widget_grab_focus(bottone);
  }
  gtk_dialog_run(GTK_DIALOG(w));
  gtk_widget_destroy(w);
  // Let the dialog leave the screen before the start goes on or ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace ql::platform::shell
