/*
 * Sorts each key press in a fixed order: navigation and dialog keys go to the owning control, then
 * come the separators, then the refusal of other printable characters, and what is left edits the
 * text. Once the edit is done, a full field reports to the owner, which checks the value and moves
 * the focus.
 */
#include "ui/ip_address_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include "ui/ip_address_control.h"

namespace priority::ui {

IpAddressField::IpAddressField(IpAddressControl& owner, int number)
    : QLineEdit(&owner), owner_(owner), number_(number) {
  setObjectName(QString::number(number));
  setMaxLength(3);
  setAlignment(Qt::AlignCenter);
  setFrame(false);
  // Pasted text obeys the same rule as typed text: digits only.
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
  // The control as a whole is one tab stop; the fields are reached by typing
  // and clicking.
  setFocusPolicy(Qt::ClickFocus);
  setAccessibleName(QStringLiteral("Field %1 of the IP address").arg(number));
}

bool IpAddressField::focusNextPrevChild(bool next) {
  owner_.tabOutOf(!next);
  // True tells Qt that the focus move is dealt with, so it does not look for a next widget itself.
  return true;
}

void IpAddressField::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const QString text = event->text();
  // Shift is left out on purpose of this test; Ctrl, Alt and Meta combinations skip the separator
  // and beep rules and reach the line edit as shortcuts.
  const bool noModifiers = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));

  switch (key) {
    case Qt::Key_Tab:
      owner_.tabOutOf(event->modifiers() & Qt::ShiftModifier);
      return;
    case Qt::Key_Backtab:
      owner_.tabOutOf(true);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      owner_.pressDefaultButton();
      return;
    case Qt::Key_Escape:
      if (owner_.cancelEnclosingDialog()) return;
      event->ignore();  // a plain dialog closes itself on Escape
      return;
    case Qt::Key_Left:
      if (cursorPosition() == 0 && !hasSelectedText()) owner_.moveToPreviousField(this);
      QLineEdit::keyPressEvent(event);
      return;
    case Qt::Key_Right:
      if (cursorPosition() == this->text().size() && !hasSelectedText()) owner_.moveToNextField(this, false);
      QLineEdit::keyPressEvent(event);
      return;
    default: break;
  }

  // Typing "10." leaves 10 here and selects the next field's text, so the next digit replaces it.
  // In the last field the separator is simply swallowed.
  if (noModifiers && (text == QLatin1String(" ") || text == QLatin1String("."))) {
    owner_.moveToNextField(this, true);
    return;
  }
  if (noModifiers && text.size() == 1 && text[0].isPrint() && !text[0].isDigit()) {
    QApplication::beep();
    return;
  }
  const bool digitOrControl =
      text.size() == 1 && (text[0].isDigit() || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F);
  QLineEdit::keyPressEvent(event);
  // The length is read after the base class has edited the text: a 5 typed after 25 makes 255 and
  // reports the field as filled. A digit typed into an already full field reports it too.
  if (digitOrControl && this->text().size() == 3) owner_.fieldFilled(this);
}

}  // namespace priority::ui
