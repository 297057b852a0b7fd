#include "shell/translation.h"

#include "terminal/core/intp_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {
struct LanguageGuard {
  ~LanguageGuard() {
    SetLanguage(1);
    TranslationState.testMode = 0;
  }
};
}  // namespace

TEST(Translation, EnglishReturnsEveryTextUnchanged) {
  LanguageGuard g;
  SetLanguage(1);
  const char* texts[] = {"Yes", "_Yes", "Cancel", "nowhere in the table"};
  for (const char* t : texts) {
    EXPECT_EQ(TranslateString(0, t), t);
    EXPECT_EQ(TranslationState.translated, 1);
  }
}

TEST(Translation, GermanLookups) {
  LanguageGuard g;
  ASSERT_EQ(SetLanguage(49), 1);
  TranslationState.testMode = 1;
  struct Case {
    const char* text;
    const char* expected;
    int translated;
  } cases[] = {{"Yes", "Ja", 1}, {"_Yes", "Ja", 1}, {"OK", "OK", 1}, {"Errors && Messages", "Fehler && Meldungen", 1},
               {"no such text", "no such text", 0}};
  for (const Case& c : cases) {
    EXPECT_STREQ(TranslateString(0, c.text), c.expected) << c.text;
    EXPECT_EQ(TranslationState.translated, c.translated) << c.text;
  }
  TranslateString(0, "_no such text");
  EXPECT_STREQ(TranslationState.lastUntranslated, "no such text");
}

TEST(Translation, FrenchFallsBackAndFirstRowWithTextWins) {
  LanguageGuard g;
  SetLanguage(33);
  EXPECT_STREQ(TranslateString(0, "<coord>"), "<coord>");   // a row without French
  EXPECT_EQ(TranslationState.translated, 0);
  EXPECT_STREQ(TranslateString(0, "&Help"), "Aide (&H)");
  // From the German text back into French.
  EXPECT_STREQ(TranslateString(1, "Abbrechen"), "Interrompre");
}

TEST(Translation, RefusedLanguageChangesNothing) {
  LanguageGuard g;
  SetLanguage(49);
  EXPECT_EQ(SetLanguage(34), 0);
  EXPECT_EQ(LanguageCode, 49);
  EXPECT_EQ(TranslationState.targetColumn, 1);
}

TEST(Translation, SelectLanguageText) {
  LanguageGuard g;
  const char* row[3] = {"Wrong password", "Falsches Passwort", ""};
  SetLanguage(49);
  EXPECT_STREQ(SelectLanguageText(row), "Falsches Passwort");
  SetLanguage(33);
  EXPECT_STREQ(SelectLanguageText(row), "Wrong password");
  EXPECT_STREQ(SelectLanguageText(nullptr), "n/a");
  const char* noEnglish[3] = {nullptr, nullptr, nullptr};
  EXPECT_STREQ(SelectLanguageText(noEnglish), "n/a");
}

// Every row has a German and a French text (but the one row the fallback is tried with), and a
// translation keeps the placeholders and the number of menu keys ('&', not "&&") of its English text.
TEST(Translation, DictionaryRowsAreComplete) {
  auto placeholders = [](const char* s) {
    std::string out;
    for (const char* p = std::strchr(s, '%'); p; p = std::strchr(p + 2, '%'))
      if (p[1]) out += p[1];
    return out;
  };
  auto keys = [](const char* s) {
    int n = 0;
    for (const char* p = s; *p; ++p) {
      if (p[0] == '&' && p[1] == '&') ++p;
      else if (p[0] == '&') ++n;
    }
    return n;
  };
  int rows = 0;
  for (const TranslationRow* r = TranslationTable; r->text[0]; ++r, ++rows) {
    ASSERT_TRUE(r->text[1] && r->text[2]) << r->text[0];
    EXPECT_STRNE(r->text[1], "") << r->text[0];
    if (std::strcmp(r->text[0], "<coord>") != 0) {
      EXPECT_STRNE(r->text[2], "") << r->text[0];
    }
    for (int col = 1; col < 3; ++col) {
      if (r->text[col][0]) {
        EXPECT_EQ(placeholders(r->text[0]), placeholders(r->text[col])) << r->text[0];
        EXPECT_EQ(keys(r->text[0]), keys(r->text[col])) << r->text[0] << " / " << r->text[col];
      }
    }
  }
  EXPECT_GT(rows, 20);
}

// A text another part built from an English format of the dictionary reads in the language with its
// values in place; a value of several words that is a text of the dictionary (a reason) is translated
// too, a single word (a name) and a quoted value (what was typed) are not; a text of no format stays.
TEST(Translation, TextsBuiltFromTheDictionarysFormats) {
  LanguageGuard g;
  struct Case {
    int language;
    const char* built;
    const char* expected;
  } cases[] = {
      {49, "Script stopped: illegal array index or similar near line 11",
       "Script gestoppt: unzulässiger Array-Index o. ä. nahe Zeile 11"},
      {33, "Script stopped: division by zero near line 4 / \"type conflict\"",
       "Script arrêté : division par zéro près de la ligne 4 / \"type conflict\""},
      {49, "INTP: Invalid var-reference (Page).", "INTP: Ungültige Variablen-Referenz (Page)."},
      {33, "Unknown component near \"type conflict\" .", "Composant inconnu près de \"type conflict\" ."},
      {49, "Exec: line 12, PC=007C", "Ausf.: Zeile 12, PC=007C"},
      {33, "Edit 3 : 14 ovr", "Édit. 3 : 14 ovr"},
      {49, "Illegal PDO-Number (-5) near \"pdo.x\" .", "Unzulässige PDO-Nummer (-5) nahe \"pdo.x\" ."},
      {49, "Yes", "Ja"},
      {49, "no row reads as this text", "no row reads as this text"},
      {1, "Script stopped: illegal array index or similar near line 11",
       "Script stopped: illegal array index or similar near line 11"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetLanguage(c.language), 1);
    EXPECT_EQ(TranslateBuiltText(c.built), c.expected) << c.language << " " << c.built;
  }
}

// Every reason the terminal's reader gives (its own table of error texts) has its German and French
// form, also where the tool shows it inside its own sentence (the script editor's status line).
TEST(Translation, EveryReasonOfTheTerminalsReaderReadsInTheLanguage) {
  LanguageGuard g;
  int reasons = 0;
  for (int code = 0; code < 256; ++code) {
    const std::string english = INTP_ErrorText(code);
    if (english.rfind("unknown error code", 0) == 0) continue;
    ++reasons;
    const std::string built = "Script stopped: " + english + " near line 7";
    for (int language : {49, 33}) {
      SetLanguage(language);
      const std::string shown = TranslateString(0, english.c_str());
      EXPECT_EQ(TranslationState.translated, 1) << language << ": \"" << english << "\" has no form";
      EXPECT_NE(TranslateBuiltText(built).find(shown), std::string::npos) << language << ": " << TranslateBuiltText(built);
      EXPECT_EQ(TranslateBuiltText(built).find("Script stopped"), std::string::npos) << language << ": " << built;
    }
  }
  EXPECT_GT(reasons, 50);
}
