// The filter wizard ("Wizard"): a sheet of numbered pages that a user walks
// with Back and Next, each page deciding where Next and Back lead. The
// sheet keeps every page's answers and the result; Finish adds the result
// to the FilterList unless a filter with the same bytes is there.
#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <vector>

#include "model/properties_change.h"
#include "model/run_applet.h"
#include "model/wizard_answers.h"
#include "ui/filter_properties_dialog.h"
#include "winsys/event_loop.h"

class QPushButton;
class QStackedWidget;
class QLabel;

namespace priority::ui {

class WizardPage;

// Page numbers (their dialog templates).
enum WizardPageNumber : int {
  kPageFilterType = 108,
  kPageKind = 109,
  kPageEthertype = 112,
  kPageSummary = 117,
  kPageDestAddress = 118,
  kPageIpx = 121,
  kPagePreDefined = 122,
  kPageNodeAddress = 123,
  kPageAttributes = 134,
  kPageProtocolPort = 139,
};
inline constexpr int kStayOnPage = -1;

class FilterWizard : public QDialog {
  Q_OBJECT

 public:
  FilterWizard(model::AppletSession& session, winsys::EventLoop& loop, QWidget* parent = nullptr);
  ~FilterWizard() override;

  // The wizard buttons a page enables.
  enum Buttons { Back = 1, Next = 2, Finish = 4 };
  void setWizardButtons(int buttons);

  // Shows a page, creating it on its first visit (its opening step runs
  // once per wizard), then activates it.
  void showPage(int number);
  int currentPageNumber() const { return current_; }
  WizardPage* page(int number) const;  // null until first shown
  WizardPage* currentPage() const { return page(current_); }

  // The page that Back of `page` returns to, set by the page that moved to it.
  void setBackNumber(int page, int back) { backNumbers_[page] = back; }
  int backNumber(int page) const;

  void back();
  void next();
  void finish();
  void help();

  model::AppletSession& session() { return session_; }
  model::WizardAnswers& answers() { return answers_; }
  model::WizardResult& result() { return result_; }
  // True once Finish closed the wizard.
  bool finished() const { return finished_; }

  // Runs the properties dialog for the pre-defined list page; tests replace it.
  using PropertiesRunner = std::function<model::PropertiesChange(const FilterPropertiesDialog::Input&)>;
  PropertiesRunner& propertiesRunner() { return runProperties_; }

  QPushButton* backButton() const { return back_; }
  QPushButton* nextButton() const { return next_; }
  QPushButton* finishButton() const { return finish_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* helpButton() const { return help_; }

 private:
  WizardPage* createPage(int number);

  model::AppletSession& session_;
  winsys::EventLoop& loop_;
  model::WizardAnswers answers_;
  model::WizardResult result_;
  std::map<int, WizardPage*> pages_;
  std::map<int, int> backNumbers_;
  int current_ = 0;
  bool finished_ = false;
  QStackedWidget* stack_;
  QLabel* caption_;
  QPushButton* back_;
  QPushButton* next_;
  QPushButton* finish_;
  QPushButton* cancel_;
  QPushButton* help_;
  PropertiesRunner runProperties_;
};

// One page: the picture frame on the left, the page's own controls on the
// right. Back of a page returns where it was entered from unless the page
// fixes it.
class WizardPage : public QWidget {
  Q_OBJECT

 public:
  WizardPage(FilterWizard& wizard, int number, int helpContext);
  int number() const { return number_; }
  int helpContext() const { return helpContext_; }

  // Runs once, when the page is first shown.
  virtual void open() {}
  // Runs at every visit.
  virtual void activate() {}
  // The page Next leads to, or kStayOnPage.
  virtual int next() = 0;
  virtual int back() { return wizard_.backNumber(number_); }

 protected:
  FilterWizard& wizard() { return wizard_; }
  model::WizardAnswers& answers() { return wizard_.answers(); }
  // The column right of the picture, where a page puts its controls.
  QWidget* body() const { return body_; }

 private:
  FilterWizard& wizard_;
  int number_;
  int helpContext_;
  QWidget* body_;
};

// Runs the wizard modally over `parent`; true when it closed with Finish.
bool runFilterWizard(model::AppletSession& session, winsys::EventLoop& loop, QWidget* parent);

}  // namespace priority::ui
