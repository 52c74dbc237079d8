#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Ostrelink"));
    Form1 = new TForm1;
    Form1->show();
    return app.exec();
}
