/*
 * Hosts the two pages and tells the statistics page when it is in view, so that it refreshes only
 * then. activeIndex_ records the page last activated, with -1 for none; showing the sheet,
 * switching tabs and closing it all keep it up to date. Filter edits stay in the session until
 * apply hands them to the store.
 */
#include "ui/property_sheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "resources/string_table.h"
#include "ui/filters_page.h"
#include "ui/help.h"
#include "ui/statistics_page.h"

namespace priority::ui {

PropertySheet::PropertySheet(model::AppletSession& session, winsys::EventLoop& loop, QWidget* parent)
    : QDialog(parent), session_(session) {
  setObjectName(QStringLiteral("CLumbrellPropSheet"));
  setWindowTitle(QString::fromLatin1(resources::appletString(resources::kStrAppletName)));
  tabs_ = new QTabWidget(this);

  filtersPage_ = new FiltersPage(session, loop, this);
  statistics_ = new StatisticsPage(session.service, session.adapters, session.filters, loop, this);
  tabs_->addTab(filtersPage_, QStringLiteral("Priority Filters"));
  tabs_->addTab(statistics_, QStringLiteral("Statistics"));

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  apply_ = buttons->button(QDialogButtonBox::Apply);
  apply_->setObjectName(QStringLiteral("12321"));
  apply_->setEnabled(false);
  connect(filtersPage_, &FiltersPage::modified, this, [this] { apply_->setEnabled(true); });
  buttons->button(QDialogButtonBox::Help)->setObjectName(QStringLiteral("9"));
  // The changes are committed before the sheet closes; Cancel goes straight to reject and skips
  // apply.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    apply();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &PropertySheet::apply);
  connect(buttons, &QDialogButtonBox::helpRequested, this, &PropertySheet::help);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addWidget(buttons);
  resize(460, 420);
  // Connected after the tabs were added, so adding them activates no page; the first show does
  // that.
  connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheet::pageChanged);
}

PropertySheet::~PropertySheet() = default;

void PropertySheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Showing the sheet changes no tab, so the page in front is activated here. done sets the index
  // back to -1, which makes this work again on a later show.
  if (activeIndex_ < 0) pageChanged(tabs_->currentIndex());
}

void PropertySheet::pageChanged(int index) {
  // A hidden sheet activates nothing, and a page that is already active is not started twice.
  if (activeIndex_ == index || !isVisible()) return;
  // On the first call the index is -1, for which the tab widget returns null, so nothing is
  // deactivated.
  if (tabs_->widget(activeIndex_) == statistics_) statistics_->deactivate();
  activeIndex_ = index;
  if (tabs_->widget(index) == statistics_) statistics_->activate();
}

// Accept, reject and closing the frame all pass through here, so the refresh stops however the
// sheet ends.
void PropertySheet::done(int result) {
  // Closing the sheet deactivates its active page.
  if (tabs_->widget(activeIndex_) == statistics_) statistics_->deactivate();
  activeIndex_ = -1;
  QDialog::done(result);
}

void PropertySheet::apply() {
  session_.store.applyFilterChanges(session_.filters);
  // A failed install leaves its entry Disabled: the check image follows.
  filtersPage_->refreshImages();
  // Stays disabled until the filters page next reports a modification.
  apply_->setEnabled(false);
}

void PropertySheet::help() {
  openHelp(tabs_->currentWidget() == statistics_ ? kHelpStatisticsPage : kHelpFiltersPage);
}

}  // namespace priority::ui
