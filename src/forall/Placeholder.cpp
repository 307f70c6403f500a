#include "rtl/Text.h"
