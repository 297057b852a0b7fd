// file_transfer_form.h — the file transfer window: the PC folder on the left, the terminal's directory
// on the right as check lists, status, progress and byte counters; a thin front end of the
// file-transfer client, which its 10 ms timer steps.
#pragma once
#include <QMainWindow>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTimer;
class QWidget;

class TFileTransferForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFileTransferForm(QWidget* parent = nullptr);

  void FillLocalList();
  void FillRemoteList();
  void ShowLocalSummary();
  void ShowRemoteSummary();
  void MarkAllLocal(bool on);
  void MarkAllRemote(bool on);
  // The question before a delete that takes more files than are marked: true goes on. Replaced by
  // tests; the default is a Yes/No box.
  std::function<bool(const QString& text)> confirmDelete;

  QWidget* Scb_Local;
  QLineEdit* Ed_LocalDirAndMask;
  QListWidget* Clb_Local;
  QLabel* Pnl_LocalFiles;
  QSplitter* Splitter1;
  QWidget* Scb_Remote;
  QLineEdit* Ed_RemoteDirAndMask;
  QPushButton* Btn_RefreshRemoteDir;
  QLabel* Lab_PleaseWait;
  QListWidget* Clb_Remote;
  QLabel* Pnl_RemoteFiles;
  QLabel* Pnl_Status;
  QProgressBar* ProgressBar;
  QLabel* Pnl_Counter;
  QAction *MI_RemoteDeleteAll, *MI_Exit, *MI_MarkAllLocal, *MI_MarkAllRemote, *MI_MarkNone;
  QAction *MI_MediumProtocol, *MI_Serial_Ymodem, *MI_CAN_YModem, *MI_CanViaUDP, *MI_EnableDebugging,
      *MI_ExtraLongTimeouts;
  QAction *MI_Stop, *MI_Send, *MI_Receive, *MI_Help;
  QTimer* Timer1;

  void MI_SendClick();
  void MI_ReceiveClick();
  void MI_StopClick();
  void MI_RemoteDeleteAllClick();
  void Btn_RefreshRemoteDirClick();
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void OpenLocalItem(QListWidgetItem* item);
  void OpenRemoteItem(QListWidgetItem* item);
  void LocalCheckChanged(QListWidgetItem* item);
  void RemoteCheckChanged(QListWidgetItem* item);
  int busy = 0;
  int threadStarted = 0, runModeBefore = 0;   // the transfer thread steps the client
  bool refreshAfterTransfer = false;
  int lastState = -1, lastProgressMax = -1, lastProgressPos = -1;
  long lastR = -1, lastT = -1;
};

// Copies title, local directory and mask, remote mask, mode and the names to mark (zero-separated,
// ended by an empty name) into the client and shows the window (modal unless `modal` is false).
int FileTransfer_Open(const char* title, const char* localDirAndMask, const char* remoteMask, int spare, int mode,
                      const char* fileNames, bool modal = true);
TFileTransferForm* FileTransfer_Form();
// Closes the window if it is open and deletes it; the next FileTransfer_Open creates it again.
void FileTransfer_Destroy();
// The help topic opener of the main window (the window itself does not know the help system).
void FileTransfer_SetHelpHook(void (*open)(int topic));
// The tool's translation of a window, applied to the window each time it shows.
void FileTransfer_SetTranslateHook(void (*translate)(QWidget* window));
// One list line of an item.
QString FTU_FormatItem(const struct FTU_FileItem& item);
