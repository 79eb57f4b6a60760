#pragma once
// The real-time window's tests: the simulator on the test port (the
// acquisition fixture) and the settings of an idle program with a fresh
// configuration, so that each test starts the same way.

#include "acquisitionfixture.h"
#include "vantrel.h"

class RealtimeUiTest : public acqtest::AcquisitionTest {
protected:
    void SetUp() override {
        AcquisitionTest::SetUp();
        theApp.m_ComPara.SetDefaults();
        theApp.m_ComPara.nPort = acqtest::kTestPort - 1;
        theApp.m_ComPara.bOpen = 0;
        theApp.m_bAcquiring = theApp.m_bUnsaved = false;
        theApp.m_nTempUnit = 0;
        theApp.m_TempInfo = TempInfo{};
    }
};
