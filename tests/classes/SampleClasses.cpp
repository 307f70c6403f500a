// The sample family's class infos, made once for the test program.
#include "SampleClasses.h"

CV_CLASS_INFO(sample::TSampleControl)
CV_CLASS_INFO(sample::TSampleButton)
CV_CLASS_INFO(sample::TSampleShape)
CV_CLASS_INFO(sample::TSampleGraphic)
CV_CLASS_INFO(sample::TSampleFont)
CV_CLASS_INFO(sample::TSampleBrush)
CV_CLASS_INFO(sample::TSampleIniFile)
