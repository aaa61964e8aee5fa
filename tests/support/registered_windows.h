#pragma once

// Two windows of the program, registered with the application as start-up
// registers them, for tests of what the application does with its windows;
// each leaves the application's list when it is destroyed at the end of the
// test. Neither is shown yet.

#include "platform/application.h"
#include "platform/form.h"

#include <gtest/gtest.h>

#include <memory>

class RegisteredWindowsTest : public testing::Test {
  protected:
    void SetUp() override {
        TForm* first = nullptr;
        TForm* second = nullptr;
        Application->CreateForm(first);
        Application->CreateForm(second);
        m_first.reset(first);
        m_second.reset(second);
    }

  public:
    // Public, so that a table of cases can reach them through the fixture.
    std::unique_ptr<TForm> m_first, m_second;
};
