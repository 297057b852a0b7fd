// page_gallery_form.h — the page gallery browser (TPageGalleryForm) and the dialog that prepares a
// page for saving in a gallery (TGallerySaveForm), thin Qt over design/pages/page_gallery.*.
// The All Pages tab's "from Gallery" button inserts the page chosen in the browser; nothing reads
// the save dialog's options yet.
#pragma once
#include <QDialog>
#include <QImage>

#include "design/pages/page_gallery.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeView;
class QWidget;

class TPageGalleryForm : public QDialog {
  Q_OBJECT
public:
  explicit TPageGalleryForm(QWidget* parent);
  GalleryBrowser Model;
  QComboBox* FilterComboBox1;
  QTreeView* DirectoryListBox1;
  QLineEdit* FileEdit;
  QListView* FileListBox1;
  QWidget* PrevuPanel;
  QLabel* Image1;
  QImage Bitmap;                 // what Image1 shows
  QWidget* Pnl_PageSelector;
  QSpinBox* UD_PageNr;
  QPlainTextEdit* Mem_Description;
  QPushButton* Pnl_Info;
  QPushButton* Btn_OK;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;
  QString SelectedFile;          // the file the preview shows

  void SetFolder(const QString& folder);
  void LoadAndShowPage();
  void ShowPreviewMessage(QColor colour, const QString& text);
  void FileListBox1Click(const QString& path);
  void FileEditKeyPress();
  QString InfoText(bool* valid) const;

protected:
  void showEvent(QShowEvent* e) override;

private:
  QFileSystemModel* dirs_;
  QFileSystemModel* files_;
  void ShowModelPicture();
};

class TGallerySaveForm : public QDialog {
  Q_OBJECT
public:
  explicit TGallerySaveForm(QWidget* parent);
  QCheckBox* Chk_RemoveMenuLinks;
  QCheckBox* Chk_RemoveVariableReferences;
  QCheckBox* Chk_MustLoadToThisArrayIndex;
  QPlainTextEdit* Memo1;
  QPushButton* Btn_OK;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;
  GallerySaveOptions Options() const;

protected:
  void showEvent(QShowEvent* e) override;
};

// The dialogs' instances, made when first asked for.
TPageGalleryForm* PageGalleryForm(QWidget* parent);
TGallerySaveForm* GallerySaveForm(QWidget* parent);
