// The main window TF_Tarvex: borderless, captioned, small at first; over
// the whole screen while the script shows its background (the plain window
// colour or the gradient, and the picture at its place); minimised
// otherwise. It is not kept above other windows.
#pragma once

#include <QWidget>

#include <optional>

#include "frontend/front_end.h"

namespace tarvex::desktop {

class MainWindow final : public QWidget {
 public:
  // `link` outlives the window.
  explicit MainWindow(const frontend::FormLink& link);

  // Takes the form's window state (normal, minimised, maximised) and paints
  // the screen's background afresh.
  void follow();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void applyState(screen::MainWindowState state);
  void paintPicture(QPainter& painter) const;

  const frontend::FormLink& link_;
  std::optional<screen::MainWindowState> applied_;
};

}  // namespace tarvex::desktop
