// The program: Tessaro [recording folder or file]
#include "CDlgMsgTip.h"
#include "CTessaroApp.h"
#include "path_bytes.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The main window's end ends the program; hidden popups do not keep it running.
    QApplication::setQuitOnLastWindowClosed(false);
    // Black-box tests of the program answer every message box with OK.
    if (qEnvironmentVariable("TESSARO_TEST_MESSAGE_ANSWER") == QLatin1String("ok")) {
        tsr::SetMessageTextHandler(
                [](QWidget *, const QString &, const QString &, UINT) { return IDOK; });
    }
    // The arguments as given, Qt's own options taken out: a folder or file named on the command
    // line keeps its bytes (Qt's list would replace those that are not UTF-8).
    CTessaroApp program;
    return program.InitInstance(tsr::ProgramArguments(argc, argv));
}
