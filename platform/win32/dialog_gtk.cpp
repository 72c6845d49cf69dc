// Dialogs over GTK3. The dialog is a GtkWindow whose client area is a GtkFixed holding
// one widget per control at the control's client coordinates. The controls' state
// stays in the layer: the widgets show it, and their clicks go back through
// clickControl, so that the dialog procedure sees WM_COMMAND as it would on Windows.
//
// Placement: the dialog's outer rectangle is where the layer put it (MoveWindow).
// When a window manager decorates the window, gtk_window_move places the top-left of
// its frame there (north-west gravity) and the client area keeps the layer's client
// size. Without a window manager (a bare X server) nothing would draw a frame, so the
// window covers the whole outer rectangle and draws the layer's own frame and caption
// around the client area (dialog frame 3, caption 19): the outer top-left is then
// exactly the layer's.
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
// The layer defines TRUE and FALSE itself, with the same values.
#undef TRUE
#undef FALSE

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/win32/dialog_backend.h"
#include "platform/win32/gdi_objects.h"
#include "platform/win32/interrupts.h"
#include "platform/win32/test_controls.h"
#include "platform/win32/toolkit_gtk.h"

namespace tolvanne::win32 {
namespace {

struct DialogView {
  Window* dialog = nullptr;
  GtkWidget* window = nullptr;  // the toplevel
  GtkWidget* frame = nullptr;   // the layer's own frame, when no window manager draws one
  GtkWidget* client = nullptr;  // GtkFixed of the client area
  GMainLoop* loop = nullptr;
  guint interruptWatch = 0;  // GLib source that answers SIGINT and SIGTERM
  bool painting = false;     // inside the client's draw handler
  bool shown = false;        // drawn at least once
  bool pictureStale = true;
  cairo_surface_t* picture = nullptr;
  // One hidden radio per group: it holds the group's mark while no control is checked,
  // which a GTK radio group cannot otherwise show.
  std::map<Window*, GtkWidget*> groupHolders;
};

std::map<Window*, std::unique_ptr<DialogView>>& views() {
  static std::map<Window*, std::unique_ptr<DialogView>> all;
  return all;
}

DialogView* viewOf(Window* dialog) {
  if (!dialog) return nullptr;
  auto found = views().find(dialog);
  return found == views().end() ? nullptr : found->second.get();
}

// Above zero while the layer sets widgets: the signals that raises are not clicks.
int settingWidgets = 0;
// Above zero while a click runs through the layer; radio groups are shown after it.
int clicking = 0;

constexpr int kFrame = 3;
constexpr int kCaptionBar = 18;  // the caption is this bar and one line below it

const char kStyleSheet[] =
    "window.tolvanne-dialog { font-size: 12px; }"
    "window.tolvanne-dialog button { min-height: 0; min-width: 0; padding: 0 4px; }"
    "window.tolvanne-dialog radiobutton { min-height: 0; padding: 0; }"
    "window.tolvanne-dialog radiobutton radio { min-width: 12px; min-height: 12px;"
    " margin: 0 4px 0 0; padding: 0; }";

void installStyleSheet() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyleSheet, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

bool windowManagerDecorates() {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gdk_screen_get_default();
  if (GDK_IS_X11_SCREEN(screen)) {
    const char* name = gdk_x11_screen_get_window_manager_name(screen);
    return name && std::strcmp(name, "unknown") != 0;
  }
#endif
  return true;  // other backends always decorate toplevels
}

bool tracing() { return testControls().dialogTrace; }

// One line with the state the widgets show: radios checked or not, and which
// controls are insensitive.
void traceState(DialogView& view, const std::string& event) {
  if (!tracing()) return;
  std::string line = "dialog: " + event + ":";
  for (Window* child : view.dialog->children) {
    auto* widget = static_cast<GtkWidget*>(child->toolkit);
    if (!widget || !(isRadio(*child) || isPushButton(*child))) continue;
    line += " " + child->text;
    if (isRadio(*child)) {
      line += gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) ? "=checked" : "=unchecked";
    }
    if (!gtk_widget_get_sensitive(widget)) line += ",disabled";
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

Window* groupLeader(Window* control) {
  std::vector<Window*>& siblings = control->parent->children;
  std::size_t index = 0;
  while (index < siblings.size() && siblings[index] != control) ++index;
  while (index > 0 && index < siblings.size() && !(siblings[index]->style & WS_GROUP)) --index;
  return index < siblings.size() ? siblings[index] : control;
}

GtkWidget* groupHolder(DialogView& view, Window* leader) {
  GtkWidget*& holder = view.groupHolders[leader];
  if (!holder) {
    holder = gtk_radio_button_new(nullptr);
    g_object_ref_sink(holder);
  }
  return holder;
}

// Shows the layer's check marks of a radio group. A GTK group shows one mark: the
// first checked control's, or none.
void showRadioGroup(DialogView& view, Window* member) {
  Window* leader = groupLeader(member);
  std::vector<Window*>& siblings = leader->parent->children;
  GtkWidget* marked = nullptr;
  bool inGroup = false;
  for (Window* sibling : siblings) {
    if (sibling == leader) {
      inGroup = true;
    } else if (inGroup && (sibling->style & WS_GROUP)) {
      break;
    }
    if (inGroup && isRadio(*sibling) && sibling->checked && sibling->toolkit) {
      marked = static_cast<GtkWidget*>(sibling->toolkit);
      break;
    }
  }
  if (!marked) marked = groupHolder(view, leader);
  ++settingWidgets;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(marked), TRUE);
  --settingWidgets;
}

void showAllRadioGroups(DialogView& view) {
  for (Window* child : view.dialog->children) {
    if (isRadio(*child) && child->toolkit) showRadioGroup(view, child);
  }
}

void onClicked(GtkButton* button, gpointer data) {
  if (settingWidgets > 0) return;
  auto* control = static_cast<Window*>(data);
  // Checking a GTK radio clicks the one it unchecks; only the checked one was clicked.
  if (isRadio(*control) && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
  DialogView* view = viewOf(control->parent);
  if (!view) return;
  ++clicking;
  clickControl(control);
  --clicking;
  // The widgets follow the layer, whatever the click and the procedure made of it.
  showAllRadioGroups(*view);
  if (!control->parent->dialogEnded) traceState(*view, "click " + control->text);
}

// Enter and Esc send the dialog the standard ids IDOK and IDCANCEL, as the dialog
// manager does when no button claims them; the keys go no further.
gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  int id = 0;
  const char* name = nullptr;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      id = IDOK;
      name = "Return";
      break;
    case GDK_KEY_Escape:
      id = IDCANCEL;
      name = "Escape";
      break;
    default:
      return FALSE;
  }
  SendMessageA(handleOf(view->dialog), WM_COMMAND,
               static_cast<WPARAM>(MAKELPARAM(static_cast<WORD>(id), BN_CLICKED)), 0);
  if (!view->dialog->dialogEnded) traceState(*view, std::string("key ") + name);
  return TRUE;
}

// A close request from the window manager is WM_CLOSE, which a dialog turns into
// IDCANCEL; the window stays unless the procedure ends the dialog.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  SendMessageA(handleOf(view->dialog), WM_COMMAND,
               static_cast<WPARAM>(MAKELPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED)), 0);
  return TRUE;
}

// SIGINT or SIGTERM while the dialog waits: Cancel.
gboolean onInterrupt(gint, GIOCondition, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  view->interruptWatch = 0;
  if (tracing()) {
    std::fprintf(stderr, "dialog: %s\n", interruptName(interruptSignal()));
    std::fflush(stderr);
  }
  cancelOnInterrupt(view->dialog);
  return G_SOURCE_REMOVE;
}

void onDestroy(GtkWidget*, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  if (!view->window) return;  // closing
  view->window = nullptr;
  if (view->loop) g_main_loop_quit(view->loop);
}

void updatePicture(DialogView& view) {
  if (!view.pictureStale) return;
  view.pictureStale = false;
  if (view.picture) cairo_surface_destroy(view.picture);
  view.picture = nullptr;
  const WindowPicture* picture = windowPicture(view.dialog);
  if (!picture || picture->width <= 0 || picture->height <= 0) return;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture->width, picture->height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < picture->height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint8_t* source =
        picture->rgba.data() + static_cast<std::size_t>(y) * picture->width * 4;
    for (int x = 0; x < picture->width; ++x, source += 4) {
      row[x] = (std::uint32_t{source[0]} << 16) | (std::uint32_t{source[1]} << 8) | source[2];
    }
  }
  cairo_surface_mark_dirty(surface);
  view.picture = surface;
}

// GTK paints the client area: the procedure gets WM_PAINT first, then what it copied
// into the dialog is shown over the background, below the controls.
gboolean onDrawClient(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  view->painting = true;
  SendMessageA(handleOf(view->dialog), WM_PAINT, 0, 0);
  view->painting = false;
  updatePicture(*view);
  if (const WindowPicture* picture = windowPicture(view->dialog); picture && view->picture) {
    cairo_set_source_surface(cr, view->picture, picture->x, picture->y);
    cairo_paint(cr);
  }
  if (!view->shown) {
    view->shown = true;
    traceState(*view, "shown");
  }
  return FALSE;
}

void setColour(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

void fillRect(cairo_t* cr, double x, double y, double width, double height, std::uint32_t rgb) {
  setColour(cr, rgb);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

// The layer's own frame: a raised three-pixel dialog frame and a caption bar with the
// title, around the client area.
gboolean onDrawFrame(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  double width = gtk_widget_get_allocated_width(widget);
  double height = gtk_widget_get_allocated_height(widget);
  RECT frame = frameOf(view->dialog->style, view->dialog->exStyle);
  fillRect(cr, 0, 0, width, frame.top, 0xD4D0C8);
  fillRect(cr, 0, 0, frame.left, height, 0xD4D0C8);
  fillRect(cr, width - frame.right, 0, frame.right, height, 0xD4D0C8);
  fillRect(cr, 0, height - frame.bottom, width, frame.bottom, 0xD4D0C8);
  fillRect(cr, 1, 1, width - 2, 1, 0xFFFFFF);
  fillRect(cr, 1, 1, 1, height - 2, 0xFFFFFF);
  fillRect(cr, 0, height - 1, width, 1, 0x404040);
  fillRect(cr, width - 1, 0, 1, height, 0x404040);
  fillRect(cr, 1, height - 2, width - 2, 1, 0x808080);
  fillRect(cr, width - 2, 1, 1, height - 2, 0x808080);

  double barWidth = width - 2 * kFrame;
  cairo_pattern_t* gradient = cairo_pattern_create_linear(kFrame, 0, kFrame + barWidth, 0);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 0x0A / 255.0, 0x24 / 255.0, 0x6A / 255.0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0xA6 / 255.0, 0xCA / 255.0, 0xF0 / 255.0);
  cairo_set_source(cr, gradient);
  cairo_rectangle(cr, kFrame, kFrame, barWidth, kCaptionBar);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);

  PangoLayout* layout = gtk_widget_create_pango_layout(widget, view->dialog->text.c_str());
  PangoFontDescription* font = pango_font_description_copy(
      pango_context_get_font_description(pango_layout_get_context(layout)));
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  int textWidth = 0;
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  cairo_save(cr);
  cairo_rectangle(cr, kFrame, kFrame, barWidth, kCaptionBar);
  cairo_clip(cr);
  setColour(cr, 0xFFFFFF);
  cairo_move_to(cr, kFrame + 3, kFrame + (kCaptionBar - textHeight) / 2.0);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
  return FALSE;
}

// Places the window and sizes its areas from the dialog's outer rectangle.
void placeDialog(DialogView& view) {
  Window& dialog = *view.dialog;
  int clientWidth = 0;
  int clientHeight = 0;
  clientSize(dialog, &clientWidth, &clientHeight);
  gtk_widget_set_size_request(view.client, std::max(clientWidth, 1), std::max(clientHeight, 1));
  if (view.frame) {
    RECT frame = frameOf(dialog.style, dialog.exStyle);
    gtk_widget_set_size_request(view.frame, dialog.outer.right - dialog.outer.left,
                                dialog.outer.bottom - dialog.outer.top);
    gtk_fixed_move(GTK_FIXED(view.frame), view.client, frame.left, frame.top);
  }
  gtk_window_move(GTK_WINDOW(view.window), dialog.outer.left, dialog.outer.top);
}

void showText(Window* control) {
  auto* widget = static_cast<GtkWidget*>(control->toolkit);
  const char* text = control->text.c_str();
  if (GTK_IS_FRAME(widget)) {
    gtk_frame_set_label(GTK_FRAME(widget), control->text.empty() ? nullptr : text);
  } else if (GTK_IS_LABEL(widget)) {
    gtk_label_set_text(GTK_LABEL(widget), text);
  } else if (GTK_IS_BUTTON(widget)) {
    gtk_button_set_label(GTK_BUTTON(widget), text);
  }
}

GtkWidget* newControlWidget(DialogView& view, Window* control) {
  if (control->className == "STATIC") {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    return label;
  }
  if ((control->style & 0x0F) == BS_GROUPBOX) return gtk_frame_new(nullptr);
  GtkWidget* button = nullptr;
  if (isRadio(*control)) {
    GtkWidget* holder = groupHolder(view, groupLeader(control));
    button = gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(holder));
  } else {
    if (!isPushButton(*control)) {
      std::fprintf(stderr, "dialog: button style 0x%lx is shown as a push button\n",
                   static_cast<unsigned long>(control->style & 0x0F));
    }
    button = gtk_button_new();
  }
  g_signal_connect(button, "clicked", G_CALLBACK(onClicked), control);
  return button;
}

}  // namespace

bool dialogBackendOpen(Window* dialog) {
  if (!testControls().dialogAnswer.empty() || !toolkitAvailable()) return false;
  installStyleSheet();
  auto owned = std::make_unique<DialogView>();
  DialogView& view = *owned;
  view.dialog = dialog;
  view.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(view.window);
  gtk_style_context_add_class(gtk_widget_get_style_context(view.window), "tolvanne-dialog");
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_deletable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_title(window, dialog->text.c_str());
  view.client = gtk_fixed_new();
  g_signal_connect(view.client, "draw", G_CALLBACK(onDrawClient), &view);
  if (windowManagerDecorates()) {
    gtk_container_add(GTK_CONTAINER(view.window), view.client);
  } else {
    gtk_window_set_decorated(window, FALSE);
    view.frame = gtk_fixed_new();
    g_signal_connect(view.frame, "draw", G_CALLBACK(onDrawFrame), &view);
    gtk_fixed_put(GTK_FIXED(view.frame), view.client, 0, 0);
    gtk_container_add(GTK_CONTAINER(view.window), view.frame);
  }
  g_signal_connect(view.window, "key-press-event", G_CALLBACK(onKeyPress), &view);
  g_signal_connect(view.window, "delete-event", G_CALLBACK(onDeleteEvent), &view);
  g_signal_connect(view.window, "destroy", G_CALLBACK(onDestroy), &view);
  dialog->toolkit = view.window;
  views()[dialog] = std::move(owned);
  placeDialog(view);
  return true;
}

INT_PTR dialogBackendRun(Window* dialog) {
  DialogView* view = viewOf(dialog);
  if (!view) return runHeadlessDialog(dialog);
  if (view->frame) gtk_widget_show(view->frame);
  gtk_widget_show(view->client);
  gtk_widget_show(view->window);
  view->loop = g_main_loop_new(nullptr, FALSE);
  if (interruptWakeFd() >= 0) {
    view->interruptWatch = g_unix_fd_add(interruptWakeFd(), G_IO_IN, onInterrupt, view);
  }
  if (view->window && !dialog->dialogEnded) g_main_loop_run(view->loop);
  return dialog->dialogEnded ? dialog->dialogResult : -1;
}

void dialogBackendEnded(Window* dialog) {
  DialogView* view = viewOf(dialog);
  if (!view) return;
  if (tracing()) {
    std::fprintf(stderr, "dialog: ended: %ld\n", static_cast<long>(dialog->dialogResult));
    std::fflush(stderr);
  }
  if (view->loop) g_main_loop_quit(view->loop);
}

void dialogBackendClose(Window* dialog) {
  auto found = views().find(dialog);
  if (found == views().end()) return;
  DialogView& view = *found->second;
  if (view.interruptWatch) g_source_remove(view.interruptWatch);
  for (Window* child : dialog->children) child->toolkit = nullptr;
  dialog->toolkit = nullptr;
  if (GtkWidget* window = view.window) {
    view.window = nullptr;
    gtk_widget_destroy(window);
  }
  for (auto& [leader, holder] : view.groupHolders) {
    gtk_widget_destroy(holder);
    g_object_unref(holder);
  }
  if (view.picture) cairo_surface_destroy(view.picture);
  if (view.loop) g_main_loop_unref(view.loop);
  views().erase(found);
  // Let the window leave the screen before the program goes on.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_display_sync(gdk_display_get_default());
}

void controlCreated(Window* control) {
  DialogView* view = viewOf(control->parent);
  if (!view) return;
  GtkWidget* widget = newControlWidget(*view, control);
  control->toolkit = widget;
  showText(control);
  gtk_widget_set_sensitive(widget, control->enabled);
  gtk_widget_set_size_request(widget, control->outer.right - control->outer.left,
                              control->outer.bottom - control->outer.top);
  gtk_fixed_put(GTK_FIXED(view->client), widget, control->outer.left, control->outer.top);
  gtk_widget_set_visible(widget, (control->style & WS_VISIBLE) != 0);
  if (isRadio(*control)) showRadioGroup(*view, control);
}

void controlMoved(Window* window) {
  if (DialogView* view = viewOf(window)) {
    placeDialog(*view);
    return;
  }
  auto* widget = static_cast<GtkWidget*>(window->toolkit);
  DialogView* view = window->kind == WindowKind::Control ? viewOf(window->parent) : nullptr;
  if (!view || !widget) return;
  gtk_widget_set_size_request(widget, window->outer.right - window->outer.left,
                              window->outer.bottom - window->outer.top);
  gtk_fixed_move(GTK_FIXED(view->client), widget, window->outer.left, window->outer.top);
}

void controlChanged(Window* window) {
  if (DialogView* view = viewOf(window)) {
    gtk_window_set_title(GTK_WINDOW(view->window), window->text.c_str());
    if (view->frame) gtk_widget_queue_draw(view->frame);
    return;
  }
  auto* widget = static_cast<GtkWidget*>(window->toolkit);
  DialogView* view = window->kind == WindowKind::Control ? viewOf(window->parent) : nullptr;
  if (!view || !widget) return;
  showText(window);
  gtk_widget_set_sensitive(widget, window->enabled);
  if (isRadio(*window) && clicking == 0) showRadioGroup(*view, window);
}

void pictureChanged(Window* window) {
  DialogView* view = viewOf(window);
  if (!view) return;
  view->pictureStale = true;
  // While GTK paints, the new picture is shown by the paint under way.
  if (!view->painting) gtk_widget_queue_draw(view->client);
}

}  // namespace tolvanne::win32
