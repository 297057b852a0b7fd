// Day/night view, the colour template dialog model and harmonising page colours.
#include "design/pages/day_night.h"

#include "design/pages/page_header.h"
#include "page_test_support.h"
#include "shell/main_timer.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/display/page_state.h"

namespace {
int DialogShown = 0;
int FakeDialogCancel() { ++DialogShown; return IDCANCEL - 1; }

class DayNightTest : public PageTest {
protected:
  int32_t saved[7];
  void SetUp() override {
    PageTest::SetUp();
    std::memcpy(saved, ToolSettings.HarmonizedColours, sizeof saved);
    DialogShown = 0;
    DayNight_SetPageColourDialog(&FakeDialogCancel);
  }
  void TearDown() override {
    std::memcpy(ToolSettings.HarmonizedColours, saved, sizeof saved);
    DayNight_SetPageColourDialog(nullptr);
    PageTest::TearDown();
  }
};
}  // namespace

TEST_F(DayNightTest, ToggleTwiceReturnsAndMainTimerShowsEachChangeOnce) {
  DayNight_InstallTimerHook(nullptr);
  MainTimer_Init(nullptr, "");
  MainTimer.startupStep = 1000;
  SelectDayNightColors(0);
  MainTimer_Tick();   // the first tick shows the mode
  EXPECT_EQ(DayNightBoldLabel, 0);
  UpdateRequestFlags = 0;
  MainTimer_Tick();
  EXPECT_EQ(UpdateRequestFlags & 0x84u, 0u);   // no change, no request
  SelectDayNightColors(1);   // what the application's night command does
  MainTimer_Tick();
  EXPECT_EQ(DayNightBoldLabel, 1);
  EXPECT_EQ(UpdateRequestFlags & 0x84u, 0x84u);
  UpdateRequestFlags = 0;
  MainTimer_Tick();
  EXPECT_EQ(UpdateRequestFlags & 0x84u, 0u);
  EXPECT_EQ(MI_ToggleDayNightClick(), 0);
  EXPECT_EQ(MI_ToggleDayNightClick(), 1);
  EXPECT_EQ(MI_ToggleDayNightClick(), 0);
  MainTimer_Tick();
  EXPECT_EQ(DayNightBoldLabel, 0);
  EXPECT_EQ(Lab_PageAtNightClick(), 1);
  EXPECT_EQ(Lab_PageAtDaylightClick(), 0);
  MainTimerHook.showDayNight = nullptr;
}

TEST_F(DayNightTest, HarmonizeWithUntouchedTemplateAsksFirstHarmonizesAnywayAndUndoRestores) {
  UsePages(0, 2);
  EEP_PageDef* page = APPL_GetPage(1);
  page->header.textColorDay = 3;
  page->header.bgColorDay = 4;
  SelectCurrentPage(1, 1);
  ToolSettings.HarmonizedColours[1] = 9;   // only the day background is set
  ProgramModified = 0;
  EXPECT_EQ(MI_HarmonizeColoursClick(), 1);
  EXPECT_EQ(DialogShown, 1);
  EXPECT_EQ(page->header.bgColorDay, 9u);
  EXPECT_EQ(page->header.textColorDay, 3u);   // the template leaves it alone
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_EQ(PendingDisplayPage, 1);
  Btn_UndoPageHeaderClick();
  EXPECT_EQ(APPL_GetPage(1)->header.bgColorDay, 4u);

  // A set template shows no dialog.
  ToolSettings.HarmonizedColours[0] = 2;
  DialogShown = 0;
  EXPECT_EQ(MI_HarmonizeColoursClick(), 1);
  EXPECT_EQ(DialogShown, 0);
  EXPECT_EQ(APPL_GetPage(1)->header.textColorDay, 2u);
}

TEST_F(DayNightTest, HarmonizeAllOnlyAfterYes) {
  UsePages(0, 9);
  ToolSettings.HarmonizedColours[0] = 5;
  dialogs.boxes.push_back({IDNO});
  EXPECT_EQ(MI_HarmonizeAllColoursClick(), 0);
  EXPECT_NE(APPL_GetPage(7)->header.textColorDay, 5u);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].caption, "Harmonize display colours ...");
  dialogs.boxes.push_back({IDYES});
  EXPECT_EQ(MI_HarmonizeAllColoursClick(), 1);
  for (int p = 0; p < 10; ++p) EXPECT_EQ(APPL_GetPage(p)->header.textColorDay, 5u) << p;
}

TEST_F(DayNightTest, ColourTemplateDialogShowAndOk) {
  int32_t settings[7] = {static_cast<int32_t>(COLOR_DEFAULT), 12, 0x1000000 | 0x3B, 0, 1, 2, 3};
  const PageColourFormView v = PageColourForm_Show(settings);
  EXPECT_EQ(v.text[0], DisplayColorToText(COLOR_DEFAULT));
  EXPECT_EQ(v.upDown[0], -1);
  EXPECT_EQ(v.upDown[1], 12);
  EXPECT_EQ(v.upDown[2], -1);
  EXPECT_EQ(v.upDown[3], 0);

  std::string texts[7];
  for (int i = 0; i < 7; ++i) texts[i] = v.text[i];
  texts[4] = "#707";
  texts[6] = "12";
  int32_t edited[7];
  std::memcpy(edited, settings, sizeof edited);
  // A text that is no whole colour is refused, naming the field; no colour is taken.
  for (const char* bad : {"no colour", "1e40", "999"}) {
    texts[1] = bad;
    const std::string why = PageColourForm_Ok(texts, edited);
    EXPECT_EQ(why.rfind(std::string("Background colour: \"") + bad + "\" is no colour (a number 0..255", 0), 0u) << why;
    EXPECT_EQ(std::memcmp(edited, settings, sizeof edited), 0) << bad;
  }
  texts[1] = "";   // empty: the colour stays
  EXPECT_EQ(PageColourForm_Ok(texts, edited), "");
  EXPECT_EQ(edited[0], settings[0]);
  EXPECT_EQ(edited[1], 12);
  EXPECT_EQ(edited[2], settings[2]);
  EXPECT_EQ(edited[6], 12);
  const PageColourFormView after = PageColourForm_Show(edited);
  EXPECT_EQ(edited[4] & 0x1000000, 0x1000000);   // stored as 8-bit colour, not as an index
  EXPECT_EQ(after.upDown[4], -1);

  // The picker's round trip: the picked 8-bit colour comes back as the same text.
  EXPECT_EQ(PageColourForm_PickerStart(PageColourForm_PickedText(0xE3)), 0xE3);
  EXPECT_EQ(PageColourForm_PickerStart("not a colour"), 255);
}
