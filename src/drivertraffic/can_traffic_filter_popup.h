#pragma once
// The filter lists of the driver traffic log ("Type" and "Addr") are the logs' filter list.

#include "log_filter_popup.h"

using TCanTrafficFilterPopup = TLogFilterPopup;
