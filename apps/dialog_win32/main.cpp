/*
 * Starts the Win32 dialog and exits with the status it returns.
 */
#include <windows.h>

#include "apps/dialog_win32/converter_dialog.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  tessaline::win32::CConverterApp application(instance);
  return application.initInstance();
}
