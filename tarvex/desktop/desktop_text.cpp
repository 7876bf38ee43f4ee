#include "desktop_text.h"

#include <atomic>

#include "winsys/text_convert.h"

namespace tarvex::desktop {

namespace {
// One front end per process, one machine per run.
std::atomic<unsigned> g_codePage{1252};
}  // namespace

void setScreenTextCodePage(unsigned codePage) { g_codePage = codePage; }
unsigned screenTextCodePage() { return g_codePage; }

QString qtText(std::string_view codePageText) {
  if (const auto utf8 = winsys::codePageToUtf8(screenTextCodePage(), codePageText))
    return QString::fromUtf8(utf8->data(), static_cast<qsizetype>(utf8->size()));
  // Bytes the code page leaves undefined: each byte as the character of its number.
  return QString::fromLatin1(codePageText.data(), static_cast<qsizetype>(codePageText.size()));
}

QStringList textLines(std::string_view codePageText) {
  if (codePageText.ends_with('\r')) codePageText.remove_suffix(1);
  QStringList lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = codePageText.find('\r', start);
    lines.push_back(qtText(codePageText.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace tarvex::desktop
