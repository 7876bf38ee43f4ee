// The applet's IPv4 address control ("IPAddr"): four three-digit fields
// with drawn dots between them. Typing moves from field to field, values
// are checked as they are typed (unless created with the no-check bit) and
// when the address is read. Disabled and read-only controls show the
// button-face background; dots are grey when disabled.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QLineEdit;

namespace priority::ui {

class IpAddressField;

using IpAddressBytes = std::array<std::uint8_t, 4>;

// The texts of the "Error" box for a field's value: out of range, or
// negative (a missing value).
QString invalidFieldText(int value);

class IpAddressControl : public QWidget {
  Q_OBJECT

 public:
  // `noCheck`: values are not checked while typing (bit 0 of the window style).
  explicit IpAddressControl(QWidget* parent = nullptr, bool noCheck = false);

  // The get-address message: reads the four fields in order (an empty field
  // is 0). At the first invalid one: `*failedField` = its number (1 to 4),
  // with `showMessages` the "Error" box, then that field takes the focus
  // with its text selected; false. Otherwise the bytes, `*failedField` = 0,
  // true. `bytes` is written only on success.
  bool getAddress(bool showMessages, IpAddressBytes* bytes, int* failedField = nullptr);
  // The set-address message: each field shows its byte in decimal.
  void setAddress(const IpAddressBytes& bytes);
  // The set-read-only message, for all four fields.
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }
  bool noCheck() const { return noCheck_; }

  QLineEdit* field(int number) const;  // 1 to 4

  // Where the "Error" boxes go; a modal warning box by default. Tests and
  // headless callers replace it.
  using MessageSink = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
  void setMessageSink(MessageSink sink) { messageSink_ = std::move(sink); }

  // Called by the fields.
  void fieldFilled(IpAddressField* field);
  void moveToNextField(IpAddressField* field, bool selectText);
  void moveToPreviousField(IpAddressField* field);
  void tabOutOf(bool backwards);
  void pressDefaultButton();
  bool cancelEnclosingDialog();
  void showError(const QString& text);

 signals:
  // A field's text changed (field number 1 to 4): the parent's edit change.
  void fieldChanged(int fieldNumber);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void layoutFields();
  void applyColours();
  int indexOf(const IpAddressField* field) const;
  void focusField(int index, bool selectText, bool caretAtStart);

  std::array<IpAddressField*, 4> fields_{};
  std::array<QRect, 3> dotRects_{};
  bool readOnly_ = false;
  bool noCheck_ = false;
  MessageSink messageSink_;
};

}  // namespace priority::ui
