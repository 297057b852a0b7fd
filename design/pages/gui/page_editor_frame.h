// page_editor_frame.h — TPageEditorFrame, the "Graphic Editor" tab: a thin window over PageEditor.
// Image1 paints the model's picture and forwards mouse, keys and wheel; the 200 ms PageEditTimer
// re-renders while the editor is active; the tool buttons, the element list, the snap box and the
// status texts mirror the model after every action.
#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "design/pages/page_editor.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;
class QTextEdit;
class TPageEditorFrame;

// The main window's hook: every wheel event inside the window is offered to the editor first and
// takes its usual path only when the editor does not use it; keys typed while the editor is shown
// are passed to its HandleKey (Shift 4, Ctrl 8) and then take their usual path too.
class TPageEditorHook : public QObject {
public:
  TPageEditorHook(QWidget* window, TPageEditorFrame* frame);
  ~TPageEditorHook() override;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  QWidget* window_;
  TPageEditorFrame* frame_;
  const QEvent* lastWheel_ = nullptr;
  quint64 lastWheelTime_ = 0;
};
// The "Page Editor" items of the main window's options menu.
void AddPageEditorOptionsMenu(QMenu* options);

class TPageEditorImage : public QWidget {
public:
  explicit TPageEditorImage(class TPageEditorFrame* frame);
  QImage Picture() const;   // what paintEvent draws

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

private:
  QImage PictureInPlace() const;   // over the editor's pixels: valid until the editor draws again
  TPageEditorFrame* frame_;
};

class TPageEditorFrame : public QWidget {
  Q_OBJECT
public:
  explicit TPageEditorFrame(QWidget* parent);
  ~TPageEditorFrame() override;

  PageEditor& Model() { return *model_; }
  // Milliseconds for the press-move-release timing; a test may replace it.
  std::function<uint32_t()> Clock;

  int  LoadPage(int page, const EEP_PageDef* source);
  bool TakeModifiedCopy(int* page, EEP_PageDef* out);
  void Forget();   // PageEditor::Forget, and the timer stops
  void SetActive(bool active);
  int  HandleKey(int key, int flags);
  int  HandleWheel(int delta);
  void Sync();   // buttons, list, status texts and picture from the model
  void TranslateToolRow();   // the tool buttons' captions and hints in the language of the moment

  TPageEditorImage* Image1;
  QToolButton *Btn_Arrow, *Btn_Text, *Btn_Icon, *Btn_Button, *Btn_Bargraph, *Btn_Diagram, *Btn_InsertOther;
  QToolButton *Btn_Cut, *Btn_Copy, *Btn_Paste, *Btn_Undo, *Btn_Redo, *Btn_Help;
  QComboBox* CB_VisualElements;
  QCheckBox* Chk_SnapToGrid;
  QLabel *Pnl_Mode, *Pnl_Coord, *Pnl_Size;
  // The element's format text on one line of rich text; a polygon's point being edited is marked.
  QTextEdit* Ed_Source;
  QMenu* ContextMenu;
  QAction *PM_Cut, *PM_Copy, *PM_Paste, *PM_Properties;
  QTimer* PageEditTimer;

  void ContextMenuPopup();   // the items' enabled states, set before the menu shows

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;


private:
  friend class TPageEditorImage;
  void RenderAndShow(int flags);
  std::unique_ptr<PageEditor> model_;
  int syncing_ = 0;
};
