// Dialogs without a toolkit: the procedure runs on the layer's control state alone,
// answered as the test controls say.
#include <cstdio>

#include "platform/win32/dialog_backend.h"
#include "platform/win32/interrupts.h"
#include "platform/win32/test_controls.h"

namespace tolvanne::win32 {

INT_PTR runHeadlessDialog(Window* dialog) {
  SendMessageA(handleOf(dialog), WM_PAINT, 0, 0);
  if (interruptSignal() != 0) {
    cancelOnInterrupt(dialog);
    return dialog->dialogResult;
  }
  const TestControls& controls = testControls();
  if (controls.dialogChooseFullscreen) clickControl(findControlByText(dialog, "フルスクリーン"));
  if (controls.dialogChooseAntiAliasOff) {
    clickControl(findControlByText(dialog, "アンチエイリアス無し"));
  }
  const char* button = controls.dialogAnswer == "cancel" ? "Cancel" : "OK";
  if (controls.dialogAnswer.empty()) {
    std::fprintf(stderr, "dialog: no display to show it on; answering OK\n");
  }
  if (!dialog->dialogEnded) clickControl(findControlByText(dialog, button));
  // A dialog that nothing ends fails, as a dialog the platform cannot run does.
  return dialog->dialogEnded ? dialog->dialogResult : -1;
}

}  // namespace tolvanne::win32
