/*
 * Builds the settings dialog's controls at run time and reads them back. runSession passes a
 * SettingsDialogContext as the creation parameter, and WM_INITDIALOG stores it in the dialog's
 * user data. WM_PAINT draws the start picture from it, and command IDs in the 0x1000 range go to
 * onSettingsCommand. OK copies the two radio choices into the LaunchSettings the context points at
 * and ends the dialog with 1. Cancel ends it with 2 and leaves those settings unchanged. Both free
 * the picture first.
 */
#include "app/settings_dialog.h"

#include "render/device_setup.h"

namespace {

constexpr int kDialogWidth = 336;
constexpr int kDialogHeight = 390;
constexpr DWORD kGroupBoxStyle = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kFirstRadioStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON;
constexpr DWORD kRadioStyle = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
constexpr DWORD kPlainStyle = WS_CHILD | WS_VISIBLE;

// Each control is a child of the dialog, with its ID passed in the menu-handle slot, and is given
// the stock GUI font.
HWND addControl(SettingsDialogContext* context, const char* className, const char* text,
                DWORD style, WORD id, int x, int y, int width, int height) {
  HWND control = CreateWindowExA(0, className, text, style, x, y, width, height, context->dialog,
                                 reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)),
                                 context->instance, nullptr);
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
               FALSE);
  return control;
}

// Called before EndDialog on both OK and Cancel; the memory DC is deleted before the bitmap, and
// both fields are nulled.
void closePicture(SettingsDialogContext* context) {
  DeleteDC(context->pictureDC);
  DeleteObject(reinterpret_cast<HGDIOBJ>(context->startPicture));
  context->pictureDC = nullptr;
  context->startPicture = nullptr;
}

SettingsDialogContext* contextOf(HWND dialog) {
  return reinterpret_cast<SettingsDialogContext*>(GetWindowLongA(dialog, GWL_USERDATA));
}

}  // namespace

INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      initSettingsDialog(reinterpret_cast<SettingsDialogContext*>(lParam), dialog);
      return TRUE;
    case WM_PAINT:
      // Messages that arrive before initSettingsDialog stores the context find null user data and
      // are not handled.
      if (SettingsDialogContext* context = contextOf(dialog)) paintStartPicture(context);
      return FALSE;
    case WM_COMMAND:
      // Only IDs 0x1000 to 0x1FFF pass this mask; the group boxes and the static text have ID 0.
      // Radio clicks also pass, but onSettingsCommand acts only on OK and Cancel, since auto radio
      // buttons check themselves.
      if ((LOWORD(wParam) & 0xF000) == 0x1000) {
        if (SettingsDialogContext* context = contextOf(dialog)) {
          onSettingsCommand(LOWORD(wParam), context);
        }
      }
      return TRUE;
    default:
      return FALSE;
  }
}

void initSettingsDialog(SettingsDialogContext* context, HWND dialog) {
  context->dialog = dialog;
  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  // The dialog is centred at a fixed 336 x 390 outer size before the client size is read, because
  // OK and Cancel are placed from that client size.
  MoveWindow(dialog, (desktop.right - kDialogWidth) / 2, (desktop.bottom - kDialogHeight) / 2,
             kDialogWidth, kDialogHeight, TRUE);
  SetWindowTextA(dialog, "設定");
  RECT client = {};
  GetClientRect(dialog, &client);

  addControl(context, "BUTTON", "ウィンドウ設定", kGroupBoxStyle, 0, 5, 255, 157, 80);
  // WS_GROUP on the first radio of each pair makes the two pairs separate groups, so checking a
  // button in one pair leaves the other pair alone.
  context->windowRadio = addControl(context, "BUTTON", "ウィンドウ", kFirstRadioStyle,
                                    ID_MODE_WINDOW, 15, 275, 140, 12);
  context->fullScreenRadio = addControl(context, "BUTTON", "フルスクリーン", kRadioStyle,
                                        ID_MODE_FULLSCREEN, 15, 295, 140, 12);
  addControl(context, "Static", "※Escキーで終了できます", kPlainStyle, 0, 20, 315, 130, 15);
  // Any windowed value but 1 checks the full-screen button.
  SendMessageA(context->settings->windowed == 1 ? context->windowRadio : context->fullScreenRadio,
               BM_SETCHECK, BST_CHECKED, 0);

  addControl(context, "BUTTON", "アンチエイリアス設定", kGroupBoxStyle, 0, 168, 255, 157, 80);
  context->antiAliasOnRadio = addControl(context, "BUTTON", "アンチエイリアス有り",
                                         kFirstRadioStyle, ID_AA_ON, 178, 275, 140, 12);
  context->antiAliasOffRadio = addControl(context, "BUTTON", "アンチエイリアス無し", kRadioStyle,
                                          ID_AA_OFF, 178, 295, 140, 12);
  SendMessageA(
      context->settings->antiAlias == 1 ? context->antiAliasOnRadio : context->antiAliasOffRadio,
      BM_SETCHECK, BST_CHECKED, 0);
  // Without multisampling, both anti-aliasing buttons are disabled but keep their check, so OK
  // still reports the choice made here.
  if (probeMultisample() == 0) {
    EnableWindow(context->antiAliasOnRadio, FALSE);
    EnableWindow(context->antiAliasOffRadio, FALSE);
  }

  // OK and Cancel sit 25 pixels above the client's bottom edge, 60 pixels wide, with their left
  // edges 65 pixels apart, at the right.
  addControl(context, "BUTTON", "OK", kPlainStyle, ID_SETTINGS_OK, client.right - 130,
             client.bottom - 25, 60, 20);
  addControl(context, "BUTTON", "Cancel", kPlainStyle, ID_SETTINGS_CANCEL, client.right - 65,
             client.bottom - 25, 60, 20);

  context->startPicture = reinterpret_cast<HBITMAP>(
      LoadImageA(context->instance, "STARTIMAGE", IMAGE_BITMAP, 0, 0, LR_SHARED));
  // Without the STARTIMAGE resource, no memory DC is made and pictureDC stays null.
  if (context->startPicture) {
    context->pictureDC = CreateCompatibleDC(nullptr);
    SelectObject(context->pictureDC, reinterpret_cast<HGDIOBJ>(context->startPicture));
  }
  // Stored last, so the paint and command handlers act only once every control exists.
  SetWindowLongA(dialog, GWL_USERDATA, reinterpret_cast<LONG_PTR>(context));
}

void paintStartPicture(SettingsDialogContext* context) {
  HDC dc = GetDC(context->dialog);
  RECT client = {};
  GetClientRect(context->dialog, &client);
  // The 320 x 240 picture is centred horizontally, 5 pixels from the top, so it ends above the
  // group boxes that start at y 255.
  BitBlt(dc, (client.right - 320) / 2, 5, 320, 240, context->pictureDC, 0, 0, SRCCOPY);
  ReleaseDC(context->dialog, dc);
}

void onSettingsCommand(WORD id, SettingsDialogContext* context) {
  if (id == ID_SETTINGS_OK) {
    // One button of each pair is enough: in each auto radio group, checking one button unchecks
    // the other.
    context->settings->windowed =
        SendMessageA(context->windowRadio, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    context->settings->antiAlias =
        SendMessageA(context->antiAliasOnRadio, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    closePicture(context);
    EndDialog(context->dialog, 1);
  } else if (id == ID_SETTINGS_CANCEL) {
    closePicture(context);
    EndDialog(context->dialog, 2);
  }
}
