// all_pages_frame.h — the "All Pages" tab: the picture of all thumbnails in a scroll box, the page
// cursor, the mouse position label and the buttons and check boxes below. Thin: the layout, the
// rendering and the hits are in design/pages/page_overview.h.
#pragma once
#include <QFrame>
#include <QWidget>

class QAction;
class QCheckBox;
class QMenu;
class QLabel;
class QPushButton;
class QScrollArea;

class TAllPagesFrame : public QWidget {
  Q_OBJECT
public:
  explicit TAllPagesFrame(QWidget* parent = nullptr);
  QScrollArea* Sb_PagePreview;
  QLabel* Img_AllPages;
  QFrame* Shp_PageCursor;
  QLabel* Lab_PreviewMousePos;
  QPushButton* Btn_UpdatePreviewPage;
  QCheckBox* Chk_ShowMiniPageOverview;
  QCheckBox* Chk_PgOvwSideEffects;
  QPushButton* Btn_NewPage;
  QPushButton* Btn_AllPageMenu;
  QPushButton* Btn_GetPageFromGallery;
  // "from Gallery": the browser, then the chosen page into the application (true when inserted).
  bool Btn_GetPageFromGalleryClick();
  QMenu* Popup_AllPages;
  QAction *Pop_CreateNewPage, *Pop_DeletePage, *Pop_CopyPage, *Pop_InsertPageFromBuffer, *Pop_RenamePage,
      *Pop_FindPageName, *Pop_OV_CheckMenuLinks, *Pop_OV_CheckVARrefs, *Pop_OV_CopyToClipboardAsBitmap;
  void Popup_AllPagesPopup();   // the items' captions and states as the popup opens
  void OpenPopup(const QPoint& globalPos);

  void ShowPicture();   // after a refresh: the picture and the cursor
  void (*onOpenPage)() = nullptr;   // a double click opened a page for editing

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Img_AllPagesMouseMove(int x, int y);
  void Img_AllPagesDblClick();
  void SyncOptions();
  int mouseX_ = 0, mouseY_ = 0;
};
