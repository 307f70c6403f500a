// The test controls' class infos, made once in each test program that
// links this file beside TestControls.h.
#include "TestControls.h"

CV_CLASS_INFO(formtest::TTestControl)
CV_CLASS_INFO(formtest::TTestPanel)
CV_CLASS_INFO(formtest::TTestEdit)
