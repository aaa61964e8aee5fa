#include "application/startup.h"

#include "application/Main.h"
#include "application/Unit3.h"
#include "application/appicon.h"
#include "downloading/downloading.h"
#include "platform/application.h"

void startUp(TApplication& application) {
    application.SetTitle(QStringLiteral("Quarrow"));
    // The menu entry's file, quarrow.desktop: docks, task managers and
    // Wayland compositors match the windows to it (its name and icon), and
    // the taskbar's progress is told for it.
    application.setDesktopFileName(QStringLiteral("quarrow"));
    application.setWindowIcon(applicationIcon());
    application.CreateForm(Form1);
    application.CreateForm(Form2);
    application.CreateForm(Form3);
    // Read through Form1 at every use, so the progress window always sees
    // the address window that is.
    Form2->AddressWindow = {
        .address = [] { return Form1->Edit1->text().toStdString(); },
        .directory = [] { return Form1->DirectoryListBox1->Directory().toStdString(); },
        .downloadStream = [] { return Form1->DownloadStream.get(); },
    };
}
