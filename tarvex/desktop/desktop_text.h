// Script text as the windows draw it. The screen's texts are bytes of the
// machine's code page; the windows draw them as Unicode.
#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace tarvex::desktop {

// The code page the screen's texts are read in: the machine's, set once by
// the front end when it starts; Western European (1252) until then.
void setScreenTextCodePage(unsigned codePage);
unsigned screenTextCodePage();

// `codePageText` as Unicode.
QString qtText(std::string_view codePageText);

// The lines of a text whose lines are broken by CR: a CR between two lines
// breaks them, a CR at the very end only ends the last line, and an empty
// text is one empty line.
QStringList textLines(std::string_view codePageText);

}  // namespace tarvex::desktop
