// can_simulator_form_parts.h — what the source files of the CAN simulator's window share: its
// colours, the Latin-1 text conversions, the number formats and the painting of a cell's text.
// Only for can_simulator_*.cpp; the window's interface is can_simulator_form.h.
#pragma once
#include <QByteArray>
#include <QColor>
#include <QString>
#include <string>

#include "terminal/can/candb_signal_def.h"

class QPainter;
class QRect;

namespace can_sim_form {
inline const QColor kLightRed(255, 192, 192), kLightGreen(192, 255, 192), kGrey(208, 208, 208);

inline QString Latin(const char* text) { return QString::fromLatin1(text); }
inline QByteArray Bytes(const QString& text) { return text.toLatin1(); }

// Numbers as the window shows them: "0.0####" (one to five decimals), "0.0###" and "####0".
QString FormatFixed(double v, int minDecimals, int maxDecimals);
void CopyText(char* dest, int size, const QString& text);
// An integer the way the platform's string-to-integer conversion reads it; false when it cannot.
bool ReadInteger(const QString& text, int* out);
void DrawCellText(QPainter* p, const QRect& r, const QString& text, const QColor& colour);
// The check of a typed signals-grid cell (column as the grid's): "" when its field holds the text,
// else the refusal naming the range and the value kept (the name and the stimulus name their room).
std::string SignalCellRefusal(int col, const std::string& text, const CANdbFileDef& d, const char* stimulus);
}  // namespace can_sim_form
