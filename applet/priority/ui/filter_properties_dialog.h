// Dialog 135, "Priority Filter Properties": a filter's summary, read-only,
// and its tagging method and priority level to change. It only reports the
// changes; its caller decides what to do with them.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QComboBox;
class QPlainTextEdit;

namespace priority::ui {

class FilterPropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  struct Input {
    std::uint32_t level = 0;
    std::uint8_t method = 0;
    QString summary;
    std::size_t taggingAdapters = 0;  // for the 802.1p warning
    std::string targetAddress;        // empty: the local system
  };
  explicit FilterPropertiesDialog(const Input& input, QWidget* parent = nullptr);

  // The outputs, read when the dialog has closed. Cancel reports no change.
  bool levelChanged() const { return levelChanged_; }
  std::uint32_t newLevel() const { return newLevel_; }
  bool methodChanged() const { return methodChanged_; }
  std::uint8_t newMethod() const { return newMethod_; }

  QComboBox* methodList() const { return method_; }
  QComboBox* levelList() const { return level_; }
  QPlainTextEdit* summaryEdit() const { return summary_; }

 public slots:
  void done(int result) override;

 private:
  void methodChosen(int index);

  Input input_;
  QPlainTextEdit* summary_;
  QComboBox* method_;
  QComboBox* level_;
  bool levelChanged_ = false;
  std::uint32_t newLevel_ = 0;
  bool methodChanged_ = false;
  std::uint8_t newMethod_ = 0;
};

// Fills a level list with its eight entries, "0 (Low)" to "7 (High)".
void fillLevelList(QComboBox& list);
// Fills a method list with its two entries (18 first, then 20).
void fillMethodList(QComboBox& list);
// The warning text for choosing the 802.1p method: local or remote form.
QString methodWarningText(const std::string& targetAddress);

}  // namespace priority::ui
