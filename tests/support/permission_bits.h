#pragma once

// Root passes permission bits through its capabilities CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH. Dropping them from this thread's effective set makes
// the bits count for it; they come back from the permitted set afterwards.
// (Paths under /proc that deny even root would tie a test to one kernel's
// layout; this works for a directory of our own.)

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class PermissionBitsApply {
  public:
    PermissionBitsApply() {
        if (geteuid() != 0) {
            m_active = true;
            return;
        }
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        dropped[0].effective &= ~bits;
        m_dropped = syscall(SYS_capset, &m_header, dropped) == 0;
        m_active = m_dropped;
    }
    ~PermissionBitsApply() {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionBitsApply(const PermissionBitsApply&) = delete;
    PermissionBitsApply& operator=(const PermissionBitsApply&) = delete;

    bool Active() const { return m_active; }

  private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
    bool m_active = false;
};
