/*
 * Decides once per process whether GTK can be used, and shows modal GTK error boxes. While a box
 * runs, a watch on the interrupt wake descriptor answers it with OK, so a signal ends the wait
 * instead of leaving the box up.
 */
#include "platform/win32/toolkit_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32/display_server.h"
#include "platform/win32/interrupts.h"

namespace tolvanne::win32 {
namespace {

// Shared by showGtkErrorBox and answerOnInterrupt. The callback zeroes interruptWatch when its
// source removes itself, so the caller does not remove it a second time.
struct BoxWait {
  GtkWidget* box = nullptr;
  guint interruptWatch = 0;
};

// SIGINT or SIGTERM while a box waits: OK, the box's only button.
gboolean answerOnInterrupt(gint, GIOCondition, gpointer data) {
  auto* wait = static_cast<BoxWait*>(data);
  wait->interruptWatch = 0;
  gtk_dialog_response(GTK_DIALOG(wait->box), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool toolkitAvailable() {
  static int state = 0;
  if (state != 0) return state == 1;
  // Marked refused before trying, so a failure is final and never retried.
  state = -1;
  if (!prepareDisplayServer()) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // The headless SDL drivers rule GTK out even when a display variable is set.
  bool headless =
      driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!headless && display && gtk_init_check(nullptr, nullptr)) state = 1;
  return state == 1;
}

void showGtkErrorBox(const char* caption, const char* text) {
  // The "%s" format keeps any % in the text from being read as a conversion.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), caption);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  BoxWait wait{box};
  if (interruptWakeFd() >= 0) {
    wait.interruptWatch = g_unix_fd_add(interruptWakeFd(), G_IO_IN, answerOnInterrupt, &wait);
  }
  gtk_dialog_run(GTK_DIALOG(box));
  if (wait.interruptWatch) g_source_remove(wait.interruptWatch);
  // Draining the pending events afterwards lets the destroyed box leave the screen before control
  // returns.
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace tolvanne::win32
