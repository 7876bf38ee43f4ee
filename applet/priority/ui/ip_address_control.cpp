/*
 * Joins four line edits into one address editor. The fields pass their keys to the control, which
 * decides where the focus goes, checks a filled field and reports errors through a replaceable
 * sink. Reading walks the fields in order and stops at the first bad value; writing sets their
 * texts, and both typing and writing end in fieldChanged. Enabled and read-only state meet in
 * applyColours, which has to run after either changes.
 */
#include "ui/ip_address_control.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include "ui/ip_address_field.h"

namespace priority::ui {

namespace {
constexpr int kEdgeWidth = 2;
}  // namespace

// A negative value stands for text that did not read as a number; 256 gives "256 is not a valid
// entry...".
QString invalidFieldText(int value) {
  if (value < 0) return QStringLiteral("Missing value in IP address");
  return QStringLiteral("%1 is not a valid entry.  Please specify a value between 0 and 255 for this field.")
      .arg(value);
}

IpAddressControl::IpAddressControl(QWidget* parent, bool noCheck) : QWidget(parent), noCheck_(noCheck) {
  setAttribute(Qt::WA_StyledBackground, false);
  setAutoFillBackground(true);
  setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::StrongFocus);
  setContentsMargins(kEdgeWidth, kEdgeWidth, kEdgeWidth, kEdgeWidth);
  for (int i = 0; i < 4; ++i) {
    fields_[i] = new IpAddressField(*this, i + 1);
    connect(fields_[i], &QLineEdit::textEdited, this, [this, i] { emit fieldChanged(i + 1); });
    // textChanged follows typing as well as setText, but setText clears the modified flag. Testing
    // it keeps a typed digit, already reported through textEdited, from being reported twice.
    connect(fields_[i], &QLineEdit::textChanged, this, [this, i] {
      // Programmatic changes (setAddress) reach the parent as well, as the
      // edit's change notification does.
      if (!fields_[i]->isModified()) emit fieldChanged(i + 1);
    });
  }
  messageSink_ = [](QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox::warning(owner, caption, text);
  };
  applyColours();
  // Room for three digits in each field and the three dots, plus a small margin for the edge.
  setMinimumSize(4 * fontMetrics().horizontalAdvance(QStringLiteral("000")) +
                     3 * fontMetrics().horizontalAdvance(QLatin1Char('.')) + 8,
                 fontMetrics().height() + 6);
}

QLineEdit* IpAddressControl::field(int number) const {
  return (number >= 1 && number <= 4) ? fields_[number - 1] : nullptr;
}

int IpAddressControl::indexOf(const IpAddressField* field) const { return field->number() - 1; }

void IpAddressControl::layoutFields() {
  // The client area lies inside the sunken edge; fields and dots are placed
  // in it by the dot's width.
  const QRect client = contentsRect();
  const int dotWidth = fontMetrics().horizontalAdvance(QLatin1Char('.'));
  // With a client width of 200 and a dot of 4, each field is (200 - 12) / 4 = 47 wide: fields
  // start at 0, 51, 102 and 153, dots at 47, 98 and 149. A remainder of the division stays unused
  // at the right.
  const int fieldWidth = (client.width() - 3 * dotWidth) / 4;
  const int top = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  for (int i = 0; i < 4; ++i)
    fields_[i]->setGeometry(client.left() + i * (fieldWidth + dotWidth), client.top() + top, fieldWidth,
                            client.height() - top);
  for (int i = 0; i < 3; ++i)
    dotRects_[i] = QRect(client.left() + (i + 1) * fieldWidth + i * dotWidth, client.top(), dotWidth, client.height());
}

void IpAddressControl::resizeEvent(QResizeEvent*) { layoutFields(); }

void IpAddressControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The client edge: a sunken frame around the whole control.
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.lineWidth = kEdgeWidth;
  frame.midLineWidth = 0;
  frame.state |= QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  painter.setPen(palette().color(group, QPalette::WindowText));
  for (const QRect& rect : dotRects_) painter.drawText(rect, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("."));
}

void IpAddressControl::applyColours() {
  // Editable: the window colour; disabled or read-only: the button face.
  const QPalette::ColorRole role = (isEnabled() && !readOnly_) ? QPalette::Base : QPalette::Button;
  QPalette own = palette();
  // The colour comes from the application's palette, since this control's own Window entry is
  // overwritten here. Setting it without a group covers the disabled state too.
  own.setColor(QPalette::Window, QApplication::palette().color(QPalette::Active, role));
  setPalette(own);
  // A line edit paints its background with Base, so that entry takes the control's Window colour
  // and the fields blend into it.
  for (IpAddressField* field : fields_) {
    QPalette fieldPalette = field->palette();
    fieldPalette.setColor(QPalette::Base, own.color(QPalette::Window));
    field->setPalette(fieldPalette);
  }
  update();
}

// Reacts to the enabled state alone: applyColours sets the palette, which raises a change event of
// its own, so answering palette changes as well would re-enter it.
void IpAddressControl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) applyColours();  // Qt enables the fields with their parent
  QWidget::changeEvent(event);
}

// The control never keeps the focus itself; tabbing into it or clicking beside the fields lands in
// the first one with its text selected.
void IpAddressControl::focusInEvent(QFocusEvent*) { focusField(0, true, false); }

// `caretAtStart` counts only when `selectText` is false. `index` is 0 to 3 and is not checked
// here.
void IpAddressControl::focusField(int index, bool selectText, bool caretAtStart) {
  IpAddressField* target = fields_[index];
  target->setFocus(Qt::OtherFocusReason);
  if (selectText)
    target->selectAll();
  else if (caretAtStart)
    target->setCursorPosition(0);
  else
    target->deselect();
}

bool IpAddressControl::getAddress(bool showMessages, IpAddressBytes* bytes, int* failedField) {
  IpAddressBytes read{};
  for (int i = 0; i < 4; ++i) {
    const QString text = fields_[i]->text();
    bool numeric = true;
    // An empty field skips the conversion and reads as 0. Text that does not convert clears
    // `numeric` and is reported below as a missing value.
    const int value = text.isEmpty() ? 0 : text.toInt(&numeric);
    if (!numeric || value < 0 || value > 255) {
      if (failedField) *failedField = i + 1;
      if (showMessages) showError(invalidFieldText(numeric ? value : -1));
      // The default box blocks, so the focus and selection are set after it has closed and the
      // user can retype at once.
      fields_[i]->setFocus(Qt::OtherFocusReason);
      fields_[i]->selectAll();
      return false;
    }
    read[i] = static_cast<std::uint8_t>(value);
  }
  if (failedField) *failedField = 0;
  if (bytes) *bytes = read;
  return true;
}

void IpAddressControl::setAddress(const IpAddressBytes& bytes) {
  // Each field whose text really changes emits fieldChanged; one that already shows its byte stays
  // silent.
  for (int i = 0; i < 4; ++i) fields_[i]->setText(QString::number(bytes[i]));
}

void IpAddressControl::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  for (IpAddressField* field : fields_) field->setReadOnly(readOnly);
  applyColours();
}

void IpAddressControl::showError(const QString& text) {
  if (messageSink_) messageSink_(this, QStringLiteral("Error"), text);
}

// Runs once a field holds three characters. 255 moves on to the next field, while 256 shows the
// error and keeps the focus here with the text selected. With `noCheck_` even 999 moves on, and
// getAddress is what rejects it later.
void IpAddressControl::fieldFilled(IpAddressField* field) {
  if (!noCheck_) {
    const int value = field->text().toInt();
    if (value > 255) {
      showError(invalidFieldText(value));
      field->setFocus(Qt::OtherFocusReason);
      field->selectAll();
      return;
    }
  }
  moveToNextField(field, true);
}

void IpAddressControl::moveToNextField(IpAddressField* field, bool selectText) {
  const int index = indexOf(field);
  // The last field has no successor, so the focus stays there.
  if (index < 3) focusField(index + 1, selectText, true);
}

void IpAddressControl::moveToPreviousField(IpAddressField* field) {
  const int index = indexOf(field);
  if (index > 0) focusField(index - 1, false, true);
}

void IpAddressControl::tabOutOf(bool backwards) {
  // The next (or previous) tab stop of the window as seen from the whole
  // control: the fields themselves are skipped.
  QWidget* candidate = this;
  // The focus chain is a ring, so coming back to the control ends the search with the focus
  // unchanged. The guard bounds the walk should the ring never lead back here.
  for (int guard = 0; guard < 10000; ++guard) {
    candidate = backwards ? candidate->previousInFocusChain() : candidate->nextInFocusChain();
    if (!candidate || candidate == this) return;
    // The four fields are children of this control and sit in the same chain; without this test
    // Tab could stop inside the address.
    if (isAncestorOf(candidate)) continue;
    if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() && candidate->isVisibleTo(window())) {
      candidate->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return;
    }
  }
}

// Return is consumed by the field, so the dialog would not see it; its default button is clicked
// from here instead. The search covers nested widgets, and nothing happens when the window is not
// a QDialog.
void IpAddressControl::pressDefaultButton() {
  QDialog* dialog = qobject_cast<QDialog*>(window());
  if (!dialog) return;
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->isDefault() && button->isEnabled() && button->isVisible()) {
      button->click();
      return;
    }
}

bool IpAddressControl::cancelEnclosingDialog() {
  // A control on a page of a sheet or wizard: the page is not the dialog,
  // so Escape would stop at the page; the enclosing dialog is cancelled here.
  QDialog* outer = qobject_cast<QDialog*>(window());
  // Directly inside the dialog, false lets the field pass Escape on and the dialog closes itself.
  if (!outer || parentWidget() == outer) return false;
  outer->reject();
  return true;
}

}  // namespace priority::ui
