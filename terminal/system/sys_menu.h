// sys_menu.h — the simulated terminal's system menu: one active screen (a menu table run by the menu
// engine, or a special screen that draws on the text screen itself), called once per pass of the main
// task so that the application, the protocols and the display keep running. Screens return 1 to stay
// and 0 to leave; leaving goes back one level.
#pragma once
#include <cstdint>

extern uint8_t SysMenu_Screen;         // 0 = closed
extern uint8_t SysMenu_ReturnScreen;   // the screen to go back to
extern int SysMenu_TestPage;           // the setup and test menus' running page, 0 none
extern int SysMenu_FirstEntry;         // shared by all system screens
extern int SysMenu_Redraw;

void SysMenu_Open(int screen);     // entry from the main task (the first entry of a visit)
void SysMenu_RunScreen();          // one pass of the active screen
void SysMenu_SetScreen(int screen);
void SysMenu_GoBack();
int  SysMenu_Command(int code);    // 1 stay, else leave
int  SysMenu_RunSetupMenu();
int  SysMenu_SetupCommand(int code);
int  TestDate();

// Helpers of all system screens.
int  SysMenu_PollKey();            // nonzero when a key is waiting
int  SysMenu_WaitKey();            // the next key; 0 when the terminal is stopping
int  SysMenu_GetKey();             // the waiting key or 0: screens read at most one per pass
int  SysMenu_EndScreen();          // 0
void SysMenu_IdleStep();
int  SysMenu_RedrawDue(int intervalMs);
void SysMenu_ResetTextScreen();
void SysMenu_SystemFont();        // the active screen's font (below), zoom 1 x 1
// The system screens' font by the display's width: 6x8 up to 128 pixels, 8x16 up to 272, 16x32
// above. A screen whose text does not fit it is shown in the next smaller font that holds it
// (down to 4x6), for the rest of the visit.
int  SysMenu_WidthFontIndex();
const uint8_t* SysMenu_WidthFont();
const uint8_t* SysMenu_ScreenFont();
// For a screen that runs a loop of its own: 1 when its text did not fit and the next smaller font
// was chosen (the screen is to be drawn again; SysMenu_Redraw is set).
int  SysMenu_FitFont();
int  SysMenu_TextRows();
int  SysMenu_TextColumns();
void SysMenu_RequestMain();        // back to the main system menu after this screen
void SysMenu_Buttons1(const char* caption, int key);
void SysMenu_ButtonRow4(const char* c0, int k0, const char* c1, int k1, const char* c2, int k2, const char* c3,
                        int k3, int highlighted);
void SysMenu_HideButtons();
void SysMenu_SetKeyboardLayout0();

// Screens owned by other modules plug in here by command code (test pages 211..216 and 224, the audio
// recorder 315, the logger configuration 317, help 302..304 ...). A hook is called once per pass with
// the first-entry flag and returns 1 to stay, 0 to leave. Without a hook the item shows its title.
using SysMenu_ScreenFn = int (*)(int firstEntry);
void SysMenu_SetScreenHook(int code, SysMenu_ScreenFn fn);

// The GPS port's bit rate as the clock screen cycles it.
int32_t SysMenu_GpsBaud();
void SysMenu_SetGpsBaud(int32_t baud);
// The date editor's field arithmetic: the value after a step of a field 1..6.
int  SysMenu_DateFieldStep(int field, int value, int step);
int  SysMenu_CycleGpsBaud();   // F2 without GPS time; the first press only marks the port
