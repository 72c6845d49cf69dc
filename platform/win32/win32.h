// The Win32 surface the system calls: types, constants and functions under their
// platform names. Only what the system uses is offered.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using ATOM = WORD;
using HRESULT = std::int32_t;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using LPCVOID = const void*;

// Each handle is a pointer to its own incomplete struct, so handles of different kinds do not
// convert into one another without a cast.
#define TOLVANNE_DECLARE_HANDLE(name) \
  struct name##__;                    \
  using name = name##__*
TOLVANNE_DECLARE_HANDLE(HWND);
TOLVANNE_DECLARE_HANDLE(HINSTANCE);
TOLVANNE_DECLARE_HANDLE(HICON);
TOLVANNE_DECLARE_HANDLE(HCURSOR);
TOLVANNE_DECLARE_HANDLE(HBRUSH);
TOLVANNE_DECLARE_HANDLE(HMENU);
TOLVANNE_DECLARE_HANDLE(HRSRC);
// HGLOBAL and HANDLE are declared with a trailing underscore and given their plain names by the
// aliases below.
TOLVANNE_DECLARE_HANDLE(HGLOBAL_);
TOLVANNE_DECLARE_HANDLE(HDC);
TOLVANNE_DECLARE_HANDLE(HGDIOBJ);
TOLVANNE_DECLARE_HANDLE(HBITMAP);
TOLVANNE_DECLARE_HANDLE(HFONT);
TOLVANNE_DECLARE_HANDLE(HANDLE_);
#undef TOLVANNE_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HGLOBAL = HGLOBAL_;
using HANDLE = HANDLE_;

#define TRUE 1
#define FALSE 0
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

// LOWORD and HIWORD split a packed value: 0x01E00280 gives 0x0280 (640) and 0x01E0 (480).
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Packs lo into bits 0–15 and hi into bits 16–31. MAKELPARAM(640, 480) is 0x01E00280, the form
// sendSize uses for WM_SIZE.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
// An integer resource id travels as a pointer whose value is the id.
inline LPCSTR MAKEINTRESOURCEA(WORD id) {
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
// Any pointer value below 0x10000 counts as an integer id. IDC_ARROW (32512) does, while a real
// string address lies higher.
inline bool IS_INTRESOURCE(LPCSTR p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }

// The layer takes width as right minus left and height as bottom minus top.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// RegisterClassA keeps only the class name, lpfnWndProc and hIcon. The other fields are not read.
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// Display mode record; only the fields the system reads or sets.
struct DEVMODEA {
  char dmDeviceName[32];
  WORD dmSize;
  // dmFields is a mask of the DM_* bits below.
  DWORD dmFields;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFrequency;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
// Sent with the client width and height packed into lParam.
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
// BM_GETCHECK and BM_SETCHECK use BST_UNCHECKED and BST_CHECKED as their values.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WORD BN_CLICKED = 0;
// Dialog results and command ids for the OK and Cancel buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// PeekMessage options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
// A top-level window becomes a control only when it also has WS_CHILD and a live parent.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
// WS_CAPTION is WS_BORDER plus WS_DLGFRAME. The layer sees a caption only when both bits are set,
// so WS_BORDER alone gives a borderless SDL window.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
// WS_GROUP and WS_MINIMIZEBOX share one value, so a style word cannot tell them apart.
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
// frameOf adds the edge width on every side for this style.
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD BS_PUSHBUTTON = 0x00000000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
constexpr DWORD BS_GROUPBOX = 0x00000007;
constexpr DWORD BS_AUTORADIOBUTTON = 0x00000009;
constexpr DWORD DS_SETFONT = 0x00000040;

// Window long indices.
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
// GWL_USERDATA holds a full pointer-sized value, as SetWindowLongA stores it.
constexpr int GWL_USERDATA = -21;

// SetWindowPos.
inline const HWND HWND_TOP = nullptr;
// SetWindowPos ignores its insertAfter argument, so this value and HWND_TOP act alike.
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2));
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
// SetWindowPos reads SWP_NOSIZE, SWP_NOMOVE and SWP_SHOWWINDOW. SWP_NOZORDER changes nothing
// there.
constexpr UINT SWP_SHOWWINDOW = 0x0040;

// CreateWindowEx position default.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// System metrics.
constexpr int SM_CXSCREEN = 0;
// GetSystemMetrics answers these indices and returns 0 for any other.
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;

// Virtual keys.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;

// Display settings.
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;
// Bits of DEVMODEA::dmFields that name the fields in use.
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;
constexpr DWORD CDS_FULLSCREEN = 0x00000004;
// Results of ChangeDisplaySettingsA.
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;

// Message boxes.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_TOPMOST = 0x00040000;

// Stock objects, colours, cursors, images.
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int COLOR_MENU = 4;
// An inline const gives every use the same pointer value, which LoadCursorA compares by value.
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCEA(32512);
constexpr UINT IMAGE_BITMAP = 0;
// LoadImageA ignores its flags, so this one has no effect there.
constexpr UINT LR_SHARED = 0x00008000;
constexpr DWORD SRCCOPY = 0x00CC0020;

// Threads.
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
// The exit code reported for a thread whose start routine has not returned. A routine that returns
// this value looks as if it were still running.
constexpr DWORD STILL_ACTIVE = 0x00000103;

// Windows.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
// The menu argument carries a child control's id. lParam of WM_CREATE is param itself, not a
// creation record.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The long is pointer-sized here, so that GWL_USERDATA can hold an address on 64-bit.
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);
// Unknown indices and unknown handles give 0.
LONG_PTR GetWindowLongA(HWND window, int index);
// Coordinates are outer (frame-including) screen positions for top-level windows.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
// A fixed handle that the window functions treat as the whole desktop.
HWND GetDesktopWindow();
BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL EnableWindow(HWND window, BOOL enable);
int GetSystemMetrics(int index);

// Message queue.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
SHORT GetKeyState(int virtualKey);

// Display modes.
BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, DEVMODEA* mode);
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

// Message boxes and dialogs.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Runs the dialog named by templateName with dialogProc and returns the value its EndDialog sets.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);

// Timer and threads.
DWORD timeGetTime();
void Sleep(DWORD milliseconds);
// The handle may be passed to GetExitCodeThread and must finally go to CloseHandle.
HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
BOOL CloseHandle(HANDLE handle);

// Resources.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// With these, a resource's bytes are reached through FindResourceA, LoadResource, LockResource and
// SizeofResource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HBRUSH GetSysColorBrush(int index);
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// GDI.
HGDIOBJ GetStockObject(int index);
// GDI calls work on device contexts and objects selected into them.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL DeleteDC(HDC dc);
BOOL DeleteObject(HGDIOBJ object);

// The program's entry point, defined by the program and called by the layer's main().
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
