#include "design/project/new_program.h"

#include <cstdio>
#include <cstring>

#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "design/pages/app_checks.h"
#include "design/pages/dialog_service.h"
#include "design/pages/graph_caps.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_header.h"
#include "design/pages/page_operations.h"
#include "design/project/file_menu.h"
#include "design/project/project_services.h"
#include "link/page_checks.h"
#include "link/var_helpers.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/user_fonts.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/var_records.h"
#include "terminal/core/var_update.h"
#include "terminal/display/diagram.h"
#include "terminal/system/audio.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

NewProgramReport LastNewProgram;

// The assistant's dialogs are the window's; without one each counts as cancelled.
int NewProgramView::ShowLcdSettingsDialog(int) { return IDCANCEL; }
int NewProgramView::SelectTargetProfiles(std::string&, std::string&) { return IDCANCEL; }
int NewProgramView::ExecGeneralOptionsDialog() { return IDCANCEL; }
int NewProgramView::ExecGraphicCapabilitiesDialog() { return ::ExecGraphicCapabilitiesDialog(); }
int NewProgramView::ExecMemoryDistributionDialog() { return IDCANCEL; }
void NewProgramView::ApplyPageEditorChanges(int argument) { ::ApplyPageEditorChanges(argument); }
void NewProgramView::RefreshAllTabs(int mask) { ::RefreshAllTabs(mask); }
void NewProgramView::StopAudio() { AUDIO_W32_StopThreads(); }
void NewProgramView::ClearDisplayLineMarks() { std::memset(LineProblemFlags, 0, sizeof LineProblemFlags); }
void NewProgramView::ClearScreenSizeAnswers() { ForgetAdaptAnswers(); }
void NewProgramView::DisableVariablesUndo() { VariablesUndoEnabled = 0; }
void NewProgramView::RefreshDisplayLines(int mask) { PageDesign_View().RefreshDisplayLinesTab(mask); }
void NewProgramView::RedrawOverview(int) { UpdateRequestFlags |= 0x84; }
void NewProgramView::SetCanDbImportedNotConverted() { CdbConversionPending = 1; }

namespace {
NewProgramView headlessView;
NewProgramView* view = &headlessView;

void ReadDefaultVariable() {
  static const char kRecord[] = "vn=\"X\",ch=255,ut=0,mi=-2147483648,ma=2147483647,fl=0,dt=4,ar=1";
  const char* saved = IntpCursor;
  IntpCursor = kRecord;
  ImportParser(VAR_GetDef(0));
  IntpCursor = saved;
  VAR_InitValues();
}

// On a target whose pages and text lines share one memory with the icons, the application made
// before may reserve every page the model has (or more): that leaves nothing for icons, the memory
// dialog shows less than nothing and refuses, and every new icon asks to reduce the pages first. The
// new application gives the icons the memory the model has for them, taken from the pages it
// reserves (at least one page stays), and text lines only where the pages alone cannot make room.
void FitMemoryDistribution() {
  const TerminalConstantsRec& t = TerminalConstants;
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  const int maxPages = t.max_display_pages_without_specials > 0 ? t.max_display_pages_without_specials : 1;
  if (gs.nr_display_pages > maxPages) gs.nr_display_pages = maxPages;
  if (gs.nr_display_pages < 1) gs.nr_display_pages = 1;
  if (gs.nr_text_lines > t.max_nr_of_text_lines) gs.nr_text_lines = t.max_nr_of_text_lines > 0 ? t.max_nr_of_text_lines : 0;
  if (gs.nr_text_lines < 0) gs.nr_text_lines = 0;
  if (t.icons_shared != 1) return;
  const int32_t wanted = t.max_icon_memory_size > 0 ? t.max_icon_memory_size : t.sizeof_eep_page;
  while (gs.nr_display_pages > 1 && EstimateFreeMemory(gs.nr_display_pages, gs.nr_text_lines, 0) < wanted)
    --gs.nr_display_pages;
  // The icons of the application before are gone with it; only the two blocks of the icon memory count.
  while (gs.nr_text_lines > 0 &&
         EstimateFreeMemory(gs.nr_display_pages, gs.nr_text_lines, 0) < 2 * t.sizeof_alloc_block)
    --gs.nr_text_lines;
}

void SwitchToFirstPage() {
  SetCurrentPageNr(0);
  SelectCurrentPage(0, 1);
  SwitchToPage(17, 0);
}
}  // namespace

void NewProgram_SetView(NewProgramView* v) { view = v ? v : &headlessView; }

int ProposedNewPageCount(int displayPages) {
  int n = displayPages / 2;
  if (n > 10) n = 10;
  return n < 0 ? 0 : n;
}

void ClearNewApplication() {
  STOR_CheckGeneralSettings();
  // The reader's clearing: variables, pages with the global events, text lines, the import
  // history, the script source and every icon.
  ClearApplication();
  CdbTab_TakeTxNodeFromApplication();
  DIA_ResetChannels();
  view->DisableVariablesUndo();
  for (int slot = 0; slot < 6; ++slot) FreeUserFont(slot);
  LCD_ClearScreen();
  view->RefreshIconsTab();
  ReadDefaultVariable();
  MarkProgramModified();
  // The editors drop what they kept of the application that is gone (the graphic editor's page
  // and its undo steps, the undo copies) and take the new one, its default variable included.
  FollowReplacedApplication();
}

int NewProgramWithoutAssistant() {
  int saved = AskSaveIfModified();
  if (saved == SAVE_FAILED || saved == SAVE_DECLINED) {
    view->RefreshCanDbTab();
    return 0;
  }
  SetDefaultProgramFileName();
  if (view->ShowLcdSettingsDialog(1) != IDOK) return 0;
  GetHardwareProfileName();
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  gs.options1 = 1;   // only the system menu
  gs.sk_code = 6;    // F2+F3
  TerminalConstants.max_display_pages_without_specials = 256;
  gs.nr_display_pages = 50;
  gs.nr_text_lines = 256;
  gs.Description[0] = 0;
  CANdb_ClearSignalTable();
  ClearNewApplication();
  view->ReloadScriptEditor();
  CreateNewPage(0, 0);
  SwitchToFirstPage();
  view->RefreshDisplayLines(0x77);
  UpdateRequestFlags |= 0x84;
  view->RefreshAllTabs(127);
  view->RefreshCanDbTab();
  return 1;
}

int New1Click() {
  int answer = Dialogs().MessageBox(TranslateString("Use the ASSISTANT ?"),
                                    TranslateString("Create NEW terminal application"), MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) {
    int r = NewProgramAssistant(1);
    view->RefreshCanDbTab();
    return r;
  }
  if (answer == IDNO) return NewProgramWithoutAssistant();
  view->RefreshCanDbTab();
  return 0;
}

int NewSimpleProgramClick() {
  view->ApplyPageEditorChanges(0);
  return NewProgramAssistant(1);
}

int NewUniversalProgramClick() {
  view->ApplyPageEditorChanges(0);
  return NewProgramAssistant(0);
}

int NewProgramAssistant(int simple) {
  LastNewProgram = NewProgramReport();
  SetRunMode(0);
  view->StopAudio();
  view->ClearDisplayLineMarks();
  int saved = AskSaveIfModified();
  if (saved == SAVE_FAILED || saved == SAVE_DECLINED) {
    view->RefreshAllTabs(127);
    return 0;
  }
  // 3. target profiles
  view->ApplyPageEditorChanges(4);
  std::string hardware = APPL_HardwareProfileName(), software = SoftwareProfileName;
  if (view->SelectTargetProfiles(hardware, software) != IDOK) return 0;
  // A new application starts from the defaults and the chosen model's own values: a model that sets
  // only some of the constants must not keep the limits of the application made before it.
  std::snprintf(APPL_HardwareProfileName(), 41, "%s", hardware.c_str());
  SetDefaultTerminalConstants();
  std::snprintf(APPL_HardwareProfileName(), 41, "%s", hardware.c_str());
  std::snprintf(SoftwareProfileName, sizeof SoftwareProfileName, "%s", software.c_str());
  const char* model = GetHardwareProfileName();
  SetTerminalConstantsForModel(model, SoftwareProfileName[0] ? SoftwareProfileName : nullptr);
  view->ClearScreenSizeAnswers();
  view->ClearDisplayLineMarks();
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  std::snprintf(gs.Description, 79, "New Display App for '%s'", model);

  // 4. the model's display, or the universal dialogs
  if (simple) {
    int width = 0, height = 0, depth = 0;
    if (GetHardwareProfileSize(model, &width, &height, &depth)) {
      TerminalConstants.display_width = width;
      TerminalConstants.display_height = height;
      TerminalConstants.display_type = depth;
    }
    // (Asking for the size also gives the simulated keyboard the model's key layout.)
    if (const HardwareProfile* p = FindHardwareProfile(model)) {
      TerminalConstants.graph_funcs_s = p->graphFuncs;
      TerminalConstants.fonts_s = p->fonts;
    }
    gs.options1 = 1;
    gs.sk_code = 6;
  } else {
    view->ShowStatus(InUiLanguage("Enter properties for new terminal application !",
                                  "Eigenschaften der neuen Terminal-Applikation eingeben !",
                                  "Saisissez les propriétés de la nouvelle application de terminal !"),
                     NEWPRG_STATUS_PROMPT);
    if (view->ShowLcdSettingsDialog(1) != IDOK) return 0;
    if (view->ExecGeneralOptionsDialog() != IDOK) return 0;
    if (view->ExecGraphicCapabilitiesDialog() == IDCANCEL) return 0;
  }
  // 5.
  STOR_CheckGeneralSettings();
  FitMemoryDistribution();
  UpdateLcdFromTerminalConstants();
  if (!view->StatusShowsError()) view->ShowStatus("", NEWPRG_STATUS_INFO);
  // 6.
  if (!simple && view->ExecMemoryDistributionDialog() != IDOK) return 0;

  // 7. From here on the old application is gone.
  ClearNewApplication();
  // The new application holds what the simulated terminal holds of the model's constants (as a
  // load of its file would make of them), so that its file reads back unchanged and without a word.
  LimitTerminalConstants(0);
  STOR_CheckGeneralSettings();

  // 8. how many pages
  const int pageCount = APPL_GetPageCount();
  int wanted = ProposedNewPageCount(pageCount);
  bool defaults = true;
  char label2[80];
  std::snprintf(label2, sizeof label2, " %s [0..%d] ?", InUiLanguage("shall be created", "sollen erzeugt werden", "doivent être créées"),
                pageCount);
  int result = Dialogs().EditNumberChecked(InUiLanguage("Create display pages", "Anzeigeseiten erzeugen", "Créer des pages d'affichage"),
                                           InUiLanguage("How many new display pages", "Wie viele neue Anzeigeseiten",
                                                        "Combien de nouvelles pages d'affichage"),
                                           label2,
                                           wanted,
                                           InUiLanguage("insert default elements", "Standard-Elemente einfügen", "insérer les éléments par défaut"),
                                           defaults, 220, 0, pageCount);
  // 9.
  if (result == IDOK && wanted > 0) {
    view->ShowTab("All Pages");
    for (int i = 0; i < wanted; ++i)
      if (CreateNewPage(i, defaults ? 7 : 0) >= 0) ++LastNewProgram.pagesCreated;
    LastNewProgram.defaultElements = defaults && LastNewProgram.pagesCreated > 0;
    view->RedrawOverview(247);
  }
  // 10.
  SwitchToFirstPage();
  CANdb_ClearSignalTable();
  view->RefreshCanDbTab();
  SetDefaultProgramFileName();
  view->RefreshDisplayLines(0x77);
  view->RedrawOverview(247);
  view->RefreshAllTabs(0x77);
  view->ShowTab("CANdb");
  // 11.
  int ask = Dialogs().MessageBox(
      InUiLanguage("Do you want to import CAN databases now ?\r\n  (you can also do that later on the \"CANdb\" Tab)",
                   "Wollen Sie jetzt CAN-Datenbanken importieren ?\r\n  (das geht auch später auf der "
                   "\"CANdb\"-Registerkarte)",
                   "Voulez-vous importer des bases de données CAN maintenant ?\r\n  (vous pouvez aussi le faire "
                   "plus tard dans l'onglet \"CANdb\")"),
      InUiLanguage("Creating new terminal application...", "Neue Terminal-Applikation wird erstellt...",
                   "Création d'une nouvelle application de terminal..."),
      MB_YESNO | MB_ICONQUESTION);
  if (ask == IDYES) {
    if (LoadCanDatabaseFile(nullptr, nullptr, 1) > 0) LastNewProgram.databaseImported = true;
    if (LoadCanDatabaseFile(nullptr, nullptr, 2) > 0) LastNewProgram.databaseImported = true;
    if (static_cast<unsigned char>(gs.tx_node_name[0]) > ' ')
      MarkNodeSignalsAsTx(std::string(gs.tx_node_name, strnlen(gs.tx_node_name, sizeof gs.tx_node_name)), true);
    // Only an import that took place leaves databases waiting for the transfer to variables: after
    // cancelled or refused files the tab has nothing to transfer and must not flash or ask.
    if (LastNewProgram.databaseImported) view->SetCanDbImportedNotConverted();
  }
  // 12.
  view->ShowTab("All Pages");
  if (LastNewProgram.databaseImported && LastNewProgram.defaultElements) {
    view->ShowStatus(InUiLanguage("Checking new pages ...", "Neue Seiten werden geprüft ...", "Vérification des nouvelles pages ..."), NEWPRG_STATUS_INFO);
    view->ShowTab("All Pages");
    CheckDisplayPages(true, nullptr, nullptr, true);
    LastNewProgram.pagesChecked = true;
  }
  // 13.
  view->ShowTab("Global Events");
  view->RunGlobalEventExpert();
  LastNewProgram.expertRun = true;
  // 14.-16.
  view->ShowTab("All Pages");
  view->ShowStatus(TranslateString("Assistant for new terminal application finished."), NEWPRG_STATUS_INFO);
  view->RefreshDisplayLines(0x77);
  view->RedrawOverview(247);
  // The simulated screen starts empty; the stopped terminal draws the new first page on it in full
  // at its next pass, whether or not a window renders the overview meanwhile.
  LCD_ClearScreen();
  RequestFullRedraw();
  view->RefreshAllTabs(127);
  return 1;
}
