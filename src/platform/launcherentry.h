#pragma once

#include <QString>

#include <optional>

// The progress a dock or a task manager shows on the program's entry (KDE
// Plasma's task manager, Ubuntu's dock, Plank, Latte and others read it):
// the signal com.canonical.Unity.LauncherEntry.Update on the session bus,
// for the entry application://<desktop file name>.desktop. A signal waits
// for nobody; with no bus or no listener it is lost, as it should be.
class TLauncherEntry {
  public:
    TLauncherEntry() = default;
    // A bar left on the entry would outlive the program in some docks.
    ~TLauncherEntry() { HideProgress(); }
    TLauncherEntry(const TLauncherEntry&) = delete;
    TLauncherEntry& operator=(const TLauncherEntry&) = delete;

    // Shows the bar at `fraction` (0 to 1); the same fraction again sends
    // nothing.
    void SetProgress(double fraction);
    // Takes the bar off the entry, if it is shown.
    void HideProgress();
    bool ProgressShown() const { return m_shown.has_value(); }

  private:
    void update(double fraction, bool visible);

    std::optional<double> m_shown;
};
