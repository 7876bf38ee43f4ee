// The wizard's pages of its own route: pre-defined or custom (108), the
// kind of custom filter (109), the pre-defined list (122), name, method
// and level (134) and the summary with Finish (117).
#pragma once

#include <vector>

#include "model/filter_entry.h"
#include "ui/filter_wizard.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace priority::ui {

// How long the pointer rests on a radio of page 108 before its tool tip shows.
inline constexpr int kToolTipDelayMs = 400;

class FilterTypePage : public WizardPage {
  Q_OBJECT
 public:
  explicit FilterTypePage(FilterWizard& wizard);
  void activate() override;
  int next() override;

 private:
  QRadioButton* preDefined_;
  QRadioButton* custom_;
};

class KindPage : public WizardPage {
  Q_OBJECT
 public:
  explicit KindPage(FilterWizard& wizard);
  void activate() override;
  int next() override;
  int back() override { return kPageFilterType; }

 private:
  QRadioButton* node_;
  QRadioButton* tcpIp_;
  QRadioButton* ipx_;
};

class PreDefinedPage : public WizardPage {
  Q_OBJECT
 public:
  explicit PreDefinedPage(FilterWizard& wizard);
  void open() override;
  void activate() override;
  int next() override;
  int back() override { return kPageFilterType; }

  QListWidget* list() const { return list_; }
  const std::vector<model::FilterEntry>& entries() const { return entries_; }

 private:
  model::FilterEntry* selected();
  // Buttons and the Properties button for the current selection; with
  // `warn`, the 802.1p warning when the adapters cannot tag.
  void updateButtons(bool warn);
  void showProperties();

  QListWidget* list_;
  QPushButton* properties_;
  std::vector<model::FilterEntry> entries_;  // this page's until Finish or Cancel
};

class AttributesPage : public WizardPage {
  Q_OBJECT
 public:
  explicit AttributesPage(FilterWizard& wizard);
  void open() override;
  void activate() override;
  int next() override;

  QLineEdit* nameEdit() const { return name_; }
  QComboBox* methodList() const { return method_; }
  QComboBox* levelList() const { return level_; }

 private:
  void readValues();
  void updateButtons();
  void methodChosen(int index);

  QLineEdit* name_;
  QComboBox* method_;
  QComboBox* level_;
  bool methodRefused_ = false;  // 802.1p chosen while no adapter tags
};

class SummaryPage : public WizardPage {
  Q_OBJECT
 public:
  explicit SummaryPage(FilterWizard& wizard);
  void activate() override;
  int next() override { return kStayOnPage; }

  QPlainTextEdit* summary() const { return summary_; }

 private:
  QPlainTextEdit* summary_;
};

}  // namespace priority::ui
