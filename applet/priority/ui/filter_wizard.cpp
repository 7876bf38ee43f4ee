/*
 * Runs the wizard as a stack of pages, created on demand, which share the answers and the result
 * held by the sheet. Back and Next ask the current page for a page number, and showPage goes there
 * unless it is kStayOnPage. Pages set the buttons through setWizardButtons, and the handlers check
 * that state again before acting. Finish turns the result into a FilterEntry and offers it to the
 * session's filters; Cancel skips that step.
 */
#include "ui/filter_wizard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "model/wizard_result.h"
#include "resources/string_table.h"
#include "ui/applet_messages.h"
#include "ui/help.h"
#include "ui/modal.h"
#include "ui/wizard_custom_pages.h"
#include "ui/wizard_main_pages.h"
#include "ui/wizard_picture.h"

namespace priority::ui {

// The page starts without a parent; showPage hands it to the stacked widget, which then owns it. A
// helpContext of 0 means the page has no help, and the Help button is disabled for it.
WizardPage::WizardPage(FilterWizard& wizard, int number, int helpContext)
    : QWidget(nullptr), wizard_(wizard), number_(number), helpContext_(helpContext) {
  setObjectName(QString::number(number));
  setAccessibleName(QStringLiteral("Priority Filter Wizard"));
  auto* layout = new QHBoxLayout(this);
  auto* picture = new WizardPictureFrame(this);
  layout->addWidget(picture, 0, Qt::AlignTop);
  body_ = new QWidget(this);
  layout->addWidget(body_, 1);
}

FilterWizard::FilterWizard(model::AppletSession& session, winsys::EventLoop& loop, QWidget* parent)
    : QDialog(parent), session_(session), loop_(loop) {
  setObjectName(QStringLiteral("CFilterWizardSheet"));
  setWindowTitle(QString::fromLatin1(resources::appletString(resources::kStrWizardCaption)));
  caption_ = new QLabel(QStringLiteral("Priority Filter Wizard"), this);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  stack_ = new QStackedWidget(this);
  back_ = new QPushButton(QStringLiteral("< &Back"), this);
  back_->setObjectName(QStringLiteral("12323"));
  next_ = new QPushButton(QStringLiteral("&Next >"), this);
  next_->setObjectName(QStringLiteral("12324"));
  finish_ = new QPushButton(QStringLiteral("Finish"), this);
  finish_->setObjectName(QStringLiteral("12325"));
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("2"));
  help_ = new QPushButton(QStringLiteral("Help"), this);
  help_->setObjectName(QStringLiteral("9"));
  // Buttons in a dialog are auto-default unless told otherwise, and one with the focus would then
  // take Enter. Switching that off leaves the choice to setWizardButtons.
  for (QPushButton* button : {back_, next_, finish_, cancel_, help_}) button->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  buttons->addWidget(finish_);
  buttons->addSpacing(8);
  buttons->addWidget(cancel_);
  buttons->addWidget(help_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption_);
  layout->addWidget(stack_, 1);
  layout->addLayout(buttons);

  connect(back_, &QPushButton::clicked, this, &FilterWizard::back);
  connect(next_, &QPushButton::clicked, this, &FilterWizard::next);
  connect(finish_, &QPushButton::clicked, this, &FilterWizard::finish);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help_, &QPushButton::clicked, this, &FilterWizard::help);

  // Fills in just the fields the dialog reports as changed, so a cancelled dialog yields an empty
  // PropertiesChange.
  runProperties_ = [this](const FilterPropertiesDialog::Input& input) {
    FilterPropertiesDialog dialog(input, this);
    runModal(dialog, loop_);
    model::PropertiesChange change;
    if (dialog.levelChanged()) change.level = dialog.newLevel();
    if (dialog.methodChanged()) change.method = dialog.newMethod();
    return change;
  };

  // This comes last because showPage runs the page's open and activate at once, and those may use
  // the buttons, the stack or the properties runner.
  showPage(kPageFilterType);
}

FilterWizard::~FilterWizard() = default;

WizardPage* FilterWizard::page(int number) const {
  const auto it = pages_.find(number);
  return it == pages_.end() ? nullptr : it->second;
}

// Returns null for a number without a page, and showPage then leaves the current page in place.
WizardPage* FilterWizard::createPage(int number) {
  switch (number) {
    case kPageFilterType: return new FilterTypePage(*this);
    case kPageKind: return new KindPage(*this);
    case kPageEthertype: return new EthertypePage(*this);
    case kPageSummary: return new SummaryPage(*this);
    case kPageDestAddress: return new DestAddressPage(*this);
    case kPageIpx: return new IpxPage(*this);
    case kPagePreDefined: return new PreDefinedPage(*this);
    case kPageNodeAddress: return new NodeAddressPage(*this);
    case kPageAttributes: return new AttributesPage(*this);
    case kPageProtocolPort: return new ProtocolPortPage(*this);
    default: return nullptr;
  }
}

void FilterWizard::showPage(int number) {
  WizardPage* target = page(number);
  const bool first = target == nullptr;
  if (first) {
    target = createPage(number);
    if (!target) return;
    // The page is registered, and current_ set, before open runs, so page() and currentPage()
    // already find it from within its opening step.
    pages_[number] = target;
    stack_->addWidget(target);
  }
  current_ = number;
  stack_->setCurrentWidget(target);
  help_->setEnabled(target->helpContext() != 0);
  if (first) target->open();
  target->activate();
}

// Next and Finish take turns: with Finish set, Next is hidden. For example, Back | Next (3) shows
// Next enabled and as the default, while Back | Finish (5) hides Next and makes Finish the
// default. With neither bit, Next stays visible but disabled and Enter has no default button.
void FilterWizard::setWizardButtons(int buttons) {
  back_->setEnabled(buttons & Back);
  next_->setVisible(!(buttons & Finish));
  next_->setEnabled(buttons & Next);
  finish_->setVisible(buttons & Finish);
  finish_->setEnabled(buttons & Finish);
  // Enter presses the button that takes the user on.
  QPushButton* onward = (buttons & Finish) ? finish_ : ((buttons & Next) ? next_ : nullptr);
  next_->setDefault(onward == next_);
  finish_->setDefault(onward == finish_);
}

// A page with no recorded way back yields kStayOnPage, so Back does nothing there.
int FilterWizard::backNumber(int page) const {
  const auto it = backNumbers_.find(page);
  return it == backNumbers_.end() ? kStayOnPage : it->second;
}

void FilterWizard::back() {
  WizardPage* page = currentPage();
  // The method is public and can be called without a click, so it repeats the check that the
  // button would have made.
  if (!page || !back_->isEnabled()) return;
  const int target = page->back();
  if (target != kStayOnPage) showPage(target);
}

void FilterWizard::next() {
  WizardPage* page = currentPage();
  // isVisible is also false while the wizard itself is not on screen, so a direct call before it
  // is shown has no effect.
  if (!page || !next_->isEnabled() || !next_->isVisible()) return;
  const int target = page->next();
  if (target != kStayOnPage) showPage(target);
}

// addWizardResult returns the name of an equal filter if there is one, which the message then
// quotes. The wizard closes as finished in that case too, so finished() does not prove that a
// filter was added; FiltersPage::addFilter compares list sizes to find out.
void FilterWizard::finish() {
  if (!finish_->isEnabled() || !finish_->isVisible()) return;
  model::FilterEntry entry;
  entry.name = result_.name;
  entry.filter = result_.filter;
  entry.settings = result_.settings;
  if (const auto same = model::addWizardResult(session_.filters, entry))
    showAppletMessage(this, QString::fromStdString(resources::appletStringWith(resources::kStrSameFilterExists, *same)));
  finished_ = true;
  accept();
}

void FilterWizard::help() {
  if (WizardPage* page = currentPage(); page && page->helpContext() != 0) openHelp(page->helpContext());
}

// The wizard lives on the stack, so its pages and answers go when this returns, and each run
// starts afresh.
bool runFilterWizard(model::AppletSession& session, winsys::EventLoop& loop, QWidget* parent) {
  FilterWizard wizard(session, loop, parent);
  runModal(wizard, loop);
  return wizard.finished();
}

}  // namespace priority::ui
