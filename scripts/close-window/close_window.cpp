// close-window [--exists] CLASS TITLE
//
// Asks a program of this Wine session to close the way the system does (as
// Alt+F4 or the taskbar's close do): posts WM_CLOSE to its top-level window of
// window class CLASS and caption TITLE, so that the program's own close
// handling runs. With --exists it only tells whether such a window exists.
// scripts/run.sh uses it to end Notabix on Ctrl-C.
//
// Exit code: 0 posted (or, with --exists, found); 1 no such window; 2 usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const bool exists_only = argc > 1 && std::wcscmp(argv[1], L"--exists") == 0;
  const int first = exists_only ? 2 : 1;
  if (argc - first != 2) {
    std::fputws(L"usage: close-window [--exists] CLASS TITLE\n", stderr);
    return 2;
  }
  HWND window = FindWindowW(argv[first], argv[first + 1]);
  if (!window) return 1;
  if (exists_only) return 0;
  return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
}
