// lcd_emu_form.h — the LCD emulator window: the simulated terminal's display as a zoomed picture,
// refreshed on its own 100 ms timer; PC keys, the wheel and the middle button reach the terminal
// as matrix keys and encoder steps, and the mouse on the picture as touch. A thin window over
// lcd_sim (conversion), lcd_emu_layout (arithmetic) and emu_keys (input).
#pragma once
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <string>
#include <vector>

#include "debug/emu_keys.h"
#include "debug/hot_spots.h"
#include "debug/object_marks.h"
#include "terminal/display/lcd_sim.h"

class IniFile;
class QMenu;
class QPushButton;
class QScrollArea;
class QFrame;

class TLcdEmuImage : public QLabel {
  Q_OBJECT
public:
  using QLabel::QLabel;
signals:
  void Image1MouseDown(QMouseEvent* e);
  void Image1MouseMove(QMouseEvent* e);
  void Image1MouseUp(QMouseEvent* e);
  void Image1DblClick(QMouseEvent* e);

protected:
  void mousePressEvent(QMouseEvent* e) override { emit Image1MouseDown(e); }
  void mouseMoveEvent(QMouseEvent* e) override { emit Image1MouseMove(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { emit Image1MouseUp(e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { emit Image1DblClick(e); }
};

class TLcdEmuForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TLcdEmuForm(IniFile* settings, QWidget* parent = nullptr);
  ~TLcdEmuForm() override;

  void SetCaptionWithZoom(const std::string& title);
  void Relayout(bool allowMinimumZoom, bool fitWindow);
  void SetBottomPanelVisible(bool visible);
  int ZoomX() const { return zoomX; }
  int ZoomY() const { return zoomY; }
  const LcdEmuMouseState& Mouse() const { return mouse; }
  LcdEmuMouseState& Mouse() { return mouse; }
  // False while the main window answers a right click into the picture with its insert menu.
  static inline bool ImageRightClickOpensOptions = true;
  const QImage& Picture() const { return picture; }   // with the object marks, when shown
  void SetBackground(const std::string& file);
  const std::string& Background() const { return backgroundFile; }
  void ShowJoystickMarker(int x, int y);
  bool MarkHotspots() const { return markHotspots; }
  const QImage& PaintedPhoto() const { return paintedPhoto; }
  // Marks are drawn while this holds: always (2, unless the application runs), with CONTROL (1).
  bool MarksWanted() const;
  void SaveSettings();
  // false on a first start: the settings hold no place for the window yet.
  bool HasStoredPosition() const { return storedPosition; }

  // Mouse positions on the picture in LCD pixels.
  int ToLcdX(int x) const { return x * 16 / zoomX; }
  int ToLcdY(int y) const { return y * 16 / zoomY; }

  QLabel* Lab_CursPos;
  QLabel* Lab_Key;
  QLabel* Lab_KeyMatrix;
  QLabel* Lab_msg_string;
  QLabel* Lab_DigitalInputs;
  QLabel* Lab_DigitalOutputs;
  QLabel* Shp_LED[4];
  QLabel* Shp_DI[16];
  QLabel* Shp_DO[16];
  QFrame* Shp_Joystick;   // the joystick marker on the photo
  QPushButton* Button1;
  QPushButton* Btn_Menu;
  QTimer* Timer1;
  TLcdEmuImage* Image1;
  QFrame* Shp_MarkerRect;   // the edited-object marker
  QLabel* Img_Background;
  QScrollArea* ScrollBox1;
  QFrame* TC_BottomPanel;
  QMenu* PMenu_LcdSimulatorSettings;

public slots:
  void Timer1Timer();
  void Button1Click();
  void Btn_MenuClick();
  void Pop_StayOnTopClick();
  void PM_UseMousewheelAsEncoderClick();
  void Pop_BottomPanelVisibleClick();
  void MI_ScrollWhenTooLargeClick();
  void MI_ShrinkWhenTooLargeClick();
  void MI_CopyImageToClipboardClick();
  void Pop_SelBackgndClick();
  void Pop_MarkHotspotsClick();
  void MI_MarkEditedObjectClick();
  void MI_MarkAll_NeverClick();
  void MI_MarkAll_CTRLClick();
  void MI_MarkAll_AlwaysClick();
  void Img_BackgroundMouseDown(QMouseEvent* e);
  void Img_BackgroundMouseMove(QMouseEvent* e);
  void Img_BackgroundMouseUp(QMouseEvent* e);
  void Shp_DIMouseDown(int n);   // input shape n (1..16)
  void OnImageMouseDown(QMouseEvent* e);
  void OnImageMouseMove(QMouseEvent* e);
  void OnImageMouseUp(QMouseEvent* e);
  void OnImageDblClick(QMouseEvent* e);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

private:
  bool HandleKey(QKeyEvent* e, bool down);
  void PlaceEditedObjectMarker();
  void PaintPhoto();
  void RefreshIoShapes();
  void ComposePicture(bool baseChanged);
  QImage basePicture;     // the converted display without marks
  LcdSim_PictureStamp shownStamp;   // what basePicture was converted from
  bool haveShownStamp = false;
  QImage photo;           // the device photo as read
  QImage paintedPhoto;    // with LEDs and hot spots
  std::vector<uint32_t> paintedLeds;
  LcdEmuPhotoMouse photoMouse;
  bool markHotspots = false;
  bool marksShown = false;
  std::vector<ObjectMark> shownMarks;   // the marks on the picture shown, while marksShown
  bool lastMarkAll = false;   // the mark-all state and the selected object the labels were made for
  int lastSelected = -2;
  IniFile* settings;
  QImage picture;
  LcdEmuMouseState mouse;
  std::string title;
  std::string backgroundFile;
  int zoomX = 16, zoomY = 16;
  bool layoutBusy = false;
  bool matrixTextPending = true;
  bool firstLayout = true;
  bool tickBusy = false;
  bool scrollWhenTooLarge = false;
  bool useWheelAsEncoder = true;
  bool stayOnTop = false;
  bool storedPosition = false;
  // The stored place is the frame's. A window manager that frames the window late puts the frame
  // around the client where it stands, the title bar above the stored place: once the frame is
  // there, the window goes back to it.
  QPoint storedFramePos;
  bool storedPlaceChecked = false;
  void KeepStoredPlaceWhenFramed(int tries);
  int laidOutW = -1, laidOutH = -1;   // the display size of the last layout
  int tickCounter = 0;
  void RelayoutNow();
};

// The device photo through the terminal's checked BMP reader (a null image when refused).
QImage LoadPhoto(const std::string& path);
// Draws the marks translucently onto the LCD picture (labels in the system's sans font).
void LcdEmu_PaintObjectMarks(QImage& image, const std::vector<ObjectMark>& marks);

// The window's toolkit key as the PC virtual-key number the key table uses (0 = none).
int QtKeyToVirtualKey(int qtKey, bool keypad);
