// The characters of a text that fill a pixel width in a control's font.
#include "design/pages/gui/text_fit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

namespace {

TEST(TextFit, BisectsToTheCharacterCount) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  const char* text = "Engine speed";
  for (int count : {2, 3, 6, 9}) {
    const int width = metrics.horizontalAdvance(QString::fromLatin1(text, count));
    const int found = TextCharsFittingWidth(font, text, width);
    // Equal widths of neighbouring prefixes are possible; the count found draws exactly that wide.
    EXPECT_EQ(metrics.horizontalAdvance(QString::fromLatin1(text, found)), width) << count;
  }
  const int between = metrics.horizontalAdvance(QString::fromLatin1(text, 4)) + 1;
  const int found = TextCharsFittingWidth(font, text, between);
  EXPECT_GE(found, 4);
  EXPECT_LE(found, 5);
  EXPECT_EQ(TextCharsFittingWidth(font, "a", 100), 0);
  EXPECT_EQ(TextCharsFittingWidth(font, "", 0), 0);
  EXPECT_EQ(TextCharsFittingWidth(font, nullptr, 0), 0);
}

}  // namespace
