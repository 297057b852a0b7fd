// main_shutdown.h — the main window's close: the close question and the ordered shut-down of
// shell/shutdown.h with the tool's real services.
#pragma once

class TMainForm;

bool MainShutdown_CloseQuery(TMainForm* form);   // false keeps the tool running
void MainShutdown_Close(TMainForm* form);
