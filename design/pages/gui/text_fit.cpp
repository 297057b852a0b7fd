/*
 * Bisects over the prefix length and measures each middle prefix in the font, ending on an exact
 * width or when a halving no longer moves a bound; the step limit only guards against endless
 * looping.
 */
#include "design/pages/gui/text_fit.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <cstring>

int TextCharsFittingWidth(const QFont& font, const char* text, int width) {
  if (!text) return 0;
  const int length = static_cast<int>(strlen(text));
  if (length < 2) return 0;
  const QFontMetrics metrics(font);
  int low = 0, high = length;
  for (int step = 0; step <= length; ++step) {
    const int middle = (low + high) / 2;
    const int drawn = metrics.horizontalAdvance(QString::fromLatin1(text, middle));
    if (drawn == width) return middle;
    if (drawn < width) {
      if (low == middle) return low;
      low = middle;
    } else {
      if (high == middle) return high;
      high = middle;
    }
  }
  return 0;
}
