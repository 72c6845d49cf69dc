// Modal dialogs and their controls. The controls keep their state here (text, check
// mark, enabled, rectangle); a toolkit backend shows it, and the headless backend
// answers the dialog from the test controls.
#include <cstdio>

#include "platform/win32/dialog_backend.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/window_registry.h"

namespace tolvanne::win32 {

// The low four style bits hold the button type.
bool isRadio(const Window& control) {
  return control.className == "BUTTON" && (control.style & 0x0F) == BS_AUTORADIOBUTTON;
}

bool isPushButton(const Window& control) {
  DWORD type = control.style & 0x0F;
  return control.className == "BUTTON" && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// Clicks on a null, parentless or disabled control are dropped, with no WM_COMMAND sent.
void clickControl(Window* control) {
  if (!control || !control->parent || !control->enabled) return;
  Window* dialog = control->parent;
  if (isRadio(*control)) {
    // An automatic radio button checks itself and clears the others of its group,
    // which runs from a WS_GROUP control to the next one.
    std::vector<Window*>& siblings = dialog->children;
    std::size_t index = 0;
    while (index < siblings.size() && siblings[index] != control) ++index;
    // The loop walks back to the group's WS_GROUP leader, then forward to the next WS_GROUP. With
    // Radio A (WS_GROUP), B, C and Button D (WS_GROUP), clicking C clears A and B and checks C.
    // controlChanged fires only for controls whose mark actually changed.
    std::size_t first = index;
    while (first > 0 && !(siblings[first]->style & WS_GROUP)) --first;
    for (std::size_t i = first; i < siblings.size(); ++i) {
      if (i > first && (siblings[i]->style & WS_GROUP)) break;
      if (isRadio(*siblings[i]) && siblings[i]->checked != (siblings[i] == control)) {
        siblings[i]->checked = siblings[i] == control;
        controlChanged(siblings[i]);
      }
    }
  }
  // wParam carries the control id in its low word and BN_CLICKED in its high word, and lParam
  // carries the control's handle.
  SendMessageA(handleOf(dialog), WM_COMMAND,
               static_cast<WPARAM>(MAKELPARAM(static_cast<WORD>(control->controlId), BN_CLICKED)),
               reinterpret_cast<LPARAM>(handleOf(control)));
}

// The match is exact and the first match wins. The result is null when no child has that text.
Window* findControlByText(Window* dialog, const char* text) {
  for (Window* child : dialog->children) {
    if (child->text == text) return child;
  }
  return nullptr;
}

// Cancel is clicked first so the procedure can end the dialog its own way. If there is no Cancel
// button or the procedure does not end it, EndDialog forces -1.
void cancelOnInterrupt(Window* dialog) {
  if (!dialog->dialogEnded) clickControl(findControlByText(dialog, "Cancel"));
  if (!dialog->dialogEnded) EndDialog(handleOf(dialog), -1);
}

}  // namespace tolvanne::win32

using namespace tolvanne::win32;

// Only string template names are printed. The backend opens before WM_INITDIALOG, so controls
// created during init receive their widgets.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND, DLGPROC dialogProc,
                        LPARAM initParam) {
  if (!dialogProc || !FindResourceA(instance, templateName, "DIALOG")) {
    std::fprintf(stderr, "DialogBoxParamA: no dialog template \"%s\"\n",
                 (templateName && !IS_INTRESOURCE(templateName)) ? templateName : "");
    return -1;
  }
  Window* dialog = newWindow();
  dialog->kind = WindowKind::Dialog;
  dialog->className = "#32770";
  dialog->dialogProc = dialogProc;
  dialog->style = WS_CAPTION | DS_SETFONT;
  bool shown = dialogBackendOpen(dialog);
  dialogProc(handleOf(dialog), WM_INITDIALOG, 0, initParam);
  INT_PTR result = -1;
  // A dialog ended during WM_INITDIALOG runs no loop. Otherwise, an ended dialog's recorded result
  // overrides what the loop returned.
  if (!dialog->dialogEnded) {
    result = shown ? dialogBackendRun(dialog) : runHeadlessDialog(dialog);
  }
  if (dialog->dialogEnded) result = dialog->dialogResult;
  dialogBackendClose(dialog);
  // The windows are only marked destroyed, not freed.
  for (Window* child : dialog->children) child->destroyed = true;
  dialog->destroyed = true;
  return result;
}

// EndDialog only records the result. The backend is told so that its loop can return, and FALSE is
// returned for anything that is not a dialog.
BOOL EndDialog(HWND handle, INT_PTR result) {
  Window* dialog = windowFromHandle(handle);
  if (!dialog || dialog->kind != WindowKind::Dialog) return FALSE;
  dialog->dialogEnded = true;
  dialog->dialogResult = result;
  dialogBackendEnded(dialog);
  return TRUE;
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = windowFromHandle(handle);
  if (!window) return 0;
  switch (window->kind) {
    case WindowKind::Dialog:
      return window->dialogProc(handle, message, wParam, lParam);
    case WindowKind::TopLevel:
      return callWindowProc(window, message, wParam, lParam);
    case WindowKind::Control:
      // A control answers only the check messages. BM_SETCHECK unchecks for any value other than
      // BST_CHECKED, and every control message returns 0.
      if (message == BM_GETCHECK) return window->checked ? BST_CHECKED : BST_UNCHECKED;
      if (message == BM_SETCHECK) {
        window->checked = wParam == BST_CHECKED;
        controlChanged(window);
      }
      return 0;
  }
  return 0;
}
