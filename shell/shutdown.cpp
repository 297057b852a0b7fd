/*
 * Decides whether the tool may close and then takes it down in a fixed order. Shutdown_CloseQuery
 * puts the questions that can still cancel, and Shutdown_Close stops transfers, saves the
 * settings, closes windows and devices and finally deletes the locks. The work itself is done by
 * callbacks in ShutdownServices, while ShutdownContext carries the texts and flags. ShutdownNoSave
 * links the two functions: once set, neither asks about nor attempts a save.
 */
#include "shell/shutdown.h"

#include <cstdio>

#include "terminal/core/terminal_start.h"

int ShutdownNoSave;

namespace {
// Calling an empty std::function throws, so a service that was not supplied is skipped and the
// remaining steps still run.
void Call(const std::function<void()>& f) {
  if (f) f();
}
}  // namespace

std::string Shutdown_NoWriteAccessText(const ShutdownContext& c) {
  char text[1024];
  if (c.languageCode == 49) {
    std::snprintf(text, sizeof text,
                  "Problem: Das Programm wurde OHNE\r\n      Administrator-Rechte gestartet.\r\n Dadurch kann es seine "
                  "eigene Konfiguration eventuell\r\n nicht in seiner 'eigenen' Konfigurationsdatei\r\n   ( %s ) "
                  "abspeichern !\r\n\r\nAbhilfe: Siehe Hilfe, auch online verf\xC3\xBCgbar unter\r\n",
                  c.settingsFileName.c_str());
    // The help address is joined on outside the fixed buffer, so its length cannot cut the text
    // short.
    return text + c.helpAddressGerman + "\r\nTrotzdem versuchen, die Konfigurationsdaten zu speichern ?";
  }
  std::snprintf(text, sizeof text,
                "Problem: The program had been started WITHOUT\r\nadmin privileges. Thus it possibly cannot save\r\nits "
                "own configuration in its own configuration file\r\n( %s ) now !\r\n\r\nCure: See 'Help', also "
                "available online at\r\n",
                c.settingsFileName.c_str());
  return text + c.helpAddressEnglish + "\r\n\r\nTry to save the configuration despite that problem ?";
}

// Picks the most certain explanation available: the system's own reason if there is one, then a
// guess about the user's settings folder, and last a guess about the installation folder.
std::string Shutdown_SaveFailedText(const ShutdownContext& c) {
  char text[1024];
  // The system told why (a full disk, a read-only file or folder): that reason is named, not a guess.
  const std::string file = c.settingsFolder.empty() ? c.settingsFileName : c.settingsFolder + "/" + c.settingsFileName;
  if (!c.saveError.empty()) {
    if (c.languageCode == 49)
      return "Das Vistrel-Werkzeug konnte seine Konfiguration nicht in der Datei\r\n'" + file +
             "'\r\nabspeichern !\r\n\r\nDas System meldet:\r\n" + c.saveError +
             "\r\n\r\nDie bisherige Datei blieb unver\xC3\xA4ndert.";
    return "The Vistrel could not save its configuration\r\nin the file\r\n'" + file + "' !\r\n\r\nThe system reports:\r\n" +
           c.saveError + "\r\n\r\nThe previous file was left unchanged.";
  }
  if (!c.settingsFolder.empty()) {
    // The settings live in the user's own folder: that folder is the one to look at.
    if (c.languageCode == 49) {
      // The literal is split after \x9C because a hex escape takes in every hex digit that
      // follows, and the "b" of the next word is one. The two bytes are the UTF-8 form of a
      // capital U umlaut.
      std::snprintf(text, sizeof text,
                    "%sseine Konfiguration nicht in der Datei\r\n'%s'\r\nabspeichern !\r\n\r\nDie Ursache k\xC3\xB6nnte eine "
                    "fehlende Schreibberechtigung\r\nf\xC3\xBCr diese Datei oder ihr Verzeichnis sein.",
                    c.runningAsAdmin ? "\xC3\x9C" "berraschenderweise konnte das Vistrel-Werkzeug\r\n"
                                     : "Wie zu erwarten war, konnte das Vistrel-Werkzeug\r\n",
                    file.c_str());
      return text;
    }
    std::snprintf(text, sizeof text,
                  "could not save its configuration\r\nin the file\r\n'%s' !\r\n\r\nThe reason may be a missing write "
                  "permission\r\nfor this file or its folder.",
                  file.c_str());
    // The std::string is needed for the join, as two char pointers cannot be added.
    return std::string(c.runningAsAdmin ? "Surprisingly, the Vistrel\r\n" : "As expected, the Vistrel\r\n") + text;
  }
  // Reached only with neither a reason nor a settings folder, so the text names the file alone.
  if (c.languageCode == 49) {
    const char* first = c.runningAsAdmin ? "\xC3\x9C" "berraschenderweise konnte das Vistrel-Werkzeug\r\n"
                                         : "Wie zu erwarten war, konnte das Vistrel-Werkzeug\r\n";
    std::snprintf(text, sizeof text,
                  "%sseine eigene Konfiguration nicht in seinem\r\neigenen Installationsverzeichnis, in der "
                  "Datei\r\n'%s' abspeichern !\r\n\r\nDie Ursache k\xC3\xB6nnte eine fehlende "
                  "Schreibberechtigung\r\nf\xC3\xBCr das Verzeichnis des Vistrel-Werkzeugs sein.",
                  first, c.settingsFileName.c_str());
    return text;
  }
  std::snprintf(text, sizeof text,
                "could not save its own configuration\r\nin its own installation folder, in file\r\n'%s' "
                "!\r\n\r\nThe reason may be a missing write permission\r\nfor the Vistrel's directory.",
                c.settingsFileName.c_str());
  return std::string(c.runningAsAdmin ? "Surprisingly, the Vistrel\r\n" : "As expected, the Vistrel\r\n") + text;
}

bool Shutdown_CloseQuery(const ShutdownServices& s, ShutdownContext& c) {
  ExitRequest = 1;
  // Bit value 4 records whether the simulator window is open: options 3 become 7 when it is
  // visible, and 7 become 3 when it is not. This happens before any question and before
  // Shutdown_Close hides the window's state by closing it.
  if (c.canSimulatorOptions) {
    const bool visible = s.canSimWindowVisible && s.canSimWindowVisible();
    *c.canSimulatorOptions = visible ? (*c.canSimulatorOptions | 4) : (*c.canSimulatorOptions & ~4);
  }
  // With saving switched off the close is allowed at once, and the simulator's own question is
  // skipped too.
  if (ShutdownNoSave) return true;
  // A missing service counts as 0. The answers 0 and 1 let the close go on; anything else keeps
  // the tool open.
  const int answer = s.askSaveIfModified ? s.askSaveIfModified() : 0;
  if (answer != 0 && answer != 1) return false;
  // The simulator's definitions are asked about while the tool can still stay open: its window is
  // closed late in the shut-down, when a Cancel could keep nothing.
  return !s.canSimCloseQuery || s.canSimCloseQuery();
}

bool Shutdown_Close(const ShutdownServices& s, ShutdownContext& c) {
  // 1. Transfers end first: they hold the link and the files.
  Call(s.stopTransfer);
  Call(s.closeFileTransferClient);
  ExitRequest = 1;
  // 2.-3. The settings.
  bool saved = false;
  if (!ShutdownNoSave) {
    bool save = true;
    // A null pointer counts as a box that is not ticked, so the question is asked.
    int dontCare = c.dontCareAboutAdminPrivileges ? *c.dontCareAboutAdminPrivileges : 0;
    if (!c.runningAsAdmin && !dontCare) {
      // Without a confirm service save becomes false and nothing is written. The same pointer is
      // handed on so that the dialog can work with the remembered choice.
      save = s.confirmWithCheckmark && s.confirmWithCheckmark(Shutdown_NoWriteAccessText(c), c.dontCareAboutAdminPrivileges);
    }
    if (save) {
      saved = s.saveToolSettings && s.saveToolSettings();
      if (!saved) {
        // Stops any later pass through these functions from trying the save again.
        ShutdownNoSave = 1;
        // Fetched directly after the failed save, before the message text is built from it.
        c.saveError = s.saveFailureReason ? s.saveFailureReason() : std::string();
        // The answer is ignored; the dialog only informs, and the shut-down continues either way.
        if (s.confirmWithCheckmark) s.confirmWithCheckmark(Shutdown_SaveFailedText(c), c.dontCareAboutAdminPrivileges);
      }
    }
  }
  // 4.-7. Every step runs whether the save succeeded or not; each owner ends its own threads.
  Call(s.closeCanInterface);
  Call(s.closeLcdEmulator);
  Call(s.closeWatchWindow);
  Call(s.closeTestCommandWindow);
  Call(s.closeCanReplay);
  Call(s.closeRoziVozWindow);
  Call(s.closeCanSimWindow);
  Call(s.closeTraceWindow);
  Call(s.stopAudioThreads);
  Call(s.closeMidiBeeper);
  Call(s.closeSerialPort);
  Call(s.exitSimulatorHost);
  // 8.-9.
  if (s.pleaseWait) s.pleaseWait("Closing AUTOSAR importer..", "please wait");
  Call(s.releaseImporter);
  if (s.pleaseWait) s.pleaseWait("Closing AUTOSAR display..", "please wait");
  Call(s.clearCanDbTree);
  // The wait message is taken down only if the service reports that one was requested.
  if (s.pleaseWaitRequested && s.pleaseWaitRequested()) Call(s.hidePleaseWait);
  // 10. The shared locks go only when no thread can take them any more; a thread that its owner had
  // to leave running keeps them until the process ends.
  if (!s.allThreadsEnded || s.allThreadsEnded()) Call(s.deleteLocks);
  // Tells only whether the settings were written. It is also false when saving was switched off or
  // declined, and says nothing about the closing steps.
  return saved;
}
