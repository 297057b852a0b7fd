// sim_host_services.h — fills the simulated terminal's host-service table with the tool's own
// pieces: the tick driver, the please-wait window, the tool settings and the emulator's PC key map.
// The tool calls it once at start; the headless harness calls it too, so both drive the terminal
// the same way.
#pragma once

void InstallSimHostServices();
// The simulated terminal's command port and node number as the settings give them (again after a
// reload of the settings file).
void ApplySimCommandPortSettings();
// The terminal's PC drives as the tool has them: font_flash, audio_flash and memory_card in the
// folders of the tool's directory settings, the memory card in or out by the Options switch. Only
// the tool installs them; the harness keeps the drives its command line gives (PFS_SetFolder).
void InstallToolDriveServices();

// Closes the please-wait window when the terminal's progress texts (an application loading, a
// script compiling) opened it and nobody else took it over since. The main timer calls it once the
// work has ended (no transfer runs).
void CloseTerminalOpenedWait();
