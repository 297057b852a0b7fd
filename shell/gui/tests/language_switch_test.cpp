// Switching the language in any order shows exactly what a fresh start in that language shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>

#include "debug/gui/lcd_emu_form.h"
#include "gui_test_support.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/main_timer.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

namespace {
const std::string kDemo = VISTREL_SOURCE_DIR "/examples/demo.rxb";

// Every caption of the main window and the emulator, by the control's name.
std::map<QString, QString> Captions() {
  std::map<QString, QString> all;
  for (QWidget* form : {static_cast<QWidget*>(MainForm), static_cast<QWidget*>(LcdEmuForm)}) {
    const QString f = form->objectName() + ".";
    // The program's own readings (clock, counters) are no captions.
    // Unnamed controls and those of other windows (message boxes the form owns) are left out.
    auto reading = [form](const QObject* o) {
      const auto* w = qobject_cast<const QWidget*>(o);
      return o->objectName().isEmpty() || (w && w->window() != form) || (ComponentTag(o) & TAG_NO_TRANSLATE) != 0;
    };
    all[f + "title"] = form->windowTitle();
    for (QLabel* w : form->findChildren<QLabel*>())
      if (!reading(w)) all[f + w->objectName()] = w->text();
    for (QAbstractButton* w : form->findChildren<QAbstractButton*>())
      if (!reading(w)) all[f + w->objectName()] = w->text();
    for (QGroupBox* w : form->findChildren<QGroupBox*>()) all[f + w->objectName()] = w->title();
    for (QMenu* w : form->findChildren<QMenu*>()) all[f + w->objectName()] = w->title();
    for (QAction* w : form->findChildren<QAction*>())
      if (!w->objectName().isEmpty()) all[f + w->objectName()] = w->text();
    for (QTabWidget* w : form->findChildren<QTabWidget*>())
      for (int i = 0; i < w->count(); ++i) all[f + w->objectName() + QString::number(i)] = w->tabText(i);
  }
  return all;
}

// A start of the tool on the demo in a language, through the start-up steps.
std::map<QString, QString> FreshStart(int language, bool keep = false) {
  TranslationState.languageCode = TranslationState.formsLanguage = 1;   // as a new process has it
  TranslationState.targetColumn = TranslationState.formsSourceColumn = 0;
  std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nLanguage=" << language << "\n";
  MainForm_SetCommandLineArgument(QString::fromStdString(kDemo));
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  for (int i = 0; i < 20; ++i) MainForm->Timer1Timer();   // the start-up, and the file in the caption
  std::map<QString, QString> captions = Captions();
  if (!keep) {
    MainForm_SetCommandLineArgument("");
    DestroyApplicationForms();
  }
  return captions;
}

void Switch(int language) {
  // French greets with a message box of its own.
  if (language == 33) WhenModalShows([](QWidget* box) { ClickButton(box, "OK"); });
  const char* items[] = {"01", "33", "34", "49"};
  for (int i = 0; i < 4; ++i)
    if (QString::number(language).rightJustified(2, '0') == items[i]) MainForm->Combo_Language->setCurrentIndex(i);
}

void ExpectSame(const std::map<QString, QString>& shown, const std::map<QString, QString>& fresh, const char* when) {
  for (const auto& [name, text] : fresh) {
    auto it = shown.find(name);
    ASSERT_NE(it, shown.end()) << name.toStdString();
    EXPECT_EQ(it->second.toStdString(), text.toStdString()) << "[" << name.toStdString() << "] " << when << " shown: " << it->second.toStdString() << " fresh: " << text.toStdString();
  }
}
}  // namespace

TEST(LanguageSwitch, AnySequenceShowsWhatAFreshStartShows) {
  std::string folder = UseTemporaryUserFolders("languages");
  MsgBoxWindow_Install();
  std::map<int, std::map<QString, QString>> fresh;
  for (int language : {1, 49, 33, 34}) fresh[language] = FreshStart(language);
  EXPECT_TRUE(fresh[1]["MainForm.title"].endsWith(QString::fromStdString(" - " + kDemo)));

  FreshStart(1, true);
  struct Step {
    int language;
    const char* when;
  } steps[] = {{49, "EN>DE"}, {33, "EN>DE>FR"}, {34, "EN>DE>FR>ES"}, {1, "EN>DE>FR>ES>EN"},
               {33, "..>FR"}, {49, "..>FR>DE"}, {34, "..>ES"}, {49, "..>ES>DE"}, {1, "..>DE>EN"}};
  for (const Step& s : steps) {
    Switch(s.language);
    ExpectSame(Captions(), fresh[s.language], s.when);
  }
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  SetLanguage(1);
  std::filesystem::remove_all(folder);
}
