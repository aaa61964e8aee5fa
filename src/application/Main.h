#pragma once

#include "platform/controls.h"
#include "platform/directorylistbox.h"
#include "platform/drivecombobox.h"
#include "platform/form.h"
#include "transfer/memorystream.h"

#include <memory>

class QDropEvent;

// The address window: the main window, where the address and the target
// directory are chosen and the download is started.
class TForm1 : public TForm {
    Q_OBJECT

  public:
    TForm1();
    ~TForm1() override;

    TLabel* Label1;
    TEdit* Edit1;
    TLabel* Label2;
    TLabel* Label3;
    TButton* Button1;
    TDirectoryListBox* DirectoryListBox1;
    TButton* Button2;
    TDriveComboBox* DriveComboBox1;
    TButton* Button3;
    // Receives the body of the transfer; a fresh one at every OK, kept
    // until the application ends.
    std::unique_ptr<TMemoryStream> DownloadStream;

    void DriveComboBox1Change();
    void Button1Click();
    void Button2Click();
    void Edit1Click();
    void FormShow();
    void Button3Click();

  protected:
    // Enter presses the focused button, or else OK, wherever the focus is
    // in this window: the window is no dialog, so Qt would not do it.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void pasteClipboard();
    bool linkDragged(QDropEvent* event);
    void dropLink(const QString& link);

    // The clipboard's text is still to be pasted into the address box.
    bool m_pasteDue = false;
};

extern TForm1* Form1;
