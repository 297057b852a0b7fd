/*
 * Shows a server's names on two pages, variables and mailboxes, and lets the user move them
 * between an unused and a connected list. A menu command asks for the server address and reads the
 * definitions on a worker thread, whose end is posted to the GUI thread, which takes the
 * definitions over and opens the window. The arrow buttons only mark definitions and redraw the
 * page; OK applies the marks. The window is made once, refilled at each ShowRoziVozForm and merely
 * hidden by OK or Cancel, until CloseRoziVozForm ends a running exchange and deletes it.
 */
#include "shell/gui/rozivoz_form.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "design/project/project_services.h"
#include "link/cvudp.h"
#include "link/rozivoz_read.h"
#include "terminal/net/rozivoz.h"
#include "net/rvz_assign.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/form_translation.h"
#include "shell/gui_thread.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/please_wait.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

namespace {

QPointer<TroziVOZForm> form;   // null again once the main window took the window with it
// Both are set by BuildRoziVozMenus; their check marks are renewed from the tool settings whenever
// the submenu opens.
QAction *serverItem = nullptr, *clientItem = nullptr;
QPointer<QAction> readItem;

// The exchange with a server waits for it (seconds when it is slow or silent): it runs on a thread
// of its own, so that the windows stay responsive and the please-wait window's Stop is heard. Its
// end is posted to the GUI thread, which takes the definitions over and shows the result. One
// exchange at a time: the menu item is greyed meanwhile. Only the GUI thread touches these.
std::thread reader;
int readerRun = 0;   // counts the exchanges; the end of one that was waited for elsewhere is ignored

// Runs as the posted end of exchange number run. When StopReading has already joined the thread it
// has also raised readerRun, so a late message of run 3 meets readerRun 4 and is dropped instead
// of joining or reporting a newer exchange.
void EndReading(int run, int ok, const std::string& message) {
  if (run != readerRun || !reader.joinable()) return;
  // Posting this call is the worker's last step, so the join hardly waits. It must come before the
  // next exchange, because assigning to a std::thread that is still joinable ends the process.
  reader.join();
  if (readItem) readItem->setEnabled(true);
  // The definitions are taken over whether or not the reading succeeded; ok only decides between
  // the window and the error box.
  TakeRoziVozServerDefinitions();
  if (ok) ShowRoziVozForm(1);
  else ShowMsgBox(message.c_str(), TranslateString("Failed to read from roziVOZ server"), MB_OK | MB_ICONERROR, 3030);
}

// Ends a running exchange (Stop, then waiting for its thread): for closing the tool.
void StopReading() {
  // A std::thread still joinable at its destruction ends the process, so a running exchange has to
  // pass through here before the tool exits.
  if (!reader.joinable()) return;
  // The request comes before the join, otherwise the GUI thread would wait for an exchange that
  // nobody has asked to stop.
  PleaseWait_StopRequested = 1;
  reader.join();
  ++readerRun;
  if (readItem) readItem->setEnabled(true);
}

// Names from servers are Windows-1252 text; the tool's translated texts are UTF-8.
QString Q(const std::string& s) { return QString::fromLatin1(s.c_str()); }

// Extended selection lets SHIFT and CTRL pick several names, which Move then handles in one go.
QListWidget* MakeList(QWidget* parent, const char* name) {
  auto* l = new QListWidget(parent);
  l->setObjectName(name);
  l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setMaximumWidth(40);
  return b;
}

// Builds one assignment page, a caption row above two equally wide lists with the arrow buttons
// between them. The widgets are handed back through the reference parameters, so that the
// constructor can fill the members of both pages with the same code.
QWidget* MakePage(QWidget* parent, QLabel*& left, QLabel*& right, const char* leftName, const char* rightName,
                  QListWidget*& lbLeft, QListWidget*& lbRight, const char* lbLeftName, const char* lbRightName,
                  QPushButton*& connectButton, QPushButton*& disconnectButton, const char* connectName,
                  const char* disconnectName) {
  auto* page = new QWidget(parent);
  auto* grid = new QVBoxLayout(page);
  auto* captions = new QHBoxLayout;
  left = new QLabel(page);
  left->setObjectName(leftName);
  right = new QLabel(page);
  right->setObjectName(rightName);
  right->setAlignment(Qt::AlignRight);
  captions->addWidget(left);
  captions->addWidget(right);
  grid->addLayout(captions);
  auto* row = new QHBoxLayout;
  lbLeft = MakeList(page, lbLeftName);
  lbRight = MakeList(page, lbRightName);
  auto* buttons = new QVBoxLayout;
  connectButton = MakeButton(page, connectName, ">", "connect the selected names");
  disconnectButton = MakeButton(page, disconnectName, "<", "disconnect the selected names");
  buttons->addStretch();
  buttons->addWidget(connectButton);
  buttons->addWidget(disconnectButton);
  buttons->addStretch();
  row->addWidget(lbLeft, 1);
  row->addLayout(buttons);
  row->addWidget(lbRight, 1);
  grid->addLayout(row, 1);
  return page;
}

void Fill(QListWidget* list, const std::vector<std::string>& names) {
  // Clearing deletes the old items and can report a changed selection, which is why ShowPage holds
  // updateCounter while it fills.
  list->clear();
  for (const std::string& n : names) list->addItem(Q(n));
}

}  // namespace

TroziVOZForm::TroziVOZForm(QWidget* parent) : QDialog(parent) {
  setObjectName("roziVOZForm");
  setWindowTitle("roziVOZ");
  resize(382, 353);
  setMinimumSize(390, 300);
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  TS_Variables = MakePage(PageControl1, Caption_VarsLeft, Caption_VarsRight, "Caption_VarsLeft", "Caption_VarsRight",
                          LB_RVZVariables, LB_KLVVariables, "LB_RVZVariables", "LB_KLVVariables", Btn_Var_RVZ2KLV,
                          Btn_Var_KLV2RVZ, "Btn_Var_RVZ2KLV", "Btn_Var_KLV2RVZ");
  TS_Mailboxes = MakePage(PageControl1, Caption_MBoxLeft, Caption_MBoxRight, "Caption_MBoxLeft", "Caption_MBoxRight",
                          LB_RVZMailboxes, LB_KLVMailboxes, "LB_RVZMailboxes", "LB_KLVMailboxes", Btn_MBox_RVZ2KLV,
                          Btn_MBox_KLV2RVZ, "Btn_MBox_RVZ2KLV", "Btn_MBox_KLV2RVZ");
  TS_Options = new QWidget(PageControl1);
  TS_EventLog = new QWidget(PageControl1);
  TS_Variables->setObjectName("TS_Variables");
  TS_Mailboxes->setObjectName("TS_Mailboxes");
  TS_Options->setObjectName("TS_Options");
  TS_EventLog->setObjectName("TS_EventLog");
  PageControl1->addTab(TS_Variables, "Variables");
  PageControl1->addTab(TS_Mailboxes, "Mailboxes");
  PageControl1->addTab(TS_Options, "Options");
  PageControl1->addTab(TS_EventLog, "Event Log");
  // F1 on a tab opens the topic its Help button opens.
  TS_Variables->setProperty("HelpContext", 3030);
  TS_Mailboxes->setProperty("HelpContext", 3031);
  TS_Options->setProperty("HelpContext", 3033);
  layout->addWidget(PageControl1, 1);
  InfoBox = new QTextEdit(this);
  InfoBox->setObjectName("InfoBox");
  InfoBox->setReadOnly(true);
  InfoBox->setMaximumHeight(70);
  layout->addWidget(InfoBox);
  auto* buttons = new QHBoxLayout;
  Btn_Ok = new QPushButton("OK", this);
  Btn_Ok->setObjectName("Btn_Ok");
  Btn_Ok->setDefault(true);
  Btn_Cancel = new QPushButton("Cancel", this);
  Btn_Cancel->setObjectName("Btn_Cancel");
  Btn_Help = new QPushButton("Help", this);
  Btn_Help->setObjectName("Btn_Help");
  buttons->addWidget(Btn_Ok);
  buttons->addWidget(Btn_Cancel);
  buttons->addWidget(Btn_Help);
  layout->addLayout(buttons);

  connect(Btn_Ok, &QPushButton::clicked, this, &TroziVOZForm::Btn_OkClick);
  // Cancel hides the window with result 2 and does not call ApplyRvzAssignments; OK ends with
  // result 1.
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(Btn_Help, &QPushButton::clicked, this, &TroziVOZForm::Btn_HelpClick);
  // The numbers given to Move are the kind, 1 for variables and 2 for mailboxes, and the action, 1
  // to connect and 2 to disconnect.
  connect(Btn_Var_RVZ2KLV, &QPushButton::clicked, this, [this] { Move(LB_RVZVariables, 1, 1); });
  connect(Btn_Var_KLV2RVZ, &QPushButton::clicked, this, [this] { Move(LB_KLVVariables, 1, 2); });
  connect(Btn_MBox_RVZ2KLV, &QPushButton::clicked, this, [this] { Move(LB_RVZMailboxes, 2, 1); });
  connect(Btn_MBox_KLV2RVZ, &QPushButton::clicked, this, [this] { Move(LB_KLVMailboxes, 2, 2); });
  connect(LB_RVZVariables, &QListWidget::itemSelectionChanged, this,
          [this] { ListClick(LB_RVZVariables, Btn_Var_RVZ2KLV, 1); });
  connect(LB_KLVVariables, &QListWidget::itemSelectionChanged, this,
          [this] { ListClick(LB_KLVVariables, Btn_Var_KLV2RVZ, 1); });
  connect(LB_RVZMailboxes, &QListWidget::itemSelectionChanged, this,
          [this] { ListClick(LB_RVZMailboxes, Btn_MBox_RVZ2KLV, 2); });
  connect(LB_KLVMailboxes, &QListWidget::itemSelectionChanged, this,
          [this] { ListClick(LB_KLVMailboxes, Btn_MBox_KLV2RVZ, 2); });
}

void TroziVOZForm::FormShow() {
  // These literals are Latin-1 bytes. They are split after an escape where a letter such as c or e
  // follows, because the compiler would read that letter as a further hex digit of the escape.
  InfoBox->setPlainText(QString::fromLatin1(LanguageCode == 49
      ? "Halten Sie die SHIFT- oder STRG-Taste gedr\xfc" "ckt\r\num mehrere Eintr\xe4" "ge in den Listen zu markieren ."
      : LanguageCode == 33
      ? "Maintenez la touche MAJ ou CTRL enfonc\xe9" "e\r\npour choisir plusieurs \xe9l\xe9ments dans les listes."
      : "Hold the SHIFT- or CTRL-key pressed\r\nto select multiple items in the lists."));
  ShowVariablesPage();
  ShowMailboxesPage();
}

// Refills both lists of one kind from the marked definitions, then sets the arrow buttons and the
// captions with their counts. Both sides are redrawn together, since a name that leaves one list
// turns up in the other.
void TroziVOZForm::ShowPage(int kind) {
  // While the counter is above zero ListClick returns at once, so the selection changes caused by
  // filling neither switch buttons nor overwrite the info box.
  ++updateCounter;
  QListWidget* left = kind == 1 ? LB_RVZVariables : LB_RVZMailboxes;
  QListWidget* right = kind == 1 ? LB_KLVVariables : LB_KLVMailboxes;
  QPushButton* connectButton = kind == 1 ? Btn_Var_RVZ2KLV : Btn_MBox_RVZ2KLV;
  QPushButton* disconnectButton = kind == 1 ? Btn_Var_KLV2RVZ : Btn_MBox_KLV2RVZ;
  struct Side {
    QListWidget* list;
    QPushButton* button;
    QLabel* caption;
    const char* text;
    bool unused;
  } sides[2] = {
      {left, connectButton, kind == 1 ? Caption_VarsLeft : Caption_MBoxLeft,
       kind == 1 ? "unused roziVOZ variables" : "unused roziVOZ mailboxes", true},
      {right, disconnectButton, kind == 1 ? Caption_VarsRight : Caption_MBoxRight,
       kind == 1 ? "connected KLV variables" : "KLV vars on Mailboxes", false},
  };
  for (Side& s : sides) {
    // Read before Fill, which loses the current row. With row 4 remembered and 4 names left the
    // valid rows are 0 to 3, so nothing is selected and the button stays grey; a remembered row 3
    // is selected again.
    int remembered = s.list->currentRow();
    std::vector<std::string> names;
    int n = s.unused ? FillUnusedRvzList(&names, kind) : FillConnectedRvzList(&names, kind);
    Fill(s.list, names);
    s.button->setEnabled(false);
    if (n > 0 && remembered >= 0 && remembered < n) {
      s.list->setCurrentRow(remembered);
      s.button->setEnabled(true);
    }
    s.caption->setText(QString::fromUtf8(RvzListCaption(TranslateString(s.text), n).c_str()));
  }
  --updateCounter;
}

void TroziVOZForm::ShowVariablesPage() { ShowPage(1); }
void TroziVOZForm::ShowMailboxesPage() { ShowPage(2); }

int TroziVOZForm::ShowMetaData(const char* name, int kind) {
  // An empty text means there is nothing to show for the name: the info box then keeps its content
  // and the result is 0.
  std::string text = RvzMetaDataText(name, kind, "");
  if (text.empty()) return 0;
  // The translated opening is UTF-8 and the meta data is Latin-1, so each part is converted by
  // itself before they are joined. The opening ends with a quotation mark that the meta data text
  // continues.
  InfoBox->setPlainText(QString::fromUtf8(TranslateString("Meta data for '")) + Q(text));
  return 1;
}

// Follows a selection change: the arrow button is enabled when the list has a current item, and
// that item's meta data goes to the info box.
void TroziVOZForm::ListClick(QListWidget* list, QPushButton* button, int kind) {
  if (updateCounter) return;
  ++updateCounter;
  QListWidgetItem* current = list->currentItem();
  button->setEnabled(current != nullptr);
  if (current) ShowMetaData(current->text().toLatin1().constData(), kind);
  // Plain zero equals a decrement here, because the check at the top lets a call in only when the
  // counter is 0.
  updateCounter = 0;
}

void TroziVOZForm::Move(QListWidget* list, int kind, int action) {
  // The names are marked first and the page is redrawn after the loop, because the redraw deletes
  // the very items that the loop walks through. The byte array made by toLatin1 lives until the
  // call returns, so its pointer is valid for that long.
  for (QListWidgetItem* item : list->selectedItems()) MarkRvzVarDefs(item->text().toLatin1().constData(), kind, action);
  ShowPage(kind);
}

void TroziVOZForm::Btn_OkClick() {
  // The marks are applied before the Variables tab is refreshed, so that the tab shows the
  // variables this has created or removed.
  ApplyRvzAssignments();
  RefreshVariablesTab();
  done(1);
}

void TroziVOZForm::Btn_HelpClick() {
  QWidget* page = PageControl1->currentWidget();
  // The Event Log page has no topic of its own and opens 3000.
  OpenHelpTopic(page == TS_Variables ? 3030 : page == TS_Mailboxes ? 3031 : page == TS_Options ? 3033 : 3000);
}

TroziVOZForm* RoziVozForm() { return form; }

// Creates the window at the first call and reuses it afterwards. FormShow runs each time, so the
// lists match the current definitions; a page number other than 1, 2 or 4 leaves the tab that was
// last in front.
int ShowRoziVozForm(int page) {
  if (!form) {
    QWidget* parent = nullptr;
    // The main window becomes the parent and so deletes the form when it is destroyed; the
    // QPointer then turns null and a later call makes a new window.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMainWindow*>(w)) parent = w;
    form = new TroziVOZForm(parent);
    TranslateForm(form);
  }
  if (!form) return 0;
  form->FormShow();
  form->show();
  form->raise();
  if (page == 1) form->PageControl1->setCurrentWidget(form->TS_Variables);
  else if (page == 2) form->PageControl1->setCurrentWidget(form->TS_Mailboxes);
  else if (page == 4) form->PageControl1->setCurrentWidget(form->TS_Options);
  return 1;
}

void CloseRoziVozForm() {
  // The exchange is ended first, so that its completion cannot open the window again after it has
  // been deleted.
  StopReading();
  delete form.data();
  form = nullptr;
}

// Flips only the bit of value 2 and leaves the other options alone: 5 becomes 7, and the next
// click makes it 5 again.
void MI_roziVOZ_EnableBuiltInServerClick() { ToolSettings.roziVOZServerOptions ^= 2; }
void MI_roziVOZ_EnableBuiltInClientClick() { ToolSettings.roziVOZClientOptions ^= 2; }
void MI_roziVOZ_OptionsClick() { ShowRoziVozForm(4); }

void MI_RVZ_ReadVariableDefsFromServerClick() {
  if (reader.joinable()) return;   // the item is greyed while an exchange runs
  uint8_t address[4] = {0, 0, 0, 0};
  uint16_t port = 0;
  // The address used last becomes the proposal. The result is not checked here, since the zeros
  // set above serve when the setting holds no address, and a missing port becomes 8080.
  ParseHostAddress(ToolSettings.RemoteIP.c_str(), address, &port);
  if (port == 0) port = 8080;
  char example[80], initial[40], entered[48] = {};
  std::snprintf(example, sizeof example, "%s: %d.%d.%d.%d:%d", TranslateString("Example"), 192, 168, 0, 100, 8080);
  std::snprintf(initial, sizeof initial, "%d.%d.%d.%d:%d", address[0], address[1], address[2], address[3], port);
  const char* label = TranslateString("Remote roziVOZ server IP address and port");
  if (EditStringDialog("Vistrel", label, example, initial, 0, entered, 40, 3030) != IDOK) return;
  // A text that cannot be parsed ends the command with a warning, before the stored address or the
  // present definitions are touched.
  if (!ParseHostAddress(entered, address, &port)) {
    char text[160];
    std::snprintf(text, sizeof text, "\"%s\"\r\n %s !", entered, TranslateString("doesn't look like a valid URL"));
    ShowMsgBox(text, label, MB_OK | MB_ICONWARNING, 3030);
    return;
  }
  if (port == 0) port = 8080;
  // Stored before the exchange starts, so the address is proposed again even when the server does
  // not answer.
  ToolSettings.RemoteIP = entered;
  // The old definitions are cleared while no worker runs, and the menu item is greyed before the
  // thread starts, so that no second exchange can be asked for.
  ClearRvzVarDefs();
  if (readItem) readItem->setEnabled(false);
  const int run = ++readerRun;
  // The address is copied into a vector that the thread captures, because the local array is gone
  // once this handler returns.
  const std::vector<uint8_t> ip(address, address + 4);
  reader = std::thread([run, ip, port] {
    char message[256];
    int ok = ReadRoziVozServerDefinitions(ip.data(), port, message, sizeof message);
    // The message goes along as a string of its own, since the worker's buffer ends with the
    // thread, possibly before the GUI thread gets to the posted call.
    GuiThread_Post([run, ok, text = std::string(message)] { EndReading(run, ok, text); });
  });
}

void BuildRoziVozMenus(QMainWindow* main, QMenu* transfer) {
  QMenu* t = transfer->addMenu("roziVOZ");
  t->setObjectName("MI_Transfer_roziVOZ");
  QAction* read = t->addAction("Read and assign definitions of 'Variables' and 'Mailboxes' from remote roziVOZ server");
  read->setObjectName("MI_RVZ_ReadVariableDefsFromServer");
  readItem = read;
  QObject::connect(read, &QAction::triggered, main, [] { MI_RVZ_ReadVariableDefsFromServerClick(); });

  // The Options menu may already exist under this object name; it is created only when it is not
  // found, so that the main window never gets two.
  QMenu* options = main->menuBar()->findChild<QMenu*>("Options1");
  if (!options) {
    options = main->menuBar()->addMenu("&Options");
    options->setObjectName("Options1");
  }
  QMenu* o = options->addMenu("roziVOZ");
  o->setObjectName("MI_Tools_roziVOZ");
  serverItem = o->addAction("enable built-in roziVOZ server");
  serverItem->setObjectName("MI_roziVOZ_EnableBuiltInServer");
  serverItem->setCheckable(true);
  QObject::connect(serverItem, &QAction::triggered, main, [] { MI_roziVOZ_EnableBuiltInServerClick(); });
  clientItem = o->addAction("enable built-in roziVOZ client");
  clientItem->setObjectName("MI_roziVOZ_EnableBuiltInClient");
  clientItem->setCheckable(true);
  QObject::connect(clientItem, &QAction::triggered, main, [] { MI_roziVOZ_EnableBuiltInClientClick(); });
  QAction* opts = o->addAction("roziVOZ options in the loaded application");
  opts->setObjectName("MI_roziVOZ_Options");
  QObject::connect(opts, &QAction::triggered, main, [] { MI_roziVOZ_OptionsClick(); });
  // A click flips the check mark by itself, but the settings decide: both marks are set from bit 2
  // of their options just before the submenu appears.
  QObject::connect(o, &QMenu::aboutToShow, main, [] {
    serverItem->setChecked(ToolSettings.roziVOZServerOptions & 2);
    clientItem->setChecked(ToolSettings.roziVOZClientOptions & 2);
  });
}
