#pragma once
// The help window: the operating instructions from "operation.dat" in a
// read-only memo. Every key typed in it goes on to the current driving form,
// so the driver can keep driving while the help window has the focus.
#include <QPlainTextEdit>
#include <QWidget>

#include "simulator/ui/driving_keys.h"

namespace rv {

class HelpWindow : public QWidget {
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    ~HelpWindow() override;
    // The program's help window (the last one made), or null.
    static HelpWindow* instance();

    QPlainTextEdit* Memo1 = nullptr;

    // Creation: reads "operation.dat" from the current directory; line 1 is
    // the caption, the further lines fill the memo. When the file cannot be
    // read an error box shows the error's text with the file's name
    // ("File not found: operation.dat") and the caption stays "Help".
    void create();

    // The memo's key events, handed to the current driving form with this
    // window as sender; nothing happens while there is no driving form.
    void keydowns(QObject* sender, VirtualKey& key, ShiftState shift);
    void asciidown(QObject* sender, char& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace rv
