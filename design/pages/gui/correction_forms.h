// correction_forms.h — the two correction dialogs of the page designer: TMenuLinkForm (the menu
// lines of a page and their destination pages) and TVarReplaceForm (the connections of a page's
// display lines to variables, CAN signals, DAQ channels and script variables). Thin: the models are
// design/pages/menu_links.h and design/pages/var_replace.h.
#pragma once
#include <QDialog>
#include <functional>

#include "design/pages/menu_links.h"
#include "design/pages/var_replace.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TStringGrid;

class TMenuLinkForm : public QDialog {
  Q_OBJECT
public:
  explicit TMenuLinkForm(QWidget* parent = nullptr);
  // Stops the simulated terminal while open; the modal result (IDOK, IDCANCEL).
  int Execute(int page, int startLine, bool pageButtons);
  MenuLinkModel model;
  TStringGrid* SG_MenuLines;
  QListWidget* LB_DestPages;
  QLabel *Lab_Info, *Lab_Error, *Lab_SelectDest;
  QPushButton *Btn_OK, *Btn_Cancel, *Btn_Undo, *Btn_Help, *Btn_PrevPage, *Btn_NextPage;
  QCheckBox *Chk_AutoSwitchLine, *Chk_AdjustMenuText;
  void LB_DestPagesClick(int index);
  void SelectGridRow(int row);   // a data row of the model, as a click on the grid

private:
  void Show();
  void FormActivate();
  int busy_ = 0;
  int startLine_ = -1;
};

class TVarReplaceForm : public QDialog {
  Q_OBJECT
public:
  explicit TVarReplaceForm(QWidget* parent = nullptr);
  // page external (null: the page table) explanation mode startLine; the modal result.
  int Execute(int page, EEP_PageDef* external, const char* explanation, uint32_t mode, int startLine);
  VarReplaceModel model;
  TStringGrid* SG_DispLines;
  QLabel *Lab_Msg, *Lab_ErrorDetails;
  QTabWidget* PageControl1;
  QListWidget *LB_Variables, *LB_CANdbNodes, *LB_CANdbMessages, *LB_CANdbSignals, *LB_Script;
  QTableWidget *SG_DAQ, *SG_CANopenOD;
  QPushButton *Btn_OK, *Btn_Cancel, *Btn_Undo, *Btn_Help, *Btn_PrevPage, *Btn_NextPage;
  QCheckBox *Chk_AdjustDisplayText, *Chk_AutoSwitchLine;
  QMenu* Popup_Signals;
  QAction *Menu_FindSignal, *Menu_FindNextSignal;
  void SelectGridRow(int row);   // a data row of the model

private:
  void Show();
  void Run(const std::function<void()>& step);   // a model step with the guard raised, then Show
  int busy_ = 0;
};

// The one instance of each, made on first use. Made while no window was active they have no owner
// that takes them along: the tool's end deletes them (the next use makes them again).
TMenuLinkForm* MenuLinkForm();
TVarReplaceForm* VarReplaceForm();
void DestroyCorrectionForms();

// Installs the dialogs as the checks' corrections; showStatus writes the main window's status line.
void InstallCorrectionForms(void (*showStatus)(const char* text));
