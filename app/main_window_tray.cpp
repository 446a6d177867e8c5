// TForm1's handlers for the tray icon and the hiding and showing of the
// window. Hidden means: main window and taskbar button invisible, the tray
// icon still there. The window's framework-level visibility is never turned
// off; hiding is only the native ShowWindow.
#include <windows.h>

#include "app/main_window.h"
#include "tray/taskbar_button.h"
#include "winui/application.h"

void TForm1::CoolTrayIcon1Click(winui::Component*) { ShowFromTray(); }

void TForm1::ShowMEClick(winui::Component*) { ShowFromTray(); }

void TForm1::HideMEClick(winui::Component*) { HideToTray(); }

void TForm1::Button4Click(winui::Component*) { HideToTray(); }

void TForm1::Button_HIdeClick(winui::Component*) { HideToTray(); }

void TForm1::Timer_HideHitTimer(winui::Component*) { TakeBalloonDown(); }

void TForm1::ShowFromTray() {
  // Hiding first makes the show below always a real show, so the window
  // always gets the show notification that brings the program to the front.
  ShowWindow(Handle(), SW_HIDE);
  ShowWindow(Handle(), SW_SHOW);
  Show();
  winui::Application::ProcessMessages();
  Unit_Function::ShowTaskbarButton();
}

void TForm1::HideToTray() {
  Unit_Function::HideTaskbarButton();
  ShowWindow(Handle(), SW_HIDE);
}

void TForm1::TakeBalloonDown() {
  CoolTrayIcon1->HideBalloonHint();
  Timer_HideHit->SetEnabled(false);
}
