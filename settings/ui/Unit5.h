// The About window: the product, its modules and their versions, the
// maker's web site.
#pragma once

#include "platform/ui/Widgets.h"

#include <QTreeWidget>

class TForm5 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);

private:
    qvol::ui::TImage *Image1 = nullptr; // program icon
    qvol::ui::TLabel *Label1 = nullptr; // product title
    qvol::ui::TLabel *Label2 = nullptr; // empty, over the top strip: drags the window
    qvol::ui::TImage *Image2 = nullptr; // close
    QTreeWidget *ListView1 = nullptr;   // modules and versions
    qvol::ui::TLabel *Label3 = nullptr; // link to the maker's web site
    qvol::ui::TLabel *Label4 = nullptr; // copyright line

    void Image2Click();
    void Label2MouseDown(Qt::MouseButton button);
    void Label3Click();
};
