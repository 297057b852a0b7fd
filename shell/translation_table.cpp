// translation_table.cpp — the dictionary: every user-visible text of the tool in English, German
// and French, one row each. An empty text means no translation in that language; the table ends
// with a row of null pointers. New texts are added here, in any order; the first row of an
// English text that has a target text wins.
#include "shell/translation.h"

const TranslationRow TranslationTable[] = {
    // Telling rows kept from the start.
    {{"Delete", "Löschen", "Couper"}},
    {{"&Help", "&Hilfe", "Aide (&H)"}},
    {{"Yes", "Ja", "Oui"}},
    {{"Cancel", "Abbrechen", "Interrompre"}},
    {{"&Access Authorisation (%d)", "&Berechtigungsstufe (%d)", "&Autorisation d'accès (%d)"}},
    {{"Errors && Messages", "Fehler && Meldungen", ""}},
    {{"Intermediate", "fortgeschrittener Anfänger", ""}},

    {{"Help", "Hilfe", "Aide"}},

    // Password dialog.
    {{"PasswordDialog", "Passwort", "Mot de passe"}},
    {{"Enter password", "Passwort eingeben", "Entrer le mot de passe"}},
    {{"Repeat password", "Passwort wiederholen", "Répéter le mot de passe"}},
    {{"Hint (optional)", "Hinweis (optional)", "Indice (facultatif)"}},
    {{"remember the password on this PC (scrambled)", "Passwort auf diesem PC merken (verschlüsselt)",
      "mémoriser le mot de passe sur ce PC (brouillé)"}},
    {{"Enter AND REPEAT password", "Passwort eingeben UND WIEDERHOLEN", "Entrer ET RÉPÉTER le mot de passe"}},
    {{"Enter password to load the file", "Passwort zum Laden der Datei eingeben", "Entrer le mot de passe pour charger le fichier"}},

    // Main window.
    {{"CAN Vistrel", "CAN Vistrel", "CAN Vistrel"}},
    {{"&File", "&Datei", "&Fichier"}},
    {{"E&xit", "&Beenden", "&Quitter"}},
    {{"Simulator", "Simulator", "Simulateur"}},
    {{"Display Pages", "Anzeigeseiten", "Pages d'affichage"}},
    {{"Variables", "Variablen", "Variables"}},
    {{"CANdb", "CANdb", "CANdb"}},
    {{"Script", "Skript", "Script"}},
    {{"CANopen Configuration", "CANopen-Konfiguration", "Configuration CANopen"}},
    {{"CANopen Channels", "CANopen-Kanäle", "Canaux CANopen"}},
    {{"Settings", "Einstellungen", "Paramètres"}},
    {{"Language", "Sprache", "Langue"}},
    {{"Stopped", "Gestoppt", "Arrêté"}},
    {{"Running", "Läuft", "En marche"}},
    {{"Don't know what to do with the argument\r\n \"%s\".", "Mit diesem Argument kann ich nichts anfangen:\r\n \"%s\".",
      "Je ne sais pas quoi faire de l'argument\r\n \"%s\"."}},
    {{"Cannot write the settings file", "Die Einstellungsdatei kann nicht geschrieben werden",
      "Impossible d'écrire le fichier de paramètres"}},
    {{"Maybe the folder needs other rights.", "Vielleicht fehlen die Schreibrechte für den Ordner.",
      "Le dossier manque peut-être de droits d'écriture."}},

    // Common dialogs and message boxes.
    {{"&Help", "&Hilfe", ""}},
    {{"Select XYZ", "XYZ auswählen", "Choisir XYZ"}},
    {{"Select Options", "Optionen auswählen", "Choisir les options"}},
    {{"Please wait...", "Bitte warten...", "Veuillez patienter..."}},
    {{"Stop", "Stopp", "Arrêt"}},
    {{"Dialog", "Dialog", "Dialogue"}},
    {{"don't show this message again", "diese Meldung nicht erneut anzeigen", "ne plus afficher ce message"}},

    // LCD emulator window. Status texts that the window rewrites stand as they are.
    {{"(0,0)", "(0,0)", ""}},
    {{"k=0", "k=0", ""}},
    {{"m=0", "m=0", ""}},
    {{"Off", "Aus", "Arrêt"}},
    {{"Menu", "Menü", "Menu"}},
    {{"stay on top", "immer im Vordergrund", "toujours au premier plan"}},
    {{"use mousewheel as encoder", "Mausrad als Drehgeber verwenden", "molette de la souris comme codeur"}},
    {{"bottom panel visible", "untere Leiste sichtbar", "barre inférieure visible"}},
    {{"Show &SCROLLBARS when the simulated LCD is too large for this window",
      "&ROLLBALKEN zeigen, wenn das simulierte LCD für dieses Fenster zu groß ist",
      "Afficher les barres de &défilement quand l'écran simulé est trop grand pour cette fenêtre"}},
    {{"&Downsize the image when the simulated LCD is too large for this window",
      "Bild &verkleinern, wenn das simulierte LCD für dieses Fenster zu groß ist",
      "&Réduire l'image quand l'écran simulé est trop grand pour cette fenêtre"}},
    {{"Copy image to clipboard", "Bild in die Zwischenablage kopieren", "Copier l'image dans le presse-papiers"}},
    {{"close simulator", "Simulator schließen", "fermer le simulateur"}},

    {{nullptr, nullptr, nullptr}},
};
