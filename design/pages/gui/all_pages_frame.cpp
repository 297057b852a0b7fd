/*
 * Builds the tab that shows the overview picture of the pages and turns Qt events into calls on
 * the overview and page functions. Settings flow from the check boxes and the view's width into
 * OverviewWindow.options, while the finished picture and cursor come back from OverviewWindow
 * through ShowPicture. Commands do not repaint anything themselves: they run their handler and set
 * bits in UpdateRequestFlags. Mouse events arrive through eventFilter, and the last position on
 * the picture is kept for the double click. While ChangeSuppressCount is above zero, the check box
 * handlers and the popup's preparation do nothing.
 */
#include "design/pages/gui/all_pages_frame.h"

#include <cstdio>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "design/pages/app_checks.h"
#include "design/pages/gui/page_gallery_form.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/pages/page_overview.h"
#include "design/pages/terminal_text.h"
#include "shell/gui/form_translation.h"
#include "shell/main_window_state.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"

TAllPagesFrame::TAllPagesFrame(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  Sb_PagePreview = new QScrollArea(this);
  Sb_PagePreview->setObjectName("Sb_PagePreview");
  Img_AllPages = new QLabel;
  Img_AllPages->setObjectName("Img_AllPages");
  Img_AllPages->setToolTip("double-click on page to edit");
  // Without tracking, Qt reports moves only while a button is held, and the position label would
  // not follow the pointer.
  Img_AllPages->setMouseTracking(true);
  Img_AllPages->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Both the picture and the viewport around it are watched, so that eventFilter can tell a click
  // on the picture from one beside it.
  Img_AllPages->installEventFilter(this);
  Sb_PagePreview->setWidget(Img_AllPages);
  Sb_PagePreview->viewport()->installEventFilter(this);   // clicks beside the picture
  // As a child of the picture label the frame scrolls along with the picture.
  Shp_PageCursor = new QFrame(Img_AllPages);
  Shp_PageCursor->setObjectName("Shp_PageCursor");
  Shp_PageCursor->setFrameStyle(QFrame::Box | QFrame::Plain);
  Shp_PageCursor->setLineWidth(2);
  Shp_PageCursor->setStyleSheet("QFrame#Shp_PageCursor { border: 2px solid red; background: transparent; }");
  // The frame lies over a page of the picture; letting the mouse through keeps moves and clicks
  // there going to the picture beneath.
  Shp_PageCursor->setAttribute(Qt::WA_TransparentForMouseEvents);
  Shp_PageCursor->hide();
  layout->addWidget(Sb_PagePreview, 1);

  auto* row = new QHBoxLayout;
  Lab_PreviewMousePos = new QLabel("<coord>", this);
  Lab_PreviewMousePos->setObjectName("Lab_PreviewMousePos");
  SetComponentTag(Lab_PreviewMousePos, TAG_NO_TRANSLATE);   // the pointer's place, written as it moves
  Btn_UpdatePreviewPage = new QPushButton("Update Preview", this);
  Btn_UpdatePreviewPage->setObjectName("Btn_UpdatePreviewPage");
  Chk_ShowMiniPageOverview = new QCheckBox("Stretch view", this);
  Chk_ShowMiniPageOverview->setObjectName("Chk_ShowMiniPageOverview");
  // Both boxes take their stored state before their toggled signals are connected, so building the
  // tab neither writes the settings back nor requests an update.
  Chk_ShowMiniPageOverview->setChecked(ToolSettings.MiniPagePreview != 0);
  Chk_PgOvwSideEffects = new QCheckBox("Allow calling script", this);
  Chk_PgOvwSideEffects->setObjectName("Chk_PgOvwSideEffects");
  Chk_PgOvwSideEffects->setToolTip("allow side-effect like calling SCRIPT functions during update");
  Chk_PgOvwSideEffects->setChecked(ToolSettings.AllowSideEffectsInPagePreview != 0);
  Btn_NewPage = new QPushButton("New Page", this);
  Btn_NewPage->setObjectName("Btn_NewPage");
  Btn_AllPageMenu = new QPushButton("Menu", this);
  Btn_AllPageMenu->setObjectName("Btn_AllPageMenu");
  row->addWidget(Lab_PreviewMousePos, 1);
  row->addWidget(Btn_UpdatePreviewPage);
  row->addWidget(Btn_NewPage);
  row->addWidget(Btn_AllPageMenu);
  Btn_GetPageFromGallery = new QPushButton("from Gallery", this);
  Btn_GetPageFromGallery->setObjectName("Btn_GetPageFromGallery");
  Btn_GetPageFromGallery->setToolTip("insert a page from a gallery file or another application");
  row->addWidget(Btn_GetPageFromGallery);
  row->addWidget(Chk_ShowMiniPageOverview);
  row->addWidget(Chk_PgOvwSideEffects);
  layout->addLayout(row);
  // Gives the options the restored settings at once. The viewport has not been laid out yet, so
  // its width is only provisional here; ShowPicture reads it again.
  SyncOptions();

  Popup_AllPages = new QMenu(this);
  Popup_AllPages->setObjectName("Popup_AllPages");
  // Makes one menu entry from a plain function. The update bits are set after the handler returns,
  // whether or not it changed anything, because these handlers report no result.
  auto item = [this](const char* name, const char* caption, void (*handler)()) {
    QAction* a = Popup_AllPages->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [handler] {
      handler();
      UpdateRequestFlags |= 0x84;
    });
    return a;
  };
  Pop_CreateNewPage = item("Pop_CreateNewPage", "Create &new, empty page", NewPage1Click);
  Pop_DeletePage = item("Pop_DeletePage", "&Delete page", Pop_DeletePageClick);
  Pop_CopyPage = item("Pop_CopyPage", "&Copy page (into buffer)", Pop_CopyPageClick);
  Pop_InsertPageFromBuffer = item("Pop_InsertPageFromBuffer", "&Insert page (from buffer)", Pop_InsertPageFromBufferClick);
  Pop_RenamePage = item("Pop_RenamePage", "&Rename page", Pop_RenamePageClick);
  Popup_AllPages->addSeparator();
  Pop_FindPageName = item("Pop_FindPageName", "&Find page name", Pop_FindPageNameClick);
  Pop_OV_CheckMenuLinks = item("Pop_OV_CheckMenuLinks", "Check && Modify &Menu Links", Pop_OV_CheckMenuLinksClick);
  Pop_OV_CheckVARrefs = item("Pop_OV_CheckVARrefs", "Check && Modify &VAR references", Pop_OV_CheckVARrefsClick);
  Popup_AllPages->addSeparator();
  Pop_OV_CopyToClipboardAsBitmap = Popup_AllPages->addAction("Copy overview to clipboard (as bitmap)");
  Pop_OV_CopyToClipboardAsBitmap->setObjectName("Pop_OV_CopyToClipboardAsBitmap");
  connect(Pop_OV_CopyToClipboardAsBitmap, &QAction::triggered, this, [this] {
    const QPixmap picture = Img_AllPages->pixmap();
    // Until ShowPicture has set a picture the pixmap is null, and the clipboard then keeps its
    // content.
    if (!picture.isNull()) QGuiApplication::clipboard()->setPixmap(picture);
  });
  // Captions and enabled states are refreshed on each opening, whether the menu comes from the
  // button or from the mouse.
  connect(Popup_AllPages, &QMenu::aboutToShow, this, [this] { Popup_AllPagesPopup(); });
  connect(Btn_NewPage, &QPushButton::clicked, this, [] {
    NewPage1Click();
    UpdateRequestFlags |= 0x84;
  });
  connect(Btn_AllPageMenu, &QPushButton::clicked, this,
          [this] { OpenPopup(Btn_AllPageMenu->mapToGlobal(QPoint(0, Btn_AllPageMenu->height()))); });

  connect(Btn_GetPageFromGallery, &QPushButton::clicked, this, [this] { Btn_GetPageFromGalleryClick(); });

  connect(Btn_UpdatePreviewPage, &QPushButton::clicked, this, [] {
    // The page editor's changes go in before the update is requested, so that the new preview can
    // include them.
    ApplyPageEditorChanges(0);
    UpdateRequestFlags |= 0x84;
  });
  connect(Chk_ShowMiniPageOverview, &QCheckBox::toggled, this, [this](bool on) {
    // A toggle made by code while the count is raised neither changes the setting nor requests an
    // update.
    if (ChangeSuppressCount > 0) return;
    ToolSettings.MiniPagePreview = on ? 1 : 0;
    SyncOptions();
    UpdateRequestFlags |= 0x84;
  });
  connect(Chk_PgOvwSideEffects, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangeSuppressCount > 0) return;
    ToolSettings.AllowSideEffectsInPagePreview = on ? 1 : 0;
    SyncOptions();
    UpdateRequestFlags |= 0x84;
  });
}

// Accepting the gallery is not enough: it must also hold a valid page, and the insertion must not
// return a negative number. The early exits request no update.
bool TAllPagesFrame::Btn_GetPageFromGalleryClick() {
  TPageGalleryForm* gallery = PageGalleryForm(window());
  if (gallery->exec() != QDialog::Accepted) return false;
  if (!gallery->Model.pageValid || !gallery->Model.page) return false;
  if (InsertGalleryPage(*gallery->Model.page) < 0) return false;
  UpdateRequestFlags |= 0x84;
  return true;
}

void TAllPagesFrame::SyncOptions() {
  OverviewOptions& o = OverviewWindow.options;
  o.stretch = Chk_ShowMiniPageOverview->isChecked();
  o.allowScript = Chk_PgOvwSideEffects->isChecked();
  o.viewWidth = Sb_PagePreview->viewport()->width();
}

void TAllPagesFrame::ShowPicture() {
  // The view may have been resized since the last call, so the options are brought up to date
  // here. The picture is shown as OverviewWindow holds it; nothing is rendered in this method.
  SyncOptions();
  const OverviewPicture& p = OverviewWindow.picture;
  if (p.width > 0 && p.height > 0) {
    // The image only borrows the overview's pixel buffer, with width * 4 bytes per row (320 pixels
    // make 1280 bytes). The copy below gives the pixmap data that does not depend on that buffer.
    QImage image(reinterpret_cast<const uchar*>(p.pixels.data()), p.width, p.height, p.width * 4,
                 QImage::Format_RGB32);
    Img_AllPages->setPixmap(QPixmap::fromImage(image.copy()));
    // The scroll area does not resize its widget by default, so the label has to take the
    // picture's size itself for the scroll range to fit.
    Img_AllPages->resize(p.width, p.height);
  }
  // The cursor lives inside the picture, so the scroll offsets do not apply here.
  const OverviewCursor& c = OverviewWindow.cursor;
  if (!c.valid) {
    Shp_PageCursor->hide();
    return;
  }
  // The cursor is given relative to the visible part; adding the scroll offset turns that into a
  // place in the picture. A left of 10 with scrollX 200 becomes 210.
  Shp_PageCursor->setGeometry(c.left + OverviewWindow.options.scrollX, c.top + OverviewWindow.options.scrollY,
                              c.width, c.height);
  Shp_PageCursor->show();
  Shp_PageCursor->raise();
}

void TAllPagesFrame::Popup_AllPagesPopup() {
  if (ChangeSuppressCount > 0) return;
  // The leading :: selects the free function; without it the name would mean this method, which
  // returns nothing.
  const OverviewPopupState s = ::Popup_AllPagesPopup();
  Pop_OV_CheckMenuLinks->setEnabled(s.checkLinksEnabled);
  Pop_OV_CheckMenuLinks->setText(QString::fromStdString(s.checkLinksCaption));
  Pop_RenamePage->setEnabled(s.renameEnabled);
  Pop_RenamePage->setText(QString::fromStdString(s.renameCaption));
}

void TAllPagesFrame::OpenPopup(const QPoint& globalPos) {
  Popup_AllPages->popup(globalPos);
}

// Remembers the position for Img_AllPagesDblClick, then shows either the page under the pointer
// or, when the lookup gives a negative number, the bare coordinates.
void TAllPagesFrame::Img_AllPagesMouseMove(int x, int y) {
  mouseX_ = x;
  mouseY_ = y;
  const int page = PageAtOverviewPos(x, y, APPL_GetPageCount());
  if (page < 0) {
    Lab_PreviewMousePos->setText(QString("(%1,%2)").arg(x).arg(y));
    return;
  }
  char text[96];
  // The translated text is itself the format, so a translation must keep %d and %s in this order.
  // Longer results are cut to 95 bytes.
  std::snprintf(text, sizeof text, TranslateString("Page %d : \"%s\" "), page,
                TerminalTextToUtf8(APPL_GetPage(page)->header.name, MAX_PAGE_NAME_LENGTH).c_str());
  Lab_PreviewMousePos->setText(QString::fromUtf8(text));
}

// Works from the remembered position, which the first press of the double click has already
// recorded.
void TAllPagesFrame::Img_AllPagesDblClick() {
  const int page = PageAtOverviewPos(mouseX_, mouseY_, APPL_GetPageCount());
  if (page < 0 || page >= MAX_DISPLAY_PAGES_WOS) return;
  // Keeps handlers that test the count quiet while page and tabs are switched. The early return
  // stands before this line, so each increment meets its decrement.
  ++ChangeSuppressCount;
  SetCurrentPageNr(page);
  SelectCurrentPage(page, 0);
  // A page that is already on display needs no pending request.
  if (ShownDisplayPage() != page) PendingDisplayPage = page;
  PageDesign_View().ShowCurrentPageTab();
  PageDesign_View().ShowSubTab(
      PageDesign_View().OperatorLevel() == 2 ? SUBTAB_DISPLAY_LINES : SUBTAB_GRAPHIC_EDITOR, false);
  --ChangeSuppressCount;
  UpdateRequestFlags |= UPD_CURRENT_PAGE;
  // Called last, with the suppress count restored and the update requested; the callback may be
  // null.
  if (onOpenPage) onOpenPage();
}

// Returning true ends an event here. Presses, releases and double clicks on the picture end that
// way, while moves and the events of the viewport continue to the default handling.
bool TAllPagesFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Sb_PagePreview->viewport()) {
    // The picture covers its part of the view; what arrives here is beside it.
    if (event->type() == QEvent::MouseButtonPress) OverviewMouseDown(-1, -1);
    // The menu opens on release, for any button but the left one, at the pointer's screen
    // position.
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) OpenPopup(me->globalPosition().toPoint());
    }
  }
  if (watched == Img_AllPages) {
    switch (event->type()) {
      case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        Img_AllPagesMouseMove(p.x(), p.y());
        break;
      }
      // A press and a release on the picture end here: left to the label, which takes no mouse,
      // they would go on to the view behind it and count a second time as a click beside the pages.
      case QEvent::MouseButtonPress: {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Recording the position on the press as well keeps it right when no move came before the
        // click.
        Img_AllPagesMouseMove(p.x(), p.y());
        OverviewMouseDown(mouseX_, mouseY_);
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) OpenPopup(me->globalPosition().toPoint());
        return true;
      }
      case QEvent::MouseButtonDblClick:
        Img_AllPagesDblClick();
        return true;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}
