#include "application/startup.h"

#include "application/Main.h"
#include "application/Unit3.h"
#include "application/appicon.h"
#include "downloading/downloading.h"
#include "platform/application.h"

void StartUp(TApplication& application) {
    application.SetTitle(QStringLiteral("Quarrow"));
    // The menu entry's file, quarrow.desktop: docks, task managers and
    // Wayland compositors match the windows to it (its name and icon), and
    // the taskbar's progress is told for it.
    application.setDesktopFileName(QStringLiteral("quarrow"));
    application.setWindowIcon(ApplicationIcon());
    application.CreateForm(Form1);
    application.CreateForm(Form2);
    application.CreateForm(Form3);
}
