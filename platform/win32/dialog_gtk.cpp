// The GTK backend of dialogs. Until it shows the controls, dialogs run headless.
#include "platform/win32/dialog_backend.h"
#include "platform/win32/gdi_objects.h"

namespace tolvanne::win32 {

bool dialogBackendOpen(Window*) { return false; }
INT_PTR dialogBackendRun(Window* dialog) { return runHeadlessDialog(dialog); }
void dialogBackendEnded(Window*) {}
void dialogBackendClose(Window*) {}
void controlCreated(Window*) {}
void controlMoved(Window*) {}
void controlChanged(Window*) {}
void pictureChanged(Window*) {}

}  // namespace tolvanne::win32
