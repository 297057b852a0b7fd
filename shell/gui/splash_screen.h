// splash_screen.h — the small window shown while the tool loads: a bold first line and a centred
// second line of at most 80 characters each. It is hidden for good by the first start-up step.
#pragma once

void SplashScreen_ProbeSystem();   // fills DesktopArea and RunningAsAdmin
void SplashScreen_Init();
void SplashScreen_SetTitle(const char* text);
void SplashScreen_SetTexts(const char* line1, const char* line2);   // null keeps a line
void SplashScreen_Show();
void SplashScreen_Hide();
bool SplashScreen_IsShown();
const char* SplashScreen_Line(int index);   // 0 or 1
void SplashScreen_Destroy();                // at the end of the program
