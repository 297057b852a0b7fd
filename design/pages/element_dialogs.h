// element_dialogs.h — the button, text and icon element dialogs without widgets: each works on one
// display line inside a page record, writes every change into it at once, tells its opener after
// each change, and puts the line back as it was on Cancel. The widgets (design/pages/gui/
// element_dialogs_qt.h) copy their controls into the Fields before calling Apply and show the
// Fields after ShowLine.
// Rules a caller must know:
// - Prepare before every show: it takes the copy that Cancel restores.
// - Texts in the Fields are UTF-8 as the edits hold them; the line holds the terminal's character set.
// - While UpdateLock is above 0, Apply does nothing (the filling of the controls).
// - A number field (X, Y, base, width, height) whose text is no number is refused: the line keeps
//   its value and Refused names the field, the text and why, for the dialog to tell.
// - With HoldNotification set, Apply writes the line but tells the opener only at NotifyHeld: the
//   keystrokes of one field make one change for the opener (its picture and its checks).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/core/string_expr.h"
#include "terminal/display/button.h"

constexpr int ELEMENT_DRAW_MODES = 11;
extern const char* const ElementDrawModeNames[ELEMENT_DRAW_MODES];

// Controls the three dialogs share.
struct ElementLineFields {
  std::string x, y, zoomX, zoomY;
  int drawMode = 0, font = 0;
  std::string varExpr;
  std::string fg, bg, bg2;
  bool bg2Enabled = true;
  bool menuItem = false, alwaysRedraw = false;
  int xMax = 0, yMax = 0;
};

// A number field whose text the last Apply refused; the line kept `kept`.
struct FieldRefusal {
  std::string field;   // "X", "Y", "Base", "Width", "Height"
  std::string text;
  std::string why;
  int kept = 0;
  std::string message;   // the whole text of a refusal that is not about a number (a colour)
};

class ElementDialogModel {
public:
  virtual ~ElementDialogModel() = default;
  void Prepare(EEP_PageDef* page, int line, void* opener, std::function<void(ElementDialogModel&)> changed);
  virtual void ShowLine() = 0;
  virtual void Apply() = 0;
  void Cancel();
  EEP_Command* Target() const { return target_; }
  int LineIndex() const { return line_; }
  EEP_PageDef* PageRecord() const { return page_; }
  void* Opener() const { return opener_; }

  int UpdateLock = 0;
  std::string Info;            // Lab_Info
  ElementLineFields Common;
  std::vector<FieldRefusal> Refused;
  bool HoldNotification = false;
  void NotifyHeld();           // the opener hears of the changes held back, if any
  // "X: \"abc\" is no number (Invalid var-reference (abc)); X stays 8." for one refusal.
  static std::string RefusalText(const FieldRefusal& r);

protected:
  void ShowCommon();
  // Position, draw mode, variable, zoom, flags and colours (7, 0, 0); refusals add to Refused, which
  // each Apply empties first.
  void ApplyCommon();
  void Notify();
  // The number of a field, or the old value with the field refused: a text that is no number, or a
  // number outside lo..hi (by default what the 16-bit fields hold).
  int NumberOrKept(const char* field, const std::string& text, int old, int lo = INT16_MIN, int hi = INT16_MAX);
  // A zoom edit's factor in sixteenths (0 or empty: 16), or the old one with the field refused when
  // it is no factor in 1..max16/16.
  int HotkeyOrKept(const char* field, const std::string& text, int old);
  int ZoomOrKept(const char* field, const std::string& text, int old, int max16);
  int maxZoom16_ = 255;        // the icon dialog's up-downs end at 8
  int minPosition_ = INT16_MIN, maxX_ = INT16_MAX, maxY_ = INT16_MAX;   // an icon's corner: on the screen
  bool notificationHeld_ = false;

  EEP_PageDef* page_ = nullptr;
  int line_ = -1;
  EEP_Command* target_ = nullptr;
  EEP_Command saved_{};
  void* opener_ = nullptr;
  std::function<void(ElementDialogModel&)> changed_;
};

class ButtonDialogModel : public ElementDialogModel {
public:
  struct Fields {
    std::string width = "50", height = "50";
    std::string text0 = "Temp", text1 = "Cold", text2 = "Hot", cond1 = "v < 10", cond2 = "v > 28";
    bool alt1 = false, alt2 = false;
    int style = 1;
    std::string radius = "8";
    bool radiusEnabled = false;
    bool optCheck = false, optValue = false, optPassive = false;
    std::string hotkey = "F1", reaction;
  } F;
  ButtonStruct Btn{};
  void ShowLine() override;
  void Apply() override;
};

class TextDialogModel : public ElementDialogModel {
public:
  struct Fields {
    std::string format;        // ED_DisplFormatString
    int formatCapacity = 511;
    std::string base = "10";
    std::string width, height;
    bool sizeEnabled = false;
    bool updateWhileEditing = false;
    std::string accessLabel = "Access";
    int access = -1;           // CB_DisplVarAccess item, -1 none
    bool hotkeyShown = false;
    std::string hotkey;        // Ed_DisplMenuHotkey
    int caret = 0, selectionLength = 0;   // of ED_DisplFormatString, in bytes of format
  } F;
  bool Visible = false;        // picks from the character picker count only while shown
  void ShowLine() override;
  void Apply() override;
  void ShowFormatString();
  // A character picked in the font table (0..255), or -2 to delete before the caret.
  bool InsertCharCode(int code);
};

class IconDialogModel : public ElementDialogModel {
public:
  struct Fields {
    std::string defaultIcon;   // empty: no selection
    struct Case {
      bool checked = false;
      std::string value, icon;   // icon empty: no selection
    } cases[8];
    bool invert = false;
    std::string invertExpr;
    std::string varLabel = "Variable";
    bool okEnabled = true;
  } F;
  void ShowLine() override;
  void Apply() override;
};
