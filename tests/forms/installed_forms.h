#pragma once
// The data form's fixture with the form library's classes registered, as
// the program registers them at start.

#include "dataform/fixture.h"

#include "forms/install.h"

namespace formstest {

class InstalledForms : public dftest::DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        install_forms();
    }
    void TearDown() override
    {
        uninstall_forms();
        DataFormTest::TearDown();
    }
};

} // namespace formstest
