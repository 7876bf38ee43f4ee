/*
 * Filters typing in two stages: a refused printable character beeps and goes no further, while
 * other keys reach QLineEdit, where the validator also checks pasted text.
 */
#include "ui/hex_line_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include "model/custom_page_rules.h"

namespace priority::ui {
namespace {

// True when the key typed a printable character that `accepts` refuses.
template <typename Accepts>
bool refused(const QKeyEvent& event, Accepts accepts) {
  const QString typed = event.text();
  // Arrow keys and the like carry no text and go on to the line edit.
  if (typed.isEmpty()) return false;
  // Control characters such as backspace (0x08) pass, so editing keys still work. Anything above
  // 0x7F is refused before the cast: U+0130 would narrow to 0x30, the digit 0.
  for (QChar c : typed)
    if (c.unicode() >= 0x20 && c.unicode() != 0x7F && (c.unicode() > 0x7F || !accepts(static_cast<char>(c.unicode()))))
      return true;
  return false;
}

}  // namespace

HexLineEdit::HexLineEdit(int maxLength, QWidget* parent) : QLineEdit(parent) {
  setMaxLength(maxLength);
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), this));
}

void HexLineEdit::keyPressEvent(QKeyEvent* event) {
  if (refused(*event, model::hexPageAcceptsCharacter)) {
    QApplication::beep();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

DigitsLineEdit::DigitsLineEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
}

void DigitsLineEdit::keyPressEvent(QKeyEvent* event) {
  if (refused(*event, [](char c) { return c >= '0' && c <= '9'; })) {
    QApplication::beep();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace priority::ui
