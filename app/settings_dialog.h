// The modal settings dialog: window or full screen, anti-aliasing on or off.
#pragma once

#include "app/app_state.h"

// Every ID lies in 0x1000 to 0x1FFF, the range settingsDialogProc forwards to onSettingsCommand.
constexpr WORD ID_SETTINGS_OK = 0x1000;
constexpr WORD ID_SETTINGS_CANCEL = 0x1001;
constexpr WORD ID_MODE_WINDOW = 0x1002;
constexpr WORD ID_MODE_FULLSCREEN = 0x1003;
constexpr WORD ID_AA_ON = 0x1004;
constexpr WORD ID_AA_OFF = 0x1005;

// Reached by the dialog procedure and its handlers through the dialog's user data. settings points
// at the caller's LaunchSettings, which is written only on OK.
struct SettingsDialogContext {
  HINSTANCE instance = nullptr;
  HWND dialog = nullptr;
  HWND windowRadio = nullptr;
  HWND fullScreenRadio = nullptr;
  HWND antiAliasOnRadio = nullptr;
  HWND antiAliasOffRadio = nullptr;
  HBITMAP startPicture = nullptr;
  HDC pictureDC = nullptr;
  LaunchSettings* settings = nullptr;
};

INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void initSettingsDialog(SettingsDialogContext* context, HWND dialog);
void paintStartPicture(SettingsDialogContext* context);
void onSettingsCommand(WORD id, SettingsDialogContext* context);
